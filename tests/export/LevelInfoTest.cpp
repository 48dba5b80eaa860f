/*
 * Checks the five texts that describe a loaded level (region records, object blocks, textures,
 * unused texture names and the value tree) and the export that writes them to disk. Most tests
 * encode a container, texture directory or value table in memory, load it, add models and
 * instances as needed, then compare the result of MakeLevelInfoTexts with exact text. The
 * fixture's level lives inside its session, so what a test puts there is also what ExportLevelInfo
 * reads. The last two tests write real files.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "export/LevelInfo.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"
#include "testdata/LevelWriter.h"
#include "ui/Log.h"

namespace korvex {
namespace {

using test::Crlf;

// Counts CR LF pairs, so a lone line feed or a last line without an ending adds nothing.
size_t LineCount(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
}

// A level database filled by hand: a container from the level writer, instances and models
// made directly.
class LevelInfo : public ::testing::Test {
protected:
    // A failed assertion here leaves only this helper, not the calling test, which then runs on
    // with a level whose container did not load.
    void LoadGrf(writer::ContainerBuilder& grf) {
        const std::vector<uint8_t> bytes = writer::EncodeContainer(grf.Build());
        ASSERT_TRUE(level.grf.LoadFromMemory(bytes.data(), bytes.size()));
    }

    // Tests keep the returned reference while they append more models, and instances store its
    // address, so the list must leave each model where it is.
    Model& AddModel(const std::string& name, BlockHandle handle) {
        Model& model = level.models.Append(std::make_unique<Model>());
        model.name = name;
        model.handle = handle;
        return model;
    }

    Instance& AddInstance(int regionIndex, Model* model, int category, bool nonVisual = false) {
        Instance& instance = level.instances.Append(std::make_unique<Instance>());
        instance.regionIndex = regionIndex;
        instance.model = model;
        instance.category = category;
        instance.NonVisual = nonVisual;
        return instance;
    }

    test::ScriptedUi ui;
    // Members are built in this order: the session takes the ui, and level is a reference into the
    // session, so neither may move above what it uses.
    Session session{ui, Settings("")};
    LevelDatabase& level = session.level;
};

// Each record gives one row, in record order. Names, position and scale come from the record and
// the container, while type, IsLoaded and the value columns come from the first instance with that
// region index. Record 4 shows the split: its handle finds no block, so the model name is empty
// although its instance points at the Rock model.
TEST_F(LevelInfo, RegionRowsDescribeEveryRecordAndItsInstance) {
    writer::ContainerBuilder grf;
    const uint32_t rock = grf.AddBlock("Rock", writer::kObjectType, {}, writer::kAddedFlag);
    const uint32_t wall = grf.AddBlock("Wall", writer::kObjectType);
    const uint32_t ground = grf.AddBlock("Ground", writer::kObjectType);
    std::vector<writer::PlacementDesc> records;
    auto place = [&](uint32_t handle, const char* name, writer::Float3 position, float scale) {
        writer::PlacementDesc record;
        record.objectHandle = handle;
        record.nameId = name ? grf.InternName(name) : 0xDEAD;
        record.position = position;
        record.scale = scale;
        records.push_back(record);
    };
    place(rock, "Rock-01", {1, -2.5f, 3.7f}, 1.5f);
    place(rock & 0xFF, "Fence-01", {0, 0, 0}, 1);  // never loaded
    place(wall, "Wall", {10, 20, 30}, 2);
    // Positions are rounded to one decimal: -100.04 becomes -100.0 and -0.06 becomes -0.1.
    place(ground, "Ground-01", {-100.04f, 5, -0.06f}, 1);
    place(0x01000000u | (rock & 0xFF), nullptr, {0, 0, 0}, 1);  // no such block, no such name
    // These become records 5 to 10, matched by the instances 5 + i below. A percent sign in a name
    // must come out as plain text.
    for (const char* name : {"Sound", "Hidden", "Fx", "$Trig", "Odd", "100%s"})
        place(rock, name, {0, 0, 0}, 1);
    grf.AddBlock(".region", 1, writer::EncodeRegion(records, 0xFFFFFFFFu));
    LoadGrf(grf);

    Model& rockModel = AddModel("Rock", rock);
    Model& wallModel = AddModel("Wall", wall);
    wallModel.materials.resize(1);
    wallModel.materials[0].hidden = true;  // an occluder
    Model& groundModel = AddModel("Ground", ground);

    ValueNode* rockValues =
        level.valueTable.AddRoot(std::make_unique<ValueNode>(ValueKind::Group, "Rock-01"));
    rockValues->fileIndex = 17;
    Instance& rockInstance = AddInstance(0, &rockModel, 1);
    rockInstance.valueGroup = 4;
    rockInstance.valueTable = rockValues;
    AddInstance(2, &wallModel, 32);
    // Terrain objects are in the instance list and in their height layer.
    Instance& terrain = AddInstance(3, &groundModel, 256);
    level.TerrainObjectsByHeight[1].push_back(terrain.id);
    AddInstance(4, &rockModel, 1);
    const int categories[] = {8, 16, 0x8000, 4, 2, 256};
    // The value group alternates between -1 and 0. HasValues must be 0 for -1 and 1 for 0, since
    // group 0 is a real group; without a value table node the last two columns stay 0 and empty.
    for (int i = 0; i < 6; ++i) AddInstance(5 + i, &rockModel, categories[i], true).valueGroup = i % 2 - 1;
    // A later instance with a region index already seen does not replace the first.
    AddInstance(0, &wallModel, 16);

    // If the late second instance for index 0 won, row 0 would read invisible instead of normal.
    EXPECT_EQ(MakeLevelInfoTexts(level).region,
              Crlf("RegionEntry,X,Y,Z,Scale,InstanceName,ModelName,Type,IsLoaded,HasValues,Value,ValueName\n"
                   "0,1.0,-2.5,3.7,1.50,\"Rock-01\",\"Rock\",normal,1,1,17,Rock-01\n"
                   "1,0.0,0.0,0.0,1.00,\"Fence-01\",\"Rock\",unknown,0,0,0,\n"
                   "2,10.0,20.0,30.0,2.00,\"Wall\",\"Wall\",unknown(occlusion),1,0,0,\n"
                   "3,-100.0,5.0,-0.1,1.00,\"Ground-01\",\"Ground\",terrain,1,0,0,\n"
                   "4,0.0,0.0,0.0,1.00,\"\",\"\",normal,1,0,0,\n"
                   "5,0.0,0.0,0.0,1.00,\"Sound\",\"Rock\",class,1,0,0,\n"
                   "6,0.0,0.0,0.0,1.00,\"Hidden\",\"Rock\",invisible,1,1,0,\n"
                   "7,0.0,0.0,0.0,1.00,\"Fx\",\"Rock\",other,1,0,0,\n"
                   "8,0.0,0.0,0.0,1.00,\"$Trig\",\"Rock\",dollar,1,1,0,\n"
                   "9,0.0,0.0,0.0,1.00,\"Odd\",\"Rock\",unknown,1,0,0,\n"
                   "10,0.0,0.0,0.0,1.00,\"100%s\",\"Rock\",terrain,1,1,0,\n"));
}

// Counts come from the region records alone: no model or instance is added here. The block number
// counts from 0 over all blocks, so .geometry takes 0 and Rock is 1, but only object blocks get a
// row.
TEST_F(LevelInfo, ModelRowsCountTheRecordsOfEachObjectBlock) {
    writer::ContainerBuilder grf;
    grf.AddBlock(".geometry", 5);
    const uint32_t rock = grf.AddBlock("Rock", writer::kObjectType, {}, writer::kAddedFlag);
    const uint32_t spare = grf.AddBlock("Spare", writer::kObjectType);
    grf.AddBlock("100%d", writer::kObjectType);
    // All three handles lead to Rock: the full one, one with extra high bits and one cut to its
    // low byte. Hence a use count of 3, and 0 for the blocks no record names.
    std::vector<writer::PlacementDesc> records(3);
    records[0].objectHandle = rock;
    records[1].objectHandle = 0x0F000000u | rock;  // only the low 24 bits count
    records[2].objectHandle = rock & 0xFF;
    grf.AddBlock(".region", 1, writer::EncodeRegion(records, 0xFFFFFFFFu));
    LoadGrf(grf);
    (void)spare;

    EXPECT_EQ(MakeLevelInfoTexts(level).models, Crlf("Block,ModelName,UseCount\n"
                                                     "1,Rock,3\n"
                                                     "2,Spare,0\n"
                                                     "3,100%d,0\n"));
}

// A material may point at a reduced copy, but the row belongs to the full-size image. Names and
// the visible flag are gathered over the instances in order: the last names are kept, while the
// flag stays set once a visible instance has set it.
TEST_F(LevelInfo, TextureRowsNameTheFullSizeImageAndItsVisibleUse) {
    writer::TextureSetDesc set;
    set.palettes.resize(1);
    set.palettes[0].colours.resize(4);
    writer::ImageDesc image;
    image.width = image.height = 8;
    image.texels.assign(64, 1);
    for (int i = 0; i < 5; ++i) {
        image.key = 100 + static_cast<uint32_t>(i);
        writer::AddImageWithReducedCopies(set, image, i == 0 ? 2 : 0);
    }
    // Directory: 0 full, 1 and 2 its copies, then full images 3, 4, 5 and 6.
    const writer::TextureFiles files = writer::EncodeTextures(set);
    ASSERT_TRUE(level.textures.LoadTextureDirectoryFromBytes(files.pid.data(), files.pid.size()));
    ASSERT_EQ(level.textures.EntryCount(), 7);

    writer::ContainerBuilder grf;
    // Only names ending in lower-case bmp count as textures: LOUD.BMP and a.bmpx drop out, and the
    // bare name bmp stays in. stone.bmp and wood.bmp are not listed because rows of the texture
    // table carry them.
    for (const char* name : {"stone.bmp", "old.bmp", "unused.bmp", "LOUD.BMP", "a.bmpx", "bmp", "wood.bmp"})
        grf.InternName(name);
    LoadGrf(grf);

    auto material = [](int pid, const char* texture, const char* bump = "", const char* opacity = "") {
        Material m;
        m.hasTexture = true;
        m.pidIndex = pid;
        m.textureName = texture;
        m.bumpName = bump;
        m.opacityName = opacity;
        return m;
    };
    Model& stone = AddModel("Stone", 1);
    // Index 2 is the second copy of image 0, so old.bmp is first noted for row 0 and later
    // replaced by stone.bmp. Having lost its place, it is then listed among the unused names.
    stone.materials = {material(2, "old.bmp", "old_b.bmp"), material(6, "none.bmp")};
    // Index 6 is a valid image, but a material without a texture must not claim it: row 6 stays
    // unused and without names.
    stone.materials[1].hasTexture = false;
    Model& stone2 = AddModel("Stone2", 2);
    stone2.materials = {material(1, "stone.bmp", "stone_b.bmp", "stone_a.bmp")};
    Model& wood = AddModel("Wood", 3);
    wood.materials = {material(3, "wood.bmp")};
    Model& glass = AddModel("Glass", 4);
    glass.materials = {material(4, "glass.bmp")};
    Model& ghost = AddModel("Ghost", 5);
    // Only a non-visual instance uses Ghost, so row 5 gets its names with a use of 0. Indices 99
    // and -1 lie outside the seven entries and must be passed over.
    ghost.materials = {material(5, "ghost.bmp"), material(99, "far.bmp"), material(-1, "none.bmp")};

    AddInstance(0, &stone, 1);
    AddInstance(1, &stone2, 8, true);  // later names replace earlier ones, use stays
    AddInstance(2, &wood, 8, true);    // non-visual first, visual later
    AddInstance(3, &wood, 1);
    AddInstance(4, &glass, 1);  // visual first, non-visual later
    AddInstance(5, &glass, 8, true);
    AddInstance(6, &ghost, 8, true);
    AddInstance(7, nullptr, 1);

    const LevelInfoTexts texts = MakeLevelInfoTexts(level);
    EXPECT_EQ(texts.pid, Crlf("PIDblock,UsedByVisibleObject,TextureName,BumpName,OpacityName\n"
                              "0,1,\"stone.bmp\",\"stone_b.bmp\",\"stone_a.bmp\"\n"
                              "3,1,\"wood.bmp\",\"\",\"\"\n"
                              "4,1,\"glass.bmp\",\"\",\"\"\n"
                              "5,0,\"ghost.bmp\",\"\",\"\"\n"
                              "6,0,\"\",\"\",\"\"\n"));
    // Name table order, case-sensitive "bmp" ending.
    EXPECT_EQ(texts.other, Crlf("\n\n\nTEXTURE NAMES IN GRF NOT USED BY MODELS (so location in PID unknown)\n"
                                "bmp\nold.bmp\nunused.bmp\n"));
}

// A root is a group that no other entry lists as a child. Each level indents by four spaces, and
// children are written from last to first, so Obj's list 1, 2, 3, 4 starts with Sub.
TEST_F(LevelInfo, ValuesListRootGroupsWithChildrenLastFirst) {
    writer::ValueTableDesc values;
    values.names = {{"Obj", 0, 1}, {"first", 1, 1}, {"second", 2, 1}, {"third", 3, 1}, {"Sub", 4, 1},
                    {"on", 5, 1},  {"off", 6, 1},   {"Stray", 7, 1},  {"Other", 8, 1}};
    auto entry = [](int32_t kind, uint32_t nameId) {
        writer::ValueEntryDesc e;
        e.kind = kind;
        e.nameId = nameId;
        return e;
    };
    std::vector<writer::ValueEntryDesc>& e = values.entries;
    // Entries refer to each other by position in this vector, so the push order must match the
    // numbers in the child lists. A child may be named before it exists.
    e.push_back(entry(writer::kGroup, 0));  // 0: Obj, listed before its children
    e[0].children = {1, 2, 3, 4};
    e.push_back(entry(writer::kInt, 1));  // 1
    e[1].intValue = -42;
    e.push_back(entry(writer::kFloat, 2));  // 2
    e[2].floatValue = 1.5f;
    e.push_back(entry(writer::kString, 3));  // 3
    e[3].text = "say %s\nplease";
    e.push_back(entry(writer::kGroup, 4));  // 4: Sub
    e[4].children = {6, 5, 9};
    e.push_back(entry(writer::kBool, 5));  // 5
    e[5].boolValue = 7;
    e.push_back(entry(writer::kBool, 6));   // 6
    e.push_back(entry(writer::kInt, 7));    // 7: not a group, listed by none: not a root
    e.push_back(entry(writer::kGroup, 8));  // 8: Other, an empty root
    e.push_back(entry(writer::kEmpty, 6));  // 9
    const std::vector<uint8_t> block = writer::EncodeValueTable(values);
    ASSERT_TRUE(level.valueEntries.Read(block));

    EXPECT_EQ(MakeLevelInfoTexts(level).values,
              Crlf("Valuetable containing 'Quenmire script'\n=========================================\n\n"
                   "\nObj = {"
                   "\n    Sub = {"
                   "\n        off = "
                   "\n        on = true"
                   "\n        off = false"
                   "\n    }"
                   "\n    third = \"say %s\nplease\""
                   "\n    second = 1.500000f"
                   "\n    first = -42"
                   "\n}\n\n"
                   "\nOther = {"
                   "\n}\n\n"));
}

TEST_F(LevelInfo, LongRootTextIsWrittenWhole) {
    writer::ValueNodeDesc root = writer::ValueNodeDesc::Group("Big");
    for (int i = 0; i < 300; ++i)
        root.Add(writer::ValueNodeDesc::String("Line", std::string(40, 'a' + i % 26)));
    const std::vector<uint8_t> block = writer::EncodeValueTable(writer::LayOutValueTable({root}));
    ASSERT_TRUE(level.valueEntries.Read(block));
    const std::string values = MakeLevelInfoTexts(level).values;
    EXPECT_GT(values.size(), 300u * 50u);
    // Three breaks come from the heading, then one for the opening line, 300 for the children, one
    // for the closing brace and two after it.
    EXPECT_EQ(LineCount(values), 3u + 302u + 2u);
    EXPECT_EQ(values.substr(values.size() - 7), "\r\n}\r\n\r\n");
}

// Each group holds the next, 5000 deep, and still costs an opening and a closing line. The bound
// allows 268 bytes a line on average, 2.68 million in all; indenting by four spaces without a
// limit would need about 100 million.
TEST_F(LevelInfo, DeepChainsStopIndentingAtTheEditorsDepth) {
    writer::ValueTableDesc values;
    values.names = {{"g", 0, 1}};
    const uint32_t depth = 5000;
    for (uint32_t i = 0; i < depth; ++i) {
        writer::ValueEntryDesc group;
        group.kind = writer::kGroup;
        if (i + 1 < depth) group.children = {i + 1};
        values.entries.push_back(group);
    }
    ASSERT_TRUE(level.valueEntries.Read(writer::EncodeValueTable(values)));
    const std::string text = MakeLevelInfoTexts(level).values;
    EXPECT_EQ(LineCount(text), 3u + 2u * depth + 2u);
    EXPECT_LT(text.size(), size_t{depth} * 2u * (4u * 64u + 12u));
}

TEST_F(LevelInfo, ExportWritesTheFiveFilesAfterTheLevelName) {
    test::TempDir dir;
    test::DebugCapture quiet;
    std::string error;
    ASSERT_TRUE(WriteDemoLevel(dir.File("level"), DemoOptions{}, &error)) << error;
    const DemoLevelPaths paths = DemoLevelPathsIn(dir.File("level"));
    level.grfPath = paths.grf;
    level.pidPath = paths.pid;
    level.swpPath = paths.swp;
    level.levelName = kDemoLevelName;
    ASSERT_TRUE(InitModels(session));
    const std::string stale = dir.File(std::string(kDemoLevelName) + kLevelInfoOtherSuffix);
    // Leftover x bytes would make the comparison below fail, so the export must replace the old
    // content, not just write over its start.
    test::WriteBytes(stale, std::vector<uint8_t>(100000, 'x'));
    ui.statusTexts.clear();

    ASSERT_TRUE(ExportLevelInfo(session, dir.Path()));
    EXPECT_EQ(ui.statusTexts.front(), "Exporting level info...");
    EXPECT_EQ(session.status.Text(), "done.");
    const LevelInfoTexts texts = MakeLevelInfoTexts(level);
    const std::pair<const char*, const std::string*> files[] = {{kLevelInfoRegionSuffix, &texts.region},
                                                                {kLevelInfoModelsSuffix, &texts.models},
                                                                {kLevelInfoPidSuffix, &texts.pid},
                                                                {kLevelInfoOtherSuffix, &texts.other},
                                                                {kLevelInfoValuesSuffix, &texts.values}};
    for (const auto& [suffix, text] : files)
        EXPECT_EQ(test::ReadText(dir.File(std::string(kDemoLevelName) + suffix)), *text) << suffix;

    const DemoLevelStats stats = MakeDemoLevelFiles(DemoOptions{}).stats;
    EXPECT_EQ(LineCount(texts.region), stats.placements + 1);
    EXPECT_EQ(LineCount(texts.models), stats.objectBlocks + 1);
    EXPECT_EQ(LineCount(texts.pid), stats.textures + 1);
    EXPECT_EQ(texts.region.find("unknown,0,"), std::string::npos);  // every record was loaded

    EXPECT_FALSE(ExportLevelInfo(session, dir.File("no/such/directory")));
}

// On a full disk none of the five files is replaced: the older set stays whole.
TEST_F(LevelInfo, ExportWritesAllFiveFilesOrNone) {
    test::TempDir dir;
    level.levelName = "tiny";
    const LevelInfoTexts texts = MakeLevelInfoTexts(level);
    const std::string* all[] = {&texts.region, &texts.models, &texts.pid, &texts.other, &texts.values};
    size_t smallest = SIZE_MAX, largest = 0;
    for (const std::string* text : all) {
        smallest = std::min(smallest, text->size());
        largest = std::max(largest, text->size());
    }
    // With a limit of largest - 1 the longest text cannot be written in full while the shortest
    // still fits. With equal sizes no file could be written, and a half-replaced set could not
    // arise.
    ASSERT_LT(smallest, largest);
    const char* suffixes[] = {kLevelInfoRegionSuffix, kLevelInfoModelsSuffix, kLevelInfoPidSuffix,
                              kLevelInfoOtherSuffix, kLevelInfoValuesSuffix};
    for (const char* suffix : suffixes)
        test::WriteBytes(dir.File(std::string("tiny") + suffix), {'o', 'l', 'd'});

    std::string error;
    {
        // The limit's scope ends with this block, before the folder is examined.
        test::FileSizeLimit limit(largest - 1);
        EXPECT_FALSE(ExportLevelInfo(session, dir.Path(), &error));
    }
    EXPECT_NE(error.find("could not write '" + dir.File("tiny")), std::string::npos) << error;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        ++files;
        EXPECT_EQ(test::ReadText(entry.path().string()), "old") << entry.path();
    }
    // Exactly five also means that no temporary file is left behind.
    EXPECT_EQ(files, 5u);
}

}  // namespace
}  // namespace korvex
