/*
 * Checks closing a level: when the user is asked, what each answer does to the level and its
 * files, and that a closed level leaves an empty database. The fixture writes a demo level to a
 * temporary directory, loads it and marks the session Loaded. The tests then set LevelModified, or
 * edit through an EditController, and close with answers queued in the scripted UI. An observer
 * registered with the session shows whether teardown began. A test that closes more than once must
 * load the demo again while the state is NoLevel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "edit/EditController.h"
#include "edit/Selection.h"
#include "edit/TransformTools.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/LevelSave.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"
#include "ui/Log.h"

namespace korvex {
namespace {

// Records what the level told its observers, in order.
class RecordingObserver : public LevelObserver {
public:
    std::vector<std::string> calls;
    size_t instancesWhenClosing = 0;  // still there when the observers are told

    void LevelLoaded(const LevelDatabase&) override { calls.push_back("LevelLoaded"); }
    void LevelClosing(const LevelDatabase& level) override {
        calls.push_back("LevelClosing");
        // Sampled inside the callback because the instances are gone once CloseLevel returns. A
        // count equal to the one before closing proves that observers hear of the close before
        // anything is freed.
        instancesWhenClosing = level.instances.size();
    }
};

class LevelClose : public ::testing::Test {
protected:
    test::DebugCapture quiet;

    void SetUp() override {
        ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
        std::string error;
        ASSERT_TRUE(WriteDemoLevel(dir.File("level"), DemoOptions{}, &error)) << error;
        paths = DemoLevelPathsIn(dir.File("level"));
        session.observers.Add(&observer);
        // Comes last because an ASSERT inside LoadDemo returns only from LoadDemo. The framework
        // then skips the test body after the fatal failure.
        LoadDemo(true);
    }
    void TearDown() override { LogClose(); }

    // Sets every input of the load itself, so it works after a close, when the database is empty,
    // as well as over a level that is still loaded.
    void LoadDemo(bool allInsts) {
        session.level.grfPath = paths.grf;
        session.level.pidPath = paths.pid;
        session.level.swpPath = paths.swp;
        session.level.levelName = kDemoLevelName;
        session.loadOptions.LoadAllInsts = allInsts;
        ASSERT_TRUE(InitModels(session));
        SetupSubObjects(session);
        // Set by hand: with NoLevel, CloseLevel would return at once and the tests would check
        // nothing.
        session.levelState = LevelState::Loaded;
        // Drops whatever the load reported, so that tests can compare the calls made by closing
        // alone.
        observer.calls.clear();
    }

    // Fits only a completed CloseLevel, since it also expects NoLevel and a cleared LevelModified.
    // EXPECT rather than ASSERT lets one run report everything that was left behind.
    void ExpectEmpty() {
        const LevelDatabase& level = session.level;
        EXPECT_TRUE(level.instances.empty());
        EXPECT_TRUE(level.models.empty());
        EXPECT_TRUE(level.modelCache.empty());
        EXPECT_TRUE(level.RenderList.empty());
        EXPECT_TRUE(level.TerrainObjectsByHeight.empty());
        EXPECT_TRUE(level.NameIndex.empty());
        EXPECT_TRUE(level.MagnetList.empty());
        EXPECT_EQ(level.SkyTexture, nullptr);
        EXPECT_TRUE(level.textureCaches.ColourTextures().empty());
        EXPECT_TRUE(level.textureCaches.BumpTextures().empty());
        EXPECT_EQ(level.grf.BlockCount(), 0u);
        EXPECT_EQ(level.grf.NameCount(), 0u);
        EXPECT_EQ(level.textures.EntryCount(), 0);
        EXPECT_FALSE(level.textures.HasSwp());
        EXPECT_TRUE(level.valueEntries.Entries().empty());
        EXPECT_TRUE(level.valueTable.Roots().empty());
        EXPECT_EQ(session.levelState, LevelState::NoLevel);
        EXPECT_FALSE(level.LevelModified);
    }

    // Must stay ahead of session, as must ui: members are built in declaration order, and session
    // takes its settings path from dir and is constructed with ui.
    test::TempDir dir;
    DemoLevelPaths paths;
    test::ScriptedUi ui;
    Session session{ui, Settings(dir.File("korvex.ini"))};
    RecordingObserver observer;
};

const char kPrompt[] = "The level has been modified.\nDo you want to save your changes?";

TEST_F(LevelClose, WithoutALevelThereIsNothingToAsk) {
    session.levelState = LevelState::NoLevel;
    // The flag alone must not cause a prompt; the state is looked at first.
    session.level.LevelModified = true;
    EXPECT_TRUE(CloseLevel(session));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(observer.calls.empty());
    // The demo is in fact still loaded, so surviving instances show that CloseLevel returned
    // without any teardown.
    EXPECT_FALSE(session.level.instances.empty());
}

TEST_F(LevelClose, UnmodifiedLevelClosesWithoutPromptAndFreesEverything) {
    ASSERT_FALSE(session.level.instances.empty());
    ASSERT_NE(session.level.SkyTexture, nullptr);
    ASSERT_FALSE(session.level.NameIndex.empty());
    const size_t instances = session.level.instances.size();
    // Read before closing and compared afterwards, so a close that wrote to the file without being
    // asked would be noticed.
    const std::vector<uint8_t> grf = test::ReadBytes(paths.grf);
    session.selection.SelectionSet.insert(session.level.instances[0]->id);
    session.selection.PrimarySelection = session.level.instances[0]->id;
    session.bookmarks.positions.push_back({1, 2, 3});
    session.bookmarks.views.push_back({0, 0});

    EXPECT_TRUE(CloseLevel(session));
    EXPECT_TRUE(ui.messages.empty());
    ExpectEmpty();
    EXPECT_FALSE(session.bookmarks.HasBookmarks()) << "every level starts without bookmarks";
    EXPECT_EQ(observer.instancesWhenClosing, instances);
    EXPECT_EQ(observer.calls, std::vector<std::string>{"LevelClosing"});
    EXPECT_TRUE(session.selection.SelectionSet.empty());
    EXPECT_FALSE(session.selection.PrimarySelection);
    EXPECT_EQ(session.status.Text(), "done.");
    EXPECT_EQ(test::ReadBytes(paths.grf), grf);
    EXPECT_NE(test::ReadText(dir.File("debuglog.txt")).find("\n\n    KillModels\n    =========="),
              std::string::npos);

    // The same paths load again into the emptied database.
    LoadDemo(true);
    EXPECT_EQ(session.level.instances.size(), instances);
}

TEST_F(LevelClose, PromptAnswersDecideSaveAndClose) {
    const struct {
        const char* label;
        MessageAnswer answer;
        bool closed, saved;
    } cases[] = {{"Cancel", MessageAnswer::Cancel, false, false},
                 {"No", MessageAnswer::No, true, false},
                 {"Yes", MessageAnswer::Yes, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Cancel leaves the level loaded for the next case, while No closes it, so only the Yes
        // case has to load again.
        if (session.levelState == LevelState::NoLevel) LoadDemo(true);
        // The ".orig" file next to the grf is the sign that a save ran. One left by an earlier
        // case would count as a save here, so it is removed first.
        std::filesystem::remove(paths.grf + ".orig");
        session.level.LevelModified = true;
        ui.messages.clear();
        ui.answers = {c.answer};
        const size_t instances = session.level.instances.size();

        EXPECT_EQ(CloseLevel(session), c.closed);
        // Fatal, because the lines below index the first message.
        ASSERT_FALSE(ui.messages.empty());
        EXPECT_EQ(ui.messages[0].caption, "Close Level Confirmation");
        EXPECT_EQ(ui.messages[0].text, kPrompt);
        EXPECT_EQ(ui.messages[0].buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(std::filesystem::exists(paths.grf + ".orig"), c.saved);
        if (c.closed) {
            ExpectEmpty();
        } else {
            EXPECT_TRUE(observer.calls.empty());
            EXPECT_EQ(session.level.instances.size(), instances);
            EXPECT_TRUE(session.level.LevelModified);
            EXPECT_EQ(session.levelState, LevelState::Loaded);
        }
    }
}

TEST_F(LevelClose, YesWhoseSaveFailsKeepsTheLevelOpenWithItsChanges) {
    LoadDemo(false);  // without its non-visual objects: the save refuses
    session.level.LevelModified = true;
    const size_t instances = session.level.instances.size();
    ui.answers = {MessageAnswer::Yes};
    EXPECT_FALSE(CloseLevel(session));
    // The prompt comes first, then the refusal from the save.
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[1].caption, "Level Save");
    // rfind with position 0 tests for a prefix, so the message may go on after this sentence.
    EXPECT_EQ(ui.messages[1].text.rfind("Can't save level as non-visual objects weren't loaded.", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(paths.grf + ".orig"));
    EXPECT_TRUE(observer.calls.empty());
    EXPECT_EQ(session.levelState, LevelState::Loaded);
    EXPECT_EQ(session.level.instances.size(), instances);
    EXPECT_TRUE(session.level.LevelModified);

    ui.answers = {MessageAnswer::No};  // the user lets the changes go
    EXPECT_TRUE(CloseLevel(session));
    // The failed attempt must not block a later close, so the same session is closed again and has
    // to end up empty.
    ExpectEmpty();
}

TEST_F(LevelClose, KillModelsAloneLeavesTheStateToTheCaller) {
    KillModels(session);
    EXPECT_TRUE(session.level.instances.empty());
    EXPECT_EQ(session.level.grf.BlockCount(), 0u);
    EXPECT_EQ(session.levelState, LevelState::Loaded);
    // KillModels itself tells the observers, exactly once. A caller that told them too would
    // report the close twice.
    EXPECT_EQ(observer.calls, std::vector<std::string>{"LevelClosing"});
}

TEST_F(LevelClose, AsksOnlyAboutRecordedChangesAndAboutADragNotYetRecorded) {
    // The viewer closes and saves through its edit controller, which records a running drag first.
    EditController edits{session};
    // The same history the controller uses, so moves made directly through it are pending when the
    // controller closes the level.
    UndoHistory& history = edits.history();
    const struct {
        const char* what;
        std::function<void()> steps;
        bool asks;
    } cases[] = {
        {"a drag still being summed",
         [&] {
             // The move is still only a running sum at this point. It counts as a change because
             // the controller records it before deciding whether to ask.
             MoveSelectionBy(session, history, {1, 0, 0}, nullptr);
         },
         true},
        {"keypad minus, then plus",
         [&] {
             ScaleSelection(session, history, false);
             ScaleSelection(session, history, true);
         },
         false},
        {"moves that add up to nothing",
         [&] {
             // The two moves sum to 1 - 1 = 0 along the first axis, so there is nothing to record
             // and no reason to ask.
             MoveSelectionBy(session, history, {1, 0, 0}, nullptr);
             MoveSelectionBy(session, history, {-1, 0, 0}, nullptr);
         },
         false},
        {"a drag, then a save",
         [&] {
             MoveSelectionBy(session, history, {1, 0, 0}, nullptr);
             // Saving through the controller records the pending move first, so none is left over
             // to trigger a prompt at the close. A failing ASSERT here leaves only the lambda.
             ASSERT_EQ(test::RunEdit(edits, ui, {"save"}).status, EditResult::Status::Done);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (session.levelState == LevelState::NoLevel) LoadDemo(true);
        // Looked up by name in each case, because every close empties the database and the reload
        // fills it again.
        SelectOnly(session, FindInstanceByName(session.level, "Tree-14")->id);
        c.steps();
        // Cleared after the steps, so that only messages from the close itself are judged.
        ui.messages.clear();
        // No lets the level close even when the prompt appears, so CloseLevel returns true in
        // every case. Where no prompt is due the answer simply stays unused.
        ui.answers = {MessageAnswer::No};
        EXPECT_TRUE(edits.CloseLevel());
        // The emptiness check comes first so that messages[0] is not read from an empty list. A
        // first message with another text does not count as asking.
        EXPECT_EQ(!ui.messages.empty() && ui.messages[0].text == kPrompt, c.asks);
    }
}

}  // namespace
}  // namespace korvex
