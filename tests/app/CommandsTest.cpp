/*
 * Checks what the shell does in answer to menu commands, level loads and exit requests, then a set
 * of free functions for paths, console text, message layout, window placement and command-line
 * arguments. Shell tests drive a fixture with a scripted user interface and platform: answers go
 * into queues in ui before the command that will consume them, and what the shell asked or showed
 * is read back from ui and platform afterwards. Session state is the common ground, since commands
 * change it and the menu context is computed from it. The level tests add a small demo level on
 * disk, and the free functions run on plain values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/CommandLine.h"
#include "app/LevelChoice.h"
#include "app/ShellFakes.h"
#include "app/WindowPlacement.h"
#include "edit/ObjectOperations.h"
#include "edit/Selection.h"
#include "level/LevelLoad.h"
#include "level/Recovery.h"
#include "level/ViewState.h"
#include "platform/MessageText.h"
#include "testdata/DemoLevel.h"
#include "ui/VirtualKeys.h"

namespace korvex::shell {
namespace {

using test::ShellFixture;

// Joins ShellFixture, which is not a gtest fixture by itself, with ::testing::Test so that TEST_F
// accepts it.
class Commands : public ShellFixture, public ::testing::Test {};

// Compares menu mark and flag before and after each command, so a command wired to the wrong flag
// fails as surely as a menu item that shows the wrong one.
TEST_F(Commands, TogglesFlipTheirFlagAndTheMarkTheMenuShows) {
    struct Case {
        int id;
        // A pointer to member names the flag without needing an object, so a single loop can read
        // it out of session.flags for each row.
        bool RenderFlags::*flag;
    };
    const std::vector<Case> cases = {
        {cmd::kFog, &RenderFlags::Fog},
        {cmd::kTerrainShadows, &RenderFlags::TerrainShadows},
        {cmd::kObjectShadows, &RenderFlags::ObjectShadows},
        {cmd::kDisplayFPS, &RenderFlags::DisplayFPS},
        {cmd::kDisplayLocation, &RenderFlags::DisplayLocation},
        {cmd::kDrawTerrainObjects, &RenderFlags::DrawTerrainInsts},
        {cmd::kFreezeFrustum, &RenderFlags::FreezeFrustum},
        {cmd::kWalkingMode, &RenderFlags::WalkingMode},
        {cmd::kHighlightSelection, &RenderFlags::HighlightSelection},
        {cmd::kZBufferSelection, &RenderFlags::ZBufferSelection},
        {cmd::kNonVisibleWireframe, &RenderFlags::NonVisibleWireframe},
    };
    for (const Case& c : cases) {
        // Two rounds test both directions whatever the flag's default is: a flag that starts true
        // goes to false and back to true. The flag therefore ends as it began and cannot disturb
        // the next row.
        for (int round = 0; round < 2; ++round) {
            const bool before = session.flags.*c.flag;
            EXPECT_EQ(ItemState(c.id, shell.CurrentMenuContext()).checked, before) << c.id;
            shell.OnCommand(c.id);
            EXPECT_EQ(session.flags.*c.flag, !before) << c.id;
            EXPECT_EQ(ItemState(c.id, shell.CurrentMenuContext()).checked, !before) << c.id;
        }
    }
}

// Runs the same list of items first with nothing selected and then with one instance selected, so
// the selection is what makes the difference.
TEST_F(Commands, EditItemsAreGreyedExactlyWhenTheirCommandCannotRun) {
    auto enabled = [&](int id) { return ItemState(id, shell.CurrentMenuContext()).enabled; };
    const std::vector<int> needSelection = {cmd::kClone,
                                            cmd::kDelete,
                                            cmd::kWarp,
                                            cmd::kCopyMesh,
                                            cmd::kDeleteMeshes,
                                            cmd::kSelectSubobjects,
                                            cmd::kCenterOnSelection};
    for (int id : needSelection) EXPECT_FALSE(enabled(id)) << id;
    // These depend on other state than the selection: a fresh session has nothing to undo or redo,
    // no bookmark and no level to save.
    for (int id : {cmd::kUndo, cmd::kRedo, cmd::kNextBookmark, cmd::kSaveLevel})
        EXPECT_FALSE(enabled(id)) << id;
    // This item stays enabled with an empty selection because the command answers with a message
    // of its own, which a greyed item could not do.
    EXPECT_TRUE(enabled(cmd::kEditInstance)) << "it says why it cannot run";

    // Append takes over the unique_ptr and hands back a reference to the stored instance; the
    // reference is good only until the Clear at the end.
    Instance& crate = session.level.instances.Append(std::make_unique<Instance>());
    crate.name = "Crate-01";
    SelectOnly(session, crate.id);
    for (int id : needSelection) EXPECT_TRUE(enabled(id)) << id;
    // The modifiers are given in the order Ctrl, Shift, Alt, so only Ctrl is down here.
    Press(vk::kF2, KeyModifiers{true, false, false});  // Ctrl+F2 sets a bookmark
    EXPECT_TRUE(enabled(cmd::kNextBookmark));
    session.level.instances.Clear();
}

// Each command must flip its own bit in VisibilityMask and leave the others as they were, and the
// menu mark must follow the bit.
TEST_F(Commands, VisibilityItemsToggleTheirCategoryBit) {
    const std::vector<std::pair<int, int>> bits = {{cmd::kShowNormal, 0x1},     {cmd::kShowClasses, 0x8},
                                                   {cmd::kShowInvisible, 0x10}, {cmd::kShowDollar, 0x4},
                                                   {cmd::kShowOcclusion, 0x20}, {cmd::kShowOther, 0x8000}};
    for (const auto& [id, bit] : bits) {
        const int before = session.flags.VisibilityMask;
        shell.OnCommand(id);
        // XOR against the earlier mask checks the whole value: going from 0x1 with bit 0x8 must
        // give 0x9, so a command that also touched another bit would fail.
        EXPECT_EQ(session.flags.VisibilityMask, before ^ bit) << id;
        EXPECT_EQ(ItemState(id, shell.CurrentMenuContext()).checked,
                  (session.flags.VisibilityMask & bit) != 0);
    }
    // The four 0x1 terms cancel in pairs, which leaves 0x8 ^ 0x10 ^ 0x4 ^ 0x20 ^ 0x8000 = 0x803C.
    // Since the loop flips each listed bit once, this also pins the starting mask to 0x1: only the
    // normal objects are shown at first.
    EXPECT_EQ(session.flags.VisibilityMask, 0x1 ^ 0x1 ^ 0x8 ^ 0x10 ^ 0x4 ^ 0x20 ^ 0x8000 ^ 0x1 ^ 0x1);
}

// Walks through both answers to the confirmation. No must leave the flag and the links untouched;
// Yes turns the flag off and drops the master and the sub-instances of the model.
TEST_F(Commands, AutoMoveSubobjectsAsksFirstAndThenDropsOrRebuildsTheLinks) {
    LevelDatabase& level = session.level;
    Model& model = level.models.Append(std::make_unique<Model>());
    Instance& master = level.instances.Append(std::make_unique<Instance>());
    Instance& part = level.instances.Append(std::make_unique<Instance>());
    part.model = &model;
    // The model refers to its master and parts by id, while the part refers to its model by
    // pointer. Both kinds of link have to be in place for the command to have something to drop.
    model.master = master.id;
    model.subInstances.push_back(part.id);

    // The answer must be queued before the command, because the question is asked and answered
    // inside OnCommand.
    ui.answers.push_back(MessageAnswer::No);
    shell.OnCommand(cmd::kAutoMoveSubobjects);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Message");
    EXPECT_TRUE(ui.messages[0].owned);
    EXPECT_EQ(ui.messages[0].text,
              "Note: this action will commit all undoable actions.\nDo you want to continue?");
    // This holds only because the flag is on from the start and No did not flip it.
    EXPECT_TRUE(session.flags.AutoMoveSubobjects);
    EXPECT_EQ(model.master, master.id);

    ui.answers.push_back(MessageAnswer::Yes);
    shell.OnCommand(cmd::kAutoMoveSubobjects);
    EXPECT_FALSE(session.flags.AutoMoveSubobjects);
    // An id that converts to false means the model has no master.
    EXPECT_FALSE(model.master);
    EXPECT_TRUE(model.subInstances.empty());
    EXPECT_FALSE(ItemState(cmd::kAutoMoveSubobjects, shell.CurrentMenuContext()).checked);
    // Instances go first because part still points at the model; clearing the models first would
    // leave that pointer dangling.
    level.instances.Clear();
    level.models.Clear();
}

// Runs four exports through their menu items and inspects the written files rather than the calls.
// The two 3DS exports consume an options answer and a file name each, the glTF exports only a file
// name.
TEST_F(Commands, ExportMenuItemsRunTheExportOfTheSelection) {
    Model& model = session.level.models.Append(std::make_unique<Model>());
    model.name = "Crate-00";
    model.handle = 0x12;
    Instance& crate = session.level.instances.Append(std::make_unique<Instance>());
    crate.name = "Crate-00";
    crate.model = &model;
    SelectOnly(session, crate.id);
    for (int id : {cmd::kExportSelection, cmd::kExportFullObject}) {
        // Returning true accepts the options dialog with its values unchanged.
        ui.export3dsOptions.push_back([](Export3dsOptionsChoice&) { return true; });
        // The name is given without an extension and the file is read back with ".3ds" added, so
        // the export has to append it. Using the command id as the name keeps the two results
        // apart.
        ui.saveFiles.push_back(dir.File(std::to_string(id)));
        shell.OnCommand(id);
        // A 3DS chunk header takes six bytes, two for its id and four for its length, so a file
        // holding just one bare header would not pass.
        EXPECT_GT(korvex::test::ReadBytes(dir.File(std::to_string(id) + ".3ds")).size(), 6u) << id;
    }
    // A helper in the selection goes into the glTF file only through the second item.
    Instance& marker = session.level.instances.Append(std::make_unique<Instance>());
    marker.name = "$Marker-00";
    marker.model = &model;
    marker.category = category::kDollar;
    // The marker joins the crate without replacing it as the primary selection, which is checked
    // again after the exports.
    AddToSelection(session, marker.id, false);
    // A GLB file keeps its scene description as plain JSON text, so an exported node name can be
    // found by a byte search. The quotes are part of the search so that a longer name containing
    // this one does not match. The size check asks for more than the 12-byte GLB header.
    const auto holdsMarker = [&](const std::string& file) {
        const std::vector<uint8_t> bytes = korvex::test::ReadBytes(dir.File(file));
        const std::string name = "\"$Marker-00\"";
        EXPECT_GT(bytes.size(), 12u) << file;
        return std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) != bytes.end();
    };
    ui.saveFiles.push_back(dir.File("gltf"));
    shell.OnCommand(cmd::kExportGltf);
    EXPECT_FALSE(holdsMarker("gltf.glb"));
    ui.saveFiles.push_back(dir.File("helpers"));
    shell.OnCommand(cmd::kExportGltfHelpers);
    EXPECT_TRUE(holdsMarker("helpers.glb"));
    // Two 3DS and two glTF exports make four requests, so index 3 is the export with helpers.
    ASSERT_EQ(ui.saveFileRequests.size(), 4u);
    EXPECT_EQ(ui.saveFileRequests[3].title, "Export glTF file with helpers");
    EXPECT_EQ(session.selection.PrimarySelection, crate.id);
    // The selection holds ids of instances, so it is emptied before the instances they refer to
    // are destroyed.
    session.selection.Clear();
    session.level.instances.Clear();
}

// The speed command must leave the start value of 10 alone, while the about command reaches the
// platform exactly once.
TEST_F(Commands, ChangeViewerSpeedDoesNothingAndAboutOpensTheDialog) {
    shell.OnCommand(cmd::kChangeViewerSpeed);
    EXPECT_FLOAT_EQ(session.viewer.ViewerSpeed, 10.0f);
    shell.OnCommand(cmd::kAbout);
    EXPECT_EQ(platform.abouts, 1);
}

// Gives each test its own freshly written demo level, so a test may delete or overwrite its files
// without affecting another.
class LevelCommands : public Commands {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a level
        // that was not written.
        ASSERT_TRUE(WriteDemoLevel(dir.File("levels"), DemoOptions(), &error)) << error;
        paths = DemoLevelPathsIn(dir.File("levels"));
    }
    DemoLevelPaths paths;
    // Passed to LoadLevel by address; it is what lets the shell find the other level files from
    // the one that was chosen.
    LevelFileSources siblings = SiblingSources();
};

// With the last argument of PresetLevelUi true, neither the file dialog nor the options dialog may
// appear, and the options come from the settings instead.
TEST_F(LevelCommands, APresetFileWithStoredOptionsLoadsWithoutAnyDialog) {
    // Must be stored before LoadLevel, which turns the setting 1 into a texture limit of 32.
    session.settings.Set(setting::kTextureDetail, 1);
    // The preset answers with a .swp file, so the .grf path is first translated to the .swp that
    // belongs to it.
    PresetLevelUi preset(ui, SwpChoiceForLevelFile(paths.grf), true);
    shell.LoadLevel(&preset, &siblings);
    // LoadLevel only records the paths and options and requests the load; the level data is not
    // read yet at this point.
    EXPECT_EQ(session.levelState, LevelState::LoadRequested);
    EXPECT_EQ(session.level.grfPath, paths.grf);
    EXPECT_EQ(session.level.pidPath, paths.pid);
    EXPECT_EQ(session.level.swpPath, paths.swp);
    EXPECT_EQ(session.level.levelName, kDemoLevelName);
    EXPECT_TRUE(ui.fileRequests.empty());
    EXPECT_TRUE(ui.loadOptionsShown.empty());
    EXPECT_EQ(session.loadOptions.MaxTexDim, 32);  // the stored "Low"
}

// With the last argument false the preset supplies the file but leaves the options dialog to the
// user, so that dialog must be shown once.
TEST_F(LevelCommands, ADroppedFileSkipsOnlyTheFirstDialog) {
    PresetLevelUi preset(ui, paths.swp, false);
    // Returning false cancels the options dialog, and the whole load with it: the session stays
    // without a level.
    ui.loadOptions.push_back([](LoadOptionsChoice&) { return false; });
    shell.LoadLevel(&preset, &siblings);
    EXPECT_EQ(ui.loadOptionsShown.size(), 1u);
    EXPECT_EQ(session.levelState, LevelState::NoLevel);
}

// A loaded level with changes makes LoadLevel ask before it replaces anything. After Cancel, both
// the state and the old path must be as they were, so the new paths may not be stored before the
// answer is known.
TEST_F(LevelCommands, CancellingTheClosePromptKeepsTheOldLevel) {
    session.levelState = LevelState::Loaded;
    session.level.LevelModified = true;
    session.level.grfPath = "old.grf";
    ui.answers.push_back(MessageAnswer::Cancel);
    PresetLevelUi preset(ui, paths.swp, true);
    shell.LoadLevel(&preset, &siblings);
    EXPECT_EQ(session.levelState, LevelState::Loaded);
    EXPECT_EQ(session.level.grfPath, "old.grf");
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().caption, "Close Level Confirmation");
}

// Deletes the .pid file so that looking beside the .swp finds nothing. The shell then has to ask
// for that one file, with a default name made of the level name and "-130.pid".
TEST_F(LevelCommands, AMissingSiblingIsAskedForWithItsDialog) {
    std::remove(paths.pid.c_str());
    ui.files.push_back("");
    PresetLevelUi preset(ui, paths.swp, true);
    shell.LoadLevel(&preset, &siblings);
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_EQ(ui.fileRequests[0].title, "Load .PID File");
    EXPECT_EQ(ui.fileRequests[0].defaultName, std::string(kDemoLevelName) + "-130.pid");
    EXPECT_EQ(session.levelState, LevelState::NoLevel);
}

// Whichever file the user picks, the same three paths must come out, and no dialog may be needed
// to find them.
TEST_F(LevelCommands, AnyOfTheFourFilesOpensTheWholeLevel) {
    for (const std::string& file : {paths.swp, paths.grf, paths.scn, paths.pid}) {
        // Back to NoLevel with empty paths before each round; otherwise the paths left by the
        // previous file would satisfy the checks even if the current one set nothing.
        session.levelState = LevelState::NoLevel;
        session.level.grfPath.clear();
        session.level.pidPath.clear();
        session.level.swpPath.clear();
        PresetLevelUi preset(ui, SwpChoiceForLevelFile(file), true);
        shell.LoadLevel(&preset, &siblings);
        EXPECT_EQ(session.levelState, LevelState::LoadRequested) << file;
        EXPECT_EQ(session.level.grfPath, paths.grf) << file;
        EXPECT_EQ(session.level.pidPath, paths.pid) << file;
        EXPECT_EQ(session.level.swpPath, paths.swp) << file;
    }
    EXPECT_TRUE(ui.fileRequests.empty());
}

// Follows the recovery copy through its life: not yet due after one edit, written by the end
// signal, kept when the exit is cancelled, and removed when the level is closed without saving.
TEST_F(LevelCommands, AnEndSignalWritesTheRecoveryCopyBeforeTheSavePrompt) {
    const std::string state = dir.File("state");
    // The clock handed to the keeper stands still at 0.0, so elapsed time cannot make a copy due
    // and the one seen later must come from the end signal.
    RecoveryKeeper keeper(session, state, [] { return 0.0; });
    // The shell keeps only a pointer to this local object, which is why it is reset at the end of
    // the test.
    shell.recovery = &keeper;
    session.level.grfPath = paths.grf;
    session.level.pidPath = paths.pid;
    session.level.swpPath = paths.swp;
    session.level.levelName = kDemoLevelName;
    // Loads at once from the paths set above, without the dialogs of LoadLevel, because the keeper
    // needs a real level to copy.
    ASSERT_TRUE(LoadLevelNow(session));
    SelectOnly(session, session.level.instances[5]->id);
    korvex::test::RunEdit(edits, ui, {"clone"});  // one change: no copy is due yet
    keeper.Tick();
    // An empty path means no copy exists. Without this check the copy found after the signal could
    // be one that Tick had made.
    ASSERT_TRUE(keeper.CopyPath().empty());

    shell.OnEndSignal();
    ASSERT_FALSE(keeper.CopyPath().empty());
    EXPECT_TRUE(ui.messages.empty()) << "the copy comes before any question";
    // The bytes are kept so that the copy can be compared with itself after the cancelled exit; a
    // rewritten or truncated file would differ.
    const std::vector<uint8_t> copy = korvex::test::ReadBytes(keeper.CopyPath());
    EXPECT_FALSE(copy.empty());

    ui.answers.push_back(MessageAnswer::Cancel);  // the save prompt of the exit that follows
    // RequestExit returns false when the prompt is cancelled, and no quit may have reached the
    // platform by then.
    EXPECT_FALSE(shell.RequestExit());
    EXPECT_EQ(ui.messages.back().caption, "Close Level Confirmation");
    EXPECT_EQ(korvex::test::ReadBytes(keeper.CopyPath()), copy) << "a cancelled exit keeps the copy";
    EXPECT_TRUE(platform.quits.empty());
    // No discards the changes, so the copy has served its purpose and the state directory must be
    // empty again.
    ui.answers.push_back(MessageAnswer::No);
    EXPECT_TRUE(shell.RequestExit());
    EXPECT_TRUE(std::filesystem::is_empty(state)) << "closing without saving removes it";
    // The keeper is destroyed when this body ends, before the fixture's shell, so the pointer must
    // not outlive it.
    shell.recovery = nullptr;
}

// The mapping works on the name alone; these paths need not exist. The extension is matched
// without regard to case while the base name keeps its own: "BE.GRF" gives "BE-130.swp". A .grf or
// .scn name gains "-130", a .pid name already has it, and an unknown extension or a name with no
// dot gives an empty result.
TEST(LevelChoice, LevelFilesStandForTheirSwpChoice) {
    const struct {
        const char* file;
        const char* swp;
    } cases[] = {
        {"/d/be-130.swp", "/d/be-130.swp"},
        {"/d/BE.GRF", "/d/BE-130.swp"},
        {"/d/be.scn", "/d/be-130.swp"},
        {"/d/be-130.pid", "/d/be-130.swp"},
        {"/d/BE-130.PID", "/d/BE-130.swp"},
        {"/d/be.txt", ""},
        {"grf", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SwpChoiceForLevelFile(c.file), c.swp) << c.file;
}

TEST(LevelChoice, DemoDirectoryFollowsXdgCacheHome) {
    const char* savedCache = std::getenv("XDG_CACHE_HOME");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string keep = savedCache ? savedCache : "";
    setenv("XDG_CACHE_HOME", "/tmp/cache", 1);
    EXPECT_EQ(DemoDirectory(), "/tmp/cache/korvex");
    setenv("XDG_CACHE_HOME", "relative", 1);  // not absolute: ignored
    // The fallback path is built from HOME, so HOME is given a value if the environment has none
    // and otherwise keeps its own.
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/h", 1);
    EXPECT_EQ(DemoDirectory(), std::string(std::getenv("HOME")) + "/.cache/korvex");
    // A variable that was unset is removed again rather than set to an empty value, since the two
    // are different states for later tests in this process.
    if (savedCache)
        setenv("XDG_CACHE_HOME", keep.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
}

// The first call creates the directory with its files and returns the path of the .swp. The second
// must find them and write nothing.
TEST(LevelChoice, TheDemoIsWrittenOnceAndThenReused) {
    korvex::test::TempDir dir;
    std::string error;
    auto swp = EnsureDemoLevel(dir.File("cache/korvex"), &error);
    ASSERT_TRUE(swp) << error;
    EXPECT_EQ(*swp, DemoLevelPathsIn(dir.File("cache/korvex")).swp);
    // Three bytes are no level, but they mark the file: if the second call wrote the demo again,
    // the size would no longer be 3.
    korvex::test::WriteBytes(*swp, {1, 2, 3});
    ASSERT_TRUE(EnsureDemoLevel(dir.File("cache/korvex"), &error));
    EXPECT_EQ(korvex::test::ReadBytes(*swp).size(), 3u);  // kept: all four files were there
}

// Each "\n" is stored as "\r\n", and a later print continues directly after the earlier text, so
// "b" and "cd" join to "bcd" with no break between them.
TEST(ConsoleText, LineEndsBecomeCrLf) {
    korvex::test::ScriptedUi ui;
    ConsolePrint(ui, "a\nb");
    EXPECT_EQ(ui.console, "a\r\nb");
    ConsolePrint(ui, "cd");
    EXPECT_EQ(ui.console, "a\r\nbcd");
}

// The stored console text has "\r\n" line ends and is indexed by byte, the text in the control has
// "\n" and is indexed by character. The conversions must be lossless and the positions must map
// between the two.
TEST(ConsoleText, TheBoxHoldsBareLineEndsAndEveryPositionIsOneOfItsCharacters) {
    // "\r\nA\r\n" then e-acute (two UTF-8 bytes) and "x".
    const std::string text = "\r\nA\r\n\xC3\xA9x";
    // Each pair shrinks to a single "\n"; the e-acute keeps its two bytes, because only positions
    // count characters, not the text itself.
    EXPECT_EQ(ConsoleControlText(text), "\nA\n\xC3\xA9x");
    EXPECT_EQ(ConsoleTextFromControl(ConsoleControlText(text)), text);
    // Only the "\r" right before a "\n" belongs to a pair. The extra one has to survive the trip
    // to the control and back.
    EXPECT_EQ(ConsoleTextFromControl(ConsoleControlText("a\r\r\nb")), "a\r\r\nb");
    struct Case {
        size_t pos;
        long control;
    };
    // The text has 8 bytes and 5 characters in the control. Byte 7, the "x", follows a line end,
    // "A", a line end and the e-acute, so it is character 4. Byte 8 is the end, 5, and 99 is
    // clamped to it.
    const Case cases[] = {
        {0, 0}, {1, 0},                           // between "\r" and "\n": the pair's start
        {2, 1}, {3, 2}, {4, 2},  {5, 3}, {6, 3},  // inside the e-acute: its start
        {7, 4}, {8, 5}, {99, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(ConsoleControlPosition(text, c.pos), c.control) << c.pos;
}

TEST(MessageText, OwnLineBreaksStayAndOnlyOverlongLinesBreakAtBlanks) {
    // One pixel per character, boxes 20 wide.
    const auto measure = [](std::string_view s) { return static_cast<int>(s.size()); };
    // For the third row, "aaaa bbbb cccc dddd" is 19 wide and fits into 20, while adding " eeee"
    // would make 24. The blank after "dddd" is therefore replaced by the line break, and the rest
    // is measured anew as a line of its own.
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Lines that fit stay as written, however uneven.
        {"delete the last\ncopy of an object.", "delete the last\ncopy of an object."},
        {"short\n\nlonger line here\n", "short\n\nlonger line here\n"},
        // A line too wide breaks at the last blank that lets its first part fit, repeatedly.
        {"aaaa bbbb cccc dddd eeee ffff gggg", "aaaa bbbb cccc dddd\neeee ffff gggg"},
        {"x\naaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk",
         "x\naaaa bbbb cccc dddd\neeee ffff gggg hhhh\niiii jjjj kkkk"},
        // Without a blank it stays whole; a first word too wide still ends its line.
        {"/a/very/long/path/without/blanks", "/a/very/long/path/without/blanks"},
        {"/a/very/long/path/without/blanks is gone", "/a/very/long/path/without/blanks\nis gone"},
    };
    for (const auto& [text, laidOut] : cases)
        EXPECT_EQ(platform::BreakLongLines(text, 20, measure), laidOut) << text;
}

// The icon goes by the caption as a whole: "SHUTDOWN ERROR" gets the information icon although it
// contains "ERROR", which alone gets the warning. The last three captions have no icon.
TEST(MessageText, EachCaptionComesWithItsIcon) {
    using platform::MessageIcon;
    const std::vector<std::pair<const char*, MessageIcon>> cases = {
        {"Delete Meshes Confirmation", MessageIcon::Warning},
        {"Close Level Confirmation", MessageIcon::Warning},
        {"ERROR", MessageIcon::Warning},
        {"WARNING", MessageIcon::Warning},
        {"SHUTDOWN ERROR", MessageIcon::Information},
        {"Korvex", MessageIcon::None},
        {"NOTE", MessageIcon::None},
        {"Message", MessageIcon::None},
    };
    for (const auto& [caption, icon] : cases) EXPECT_EQ(platform::IconForCaption(caption), icon) << caption;
}

// A quoted name ends at its closing quote and whatever follows is ignored; an unquoted one is
// trimmed of blanks. An opening quote without a closing one gives no name, so half a selected name
// does not lead to a jump.
TEST(ConsoleText, JumpNamesComeFromTheSelection) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"\"Crate-01\"", "Crate-01"},
        {"  \"Crate-01\" instance", "Crate-01"},
        {"Crate-01  ", "Crate-01"},
        {"\"Crate-01", ""},
        {"", ""},
        {"\"\"", ""},
    };
    for (const auto& [selection, name] : cases)
        EXPECT_EQ(JumpNameFromSelection(selection), name) << selection;
}

// Goes the whole way from structure to bytes to settings and back, so an error in either the
// encoding or the storage shows up.
TEST(WindowPlacementRecord, RoundTripsThroughTheSettingsFile) {
    korvex::test::TempDir dir;
    Settings settings(dir.File("korvex.ini"));
    // Before anything is written the read must report a missing record, not a record of zeros.
    EXPECT_FALSE(settings.ReadWindowPlacement(kWindowPlacementSize));
    WindowPlacement p;
    p.showCommand = WindowPlacement::Maximised;
    // A negative edge, as a maximised window can have, checks that the sign survives the encoding.
    p.left = -8;
    p.top = 20;
    p.right = 812;
    p.bottom = 670;
    ASSERT_TRUE(settings.WriteWindowPlacement(EncodeWindowPlacement(p)));
    auto bytes = settings.ReadWindowPlacement(kWindowPlacementSize);
    ASSERT_TRUE(bytes);
    auto back = DecodeWindowPlacement(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->showCommand, WindowPlacement::Maximised);
    EXPECT_EQ(back->left, -8);
    EXPECT_EQ(back->bottom, 670);
    // The record starts with its own length, 44, which the decoder compares, as the next test
    // shows.
    EXPECT_EQ(bytes->at(0), 44);
}

// Starts from a record that decodes and then breaks one property at a time: the number of bytes,
// the stored length, and the area of the rectangle.
TEST(WindowPlacementRecord, RejectsRecordsThatPlaceNoWindow) {
    WindowPlacement p;
    p.right = 100;
    p.bottom = 100;
    std::vector<uint8_t> good = EncodeWindowPlacement(p);
    EXPECT_TRUE(DecodeWindowPlacement(good));
    // One byte short of a full record must be refused rather than read past its end.
    EXPECT_FALSE(DecodeWindowPlacement(std::vector<uint8_t>(good.begin(), good.end() - 1)));
    std::vector<uint8_t> badLength = good;
    badLength[0] = 40;
    EXPECT_FALSE(DecodeWindowPlacement(badLength));
    // Differs from the accepted record only in right and bottom, which keep their defaults and
    // leave a rectangle without extent.
    WindowPlacement empty;
    EXPECT_FALSE(DecodeWindowPlacement(EncodeWindowPlacement(empty)));
    WindowPlacement huge;
    // The width is INT32_MAX - INT32_MIN = 4294967295, which does not fit into 32 signed bits.
    // Computed in int it could come out as -1 and the record would be refused as empty.
    huge.left = INT32_MIN;
    huge.right = INT32_MAX;
    huge.bottom = 10;
    EXPECT_TRUE(DecodeWindowPlacement(EncodeWindowPlacement(huge)));  // no overflow in its size
}

// Parses one accepted form after another; each call yields a new result, so options from an
// earlier line cannot leak into the next.
TEST(CommandLineParse, AcceptsTheDocumentedForms) {
    std::string error;
    auto cl = ParseCommandLine({}, &error);
    ASSERT_TRUE(cl);
    EXPECT_TRUE(cl->level.empty());
    EXPECT_FALSE(cl->demo);

    cl = ParseCommandLine({"--demo", "--screenshot", "out.png", "--frames", "12"}, &error);
    ASSERT_TRUE(cl) << error;
    EXPECT_TRUE(cl->demo);
    EXPECT_EQ(cl->screenshot, "out.png");
    EXPECT_EQ(cl->frames, 12);

    cl = ParseCommandLine({"level-130.swp", "--screenshot", "t.png"}, &error);
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->level, "level-130.swp");
    // Five frames is the default when a screenshot is asked for without --frames.
    EXPECT_EQ(cl->frames, 5);

    cl = ParseCommandLine({"--version"}, &error);
    ASSERT_TRUE(cl);
    EXPECT_TRUE(cl->version);
    EXPECT_FALSE(cl->help);
}

// The rows cover --frames without --screenshot, an option lacking its value, a frame count that is
// zero or no number, two level files, a level file together with --demo, and an unknown option.
// Each must fail and explain itself.
TEST(CommandLineParse, RefusesWhatItCannotRun) {
    const std::vector<std::vector<std::string>> bad = {
        {"--frames", "3"},
        {"--screenshot"},
        {"--screenshot", "a.png", "--frames", "0"},
        {"--screenshot", "a.png", "--frames", "x"},
        {"a.swp", "b.swp"},
        {"--demo", "a.swp"},
        {"--bogus"},
    };
    for (const auto& args : bad) {
        // Declared inside the loop so that a message left by the previous row cannot pass for this
        // one.
        std::string error;
        EXPECT_FALSE(ParseCommandLine(args, &error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace korvex::shell

namespace korvex::shell {
namespace {

// Links the double click to the jump: the word found at a position is the text that
// JumpNameFromSelection later receives. The range is half open, and positions count whole
// characters because the text is UTF-32.
TEST(ConsoleWord, ADoubleClickTakesTheWholeQuotedName) {
    const std::u32string text = U"Selected 2 instances:\r\n\r\n\"Gun-01\" instance of \"Gun-00\"";
    // A position in the middle of the quoted name; the dash must not split the word, and both
    // quotes belong to the result.
    const size_t dash = text.find(U"-01");
    const auto [first, last] = ConsoleWordAt(text, dash);
    EXPECT_EQ(text.substr(first, last - first), U"\"Gun-01\"");
    EXPECT_EQ(JumpNameFromSelection("\"Gun-01\""), "Gun-01");
    const size_t blank = text.find(U' ');
    // A blank, like the end of the text below, gives an empty range at the position itself, so
    // nothing is selected.
    EXPECT_EQ(ConsoleWordAt(text, blank), std::make_pair(blank, blank));
    EXPECT_EQ(ConsoleWordAt(text, text.size()), std::make_pair(text.size(), text.size()));
    // Outside quotes the word ends at the blank: "Selected" covers positions 0 to 7, so the range
    // ends at 8.
    EXPECT_EQ(ConsoleWordAt(text, 0), std::make_pair(size_t{0}, size_t{8}));
}

}  // namespace
}  // namespace korvex::shell
