/*
 * Checks that a level loaded into a session and saved again keeps its content, and that a save
 * which cannot go through leaves the directory as it was. Helpers build level files with the
 * writer functions, the fixture loads them into sessions, and the tests call SaveLevel or
 * SaveLevelCommand and then compare bytes, load the files again or read the messages shown. The
 * sessions of one test share one scripted user interface and one log, so messages pile up across
 * them; tests that count messages over several cases clear the list before each case.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <unordered_set>

#include "edit/ObjectOperations.h"
#include "edit/ValueText.h"
#include "formats/FileIo.h"
#include "formats/ObjectRecords.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/LevelSave.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"
#include "testdata/LevelWriter.h"
#include "ui/Log.h"

namespace korvex {
namespace {

using test::U32At;

namespace fs = std::filesystem;
using writer::ValueEntryDesc;

// The mask keeps the permission, set-id and sticky bits and drops the file type. If stat fails,
// the zeroed struct makes the result 0 and the expectation has already failed with the path.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Sorted because directory_iterator gives its entries in no particular order, and callers compare
// the result with literal lists.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A level the program did not write: names out of order with scattered ids, flag bits on
// handles (records flag them differently from the blocks), value entries with a root before
// its children and children out of position order, block data in shuffled order.
DemoLevelPaths WriteOddLevel(const std::string& dir) {
    // Entries refer to names by id, not by place in this list. The last number matches how many
    // entries below use the name: Class and Speed have two users, the others one.
    writer::ValueTableDesc values;
    values.names = {{"Visible", 40, 1}, {"Class", 7, 2},  {"Rock-01", 3, 1},
                    {"Gadget", 9, 1},   {"Speed", 11, 2}, {"Label", 2, 1}};
    auto entry = [](int32_t kind, uint32_t nameId) {
        ValueEntryDesc e;
        e.kind = kind;
        e.nameId = nameId;
        return e;
    };
    ValueEntryDesc rock = entry(writer::kGroup, 3);
    // Children are positions in values.entries, so this group holds Speed (3), Class (1) and
    // Visible (2), in that order. The order is part of what a round trip must keep.
    rock.children = {3, 1, 2};
    ValueEntryDesc cls = entry(writer::kString, 7);
    cls.text = "CInstance";
    ValueEntryDesc visible = entry(writer::kBool, 40);
    visible.boolValue = 1;
    ValueEntryDesc speed = entry(writer::kFloat, 11);
    speed.floatValue = 2.5f;
    ValueEntryDesc count = entry(writer::kInt, 11);
    // Shares the name id of the float entry but has another kind and sits in the other group, so
    // an entry cannot be found by its name alone.
    count.intValue = -7;
    ValueEntryDesc gadget = entry(writer::kGroup, 9);
    gadget.children = {6, 4, 7};
    ValueEntryDesc label = entry(writer::kString, 2);
    // The percent sequence has to come through as plain text; passed as a format string anywhere
    // on the way, it would change.
    label.text = "100%s";
    // Records link to a group by its position here: Rock-01 is 0 and Gadget is 5. The Class entry
    // stands in the list twice, at 1 and 6, so that each group has a member of its own.
    values.entries = {rock, cls, visible, speed, count, gadget, cls, label};

    writer::ContainerDesc grf;
    // The ids have gaps and are out of order, so a save that took an id for a list position would
    // mix up the names. "Unused" belongs to an object block that no record places.
    grf.names = {{700, 1, ".region"},   {12, 1, "Zeta"},    {300, 1, "Rock-01"},
                 {5, 1, ".valuetable"}, {999, 1, "alpha"},  {64, 1, "Gadget"},
                 {65, 1, "Fence"},      {123, 1, "Unused"}, {81, 1, "opaque"}};
    auto object = [](uint32_t nameId) { return writer::EncodeObjectBlock(nameId, 0, 0); };
    // A NaN angle (negative, with a payload) as a damaged file may hold it: kept as it is, not
    // turned into a quaternion and back at each save.
    float nan;
    const uint32_t nanBits = 0xFFF80000u;
    // Copying the bits makes exactly this NaN; getting it by arithmetic would not guarantee the
    // sign and payload that the tests compare later.
    std::memcpy(&nan, &nanBits, sizeof nan);
    // Fields are the object's handle, name id, position, angles, scale, value group position and
    // the flag for having values. Record 0 links to entry 0, record 1 to entry 5, and record 2 has
    // no values. Records 1 and 2 place the same block: 3 and 0x80000003 differ just in a flag bit.
    std::vector<writer::PlacementDesc> records(3);
    records[0] = {0x40000001u, 300, {1.5f, -2.25f, 3}, {0, nan, 4.8443866f}, 1.25f, 0, 1};
    records[1] = {3, 64, {10, 20, 0.5f}, {0, 0, -1.1f}, 0.8f, 5, 1};
    records[2] = {0x80000003u, 65, {-4, 4, 0}, {1.2f, 0.4f, 0}, 1, 0, 0};
    // The low bits of a handle are the block's place in this list and the high bits are flags.
    // Record 0 finds block 1 and record 2 finds block 3, though the latter's own handle carries no
    // flag.
    grf.blocks = {
        {0x11, 0x80000000u, 5, writer::EncodeValueTable(values)},
        {writer::kObjectType, 0x40000001u, 12, object(12)},
        {0x22, 2, 700, writer::EncodeRegion(records, 0x80000000u)},
        {writer::kObjectType, 3, 999, object(999)},
        {writer::kObjectType, 0x80000004u, 123, object(123)},
        {0x33, 5, 81, {9, 8, 7, 6, 5}},
    };
    // The data lies in the file in another order than the blocks are listed, so a reader has to go
    // by the block table and not by the sequence of the data.
    grf.options.dataOrder = writer::DataOrder::Shuffled;

    // Of these blocks the save empties 12AB, Tex, Fog and Player and leaves Gate, lower and Zone,
    // as the test of the saved .scn file checks. Each has three bytes of data, so an emptied block
    // can be told by its size.
    writer::ContainerBuilder scn;
    for (const char* name : {"12AB", "Gate", "Tex", "Fog", "Player", "lower", "Zone"})
        scn.AddBlock(name, 0x21, {1, 2, 3}, writer::kAddedFlag);

    const DemoLevelPaths paths = DemoLevelPathsIn(dir, "oddlevel");
    const writer::TextureFiles textures = writer::EncodeTextures({});
    EXPECT_TRUE(writer::WriteContainerFile(paths.grf, grf));
    EXPECT_TRUE(writer::WriteBytesToFile(paths.scn, writer::EncodeContainer(scn.Build())));
    EXPECT_TRUE(writer::WriteBytesToFile(paths.pid, textures.pid));
    EXPECT_TRUE(writer::WriteBytesToFile(paths.swp, textures.swp));
    return paths;
}

// Prints the instance's value tree so that two trees can be compared as strings, without regard to
// node addresses or positions in the table. An instance without values gives an empty string.
std::string ValueText(const Instance& instance) {
    std::string text;
    if (instance.valueTable) PrintValueNode(*instance.valueTable, false, 0, text);
    return text;
}

// Gives each test its own temporary directory with an open log, and the level in a subdirectory.
// The log and settings paths lie outside levelDir, so listings and snapshots of the level
// directory show just what the save did there.
class LevelSave : public ::testing::Test {
protected:
    test::DebugCapture quiet;

    // The log has to be open before a save runs, since tests read its lines back. levelDir is a
    // mere path until it is created here, and the level writers need it to exist.
    void SetUp() override {
        ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
        fs::create_directory(levelDir);
    }
    void TearDown() override { LogClose(); }

    std::unique_ptr<Session> NewSession() {
        return std::make_unique<Session>(ui, Settings(dir.File("korvex.ini")));
    }

    // Loads the level's files into a fresh session.
    std::unique_ptr<Session> Load(const DemoLevelPaths& paths, const std::string& name,
                                  bool allInsts = true) {
        // Fills in by hand the paths, name and state a session needs before a save. The .scn path
        // is not among them: the save has to find that file from the .grf path. A failed load is
        // reported but the session is still returned, so tests of failing loads build theirs
        // themselves.
        auto s = NewSession();
        s->level.grfPath = paths.grf;
        s->level.pidPath = paths.pid;
        s->level.swpPath = paths.swp;
        s->level.levelName = name;
        s->loadOptions.LoadAllInsts = allInsts;
        EXPECT_TRUE(InitModels(*s));
        // SaveLevelCommand does nothing unless the state says that a level is loaded.
        s->levelState = LevelState::Loaded;
        return s;
    }

    DemoLevelPaths Demo() {
        std::string error;
        EXPECT_TRUE(WriteDemoLevel(levelDir, DemoOptions{}, &error)) << error;
        return DemoLevelPathsIn(levelDir);
    }

    std::string Log() { return test::ReadText(dir.File("debuglog.txt")); }

    // Must come before levelDir, whose initializer calls it; members are initialized in the order
    // they are declared.
    test::TempDir dir;
    std::string levelDir = dir.File("level");
    // Shared by reference with the sessions made by NewSession, so their messages land in one list
    // and the queued answers serve whichever session asks next.
    test::ScriptedUi ui;
};

// Compares what the user would see rather than raw positions, because a save renumbers values. The
// ASSERT macros leave this function only, so a caller goes on after a mismatch.
void ExpectSameLevel(const LevelDatabase& a, const LevelDatabase& b) {
    ASSERT_EQ(a.instances.size(), b.instances.size());
    for (size_t i = 0; i < a.instances.size(); ++i) {
        const Instance& x = *a.instances[i];
        const Instance& y = *b.instances[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.objectHandle, y.objectHandle);
        EXPECT_EQ(x.position, y.position);
        // NaN compares unequal to itself, so the rotation is compared by its bits; the odd level
        // has such an angle in its first record.
        EXPECT_EQ(std::memcmp(&x.rotation, &y.rotation, sizeof x.rotation), 0);  // NaN angles too
        EXPECT_EQ(x.scale, y.scale);
        EXPECT_EQ(x.category, y.category);
        // Only whether there is a link is compared. The position itself may differ: Gadget's group
        // goes from 5 to 7 when the odd level is saved.
        EXPECT_EQ(x.valueGroup >= 0, y.valueGroup >= 0);
        EXPECT_EQ(ValueText(x), ValueText(y));
        // Stops here when just one side has a model, since the next lines dereference both.
        ASSERT_EQ(x.model != nullptr, y.model != nullptr);
        if (x.model) {
            EXPECT_EQ(x.model->name, y.model->name);
        }
    }
    ASSERT_EQ(a.grf.BlockCount(), b.grf.BlockCount());
    for (uint32_t j = 0; j < a.grf.BlockCount(); ++j) {
        const Block& x = *a.grf.GetBlock(j);
        const Block& y = *b.grf.GetBlock(j);
        ASSERT_NE(x.BlockName(), nullptr);
        ASSERT_NE(y.BlockName(), nullptr);
        SCOPED_TRACE(*x.BlockName());
        EXPECT_EQ(*x.BlockName(), *y.BlockName());
        EXPECT_EQ(x.type, y.type);
        EXPECT_EQ(x.handle, y.handle);
        // The save rebuilds these two blocks from the instances and values compared above; the
        // other blocks have to match byte for byte.
        if (*x.BlockName() != ".region" && *x.BlockName() != ".valuetable") {
            EXPECT_EQ(x.Data(), y.Data());
        }
    }
    // Names are looked up by text, as ids may differ between the two files. Extra names in b would
    // pass.
    for (uint32_t n = 0; n < a.grf.NameCount(); ++n) EXPECT_NE(b.grf.IdOf(*a.grf.NameAt(n)), kNoNameId);
}

// The label becomes the end of the test's name, so it has to be unique and made of letters, digits
// or underscores.
struct RoundTripCase {
    const char* label;
    bool demo;
};

// Joins the fixture's helpers with the parameter, so one test body runs on a level in the save's
// own form and on one that is not.
class LevelSaveRoundTrip : public LevelSave, public ::testing::WithParamInterface<RoundTripCase> {};

// Saves twice from one session and once more after a reload. The first save may change the bytes,
// as it puts the odd level into the save's own order; from then on the bytes must stay fixed, and
// the .orig files must still hold what was there before the first save.
TEST_P(LevelSaveRoundTrip, KeepsEveryInstanceNameValueAndBlockAndRepeatsItsBytes) {
    const bool demo = GetParam().demo;
    const DemoLevelPaths paths = demo ? Demo() : WriteOddLevel(levelDir);
    const std::string name = demo ? kDemoLevelName : "oddlevel";
    const std::vector<uint8_t> originalGrf = test::ReadBytes(paths.grf);
    const std::vector<uint8_t> originalScn = test::ReadBytes(paths.scn);

    // Kept alive to the end: after its saves it is the reference that the reloaded level is
    // compared with.
    auto first = Load(paths, name);
    ASSERT_FALSE(first->level.instances.empty());
    ASSERT_TRUE(SaveLevel(*first));
    const std::vector<uint8_t> savedGrf = test::ReadBytes(paths.grf);
    const std::vector<uint8_t> savedScn = test::ReadBytes(paths.scn);
    EXPECT_EQ(test::ReadBytes(paths.grf + ".orig"), originalGrf);
    EXPECT_EQ(test::ReadBytes(paths.scn + ".orig"), originalScn);

    // Without edits, a second save writes the same bytes, and so does a save after a reload.
    ASSERT_TRUE(SaveLevel(*first));
    EXPECT_EQ(test::ReadBytes(paths.grf), savedGrf);
    EXPECT_EQ(test::ReadBytes(paths.scn), savedScn);
    auto second = Load(paths, name);
    ExpectSameLevel(first->level, second->level);
    ASSERT_TRUE(SaveLevel(*second));
    EXPECT_EQ(test::ReadBytes(paths.grf), savedGrf);

    // The backups still hold the files from before the first save.
    EXPECT_EQ(test::ReadBytes(paths.grf + ".orig"), originalGrf);
    EXPECT_EQ(test::ReadBytes(paths.scn + ".orig"), originalScn);
    // The log collects the lines of all three saves, so it holds both the first save's backup
    // lines and the later "already exists" lines.
    const std::string log = Log();
    EXPECT_NE(log.find("\n\nBacked up GRF file as: '" + paths.grf + ".orig'"), std::string::npos);
    EXPECT_NE(log.find("\nBacked up SCN file as: '" + paths.scn + "'.orig"), std::string::npos);
    EXPECT_NE(log.find("\nBacked up GRF file already exists: '" + paths.grf + ".orig'"), std::string::npos);
    EXPECT_NE(log.find("\nBacked up SCN file already exists: '" + paths.scn + ".orig'"), std::string::npos);
    EXPECT_NE(log.find("\nSaving GRF file: '" + paths.grf + "'... done.\nSaving SCN file: '" + paths.scn +
                       "'... done."),
              std::string::npos);
    EXPECT_EQ(FilesIn(levelDir).size(), 6u);  // four level files and two backups, no leftovers
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelSaveRoundTrip,
                         ::testing::Values(RoundTripCase{"Demo", true}, RoundTripCase{"Odd", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// The demo level is already in the order the save writes, so even the first save gives the same
// bytes. The odd level has no such guarantee, and the round trip above compares it only from its
// first save on.
TEST_F(LevelSave, UneditedDemoLevelIsWrittenBackUnchanged) {
    const DemoLevelPaths paths = Demo();
    const std::vector<uint8_t> original = test::ReadBytes(paths.grf);
    auto s = Load(paths, kDemoLevelName);
    ASSERT_TRUE(SaveLevel(*s));
    EXPECT_EQ(test::ReadBytes(paths.grf), original);
}

// Reads the saved .region block directly. It is a 4-byte count, 44 bytes for each record and a
// 4-byte handle: 8 + 44 * 3 = 140 bytes here. Record k starts at 4 + 44 * k, with its value group
// position at offset 36 and its values flag at offset 40.
TEST_F(LevelSave, ShowsItsNoticesAndRenumbersValuesInPostOrder) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    auto s = Load(paths, "oddlevel");
    ASSERT_TRUE(SaveLevel(*s));
    // A save that gets past the first checks shows this notice, which is why tests of later
    // failures expect the error as the second message.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Level Save");
    EXPECT_EQ(ui.messages[0].text,
              "Saving level. Original files are backed up with a '.orig'\nextension if they haven't been "
              "already.");
    EXPECT_EQ(s->status.Text(), "done.");
    EXPECT_NE(Log().find("\n\n    SaveLevel\n    ========="), std::string::npos);

    // Rock-01's three children come first (0, 1, 2), then the group (3); Gadget's after it.
    const std::vector<uint8_t>& region = s->level.grf.FindBlock(".region")->Data();
    ASSERT_EQ(region.size(), 8u + 44u * 3u);
    EXPECT_EQ(U32At(region, 0), 3u);
    EXPECT_EQ(U32At(region, 4 + 36), 3u);
    EXPECT_EQ(U32At(region, 4 + 40), 1u);
    // Gadget's three children take 4, 5 and 6 after Rock-01's group at 3, so its group is 7.
    EXPECT_EQ(U32At(region, 4 + 44 + 36), 7u);
    // Fence has no values, so both fields are zero. Position 0 alone would not say that, as it is
    // a valid position; the flag does.
    EXPECT_EQ(U32At(region, 4 + 88 + 36), 0u);
    EXPECT_EQ(U32At(region, 4 + 88 + 40), 0u);
    // Record handles keep their flags; the block ends with the value table's handle.
    EXPECT_EQ(U32At(region, 4), 0x40000001u);
    EXPECT_EQ(U32At(region, 4 + 88), 0x80000003u);
    EXPECT_EQ(U32At(region, region.size() - 4), 0x80000000u);
}

// Edits the level in memory as the editor would and checks both sides of the save: names and
// record indexes brought up to date in the open session, and the same content after a reload.
TEST_F(LevelSave, WritesClonesAndGivesRenamedModelsTheirNames) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    auto s = Load(paths, "oddlevel");
    LevelDatabase& level = s->level;
    ASSERT_EQ(level.instances.size(), 3u);

    // A clone of Rock-01 as the editor makes it: its own value table, regionIndex 0, new name.
    auto clone = std::make_unique<Instance>(*level.instances[0]);
    clone->name = "Rock-02";
    // The copy starts with the original's model pointer, value table pointer and record index. The
    // model is meant to be shared; the value table is replaced below, or the two instances would
    // have one between them.
    clone->position.x += 5;
    clone->rotation = QuatFromEuler(0.1f, 0.2f, 0.3f);
    auto values = std::make_unique<ValueNode>(ValueKind::Group, "Rock-02");
    values->AddChild(std::make_unique<ValueNode>(ValueKind::Bool, "Visible"))->SetBool(true);
    // The table takes ownership of the node and the instance keeps a plain pointer to it, so the
    // node must be a root of this level's table for the save to write it.
    clone->valueTable = level.valueTable.AddRoot(std::move(values));
    // Inserting in the middle moves the later instances, so their record indexes are out of date
    // until the save numbers them again.
    level.instances.Insert(1, std::move(clone));
    ASSERT_EQ(level.grf.IdOf("Rock-02"), kNoNameId);

    Model* zeta = level.instances[0]->model;
    ASSERT_NE(zeta, nullptr);
    ASSERT_EQ(zeta->name, "Zeta");
    // Changes just the model. The block and its name in the .grf still say "Zeta" until the save
    // carries the new name over.
    zeta->name = "Boulder";

    ASSERT_TRUE(SaveLevel(*s));
    // The saved records follow the order of the instance list, and each instance is told its new
    // place, the clone at 1 included.
    for (size_t i = 0; i < level.instances.size(); ++i) EXPECT_EQ(level.instances[i]->regionIndex, int(i));
    const uint32_t cloneId = level.grf.IdOf("Rock-02");
    ASSERT_NE(cloneId, kNoNameId);
    const Block& block = *level.grf.GetBlock(zeta->handle);
    EXPECT_EQ(*block.BlockName(), "Boulder");
    // An object block repeats its name id in the first four bytes of its data, so a rename has to
    // change both.
    EXPECT_EQ(U32At(block.Data(), 0), block.NameId());
    EXPECT_EQ(level.grf.IdOf("Zeta"), kNoNameId);  // its only user took the new name

    auto reloaded = Load(paths, "oddlevel");
    const LevelDatabase& again = reloaded->level;
    ASSERT_EQ(again.instances.size(), 4u);
    EXPECT_EQ(again.instances[1]->name, "Rock-02");
    EXPECT_EQ(again.instances[1]->position, level.instances[1]->position);
    EXPECT_EQ(ValueText(*again.instances[1]), ValueText(*level.instances[1]));
    EXPECT_NE(ValueText(*again.instances[1]).find("Visible"), std::string::npos);
    EXPECT_EQ(again.instances[0]->model->name, "Boulder");
    // Both instances were saved with the handle of one block, so the reload makes a single model
    // for them.
    EXPECT_EQ(again.instances[1]->model, again.instances[0]->model);
    for (size_t i = 0; i < 4; ++i) {
        const Quat& q = level.instances[i]->rotation;
        const Quat& r = again.instances[i]->rotation;
        // q and -q are the same rotation, so after the way through angles the sign may flip; the
        // absolute dot product of unit quaternions is 1 for equal rotations either way.
        const float dot = q.x * r.x + q.y * r.y + q.z * r.z + q.w * r.w;
        // A NaN in either quaternion makes the dot product NaN, which no tolerance would accept,
        // so that instance is compared by its bits.
        if (std::isnan(dot))
            EXPECT_EQ(std::memcmp(&q, &r, sizeof q), 0) << i << ": the NaN angle comes back as it was";
        else
            EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << i;
    }
}

// A model's name is a cut copy of the block's name. The save must tell a name that merely was cut
// from one that was edited; otherwise saving an untouched level would shorten the 80-letter block
// name to kModelNameMax characters.
TEST_F(LevelSave, ModelNamesCutToTheirLengthLeaveLongBlockNamesAlone) {
    const std::string longName(80, 'L');
    writer::ContainerBuilder grf;
    const uint32_t object = grf.AddBlock(longName, writer::kObjectType);
    // The data comes in a second step because the block's name gets its id when the block is
    // added, and the data has to contain that id.
    grf.SetData(object, writer::EncodeObjectBlock(grf.IdOf(longName), 0, 0));
    const uint32_t values = grf.AddBlock(".valuetable", 2, writer::EncodeValueTable({}));
    writer::PlacementDesc record;
    record.objectHandle = object;
    record.nameId = grf.InternName("Thing");
    grf.AddBlock(".region", 1, writer::EncodeRegion({record}, values));
    const DemoLevelPaths paths = DemoLevelPathsIn(levelDir, "long");
    ASSERT_TRUE(writer::WriteContainerFile(paths.grf, grf.Build()));
    ASSERT_TRUE(writer::WriteBytesToFile(paths.scn, writer::EncodeContainer({})));
    const writer::TextureFiles textures = writer::EncodeTextures({});
    ASSERT_TRUE(writer::WriteBytesToFile(paths.pid, textures.pid));
    ASSERT_TRUE(writer::WriteBytesToFile(paths.swp, textures.swp));

    auto s = Load(paths, "long");
    ASSERT_EQ(s->level.models.size(), 1u);
    EXPECT_EQ(s->level.models[0]->name, longName.substr(0, kModelNameMax));
    ASSERT_TRUE(SaveLevel(*s));
    EXPECT_EQ(*s->level.grf.GetBlock(object)->BlockName(), longName);
}

// File names as long as the file system takes, their backups' names included: the save's
// temporaries beside them still fit.
TEST_F(LevelSave, ALevelOfTheLongestNamesIsSaved) {
    const DemoLevelPaths odd = WriteOddLevel(levelDir);
    const std::string name(246, 'n');  // NAME.grf.orig: 255 bytes
    const DemoLevelPaths paths = DemoLevelPathsIn(levelDir, name);
    // WriteOddLevel uses a fixed name, so the files are renamed. What the level contains does not
    // depend on its file name.
    fs::rename(odd.grf, paths.grf);
    fs::rename(odd.scn, paths.scn);
    fs::rename(odd.pid, paths.pid);
    fs::rename(odd.swp, paths.swp);
    auto s = Load(paths, name);
    // An edit, so that there is a changed .grf to write under the long name.
    s->level.instances[0]->scale = 2;
    ASSERT_TRUE(SaveLevel(*s)) << (ui.messages.empty() ? "" : ui.messages.back().text);
    EXPECT_TRUE(fs::exists(paths.grf + ".orig"));
    EXPECT_TRUE(fs::exists(paths.scn + ".orig"));
    EXPECT_EQ(FilesIn(levelDir).size(), 6u);
}

// The first character decides, and case counts: digits, A to F, P and T are dropped, while G and
// Q, the neighbours of F and P, are kept, as are lower-case names. An empty name has no first
// character and is kept. "deleted" is kept too, so blocks emptied by an earlier save are not
// picked again.
TEST(ScnBlockIsRebuilt, DropsNamesStartingWithDigitsAToFTOrP) {
    const struct {
        const char* name;
        bool dropped;
    } cases[] = {{"12AB", true},   {"0Cache", true}, {"9", true},       {"Gate", false},   {"Tex", true},
                 {"Tex01", true},  {"Fog", true},    {"AIState", true}, {"Player", true},  {"Zone", false},
                 {"Music", false}, {"fog", false},   {"tex", false},    {"player", false}, {"deleted", false},
                 {"", false},      {"G", false},     {"Q", false},      {".region", false}};
    for (const auto& c : cases) EXPECT_EQ(ScnBlockIsRebuilt(c.name), c.dropped) << c.name;
}

// The rebuilt blocks are emptied in place instead of being taken out, so the blocks behind them
// keep their index and with it their handle. For example Gate stays block 1 although 12AB before
// it is gone.
TEST_F(LevelSave, ScnKeepsItsBlockTableAndEmptiesTheRebuiltBlocks) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    auto s = Load(paths, "oddlevel");
    ASSERT_TRUE(SaveLevel(*s));
    BlockContainer scn;
    ASSERT_TRUE(scn.Load(paths.scn));
    ASSERT_EQ(scn.BlockCount(), 7u);
    const char* expected[] = {"deleted", "Gate", "deleted", "deleted", "deleted", "lower", "Zone"};
    for (uint32_t j = 0; j < 7; ++j) {
        const Block& block = *scn.GetBlock(j);
        EXPECT_EQ(*block.BlockName(), expected[j]) << j;
        const bool removed = std::string(expected[j]) == "deleted";
        // An emptied block changes in name, type and size together; the others keep type 0x21 and
        // their three bytes.
        EXPECT_EQ(block.type, removed ? kDeletedBlockType : 0x21u) << j;
        EXPECT_EQ(block.Size(), removed ? 0u : 3u) << j;
        EXPECT_EQ(block.handle, j | kAddedBlockFlag);
    }
    // The removed blocks' names stay in the table.
    EXPECT_NE(scn.IdOf("12AB"), kNoNameId);
}

TEST_F(LevelSave, ReadOnlyGrfIsReportedAndNothingChanges) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    auto s = Load(paths, "oddlevel");
    s->level.LevelModified = true;
    ASSERT_EQ(::chmod(paths.grf.c_str(), 0444), 0);
    const std::vector<uint8_t> grf = test::ReadBytes(paths.grf);
    const std::vector<uint8_t> scn = test::ReadBytes(paths.scn);
    const std::vector<std::string> files = FilesIn(levelDir);

    EXPECT_FALSE(SaveLevelCommand(*s));
    EXPECT_TRUE(s->level.LevelModified);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].caption, "ERROR");
    const std::string text = "Could not save GRF file '" + paths.grf +
                             "'\nPlease check the file properties and ensure it is not 'read only'.\n";
    // Compares just the start, as the text goes on with the reason for the failure.
    EXPECT_EQ(ui.messages[1].text.substr(0, text.size()), text);
    EXPECT_NE(Log().find("\n *** grf.Save failed ***"), std::string::npos);
    EXPECT_EQ(test::ReadBytes(paths.grf), grf);
    EXPECT_EQ(test::ReadBytes(paths.scn), scn);
    EXPECT_EQ(FilesIn(levelDir), files);
    EXPECT_EQ(ModeOf(paths.grf), 0444u);
}

// A save writes records from the loaded instances, so saving a level loaded without some of its
// objects would drop them from the file. The refusal is the single message: it comes before the
// notice about backups.
TEST_F(LevelSave, LevelWithoutNonVisualObjectsIsRefused) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    auto s = Load(paths, "oddlevel", false);
    s->level.LevelModified = true;
    const std::vector<uint8_t> grf = test::ReadBytes(paths.grf);
    EXPECT_FALSE(SaveLevelCommand(*s));
    EXPECT_TRUE(s->level.LevelModified);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Level Save");
    EXPECT_EQ(ui.messages[0].text,
              "Can't save level as non-visual objects weren't loaded.\nPlease ensure the \"Load non-visual "
              "objects\" option is checked in the\nlevel load dialog.");
    EXPECT_EQ(test::ReadBytes(paths.grf), grf);
    EXPECT_FALSE(fs::exists(paths.grf + ".orig"));
}

// Without a loaded level the command returns false silently. With one, success is what clears
// LevelModified; the failing saves in the other tests leave it set.
TEST_F(LevelSave, CommandNeedsALoadedLevelAndClearsTheFlagOnSuccess) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    auto s = Load(paths, "oddlevel");
    s->level.LevelModified = true;
    s->levelState = LevelState::NoLevel;
    EXPECT_FALSE(SaveLevelCommand(*s));
    EXPECT_TRUE(ui.messages.empty());
    s->levelState = LevelState::Loaded;
    EXPECT_TRUE(SaveLevelCommand(*s));
    EXPECT_FALSE(s->level.LevelModified);
}

// A file made by mkstemp has mode 0600, so the mode has to be carried over from the file it
// replaces, and to the backup as well. The two modes differ so that mixing up the files would
// show.
TEST_F(LevelSave, KeepsThePermissionsOfTheLevelFiles) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    ASSERT_EQ(::chmod(paths.grf.c_str(), 0640), 0);
    ASSERT_EQ(::chmod(paths.scn.c_str(), 0604), 0);
    auto s = Load(paths, "oddlevel");
    ASSERT_TRUE(SaveLevel(*s));
    EXPECT_EQ(ModeOf(paths.grf), 0640u);
    EXPECT_EQ(ModeOf(paths.scn), 0604u);
    EXPECT_EQ(ModeOf(paths.grf + ".orig"), 0640u);
    EXPECT_EQ(ModeOf(paths.scn + ".orig"), 0604u);
}

// The record claims to have values at position 4, but there is no table for it to refer to. The
// save clears both fields, adds no .valuetable block and keeps 0xFFFFFFFF at the end of the region
// in place of a table handle.
TEST_F(LevelSave, WithoutValueTableBlockRecordsCarryNoValues) {
    writer::ContainerBuilder grf;
    const uint32_t object = grf.AddBlock("Box", writer::kObjectType);
    grf.SetData(object, writer::EncodeObjectBlock(grf.IdOf("Box"), 0, 0));
    writer::PlacementDesc record;
    record.objectHandle = object;
    record.nameId = grf.InternName("Crate");
    record.hasValues = 1;
    // The region is 8 + 44 = 52 bytes long after the save, with this position at 4 + 36, the flag
    // at 4 + 40 and the trailing handle at 48.
    record.valueGroup = 4;
    const uint32_t region = grf.AddBlock(".region", 1, writer::EncodeRegion({record}, 0xFFFFFFFFu));
    const DemoLevelPaths paths = DemoLevelPathsIn(levelDir, "novalues");
    ASSERT_TRUE(writer::WriteContainerFile(paths.grf, grf.Build()));
    ASSERT_TRUE(writer::WriteBytesToFile(paths.scn, writer::EncodeContainer({})));
    const writer::TextureFiles textures = writer::EncodeTextures({});
    ASSERT_TRUE(writer::WriteBytesToFile(paths.pid, textures.pid));
    ASSERT_TRUE(writer::WriteBytesToFile(paths.swp, textures.swp));

    auto s = Load(paths, "novalues");
    ASSERT_EQ(s->level.instances.size(), 1u);
    ASSERT_TRUE(SaveLevel(*s));
    EXPECT_EQ(s->level.grf.BlockCount(), 2u);
    EXPECT_EQ(s->level.grf.FindBlock(".valuetable"), nullptr);
    const std::vector<uint8_t>& data = s->level.grf.GetBlock(region)->Data();
    ASSERT_EQ(data.size(), 8u + 44u);
    EXPECT_EQ(U32At(data, 4 + 36), 0u);
    EXPECT_EQ(U32At(data, 4 + 40), 0u);
    EXPECT_EQ(U32At(data, 48), 0xFFFFFFFFu);
}

// Half a table cannot be read, so the level loads without values. Writing that back would replace
// the damaged block with an empty one and lose what could still be recovered, so the save refuses
// and names the block.
TEST_F(LevelSave, UnreadableValueTableIsNotOverwritten) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    {
        BlockContainer grf;
        ASSERT_TRUE(grf.Load(paths.grf));
        std::vector<uint8_t> cut = grf.FindBlock(".valuetable")->Data();
        // Cutting the block's data keeps the container itself valid, so the .grf still loads and
        // just the value table fails.
        cut.resize(cut.size() / 2);
        grf.FindBlock(".valuetable")->SetData(cut);
        ASSERT_TRUE(grf.Save(paths.grf));
    }
    auto s = Load(paths, "oddlevel");
    ASSERT_TRUE(s->level.valueTable.Roots().empty());
    const std::vector<uint8_t> grf = test::ReadBytes(paths.grf);
    EXPECT_FALSE(SaveLevel(*s));
    EXPECT_EQ(test::ReadBytes(paths.grf), grf);
    EXPECT_FALSE(fs::exists(paths.grf + ".orig"));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[1].text.find(".valuetable"), std::string::npos);
}

// The backup must stay the file from before the first save, so an existing target is reported and
// left alone even though the source has changed to {4}. The copy takes over the mode 0600, and a
// missing source leaves no empty target behind, as the listing at the end shows.
TEST(CopyFileIfAbsent, CopiesOnceAndNeverTouchesAnExistingFile) {
    test::TempDir dir;
    const std::string from = dir.File("a.grf"), to = dir.File("a.grf.orig");
    test::WriteBytes(from, {1, 2, 3});
    ASSERT_EQ(::chmod(from.c_str(), 0600), 0);
    EXPECT_EQ(CopyFileIfAbsent(from, to), BackupResult::Copied);
    EXPECT_EQ(test::ReadBytes(to), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(ModeOf(to), 0600u);

    test::WriteBytes(from, {4});
    EXPECT_EQ(CopyFileIfAbsent(from, to), BackupResult::AlreadyExists);
    EXPECT_EQ(test::ReadBytes(to), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(CopyFileIfAbsent(dir.File("missing"), dir.File("missing.orig")), BackupResult::Failed);
    EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"a.grf", "a.grf.orig"}));
}

// A rename over a file asks for write permission on the directory and not on the file, so a
// read-only file has to be looked for explicitly. A name that does not exist yet is fine as long
// as its directory does.
TEST(CanReplaceFile, RefusesReadOnlyFilesAndDirectories) {
    test::TempDir dir;
    const std::string file = dir.File("f");
    test::WriteBytes(file, {1});
    EXPECT_TRUE(CanReplaceFile(file));
    EXPECT_TRUE(CanReplaceFile(dir.File("new")));
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    EXPECT_FALSE(CanReplaceFile(file));
    EXPECT_FALSE(CanReplaceFile(dir.Path()));  // not a regular file
    EXPECT_FALSE(CanReplaceFile(dir.File("no/such/dir/f")));
}

// The new ending is lower case whatever the old one was, and a path of fewer than three characters
// gives an empty string instead of reading before its start.
TEST(ScnPathFor, ReplacesTheLastThreeCharacters) {
    EXPECT_EQ(ScnPathFor("/x/level.grf"), "/x/level.scn");
    EXPECT_EQ(ScnPathFor("/x/LEVEL.GRF"), "/x/LEVEL.scn");
    EXPECT_EQ(ScnPathFor("ab"), "");
}

// ---- A save is all or nothing, whatever the files on disk are

std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& dir) {
    // Maps each name to its bytes, so comparing two snapshots finds changed, added and removed
    // files, leftover temporaries among them.
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // symlink_status looks at the entry itself and does not follow links, so links and
        // directories are recorded by name with empty contents, and a dangling link does not make
        // the reading fail.
        files[name] = fs::is_regular_file(entry.symlink_status()) ? test::ReadBytes(entry.path().string())
                                                                  : std::vector<uint8_t>{};
    }
    return files;
}

// ScnPathFor would give "ODDLEVEL.scn" here, which does not exist on a file system that heeds
// case. The save has to find the upper-case file and write to it under its own name instead of
// making a second one.
TEST_F(LevelSave, UpperCaseLevelFilesAreFoundAndBothSaved) {
    const DemoLevelPaths lower = WriteOddLevel(levelDir);
    DemoLevelPaths paths = lower;
    paths.grf = levelDir + "/ODDLEVEL.GRF";
    paths.scn = levelDir + "/ODDLEVEL.SCN";
    fs::rename(lower.grf, paths.grf);
    fs::rename(lower.scn, paths.scn);
    auto s = Load(paths, "ODDLEVEL");

    ASSERT_TRUE(SaveLevel(*s)) << (ui.messages.empty() ? "" : ui.messages.back().text);
    EXPECT_EQ(FilesIn(levelDir),
              (std::vector<std::string>{"ODDLEVEL.GRF", "ODDLEVEL.GRF.orig", "ODDLEVEL.SCN",
                                        "ODDLEVEL.SCN.orig", "oddlevel-130.pid", "oddlevel-130.swp"}));
    BlockContainer scn;
    ASSERT_TRUE(scn.Load(paths.scn));
    EXPECT_EQ(scn.GetBlock(0)->type, kDeletedBlockType);  // 12AB: rebuilt by the game
    EXPECT_EQ(scn.GetBlock(1)->type, 0x21u);              // Gate stays
}

// Runs one failure after another and expects the same of each: the command returns false, the
// level stays modified, the directory is unchanged and the error box names the file and the
// reason.
TEST_F(LevelSave, AFileThatCannotBeReplacedLeavesEveryFileAsItWas) {
    const std::string kReadOnly = "'\nPlease check the file properties and ensure it is not 'read only'.\n";
    struct Case {
        const char* label;
        // Run after the load to break the files. Null stands for the case that limits the file
        // size during the save instead.
        std::function<void(const DemoLevelPaths&)> spoil;
        std::function<std::string(const DemoLevelPaths&)> message;  // the start of the box's text
        const char* reason;
        bool backedUp;  // the .orig files are there from an earlier save
    };
    // Some lambdas hold kReadOnly by reference, so they may be used only while this test function
    // runs.
    const Case cases[] = {
        {"read-only scn beside a writable grf", [](const DemoLevelPaths& p) { ::chmod(p.scn.c_str(), 0444); },
         [&](const DemoLevelPaths& p) { return "Could not save SCN file '" + p.scn + kReadOnly; },
         "read-only", false},
        {"missing scn", [](const DemoLevelPaths& p) { fs::remove(p.scn); },
         [](const DemoLevelPaths& p) { return "Could not read SCN file '" + p.scn + "'"; },
         "No such file or directory", false},
        {"corrupt scn",
         [](const DemoLevelPaths& p) {
             test::WriteBytes(p.scn, {0xBE, 0xBA, 0xCE, 0x0A, 1});
         },
         [](const DemoLevelPaths& p) { return "Could not read SCN file '" + p.scn + "'"; }, "too short",
         false},
        {"disk full while the grf is written", nullptr,
         [&](const DemoLevelPaths& p) { return "Could not save GRF file '" + p.grf + kReadOnly; },
         "File too large", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh directory for each case, so no backup or changed mode is carried over from the
        // one before.
        fs::remove_all(levelDir);
        fs::create_directory(levelDir);
        const DemoLevelPaths paths = WriteOddLevel(levelDir);
        // Without existing backups the size limit would already be hit while copying the .grf to
        // its .orig, and the error would be about the backup and not about writing the .grf.
        if (c.backedUp) {
            fs::copy_file(paths.grf, paths.grf + ".orig");
            fs::copy_file(paths.scn, paths.scn + ".orig");
        }
        ui.messages.clear();
        auto s = Load(paths, "oddlevel");
        s->level.LevelModified = true;
        if (c.spoil) c.spoil(paths);
        const auto before = Snapshot(levelDir);

        bool saved = true;
        if (c.spoil) {
            saved = SaveLevelCommand(*s);
        } else {
            // Room for the .scn file but not for the larger .grf file.
            const auto scnSize = fs::file_size(paths.scn);
            // Keeps the limit between the two sizes: with a .scn of N bytes the limit is N + 100,
            // and the .grf is larger than N + 200.
            ASSERT_GT(fs::file_size(paths.grf), scnSize + 200);
            // The limit lasts as long as this object, so it covers the save and ends with the
            // block.
            test::FileSizeLimit limit(scnSize + 100);
            saved = SaveLevelCommand(*s);
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(s->level.LevelModified);
        EXPECT_EQ(Snapshot(levelDir), before);
        ASSERT_EQ(ui.messages.size(), 2u);
        EXPECT_EQ(ui.messages[1].caption, "ERROR");
        const std::string start = c.message(paths);
        EXPECT_EQ(ui.messages[1].text.substr(0, start.size()), start) << ui.messages[1].text;
        EXPECT_NE(ui.messages[1].text.find(c.reason), std::string::npos) << ui.messages[1].text;
        // Even when the .grf is the file that fails, the save must not have reached the step that
        // puts the .scn in place. The log runs on through the cases, so this covers the earlier
        // ones too.
        EXPECT_EQ(Log().find("\nSaving SCN file"), std::string::npos);
    }
}

// An existing .orig is normally taken for the backup of an earlier save. Something that holds no
// copy of the level must not pass for one, or the first save would replace the sole original.
TEST_F(LevelSave, ABackupThatIsNoCopyRefusesTheSave) {
    struct Case {
        const char* label;
        bool scn;
        std::function<void(const std::string& orig)> make;
    };
    const Case cases[] = {
        {"dangling link", false, [](const std::string& o) { fs::create_symlink("no-such-file", o); }},
        // The save would replace the file the link names: the "backup" would be the new level.
        {"link to the level file", false,
         [](const std::string& o) { fs::create_symlink("oddlevel.grf", o); }},
        {"directory", false, [](const std::string& o) { fs::create_directory(o); }},
        {"empty file", false, [](const std::string& o) { test::WriteBytes(o, {}); }},
        {"directory as the scn backup", true, [](const std::string& o) { fs::create_directory(o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(levelDir);
        fs::create_directory(levelDir);
        const DemoLevelPaths paths = WriteOddLevel(levelDir);
        // In the case with the .scn backup the .grf has no .orig yet, so the unchanged snapshot
        // also shows that the refused save leaves no new .grf backup behind.
        const std::string orig = (c.scn ? paths.scn : paths.grf) + ".orig";
        c.make(orig);
        ui.messages.clear();
        auto s = Load(paths, "oddlevel");
        const auto before = Snapshot(levelDir);

        EXPECT_FALSE(SaveLevel(*s));
        EXPECT_EQ(Snapshot(levelDir), before);
        ASSERT_EQ(ui.messages.size(), 2u);
        EXPECT_EQ(ui.messages[1].caption, "ERROR");
        EXPECT_NE(ui.messages[1].text.find("'" + orig + "'"), std::string::npos) << ui.messages[1].text;
    }
}

// Replacing the path itself would turn the link into a plain file and leave the real file old. The
// save has to write to the file the link names, while the backups go beside the link, under the
// name the user opened.
TEST_F(LevelSave, SavesThroughSymbolicLinksAndKeepsThem) {
    const std::string realDir = levelDir + "/real";
    fs::create_directory(realDir);
    const DemoLevelPaths real = WriteOddLevel(realDir);
    DemoLevelPaths paths = DemoLevelPathsIn(levelDir, "oddlevel");
    fs::rename(real.pid, paths.pid);
    fs::rename(real.swp, paths.swp);
    // Relative link text is resolved from the directory of the link, here levelDir.
    fs::create_symlink("real/oddlevel.grf", paths.grf);
    fs::create_symlink("real/oddlevel.scn", paths.scn);
    const std::vector<uint8_t> grf = test::ReadBytes(real.grf);
    const std::vector<uint8_t> scn = test::ReadBytes(real.scn);
    auto s = Load(paths, "oddlevel");
    // Makes the new .grf differ from the old one. The .scn differs without an edit, because its
    // rebuilt blocks are emptied.
    s->level.instances[0]->scale = 3;

    ASSERT_TRUE(SaveLevel(*s)) << (ui.messages.empty() ? "" : ui.messages.back().text);
    for (const std::string& link : {paths.grf, paths.scn}) {
        EXPECT_TRUE(fs::is_symlink(link)) << link;
    }
    EXPECT_EQ(fs::read_symlink(paths.grf), "real/oddlevel.grf");
    EXPECT_NE(test::ReadBytes(real.grf), grf);
    EXPECT_NE(test::ReadBytes(real.scn), scn);
    EXPECT_EQ(test::ReadBytes(paths.grf + ".orig"), grf);
    EXPECT_EQ(test::ReadBytes(paths.scn + ".orig"), scn);
    // Neither backups nor temporaries may stay beside the real files.
    EXPECT_EQ(FilesIn(realDir), (std::vector<std::string>{"oddlevel.grf", "oddlevel.scn"}));
    BlockContainer saved;
    ASSERT_TRUE(saved.Load(real.grf));
    const auto records = ReadRegionBlock(saved.FindBlock(".region")->Data());
    ASSERT_TRUE(records && records->size() == 3u);
    EXPECT_EQ((*records)[0].scale, 3.0f);
}

int PidOfAFinishedProcess() {
    // The child leaves through _exit, which skips the exit handlers and buffered output it shares
    // with the test process. Waiting for it matters: until then it is a zombie whose pid still
    // counts as existing.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A temporary name of ours for path and process pid, with mkstemp's letters filled in.
std::string TemporaryOf(const std::string& path, long pid, const char* letters) {
    // The template ends in the six X characters that mkstemp replaces, so the last six are swapped
    // for the given letters.
    std::string name = TemporaryNameTemplate(path, pid);
    return name.replace(name.size() - 6, 6, letters);
}

// A temporary file may be removed when it belongs to this level and the process whose pid is in
// its name is gone. Both conditions are tested with files that fail one of them.
TEST_F(LevelSave, RemovesTheTemporaryFilesOfAKilledSave) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    // The parent of the test process is still running, so its pid stands for a save that is under
    // way.
    const long dead = PidOfAFinishedProcess(), live = ::getppid();
    const std::vector<std::string> stale = {TemporaryOf(paths.grf, dead, "a1B2c3"),
                                            TemporaryOf(paths.scn, dead, "Zz0099"),
                                            TemporaryOf(paths.grf + ".orig", dead, "q1w2e3"),
                                            // as earlier versions named them
                                            paths.grf + ".korvex-save." + std::to_string(dead) + ".a1B2c3"};
    // These must stay: the first is from a live process, the second has no pid in its name, and
    // the third belongs to another level although its process is dead.
    const std::vector<std::string> kept = {TemporaryOf(paths.grf, live, "a1B2c3"), paths.grf + ".XXXXXX",
                                           TemporaryOf(levelDir + "/other.grf", dead, "a1B2c3")};
    for (const std::string& f : stale) test::WriteBytes(f, {1, 2, 3});
    for (const std::string& f : kept) test::WriteBytes(f, {1, 2, 3});
    auto s = Load(paths, "oddlevel");

    ASSERT_TRUE(SaveLevel(*s));
    for (const std::string& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
    EXPECT_EQ(FilesIn(levelDir).size(), 6u + kept.size());
}

// A record whose handle leads to no object block gives no instance, but the save has to write it
// back in its old place. Here record 1 is such a record, between Rock-01 and Fence, so the two
// instances must be saved as records 0 and 2.
TEST_F(LevelSave, KeepsObjectsItCannotShowInTheirPlace) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    std::vector<PlacementRecord> original;
    {
        // Gadget (record 1, with values) now places the block named "opaque", not an object.
        BlockContainer grf;
        ASSERT_TRUE(grf.Load(paths.grf));
        Block* region = grf.FindBlock(".region");
        std::vector<PlacementRecord> records = *ReadRegionBlock(region->Data());
        // Block 5 has type 0x33, so the load cannot make a model from it.
        records[1].handle = 5;
        region->SetData(WriteRegionBlock(records, grf.FindHandle(".valuetable")));
        ASSERT_TRUE(grf.Save(paths.grf));
        original = records;
    }
    auto s = Load(paths, "oddlevel");
    ASSERT_EQ(s->level.instances.size(), 2u);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("1 object"), std::string::npos) << ui.messages[0].text;
    // Instance 1 is Fence, the third record of the file. The new scale has to arrive in record 2
    // and not in the kept record 1.
    s->level.instances[1]->scale = 4;

    ASSERT_TRUE(SaveLevel(*s));
    auto again = Load(paths, "oddlevel");
    const auto records = ReadRegionBlock(again->level.grf.FindBlock(".region")->Data());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    PlacementRecord kept = (*records)[1];
    EXPECT_EQ(kept.hasValues, 1u);
    // Its values moved with the value table's new order and are still Gadget's.
    const ValueNode* values =
        again->level.valueTable.RootByIndex(static_cast<int32_t>(kept.valueGroupPosition));
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->name, "Gadget");
    // The position is the one field allowed to change. Putting the old value back lets a single
    // comparison cover the others.
    kept.valueGroupPosition = original[1].valueGroupPosition;
    EXPECT_EQ(kept, original[1]);
    EXPECT_EQ((*records)[2].scale, 4.0f);
    EXPECT_EQ(again->level.instances[1]->regionIndex, 2);

    // Saved again, the bytes stay the same.
    const std::vector<uint8_t> first = test::ReadBytes(paths.grf);
    ASSERT_TRUE(SaveLevel(*again));
    EXPECT_EQ(test::ReadBytes(paths.grf), first);
}

// A level whose records' value links name what a file the game wrote never has them name: a
// group inside another group, a root whose index field is not its position (and a decoy root
// whose index field is that position), an entry that is no group and a position past the
// list. Each link is used by an object that loads (a Box) and by one that cannot (opaque).
struct LinkCase {
    const char* object;  // the instance; "Hidden" + its name is the record kept unloaded
    uint32_t link;
    const char* group;  // name of the group it gets
    // Names of the group's direct children, in order.
    std::vector<std::string> members;
};

// Both the level writer and the tests walk this list, so case i is also the i-th kept record. The
// links are positions in the entry list of WriteLinkLevel: 5 has to give Swapped, which stands
// there, and not Decoy, whose index field says 5.
const std::vector<LinkCase>& LinkCases() {
    static const std::vector<LinkCase> cases = {
        {"Nested-00", 1, "Inner", {"Class"}},          // a member of Outer
        {"Swapped-00", 5, "Swapped", {"Label"}},       // its index field says 6, Decoy's says 5
        {"Scalar-00", 7, "Size", {}},                  // an Int entry
        {"Beyond-00", 100, "Beyond-00", {}},           // past the list's eight entries
        {"Outer-00", 3, "Outer", {"Inner", "Label"}},  // the root it should be
    };
    return cases;
}

// Records that place "Box" (shown) or a block that is no object (not shown), each with its link.
struct LinkRecord {
    std::string name;
    bool shown;
    // No value means a record without values, which differs from a link to position 0.
    std::optional<uint32_t> link;
};

DemoLevelPaths WriteLevelWithLinks(const std::string& dir, const std::vector<uint8_t>& valueBlock,
                                   const std::vector<LinkRecord>& links) {
    // Takes the value table as raw bytes, so that a test can also pass a block that holds nothing.
    // The region block is added last, because it needs the handles of the other blocks and the ids
    // of the record names.
    writer::ContainerBuilder grf;
    const uint32_t box = grf.AddBlock("Box", writer::kObjectType);
    grf.SetData(box, writer::EncodeObjectBlock(grf.IdOf("Box"), 0, 0));
    const uint32_t opaque = grf.AddBlock("opaque", 0x33, {9, 8, 7, 6, 5});
    const uint32_t table = grf.AddBlock(".valuetable", 2, valueBlock);
    std::vector<writer::PlacementDesc> records;
    for (const LinkRecord& link : links) {
        writer::PlacementDesc record;
        record.objectHandle = link.shown ? box : opaque;
        record.nameId = grf.InternName(link.name);
        record.valueGroup = link.link.value_or(0);
        // Position 0 is a valid link, so the flag is what tells a record without values from one
        // that uses the first entry.
        record.hasValues = link.link ? 1 : 0;
        records.push_back(record);
    }
    grf.AddBlock(".region", 1, writer::EncodeRegion(records, table));

    const DemoLevelPaths paths = DemoLevelPathsIn(dir, "links");
    const writer::TextureFiles textures = writer::EncodeTextures({});
    EXPECT_TRUE(writer::WriteContainerFile(paths.grf, grf.Build()));
    EXPECT_TRUE(writer::WriteBytesToFile(paths.scn, writer::EncodeContainer({})));
    EXPECT_TRUE(writer::WriteBytesToFile(paths.pid, textures.pid));
    EXPECT_TRUE(writer::WriteBytesToFile(paths.swp, textures.swp));
    return paths;
}

DemoLevelPaths WriteLinkLevel(const std::string& dir) {
    // The positions used by LinkCases come from the order of values.entries: Inner is 1, Outer 3,
    // Swapped 5, Decoy 6 and Size 7.
    writer::ValueTableDesc values;
    values.names = {{"Class", 0, 1},   {"Inner", 1, 1}, {"Label", 2, 2}, {"Outer", 3, 1},
                    {"Swapped", 4, 1}, {"Decoy", 5, 1}, {"Size", 6, 1}};
    auto entry = [](int32_t kind, uint32_t nameId, std::vector<uint32_t> children = {}) {
        ValueEntryDesc e;
        e.kind = kind;
        e.nameId = nameId;
        e.children = std::move(children);
        return e;
    };
    ValueEntryDesc cls = entry(writer::kString, 0);
    cls.text = "CInstance";
    ValueEntryDesc outerLabel = entry(writer::kString, 2);
    outerLabel.text = "outer";
    ValueEntryDesc swappedLabel = entry(writer::kString, 2);
    swappedLabel.text = "swapped";
    ValueEntryDesc swapped = entry(writer::kGroup, 4, {4});
    // Swapped stands at 5 and says 6, while Decoy stands at 6 and says 5, so following the index
    // field would end at the wrong group.
    swapped.index = 6;
    ValueEntryDesc decoy = entry(writer::kGroup, 5);
    decoy.index = 5;
    ValueEntryDesc size = entry(writer::kInt, 6);
    size.intValue = 3;
    values.entries = {cls,          entry(writer::kGroup, 1, {0}),
                      outerLabel,   entry(writer::kGroup, 3, {1, 2}),
                      swappedLabel, swapped,
                      decoy,        size};

    std::vector<LinkRecord> records;
    // Each link goes into two records, one that loads and one that does not. With one more record
    // for Plain there are eleven, six of them shown.
    for (const LinkCase& c : LinkCases()) {
        records.push_back({c.object, true, c.link});
        records.push_back({"Hidden" + std::string(c.object), false, c.link});
    }
    records.push_back({"Plain", true, std::nullopt});
    return WriteLevelWithLinks(dir, writer::EncodeValueTable(values), records);
}

std::vector<std::string> MemberNames(const ValueNode& group) {
    std::vector<std::string> names;
    for (const auto& child : group.children) names.push_back(child->name);
    return names;
}

// Gives the first instance of that name, or null. The level still owns it, so the pointer is good
// while the level keeps that instance.
const Instance* InstanceNamed(const LevelDatabase& level, const std::string& name) {
    for (const auto& instance : level.instances)
        if (instance->name == name) return instance.get();
    return nullptr;
}

// One text for each kept record, in their order and empty where there are no values, so that two
// loads can be compared as lists.
std::vector<std::string> KeptValueTexts(const LevelDatabase& level) {
    std::vector<std::string> texts;
    for (const KeptRecord& kept : level.keptRecords) {
        std::string text;
        if (kept.values) PrintValueNode(*kept.values, false, 0, text);
        texts.push_back(text);
    }
    return texts;
}

// Whatever position a link names, the instance ends up with a group that is a root of its own. A
// nested group is copied, an entry that is no group gives an empty group with the entry's name,
// and a position past the list gives an empty group named after the instance.
TEST_F(LevelSave, AValueLinkGetsTheGroupAtItsPositionAsARoot) {
    auto s = Load(WriteLinkLevel(levelDir), "links");
    const LevelDatabase& level = s->level;
    ASSERT_EQ(level.instances.size(), LinkCases().size() + 1);
    ASSERT_EQ(level.keptRecords.size(), LinkCases().size());
    // Collected by address, because the test asks whether the instance's table is one of the roots
    // and not merely equal to one.
    std::unordered_set<const ValueNode*> roots;
    for (const auto& root : level.valueTable.Roots()) roots.insert(root.get());
    for (size_t i = 0; i < LinkCases().size(); ++i) {
        const LinkCase& c = LinkCases()[i];
        SCOPED_TRACE(c.object);
        const Instance* instance = InstanceNamed(level, c.object);
        ASSERT_NE(instance, nullptr);
        ASSERT_NE(instance->valueTable, nullptr);
        EXPECT_TRUE(roots.count(instance->valueTable));
        EXPECT_EQ(instance->valueTable->kind, ValueKind::Group);
        EXPECT_EQ(instance->valueTable->name, c.group);
        // Scalar-00 and Beyond-00 expect no members, so this also shows that their groups are
        // empty.
        EXPECT_EQ(MemberNames(*instance->valueTable), c.members);
        // The unloadable record of the same link shares the table.
        EXPECT_EQ(level.keptRecords[i].values, instance->valueTable);
    }
    // Nested-00's group is a copy: Outer keeps its own member.
    const Instance* outer = InstanceNamed(level, "Outer-00");
    EXPECT_NE(outer->valueTable->children[0].get(), InstanceNamed(level, "Nested-00")->valueTable);
    EXPECT_EQ(InstanceNamed(level, "Plain")->valueTable, nullptr);
}

// The first load turns odd links into root groups, and the save writes those groups with new
// positions. So the values have to be the same after a reload, though the numbers in the records
// are not.
TEST_F(LevelSave, ValueLinksKeepTheirMeaningThroughTheSave) {
    const DemoLevelPaths paths = WriteLinkLevel(levelDir);
    auto s = Load(paths, "links");
    std::map<std::string, std::string> before;
    for (const auto& instance : s->level.instances) before[instance->name] = ValueText(*instance);
    const std::vector<std::string> keptBefore = KeptValueTexts(s->level);
    ASSERT_TRUE(SaveLevel(*s));

    auto again = Load(paths, "links");
    ASSERT_EQ(again->level.instances.size(), before.size());
    for (const auto& instance : again->level.instances) {
        SCOPED_TRACE(instance->name);
        EXPECT_EQ(ValueText(*instance), before[instance->name]);
    }
    EXPECT_EQ(KeptValueTexts(again->level), keptBefore);
    const std::vector<PlacementRecord> records =
        *ReadRegionBlock(again->level.grf.FindBlock(".region")->Data());
    // Every link now names a root group of the file, which the second load takes as it is.
    const Block* table = again->level.grf.FindBlock(".valuetable");
    // Reads the saved block again apart from the session. The pointers in byPosition lead to nodes
    // owned by this table, so it has to outlive their use.
    ValueTable read;
    std::vector<ValueNode*> byPosition;
    ASSERT_TRUE(read.ReadValueTable(table->Data(), &byPosition));
    std::unordered_set<const ValueNode*> roots;
    for (const auto& root : read.Roots()) roots.insert(root.get());
    for (const PlacementRecord& record : records) {
        if (!record.hasValues) continue;
        // Even the link to 100 must now lie inside the list; checking that first keeps the lookup
        // on the next line in range.
        ASSERT_LT(record.valueGroupPosition, byPosition.size());
        EXPECT_TRUE(roots.count(byPosition[record.valueGroupPosition]));
    }
    // Had the second load found an odd link, it would have added a group, and the level would have
    // more roots than the block.
    EXPECT_EQ(again->level.valueTable.Roots().size(), read.Roots().size());

    const std::vector<uint8_t> first = test::ReadBytes(paths.grf);
    ASSERT_TRUE(SaveLevel(*again));
    EXPECT_EQ(test::ReadBytes(paths.grf), first);
}

// Deleting a model removes its instances and, with them, their values. Here those tables are still
// used by kept records, so they must stay in the table and be saved.
TEST_F(LevelSave, DeletingAMeshLeavesTheValuesOfRecordsThatCouldNotBeShown) {
    // Every Box instance shares its table with an unloadable record.
    const DemoLevelPaths paths = WriteLinkLevel(levelDir);
    auto s = Load(paths, "links");
    const std::vector<std::string> before = KeptValueTexts(s->level);
    // The instances of this level all place Box, so any of them leads to the model whose deletion
    // empties the list.
    DeleteModel(*s, *InstanceNamed(s->level, "Outer-00")->model);
    ASSERT_TRUE(s->level.instances.empty());
    ASSERT_TRUE(SaveLevel(*s));
    auto again = Load(paths, "links");
    EXPECT_EQ(KeptValueTexts(again->level), before);
}

// Link-0 names the root itself and needs no copy. Link-i names a group with 100 - i groups in its
// chain, so the copies add up to 99 + 98 + ... + 1 = 4950. When the limit is reached the remaining
// links are counted in valueLinksNotKept, and saving would lose their values, so it is refused.
TEST_F(LevelSave, LinksToMoreNestedGroupsThanCanBeCopiedRefuseTheSave) {
    // A chain of 100 groups, each inside the one before, and a record naming each of them: the
    // copies would hold 4950 nodes, more than a block of this size may grow by.
    writer::ValueTableDesc values;
    values.names = {{"Link", 0, 100}};
    std::vector<LinkRecord> records;
    for (uint32_t i = 0; i < 100; ++i) {
        ValueEntryDesc group;
        group.kind = writer::kGroup;
        // The last group has no child, which ends the chain.
        if (i + 1 < 100) group.children = {i + 1};
        values.entries.push_back(group);
        records.push_back({"Link-" + std::to_string(i), true, i});
    }
    const DemoLevelPaths paths = WriteLevelWithLinks(levelDir, writer::EncodeValueTable(values), records);
    auto s = Load(paths, "links");
    ASSERT_EQ(s->level.instances.size(), 100u);
    EXPECT_GT(s->level.valueLinksNotKept, 0u);
    EXPECT_EQ(s->level.instances[1]->valueTable->children.size(), 1u) << "the first ones get their copies";
    // The links are handled in order, so the last one finds nothing left of the allowance and gets
    // no table.
    EXPECT_EQ(s->level.instances[99]->valueTable, nullptr);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find("cannot be saved"), std::string::npos) << ui.messages[0].text;

    const auto before = Snapshot(levelDir);
    EXPECT_FALSE(SaveLevel(*s));
    EXPECT_EQ(Snapshot(levelDir), before);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[1].text.find(paths.grf), std::string::npos) << ui.messages[1].text;
    std::string why;
    // An empty image means that none could be made; the reason comes back through the second
    // argument.
    EXPECT_TRUE(EditedGrfImage(s->level, &why).empty());
    EXPECT_NE(why.find("could not be copied"), std::string::npos) << why;
}

TEST_F(LevelSave, AnEmptyValueTableBlockHoldsNoEntries) {
    // What the save writes for it holds none either: the links name no entry both times.
    const DemoLevelPaths paths =
        WriteLevelWithLinks(levelDir, {}, {{"Shown", true, 3}, {"Hidden", false, 3}});
    // Link 3 is past a list of no entries, so both records get an empty group, as with the
    // position past the list in the link tests.
    auto s = Load(paths, "links");
    ASSERT_EQ(s->level.instances.size(), 1u);
    ASSERT_NE(s->level.instances[0]->valueTable, nullptr);
    EXPECT_TRUE(s->level.instances[0]->valueTable->children.empty());
    const std::vector<std::string> kept = KeptValueTexts(s->level);
    const std::string shown = ValueText(*s->level.instances[0]);
    ASSERT_TRUE(SaveLevel(*s));
    auto again = Load(paths, "links");
    ASSERT_EQ(again->level.instances.size(), 1u);
    EXPECT_EQ(ValueText(*again->level.instances[0]), shown);
    EXPECT_EQ(KeptValueTexts(again->level), kept);
    const std::vector<uint8_t> first = test::ReadBytes(paths.grf);
    ASSERT_TRUE(SaveLevel(*again));
    EXPECT_EQ(test::ReadBytes(paths.grf), first);
}

TEST_F(LevelSave, AnObjectBlockWithoutANameKeepsItsNameId) {
    // Its model has no name; giving the block the empty name would give it the id that this
    // name table also gives ".valuetable", and the value table would be found in the object.
    writer::ContainerBuilder grf;
    const uint32_t object = grf.AddBlock("Box", writer::kObjectType);
    grf.SetData(object, writer::EncodeObjectBlock(9999, 0, 0));
    // No name in the table has this id, so the block has no name. The first field of its data says
    // 9999 too, and the save must leave both alone.
    grf.Block(object).nameId = 9999;
    std::vector<uint32_t> positions;
    const writer::ValueTableDesc values = writer::LayOutValueTable(
        {writer::ValueNodeDesc::Group("Box-00", {writer::ValueNodeDesc::String("Label", "mine")})},
        &positions);
    const uint32_t table = grf.AddBlock(".valuetable", 2, writer::EncodeValueTable(values));
    writer::PlacementDesc record;
    record.objectHandle = object;
    record.nameId = grf.InternName("Box-00");
    // The layout decides where the group goes, and positions[0] tells the record where that is.
    record.valueGroup = positions[0];
    record.hasValues = 1;
    grf.AddBlock(".region", 1, writer::EncodeRegion({record}, table));
    writer::ContainerDesc desc = grf.Build();
    // Added after Build, to give one id two names. Looking up the empty name can now find the id
    // of ".valuetable".
    desc.names.push_back({grf.IdOf(".valuetable"), 1, ""});
    const DemoLevelPaths paths = DemoLevelPathsIn(levelDir, "nameless");
    ASSERT_TRUE(writer::WriteContainerFile(paths.grf, desc));
    ASSERT_TRUE(writer::WriteBytesToFile(paths.scn, writer::EncodeContainer({})));
    const writer::TextureFiles textures = writer::EncodeTextures({});
    ASSERT_TRUE(writer::WriteBytesToFile(paths.pid, textures.pid));
    ASSERT_TRUE(writer::WriteBytesToFile(paths.swp, textures.swp));

    auto s = Load(paths, "nameless");
    ASSERT_EQ(s->level.instances.size(), 1u);
    const std::string text = ValueText(*s->level.instances[0]);
    ASSERT_NE(text.find("mine"), std::string::npos);
    ASSERT_TRUE(SaveLevel(*s));
    auto again = Load(paths, "nameless");
    EXPECT_EQ(again->level.grf.GetBlock(object)->NameId(), 9999u);
    EXPECT_EQ(U32At(again->level.grf.GetBlock(object)->Data(), 0), 9999u);
    // Compares the index part alone, since flag bits may differ between two handles of one block.
    EXPECT_EQ(again->level.grf.FindHandle(".valuetable") & kBlockHandleIndexMask,
              table & kBlockHandleIndexMask);
    ASSERT_EQ(again->level.instances.size(), 1u);
    EXPECT_EQ(ValueText(*again->level.instances[0]), text);
}

TEST_F(LevelSave, LevelWithoutRegionBlockSaysWhyNothingIsSaved) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    {
        BlockContainer grf;
        ASSERT_TRUE(grf.Load(paths.grf));
        // The block stays in the file, but nothing finds it by the name the load and the save look
        // for.
        grf.FindBlock(".region")->RenameBlock(".regions");
        ASSERT_TRUE(grf.Save(paths.grf));
    }
    auto s = Load(paths, "oddlevel");
    const auto before = Snapshot(levelDir);
    // Without the block there is no place to write the records to, so the error has to name both
    // the file and what is missing.
    EXPECT_FALSE(SaveLevel(*s));
    EXPECT_EQ(Snapshot(levelDir), before);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_NE(ui.messages[1].text.find("no .region block"), std::string::npos) << ui.messages[1].text;
    EXPECT_NE(ui.messages[1].text.find(paths.grf), std::string::npos);
}

TEST_F(LevelSave, ALevelWhoseLoadFailedIsNotSaved) {
    // The .grf was read, so the level looks loaded, but no object was made from it: a save
    // would write it back without them.
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    fs::remove(paths.pid);
    // Built by hand because Load expects InitModels to succeed, and here the missing .pid file
    // makes it fail.
    auto s = NewSession();
    s->level.grfPath = paths.grf;
    s->level.pidPath = paths.pid;
    s->level.swpPath = paths.swp;
    s->level.levelName = "oddlevel";
    EXPECT_FALSE(InitModels(*s));
    // Set in spite of the failure, so that the command gets as far as the save and it is the save
    // that has to refuse.
    s->levelState = LevelState::Loaded;
    const auto before = Snapshot(levelDir);
    // Drops what the failed load has shown, so the message found below comes from the save.
    ui.messages.clear();

    EXPECT_FALSE(SaveLevelCommand(*s));
    EXPECT_EQ(Snapshot(levelDir), before);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_NE(ui.messages.back().text.find(paths.grf), std::string::npos) << ui.messages.back().text;
}

// ---- Saves of one level by others meanwhile

std::string LastMessage(const test::ScriptedUi& ui) {
    // Also used as the text of failed assertions, so it has to work when nothing has been shown.
    return ui.messages.empty() ? std::string() : ui.messages.back().text;
}

// Both sessions load the same file, then the first one saves, which leaves the second with an
// outdated picture of the disk. Its save has to notice this, and goes through only after a Yes.
TEST_F(LevelSave, ASecondSessionsSaveDoesNotSilentlyReplaceTheFirstsEdit) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    auto first = Load(paths, "oddlevel");
    auto second = Load(paths, "oddlevel");
    first->level.instances[0]->position.x = 100;
    ASSERT_TRUE(SaveLevel(*first)) << LastMessage(ui);
    // Its own save is no change to the session that made it: saving again asks nothing.
    ASSERT_TRUE(SaveLevel(*first)) << LastMessage(ui);
    const auto afterFirst = Snapshot(levelDir);

    second->level.instances[1]->position.y = 200;
    second->level.LevelModified = true;
    SaveOptions refuse;
    // With Refuse the save asks nothing and fails; the hint then appears on a line of its own in
    // the message.
    refuse.changedFile = ChangedLevelFile::Refuse;
    refuse.overwriteHint = "Use the force.";
    EXPECT_FALSE(SaveLevel(*second, refuse));
    EXPECT_EQ(Snapshot(levelDir), afterFirst);
    const std::string text = LastMessage(ui);
    // (The freed inode of the file that the first save replaced may come back at its second.)
    EXPECT_NE(
        text.find("GRF file '" + paths.grf + "' has changed on disk since the level was loaded (it was "),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("\nUse the force."), std::string::npos) << text;

    // Asked, No keeps the other save; Yes replaces it.
    ui.answers.push_back(MessageAnswer::No);
    EXPECT_FALSE(SaveLevelCommand(*second));
    EXPECT_EQ(ui.messages.back().buttons, MessageButtons::YesNo);
    EXPECT_NE(LastMessage(ui).find("Save anyway?"), std::string::npos);
    EXPECT_TRUE(second->level.LevelModified);
    EXPECT_EQ(Snapshot(levelDir), afterFirst);
    EXPECT_EQ(Load(paths, "oddlevel")->level.instances[0]->position.x, 100);

    ui.answers.push_back(MessageAnswer::Yes);
    ASSERT_TRUE(SaveLevelCommand(*second)) << LastMessage(ui);
    auto third = Load(paths, "oddlevel");
    // The second session writes its whole level and merges nothing, so its own edit is there and
    // the first session's x of 100 is gone.
    EXPECT_EQ(third->level.instances[1]->position.y, 200);
    EXPECT_NE(third->level.instances[0]->position.x, 100);
    ASSERT_TRUE(SaveLevel(*second)) << LastMessage(ui);  // no question again
}

// The load remembers how the file looked, and the save compares before replacing it. The cases
// differ in size, in time alone, and in the file being gone; the message has to say which it was.
TEST_F(LevelSave, AGrfFileChangedInPlaceSinceTheLoadIsNotReplacedUnlessTold) {
    struct Case {
        const char* label;
        std::function<void(const std::string& grf)> change;
        std::string described;
    };
    const std::vector<Case> cases = {
        {"a byte appended",
         [](const std::string& grf) { std::ofstream(grf, std::ios::binary | std::ios::app).put('\0'); },
         "its size changed from "},
        {"its time set back",
         [](const std::string& grf) {
             // UTIME_OMIT leaves the access time as it is, and just the modification time is set.
             // Contents and size do not change, so the time is the only sign.
             const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, grf.c_str(), times, 0), 0);
         },
         "(it was modified)"},
        {"removed", [](const std::string& grf) { fs::remove(grf); }, "cannot be opened to lock it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(levelDir);
        fs::create_directory(levelDir);
        const DemoLevelPaths paths = WriteOddLevel(levelDir);
        auto s = Load(paths, "oddlevel");
        c.change(paths.grf);
        const auto before = Snapshot(levelDir);
        SaveOptions refuse;
        refuse.changedFile = ChangedLevelFile::Refuse;
        EXPECT_FALSE(SaveLevel(*s, refuse));
        EXPECT_NE(LastMessage(ui).find(c.described), std::string::npos) << LastMessage(ui);
        EXPECT_EQ(Snapshot(levelDir), before);
        // The removed file has nothing to lock, so the save with Overwrite is tried just for the
        // two cases where the file is still there.
        if (fs::exists(paths.grf)) {
            SaveOptions overwrite;
            overwrite.changedFile = ChangedLevelFile::Overwrite;
            EXPECT_TRUE(SaveLevel(*s, overwrite)) << LastMessage(ui);
        }
    }
}

// The lock is an flock on the .grf itself, so there is no lock file that could stay behind, as the
// listing after the successful save confirms.
TEST_F(LevelSave, IsRefusedWhileAnotherSaveHoldsTheLockAndLeavesNoLockBehind) {
    const DemoLevelPaths paths = WriteOddLevel(levelDir);
    auto s = Load(paths, "oddlevel");
    const auto before = Snapshot(levelDir);
    // An flock belongs to the open file description, so a second open conflicts with the save's
    // own even within one process. That lets the test play the other program.
    const int other = ::open(paths.grf.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // Overwrite settles what to do about a changed file, but it does not get past a lock that
    // someone holds.
    SaveOptions overwrite;  // not even told to replace a changed file
    overwrite.changedFile = ChangedLevelFile::Overwrite;
    EXPECT_FALSE(SaveLevel(*s, overwrite));
    EXPECT_NE(LastMessage(ui).find("'" + paths.grf + "' is being saved by another program right now"),
              std::string::npos)
        << LastMessage(ui);
    EXPECT_EQ(Snapshot(levelDir), before);
    ::close(other);

    ASSERT_TRUE(SaveLevel(*s)) << LastMessage(ui);
    EXPECT_EQ(FilesIn(levelDir),
              (std::vector<std::string>{"oddlevel-130.pid", "oddlevel-130.swp", "oddlevel.grf",
                                        "oddlevel.grf.orig", "oddlevel.scn", "oddlevel.scn.orig"}));
    // Opened anew by path, so this locks the file that the save put in place. LOCK_NB makes a lock
    // still held show up as a failure instead of a hang.
    const int after = ::open(paths.grf.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(after, LOCK_EX | LOCK_NB), 0);  // released with the save
    ::close(after);
}

}  // namespace
}  // namespace korvex
