#pragma once
// Everything of the loaded level, and the session state that the level operations (load,
// sub-objects, save, close, export) work on. The application owns one Session; the tests and
// the command-line tool make their own.

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/BlockContainer.h"
#include "formats/ObjectRecords.h"
#include "formats/TextureDirectory.h"
#include "formats/ValueTable.h"
#include "level/LoadOptions.h"
#include "level/Settings.h"
#include "level/StatCounters.h"
#include "level/Texture.h"
#include "level/ViewState.h"
#include "math/Vec3.h"
#include "ui/StatusLine.h"
#include "ui/UiServices.h"

namespace korvex {

enum class LevelState { NoLevel, LoadRequested, Loading, Loaded };

// The camera. The level load sets it from the player start; the viewer moves it.
struct Viewer {
    Vec3 ViewerPosition{9.0f, -3.0f, 5.0f};
    float ViewerYaw = 0.0f;    // degrees about +Z
    float ViewerPitch = 0.0f;  // degrees, positive looks down
    float ViewerSpeed = 10.0f;
};

// World rectangle covered by the flat terrain objects; empty until a load grows it.
struct TerrainRect {
    float minX = 1e20f, minY = 1e20f, maxX = -1e20f, maxY = -1e20f;
    void Grow(float x, float y) {
        if (x < minX) minX = x;
        if (y < minY) minY = y;
        if (x > maxX) maxX = x;
        if (y > maxY) maxY = y;
    }
};

struct LevelDatabase {
    // The files, as chosen by the level file selection.
    std::string grfPath, pidPath, swpPath, levelName;

    BlockContainer grf;
    ValueEntryList valueEntries;
    ValueTable valueTable;
    TextureDirectory textures;

    std::vector<std::unique_ptr<Instance>> instances;  // in creation order
    std::vector<std::unique_ptr<Model>> models;        // in build order
    std::unordered_map<BlockHandle, Model*> modelCache;
    TextureCaches textureCaches;
    std::unique_ptr<Texture> SkyTexture;

    std::vector<Instance*> RenderList;                        // drawn instances (no terrain)
    std::map<int, std::vector<Instance*>> TerrainObjectsByHeight;  // ascending "Height"
    std::unordered_set<uint32_t> OffTerrainSet;
    TerrainRect TerrainArea;

    float FogColour[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // green until a level sets it
    Vec3 lightDir{0.0f, 0.0f, 1.0f};

    // Sub-object relations.
    std::unordered_map<std::string, Instance*> NameIndex;
    bool nameIndexBuilt = false;
    std::vector<Instance*> MagnetList;

    bool LevelModified = false;
    bool loadedAllInsts = true;  // LoadAllInsts of the load that filled the database
};

// Calls from the level operations into parts of the program that come later or live in the
// GUI (terrain, shadows, selection, undo, bookmarks). The default does nothing.
class LevelHooks {
public:
    virtual ~LevelHooks() = default;
    virtual void InitTerrain() {}
    virtual void KillTerrain() {}
    virtual void ClearSelection() {}
    // Closes the pending transform and empties the undo history.
    virtual void ClearUndoHistory() {}
    virtual void ClearBookmarks() {}
    // An instance is about to go away (shadow maps, near lists, selection refer to it).
    virtual void ForgetInstance(Instance&) {}
    virtual void MarkShadowsAround(Instance&) {}
    // Fills a texture from a decoded image at once (the sky is not filled on first use).
    virtual void UploadTexture(Texture&, const DecodedImage&) {}
};

// The C library's rand() of the platform the levels come from (seed 1, 15-bit results), so
// that the random colours of untextured materials are the same on every run and machine.
struct MaterialRandom {
    uint32_t state = 1;
    int Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }
};

// The state of one running program (or one test): the level, the camera, the options and
// the outlets to the user.
struct Session {
    Session(UiServices& ui, TextureFactory& textureFactory, Settings settings)
        : ui(ui), textureFactory(textureFactory), settings(std::move(settings)), status(ui) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    UiServices& ui;
    TextureFactory& textureFactory;
    Settings settings;
    StatusLine status;
    LoadOptions loadOptions;
    StatCounters counters;
    MaterialRandom materialRandom;  // one sequence for the whole run, as rand() would be
    LevelHooks defaultHooks;
    LevelHooks* hooks = &defaultHooks;

    LevelState levelState = LevelState::NoLevel;
    LevelDatabase level;
    Viewer viewer;
    RenderFlags flags;
    Selection selection;
};

}  // namespace korvex
