/*
 * Follows the load options from the settings file into the dialog and from the dialog back into
 * LoadOptions, the settings file and the log. Each test queues one callback per dialog run: it
 * receives the choice as shown, may change it, and returns true for OK or false for Cancel. The
 * scripted UI also records each choice as it was shown, so a test can check the preselection apart
 * from the result.
 */
#include <gtest/gtest.h>

#include "level/LoadOptions.h"
#include "support/TestSupport.h"
#include "ui/Log.h"

namespace korvex {
namespace {

// Writes the bytes as given, so a test decides itself between \n and \r\n line ends.
void WriteText(const std::string& path, const std::string& text) {
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class LoadOptionsDialog : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LogOpen(dir.File("debuglog.txt"))); }
    // The log is closed here because TearDown runs before the members, and with them the temporary
    // directory, are destroyed.
    void TearDown() override { LogClose(); }
    std::string Log() const { return test::ReadText(dir.File("debuglog.txt")); }

    test::TempDir dir;
    Settings settings{dir.File("korvex.ini")};
    test::ScriptedUi ui;
    LoadOptions options;
};

// The stored detail counts from 1 and the shown index from 0, so "3" shows 2. Without a key the
// default 2 shows 1; values outside 1 to 4 go to the nearest end, so "9" shows 3 and "-1" shows 0.
TEST_F(LoadOptionsDialog, PreselectsTheStoredDetailClamped) {
    struct Case {
        const char* stored;  // nullptr: no key
        int shown;
    } cases[] = {{nullptr, 1}, {"1", 0}, {"3", 2}, {"4", 3}, {"9", 3}, {"0", 0}, {"-1", 0}};
    for (const Case& c : cases) {
        // The file is rewritten on each pass under the same Settings object, so a value cached
        // from an earlier pass would fail the next case.
        WriteText(settings.Path(),
                  c.stored ? std::string("[LoadLevelDlg]\nTextureDetail=") + c.stored + "\n" : "");
        // Cancelling keeps the dialog from storing anything over the case under test.
        ui.loadOptions.push_back([](LoadOptionsChoice&) { return false; });
        EXPECT_FALSE(RunLoadOptionsDialog(ui, settings, options, false));
        ASSERT_FALSE(ui.loadOptionsShown.empty());
        EXPECT_EQ(ui.loadOptionsShown.back().detailIndex, c.shown) << (c.stored ? c.stored : "none");
    }
}

// The letters o, e, i and a select levels 1 to 4. "Lox" therefore counts as Low, while "LOW" has a
// capital O and falls to level 0, as do texts with fewer than two letters; level 0 still gives a
// usable size of 32.
TEST_F(LoadOptionsDialog, DetailComesFromTheSecondLetterOfTheShownText) {
    struct Case {
        const char* text;
        int level, maxTexDim;
    } cases[] = {{"Low", 1, 32},   {"Medium (recommended)", 2, 64},
                 {"High", 3, 128}, {"Maximum", 4, 256},
                 {"Lox", 1, 32},   {"LOW", 0, 32},
                 {"X", 0, 32},     {"", 0, 32}};
    for (const Case& c : cases) {
        TextureDetail d = TextureDetailOfText(c.text);
        EXPECT_EQ(d.level, c.level) << c.text;
        EXPECT_EQ(d.maxTexDim, c.maxTexDim) << c.text;
    }
}

TEST_F(LoadOptionsDialog, OkStoresTheChoiceInOrderAndLogsIt) {
    ui.loadOptions.push_back([](LoadOptionsChoice& c) {
        c.detailIndex = 0;
        c.detailText = "Low";
        c.highResTerrain = true;
        c.compressedTextures = true;
        c.loadBumpmaps = true;
        c.loadAllInsts = false;
        return true;
    });
    ASSERT_TRUE(RunLoadOptionsDialog(ui, settings, options, true));
    EXPECT_EQ(options.MaxTexDim, 32);
    // The high terrain detail gives 256; the second run below switches it off and gets 128.
    EXPECT_EQ(options.TerrainTexSize, 256);
    EXPECT_TRUE(options.LoadBumpmaps);
    EXPECT_FALSE(options.LoadAllInsts);
    EXPECT_TRUE(options.UseCompressedTextures);
    // The whole log is compared: the entry begins with two line breaks and ends without one.
    EXPECT_EQ(Log(), "\n\nLoadLevelDlg:\n  Using GL_TextureCompression: true\n  MaxTexDim: 32");
    // The keys appear in the order they are written, and detail index 0 is stored as 1.
    EXPECT_EQ(test::ReadText(settings.Path()),
              "[LoadLevelDlg]\r\nUseCompressedTextures=1\r\nUseHighTerrainTexDetail=1\r\nTextureDetail=1\r\n"
              "LoadAllInsts=0\r\nLoadBumpmaps=1\r\n");

    // Reopened, the dialog shows what was stored; a dialog that reports only its index works too.
    ui.loadOptions.push_back([](LoadOptionsChoice& c) {
        // Only the index is set here, not the text: index 3 must give 256 and be stored as 4.
        c.detailIndex = 3;
        c.highResTerrain = false;
        return true;
    });
    ASSERT_TRUE(RunLoadOptionsDialog(ui, settings, options, true));
    const LoadOptionsChoice& shown = ui.loadOptionsShown.back();
    // This is the choice before the callback changed it, hence index 0 from the first run and not
    // 3.
    EXPECT_EQ(shown.detailIndex, 0);
    EXPECT_TRUE(shown.highResTerrain && shown.compressionSupported && shown.compressedTextures &&
                shown.loadBumpmaps);
    EXPECT_FALSE(shown.loadAllInsts);
    EXPECT_EQ(options.MaxTexDim, 256);
    EXPECT_EQ(options.TerrainTexSize, 128);
    EXPECT_EQ(settings.Get(setting::kTextureDetail), 4);
}

TEST_F(LoadOptionsDialog, CancelChangesNothing) {
    // The bare \n line ends and the note make even a rewrite with equal values visible, since
    // stored lines end in \r\n.
    WriteText(settings.Path(), "[LoadLevelDlg]\nTextureDetail=3\nLoadAllInsts=1\n; note\n");
    const std::string before = test::ReadText(settings.Path());
    ui.loadOptions.push_back([](LoadOptionsChoice& c) {
        c.detailIndex = 0;
        c.detailText = "Low";
        c.highResTerrain = c.compressedTextures = c.loadBumpmaps = true;
        c.loadAllInsts = false;
        return false;
    });
    EXPECT_FALSE(RunLoadOptionsDialog(ui, settings, options, true));
    EXPECT_EQ(test::ReadText(settings.Path()), before);
    // A fresh object supplies the defaults, so the comparison holds if those defaults change.
    LoadOptions untouched;
    EXPECT_EQ(options.MaxTexDim, untouched.MaxTexDim);
    EXPECT_EQ(options.TerrainTexSize, untouched.TerrainTexSize);
    EXPECT_EQ(options.LoadBumpmaps, untouched.LoadBumpmaps);
    EXPECT_EQ(options.LoadAllInsts, untouched.LoadAllInsts);
    EXPECT_EQ(options.UseCompressedTextures, untouched.UseCompressedTextures);
    EXPECT_EQ(Log(), "");
}

TEST_F(LoadOptionsDialog, WithoutCompressionTheKeyIsNeitherReadNorWritten) {
    WriteText(settings.Path(), "[LoadLevelDlg]\r\nUseCompressedTextures=1\r\n");
    ui.loadOptions.push_back([](LoadOptionsChoice& c) {
        // The flip turns the shown false into true, yet without support the result must stay
        // false.
        c.compressedTextures = !c.compressedTextures;
        return true;
    });
    ASSERT_TRUE(RunLoadOptionsDialog(ui, settings, options, false));
    EXPECT_FALSE(ui.loadOptionsShown.back().compressionSupported);
    EXPECT_FALSE(ui.loadOptionsShown.back().compressedTextures);
    EXPECT_FALSE(options.UseCompressedTextures);
    EXPECT_EQ(options.MaxTexDim, 64);
    // The stored 1 survives, so the preference is still there when compression is supported again.
    EXPECT_NE(test::ReadText(settings.Path()).find("UseCompressedTextures=1\r\n"), std::string::npos);
    EXPECT_NE(Log().find("Using GL_TextureCompression: false"), std::string::npos);

    test::TempDir fresh;
    // With no file to begin with, the key must not be created either.
    Settings empty(fresh.File("korvex.ini"));
    ui.loadOptions.push_back([](LoadOptionsChoice& c) {
        c.compressedTextures = true;
        return true;
    });
    ASSERT_TRUE(RunLoadOptionsDialog(ui, empty, options, false));
    EXPECT_EQ(test::ReadText(empty.Path()).find("UseCompressedTextures"), std::string::npos);
}

}  // namespace
}  // namespace korvex
