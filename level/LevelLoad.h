#pragma once
// Loading a level into the session's LevelDatabase: the .grf container, the .pid directory
// with its .swp data, the script values, and one Instance per placement record, classified
// by its script class and name.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/ObjectRecords.h"
#include "level/Scene.h"

namespace korvex {

struct Session;
struct LevelDatabase;
class Texture;

// Loads the files named by session.level (grfPath, pidPath, swpPath, levelName). Failures are
// reported by an "ERROR" box; false then, and what was read before stays.
bool InitModels(Session& session);

// The same with the three files' contents in memory; the paths in session.level serve the
// log lines only.
struct LevelFileImages {
    std::vector<uint8_t> grf, pid, swp;
};
bool InitModelsFromMemory(Session& session, LevelFileImages images);

// The load as the main loop runs it, one frame after the request: "Loading..." on the status
// line, InitModels, then SetupSubObjects. The level state is Loaded afterwards whatever the
// result (a failed load keeps what it read; its "ERROR" box has told the user). False when
// InitModels failed.
bool LoadLevelNow(Session& session);

// What one frame of the main loop shows.
enum class FrameContent { LoadingScreen, Level };
// The level steps of a frame of the main loop, run before it is drawn: a requested load shows
// the loading screen for one frame (and the help goes); the frame after loads the level
// (LoadLevelNow) and then draws it.
FrameContent AdvanceLevelState(Session& session);

// Reads the values and creates the instances of the loaded container's ".region" block. Records
// whose object block cannot be read are kept for the save, and the user is told how many.
// Each record with values gets the root group at its value link's entry position: its own copy
// of a group nested in another, an empty group where the link names no group.
// False (after an "ERROR" box) when the block is shorter than its count.
bool LoadLevelData(Session& session);

// One instance from a placement record, appended to the instance list (index and count
// serve the trace lines; clones pass 0 and 0). Null when the record is not loaded.
Instance* CreateInstance(Session& session, const PlacementRecord& record, int index, int count);

// A texture made and filled at once from the first material of the object block; null when
// there is no object block, no material or no image.
std::unique_ptr<Texture> LoadSky(Session& session, BlockHandle handle, float diffuse);

// The level's row of the terrain exclusion table (0 for any name not listed).
int OffTerrainRow(const std::string& levelName);
void RebuildOffTerrainSet(LevelDatabase& level);

}  // namespace korvex
