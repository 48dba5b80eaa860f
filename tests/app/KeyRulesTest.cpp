/*
 * Feeds key, mouse and focus events into the shell and checks the flags, messages and camera that
 * result. Key presses act at once or enter a key table, which IdleStep reads to move the camera,
 * so tests of movement and of full screen need an IdleStep after the event. Modifiers travel with
 * each event, while a few rules ask the platform what is held now; the tests set the two apart on
 * purpose. The on-screen help shows at the start and takes over some keys, which is why many tests
 * hide it first.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/ShellFakes.h"
#include "ui/VirtualKeys.h"

namespace korvex::shell {
namespace {

using test::ShellFixture;
using A = LaterActions::Action;

// Adds a way to hide the help, which otherwise claims the number keys.
class KeyRules : public ShellFixture, public ::testing::Test {
protected:
    void HideHelp() { session.flags.HelpVisible = false; }
};

// Ctrl+Delete must neither enter the key table, where it would count as a held key, nor queue a
// later action.
TEST_F(KeyRules, CtrlShortcutsLeaveTheKeyTableAlone) {
    struct Case {
        std::vector<int> modifiers;
        int key;
        std::vector<A> expected;
    };
    const std::vector<Case> cases = {
        {{vk::kControl}, vk::kDelete, {}},
    };
    for (const Case& c : cases) {
        later.actions.clear();
        KeyModifiers held;
        // Builds the modifier state the way a series of key presses would, one modifier at a time.
        for (int m : c.modifiers) held = ModifiersAfterKey(m, held, true);
        shell.OnKeyDown(c.key, held);
        // The table entry is expected only for a row without modifiers; for Ctrl+Delete it must
        // stay false.
        EXPECT_EQ(shell.state.KeyState[c.key], c.modifiers.empty()) << c.key;
        shell.OnKeyUp(c.key, held);
        EXPECT_EQ(later.actions, c.expected) << "key " << c.key;
    }
}

// Sets the modifiers in the event against a different keyboard state and expects the event to win.
// Late handling would otherwise turn Ctrl+Z into a plain Z, or the reverse.
TEST_F(KeyRules, ModifiersComeFromTheEventNotFromTheKeyboardNow) {
    HideHelp();
    struct Case {
        KeyModifiers event;
        std::set<int> keyboardNow;
        int key;
        const char* status;  // what the undo history says
        bool inKeyTable;
    };
    const KeyModifiers ctrl{true, false, false}, ctrlShift{true, true, false};
    const Case cases[] = {
        // Ctrl released before the event is handled: still the chord.
        {ctrl, {}, vk::Letter('Z'), "Nothing (more) to undo", false},
        {ctrlShift, {}, vk::Letter('Z'), "Nothing (more) to redo", false},
        // Ctrl pressed after the event: a plain key.
        {{}, {vk::kControl, vk::kShift}, vk::Letter('Z'), "Ready", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A known text first, so that "Ready" afterwards proves that a plain Z ran no undo.
        session.status.SetText("Ready");
        platform.held = c.keyboardNow;
        shell.OnKeyDown(c.key, c.event);
        EXPECT_EQ(session.status.Text(), c.status);
        EXPECT_EQ(shell.state.KeyState[c.key], c.inKeyTable);
        shell.OnKeyUp(c.key, c.event);
    }
    platform.held.clear();

    // The event of a modifier key stands for its own new state, which some window systems
    // leave out of the event.
    EXPECT_TRUE(ModifiersAfterKey(vk::kShift, {}, true).shift);
    // The event still reports Shift as down, but it is the release of Shift itself, so the result
    // must be up.
    EXPECT_FALSE(ModifiersAfterKey(vk::kShift, {false, true, false}, false).shift);
    EXPECT_TRUE(ModifiersAfterKey(vk::kMenu, {}, true).alt);
    EXPECT_TRUE(ModifiersAfterKey(vk::kControl, {}, true).ctrl);

    // A click's Shift is the button message's: the keyboard held nothing by then.
    Instance& rock = session.level.instances.Append(std::make_unique<Instance>());
    rock.name = "Rock-01";
    Instance& rock2 = session.level.instances.Append(std::make_unique<Instance>());
    rock2.name = "Rock-02";
    // Both instances are put into the render list by hand, since nothing is drawn here to fill it.
    session.level.RenderList = {rock.id, rock2.id};
    platform.pickAnswer = PickHit{rock.id, 0};
    shell.OnLeftDown(5, 5);
    MouseButtons shiftClick;
    shiftClick.shift = true;
    shell.OnLeftUp(5, 5, shiftClick);
    // "Rock-01" and "Rock-02" share the name before the number, so a Shift click on the first
    // selects both.
    EXPECT_EQ(session.selection.SelectionSet.size(), 2u) << "Shift selects every copy of the model's name";
    session.selection.Clear();
    session.level.instances.Clear();
    session.level.RenderList.clear();
}

// Both keys lead to the same command: without a selection each gives the message, and with one the
// dialog opens for the selected instance.
TEST_F(KeyRules, CtrlIAndF12OpenTheInstancePropertiesOfTheSelection) {
    PressWith({vk::kControl}, vk::Letter('I'));
    Press(vk::kF12);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, "No objects selected");
    EXPECT_EQ(ui.messages[1].text, "No objects selected");

    Instance& rock = session.level.instances.Append(std::make_unique<Instance>());
    rock.name = "Rock";
    session.selection.SelectionSet.insert(rock.id);
    session.selection.PrimarySelection = rock.id;
    // Returning false cancels the dialog; the test only needs to know that it was shown and for
    // which instance.
    ui.instanceProperties.push_back([](InstancePropertiesChoice&) { return false; });
    Press(vk::kF12);
    ASSERT_EQ(ui.instancePropertiesShown.size(), 1u);
    EXPECT_EQ(ui.instancePropertiesShown[0].name, "Rock");
    session.selection.Clear();
    session.level.instances.Clear();
}

// While the help shows, Ctrl+3 leaves the speed at 10 instead of setting 3.3. Once it is hidden,
// digit d picks entry d - 1, so Ctrl+1 gives 0.33 and Ctrl+6 gives 200.
TEST_F(KeyRules, CtrlDigitsSetTheSpeedOnlyWhileHelpIsHidden) {
    PressWith({vk::kControl}, vk::Digit(3));
    EXPECT_FLOAT_EQ(session.viewer.ViewerSpeed, 10.0f);  // help shows at start
    HideHelp();
    const float speeds[6] = {0.33f, 1.0f, 3.3f, 10.0f, 33.0f, 200.0f};
    for (int d = 1; d <= 6; ++d) {
        PressWith({vk::kControl}, vk::Digit(d));
        EXPECT_FLOAT_EQ(session.viewer.ViewerSpeed, speeds[d - 1]);
    }
}

// The first Esc only closes the help and resets its page; flying mode must not start with the same
// press. The next two switch flying mode on and off, with mouse capture and cursor following.
TEST_F(KeyRules, EscHidesHelpFirstAndOnlyThenTogglesFlyingMode) {
    session.flags.HelpPage = 4;
    Press(vk::kEscape);
    EXPECT_FALSE(session.flags.HelpVisible);
    EXPECT_EQ(session.flags.HelpPage, 1);
    EXPECT_FALSE(session.flags.MouseLook);

    // Cleared here so that finding it set afterwards proves the key press did it. Centring the
    // cursor would otherwise count as a mouse movement.
    shell.state.SkipNextMouseMove = false;
    Press(vk::kEscape);
    EXPECT_TRUE(session.flags.MouseLook);
    EXPECT_TRUE(platform.captured);
    EXPECT_FALSE(platform.cursorVisible);
    EXPECT_TRUE(shell.state.SkipNextMouseMove);
    EXPECT_EQ(platform.centred, 1);

    Press(vk::kEscape);
    EXPECT_FALSE(session.flags.MouseLook);
    EXPECT_FALSE(platform.captured);
    EXPECT_TRUE(platform.cursorVisible);
}

// The same digits serve two purposes depending on HelpVisible. Once the help is hidden they leave
// the page alone and show a hint in the status line, which Shift changes while the digit stays
// down.
TEST_F(KeyRules, NumberKeysPickHelpPagesWhileHelpShowsAndGiveAxisHintsOtherwise) {
    Press(vk::Digit(3));
    EXPECT_EQ(session.flags.HelpPage, 3);
    EXPECT_EQ(session.status.Text(), "Ready");
    Press(vk::Digit(6));  // no page 6
    EXPECT_EQ(session.flags.HelpPage, 3);

    HideHelp();
    shell.OnKeyDown(vk::Digit(3));
    EXPECT_EQ(session.flags.HelpPage, 3);
    EXPECT_EQ(session.status.Text(), "Move specific axis");
    // The handler for Shift asks the platform which digit is held, so the fake keyboard must
    // report it as well as the earlier key event.
    platform.held.insert(vk::Digit(3));
    shell.OnKeyDown(vk::kShift);
    EXPECT_EQ(session.status.Text(), "Rotate specific axis");
    shell.OnKeyUp(vk::kShift);
    EXPECT_EQ(session.status.Text(), "Move specific axis");
    platform.held.clear();
    shell.OnKeyUp(vk::Digit(3));
    EXPECT_EQ(session.status.Text(), "Ready");  // the hint withdrawn
    // Digit 5 has no axis, so no hint appears.
    Press(vk::Digit(5));
    EXPECT_EQ(session.status.Text(), "Ready");
}

TEST_F(KeyRules, F6FlipsRotateLocalAndSaysWhichWay) {
    ASSERT_TRUE(session.flags.RotateLocal);
    Press(vk::kF6);
    EXPECT_FALSE(session.flags.RotateLocal);
    EXPECT_EQ(session.status.Text(), "Rotate: World");
    Press(vk::kF6);
    EXPECT_TRUE(session.flags.RotateLocal);
    EXPECT_EQ(session.status.Text(), "Rotate: Local");
}

// F1 and the menu item both toggle the help, but only the key goes back to page 1; the menu item
// must reopen the page last shown.
TEST_F(KeyRules, F1ResetsThePageButTheMenuItemKeepsIt) {
    session.flags.HelpPage = 5;
    Press(vk::kF1);
    EXPECT_FALSE(session.flags.HelpVisible);
    EXPECT_EQ(session.flags.HelpPage, 1);
    session.flags.HelpPage = 5;
    shell.OnCommand(cmd::kOnscreenHelp);
    EXPECT_TRUE(session.flags.HelpVisible);
    EXPECT_EQ(session.flags.HelpPage, 5);
}

// L inverts two flags separately rather than setting both to one value, so flags that differ keep
// differing.
TEST_F(KeyRules, LFlipsLightingAndTerrainShadowsEachOnItsOwn) {
    Press(vk::Letter('L'));  // acts while the help shows
    EXPECT_FALSE(session.flags.Lighting);
    EXPECT_FALSE(session.flags.TerrainShadows);
    Press(vk::Letter('L'));
    EXPECT_TRUE(session.flags.Lighting);
    EXPECT_TRUE(session.flags.TerrainShadows);

    // The menu turns the shadows off while lighting stays on. L then gives lighting off and
    // shadows on, which a shared value could not produce.
    shell.OnCommand(cmd::kTerrainShadows);
    Press(vk::Letter('L'));
    EXPECT_FALSE(session.flags.Lighting);
    EXPECT_TRUE(session.flags.TerrainShadows);
    EXPECT_TRUE(ItemState(cmd::kTerrainShadows, shell.CurrentMenuContext()).checked);
}

TEST_F(KeyRules, PTogglesPositionMarkers) {
    Press(vk::Letter('P'));
    EXPECT_TRUE(session.flags.ShowPositions);
    Press(vk::Letter('P'));
    EXPECT_FALSE(session.flags.ShowPositions);
}

// The checks run in order: hardware support first, then whether the bump maps were loaded. Only
// when both hold does U step the mode.
TEST_F(KeyRules, UExplainsWhyBumpModesAreUnavailable) {
    Press(vk::Letter('U'));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "NOTE");
    EXPECT_EQ(ui.messages[0].text,
              "Can't display bumpmaps, video card does not support hardware OpenGL Dot3 bumpmapping");
    platform.dot3 = true;
    Press(vk::Letter('U'));
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(
        ui.messages[1].text,
        "Bumpmaps aren't loaded. When loading a level, select the option in the level load dialog box.");
    session.loadOptions.LoadBumpmaps = true;
    // The mode starts at 0 and wraps around after 3.
    for (int expected : {1, 2, 3, 0}) {
        Press(vk::Letter('U'));
        EXPECT_EQ(session.flags.BumpMode, expected);
    }
}

// B opens the console if it is closed and then appends to the old text; with the console already
// open, it replaces the text.
TEST_F(KeyRules, BWithoutSelectionWritesNoSelectionAndClearsOnlyAnOpenConsole) {
    ui.console = "old";
    Press(vk::Letter('B'));
    EXPECT_EQ(ui.console, "oldNo selection");  // the console was closed: opened, not cleared
    // The key is remembered even without a selection, so that a later selection knows which report
    // to show.
    EXPECT_EQ(session.selection.InfoKey, 'B');
    EXPECT_TRUE(ui.consoleOpen);
    Press(vk::Letter('B'));
    EXPECT_EQ(ui.console, "No selection");
}

// After B, the open console repeats its report whenever the selection changes to another single
// object.
TEST_F(KeyRules, BShowsTheObjectReportWhichThenFollowsASingleSelection) {
    Model& model = session.level.models.Append(std::make_unique<Model>());
    model.name = "Crate-00";
    auto add = [&](const char* name, int regionIndex) -> Instance& {
        Instance& i = session.level.instances.Append(std::make_unique<Instance>());
        i.name = name;
        i.regionIndex = regionIndex;
        i.model = &model;
        return i;
    };
    Instance& crate = add("Crate-00", 4);
    Instance& other = add("Crate-01", 5);
    SelectOnly(session, crate.id);
    ui.console = "old";
    Press(vk::Letter('B'));
    // A search result of 0 means the text starts with the report, so "old" was cleared this time:
    // with a selection, B does not append.
    EXPECT_EQ(ui.console.rfind("\r\nInstance:     4 \"Crate-00\"\r\n", 0), 0u) << ui.console;
    EXPECT_NE(ui.console.find("\r\n\r\nModel:     0 \"Crate-00\""), std::string::npos);
    EXPECT_EQ(ui.consoleScrollTops, 1);

    SelectOnly(session, other.id);  // as a click would: the open console follows
    EXPECT_EQ(ui.console.rfind("\r\nInstance:     5 \"Crate-01\"", 0), 0u) << ui.console;
    session.selection.Clear();
    session.level.instances.Clear();
}

// Unlike B, V leaves a closed console closed and its text untouched, and only records the key.
// With the console open it replaces the text like B does.
TEST_F(KeyRules, VNeverOpensTheConsoleWithoutASelection) {
    ui.console = "old";
    Press(vk::Letter('V'));
    EXPECT_EQ(ui.console, "old");
    EXPECT_EQ(session.selection.InfoKey, 'V');
    EXPECT_FALSE(ui.consoleOpen);
    ui.consoleOpen = true;
    Press(vk::Letter('V'));
    EXPECT_EQ(ui.console, "No selection");
}

// W is pressed and not released, as happens when another window takes the focus and receives the
// key-up. OnKillFocus must empty the key table itself, or the camera would fly on.
TEST_F(KeyRules, LosingTheFocusStopsHeldMovement) {
    HideHelp();
    shell.OnKeyDown(vk::Letter('W'));
    const Vec3 start = session.viewer.ViewerPosition;
    shell.IdleStep(0.02f);
    const Vec3 moved = session.viewer.ViewerPosition;
    EXPECT_GT(moved.y, start.y);  // forward is +Y at yaw 0
    shell.OnKillFocus();
    EXPECT_TRUE(shell.state.SkipNextMouseMove);
    shell.IdleStep(0.02f);
    // Exact equality is right here: with no key held the position must not be computed anew at
    // all.
    EXPECT_EQ(session.viewer.ViewerPosition, moved);
}

TEST_F(KeyRules, MovementSeesEveryMovementKeyAndCtrl) {
    // At yaw and pitch 0 the camera looks along +Y, right is +X and up is +Z.
    struct Case {
        int key;
        Vec3 direction;
    };
    const Case cases[] = {{vk::Letter('W'), {0, 1, 0}},  {vk::Letter('S'), {0, -1, 0}},
                          {vk::Letter('X'), {0, -1, 0}}, {vk::Letter('A'), {-1, 0, 0}},
                          {vk::Letter('D'), {1, 0, 0}},  {vk::kSpace, {0, 0, 1}},
                          {vk::Letter('Q'), {0, 0, 1}},  {vk::Letter('Z'), {0, 0, -1}}};
    for (const Case& c : cases) {
        session.viewer.ViewerPosition = {};
        shell.OnKeyDown(c.key);
        shell.IdleStep(0.05f);
        shell.OnKeyUp(c.key);
        // The position started at zero, so it is also the distance moved.
        const Vec3 p = session.viewer.ViewerPosition;
        EXPECT_GT(Dot(p, c.direction), 0.0f) << c.key;
        // Subtracting the part along the expected direction leaves the sideways drift, which must
        // vanish; a key that also moved along another axis would fail.
        EXPECT_NEAR(Length(p - c.direction * Dot(p, c.direction)), 0.0f, 1e-5f) << c.key;
    }
    session.viewer.ViewerPosition = {};
    shell.OnKeyDown(vk::Letter('W'));
    shell.OnKeyDown(vk::kControl);
    shell.IdleStep(0.5f);
    EXPECT_EQ(session.viewer.ViewerPosition, Vec3{}) << "Ctrl holds the camera";
    // The event still carries Ctrl as down, but W is still in the key table, so releasing Ctrl
    // alone must set the camera moving.
    shell.OnKeyUp(vk::kControl, {true, false, false});
    shell.IdleStep(0.5f);
    EXPECT_NE(session.viewer.ViewerPosition, Vec3{}) << "and lets it go when released";
}

// In a window F11 does nothing, and in full screen it hides the bar. The menu command toggles the
// same state back.
TEST_F(KeyRules, F11TogglesTheMenuBarOnlyInFullScreen) {
    Press(vk::kF11);
    EXPECT_TRUE(platform.menuBarShown);
    shell.state.Fullscreen = true;
    shell.state.SkipNextMouseMove = false;
    Press(vk::kF11);
    EXPECT_FALSE(platform.menuBarShown);
    EXPECT_TRUE(shell.state.SkipNextMouseMove);
    shell.OnCommand(cmd::kToggleMenubar);
    EXPECT_TRUE(platform.menuBarShown);
}

// The key press only asks for the switch and the following IdleStep carries it out. A repeat of
// the held key must not switch back; that takes a release and a second press.
TEST_F(KeyRules, AltEnterSwitchesOncePerPressAndSavesThePlacementWhenLeavingWindowedMode) {
    const KeyModifiers alt{false, false, true};
    shell.OnKeyDown(vk::kReturn, alt);
    EXPECT_FALSE(shell.state.KeyState[vk::kReturn]) << "Alt keys stay out of the key table";
    EXPECT_TRUE(shell.IdleStep(0.01f));
    EXPECT_TRUE(platform.fullscreen);
    EXPECT_EQ(platform.placementsSaved, 1);
    shell.OnKeyDown(vk::kReturn, alt);  // the key repeats while held
    EXPECT_TRUE(shell.IdleStep(0.01f));
    EXPECT_TRUE(platform.fullscreen);
    shell.OnKeyUp(vk::kReturn, alt);
    shell.IdleStep(0.01f);
    shell.OnKeyDown(vk::kReturn, alt);
    shell.IdleStep(0.01f);
    EXPECT_FALSE(platform.fullscreen);
    // Still one: the placement is saved on the way into full screen, not on the way back.
    EXPECT_EQ(platform.placementsSaved, 1);
    shell.OnKeyUp(vk::kReturn, alt);

    shell.OnCommand(cmd::kFullscreenMode);
    // A failed switch makes IdleStep return false, which ends the main loop.
    platform.fullscreenSwitchWorks = false;
    EXPECT_FALSE(shell.IdleStep(0.01f));
}

// IdleStep first returns true, so the false after Alt+F4 comes from the key. The modified level
// would bring up a prompt on a normal exit, but none may appear here.
TEST_F(KeyRules, AltF4StopsTheLoopWithoutAsking) {
    session.levelState = LevelState::Loaded;
    session.level.LevelModified = true;
    EXPECT_TRUE(shell.IdleStep(0.01f));
    shell.OnKeyDown(vk::kF4, KeyModifiers{false, false, true});
    EXPECT_FALSE(shell.IdleStep(0.01f));
    EXPECT_TRUE(ui.messages.empty());
}

// Cancel must stop the exit before its first effect: no quit is posted, no placement saved, and
// the level stays loaded.
TEST_F(KeyRules, ExitCancelledInTheSavePromptKeepsRunning) {
    session.levelState = LevelState::Loaded;
    session.level.LevelModified = true;
    ui.answers.push_back(MessageAnswer::Cancel);
    shell.OnCommand(cmd::kExit);
    EXPECT_TRUE(platform.quits.empty());
    EXPECT_EQ(platform.placementsSaved, 0);
    EXPECT_EQ(session.levelState, LevelState::Loaded);

    // Without a level there is nothing to ask about, so the exit goes through, saves the placement
    // once and quits with code 0.
    session.levelState = LevelState::NoLevel;
    EXPECT_TRUE(shell.RequestExit());
    EXPECT_EQ(platform.quits, std::vector<int>{0});
    EXPECT_EQ(platform.placementsSaved, 1);
}

// The same drag moves the selected object in selection mode and turns the view in flying mode, and
// each mode must leave the other's target alone.
TEST_F(KeyRules, RightDragInFlyingModeTurnsTheViewAndMovesNothing) {
    Instance& selected = session.level.instances.Append(std::make_unique<Instance>());
    session.selection.SelectionSet.insert(selected.id);
    session.selection.PrimarySelection = selected.id;
    MouseButtons right;
    right.right = true;
    // The first move after the flag is set only gives the position to measure from; without it the
    // jump to (10, 10) would count as a drag.
    shell.state.SkipNextMouseMove = true;
    shell.OnMouseMove(10, 10, right);
    EXPECT_EQ(selected.position, Vec3{});  // the first move is the skipped one
    shell.OnMouseMove(20, 15, right);
    const Vec3 dragged = selected.position;
    EXPECT_NE(dragged, Vec3{});
    EXPECT_EQ(session.viewer.ViewerYaw, 0.0f);

    session.flags.MouseLook = true;
    shell.OnSetFocus();
    shell.OnMouseMove(30, 20, right);
    EXPECT_EQ(selected.position, dragged);
    // Ten pixels turn the view by 4, so a pixel is worth 0.4.
    EXPECT_FLOAT_EQ(session.viewer.ViewerYaw, 4.0f);  // 10 pixels to the right
    EXPECT_EQ(platform.centred, 1);
    session.selection.Clear();
    session.level.instances.Clear();
}

// The middle button gives the look-around of flying mode for as long as it is held. Capture,
// hidden cursor and centring come with it, and releasing the button must undo capture and cursor.
TEST_F(KeyRules, MiddleButtonLooksAroundAndHidesTheCursorInSelectionMode) {
    shell.OnMiddleDown(5, 5);
    EXPECT_TRUE(platform.captured);
    EXPECT_FALSE(platform.cursorVisible);
    MouseButtons middle;
    middle.middle = true;
    shell.state.SkipNextMouseMove = false;
    shell.OnMouseMove(8, 9, middle);
    EXPECT_NE(session.viewer.ViewerYaw, 0.0f);
    EXPECT_EQ(platform.centred, 1);
    shell.OnMiddleUp(8, 9);
    EXPECT_FALSE(platform.captured);
    EXPECT_TRUE(platform.cursorVisible);
}

// A release at another point than the press selects by rectangle and asks for no pick; a release
// at the same point is a click and picks once.
TEST_F(KeyRules, LeftClickSelectsOutsideFlyingModeAndTracksTheDragRectangle) {
    Instance& rock = session.level.instances.Append(std::make_unique<Instance>());
    session.level.RenderList.push_back(rock.id);
    platform.pickAnswer = PickHit{rock.id, 3};
    shell.OnLeftDown(10, 20);
    EXPECT_TRUE(shell.state.dragRect.active);
    // The single true is the left button, held during the move.
    shell.OnMouseMove(30, 40, MouseButtons{true});
    EXPECT_EQ(shell.state.dragRect.currentX, 30);
    shell.OnLeftUp(30, 40, MouseButtons{});
    EXPECT_FALSE(shell.state.dragRect.active);
    EXPECT_TRUE(platform.picks.empty()) << "a drag selects a rectangle";

    shell.OnLeftDown(30, 40);
    shell.OnLeftUp(30, 40, MouseButtons{});
    ASSERT_EQ(platform.picks.size(), 1u) << "a drag that ends where it started is a click";
    EXPECT_EQ(session.selection.PrimarySelection, rock.id);
    EXPECT_EQ(session.selection.PickedFace, 3);

    // In flying mode the press and release are ignored, so the count of picks stays at the one
    // from before.
    session.flags.MouseLook = true;
    shell.OnLeftDown(1, 1);
    shell.OnLeftUp(1, 1, MouseButtons{});
    EXPECT_EQ(platform.picks.size(), 1u) << "no selection in flying mode";
    session.selection.Clear();
    session.level.instances.Clear();
}

}  // namespace
}  // namespace korvex::shell
