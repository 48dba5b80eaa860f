#pragma once
// Everything of the loaded level, and the session state that the level operations (load,
// sub-objects, save, close, export, editing) work on. The application owns one Session; the
// tests and the command-line tool make their own.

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
#include "level/Camera.h"
#include "level/FileStamp.h"
#include "level/LevelObserver.h"
#include "level/LoadOptions.h"
#include "level/NameNumbers.h"
#include "level/Scene.h"
#include "level/Settings.h"
#include "level/StatCounters.h"
#include "level/Terrain.h"
#include "level/Texture.h"
#include "level/ViewState.h"
#include "math/Vec3.h"
#include "ui/StatusLine.h"
#include "ui/UiServices.h"

namespace korvex {

enum class LevelState { NoLevel, LoadRequested, Loading, Loaded };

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

// A placement record the load made no instance of, because its object block could not be
// read. It is the user's data all the same: the save writes it back unchanged in its place,
// right after the instance that was made from the records before it.
struct KeptRecord {
    PlacementRecord record;
    InstanceId after;                   // none: before every instance
    const ValueNode* values = nullptr;  // its value table, whose position the save renumbers
};

// Members that the rest of the program knows by an established name keep it (so `lightDir`,
// as the lighting code calls it, stands beside `FogColour` and `RenderList`); the others are
// camelCase.
struct LevelDatabase {
    // The files, as chosen by the level file selection.
    std::string grfPath, pidPath, swpPath, levelName;
    // Where the load reads the .grf's contents when not from grfPath: a recovery copy of edits
    // that were never saved. The level then loads as modified, and saves into grfPath.
    std::string grfContentsFrom;
    // The .grf file as the last load found it (taken before reading it) or the last save left
    // it: a save refuses to replace a file that has changed since, unless told to.
    FileStamp grfStamp;

    // What the files hold.
    BlockContainer grf;
    ValueEntryList valueEntries;
    ValueTable valueTable;
    TextureDirectory textures;

    // The scene: instances and models own their data; everything else refers to instances by
    // id, so a list over them survives instances joining and leaving.
    InstanceList instances;  // in list order
    ModelList models;        // in build order
    std::unordered_map<BlockHandle, Model*> modelCache;
    TextureCaches textureCaches;
    std::unique_ptr<Texture> SkyTexture;

    std::vector<InstanceId> RenderList;                             // drawn instances (no terrain)
    std::unordered_map<InstanceId, size_t> renderListSlots;         // of SetInRenderList
    std::map<int, std::vector<InstanceId>> TerrainObjectsByHeight;  // ascending "Height"
    std::unordered_set<uint32_t> OffTerrainSet;
    TerrainRect TerrainArea;

    float FogColour[4] = {0.0f, 1.0f, 0.0f, 1.0f};  // green until a level sets it
    Vec3 lightDir{0.0f, 0.0f, 1.0f};

    // Sub-object relations.
    std::unordered_map<std::string, InstanceId> NameIndex;
    bool nameIndexBuilt = false;
    NameNumbers nameNumbers;  // for the names of copies
    std::vector<InstanceId> MagnetList;

    // The level differs from its files. While the level is edited only the edit controller and
    // its history write it (and the change count); the load, the save and the close set it too.
    bool LevelModified = false;
    // Counts the user's changes (an action done, undone or redone, a rename, new values) since
    // the program started; a recovery copy is due after enough of them.
    uint64_t changeCount = 0;
    void MarkChanged() {
        LevelModified = true;
        ++changeCount;
    }
    bool loadedAllInsts = true;           // LoadAllInsts of the load that filled the database
    std::vector<KeptRecord> keptRecords;  // in record order
    // Records whose value link names a group inside another group that the load could not give
    // a copy of its own (there were too many to copy): a save would drop their values.
    size_t valueLinksNotKept = 0;
    // The last load read every file and its objects; after a failed one the database holds
    // only part of the level, which must not be saved over the whole.
    bool loadSucceeded = false;

    Instance* Find(InstanceId id) const { return instances.Find(id); }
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
    Session(UiServices& ui, Settings settings) : ui(ui), settings(std::move(settings)), status(ui) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    UiServices& ui;
    Settings settings;
    StatusLine status;
    LoadOptions loadOptions;
    StatCounters counters;
    MaterialRandom materialRandom;  // one sequence for the whole run, as rand() would be
    // Told of every change to the level (the renderer, and whatever else keeps state about it).
    LevelObservers observers;

    LevelState levelState = LevelState::NoLevel;
    LevelDatabase level;
    // The loaded level's ground, which the renderer draws and everything else asks for heights.
    LevelTerrain terrain;
    Viewer viewer;
    Bookmarks bookmarks;
    RenderFlags flags;
    Selection selection;
};

}  // namespace korvex
