// korvex-cli run as a user runs it, on small files made by the level writer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <tuple>

#include "export/PngFile.h"
#include "formats/BlockContainer.h"
#include "formats/TextureDirectory.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "level/Terrain.h"
#include "support/TestSupport.h"
#include "testdata/LevelWriter.h"

namespace korvex {
namespace {

using test::CliResult;

// Runs the built program, whose path is in the macro KORVEX_CLI_PATH. What a test can check is
// therefore the exit status, the two output texts and the files left on disk.
CliResult RunCli(const test::TempDir& dir, const std::vector<std::string>& args) {
    return test::RunCli(KORVEX_CLI_PATH, dir, args);
}

// Unsorted names, a handle with flag bits, and a block whose name id is in no name record.
std::vector<uint8_t> SmallContainer() {
    writer::ContainerDesc desc;
    // Each name is an id, a reference count and a text. They are out of order both by id and by
    // text, so a listing that sorted them would show.
    desc.names = {{48, 2, "zeta"}, {16, 1, ".region"}};
    // Each block is a type, a handle, a name id and its bytes. The second block is empty, and the
    // id 99 of the third has no name record, which the listing prints as a null name.
    desc.blocks = {{1, 0x80000000u, 16, {1, 2, 3}}, {4, 1, 48, {}}, {7, 2, 99, {5}}};
    // Asks the writer for the data in reverse order; the listing still has to follow the order of
    // the blocks.
    desc.options.dataOrder = writer::DataOrder::Reversed;
    return writer::EncodeContainer(desc);
}

TEST(Cli, BlocksAsJson) {
    test::TempDir dir;
    test::WriteBytes(dir.File("small.grf"), SmallContainer());
    CliResult r = RunCli(dir, {"blocks", dir.File("small.grf"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared as a whole, so the order of the keys and the final newline count as well. The
    // handle 0x80000000 must print as 2147483648; treated as a signed 32-bit number it would come
    // out negative.
    EXPECT_EQ(r.out,
              "{\"nextNameId\":64,\"blocks\":["
              "{\"index\":0,\"type\":1,\"size\":3,\"handle\":2147483648,\"nameId\":16,\"name\":\".region\"},"
              "{\"index\":1,\"type\":4,\"size\":0,\"handle\":1,\"nameId\":48,\"name\":\"zeta\"},"
              "{\"index\":2,\"type\":7,\"size\":1,\"handle\":2,\"nameId\":99,\"name\":null}],"
              "\"names\":[{\"id\":48,\"refCount\":2,\"text\":\"zeta\"},{\"id\":16,\"refCount\":1,\"text\":\"."
              "region\"}]}\n");
}

// One 8-bit image with a palette of three colours and one 16-bit image without a palette but with
// bump data, so that the tests below meet both pixel formats.
writer::TextureFiles TwoImages() {
    writer::TextureSetDesc set;
    set.palettes.push_back({{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}});
    writer::ImageDesc a;
    a.width = 3;
    a.height = 2;
    a.transparent = true;
    a.key = 77;
    // Indices into the three palette colours, 0 to 2, for two rows of three texels.
    a.texels = {0, 1, 2, 2, 1, 0};
    set.images.push_back(a);
    writer::ImageDesc b;
    b.width = b.height = 2;
    b.bits = 16;
    b.hasBump = true;
    b.palette = -1;
    // The listing prints flags in decimal: 0x2000000 is 33554432.
    b.flags = 0x2000000;
    b.key = 78;
    b.sizeLevel = 2;
    b.texels = {0, 0x0410, 0x8000, 0xFFFF};
    set.images.push_back(b);
    return writer::EncodeTextures(set);
}

TEST(Cli, TexturesAsJson) {
    test::TempDir dir;
    writer::TextureFiles files = TwoImages();
    // The .swp is not written: the listing has to manage with the directory file alone.
    test::WriteBytes(dir.File("t.pid"), files.pid);
    CliResult r = RunCli(dir, {"textures", dir.File("t.pid"), "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Stops in front of the first offset, whose value depends on how the writer lays out the file.
    const std::string prefix = "{\"palettes\":[3],\"entries\":[{\"index\":0,\"offset\":";
    ASSERT_EQ(r.out.compare(0, prefix.size(), prefix), 0) << r.out;
    // The width is 3 but the stride is 4, so a program that printed one for the other would fail
    // here.
    EXPECT_NE(
        r.out.find("\"width\":3,\"height\":2,\"stride\":4,\"bits\":8,\"transparent\":true,\"hasBump\":false,"
                   "\"flags\":0,\"palette\":0,\"key\":77,\"sizeLevel\":0}"),
        std::string::npos)
        << r.out;
    // The closing brackets and the newline belong to the search, which makes this the last entry
    // of the output.
    EXPECT_NE(
        r.out.find("\"bits\":16,\"transparent\":false,\"hasBump\":true,\"flags\":33554432,\"palette\":-1,"
                   "\"key\":78,\"sizeLevel\":2}]}\n"),
        std::string::npos)
        << r.out;
}

TEST(Cli, DecodeWritesTheDecodedImageAsPng) {
    test::TempDir dir;
    writer::TextureFiles files = TwoImages();
    test::WriteBytes(dir.File("t.pid"), files.pid);
    test::WriteBytes(dir.File("t.swp"), files.swp);
    // The expected pixels come from decoding the same files in this process. The test thus checks
    // that the command passes the decoder's result on unchanged, not that the decoder gets the
    // colours right.
    TextureDirectory textures;
    ASSERT_TRUE(textures.LoadTextureDirectory(dir.File("t.pid")));
    textures.SetSwpBytes(files.swp);

    struct Case {
        const char* index;
        bool bump;
    };
    // Only the second image was made with bump data, so --bump is tried on that one.
    for (Case c : {Case{"0", false}, Case{"1", false}, Case{"1", true}}) {
        SCOPED_TRACE(std::string(c.index) + (c.bump ? " bump" : ""));
        // All three cases write to the same out.png: an ordinary file left by an earlier run is
        // replaced without complaint.
        std::vector<std::string> args = {"decode", dir.File("t.pid"), dir.File("t.swp"),
                                         c.index,  "--out",           dir.File("out.png")};
        if (c.bump) args.push_back("--bump");
        CliResult r = RunCli(dir, args);
        ASSERT_EQ(r.status, 0) << r.err;
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(ReadPngRgba(dir.File("out.png"), w, h, rgba));
        auto expected = textures.DecodeImage(std::atoi(c.index), c.bump);
        ASSERT_TRUE(expected);
        EXPECT_EQ(w, expected->width);
        EXPECT_EQ(h, expected->height);
        // With --bump the picture holds the normals in place of the colours.
        EXPECT_EQ(rgba, c.bump ? expected->normals : expected->rgba);
    }
    // The index is decimal: a leading zero is no octal prefix, and "0x" or blanks are not taken.
    const struct {
        const char* index;
        const char* error;
    } bad[] = {{"010", "image index 10 is not below"}, {"0x1", "bad image index"}, {" 1", "bad image index"}};
    // With two images both 8 and 10 are out of range, so the status alone would not show how "010"
    // was read. The 10 in the message does: an octal reading would give 8.
    for (const auto& c : bad) {
        CliResult r = RunCli(
            dir, {"decode", dir.File("t.pid"), dir.File("t.swp"), c.index, "--out", dir.File("bad.png")});
        EXPECT_EQ(r.status, 2) << c.index;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
}

TEST(Cli, ValuesPrintsEveryRootInTextForm) {
    test::TempDir dir;
    using V = writer::ValueNodeDesc;
    // Two roots, the first with a group inside it, so that both the blank line before a root and
    // the deeper indent of a nested group appear in the output.
    std::vector<V> roots = {V::Group("Box-00", {V::String("Class", "CInstance"), V::Bool("Visible", true),
                                                V::Float("Mass", 2.5f), V::Group("Sub", {V::Int("N", 3)})}),
                            V::Group("Lamp", {V::Int("Power", -2)})};
    writer::ContainerBuilder grf;
    grf.AddBlock(".valuetable", 2, writer::EncodeValueTable(writer::LayOutValueTable(roots)));
    test::WriteBytes(dir.File("v.grf"), writer::EncodeContainer(grf.Build()));

    CliResult r = RunCli(dir, {"values", dir.File("v.grf")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Floats are written with six decimals, so 2.5 becomes 2.500000, and strings keep their
    // quotes.
    EXPECT_EQ(r.out,
              "\ngroup Box-00 = {\n    string Class = \"CInstance\"\n    bool Visible = true\n"
              "    float Mass = 2.500000\n    group Sub = {\n        int N = 3\n    }\n}\n"
              "\ngroup Lamp = {\n    int Power = -2\n}\n");

    r = RunCli(dir, {"values", dir.File("v.grf"), "--index"});
    ASSERT_EQ(r.status, 0) << r.err;
    // These 27 characters are the blank line's newline, a number filling six columns right before
    // the text, the 16 characters of the group's line with their newline, and three blanks of the
    // next line.
    EXPECT_EQ(r.out.substr(0, 27), "\n     5group Box-00 = {\n   ");
}

TEST(Cli, BadArgumentsAndUnreadableInputExitWithStatusTwoAndOneLine) {
    test::TempDir dir;
    test::WriteBytes(dir.File("junk.grf"), {1, 2, 3, 4, 5});
    // The cases either have wrong arguments or name input that is missing or unreadable. The file
    // junk.grf does exist, so where the arguments are right it is its content that is refused.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"no-such-command"},
        {"blocks"},
        {"blocks", dir.File("missing.grf")},
        {"blocks", dir.File("junk.grf"), "--json"},
        {"blocks", dir.File("junk.grf"), "--bogus"},
        {"textures", dir.File("junk.grf")},
        {"values", dir.File("junk.grf")},
        {"decode", dir.File("a.pid"), dir.File("a.swp"), "0"},
        {"decode", dir.File("a.pid"), dir.File("a.swp"), "x", "--out", dir.File("o.png")},
        {"make-demo", dir.File("d"), "--scale", "giant"},
        {"summary", dir.File("nothing.txt")},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args.back() : ""));
        CliResult r = RunCli(dir, args);
        EXPECT_EQ(r.status, 2);
        // Errors go to the error stream alone, so a program reading the output does not get them
        // mixed with data.
        EXPECT_TRUE(r.out.empty()) << r.out;
        // Without any arguments the number of error lines is left open; with a command, the error
        // has to fit on one line.
        if (!args.empty()) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

TEST(Cli, MakeDemoWritesALevelThatSummaryReads) {
    test::TempDir dir;
    CliResult r = RunCli(dir, {"make-demo", dir.File("demo"), "--seed", "7"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli(dir, {"summary", dir.File("demo/korvexdemo-130.swp")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Placed objects: "), std::string::npos);
    EXPECT_NE(r.out.find("CTerrainObj"), std::string::npos);
}

// A level of the demo's name may be the user's edited copy: replaced only with --force.
TEST(Cli, MakeDemoKeepsAnExistingLevelUnlessForced) {
    test::TempDir dir;
    ASSERT_EQ(RunCli(dir, {"make-demo", dir.File("demo")}).status, 0);
    const std::string grf = dir.File("demo/korvexdemo.grf");
    const std::vector<uint8_t> made = test::ReadBytes(grf);
    // Three bytes stand in for the user's edited copy. The refused run must leave exactly these
    // behind.
    test::WriteBytes(grf, {1, 2, 3});
    CliResult r = RunCli(dir, {"make-demo", dir.File("demo")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "korvex-cli: make-demo: '" + grf + "' exists (--force replaces the demo level's files)\n");
    EXPECT_EQ(test::ReadBytes(grf), (std::vector<uint8_t>{1, 2, 3}));
    r = RunCli(dir, {"make-demo", dir.File("demo"), "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The forced run gives the same bytes as the first one. Without --seed the demo level is thus
    // the same each time, which other tests here rely on when they make it anew.
    EXPECT_EQ(test::ReadBytes(grf), made);
}

// The level commands on the demo level: the load, its failure messages and a byte-exact resave.
struct LevelCli : ::testing::Test {
    // Every test gets its own directory with a freshly made demo level, because several of them
    // save into it. The tests name the level by its .swp or its .grf, and both have to lead to the
    // same level.
    test::TempDir dir;
    std::string swp, grf;
    void SetUp() override {
        CliResult r = RunCli(dir, {"make-demo", dir.File("demo")});
        // A fatal failure in SetUp keeps the test's body from running, so the paths below are set
        // whenever a body uses them.
        ASSERT_EQ(r.status, 0) << r.err;
        swp = dir.File("demo/korvexdemo-130.swp");
        grf = dir.File("demo/korvexdemo.grf");
    }
};

TEST_F(LevelCli, InfoCountsTheLoadedLevel) {
    CliResult all = RunCli(dir, {"info", swp, "--json"});
    ASSERT_EQ(all.status, 0) << all.err;
    EXPECT_NE(all.out.find("\"level\":\"korvexdemo\""), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("\"hasSky\":true"), std::string::npos);
    EXPECT_NE(all.out.find("\"32768\":"), std::string::npos);  // objects without values named F...

    // Without non-visible objects the categories 4, 8, 16 and 0x8000 are not created.
    CliResult visible = RunCli(dir, {"info", grf, "--json", "--no-nonvisual"});
    ASSERT_EQ(visible.status, 0) << visible.err;
    // The opening quote matters: without it, the search for 8: would also match the end of 32768:.
    for (const char* c : {"\"4\":", "\"8\":", "\"16\":", "\"32768\":"}) {
        EXPECT_EQ(visible.out.find(c), std::string::npos) << c;
    }
}

TEST_F(LevelCli, MissingOrCorruptFilesExitWithTheLoadMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // One short broken file serves as both the .grf and the .pid, so the message has to tell which
    // of the two could not be loaded.
    test::WriteBytes(dir.File("bad.grf"), {0xBE, 0xBA, 0xCE, 0x0A, 1});
    // The options --grf, --pid and --swp replace a single file of the level, so each load can be
    // made to fail while the others are given good files. The last two cases fail on an argument
    // instead: a detail level that does not exist and an instance that is not in the level.
    const std::vector<Case> cases = {
        {{"info", dir.File("demo/nothing-130.swp")}, "Could not load GRF file"},
        {{"info", swp, "--grf", dir.File("bad.grf")}, "Could not load GRF file"},
        {{"info", swp, "--pid", dir.File("bad.grf")}, "Could not load PID file"},
        {{"info", grf, "--swp", dir.File("none.swp")}, "Could not load SWP file"},
        {{"info", swp, "--detail", "extreme"}, "--detail"},
        {{"model", swp, "NoSuchInstance"}, "NoSuchInstance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        CliResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(LevelCli, ResaveKeepsBackupsAndWritesTheSameBytesTwice) {
    const auto original = test::ReadBytes(grf);
    CliResult r = RunCli(dir, {"resave", swp});
    ASSERT_EQ(r.status, 0) << r.err;
    // The backup holds the file as it was before the first save.
    EXPECT_EQ(test::ReadBytes(grf + ".orig"), original);
    const auto first = test::ReadBytes(grf);
    const auto firstScn = test::ReadBytes(dir.File("demo/korvexdemo.scn"));
    r = RunCli(dir, {"resave", swp});
    ASSERT_EQ(r.status, 0) << r.err;
    // The two resaves are compared with each other, not with the demo as it was made. Loading a
    // saved level and saving it again must not change a byte.
    EXPECT_EQ(test::ReadBytes(grf), first);
    EXPECT_EQ(test::ReadBytes(dir.File("demo/korvexdemo.scn")), firstScn);
    // The second save finds a backup and leaves it alone. Replacing it would lose the original, as
    // the level's file has already been rewritten by then.
    EXPECT_EQ(test::ReadBytes(grf + ".orig"), original);
}

TEST_F(LevelCli, ExportInfoWritesTheFiveFilesNamedAfterTheLevel) {
    CliResult r = RunCli(dir, {"export-info", swp, "--out", dir.Path()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* suffix :
         {"_region.txt.csv", "_models.txt.csv", "_pid.txt.csv", "_other.txt", "_values.txt"}) {
        EXPECT_FALSE(test::ReadBytes(dir.File(std::string("korvexdemo") + suffix)).empty()) << suffix;
    }
    // A reverse search that starts at position 0 can match only there, so this checks that the
    // file begins with the header line and its CRLF.
    EXPECT_EQ(test::ReadText(dir.File("korvexdemo_models.txt.csv")).rfind("Block,ModelName,UseCount\r\n", 0),
              0u);
}

// No writer replaces a file of the level, its own input or what is not a regular file; each
// says which file and why, and exits 2.
TEST_F(LevelCli, WritersRefuseTheirInputsAndWhatIsNotARegularFile) {
    namespace fs = std::filesystem;
    const std::string pid = dir.File("demo/korvexdemo-130.pid");
    const std::string fifo = dir.File("pipe.glb");
    // A plain open of a FIFO for writing waits until someone reads from it. The command has to
    // find out what kind of file it is without getting stuck there, or the test would hang.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The links have the names of ordinary outputs but lead to the level's own files. Comparing
    // path texts would not find that out; the files behind the paths have to be compared.
    fs::create_symlink(grf, dir.File("to-grf.glb"));
    fs::create_symlink(grf, dir.File("to-grf.3ds"));
    fs::create_symlink(swp, dir.File("to-swp.png"));
    fs::create_directory(dir.File("info"));
    // The user gives export-info a directory and the command makes up the file names, so the link
    // takes the place of one of those names.
    fs::create_symlink(pid, dir.File("info/korvexdemo_pid.txt.csv"));
    // A real copy and not a link: it is given as the --grf input and as the output of the same
    // run.
    fs::copy_file(grf, dir.File("copy.glb"));
    const std::vector<std::vector<uint8_t>> before = {test::ReadBytes(grf), test::ReadBytes(pid),
                                                      test::ReadBytes(swp)};
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> parts;
    };
    // Each case pairs a command line with the parts its error must contain: the output's path, the
    // reason, or the level file that would be lost.
    const std::vector<Case> cases = {
        {{"decode", pid, swp, "0", "--out", pid},
         {"cannot write '" + pid + "': it would replace '" + pid + "'"}},
        {{"decode", pid, swp, "0", "--out", dir.File("to-swp.png")}, {"it would replace '" + swp + "'"}},
        {{"decode", pid, swp, "0", "--out", fifo}, {"'" + fifo + "'", "it is not a regular file (a FIFO)"}},
        {{"export-gltf", swp, "--output", fifo}, {"'" + fifo + "'", "it is not a regular file (a FIFO)"}},
        {{"export-gltf", swp, "--output", dir.File("to-grf.glb")}, {"a file of the level"}},
        {{"export-gltf", swp, "--grf", dir.File("copy.glb"), "--output", dir.File("copy.glb")},
         {"it is the same file as '" + dir.File("copy.glb") + "'"}},
        {{"export-info", swp, "--out", dir.File("info")},
         {"'" + dir.File("info/korvexdemo_pid.txt.csv") + "'", "it is the same file as '" + pid + "'"}},
        {{"export-3ds", swp, "--select", "Crate-00", "--output", dir.File("to-grf.3ds")},
         {"'" + dir.File("to-grf.3ds") + "'", "it is the same file as '" + grf + "'"}},
        {{"export-3ds", swp, "--select", "Crate-00", "--output", dir.File("demo")},
         {"'" + dir.File("demo") + "': it is a directory"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        CliResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2);
        for (const std::string& part : c.parts) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    }
    // Checked once after all the cases, so a write by any of them would show.
    EXPECT_EQ(before, (std::vector<std::vector<uint8_t>>{test::ReadBytes(grf), test::ReadBytes(pid),
                                                         test::ReadBytes(swp)}));
    EXPECT_EQ(test::ReadBytes(dir.File("copy.glb")), before[0]);
    EXPECT_TRUE(fs::is_fifo(fifo));
    // The refusal comes before the first of the five files is written, although just one of them
    // is in the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("info")), fs::directory_iterator()),
              1);  // the link
    // Listing the names also shows that no temporary or backup file was left beside the level.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.File("demo"))) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"korvexdemo.grf", "korvexdemo.scn", "korvexdemo-130.pid",
                                            "korvexdemo-130.swp"}));
}

TEST_F(LevelCli, ModelDescribesTheMeshOfANamedInstance) {
    CliResult r = RunCli(dir, {"instances", swp, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Any placed object's name will do; take the first one.
    const std::string key = "\"name\":\"";
    size_t at = r.out.find(key);
    ASSERT_NE(at, std::string::npos);
    // The name lies between the end of the key and the next quote. That search has to start behind
    // the key, which contains quotes itself.
    std::string name = r.out.substr(at + key.size(), r.out.find('"', at + key.size()) - at - key.size());
    r = RunCli(dir, {"model", swp, name, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* field : {"\"geometryType\":", "\"vertices\":[{\"position\":", "\"faces\":[{\"v\":[",
                              "\"materials\":[{\"hasTexture\":", "\"alphaTextured\":"}) {
        EXPECT_NE(r.out.find(field), std::string::npos) << field;
    }
}

// The demo level's four files under another level name, in dir.
void CopyDemoAs(const std::string& demoDir, const std::string& dir, const std::string& name) {
    namespace fs = std::filesystem;
    // An existing directory is fine here, but copy_file throws if its target exists, so the level
    // name must be new in that directory.
    fs::create_directories(dir);
    for (const char* suffix : {".grf", ".scn", "-130.pid", "-130.swp"})
        fs::copy_file(demoDir + "/korvexdemo" + suffix, dir + "/" + name + suffix);
}

TEST_F(LevelCli, AHyphenInTheLevelsOwnNameBelongsToIt) {
    // The .swp carries a number after the level's name and the .grf does not. Cutting at the first
    // hyphen would turn my-level-130 into "my", and cutting at the last would do the same to
    // my-level.grf.
    CopyDemoAs(dir.File("demo"), dir.File("h"), "my-level");
    for (const std::string& level : {dir.File("h/my-level.grf"), dir.File("h/my-level-130.swp")}) {
        CliResult r = RunCli(dir, {"info", level, "--json"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("\"level\":\"my-level\""), std::string::npos) << r.out;
    }
}

TEST_F(LevelCli, ErrorsNameTheFileAndTheSystemsReason) {
    const std::string fifo = dir.File("fifo.grf");
    // Opening a FIFO for reading also waits for its other end, so a command that simply opened it
    // would hang instead of reporting an error.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // An ordinary file where the export below expects a directory, which gives the system's reason
    // "Not a directory".
    test::WriteBytes(dir.File("plain"), {1});
    CopyDemoAs(dir.File("demo"), dir.File("noscn"), "lvl");
    std::filesystem::remove(dir.File("noscn/lvl.scn"));
    CopyDemoAs(dir.File("demo"), dir.File("noregion"), "lvl");
    CopyDemoAs(dir.File("demo"), dir.File("cut"), "lvl");
    {
        // Inside these braces the name grf means the container and hides the fixture's path.
        BlockContainer grf;
        ASSERT_TRUE(grf.Load(dir.File("noregion/lvl.grf")));
        // Renamed and not removed: the container still loads, and it is the search for the block's
        // name that finds nothing.
        grf.FindBlock(".region")->RenameBlock("region");
        ASSERT_TRUE(grf.Save(dir.File("noregion/lvl.grf")));
        ASSERT_TRUE(grf.Load(dir.File("cut/lvl.grf")));
        std::vector<uint8_t> data = grf.FindBlock(".region")->Data();
        // The first four bytes become 0xFF, which read as an unsigned 32-bit number give the
        // 4294967295 expected in the message.
        for (int i = 0; i < 4; ++i) data[i] = 0xFF;
        // The bytes were changed in a copy, so they have to be set back before the save.
        grf.FindBlock(".region")->SetData(data);
        ASSERT_TRUE(grf.Save(dir.File("cut/lvl.grf")));
    }
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> parts;  // each is somewhere in the error line
    };
    const std::vector<Case> cases = {
        {{"blocks", dir.Path()}, {"'" + dir.Path() + "'", "not a regular file (a directory)"}},
        {{"blocks", "/dev/null"}, {"'/dev/null'", "not a regular file (a device)"}},
        {{"blocks", fifo}, {"'" + fifo + "'", "not a regular file (a FIFO)"}},
        {{"info", fifo}, {"Could not load GRF file '" + fifo + "'", "(a FIFO)"}},
        {{"info", swp, "--pid", dir.File("none-130.pid")},
         {"Could not load PID file '" + dir.File("none-130.pid") + "'", "No such file or directory"}},
        {{"info", swp, "--swp", dir.Path()},
         {"Could not load SWP file '" + dir.Path() + "'", "(a directory)"}},
        {{"export-info", swp, "--out", dir.File("plain/sub")},
         {"'" + dir.File("plain/sub/korvexdemo_region.txt.csv") + "'", "Not a directory"}},
        {{"resave", dir.File("noscn/lvl.grf")},
         {"Could not read SCN file '" + dir.File("noscn/lvl.scn") + "'", "No such file or directory"}},
        {{"resave", dir.File("noregion/lvl.grf")},
         {"'" + dir.File("noregion/lvl.grf") + "'", "no .region block"}},
        {{"info", dir.File("cut/lvl.grf")}, {"'" + dir.File("cut/lvl.grf") + "'", ".region", "4294967295"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        CliResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2);
        for (const std::string& part : c.parts) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
        // "Success" is the system's text for error number 0. It would appear if a message asked
        // for the system's reason when no system call had failed.
        EXPECT_EQ(r.err.find("(Success)"), std::string::npos) << r.err;
        // A resave that cannot go ahead has to name the missing file or block, not report trouble
        // with the backup.
        EXPECT_EQ(r.err.find("back up"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// Like the fixture above it makes a new demo level for each test, since these tests save into it,
// but it names the level by its .grf alone.
class RenameCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunCli(dir, {"make-demo", dir.File("demo")}).status, 0);
        grf = dir.File("demo/korvexdemo.grf");
    }
    test::TempDir dir;
    std::string grf;
};

TEST_F(RenameCli, RenamesTheMeshAndItsCopiesAndSavesTheLevel) {
    CliResult r = RunCli(dir, {"rename", grf, "Crate-01", "Barrel-01"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli(dir, {"instances", grf});
    ASSERT_EQ(r.status, 0) << r.err;
    // The search text leaves out the last digit, so it finds the copies too. Renaming Crate-01
    // renames them all, and each keeps its number: 00, 01 and 02 come back as barrels.
    EXPECT_EQ(r.out.find("Crate-0"), std::string::npos) << r.out;
    for (const char* name : {"Barrel-00", "Barrel-01", "Barrel-02"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    EXPECT_FALSE(test::ReadBytes(grf + ".orig").empty()) << "the first save keeps the original";
}

TEST_F(RenameCli, EveryCommandThatSavesIsRefusedWhileAnotherProgramHoldsTheLevelsLock) {
    const std::string values = "group Rock = { int Ammo = 1 }";
    test::WriteBytes(dir.File("values.txt"), std::vector<uint8_t>(values.begin(), values.end()));
    const std::string script = dir.File("move.txt");
    // The script saves halfway and then moves the object again, so a run with --save writes the
    // level twice.
    const std::string text = "select Rock\nmove 1 0 0\nsave\nmove 1 0 0\n";
    test::WriteBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
    const std::vector<uint8_t> before = test::ReadBytes(grf);
    // The lock belongs to this open file and lasts until it is closed. O_CLOEXEC keeps the
    // descriptor out of the programs the test starts, so it is the test alone that holds it.
    const int other = ::open(grf.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // LOCK_NB makes this fail at once instead of waiting, should something else hold the lock.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // --force replaces a file changed since the load, never a save under way.
    for (const std::vector<std::string>& args : {
             // The five ways to save a level from the command line that this test covers; resave
             // is run without --force, the others with it.
             std::vector<std::string>{"resave", grf},
             std::vector<std::string>{"rename", grf, "Crate-01", "Barrel-01", "--force"},
             std::vector<std::string>{"place", grf, "Rock", "--scale", "2", "--force"},
             std::vector<std::string>{"set-values", grf, "Rock", dir.File("values.txt"), "--force"},
             std::vector<std::string>{"edit", grf, "--script", script, "--save", "--force"},
         }) {
        SCOPED_TRACE(args[0]);
        CliResult r = RunCli(dir, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("'" + grf + "' is being saved by another program right now"), std::string::npos)
            << r.err;
    }
    // None of the five runs wrote to the file while it was locked.
    EXPECT_EQ(test::ReadBytes(grf), before);
    ::close(other);
    // A script's own save is no change by someone else to the run's later save.
    CliResult r = RunCli(dir, {"edit", grf, "--script", script, "--save"});
    EXPECT_EQ(r.status, 0) << r.err;
}

// The "position" of the named instance in `instances --json`.
std::string PositionOf(const test::TempDir& dir, const std::string& grf, const std::string& name) {
    // Gives the text from the key up to the closing bracket, without it, for example
    // "position":[1,2,3 and is meant for comparing, not for reading numbers. An unknown name gives
    // an empty string.
    const CliResult r = RunCli(dir, {"instances", grf, "--json"});
    const size_t at = r.out.find("\"name\":\"" + name + "\"");
    if (at == std::string::npos) return {};
    // The search starts at the name, so it relies on the position being written after the name in
    // each instance.
    const size_t position = r.out.find("\"position\":", at);
    return r.out.substr(position, r.out.find(']', position) - position);
}

TEST_F(RenameCli, TwoEditsSavedAtOnceNeverBothSucceedWithOneLost) {
    // The two scripts move different objects, so it can be told afterwards whose edit is in the
    // file.
    const std::string moveRock = "select Rock\nmove 1 0 0\n", moveTree = "select Tree-14\nmove 0 1 0\n";
    test::WriteBytes(dir.File("rock.txt"), std::vector<uint8_t>(moveRock.begin(), moveRock.end()));
    test::WriteBytes(dir.File("tree.txt"), std::vector<uint8_t>(moveTree.begin(), moveTree.end()));
    // Taken once, before the trials. They remain valid because each trial makes the same demo
    // level again.
    const std::string rockBefore = PositionOf(dir, grf, "Rock"), treeBefore = PositionOf(dir, grf, "Tree-14");
    ASSERT_FALSE(rockBefore.empty() || treeBefore.empty());
    // Chance decides how the two programs overlap, so several trials give different overlaps an
    // opportunity to occur.
    for (int trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        // The level of the last trial has been edited, and make-demo would refuse to replace it
        // without --force.
        std::filesystem::remove_all(dir.File("demo"));
        ASSERT_EQ(RunCli(dir, {"make-demo", dir.File("demo")}).status, 0);
        // Both started before either has loaded the level.
        auto start = [&](const char* script, const char* err) {
            // popen returns while the program is still running, so the second one can start beside
            // the first. Each has an error file of its own, which keeps the two messages apart.
            return ::popen((std::string(KORVEX_CLI_PATH) + " edit " + grf + " --script " + dir.File(script) +
                            " --save >/dev/null 2>" + dir.File(err))
                               .c_str(),
                           "r");
        };
        std::FILE* rock = start("rock.txt", "rock.err");
        std::FILE* tree = start("tree.txt", "tree.err");
        ASSERT_TRUE(rock && tree);
        // pclose waits for the program to end and returns its wait status, from which WEXITSTATUS
        // takes the exit code.
        const int rockStatus = WEXITSTATUS(::pclose(rock)), treeStatus = WEXITSTATUS(::pclose(tree));
        // Whichever is saved keeps its edit; one refused says why and changed nothing.
        for (const auto& [status, err, name, before] :
             {std::tuple(rockStatus, "rock.err", "Rock", rockBefore),
              std::tuple(treeStatus, "tree.err", "Tree-14", treeBefore)}) {
            const std::string text = test::ReadText(dir.File(err));
            if (status == 0) {
                // Status 0 is a promise that the edit is in the file. Both programs may give it,
                // if one loads the level after the other has saved; then both edits must be there.
                EXPECT_NE(PositionOf(dir, grf, name), before) << name << " lost its edit";
            } else {
                EXPECT_EQ(status, 2);
                // Timing decides which refusal is given: the first if the other program has
                // finished its save, the second if it is in the middle of it.
                EXPECT_TRUE(text.find("has changed on disk since the level was loaded") !=
                                std::string::npos ||
                            text.find("is being saved by another program right now") != std::string::npos)
                    << text;
            }
        }
    }
}

TEST_F(RenameCli, ANameInUseOrAnUnknownObjectChangesNothing) {
    const std::vector<uint8_t> before = test::ReadBytes(grf);
    // Crate-02 keeps the mesh's name and asks for a number that a copy already has. Rock-01 below
    // asks for the name of another mesh, which is a different refusal.
    CliResult r = RunCli(dir, {"rename", grf, "Crate-01", "Crate-02"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Instance number already used."), std::string::npos) << r.err;
    r = RunCli(dir, {"rename", grf, "Crate-01", "Rock-01"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Mesh name already used."), std::string::npos) << r.err;
    r = RunCli(dir, {"rename", grf, "NoSuchThing", "X"});
    EXPECT_EQ(r.status, 2);
    // Checked after all three refusals: none of them may rewrite the file, not even with the same
    // content changed back.
    EXPECT_EQ(test::ReadBytes(grf), before);
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

TEST_F(RenameCli, PlaceSetsWhatIsGivenAndKeepsTheRest) {
    // The hyphen of -2 does not make it an option, and the scale is saved as 2, without the sign.
    CliResult r = RunCli(dir, {"place", grf, "Rock", "--position", "1,2,3", "--scale", "-2"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli(dir, {"instances", grf, "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("\"name\":\"Rock\"");
    ASSERT_NE(at, std::string::npos);
    // Cuts the entry at the first closing brace, so the position and the scale have to stand
    // between the name and that brace.
    const std::string rock = r.out.substr(at, r.out.find('}', at) - at);
    EXPECT_NE(rock.find("\"position\":[1,2,3]"), std::string::npos) << rock;
    EXPECT_NE(rock.find("\"scale\":2"), std::string::npos) << rock;

    // The cases are a position of two numbers, an unknown object, a scale that is no number and
    // one that is too large. The value 3e38 still fits a float, whose limit is about 3.4e38, so it
    // is not refused for being unreadable.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"place", grf, "Rock", "--position", "1,2"},
          std::vector<std::string>{"place", grf, "Nothing", "--scale", "2"},
          std::vector<std::string>{"place", grf, "Rock", "--scale", "x"},
          // Its sub-objects would be scaled beyond range.
          std::vector<std::string>{"place", grf, "House-00", "--scale", "3e38"}})
        EXPECT_EQ(RunCli(dir, args).status, 2) << args[3];
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

TEST_F(RenameCli, SetValuesReadsTheConsoleTextFormIntoTheTable) {
    test::WriteBytes(dir.File("gun.txt"), {});
    const std::string text = "group Gun-00 = {\n    string Class = \"CGun\"\n    int Ammo = 77\n}\n";
    test::WriteBytes(dir.File("gun.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    CliResult r = RunCli(dir, {"set-values", grf, "Gun-00", dir.File("gun.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunCli(dir, {"values", grf});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("group Gun-00 = {");
    ASSERT_NE(at, std::string::npos);
    // The cut ends before the closing brace, so the expected text has none. Any value left over
    // from the old group would show up as an extra line.
    EXPECT_EQ(r.out.substr(at, r.out.find('}', at) - at),
              "group Gun-00 = {\n    string Class = \"CGun\"\n    int Ammo = 77\n");

    // The text is well formed, and its being on one line is no obstacle. What is refused is a main
    // group whose name is not that of the object it is meant for.
    const std::string renamed = "group Other-00 = { int Ammo = 1 }";
    test::WriteBytes(dir.File("bad.txt"), std::vector<uint8_t>(renamed.begin(), renamed.end()));
    r = RunCli(dir, {"set-values", grf, "Gun-00", dir.File("bad.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("name of the main group has changed"), std::string::npos) << r.err;
}

// The heights the viewer's own terrain gives for the same level and camera.
std::string HeightsInProcess(const std::string& grf, const std::string& pid, const std::string& swp,
                             const Vec3* camera, const std::vector<std::pair<float, float>>& points) {
    // Takes the steps of a level load in their order: the paths, the models, the sub-objects and
    // then the terrain made from them. A null camera stands for the viewer position the session
    // has after the load.
    test::ScriptedUi ui;
    Session session(ui, Settings("unused.ini"));
    session.level.grfPath = grf;
    session.level.pidPath = pid;
    session.level.swpPath = swp;
    session.level.levelName = "korvexdemo";
    // ASSERT cannot be used in a function that returns a value, so a failed load is recorded here
    // and the function goes on.
    EXPECT_TRUE(InitModels(session));
    SetupSubObjects(session);
    TerrainGrid grid;
    GenerateTerrain(grid, session.level, camera ? *camera : session.viewer.ViewerPosition, nullptr);
    std::string out;
    for (const auto& [x, y] : points) {
        char line[64];
        // The same four decimals as the command prints, because the two results are compared as
        // text.
        std::snprintf(line, sizeof line, "%.4f\n", grid.TerrainHeightAt(x, y));
        out += line;
    }
    return out;
}

TEST_F(LevelCli, TerrainPrintsTheGroundHeightAtEachPointInOrder) {
    // The first point comes again at the end: there must be one line for each point asked, in the
    // order given, with repeats kept.
    const std::vector<std::pair<float, float>> points = {{0, -40}, {22, 10}, {42, 62}, {-3000, 5}, {0, -40}};
    const std::string pid = dir.File("demo/korvexdemo-130.pid");
    // Mixes the forms "--at X,Y" and "--at=X,Y", which have to keep their common order.
    CliResult r = RunCli(dir, {"terrain", swp, "--at", "0,-40", "--at", "22,10", "--at=42,62", "--at",
                               "-3000,5", "--at", "0,-40"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, HeightsInProcess(grf, pid, swp, nullptr, points));
    // Around another camera the grid lies elsewhere: far points are no longer on its edge.
    const Vec3 camera{-2500.0f, 0.0f, 10.0f};
    // The same points as before, with the level named by its .grf this time. The camera's x begins
    // with a hyphen and must still be read as a value.
    r = RunCli(dir, {"terrain", grf, "--camera-position", "-2500,0,10", "--at", "0,-40", "--at", "22,10",
                     "--at", "42,62", "--at", "-3000,5", "--at", "0,-40"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, HeightsInProcess(grf, pid, swp, &camera, points));

    // Besides missing points and wrong counts of numbers this has "nan,1", which number parsers
    // commonly accept but which is no place on the ground. In the last case the level itself is
    // missing.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"terrain", swp},
                                                {"terrain", swp, "--at"},
                                                {"terrain", swp, "--at", "1"},
                                                {"terrain", swp, "--at", "1,2,3"},
                                                {"terrain", swp, "--at", "1,x"},
                                                {"terrain", swp, "--at", "nan,1"},
                                                {"terrain", swp, "--at", "1,2", "--camera-position", "1,2"},
                                                {"terrain", "--at", "1,2"}}) {
        CliResult b = RunCli(dir, bad);
        EXPECT_EQ(b.status, 2) << bad.back();
        // No height may be printed before the arguments have been found wrong.
        EXPECT_TRUE(b.out.empty());
        EXPECT_EQ(std::count(b.err.begin(), b.err.end(), '\n'), 1) << b.err;
    }
}

}  // namespace
}  // namespace korvex
