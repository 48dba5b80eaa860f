// korvex-cli export-3ds and object-info on the demo level, and the exported file opened by
// another program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>

#include "export/Export3ds.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "support/Chunks3ds.h"
#include "support/TestSupport.h"
#include "ui/Log.h"

namespace korvex {
namespace {

using test::CliResult;
using test::CString3ds;

// Drives the command line tool through 3DS exports and object reports, and holds the results
// against three references: an export made in-process from the same level, the chunks parsed back
// from the written file, and the counts another importer prints. A test starts with its own
// temporary directory, in which SetUp makes the demo level, keeps its path in swp and creates an
// empty out directory. Run passes arguments to the tool, and Written then lists what appeared in
// out. LoadHere opens the same demo files in a Session, so that expected values can be taken from
// the level itself.
struct ExportCli : ::testing::Test {
    test::TempDir dir;
    std::string swp;
    void SetUp() override {
        CliResult r = test::RunCli(KORVEX_CLI_PATH, dir, {"make-demo", dir.File("demo")});
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
        // level that was not made.
        ASSERT_EQ(r.status, 0) << r.err;
        swp = dir.File("demo/korvexdemo-130.swp");
        // The tool does not create missing directories (an export to out/none/x.3ds is refused
        // below), and Written's directory iterator throws if out is absent.
        std::filesystem::create_directory(dir.File("out"));
    }
    CliResult Run(const std::vector<std::string>& args) { return test::RunCli(KORVEX_CLI_PATH, dir, args); }
    // Bare names without their directory, in a set: two exports into different directories can
    // then be compared whatever order the file system lists them in.
    std::set<std::string> Written() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.File("out")))
            names.insert(e.path().filename().string());
        return names;
    }
    // The demo level loaded here, as the viewer loads it.
    void LoadHere(Session& session) {
        session.level.swpPath = swp;
        session.level.grfPath = dir.File("demo/korvexdemo.grf");
        session.level.pidPath = dir.File("demo/korvexdemo-130.pid");
        session.level.levelName = "korvexdemo";
        // ASSERT_TRUE needs a function returning void. When the models cannot be loaded it leaves
        // LoadHere before SetupSubObjects, which works on the loaded session.
        ASSERT_TRUE(InitModels(session));
        SetupSubObjects(session);
    }
};

TEST_F(ExportCli, WritesTheSameFilesAsTheViewersExportWithTheDialogsOptions) {
    // The order matters: Crate-01 comes first and is looked for in the first node below. Four
    // instances make three meshes, as the two crates share one.
    const std::vector<std::string> names = {"Crate-01", "Crate-00", "Flowers01", "Raptor-00"};
    // --select takes the names that follow it up to the next option, so the names are appended
    // directly after it and --output ends the list.
    std::vector<std::string> args = {"export-3ds", swp, "--select"};
    args.insert(args.end(), names.begin(), names.end());
    for (const std::string& a :
         {std::string("--output"), dir.File("out/crates"), std::string("--no-center"),
          std::string("--values"), std::string("--bumpmaps"), std::string("--geom-type")})
        args.push_back(a);
    CliResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::set<std::string> written = Written();
    EXPECT_EQ(written.count("crates.3ds"), 1u);  // ".3ds" added as the dialog adds it
    EXPECT_EQ(written.count("crates.names.txt"), 1u);
    EXPECT_EQ(written.count("crates.values.txt"), 1u);

    // The viewer's command with the same choices, in the same order, into another directory.
    test::ScriptedUi ui;
    test::DebugCapture trace;
    Session session(ui, Settings(""));
    LoadHere(session);
    std::vector<InstanceId> ids;
    // The lookup is dereferenced without a check because the tool has just exported these same
    // names, and it exits with 2 for a name it does not find.
    for (const std::string& n : names) ids.push_back(FindInstanceByName(session.level, n)->id);
    // The answers for the options dialog and the file dialog are queued before ExportInstances3ds
    // runs, since it asks for them while it works.
    ui.export3dsOptions.push_back([](Export3dsOptionsChoice& c) {
        c = Export3dsOptionsChoice{false, true, true, true, true, true};
        return true;
    });
    std::filesystem::create_directory(dir.File("viewer"));
    ui.saveFiles.push_back(dir.File("viewer/crates.3ds"));
    ASSERT_EQ(ExportInstances3ds(session, ids, ids[0]), Export3dsResult::Written);
    std::set<std::string> viewer;
    for (const auto& e : std::filesystem::directory_iterator(dir.File("viewer")))
        viewer.insert(e.path().filename().string());
    // Comparing the sets first reports a file that one side lacks or has in excess; the loop after
    // it compares the bytes of the files the tool wrote.
    EXPECT_EQ(written, viewer);
    for (const std::string& f : written)
        EXPECT_EQ(test::ReadBytes(dir.File("out/" + f)), test::ReadBytes(dir.File("viewer/" + f))) << f;

    const std::vector<uint8_t> bytes = test::ReadBytes(dir.File("out/crates.3ds"));
    const test::Chunk3ds main = test::ParseFile3ds(bytes);
    // These pointers lead into main's tree of chunks, so main has to outlive them.
    const std::vector<const test::Chunk3ds*> nodes = main.First(0xB000)->All(0xB002);
    ASSERT_EQ(nodes.size(), 4u);
    const Instance* first = FindInstanceByName(session.level, "Crate-01");
    // Short node names are the letter i and the region index in at least four hex digits: index 26
    // gives "i001a".
    EXPECT_EQ(CString3ds(bytes, nodes[0]->First(0xB011)->dataStart), FormatText("i%04x", first->regionIndex));
    // The coordinates of the first key of a 3DS position track follow a 14-byte track header
    // (flags, 8 unused bytes, key count) and the key's own 6 bytes (frame number, flags): 14 + 6 =
    // 20. Three 4-byte floats follow.
    const size_t at = nodes[0]->First(0xB020)->dataStart + 20;
    test::ExpectNear(Vec3{test::F32At(bytes, at), test::F32At(bytes, at + 4), test::F32At(bytes, at + 8)},
                     first->position);                      // not centred
    EXPECT_EQ(main.First(0x3D3D)->All(0x4000).size(), 3u);  // the crates share a mesh
}

TEST_F(ExportCli, LongNamesWriteNoNamesFileAndFullObjectTakesTheSubObjects) {
    // The upper-case extension counts as an extension: the file is read back as out/gun.3DS, with
    // no second ".3ds" added.
    CliResult r = Run({"export-3ds", swp, "--select", "Gun-01", "--full-object", "--long-names", "--output",
                       dir.File("out/gun.3DS")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Written().count("gun.names.txt"), 0u);
    const std::vector<uint8_t> bytes = test::ReadBytes(dir.File("out/gun.3DS"));
    std::set<std::string> nodes;
    // The parsed file needs a name of its own. The loop walks pointers into it, and a temporary
    // inside the range expression could be destroyed before the first pass.
    const test::Chunk3ds file3ds = test::ParseFile3ds(bytes);
    for (const test::Chunk3ds* n : file3ds.First(0xB000)->All(0xB002))
        nodes.insert(CString3ds(bytes, n->First(0xB011)->dataStart));
    EXPECT_EQ(nodes.count("Gun-00"), 1u);  // the base object, not the copy named
    EXPECT_EQ(nodes.count("Gun-01"), 0u);
    EXPECT_EQ(nodes.count("GunBarrel-00"), 1u);
    // Gun-00 and GunBarrel-00 make two, so at least one further sub-object must have been taken
    // along.
    EXPECT_GT(nodes.size(), 2u);
}

TEST_F(ExportCli, BadArgumentsAndUnknownNamesExitWithTwoAndWriteNothing) {
    const std::string out = dir.File("out/x.3ds");
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The expected texts are parts of the message. The one for a failed write stops at the opening
    // quote, because the path after it changes with the temporary directory.
    const std::vector<Case> cases = {
        {{"export-3ds", swp, "--select", "Crate-00", "Nobody-07", "--output", out},
         "no instance named 'Nobody-07'"},
        {{"export-3ds", swp, "--output", out}, "--select NAME is required"},
        {{"export-3ds", swp, "--select", "--output", out}, "--select needs a NAME"},
        {{"export-3ds", swp, "--select", "Crate-00"}, "--output FILE.3ds is required"},
        {{"export-3ds", swp, "--select", "Crate-00", "--output", out, "--long-names",
          "--short-texture-names"},
         "--short-texture-names needs the short names"},
        {{"export-3ds", swp, "--select", "Crate-00", "--output", out, "--shiny"}, "unknown option --shiny"},
        {{"export-3ds", swp, "--select", "Crate-00", "Crate-01", "--full-object", "--output", out},
         "Please select a single object."},
        {{"export-3ds", swp, "--select", "Crate-00", "--output", dir.File("out/none/x.3ds")},
         "Could not export the 3DS file: could not write '"},
        {{"object-info", swp, "Nobody-07"}, "no instance named 'Nobody-07'"},
        {{"object-info", swp}, "missing arguments"},
    };
    // The cases share one out directory, which must still be empty after every run; a stray file
    // therefore fails its own case and the ones after it.
    for (const Case& c : cases) {
        CliResult r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_TRUE(Written().empty()) << c.error;
    }
}

TEST_F(ExportCli, ObjectInfoPrintsTheConsoleReport) {
    CliResult r = Run({"object-info", swp, "Crate-01"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Position, scale and names are fixed, while handles, rotation and geometry type may vary
    // within their format. The model is named Crate-00 although the instance is Crate-01, as the
    // crates share it.
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("^\nInstance: +[0-9]+ \"Crate-01\"\n  position: <-4.5, 14.3, 3.1>\n"
                          "  rotation: <[-0-9.]+, [-0-9.]+, [-0-9.]+>\n  scale:    1.00\n\n"
                          "Model: +[0-9]+ \"Crate-00\"\nSource geometry type: [12]\n")))
        << r.out;
    EXPECT_NE(r.out.find("\n\nFaces:\n<not shown>\n\nVerts:\n<not shown>\nVerts used:   "),
              std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

// `assimp info` (assimp-utils) as another program that opens the file: its meshes, nodes and
// materials are the ones exported.
TEST_F(ExportCli, AnotherProgramOpensTheExportWithItsMeshesNodesAndMaterials) {
    // The shell's command -v exits with a status other than 0 when it finds nothing, so the test
    // is skipped before any export is made.
    if (std::system("command -v assimp >/dev/null 2>&1") != 0)
        GTEST_SKIP()
            << "assimp (Debian package assimp-utils) is not installed; scripts/install-deps installs it";
    // Models whose textures differ, so that no two materials look alike to the importer.
    const std::vector<std::string> names = {"Crate-00", "Crate-01",  "Crate-02", "Gun-00",
                                            "Tree-00",  "Raptor-00", "Statue-00"};
    std::vector<std::string> args = {"export-3ds", swp, "--select"};
    args.insert(args.end(), names.begin(), names.end());
    args.push_back("--output");
    args.push_back(dir.File("out/demo.3ds"));
    CliResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;

    test::ScriptedUi ui;
    test::DebugCapture trace;
    Session session(ui, Settings(""));
    LoadHere(session);
    std::set<const Model*> models;
    size_t meshes = 0, materials = 0;
    std::set<int> textures;
    for (const std::string& n : names) {
        const Model* m = FindInstanceByName(session.level, n)->model;
        // A shared model is exported once, so its materials and meshes are counted at its first
        // instance and passed over at the next.
        if (!models.insert(m).second) continue;
        for (size_t j = 0; j < m->materials.size(); ++j) {
            ++materials;
            // Guards the choice of names above: if two materials had the same texture, the
            // importer could merge them and the counts would no longer compare.
            ASSERT_TRUE(
                textures.insert(TextureNumber(session.level.textures, m->materials[j].pidIndex)).second)
                << n;
            // Stops at the first face that uses the material. A model with three materials, two of
            // them on faces, adds 3 to materials and 2 to meshes.
            for (const Face& f : m->faces)
                if (f.material == static_cast<int32_t>(j)) {
                    ++meshes;  // the importer makes one mesh per material in use
                    break;
                }
        }
    }

    const std::string command = "cd '" + dir.File("out") + "' && assimp info demo.3ds 2>&1";
    std::string text;
    // If the pipe cannot be opened, text stays empty, count gives 0 for every label and the
    // comparisons below fail.
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        ASSERT_EQ(::pclose(p), 0) << text;
    }
    // The label has to start a line and be followed by a colon, so that it is not found inside a
    // longer one. A missing label counts as 0.
    auto count = [&](const char* label) {
        std::smatch m;
        return std::regex_search(text, m, std::regex(std::string("\n") + label + ": +([0-9]+)"))
                   ? std::stoul(m[1])
                   : 0ul;
    };
    // Instances keep a node each even where they share a mesh: 7 names and the root make 8.
    EXPECT_EQ(count("Nodes"), names.size() + 1) << text;  // and the importer's root
    EXPECT_EQ(count("Meshes"), meshes) << text;
    EXPECT_EQ(count("Materials"), materials) << text;
}

}  // namespace
}  // namespace korvex
