// korvex-cli render, run as a user runs it on the small demo level, without any display.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "export/PngFile.h"
#include "level/Settings.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"

namespace korvex {
namespace {

using test::CliResult;

CliResult RunCli(const test::TempDir& dir, const std::vector<std::string>& args) {
    return test::RunCli(KORVEX_CLI_PATH, dir, args);
}

// Averages red, green and blue over the picture on a scale of 0 to 255 and leaves alpha out: a
// single pure red pixel gives 255 / 3 = 85. An empty buffer divides zero by zero and yields NaN,
// which fails any greater-than check made on it.
double MeanBrightness(const std::vector<uint8_t>& rgba) {
    double sum = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) sum += rgba[i] + rgba[i + 1] + rgba[i + 2];
    return sum / (3.0 * double(rgba.size() / 4));
}

// Gives each test its own freshly written demo level in a temporary directory, which also receives
// the pictures. Tests may therefore damage or add files there without affecting one another.
class CliRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal assertion in SetUp keeps the test body from running, so no test goes on with a
        // level that was not written.
        ASSERT_TRUE(WriteDemoLevel(dir_.Path(), DemoOptions{}, &error)) << error;
        swp_ = DemoLevelPathsIn(dir_.Path()).swp;
    }
    test::TempDir dir_;
    std::string swp_;
};

TEST_F(CliRender, RefusesAnOutputThatIsAFileOfTheLevel) {
    const std::string link = dir_.File("view.png");
    // The output path has a different name from the level file and reaches it only through the
    // link, so comparing the two path strings would not notice the clash.
    std::filesystem::create_symlink(swp_, link);
    const std::vector<uint8_t> before = test::ReadBytes(swp_);
    CliResult r = RunCli(dir_, {"render", swp_, "--output", link, "--resolution", "64,48"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "korvex-cli: render: cannot write '" + link + "': it would replace '" + swp_ + "'\n");
    // The exit status alone would not show a file that was truncated before the refusal, hence the
    // comparison of its bytes.
    EXPECT_EQ(test::ReadBytes(swp_), before);
}

TEST_F(CliRender, WritesThePictureFromTheGivenCamera) {
    const std::string up = dir_.File("up.png");
    const std::string down = dir_.File("down.png");
    // A negative pitch looks up, so this picture is mostly sky; the second run uses +80 to look
    // down at the ground.
    CliResult r = RunCli(dir_, {"render", swp_, "--output", up, "--resolution", "200,150", "--pitch", "-80",
                                "--frames", "2", "--fps"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(" fps (2 frames"), std::string::npos) << r.out;
    // This run names the level by its GRF file instead of the SWP file, so both ways of opening it
    // are covered.
    r = RunCli(dir_, {"render", DemoLevelPathsIn(dir_.Path()).grf, "--output", down, "--resolution",
                      "200,150", "--camera-position", "0,-40,20", "--pitch", "80"});
    ASSERT_EQ(r.status, 0) << r.err;

    int width = 0, height = 0;
    std::vector<uint8_t> upPixels, downPixels;
    ASSERT_TRUE(ReadPngRgba(up, width, height, upPixels));
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
    ASSERT_TRUE(ReadPngRgba(down, width, height, downPixels));
    // The demo's sky is bright and its ground dark green.
    EXPECT_GT(MeanBrightness(upPixels), MeanBrightness(downPixels) + 40);
}

TEST_F(CliRender, TheDemosStartViewIsLitByASunFromAbove) {
    // The lower third holds the ground, the path and the tree trunks.
    auto lowerThird = [&](const char* lighting) {
        // The switch value is part of the file name, so the two runs do not overwrite each other's
        // picture.
        const std::string out = dir_.File(std::string("light-") + lighting + ".png");
        const CliResult r = RunCli(dir_, {"render", swp_, "--output", out, "--resolution", "200,150",
                                          "--frames", "1", "--lighting", lighting});
        // The ASSERT macros return without a value and cannot be used in a lambda that returns a
        // double, so failures here are recorded and the code runs on.
        EXPECT_EQ(r.status, 0) << r.err;
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(ReadPngRgba(out, width, height, pixels));
        // A row is 200 * 4 = 800 bytes. The copy starts at row 150 * 2 / 3 = 100, byte 80000, and
        // takes the last 50 rows.
        const size_t row = static_cast<size_t>(width) * 4;
        return MeanBrightness(
            std::vector<uint8_t>(pixels.begin() + static_cast<long>(row * (height * 2 / 3)), pixels.end()));
    };
    const double lit = lowerThird("on"), unlit = lowerThird("off");
    // A sun whose light travelled upwards left only the ambient light: 31 against 104.
    EXPECT_GT(lit, 70.0);
    // The second bound is relative: with an unlit mean of 100, the lit one must exceed 80.
    EXPECT_GT(lit, 0.8 * unlit);
}

TEST_F(CliRender, RefusesBadArguments) {
    const std::string png = dir_.File("x.png");
    // Each case pairs a command line with text that its error must contain, which shows that it
    // was refused for the intended reason and not for some other one.
    struct Case {
        std::vector<std::string> args;
        std::string reason;  // part of the error line
    };
    const std::vector<Case> cases = {
        {{"render", swp_}, "--output"},
        {{"render", swp_, "--output", png, "--resolution", "0,100"}, "--resolution"},
        {{"render", swp_, "--output", png, "--resolution", "100"}, "--resolution"},
        {{"render", swp_, "--output", png, "--camera-position", "1,2"}, "--camera-position"},
        {{"render", swp_, "--output", png, "--yaw", "east"}, "--yaw"},
        {{"render", swp_, "--output", png, "--frames", "0"}, "--frames"},
        {{"render", dir_.File("level.txt"), "--output", png}, "LEVEL"},
        // A failed load is reported for the file at fault, with the reason.
        {{"render", dir_.File("missing-130.swp"), "--output", png},
         "Could not load GRF file '" + dir_.File("missing.grf") + "': "},
        {{"render", swp_, "--output", png, "--pid", dir_.File("none-130.pid")},
         "Could not load PID file '" + dir_.File("none-130.pid") + "': "},
    };
    for (const Case& c : cases) {
        const CliResult r = RunCli(dir_, c.args);
        EXPECT_EQ(r.status, 2) << c.reason;
        // Exactly one newline means one error line, with no usage text or second message after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("korvex-cli: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // The more general wording must not appear in place of the message that names the file at
        // fault.
        EXPECT_EQ(r.err.find("cannot load '"), std::string::npos) << r.err;
    }
    // The cases that name an output all share x.png, so one look after the loop shows whether any
    // refused run wrote a picture.
    EXPECT_FALSE(test::ReadBytes(png).size());
}

// Runs korvex-cli from the directory, as a user there would (it reads korvex.ini there).
int RunCliIn(const test::TempDir& dir, const std::vector<std::string>& args) {
    // Wraps an argument in single quotes for the shell. A quote inside has to close the string,
    // add an escaped quote and open it again: it's becomes 'it'\''s'. Spaces and other special
    // characters then reach the program unchanged.
    auto quote = [](const std::string& a) {
        std::string q = "'";
        for (char c : a) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    // The program runs only if cd succeeds; otherwise the non-zero status of cd is what comes
    // back. Both display variables are removed so that the run cannot lean on a desktop session.
    std::string cmd =
        "cd " + quote(dir.Path()) + " && env -u DISPLAY -u WAYLAND_DISPLAY " + quote(KORVEX_CLI_PATH);
    for (const std::string& a : args) cmd += " " + quote(a);
    const int raw = std::system((cmd + " 2>/dev/null").c_str());
    // std::system returns a wait status, not an exit code. -1 lies outside the range 0 to 255 of
    // real exit codes, so an abnormal end cannot pass for success.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST_F(CliRender, FollowsTheViewersSettingsAndTheSwitchesOverrideThem) {
    // Looking down at the ground: no sky, whose clouds drift with the clock.
    auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args = {"render",       swp_,      "--output",          dir_.File(name),
                                         "--resolution", "160,120", "--camera-position", "0,-40,20",
                                         "--pitch",      "80",      "--frames",          "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(RunCliIn(dir_, args), 0);
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
        EXPECT_TRUE(ReadPngRgba(dir_.File(name), width, height, pixels));
        return pixels;
    };
    const std::vector<uint8_t> terrain = render("a.png", {});
    const std::vector<uint8_t> meshes = render("b.png", {"--terrain-objects", "on"});
    // The switch has to change the picture, or the equality checks further down would hold whether
    // or not the settings were read.
    EXPECT_NE(terrain, meshes);
    EXPECT_NE(render("c.png", {"--fog", "off"}), terrain);

    // The same switch in korvex.ini, in the directory it runs from.
    Settings settings(dir_.File("korvex.ini"));
    // Set only now, after the first three pictures, which were rendered without this setting. From
    // here on a run without the switch must match b.png pixel for pixel, and one with the switch
    // off must match a.png.
    ASSERT_TRUE(settings.Set(setting::kDrawTerrainInsts, true));
    EXPECT_EQ(render("d.png", {}), meshes);
    EXPECT_EQ(render("e.png", {"--terrain-objects", "off"}), terrain);

    // Only the exact lower-case words count: an empty value and ON are refused as well.
    for (const char* bad : {"yes", "", "ON"}) {
        const CliResult r =
            RunCli(dir_, {"render", swp_, "--output", dir_.File("x.png"), "--object-shadows", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--object-shadows must be on or off"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace korvex

namespace korvex {
namespace {

// Reuses the demo level set up by CliRender while reporting the pick tests under their own suite
// name.
class CliPick : public CliRender {};

TEST_F(CliPick, AClickAndAShiftClickSelectAsTheViewerDoes) {
    // Looking down the start view's left side, a gun stands in front of the camera.
    CliResult r = RunCli(dir_, {"pick", swp_, "--at", "150,300"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The face number after the prefix is left open.
    EXPECT_EQ(r.out.rfind("{\"primary\":\"Gun-01\",\"pickedFace\":", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\"selected\":[\"Gun-01\"]"), std::string::npos) << r.out;
    // The table text is itself a JSON string, so its inner quotes arrive with a backslash in
    // front.
    EXPECT_NE(r.out.find("ValueTable for instance 90 \\\"Gun-01\\\""), std::string::npos) << r.out;

    r = RunCli(dir_, {"pick", swp_, "--at", "150,300", "--shift"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Shift widens the click from one gun to four instances, listed in name order.
    EXPECT_NE(r.out.find("\"selected\":[\"Gun-00\",\"Gun-01\",\"GunBarrel-00\",\"GunShield-00\"]"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Selected 4 instances:"), std::string::npos) << r.out;

    // Ctrl on nothing keeps what --select chose; the sky is nothing.
    r = RunCli(dir_, {"pick", swp_, "--at", "400,20", "--ctrl", "--select", "Gun-01", "--select", "Rock"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The first name given with --select stays the primary one.
    EXPECT_NE(r.out.find("\"primary\":\"Gun-01\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"selected\":[\"Gun-01\",\"Rock\"]"), std::string::npos) << r.out;
}

TEST_F(CliPick, ADragSelectsWhatLiesInsideTheRectangle) {
    CliResult r = RunCli(dir_, {"pick", swp_, "--at", "0,0", "--rect", "800,600"});
    ASSERT_EQ(r.status, 0) << r.err;
    // A drag picks no single face, and the output reports 0 for it.
    EXPECT_NE(r.out.find("\"pickedFace\":0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"Gun-01\""), std::string::npos) << r.out;
    // The quotes are part of the search text, so a longer name that merely contains Tile0000 would
    // not match.
    EXPECT_EQ(r.out.find("\"Tile0000\""), std::string::npos) << "terrain objects are not in the drawn list";
}

TEST_F(CliPick, RefusesBadArguments) {
    // In order: no position, one coordinate, a fraction, a non-number, a switch without its value,
    // an unknown instance, an unknown switch and a missing level.
    const std::vector<std::vector<std::string>> cases = {
        {"pick", swp_},
        {"pick", swp_, "--at", "1"},
        {"pick", swp_, "--at", "1.5,2"},
        {"pick", swp_, "--at", "1,2", "--rect", "x,2"},
        {"pick", swp_, "--at", "1,2", "--select"},
        {"pick", swp_, "--at", "1,2", "--select", "NoSuchThing"},
        {"pick", swp_, "--at", "1,2", "--bogus"},
        {"pick", dir_.File("missing.swp"), "--at", "1,2"},
    };
    for (const auto& args : cases) {
        const CliResult r = RunCli(dir_, args);
        EXPECT_EQ(r.status, 2) << args.back() << ": " << r.err;
        EXPECT_NE(r.err.find("korvex-cli"), std::string::npos) << args.back();
    }
}

}  // namespace
}  // namespace korvex
