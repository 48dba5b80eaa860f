/*
 * Loads a level's files into the session's database and builds its instances. AdvanceLevelState
 * carries a requested load across two frames and calls LoadLevelNow, which runs InitModels and
 * then sets up the sub-objects. RunInitModels empties the database, lets LoadFiles read the three
 * files, and has LoadLevelData turn the placement records into instances through CreateInstanceOf,
 * while RecordValues finds each record's value table. The order matters: classes, models and
 * textures are looked up in the blocks, value entries and texture directory, so these must be in
 * place before the first instance is made.
 */
#include "level/LevelLoad.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

#include "formats/BlockContainer.h"
#include "formats/ByteReader.h"
#include "formats/TextureDirectory.h"
#include "formats/ValueTable.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "level/LevelQuirks.h"
#include "level/ModelBuilder.h"
#include "level/SubObjects.h"
#include "level/ViewState.h"
#include "math/Angles.h"
#include "math/Mat3.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// Records handled between two updates of the status line.
constexpr int kProgressStep = 50;
// Upper bound of the doubled texture limit that terrain models are loaded with.
constexpr int kMaxRaisedLookupDim = 256;
// Added to a block number to match Model::handle. It also keeps such entries apart from the plain
// region indices that share OffTerrainSet.
constexpr uint32_t kModelHandleMark = 0x80000000u;
constexpr float kFlatTerrainZ = -0.1f;

bool StartsWith(const std::string& text, char c) {
    return !text.empty() && text[0] == c;
}

// Gives a reference in every case, to a static empty string when the block or its name is missing,
// so the log calls can use it without a test.
const std::string& BlockNameOf(const BlockContainer& grf, BlockHandle handle) {
    static const std::string kEmpty;
    const Block* block = grf.GetBlock(handle);
    const std::string* name = block ? block->BlockName() : nullptr;
    return name ? *name : kEmpty;
}

void TraceSpecial(int index, int count, const std::string& cls, const PlacementRecord& record) {
    DebugPrintf("\n%d of %d, class '%s'", index, count, cls.c_str());
    DebugPrintf(" pos(%.1f %.1f %.1f) rot(%.1f %.1f %.1f) scale(%.2f)", record.position.x, record.position.y,
                record.position.z, record.rotation.x, record.rotation.y, record.rotation.z, record.scale);
}

// The instance's own "_IsOnTerrain" decides when it is a Bool; one of another kind is ignored.
// Only then do the level's set and the one fixed name count. Model, value table, region index and
// name must already be filled in, as NewInstance does.
bool ExcludedFromTerrain(const LevelDatabase& level, const Instance& instance) {
    if (instance.valueTable) {
        const ValueNode* onTerrain = instance.valueTable->FindChild("_IsOnTerrain");
        if (onTerrain && onTerrain->kind == ValueKind::Bool) return !onTerrain->BoolValue();
    }
    const std::unordered_set<uint32_t>& set = level.OffTerrainSet;
    // One set answers two questions: model handles carry the high bit, region indices do not.
    return (instance.model && set.count(instance.model->handle)) ||
           set.count(static_cast<uint32_t>(instance.regionIndex)) || instance.name == kNeverOnTerrainInstance;
}

// Copies the record into a new instance at the end of the list. The world box is not computed
// here: callers first adjust the position and then call UpdateBounds.
Instance& NewInstance(LevelDatabase& level, Model* model, const PlacementRecord& record, int index,
                      const std::string& name, int valueGroup, ValueNode* values) {
    Instance& instance = level.instances.Append(std::make_unique<Instance>());
    instance.model = model;
    instance.objectHandle = record.handle;
    instance.position = record.position;
    instance.scale = record.scale;
    instance.rotation = QuatFromEuler(record.rotation);
    instance.hasFilePlacement = true;
    // The record's own numbers are kept beside the working ones, as the rotation is turned into a
    // quaternion and terrain may have its height replaced.
    instance.filePosition = record.position;
    instance.fileRotation = record.rotation;
    instance.regionIndex = index;
    instance.name = name;
    instance.valueGroup = valueGroup;
    instance.valueTable = values;
    return instance;
}

// The value tables of the records being loaded. A record's value link is an entry position in
// the ".valuetable" block, the position the object was classified by; the game reads that
// entry's members as the object's values. In a file the game wrote it names a root group whose
// index field is its position. Anything else still gets a root group of the same meaning, so
// that the save, which writes only root groups and renumbers them, keeps what the record says:
// - a group inside another group: its own copy, shared by every record that names it (the
//   group itself stays where it is, a member of its parent);
// - an entry that is no group, or a position past the list: an empty group (no member is
//   found there, as the load found none), named after the entry or the object.
// Copies of nested groups could add up to far more than the block holds (a long chain of
// groups, each named by a record); they stop at about the block's size, and the records left
// without their values are counted so that the level is not saved without them.
class RecordValues {
public:
    explicit RecordValues(LevelDatabase& level) : level_(level) {}

    // Called once the ".valuetable" block was read whole.
    void Read(std::vector<ValueNode*> byPosition) {
        byPosition_ = std::move(byPosition);
        read_ = true;
        // Taken before any copy is added, so it holds just the groups that were roots in the file;
        // the added ones are found through made_.
        for (const auto& root : level_.valueTable.Roots()) roots_.insert(root.get());
        // A table of 100 entries may copy up to 4096 nodes, one of 10000 entries up to 10000.
        copyBudget_ = std::max<size_t>(byPosition_.size(), kMinCopyBudget);
    }

    // The root group of the record's values; null without values, without a table read or
    // when its group could not be copied.
    ValueNode* Of(const PlacementRecord& record, const std::string& objectName) {
        if (!record.hasValues || !read_) return nullptr;
        const uint32_t position = record.valueGroupPosition;
        // Ten records that name the same nested group get one copy, and it is charged to the
        // budget once.
        auto made = made_.find(position);
        if (made != made_.end()) return made->second;
        // A position past the list gives null and ends up with an empty group named after the
        // object.
        ValueNode* entry = position < byPosition_.size() ? byPosition_[position] : nullptr;
        // The usual case: the link names a root, which is used as it is.
        if (entry && entry->kind == ValueKind::Group && roots_.count(entry)) return entry;

        std::unique_ptr<ValueNode> root;
        if (entry && entry->kind == ValueKind::Group) {
            // A refusal is not entered in made_, but it leaves the budget at zero, so a later call
            // for the same position is refused as well.
            if (!TakeFromBudget(*entry)) {
                ++level_.valueLinksNotKept;
                Note(
                    "\nValue link %u of '%s' names the group '%s' inside another group: too many such groups "
                    "to copy, its values are left out",
                    position, objectName, entry->name.c_str());
                return nullptr;
            }
            root = CopyValueTree(*entry);
            Note("\nValue link %u of '%s' names the group '%s' inside another group: it gets its own copy",
                 position, objectName, entry->name.c_str());
        } else {
            root = std::make_unique<ValueNode>(ValueKind::Group, entry ? entry->name : objectName);
            Note("\nValue link %u of '%s' names %s: it gets an empty group", position, objectName,
                 entry ? "an entry that is no group" : "no entry of the value table");
        }
        // The table owns the new root; made_ keeps only the pointer, so this object must not be
        // used after the table has been cleared.
        ValueNode* added = level_.valueTable.AddRoot(std::move(root));
        made_.emplace(position, added);
        return added;
    }

    // Logs how many links the first few lines did not show.
    void LogRest() const {
        // With 25 notes, 20 were logged as they came and this line reports 5 more.
        if (notes_ > kMaxNotes) LogPrintf("\n... and %zu more such value links", notes_ - kMaxNotes);
    }

private:
    static constexpr size_t kMinCopyBudget = 4096;
    static constexpr size_t kMaxNotes = 20;

    // The format must take an unsigned number and two strings, in that order. Notes past the limit
    // are still counted, for LogRest.
    void Note(const char* format, uint32_t position, const std::string& objectName, const char* what) {
        if (++notes_ <= kMaxNotes) LogPrintf(format, position, objectName.c_str(), what);
    }

    // Whether the subtree fits in what is left to copy (and takes it); once one does not, no
    // later one is tried, so that counting costs no more than the budget.
    bool TakeFromBudget(const ValueNode& group) {
        if (copyBudget_ == 0) return false;
        size_t count = 0;
        // An explicit stack instead of recursion, so a deep chain of groups cannot exhaust the
        // call stack.
        std::vector<const ValueNode*> walk{&group};
        while (!walk.empty()) {
            const ValueNode* node = walk.back();
            walk.pop_back();
            // The group itself counts as a node. With 10 left, a group of 12 is given up at its
            // 11th node and the budget drops to 0.
            if (++count > copyBudget_) {
                copyBudget_ = 0;
                return false;
            }
            for (const auto& child : node->children) walk.push_back(child.get());
        }
        copyBudget_ -= count;
        return true;
    }

    LevelDatabase& level_;
    size_t copyBudget_ = 0;  // value nodes that copies may still add
    size_t notes_ = 0;
    // Indexed by entry position, as a record's value link is.
    std::vector<ValueNode*> byPosition_;
    std::unordered_set<const ValueNode*> roots_;
    std::unordered_map<uint32_t, ValueNode*> made_;  // by position: records that share one share it
    // Stays false when the level has no value table or it could not be read; Of then gives null
    // for every record.
    bool read_ = false;
};

// The load passes its RecordValues; CreateInstance passes null, and the value table is then looked
// up by its index instead.
Instance* CreateInstanceOf(Session& session, const PlacementRecord& record, int index, int count,
                           RecordValues* recordValues);

// The load's own log line and message, followed by the file and the reason.
void ReportLoadFailure(UiServices& ui, const char* logName, const char* kind, const std::string& path,
                       const std::string& why) {
    const std::string reason = why.empty() ? std::string("the file could not be read") : why;
    LogPrintf("\n *** %s.Load failed ***", logName);
    LogPrintf("\n '%s': %s", path.c_str(), reason.c_str());
    ui.ShowMessageBox(std::string("Could not load ") + kind + " file '" + path + "': " + reason, "ERROR",
                      MessageButtons::Ok);
}

// Where the three files come from: the paths of the database or images in memory.
struct LevelSource {
    // Null means that the files are read from the paths. The .swp bytes are moved out of the
    // images, so a set of images serves one load.
    LevelFileImages* images = nullptr;
};

// A .swp file the game has not finished writing (or an empty one) still loads: the images
// whose texels it lacks are drawn untextured, and the user is told once.
void NoteMissingTexels(UiServices& ui, const TextureDirectory& textures, const std::string& swpPath) {
    // Meaningful only once the .swp has been opened or its bytes set, which is why LoadFiles calls
    // this last.
    const int missing = textures.ImagesPastSwpEnd();
    if (missing == 0) return;
    const std::string text =
        textures.SwpSize() == 0
            ? FormatText(
                  "The SWP file '%s' is empty: it holds no texture data.\n"
                  "The level is drawn without its textures.",
                  swpPath.c_str())
            : FormatText(
                  "The SWP file '%s' (%llu bytes) ends before the texture data of %d of %d images.\n"
                  "Those images are drawn without their textures.",
                  swpPath.c_str(), static_cast<unsigned long long>(textures.SwpSize()), missing,
                  textures.EntryCount());
    LogPrintf("\n%s", text.c_str());
    ui.ShowMessageBox(text, "NOTE", MessageButtons::Ok);
}

// Reads the .grf, the .pid and the .swp in that order. The first that fails is reported to the
// user and ends the load; what was read before it stays in the database.
bool LoadFiles(Session& session, const LevelSource& source) {
    LevelDatabase& level = session.level;
    UiServices& ui = session.ui;

    session.status.Flash("Loading GRF file...");
    LogPrintf("\nLoading GRF file: '%s'...", level.grfPath.c_str());
    // A recovery copy replaces only the contents. The stamp below is still taken of grfPath,
    // because that is the file a save will replace.
    const std::string& grfFile = level.grfContentsFrom.empty() ? level.grfPath : level.grfContentsFrom;
    if (!level.grfContentsFrom.empty()) LogPrintf(" (its unsaved changes from '%s')", grfFile.c_str());
    // Taken before reading: a file replaced meanwhile then counts as changed, never the
    // other way round.
    level.grfStamp = source.images ? FileStamp{} : StampOfFile(level.grfPath);
    const bool grfLoaded =
        source.images ? level.grf.LoadFromMemory(source.images->grf.data(), source.images->grf.size())
                      : level.grf.Load(grfFile);
    if (!grfLoaded) {
        ReportLoadFailure(ui, "grf", "GRF", grfFile, level.grf.LastError());
        return false;
    }
    LogPrintf(" done.");

    session.status.Flash("Loading PID file...");
    LogPrintf("\nLoading PID file: '%s'...", level.pidPath.c_str());
    const bool pidLoaded = source.images ? level.textures.LoadTextureDirectoryFromBytes(
                                               source.images->pid.data(), source.images->pid.size())
                                         : level.textures.LoadTextureDirectory(level.pidPath);
    if (!pidLoaded) {
        ReportLoadFailure(ui, "pid", "PID", level.pidPath, level.textures.LastError());
        return false;
    }
    LogPrintf(" done.");

    LogPrintf("\nLoading SWP file: '%s'...", level.swpPath.c_str());
    // Stays true for images in memory, where handing over the bytes reports no failure.
    bool swpOpened = true;
    if (source.images)
        level.textures.SetSwpBytes(std::move(source.images->swp));
    else
        swpOpened = level.textures.OpenSwp(level.swpPath);
    if (!swpOpened) {
        ReportLoadFailure(ui, "swp", "SWP", level.swpPath, level.textures.LastError());
        return false;
    }
    LogPrintf(" done.");
    NoteMissingTexels(ui, level.textures, level.swpPath);
    return true;
}

// The common path of both InitModels functions. False means that a file could not be read or that
// the .region block was damaged.
bool RunInitModels(Session& session, const LevelSource& source) {
    LevelDatabase& level = session.level;
    session.selection.Clear();
    // The load fills an empty database: whatever a previous load left goes first.
    ReleaseLevelData(session);
    // Grow only ever widens the rectangle, so one left from another level would remain part of the
    // new one.
    level.TerrainArea = TerrainRect{};
    LogPrintf("\n\n    InitModels (load level)\n    ==========");
    const double startTime = GetTime();
    LogPrintf("\n\nLoading Level '%s'", level.levelName.c_str());

    if (!LoadFiles(session, source)) {
        // Cleared on failure too; otherwise the next load would read this recovery copy again
        // instead of its own file.
        level.grfContentsFrom.clear();
        return false;
    }

    // The file dialogs here leave the current directory alone, so there is none to restore.
    session.counters.ResetBeforeLoad();
    session.status.Flash("Loading level data...");
    const bool regionRead = LoadLevelData(session);
    // Called even when the region was damaged, since the new files have replaced the old level by
    // then.
    session.observers.LevelLoaded(level);
    if (!level.grfContentsFrom.empty()) {
        // The changes of the copy are not in the level's files yet.
        if (regionRead) level.LevelModified = true;
        level.grfContentsFrom.clear();
    }

    session.counters.WriteCounters();
    DebugPrintf("\n\nLevel load time: %.1f seconds", GetTime() - startTime);
    DebugWrite("\n\n\n");
    session.status.Flash("");
    level.loadSucceeded = regionRead;
    return regionRead;
}

}  // namespace

int OffTerrainRow(const std::string& levelName) {
    return QuirksOf(levelName).offTerrainRow;
}

// Both kinds of entry go into one set: a quirk block 5 is stored as 0x80000005, a region index 5
// as 5. LoadLevelData calls this before it makes instances, as each one is tested against the set.
void RebuildOffTerrainSet(LevelDatabase& level) {
    level.OffTerrainSet.clear();
    const LevelQuirks& quirks = QuirksOf(level.levelName);
    for (uint32_t block : quirks.offTerrainModelBlocks) level.OffTerrainSet.insert(block + kModelHandleMark);
    for (uint32_t index : quirks.offTerrainRegionIndices) level.OffTerrainSet.insert(index);
}

bool InitModels(Session& session) {
    return RunInitModels(session, LevelSource{});
}

// images is this function's own copy, and the pointer to it is used only until the call returns.
bool InitModelsFromMemory(Session& session, LevelFileImages images) {
    return RunInitModels(session, LevelSource{&images});
}

bool LoadLevelNow(Session& session) {
    // Set before the load and kept if it fails, so AdvanceLevelState does not start the same load
    // again on the next frame. The return value alone tells how it went.
    session.levelState = LevelState::Loaded;
    session.status.SetText("Loading...");
    const bool loaded = InitModels(session);
    // Runs after the load, when the instances it relates to one another exist.
    SetupSubObjects(session);
    session.status.Ready();
    return loaded;
}

// Moves the level state on by one step and says what this frame should show. A request takes two
// calls: the first returns the loading screen, the second does the whole load before it returns.
FrameContent AdvanceLevelState(Session& session) {
    switch (session.levelState) {
        case LevelState::LoadRequested:
            session.flags.HelpVisible = false;
            session.levelState = LevelState::Loading;
            // Returning here lets the loading screen be drawn before the next call blocks in the
            // load.
            return FrameContent::LoadingScreen;
        case LevelState::Loading:
            LoadLevelNow(session);
            break;
        case LevelState::NoLevel:
        case LevelState::Loaded:
            break;
    }
    return FrameContent::Level;
}

// Turns the .region block into instances, using blocks, textures and value entries already in the
// database. False only for a region shorter than its count; records that cannot be shown do not
// make the load fail.
bool LoadLevelData(Session& session) {
    LevelDatabase& level = session.level;
    // Remembered with the level, because the option may be changed while the level is open.
    level.loadedAllInsts = session.loadOptions.LoadAllInsts;
    level.keptRecords.clear();
    level.valueLinksNotKept = 0;
    const Block* region = level.grf.FindBlock(".region");
    // A level without a region is a valid empty one, so this is no failure.
    if (!region) {
        LogPrintf("\n *** no .region block: the level has no objects ***");
        return true;
    }
    // A region block shorter than its count counts as none; the user is told, as the level
    // then looks empty although its file is not.
    const std::optional<std::vector<PlacementRecord>> records = ReadRegionBlock(region->Data());
    if (!records) {
        const std::vector<uint8_t>& data = region->Data();
        // The block starts with a four-byte count. The message sets it against the number of whole
        // records that fit in the remaining bytes; a block under four bytes is reported as holding
        // none, since the unsigned subtraction would wrap.
        const uint32_t claimed = ByteReader(data).U32();
        const std::string text = FormatText(
            "The .region block of GRF file '%s' is damaged: it counts %u objects but its %zu bytes hold "
            "%zu.\n"
            "No objects were loaded.",
            level.grfPath.c_str(), claimed, data.size(),
            data.size() >= 4 ? (data.size() - 4) / kPlacementRecordSize : size_t{0});
        LogPrintf("\n *** .region block shorter than its count: no objects loaded ***");
        session.ui.ShowMessageBox(text, "ERROR", MessageButtons::Ok);
        return false;
    }

    RebuildOffTerrainSet(level);
    // The block is read twice, into two forms: the flat entries, from which CreateInstanceOf reads
    // class and flags, and the tree, whose groups the instances keep as their values.
    level.valueEntries.Clear();
    level.valueTable.Clear();
    RecordValues recordValues(level);
    if (const Block* values = level.grf.FindBlock(".valuetable")) {
        level.valueEntries.Read(values->Data());
        // A block without bytes holds no entries (and the save writes one with none).
        std::vector<ValueNode*> byPosition;
        // If the tree cannot be read, Read is not called and the instances get no value table,
        // while the flat entries still decide their classes.
        if (values->Data().empty() || level.valueTable.ReadValueTable(values->Data(), &byPosition))
            recordValues.Read(std::move(byPosition));
    } else {
        DebugPrintf("\nValuetable not found");
    }
    // White unless a start trigger among the records sets a colour.
    std::fill(std::begin(level.FogColour), std::end(level.FogColour), 1.0f);

    const int count = static_cast<int>(records->size());
    // Id of the latest instance made, and none until there is one. If record 0 gives an instance
    // and records 1 and 2 cannot be read, both are kept with record 0's instance as their
    // predecessor, in record order.
    InstanceId last;
    for (int i = 0; i < count; ++i) {
        // With 120 records the status line is updated at 0, 50 and 100.
        if (i % kProgressStep == 0)
            session.status.Flash(FormatText("Loading level data... (%d of %d)", i, count));
        const PlacementRecord& record = (*records)[size_t(i)];
        if (Instance* made = CreateInstanceOf(session, record, i, count, &recordValues)) {
            last = made->id;
        } else if (level.loadedAllInsts) {
            // With every object loaded, only an unreadable object block leaves a record out.
            const std::string* name = level.grf.NameOf(record.nameId);
            // Asks for the values again, as the failed attempt returned no instance to take them
            // from; a group made for that attempt is found in made_ and shared.
            level.keptRecords.push_back(KeptRecord{record, last, recordValues.Of(record, name ? *name : "")});
        }
    }
    if (const size_t n = level.keptRecords.size()) {
        const std::string text =
            n == 1 ? std::string(
                         "1 object could not be shown: its object block could not be loaded.\n"
                         "It stays in the level and is saved unchanged.")
                   : FormatText(
                         "%zu objects could not be shown: their object blocks could not be loaded.\n"
                         "They stay in the level and are saved unchanged.",
                         n);
        LogPrintf("\n%s", text.c_str());
        session.ui.ShowMessageBox(text, "NOTE", MessageButtons::Ok);
    }
    recordValues.LogRest();
    if (const size_t n = level.valueLinksNotKept) {
        const std::string text = FormatText(
            "%zu objects of GRF file '%s' name value groups inside other groups, too many to give each a "
            "copy "
            "of its own: their values are not shown.\nThe level cannot be saved, as that would drop them.",
            n, level.grfPath.c_str());
        LogPrintf("\n%s", text.c_str());
        session.ui.ShowMessageBox(text, "NOTE", MessageButtons::Ok);
    }
    return true;
}

// For a single record outside the level load. The result is null when the record is left out or
// its model cannot be loaded, so callers must test it.
Instance* CreateInstance(Session& session, const PlacementRecord& record, int index, int count) {
    return CreateInstanceOf(session, record, index, count, nullptr);
}

namespace {

// Works in stages: class, name and flags decide whether the record is left out and how it is
// marked; sky, player and light then set up the session; last, the model is loaded and the
// instance filled in. Null means left out or without a model. Sky, player and light records go on
// to get an instance like any other.
Instance* CreateInstanceOf(Session& session, const PlacementRecord& record, int index, int count,
                           RecordValues* recordValues) {
    LevelDatabase& level = session.level;
    const ValueEntryList& values = level.valueEntries;
    const bool loadAll = session.loadOptions.LoadAllInsts;
    const std::string* nameText = level.grf.NameOf(record.nameId);
    const std::string name = nameText ? *nameText : std::string();
    const bool hasValues = record.hasValues != 0;
    // 64 bits hold every 32-bit position and still leave -1 free to mean no values.
    const int64_t g = hasValues ? int64_t{record.valueGroupPosition} : -1;
    const int valueGroup = hasValues ? static_cast<int>(record.valueGroupPosition) : -1;

    // The default differs: a record with values is left out unless its class is accepted below,
    // one without values is shown unless its name rules it out.
    bool skip = hasValues;
    bool nonVisual = false;
    bool castsShadow = true;
    bool alwaysFace = false;
    bool unlit = false;
    int category = korvex::category::kNormal;
    std::optional<BlockHandle> meshHandle;
    float diffuse = 1.0f;
    std::string cls;

    if (!hasValues) {
        cls = "CInstance";
        // Among records without values, a name starting with "F" marks an object that is not
        // drawn. With LoadAllInsts it is made all the same, as non-visual and without a shadow.
        if (StartsWith(name, 'F')) {
            if (loadAll) {
                nonVisual = true;
                castsShadow = false;
                category = korvex::category::kOther;
            } else {
                skip = true;
            }
        }
    } else {
        cls = values.GetText(g, "Class");
        diffuse = values.GetNumber(g, "Diffuse");
        if (cls == "CLightDirectional" || cls == "Player" || cls == "CSky" || cls == "CAnimal" ||
            cls == "CGun" || cls == "CInstance" || cls == "CTerrainObj") {
            skip = false;
            // An animal may name another block as its mesh. If that name is empty or not found,
            // the record's own object block is used.
            if (cls == "CAnimal") {
                const std::string mesh = values.GetText(g, "Mesh");
                if (!mesh.empty()) {
                    const BlockHandle found = level.grf.FindHandle(mesh);
                    if (found != kNoBlockHandle) meshHandle = found;
                }
            }
        }
        // All five entries must be present before the trigger counts as a fog setting. This comes
        // before the skip test, so the fog is set even when the trigger itself gets no instance.
        if (cls == "CStartTrigger" && values.HasEntry(g, "FogPower") && values.HasEntry(g, "FogHalf") &&
            values.HasEntry(g, "R") && values.HasEntry(g, "G") && values.HasEntry(g, "B")) {
            const int r = values.GetInt(g, "R");
            const int gg = values.GetInt(g, "G");
            const int b = values.GetInt(g, "B");
            const bool rgb = QuirksOf(level.levelName).fogInRgbOrder;
            // Red and blue change places unless the level's quirks say otherwise: R 10, G 20, B 30
            // give 30, 20, 10.
            const int colour[3] = {rgb ? r : b, gg, rgb ? b : r};
            DebugPrintf("\n%d of %d, class '%s'", index, count, cls.c_str());
            DebugPrintf("\n  Found fog, color: %d, %d, %d", colour[0], colour[1], colour[2]);
            // Scales 0 to 255 down to 0 to 1, so 255 becomes 1.0.
            for (int i = 0; i < 3; ++i)
                level.FogColour[i] = static_cast<float>(colour[i] * 0.00392156862745098);
            level.FogColour[3] = 1.0f;
        }
        // Classes not accepted above come in as non-visual when everything is loaded; without that
        // option they stay left out.
        if (skip && loadAll) {
            skip = false;
            nonVisual = true;
            castsShadow = false;
            category = korvex::category::kClass;
        }
        if (cls == "CInstance") {
            castsShadow = values.GetFlag(g, "Shadow");
            alwaysFace = values.GetFlag(g, "AlwaysFace");
            unlit = values.GetFlag(g, "Unlit");
            // An object that always faces the viewer casts no shadow, even with its "Shadow" flag
            // set.
            if (alwaysFace) castsShadow = false;
            if (!values.GetFlag(g, "Visible")) {
                if (loadAll) {
                    nonVisual = true;
                    castsShadow = false;
                    category = korvex::category::kInvisible;
                } else {
                    skip = true;
                }
            }
        }
    }
    // Tested last, so that it overrides the class: without LoadAllInsts even a sky or player
    // record is left out when its name starts with "$", and it then changes nothing in the
    // session.
    if (StartsWith(name, '$')) {
        if (loadAll) {
            skip = false;
            nonVisual = true;
            castsShadow = false;
            category = korvex::category::kDollar;
        } else {
            skip = true;
        }
    }
    // With LoadAllInsts every branch above has cleared skip, so a null result then means that the
    // model could not be loaded. LoadLevelData relies on this when it keeps such records for the
    // save.
    if (skip) return nullptr;
    // Outside a load (a clone, a copied mesh) the caller gives the instance its table.
    ValueNode* table = nullptr;
    if (hasValues)
        table = recordValues ? recordValues->Of(record, name) : level.valueTable.RootByIndex(valueGroup);

    if (cls == "CSky") {
        TraceSpecial(index, count, cls, record);
        level.SkyTexture = LoadSky(session, record.handle, diffuse);
    } else if (cls == "Player") {
        TraceSpecial(index, count, cls, record);
        session.viewer.ViewerPosition = record.position;
        // Radians become degrees with the sign turned: a rotation of pi/2 about z gives a yaw of
        // -90.
        session.viewer.ViewerYaw = static_cast<float>(-record.rotation.z * kRadToDeg);
    } else if (cls == "CLightDirectional") {
        TraceSpecial(index, count, cls, record);
        // Turns the +z axis by the record's angles, negated and in degrees. The order z, y, x
        // matters, as rotations about different axes do not commute. A record without rotation
        // leaves the direction at (0, 0, 1).
        Mat3 m;
        Mat3RotateZ(m, static_cast<float>(-record.rotation.z * kRadToDeg), false);
        Mat3RotateY(m, static_cast<float>(-record.rotation.y * kRadToDeg), false);
        Mat3RotateX(m, static_cast<float>(-record.rotation.x * kRadToDeg), false);
        Vec3 direction{0.0f, 0.0f, 1.0f};
        Mat3Transform(m, direction);
        level.lightDir = direction;
        DebugPrintf("\n  direction(%.2f %.2f %.2f)", direction.x, direction.y, direction.z);
    }

    TextureDirectory& directory = level.textures;
    const int maxTexDim = session.loadOptions.MaxTexDim;

    if (cls == "CTerrainObj") {
        int height = values.GetInt(g, "Height");
        // Height 1 is the ground itself; any other height is a layer laid over it, drawn as a
        // translucent decal.
        const bool flat = height == 1;
        // Terrain may use textures of twice the chosen size: a limit of 64 becomes 128, while 128
        // and above give 256.
        ScopedLookupMaxDim raised(directory, std::clamp(maxTexDim, 0, kMaxRaisedLookupDim / 2) * 2);
        Model* model = LoadModel(session, record.handle, diffuse);
        if (!model) {
            DebugPrintf("\nskipped unloadable terrain %s", BlockNameOf(level.grf, record.handle).c_str());
            return nullptr;
        }
        if (!flat) {
            // These flags belong to the model, so they hold for every instance that shares it.
            model->decal = true;
            model->translucent = true;
        }
        Instance& instance = NewInstance(level, model, record, index, name, valueGroup, table);
        if (flat) instance.position.z = kFlatTerrainZ;
        const LevelQuirks& quirks = QuirksOf(level.levelName);
        // Comes after the flat case and replaces its height, for layers as well as for the ground;
        // the viewer's starting height is set along with it.
        if (quirks.raisedGround) {
            instance.position.z = quirks.groundZ;
            session.viewer.ViewerPosition.z = quirks.startViewerZ;
        }
        // Must follow the height changes, as the box is read for the terrain rectangle below.
        UpdateBounds(instance);
        instance.NonVisual = true;
        instance.category = korvex::category::kTerrain;
        // An empty box (a mesh without vertices) has no corners to take in.
        if (flat && instance.worldBoxMin.x <= instance.worldBoxMax.x) {
            level.TerrainArea.Grow(instance.worldBoxMin.x, instance.worldBoxMin.y);
            level.TerrainArea.Grow(instance.worldBoxMax.x, instance.worldBoxMax.y);
        }
        // Compares only the low 24 bits of the handle. The extra layers change just the key it is
        // listed under: a piece of height 1 raised by 2 is listed at 3 and still treated as flat.
        if (quirks.raisedTerrainBlock != 0 && (record.handle & 0xFFFFFFu) == quirks.raisedTerrainBlock)
            height += quirks.raisedTerrainLayers;
        // Terrain is listed here by height and never joins RenderList, so its instance is marked
        // non-visual.
        level.TerrainObjectsByHeight[height].push_back(instance.id);
        return &instance;
    }

    ScopedLookupMaxDim limit(directory, maxTexDim);
    // Only the model comes from the other mesh; the instance still records the handle of its own
    // object block.
    Model* model = LoadModel(session, meshHandle ? *meshHandle : record.handle, diffuse);
    if (!model) {
        DebugPrintf("\nskipped unloadable geometry %s", BlockNameOf(level.grf, record.handle).c_str());
        return nullptr;
    }
    // Being an occluder outweighs any category chosen above.
    if (IsOccluder(*model)) category = korvex::category::kOcclusion;
    Instance& instance = NewInstance(level, model, record, index, name, valueGroup, table);
    level.RenderList.push_back(instance.id);
    instance.alwaysFace = alwaysFace;
    instance.unlit = unlit;
    instance.CastsShadow = castsShadow;
    UpdateBounds(instance);
    instance.NonVisual = nonVisual;
    instance.category = category;
    // Last of the settings that depend on others: it reads the model, value table, index and name
    // that NewInstance stored.
    instance.ExcludeFromTerrain = ExcludedFromTerrain(level, instance);
    // Both entries are needed. The scroll speeds are stored on the model, so other instances of
    // the same model scroll too.
    if (hasValues && values.HasEntry(g, "DeltaX") && values.HasEntry(g, "DeltaY")) {
        model->scrollU = values.GetNumber(g, "DeltaX");
        model->scrollV = values.GetNumber(g, "DeltaY");
        model->animatedUV = true;
    }
    return &instance;
}

}  // namespace

// Makes the sky texture from the first material of the object alone. Null when the handle names no
// object block, the object has no materials, or no image fits them; the caller then stores null as
// the sky.
std::unique_ptr<Texture> LoadSky(Session& session, BlockHandle handle, float diffuse) {
    LevelDatabase& level = session.level;
    const Block* block = level.grf.GetBlock(handle);
    if (!block || block->type != kObjectBlockType) return nullptr;
    const std::optional<MaterialBlock> materials = MaterialBlockOfObject(level.grf, handle);
    if (!materials || materials->materials.empty()) return nullptr;
    const MaterialNameIds& first = materials->materials.front();
    // A name id that is not found is passed on as empty text.
    auto text = [&](uint32_t id) {
        const std::string* t = level.grf.NameOf(id);
        return t ? *t : std::string();
    };
    const std::optional<ResolvedImage> image = ResolveMaterialImage(
        level.textures, diffuse, text(first.texture), text(first.opacity), text(first.bump));
    if (!image) return nullptr;
    std::unique_ptr<Texture> texture = level.textureCaches.MakeTexture(image->transparent);
    // Observers are given the pixels only if the image decodes; the texture is returned either
    // way.
    if (std::optional<DecodedImage> decoded = level.textures.DecodeImage(image->index, false))
        session.observers.TextureDecoded(*texture, *decoded);
    return texture;
}

}  // namespace korvex
