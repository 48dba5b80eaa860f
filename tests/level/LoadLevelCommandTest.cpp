/*
 * Checks what each answer to the prompts of LoadLevelCommand leaves behind when a modified level
 * is already open. SetUp writes two demo levels to disk, fills the session with level A and
 * scripts the dialogs to pick level B. Each test adjusts the scripted answers, calls Run once,
 * then compares the session and the files on disk. A successful run ends with a load requested and
 * the old instances gone, not with level B in memory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "level/LevelCommands.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"
#include "ui/Log.h"

namespace korvex {
namespace {

// A modified level A is loaded; the user picks level B's .swp file in the first dialog.
class LoadLevelCommandTest : public ::testing::Test {
protected:
    // Declared first, so it outlives the session and also captures what is written while the other
    // members are destroyed.
    test::DebugCapture quiet;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WriteDemoLevel(dir.File("a"), DemoOptions{}, &error)) << error;
        ASSERT_TRUE(WriteDemoLevel(dir.File("b"), DemoOptions{2}, &error)) << error;
        a = DemoLevelPathsIn(dir.File("a"));
        b = DemoLevelPathsIn(dir.File("b"));
        session.level.grfPath = a.grf;
        session.level.pidPath = a.pid;
        session.level.swpPath = a.swp;
        session.level.levelName = kDemoLevelName;
        ASSERT_TRUE(InitModels(session));
        SetupSubObjects(session);
        session.levelState = LevelState::Loaded;
        session.level.LevelModified = true;

        // One scripted result per dialog: the file choice gives B's .swp, and returning true
        // accepts the load options.
        ui.files = {b.swp};
        ui.loadOptions = {[](LoadOptionsChoice&) { return true; }};
    }

    bool Run() {
        // The registry lookup gives nothing and the prefix names a directory that is not created,
        // so the result does not depend on the machine.
        LevelFileSources noRegistry;
        noRegistry.registry = [](const std::string&, const std::string&) { return std::string(); };
        noRegistry.winePrefix = dir.File("no-wine");
        return LoadLevelCommand(session, false, noRegistry);
    }

    // Members are initialised in this order: session needs both dir and ui.
    test::TempDir dir;
    test::ScriptedUi ui;
    Session session{ui, Settings(dir.File("korvex.ini"))};
    DemoLevelPaths a, b;
};

TEST_F(LoadLevelCommandTest, CancellingTheClosePromptKeepsTheOldLevelAndStartsNoLoad) {
    ui.answers = {MessageAnswer::Cancel};
    const size_t instances = session.level.instances.size();
    EXPECT_FALSE(Run());
    EXPECT_EQ(session.levelState, LevelState::Loaded);
    EXPECT_EQ(session.level.instances.size(), instances);
    EXPECT_EQ(session.level.grfPath, a.grf);
    EXPECT_TRUE(session.level.LevelModified);
}

TEST_F(LoadLevelCommandTest, YesSavesTheCurrentLevelIntoItsOwnFilesThenRequestsTheNewOne) {
    ui.answers = {MessageAnswer::Yes};
    // Both levels have files of the same kind, so B's bytes are kept to prove that the save went
    // to A only.
    const auto bGrf = test::ReadBytes(b.grf);
    EXPECT_TRUE(Run());
    struct stat st {};
    EXPECT_EQ(::stat((a.grf + ".orig").c_str(), &st), 0) << "level A was saved with its backup";
    EXPECT_NE(::stat((b.grf + ".orig").c_str(), &st), 0);
    EXPECT_EQ(test::ReadBytes(b.grf), bGrf);
    EXPECT_EQ(session.levelState, LevelState::LoadRequested);
    EXPECT_TRUE(session.level.instances.empty());
    EXPECT_EQ(session.level.swpPath, b.swp);
    // Both levels share this name, so only swpPath above tells which one was requested.
    EXPECT_EQ(session.level.levelName, kDemoLevelName);
}

TEST_F(LoadLevelCommandTest, CancellingTheFileChoiceChangesNothing) {
    // An empty path stands for a cancelled file dialog. No message may appear although the level
    // is modified, so the file choice has to come before the save prompt.
    ui.files = {""};
    ui.loadOptions.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(session.levelState, LevelState::Loaded);
    EXPECT_FALSE(session.level.instances.empty());
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace korvex
