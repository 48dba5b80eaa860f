// korvex-cli's arguments as each command's table reads them: the help of every command, options
// that a command does not take, and the LEVEL OPTIONS of every command that loads a level.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::CliResult;

CliResult RunCli(const test::TempDir& dir, const std::vector<std::string>& args) {
    return test::RunCli(KORVEX_CLI_PATH, dir, args);
}

// Every file below the directory with its bytes (but the one where RunCli keeps standard error).
std::map<std::string, std::vector<uint8_t>> Snapshot(const test::TempDir& dir) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        const std::string path = entry.path().string();
        if (path == dir.File("stderr.txt")) continue;
        files[path] = entry.is_regular_file() ? test::ReadBytes(path) : std::vector<uint8_t>{};
    }
    return files;
}

// The commands that korvex-cli --help lists: the first word of each line of its command list.
std::vector<std::string> ListedCommands(const test::TempDir& dir) {
    const CliResult r = RunCli(dir, {"--help"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> commands;
    std::istringstream lines(r.out.substr(r.out.find("\ncommands:\n") + 11));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        const std::string name = line.substr(2, line.find(' ', 2) - 2);
        if (commands.empty() || commands.back() != name) commands.push_back(name);
    }
    return commands;
}

class OptionsCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RunCli(dir, {"make-demo", dir.File("demo")}).status, 0);
        swp = dir.File("demo/korvexdemo-130.swp");
        grf = dir.File("demo/korvexdemo.grf");
    }
    test::TempDir dir;
    std::string swp, grf;
};

// Also where the arguments would load and save the level, or write the demo: --help and -h print
// the same help and exit 0 with every file as it was. A command that takes LEVEL says what its
// LEVEL OPTIONS are.
TEST_F(OptionsCli, EveryCommandsHelpExitsZeroAndTouchesNoFile) {
    const std::vector<std::string> commands = ListedCommands(dir);
    ASSERT_NE(std::find(commands.begin(), commands.end(), "edit"), commands.end());
    ASSERT_NE(std::find(commands.begin(), commands.end(), "export-3ds"), commands.end());
    const auto before = Snapshot(dir);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const std::string target = command == "make-demo" ? dir.File("made") : swp;
        const CliResult help = RunCli(dir, {command, target, "--help", "--save", "--force"});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.err, "");
        EXPECT_EQ(help.out.rfind("usage: korvex-cli " + command + " ", 0), 0u) << help.out;
        // Alone, as -h, and after an argument the command refuses (the help still wins). A help
        // that failed would not write into the test's directory: -h comes after DIR.
        for (const std::vector<std::string>& args : {std::vector<std::string>{command, "--help"},
                                                     {command, target, "-h"},
                                                     {command, "--no-such-option", target, "--help"}}) {
            const CliResult r = RunCli(dir, args);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.out, help.out);
        }
        const std::string usage = help.out.substr(0, help.out.find('\n'));
        if (usage.find(" " + command + " LEVEL ") != std::string::npos) {
            EXPECT_NE(usage.find("[LEVEL OPTIONS]"), std::string::npos) << usage;
            for (const char* option : {"\n  --grf FILE ", "\n  --pid FILE ", "\n  --swp FILE ",
                                       "\n  --no-nonvisual ", "\n  --detail low|medium|high|maximum"})
                EXPECT_NE(help.out.find(option), std::string::npos) << option;
        }
    }
    EXPECT_EQ(Snapshot(dir), before);
}

// An option that is not in the command's table, a flag given a value and an option without
// its value end the command before it reads or writes anything, in one line that names the
// command and the option.
TEST_F(OptionsCli, AnOptionTheCommandDoesNotTakeIsRefused) {
    const std::string out = dir.File("out");
    std::filesystem::create_directory(out);
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"info", swp, "--out", out}, "unknown option --out"},
        {{"instances", swp, "--out", out}, "unknown option --out"},
        {{"model", swp, "Crate-01", "--out", out}, "unknown option --out"},
        {{"export-info", swp, "--out", out, "--json"}, "unknown option --json"},
        {{"resave", swp, "--json"}, "unknown option --json"},
        {{"resave", swp, "--out", out}, "unknown option --out"},
        {{"render", swp, "--output", dir.File("out/x.png"), "--json"}, "unknown option --json"},
        {{"summary", swp, "--detail", "low"}, "unknown option --detail"},
        {{"blocks", grf, "--no-nonvisual"}, "unknown option --no-nonvisual"},
        {{"values", grf, "--json"}, "unknown option --json"},
        {{"recover", "--grf", grf}, "unknown option --grf"},
        {{"make-demo", dir.File("out/demo"), "--json"}, "unknown option --json"},
        {{"export-info", swp, "--no-nonvisual=yes", "--out", out}, "option --no-nonvisual takes no value"},
        {{"resave", swp, "--grf"}, "option --grf needs a value"},
    };
    const auto before = Snapshot(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.error);
        const CliResult r = RunCli(dir, c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("korvex-cli: " + c.args[0] + ": " + c.error, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_EQ(Snapshot(dir), before);
}

// The level's files under names of their own, found only through --grf, --pid and --swp; a
// bad --detail after --no-nonvisual is refused by each command, so each reads both.
TEST_F(OptionsCli, EveryCommandThatLoadsALevelTakesTheLevelOptions) {
    namespace fs = std::filesystem;
    fs::create_directory(dir.File("files"));
    fs::create_directory(dir.File("out"));
    fs::copy_file(grf, dir.File("files/a.grf"));
    fs::copy_file(dir.File("demo/korvexdemo.scn"), dir.File("files/a.scn"));
    fs::copy_file(dir.File("demo/korvexdemo-130.pid"), dir.File("files/b.pid"));
    fs::copy_file(swp, dir.File("files/c.swp"));
    const std::string values = "group Gun-00 = {\n    string Class = \"CGun\"\n    int Ammo = 5\n}\n";
    test::WriteBytes(dir.File("gun.txt"), std::vector<uint8_t>(values.begin(), values.end()));
    const std::string script = "select Crate-01\nmove 1 0 0\n";
    test::WriteBytes(dir.File("script.txt"), std::vector<uint8_t>(script.begin(), script.end()));

    const std::string level = dir.File("ghost-130.swp");  // no such file, nor any beside it
    const std::vector<std::string> levelOptions = {
        "--grf", dir.File("files/a.grf"), "--pid",    dir.File("files/b.pid"),
        "--swp", dir.File("files/c.swp"), "--detail", "low"};
    const std::vector<std::vector<std::string>> cases = {
        {"info"},
        {"instances"},
        {"model", "Crate-01"},
        {"export-info", "--out", dir.File("out")},
        {"export-3ds", "--select", "Crate-01", "--output", dir.File("out/crate.3ds")},
        {"object-info", "Crate-01"},
        {"export-gltf", "--output", dir.File("out/level.glb")},
        {"resave"},
        {"rename", "Tree-14", "Tree-90"},
        {"set-values", "Gun-00", dir.File("gun.txt")},
        {"edit", "--script", dir.File("script.txt"), "--save"},
        {"place", "Crate-01", "--position", "1,2,3"},
        {"terrain", "--at", "0,0"},
        {"render", "--output", dir.File("out/view.png"), "--resolution", "64,48", "--frames", "1"},
        {"pick", "--at", "10,10", "--resolution", "64,48"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        std::vector<std::string> args = {c[0], level};
        args.insert(args.end(), c.begin() + 1, c.end());
        std::vector<std::string> paths = args;
        paths.insert(paths.end(), levelOptions.begin(), levelOptions.end());
        const CliResult r = RunCli(dir, paths);
        if (r.err.find("built without the renderer") != std::string::npos) continue;
        EXPECT_EQ(r.status, 0) << r.err;

        std::vector<std::string> bad = args;
        for (const char* a : {"--no-nonvisual", "--detail", "huge"}) bad.push_back(a);
        const CliResult refused = RunCli(dir, bad);
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "korvex-cli: " + c[0] + ": --detail must be low, medium, high or maximum\n");
    }
    // The saves went to the files given.
    EXPECT_TRUE(fs::exists(dir.File("files/a.grf.orig")));
    EXPECT_FALSE(fs::exists(dir.File("demo/korvexdemo.grf.orig")));
    EXPECT_FALSE(fs::exists(level));
}

}  // namespace
}  // namespace korvex
