// korvex-cli export-gltf on the demo level, its files checked by other programs: the Khronos
// glTF validator, assimp and Blender's own glTF importer. Those tools are installed by
// scripts/install-deps; without them the checks are skipped, except in CI, where their absence
// is a failure.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiny_gltf.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "export/PngFile.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::CliResult;

// Runs the command line tool through glTF export and import on demo levels, and checks the outcome
// against tinygltf, the tool's own reports, rendered pictures and outside programs. The export
// tests share one directory, filled once before the first of them, and must leave its files as
// they are. The import tests may change their level, so SetUp makes a new one for each. RunCli
// starts the tool and RunShell the outside programs; a test calls REQUIRE_TOOL before the part
// that needs such a program, and what stands before that call is checked without it.
CliResult RunCli(const test::TempDir& dir, const std::vector<std::string>& args) {
    return test::RunCli(KORVEX_CLI_PATH, dir, args);
}

struct Shell {
    // Stays -1 when the pipe cannot be opened and is set to -1 when the shell does not end by a
    // normal exit, so a comparison with 0 fails in both cases.
    int status = -1;
    std::string out;
};

// Runs a shell command line, standard error joined to the output.
Shell RunShell(const std::string& command) {
    Shell r;
    // The redirection binds to the last command of the line, so callers pass a single command.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    // pclose waits for the command and comes after its output has been read to the end; closing
    // earlier could stop a command that is still writing. It returns a wait status, not the exit
    // code: on Linux an exit with 2 arrives as 512, and WEXITSTATUS makes it 2 again.
    const int raw = pclose(pipe);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

// Unset, empty, "false" and "0" mean no; any other value means yes, be it "true" or "1".
bool InCi() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "false" && std::string(ci) != "0";
}

// True when the tool is there; otherwise the test is skipped (failed in CI).
#define REQUIRE_TOOL(available, what)                                                      \
    do {                                                                                   \
        if (!(available)) {                                                                \
            if (InCi()) FAIL() << what << " is missing; scripts/install-deps installs it"; \
            GTEST_SKIP() << what << " is not installed (scripts/install-deps)";            \
        }                                                                                  \
    } while (0)

// Holds both the validate.js that the tests run and the node_modules in which HaveValidator looks
// for the package.
const std::string kValidatorDir = std::string(KORVEX_SOURCE_DIR) + "/scripts/gltf-validator";

// Node alone is not enough: the validator is a package that has to be installed beside the script,
// so its package.json must open as well.
bool HaveValidator() {
    return RunShell("command -v node").status == 0 &&
           std::ifstream(kValidatorDir + "/node_modules/gltf-validator/package.json").good();
}

bool HaveAssimp() {
    return RunShell("command -v assimp").status == 0;
}

// Debian's Blender runs the system's Python, whose numpy its glTF importer needs. A python3 of
// another make first on PATH (pyenv) would hide that numpy from it, so /usr/bin comes first.
const std::string kSystemPath = "PATH=/usr/bin:$PATH ";

// Both checks use the PATH that the tests give Blender. Without it, the numpy found could belong
// to a python3 that Blender does not run.
bool HaveBlender() {
    return RunShell(kSystemPath + "command -v blender").status == 0 &&
           RunShell(kSystemPath + "python3 -c 'import numpy'").status == 0;
}

// The demo level and its exports, made once for the tests of this file.
class ExportGltfDemo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::TempDir;
        ASSERT_EQ(RunCli(*dir_, {"make-demo", dir_->File("demo")}).status, 0);
        const std::string level = dir_->File("demo/korvexdemo-130.swp");
        // The tests name these files themselves. The validator test lists all five and expects
        // five lines, so a new export has to be added there too.
        const std::vector<std::vector<std::string>> exports = {
            {"export-gltf", level, "--output", dir_->File("whole.glb")},
            {"export-gltf", level, "--output", dir_->File("whole.gltf")},
            {"export-gltf", level, "--select", "Tree-00", "Tree-01", "Crate-00", "House-00", "--output",
             dir_->File("selection.glb")},
            {"export-gltf", level, "--helpers", "--output", dir_->File("helpers.glb")},
            {"export-gltf", level, "--detail", "medium", "--output", dir_->File("medium.glb")},
        };
        for (const auto& args : exports) {
            const CliResult r = RunCli(*dir_, args);
            ASSERT_EQ(r.status, 0) << r.err;
        }
        // What korvex-cli reads from the level, for the checks of the files.
        const std::vector<std::pair<std::string, std::vector<std::string>>> reports = {
            {"instances.json", {"instances", level, "--json"}},
            {"info.json", {"info", level, "--json"}},
            {"textures.json", {"textures", dir_->File("demo/korvexdemo-130.pid"), "--json"}},
        };
        // The Blender script receives these reports by file name, and the test of helpers and
        // images reads two of them.
        for (const auto& [file, args] : reports) {
            const CliResult r = RunCli(*dir_, args);
            ASSERT_EQ(r.status, 0) << r.err;
            // The temporary stream is closed at the end of the statement, so the report is
            // complete on disk before a test opens it.
            std::ofstream(dir_->File(file)) << r.out;
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    // For .glb files only, as LoadBinaryFromFile does not take the text form. EXPECT_TRUE is used
    // because ASSERT_TRUE cannot stand in a function that returns a value; after a failed load the
    // test goes on with whatever was read.
    static tinygltf::Model Read(const std::string& name) {
        tinygltf::Model doc;
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        EXPECT_TRUE(loader.LoadBinaryFromFile(&doc, &err, &warn, dir_->File(name))) << err;
        return doc;
    }

    static test::TempDir* dir_;
};

// Filled by SetUpTestSuite and deleted by TearDownTestSuite, so the directory lasts just as long
// as the tests that share it.
test::TempDir* ExportGltfDemo::dir_ = nullptr;

TEST_F(ExportGltfDemo, TheValidatorFindsNoErrorAndNoWarning) {
    REQUIRE_TOOL(HaveValidator(), "Node.js with the glTF validator");
    const Shell r = RunShell("node " + kValidatorDir + "/validate.js " + dir_->File("whole.glb") + " " +
                             dir_->File("selection.glb") + " " + dir_->File("whole.gltf") + " " +
                             dir_->File("helpers.glb") + " " + dir_->File("medium.glb"));
    EXPECT_EQ(r.status, 0) << r.out;
    // Five files give five lines. A sixth would be a message about one of them and fails the test
    // even when the exit status is 0.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;  // the summaries alone
    EXPECT_NE(r.out.find("selection.glb: 0 errors, 0 warnings"), std::string::npos) << r.out;
}

TEST_F(ExportGltfDemo, AssimpOpensItWithTheExpectedCounts) {
    REQUIRE_TOOL(HaveAssimp(), "assimp (assimp-utils)");
    // A missing label gives -1, which no size can equal. The label becomes part of a regular
    // expression, so a caller must escape its special characters, as with "Textures
    // \\(embed\\.\\)".
    const auto count = [](const std::string& report, const std::string& what) {
        std::smatch m;
        return std::regex_search(report, m, std::regex("\n" + what + ": +([0-9]+)")) ? std::stoi(m[1]) : -1;
    };
    for (const char* name : {"whole.glb", "selection.glb"}) {
        SCOPED_TRACE(name);
        // The expected numbers come from the same file read by tinygltf, so two independent
        // readers have to agree and the demo level may grow without edits here.
        const tinygltf::Model doc = Read(name);
        size_t primitives = 0;
        for (const tinygltf::Mesh& mesh : doc.meshes) primitives += mesh.primitives.size();
        // As read, assimp makes one mesh per primitive and adds a root node and, unless it drops
        // it as unused, a default material.
        const Shell raw = RunShell("assimp info " + dir_->File(name) + " --raw");
        ASSERT_EQ(raw.status, 0) << raw.out;
        EXPECT_EQ(count(raw.out, "Nodes"), static_cast<int>(doc.nodes.size()) + 1);
        EXPECT_EQ(count(raw.out, "Meshes"), static_cast<int>(primitives));
        // Materials are compared after assimp's usual processing, which removes the unused default
        // one. Nodes and meshes were compared raw, as that processing can change them.
        const Shell processed = RunShell("assimp info " + dir_->File(name));
        ASSERT_EQ(processed.status, 0) << processed.out;
        EXPECT_EQ(count(processed.out, "Materials"), static_cast<int>(doc.materials.size()));
        EXPECT_EQ(count(processed.out, "Textures \\(embed\\.\\)"), static_cast<int>(doc.images.size()));
    }
    const tinygltf::Model selection = Read("selection.glb");
    ASSERT_EQ(selection.nodes.size(), 5u);  // and the sunlight
    EXPECT_EQ(selection.nodes[0].name, "Tree-00");
    EXPECT_EQ(selection.nodes[0].mesh, selection.nodes[1].mesh);  // two trees, one mesh
    // Four instances but three meshes: one for both trees, one for the crate and one for the
    // house.
    EXPECT_EQ(selection.meshes.size(), 3u);
}

TEST_F(ExportGltfDemo, NodesStandWhereTheInstancesAre) {
    const CliResult list = RunCli(*dir_, {"instances", dir_->File("demo/korvexdemo-130.swp")});
    ASSERT_EQ(list.status, 0) << list.err;
    const tinygltf::Model doc = Read("whole.glb");
    size_t checked = 0;
    for (const tinygltf::Node& node : doc.nodes) {
        // "   122 Tree-00   Tree-00   1   358  -8.00 -22.00 3.52"
        std::smatch m;
        // The groups catch the last three columns, the position. The line break in front and the
        // spaces around the name keep Tree-00 from matching inside a longer name.
        const std::regex row("\n *[0-9]+ " + node.name +
                             " +[^ ]+ +[0-9]+ +-?[0-9]+ +(-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)\n");
        if (node.name.find_first_of("$.*+?()[]{}|\\^") != std::string::npos ||
            !std::regex_search(list.out, m, row))
            continue;
        const double x = std::stod(m[1]), y = std::stod(m[2]), z = std::stod(m[3]);
        // glTF lets a node omit its translation, which then means zero; tinygltf leaves the vector
        // empty, and indexing it would read past its end.
        const std::vector<double> t =
            node.translation.empty() ? std::vector<double>{0, 0, 0} : node.translation;
        // The level has Z up and glTF has Y up, so (x, y, z) becomes (x, z, -y): the row -8.00
        // -22.00 3.52 is expected at (-8.00, 3.52, 22.00). The list prints two decimals, so
        // rounding alone can cost 0.005, just under the tolerance.
        EXPECT_NEAR(t[0], x, 0.006) << node.name;
        EXPECT_NEAR(t[1], z, 0.006) << node.name;
        EXPECT_NEAR(t[2], -y, 0.006) << node.name;
        ++checked;
    }
    // Nodes without a matching row were passed over; more than half must have been compared, or
    // the test could succeed without checking anything.
    EXPECT_GT(checked, doc.nodes.size() / 2);
}

TEST_F(ExportGltfDemo, HelpersOnlyWithTheSwitchAndImagesAtFullSizeUnlessDetailChooses) {
    const tinygltf::Model whole = Read("whole.glb");
    const tinygltf::Model helpers = Read("helpers.glb");
    // The demo's 21 non-visual objects and its occluder.
    const std::regex helperRow(
        "\"name\":\"([^\"]+)\",\"model\":\"[^\"]*\",\"objectHandle\":[0-9]+,"
        "\"category\":(4|8|16|32|32768),");
    // The pattern relies on name, model, objectHandle and category standing next to each other in
    // this order, so a change to the report's layout has to be followed here.
    const std::string list = test::ReadText(dir_->File("instances.json"));
    std::set<std::string> expected;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), helperRow); it != std::sregex_iterator();
         ++it)
        expected.insert((*it)[1]);
    EXPECT_EQ(expected.size(), 22u);
    std::set<std::string> inWhole;
    for (const tinygltf::Node& node : whole.nodes) inWhole.insert(node.name);
    for (const std::string& name : expected) EXPECT_EQ(inWhole.count(name), 0u) << name;
    // The added 1 is the Helpers node that holds them: 22 helpers make 23 more nodes than in
    // whole.glb.
    EXPECT_EQ(helpers.nodes.size(), whole.nodes.size() + expected.size() + 1);
    const auto parent = std::find_if(helpers.nodes.begin(), helpers.nodes.end(),
                                     [](const tinygltf::Node& n) { return n.name == "Helpers"; });
    ASSERT_NE(parent, helpers.nodes.end());
    std::set<std::string> children;
    for (int child : parent->children) children.insert(helpers.nodes[static_cast<size_t>(child)].name);
    // Equality works both ways: every helper hangs under that node, and nothing else does.
    EXPECT_EQ(children, expected);

    // Each image is its texture's full-size directory entry (size level 0), unless --detail
    // chooses: medium detail allows 64 texels a side.
    const std::string textures = test::ReadText(dir_->File("textures.json"));
    // [^}]* cannot cross a closing brace, so the index and the size level are taken from the same
    // entry.
    const std::regex entryRow("\\{\"index\":([0-9]+),[^}]*\"sizeLevel\":([0-9]+)\\}");
    // Keyed by the name an exported image carries: the entry with index 12 is stored under
    // "pid-12".
    std::map<std::string, int> sizeLevel;
    for (auto it = std::sregex_iterator(textures.begin(), textures.end(), entryRow);
         it != std::sregex_iterator(); ++it)
        sizeLevel["pid-" + (*it)[1].str()] = std::stoi((*it)[2]);
    ASSERT_FALSE(whole.images.empty());
    int largest = 0;
    for (const tinygltf::Image& image : whole.images) {
        // Must come before the lookup below, as operator[] would add an unknown name with the
        // value 0 and the size check would then pass.
        ASSERT_EQ(sizeLevel.count(image.name), 1u) << image.name;
        EXPECT_EQ(sizeLevel[image.name], 0) << image.name;
        largest = std::max({largest, image.width, image.height});
    }
    // Shows that the limit of 64 has something to cut: without a larger image here, the medium
    // export could pass by doing nothing.
    EXPECT_GT(largest, 64);
    // The range is a member of a temporary model, and binding it keeps the whole model alive until
    // the loop ends.
    for (const tinygltf::Image& image : Read("medium.glb").images) {
        EXPECT_LE(image.width, 64) << image.name;
        EXPECT_LE(image.height, 64) << image.name;
    }
}

TEST_F(ExportGltfDemo, BlenderImportsWhatTheViewerDrawsWithTheSunAndTheHelpersApart) {
    REQUIRE_TOOL(HaveBlender(), "Blender with numpy (blender, python3-numpy)");
    for (const auto& [file, mode] : {std::pair{"whole.glb", "plain"}, std::pair{"helpers.glb", "helpers"}}) {
        SCOPED_TRACE(file);
        // --python-exit-code makes Blender exit with 1 when the script raises an exception; by
        // default it would still exit with 0. --factory-startup keeps the user's own settings and
        // add-ons out. What follows the bare -- is left to the script.
        const Shell r = RunShell(kSystemPath + "blender -b --factory-startup --python-exit-code 1 --python " +
                                 KORVEX_SOURCE_DIR + "/tests/cli/gltf_blender_import.py -- " +
                                 dir_->File(file) + " " + dir_->File("instances.json") + " " +
                                 dir_->File("info.json") + " " + dir_->File("textures.json") + " " + mode);
        EXPECT_EQ(r.status, 0) << r.out;
        // The exit status alone would not show that the script ran, so its own result line is
        // looked for as well.
        EXPECT_NE(r.out.find("blender-import: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(": OK"), std::string::npos) << r.out;
    }
}

// korvex-cli import-gltf on a copy of the demo level: what the export wrote and what Blender
// writes come back as objects of the level, and other programs still read the level's export.
class ImportGltfDemo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunCli(dir, {"make-demo", dir.File("demo")}).status, 0);
        const CliResult r =
            RunCli(dir, {"export-gltf", level, "--select", "Crate-01", "--output", dir.File("crate.glb")});
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Starts the tool anew on the level file, so it reports what an import has saved, not what it
    // merely announced.
    std::string Model(const std::string& name) {
        const CliResult r = RunCli(dir, {"model", level, name, "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    test::TempDir dir;
    // Built from dir and therefore declared after it: members are initialised in the order of
    // their declaration.
    const std::string level = dir.File("demo/korvexdemo-130.swp");
    const std::string grf = dir.File("demo/korvexdemo.grf");
};

TEST_F(ImportGltfDemo, AnExportedObjectComesBackUnderANewNameAndTheLevelExportsClean) {
    const std::vector<uint8_t> before = test::ReadBytes(grf);
    CliResult r =
        RunCli(dir, {"import-gltf", level, dir.File("crate.glb"), "--name", "Chest-00", "--at", "1,2,3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The numbers fit a box whose sides share no vertices: 6 sides of 4 vertices make 24, and 6
    // sides of 2 triangles make 12.
    EXPECT_NE(r.out.find("'Chest-00': 24 vertices, 12 faces, 1 materials (1 textured), at 1,2,3 (not saved"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(test::ReadBytes(grf) == before) << "without --save nothing is written";
    // The same name is accepted again because the run without --save left no Chest-00 behind; an
    // existing name would be refused.
    r = RunCli(
        dir, {"import-gltf", level, dir.File("crate.glb"), "--name", "Chest-00", "--at", "1,2,3", "--save"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string chest = Model("Chest-00");
    // The report is JSON, where a backslash is written twice, and the C++ literal doubles both
    // again: four here stand for one in the texture's name.
    EXPECT_NE(chest.find("\"textureName\":\"textures\\\\Crate.tga\""), std::string::npos) << chest;

    // Placed after the checks of the import itself, so these run even where the validator is not
    // installed.
    REQUIRE_TOOL(HaveValidator(), "Node.js with the glTF validator");
    ASSERT_EQ(RunCli(dir, {"export-gltf", level, "--output", dir.File("after.glb")}).status, 0);
    const Shell v = RunShell("node " + kValidatorDir + "/validate.js " + dir.File("after.glb"));
    EXPECT_EQ(v.status, 0) << v.out;
    EXPECT_NE(v.out.find("after.glb: 0 errors, 0 warnings"), std::string::npos) << v.out;
}

TEST_F(ImportGltfDemo, RefusalsExitTwoAndLeaveTheLevelAsItWas) {
    const std::string crate = dir.File("crate.glb");
    // A binary glTF header and nothing more: the magic, version 2 and a total length of 200, both
    // little-endian, in a file of 12 bytes.
    test::WriteBytes(dir.File("bad.glb"), {'g', 'l', 'T', 'F', 2, 0, 0, 0, 200, 0, 0, 0});
    const std::vector<uint8_t> before = test::ReadBytes(grf);
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // All of them pass --save, so a refusal that came after the level was written would show in
    // the final comparison of the bytes.
    const Case cases[] = {
        {{"import-gltf", level, crate, "--save"}, "--name"},
        {{"import-gltf", level, crate, "--name", "Crate-01", "--save"},
         "Instance with that name already exists"},
        {{"import-gltf", level, crate, "--name", "X", "--mesh", "A", "--node", "B", "--save"}, "not both"},
        {{"import-gltf", level, crate, "--name", "X", "--mesh", "NoSuchMesh", "--save"}, "NoSuchMesh"},
        {{"import-gltf", level, dir.File("bad.glb"), "--name", "X", "--save"}, "bad.glb"},
        {{"import-gltf", level, dir.File("none.glb"), "--name", "X", "--save"}, "none.glb"},
        {{"import-gltf", level, crate, "--name", "X", "--at", "1,2", "--save"}, "--at must be X,Y,Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const CliResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(test::ReadBytes(grf) == before);
}

TEST_F(ImportGltfDemo, AMeshMadeInBlenderImportsTexturedWhereItsNameMatchesAndShows) {
    REQUIRE_TOOL(HaveBlender(), "Blender with numpy (blender, python3-numpy)");
    const std::string made = dir.File("made.glb");
    const Shell b = RunShell(kSystemPath + "blender -b --factory-startup --python-exit-code 1 --python " +
                             KORVEX_SOURCE_DIR + "/tests/cli/gltf_blender_make.py -- " + made + " Crate");
    ASSERT_EQ(b.status, 0) << b.out;
    // The start camera looks along +Y over the path, the ground about 3.9 high in front of it.
    const std::vector<std::string> view = {"--fog", "off", "--resolution", "320,240"};
    // False when this build has no renderer (the sanitizer builds).
    auto render = [&](const std::string& png) {
        // Both pictures are taken with the same view arguments, so what differs between them comes
        // from the imports.
        std::vector<std::string> args = {"render", level, "--output", dir.File(png)};
        args.insert(args.end(), view.begin(), view.end());
        const CliResult r = RunCli(dir, args);
        if (r.err.find("built without the renderer") != std::string::npos) return false;
        EXPECT_EQ(r.status, 0) << r.err;
        return true;
    };
    // Has to run before the first import that saves, or there would be no picture of the empty
    // place to compare with.
    const bool drawn = render("before.png");
    // The file holds two meshes and none is chosen, so the tool refuses and lists them. Nothing is
    // saved, which leaves the name BlenderCube free for the next run.
    CliResult r = RunCli(dir, {"import-gltf", level, made, "--name", "BlenderCube", "--save"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("choose one with --mesh: Cube, Suzanne"), std::string::npos) << r.err;
    // The cube goes to x = -2 and Suzanne to x = 2. For a camera looking along +Y, these are the
    // left and the right half of the picture.
    r = RunCli(dir, {"import-gltf", level, made, "--mesh", "Cube", "--name", "BlenderCube", "--at",
                     "-2,-32,5", "--save"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("12 faces, 1 materials (1 textured)"), std::string::npos) << r.out;
    r = RunCli(dir, {"import-gltf", level, made, "--node", "Suzanne", "--name", "Suzanne", "--at", "2,-32,5",
                     "--save"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Blender's monkey has 468 quads and 32 triangles, and as triangles that is 2 * 468 + 32 =
    // 968.
    EXPECT_NE(r.out.find("968 faces, 1 materials (0 textured)"), std::string::npos) << r.out;
    EXPECT_NE(Model("BlenderCube").find("\"textureName\":\"textures\\\\Crate.tga\""), std::string::npos);

    // Both stand in the view where nothing stood before.
    if (!drawn) return;
    render("after.png");
    int w = 0, h = 0, w2 = 0, h2 = 0;
    std::vector<uint8_t> a, c;
    ASSERT_TRUE(ReadPngRgba(dir.File("before.png"), w, h, a));
    ASSERT_TRUE(ReadPngRgba(dir.File("after.png"), w2, h2, c));
    // The loop reads both buffers with one index, so they must be equally long before it starts.
    ASSERT_EQ(a.size(), c.size());
    size_t left = 0, right = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Four bytes a pixel, row after row: in a picture 320 wide, x = 10 and y = 2 start at
            // 4 * (2 * 320 + 10) = 2600.
            const size_t at = 4 * (static_cast<size_t>(y) * w + x);
            int d = 0;
            // The bytes are promoted to int before the subtraction, so a negative difference is
            // kept and abs is right. Alpha, the fourth byte, is left out.
            for (int k = 0; k < 3; ++k) d += std::abs(a[at + k] - c[at + k]);
            // The three differences are added up: 10 in every channel makes 30 and is not counted
            // yet, which ignores slight changes of shade.
            if (d > 30) ++(x < w / 2 ? left : right);
        }
    // At 320 by 240 each half has 160 * 240 = 38400 pixels, so 300 is under one percent of it.
    EXPECT_GT(left, 300u) << "the cube";
    EXPECT_GT(right, 300u) << "Suzanne";
}

TEST(ExportGltfCli, BadArgumentsExitTwoAndWriteNothing) {
    test::TempDir dir;
    ASSERT_EQ(RunCli(dir, {"make-demo", dir.File("demo")}).status, 0);
    const std::string level = dir.File("demo/korvexdemo-130.swp");
    const std::string out = dir.File("out.glb");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Selecting nothing but a helper is an error that points to --helpers, since the file would
    // otherwise have nothing to hold.
    const Case cases[] = {
        {{"export-gltf", level, "--select", "NoSuchThing", "--output", out},
         "no instance named 'NoSuchThing'"},
        {{"export-gltf", level, "--select", "--output", out}, "--select needs a NAME"},
        {{"export-gltf", level, "--select", "StartTrigger", "--output", out},
         "only helpers (1), which are left out unless asked for; --helpers writes them"},
        {{"export-gltf", level}, "--output"},
        {{"export-gltf", level, "--output", dir.File("out.obj")}, "must end in .glb or .gltf"},
        {{"export-gltf", "--output", out}, ""},
        {{"export-gltf", dir.File("demo/none-130.swp"), "--output", out}, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A whole level leaves its helpers out; a failed write says nothing of them.
    ASSERT_EQ(::mkdir(dir.File("taken.glb").c_str(), 0755), 0);
    const CliResult r = RunCli(dir, {"export-gltf", level, "--output", dir.File("taken.glb")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("it is not a regular file (a directory)"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--helpers"), std::string::npos) << r.err;
    // One look after all runs is enough, because no case was meant to succeed: a file under either
    // name would have come from a refused command.
    EXPECT_FALSE(std::ifstream(out).good());
    EXPECT_FALSE(std::ifstream(dir.File("out.obj")).good());
}

}  // namespace
}  // namespace korvex
