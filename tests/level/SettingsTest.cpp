/*
 * Checks how settings are read from and written to the ini file: defaults, length limits, option
 * flags, window placement, the selection colour and where the files live. Most tests use a file in
 * a temporary directory and compare either the value read back or the exact text left in the file.
 * The last test changes the working directory of the process and has to change it back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "level/Settings.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// Writes the text unchanged, so the line ends in a test are the ones in the file.
void WriteText(const std::string& path, const std::string& text) {
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

TEST(Settings, MissingFileGivesTheDefaultOfEveryKey) {
    test::TempDir dir;
    Settings s(dir.File("korvex.ini"));
    struct BoolCase {
        BoolSetting setting;
        bool expected;
    } bools[] = {
        {setting::kDisplayFPS, false},
        {setting::kDisplayLocation, true},
        {setting::kTerrainShadows, true},
        {setting::kObjectShadows, false},
        {setting::kFog, true},
        {setting::kDrawTerrainInsts, false},
        {setting::kAlternatePickingHack, false},
        {setting::kLoadAllInsts, true},
        {setting::kUseHighTerrainTexDetail, false},
        {setting::kUseCompressedTextures, false},
        {setting::kLoadBumpmaps, false},
        {setting::kCenterObjects, true},
        {setting::kShortNames, true},
        {setting::kTextureNames, true},
        {setting::kValues, false},
        {setting::kBumpmaps, false},
        {setting::kExtractGeomType, false},
    };
    // The key is printed on failure, since the loop alone would not tell which setting differs.
    for (const BoolCase& c : bools) EXPECT_EQ(s.Get(c.setting), c.expected) << c.setting.key;
    EXPECT_EQ(s.Get(setting::kTextureDetail), 2);
    EXPECT_EQ(s.Get(setting::kConsoleX), 0);
    EXPECT_EQ(s.Get(setting::kConsoleY), 0);
    EXPECT_EQ(s.Get(setting::kSelectionColour), "0xFF80C0");
    EXPECT_EQ(s.Get(setting::kRecentSWP), "");
    // The default is a single backslash, not an empty path.
    EXPECT_EQ(s.Get(setting::kRecent3DS), "\\");
    EXPECT_FALSE(s.ReadWindowPlacement(44));

    OptionFlags f = s.ReadOptions();
    EXPECT_FALSE(f.DisplayFPS);
    EXPECT_TRUE(f.DisplayLocation && f.TerrainShadows && f.Fog);
    EXPECT_FALSE(f.ObjectShadows || f.DrawTerrainInsts || f.AlternatePickingHack);
}

TEST(Settings, StoredValuesAreReadBackAndNonZeroIsOn) {
    test::TempDir dir;
    Settings s(dir.File("korvex.ini"));
    // The path of 300 characters is longer than the reader accepts: 255 are kept here, while
    // kRecent3DS below keeps 259.
    WriteText(s.Path(),
              "[Options]\nFog=0\nObjectShadows=7\n[Paths]\nRecentSWP=" + std::string(300, 'p') + "\n");
    EXPECT_FALSE(s.Get(setting::kFog));
    EXPECT_TRUE(s.Get(setting::kObjectShadows));
    EXPECT_EQ(s.Get(setting::kRecentSWP), std::string(255, 'p'));

    OptionFlags f;
    f.DisplayFPS = true;
    f.Fog = false;
    ASSERT_TRUE(s.WriteOptions(f));
    OptionFlags back = s.ReadOptions();
    EXPECT_TRUE(back.DisplayFPS);
    EXPECT_FALSE(back.Fog);
    // The file held 7 for this flag before, so writing the options replaces flags that the caller
    // did not touch.
    EXPECT_FALSE(back.ObjectShadows);
    EXPECT_NE(test::ReadText(s.Path()).find("DisplayFPS=1\r\n"), std::string::npos);

    ASSERT_TRUE(s.Set(setting::kRecent3DS, std::string(300, 'q')));
    EXPECT_EQ(s.Get(setting::kRecent3DS), std::string(259, 'q'));
    ASSERT_TRUE(s.Set(setting::kConsoleY, -40));
    EXPECT_EQ(s.Get(setting::kConsoleY), -40);

    const std::vector<uint8_t> placement{44, 0, 0, 0, 1, 2, 3};
    ASSERT_TRUE(s.WriteWindowPlacement(placement));
    // The stored size must match the size asked for: the 7 bytes come back for 7, and nothing
    // comes back for 8.
    EXPECT_EQ(s.ReadWindowPlacement(placement.size()), placement);
    EXPECT_FALSE(s.ReadWindowPlacement(placement.size() + 1));
}

// The text is read as a hexadecimal number up to the first character that does not fit, and the
// low 24 bits give red, green and blue. "12zz" is 0x12, so only blue is set; "-1" has all bits set
// and gives white; "1FF80C0" loses its leading 1. Texts that do not start with a number give the
// default colour, but "0x" counts as 0.
TEST(Settings, SelectionColorTextsGiveTheirColour) {
    struct Case {
        const char* text;
        int r, g, b;
    } cases[] = {
        {"0xFF80C0", 0xFF, 0x80, 0xC0}, {"ff0000", 0xFF, 0, 0},   {"0x00FF00", 0, 0xFF, 0},
        {"  0X0000ff  ", 0, 0, 0xFF},   {"zz", 0xFF, 0x80, 0xC0}, {"", 0xFF, 0x80, 0xC0},
        {"12zz", 0, 0, 0x12},           {"0x", 0, 0, 0},          {"-1", 0xFF, 0xFF, 0xFF},
        {"1FF80C0", 0xFF, 0x80, 0xC0},
    };
    for (const Case& c : cases) {
        SelectionColour col = ParseSelectionColour(c.text);
        EXPECT_FLOAT_EQ(col.r, c.r / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(col.g, c.g / 255.0f) << c.text;
        EXPECT_FLOAT_EQ(col.b, c.b / 255.0f) << c.text;
    }
    // A default-made colour is the same 0xFF80C0: 0x80 / 255 is about 0.502 and 0xC0 / 255 about
    // 0.753.
    SelectionColour pink;
    EXPECT_FLOAT_EQ(pink.r, 1.0f);
    EXPECT_NEAR(pink.g, 0.502f, 0.001f);
    EXPECT_NEAR(pink.b, 0.753f, 0.001f);
}

// Loading the colour also writes to the file: a missing key is created with the default text.
TEST(Settings, SelectionColorIsWrittenBackAsRead) {
    test::TempDir dir;
    Settings s(dir.File("korvex.ini"));
    SelectionColour c = s.LoadSelectionColour();
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_EQ(test::ReadText(s.Path()), "[Options]\r\nSelectionColor=0xFF80C0\r\n");

    // The text cannot be read as a colour, so the default is used, but the file keeps "zz". Only
    // the spaces around the equals sign go, which shows that the line was rewritten.
    WriteText(s.Path(), "[Options]\r\nSelectionColor = zz\r\n");
    c = s.LoadSelectionColour();
    EXPECT_NEAR(c.b, 0.753f, 0.001f);
    EXPECT_EQ(test::ReadText(s.Path()), "[Options]\r\nSelectionColor=zz\r\n");

    // The 16-character buffer keeps 15 of them, and those are what is written back.
    WriteText(s.Path(), "[Options]\r\nSelectionColor=0x0000FF000000000000\r\n");
    s.LoadSelectionColour();
    EXPECT_EQ(s.Get(setting::kSelectionColour), "0x0000FF0000000");
}

TEST(Settings, FilesStayInTheStartDirectory) {
    const std::string start = StartDirectory();
    ASSERT_FALSE(start.empty());
    EXPECT_EQ(SettingsFile(), StartDirectoryFile("korvex.ini"));
    EXPECT_EQ(SettingsFile().substr(0, start.size()), start);
    // 24 is the length of the expected ending, slash included.
    EXPECT_EQ(KnownValuesFile().substr(KnownValuesFile().size() - 24), "/Fendral.knownvalues.txt");

    test::TempDir dir;
    // The start directory must not follow a later change of the working directory.
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    EXPECT_EQ(StartDirectory(), start);
    EXPECT_EQ(SettingsFile(), StartDirectoryFile("korvex.ini"));
    // The working directory belongs to the whole process; leaving it in dir would affect later
    // tests and the removal of dir.
    ASSERT_EQ(::chdir(start.c_str()), 0);
}

}  // namespace
}  // namespace korvex
