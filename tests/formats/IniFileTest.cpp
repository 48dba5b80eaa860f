/*
 * Checks the INI reader and writer through files in temporary folders, and through an in-memory
 * IniFile for the byte order mark. The read tests share one sample full of irregular lines. The
 * write tests compare the whole resulting file, so a change to a line that should have been left
 * alone shows up too. The struct tests turn bytes into hex text with a checksum and back, directly
 * and through a file.
 */
#include <gtest/gtest.h>

#include "formats/IniFile.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

void WriteText(const std::string& path, const std::string& text) {
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Mixes \r\n with bare \n, ends without a line break and repeats the Options section. Both read
// tests use these exact values, so a changed line affects two case tables.
const char kSample[] =
    "; settings\r\n"
    "[Options]\r\n"
    "  DisplayFPS = 1  \r\n"
    "Name = \"  quoted  \"\n"
    "Single='x'\r\n"
    "Half=\"abc\r\n"
    "Empty=\r\n"
    "Bare\r\n"
    "Count=12ab\r\n"
    "Neg=  -5\r\n"
    "Hex=0x10\r\n"
    "Junk=ab\r\n"
    "Wrap=4294967295\r\n"
    "\r\n"
    "[ options ]\r\n"
    "Later=second section\r\n"
    "[Paths]\r\n"
    "RecentSWP=C:\\Levels\\be-130.swp";

TEST(IniFile, ReadsValuesTrimmedUnquotedAndCut) {
    test::TempDir dir;
    const std::string ini = dir.File("korvex.ini");
    WriteText(ini, kSample);
    struct Case {
        const char *section, *key;
        // The limit includes a place for a terminator: 5 returns the four characters C:\L, and 4
        // cuts the default to def.
        size_t maxChars;
        const char* expected;
    } cases[] = {
        {"OPTIONS", "displayfps", 16, "1"},
        {"Options", "Name", 16, "  quoted  "},
        {"Options", "Single", 16, "x"},
        {"Options", "Half", 16, "\"abc"},
        {"Options", "Empty", 16, ""},
        {"Options", "Bare", 16, ""},
        {"Options", "Later", 16, "default"},  // only the first matching section counts
        {"Options", "Missing", 16, "default"},
        {"Nowhere", "Name", 16, "default"},
        {"paths", "RECENTSWP", 256, "C:\\Levels\\be-130.swp"},
        {"Paths", "RecentSWP", 5, "C:\\L"},
        {"Paths", "Missing", 4, "def"},
        {"Paths", "RecentSWP", 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IniGetString(ini, c.section, c.key, "default", c.maxChars), c.expected)
            << c.section << "/" << c.key;
}

TEST(IniFile, ReadsIntegersAsThePrivateProfileFunctionsDo) {
    test::TempDir dir;
    const std::string ini = dir.File("korvex.ini");
    WriteText(ini, kSample);
    // Parsing stops at the first character that is no digit, so 12ab gives 12 and 0x10 gives 0.
    // Text without leading digits is 0, while an empty or missing value gives the default 77. Wrap
    // is 2^32 - 1, which becomes -1 in 32 bits.
    struct Case {
        const char* key;
        int expected;
    } cases[] = {
        {"DisplayFPS", 1}, {"Count", 12}, {"Neg", -5},  {"Hex", 0},      {"Junk", 0},
        {"Wrap", -1},      {"Empty", 77}, {"Bare", 77}, {"Missing", 77},
    };
    for (const Case& c : cases) EXPECT_EQ(IniGetInt(ini, "options", c.key, 77), c.expected) << c.key;
    EXPECT_EQ(IniGetInt(dir.File("absent.ini"), "Options", "DisplayFPS", 3), 3);
    EXPECT_EQ(ParseIniInt("+7"), 7);
    EXPECT_EQ(ParseIniInt("\t 3 4"), 3);
}

TEST(IniFile, WritesReplaceInPlaceAndKeepEveryOtherLine) {
    test::TempDir dir;
    const std::string ini = dir.File("korvex.ini");
    WriteText(ini,
              "; keep me\n"
              "[Options]\r\n"
              "   fog = 0   ; odd but kept\r\n"
              "DisplayFPS=1\n"
              "\r\n"
              "[Paths]\r\n"
              "RecentSWP=old");
    // The key keeps the file's spelling, fog, while the old value goes together with its
    // indentation and trailing comment.
    ASSERT_TRUE(IniWriteString(ini, "OPTIONS", "FOG", "1"));
    // A new key goes after the section's last filled line, ahead of the blank one.
    ASSERT_TRUE(IniWriteString(ini, "options", "ObjectShadows", "1"));
    // The last line has no line break, so one has to be added before the new key.
    ASSERT_TRUE(IniWriteString(ini, "Paths", "Recent3DS", "\\"));
    ASSERT_TRUE(IniWriteString(ini, "LoadLevelDlg", "TextureDetail", "2"));
    EXPECT_EQ(test::ReadText(ini),
              "; keep me\n"
              "[Options]\r\n"
              "fog=1\r\n"
              "DisplayFPS=1\n"
              "ObjectShadows=1\r\n"
              "\r\n"
              "[Paths]\r\n"
              "RecentSWP=old\r\n"
              "Recent3DS=\\\r\n"
              "[LoadLevelDlg]\r\n"
              "TextureDetail=2\r\n");
    EXPECT_EQ(IniGetInt(ini, "Options", "Fog", 0), 1);
}

TEST(IniFile, WriteCreatesTheFile) {
    test::TempDir dir;
    const std::string ini = dir.File("korvex.ini");
    ASSERT_TRUE(IniWriteInt(ini, "Console2Window", "X", -12));
    // The value is cut at its line break; written whole, it would add a line of its own to the
    // file.
    ASSERT_TRUE(IniWriteString(ini, "Console2Window", "Y", "line\r\nbreak"));
    EXPECT_EQ(test::ReadText(ini), "[Console2Window]\r\nX=-12\r\nY=line\r\n");
}

TEST(IniFile, AFileThatCannotBeReplacedIsLeftUnchanged) {
    test::TempDir dir;
    const std::string ini = dir.File("korvex.ini");
    WriteText(ini, "[Options]\nFog=0\n");
    {
        // The new file cannot be written whole, as on a full disk (also for a superuser).
        test::FileSizeLimit limit(8);
        // The present text is 16 bytes long, so neither new version fits into the 8 allowed.
        EXPECT_FALSE(IniWriteString(ini, "Options", "Fog", "1"));
        EXPECT_FALSE(IniWriteStruct(ini, "MainWindow", "WindowPlacement", {1, 2}));
    }
    EXPECT_EQ(test::ReadText(ini), "[Options]\nFog=0\n");

    EXPECT_FALSE(IniWriteString(dir.File("no/such/dir.ini"), "Options", "Fog", "1"));
}

TEST(IniFile, StructsCarryAChecksum) {
    const std::vector<uint8_t> bytes{0x01, 0xAB, 0xFF};
    // The last two digits are the low byte of the sum: 0x01 + 0xAB + 0xFF = 0x1AB gives AB.
    EXPECT_EQ(EncodeIniStruct(bytes), "01ABFFAB");
    EXPECT_EQ(EncodeIniStruct({}), "00");
    EXPECT_EQ(DecodeIniStruct("01ABFFAB", 3), bytes);
    EXPECT_EQ(DecodeIniStruct("01abffab", 3), bytes);
    EXPECT_EQ(DecodeIniStruct("00", 0), std::vector<uint8_t>{});
    // Three bytes need exactly eight digits, checksum included. The strings fail on a wrong sum,
    // missing or extra digits, a G, an odd length and no text.
    for (const char* bad : {"01ABFFAC", "01ABFF", "01ABFFAB00", "01ABFGAB", "01ABFFA", ""})
        EXPECT_FALSE(DecodeIniStruct(bad, 3)) << bad;
    EXPECT_FALSE(DecodeIniStruct("01ABFFAB", 2));

    test::TempDir dir;
    const std::string ini = dir.File("korvex.ini");
    EXPECT_FALSE(IniGetStruct(ini, "MainWindow", "WindowPlacement", 3));
    ASSERT_TRUE(IniWriteStruct(ini, "MainWindow", "WindowPlacement", bytes));
    EXPECT_EQ(test::ReadText(ini), "[MainWindow]\r\nWindowPlacement=01ABFFAB\r\n");
    EXPECT_EQ(IniGetStruct(ini, "mainwindow", "windowplacement", 3), bytes);
    EXPECT_FALSE(IniGetStruct(ini, "MainWindow", "WindowPlacement", 4));
}

TEST(IniFile, ByteOrderMarkDoesNotHideTheFirstSection) {
    // The escape \xBF ends at the bracket because that is no hex digit; a letter from A to F there
    // would be read as part of it.
    IniFile ini("\xEF\xBB\xBF[Options]\r\nFog=0\r\n");
    EXPECT_EQ(ini.Get("Options", "Fog"), "0");
    ini.Set("Options", "Fog", "1");
    EXPECT_EQ(ini.Text(), "\xEF\xBB\xBF[Options]\r\nFog=1\r\n");
}

}  // namespace
}  // namespace korvex
