/*
 * Follows a recovery copy through its life: edits make the keeper write a container and its
 * description into a state folder, a later program finds them and offers them, and a save, a
 * discard or a full undo removes them. A crash is played by a forked child that edits the demo
 * level and kills itself, so that only its files remain. Other tests plant links, foreign files
 * and altered descriptions, and check that nothing is written, read or removed through them. The
 * command line program is run against the same folders. Tests that change environment variables
 * put them back or clear them, since the whole test process shares them.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "edit/EditController.h"
#include "edit/ObjectOperations.h"
#include "edit/Selection.h"
#include "formats/FileIo.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/LevelSave.h"
#include "level/Recovery.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

// One running program: its session with the demo level loaded from files, its undo history
// and its recovery keeper on a clock the test sets.
struct Program {
    // The keeper's clock is a lambda that captures this, so a Program has to stay at the address
    // where it was built.
    Program(const std::string& dir, const std::string& stateDir)
        : session(ui, Settings(dir + "/korvex.ini")), keeper(session, stateDir, [this] { return clock; }) {}

    void Load(const DemoLevelPaths& paths) {
        session.level.grfPath = paths.grf;
        session.level.pidPath = paths.pid;
        session.level.swpPath = paths.swp;
        session.level.levelName = kDemoLevelName;
        // A failed ASSERT returns from Load only. The calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(LoadLevelNow(session));
    }

    // n clones of the level's first movable instance, one action each.
    void Clone(int n) {
        for (int i = 0; i < n; ++i) {
            // Selecting again before each clone makes every pass copy instance 5, whatever the
            // previous edit left selected.
            SelectOnly(session, session.level.instances[5]->id);
            test::RunEdit(edits, ui, {"clone"});
        }
    }

    // Members are built in the order of declaration and destroyed in reverse. The session is built
    // from ui, the edits from the session, and the keeper from the session and the clock, so each
    // stands after what it uses.
    test::ScriptedUi ui;
    Session session;
    EditController edits{session};
    UndoHistory& history = edits.history();
    // In seconds, as the two-minute wait is tested by adding 119 and then 1.
    double clock = 1000.0;
    RecoveryKeeper keeper;
};

class Recovery : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(WriteDemoLevel(levelDir, DemoOptions{}, &error)) << error;
        paths = DemoLevelPathsIn(levelDir);
    }

    // A program that loads the level, makes n clones and is killed; its process id.
    pid_t KilledAfterClones(int n) {
        // The child works on its own copy of the process, so the parent sees neither its Program
        // nor its failed checks. What comes back is the files on disk and the way it ended.
        const pid_t child = fork();
        if (child == 0) {
            Program p(dir.Path(), stateDir);
            p.Load(paths);
            p.Clone(n);
            p.keeper.Tick();
            raise(SIGKILL);  // no close, no save, nothing after
            // Reached only if raise fails. It keeps the child from running on into the rest of the
            // tests, and the normal exit then fails the parent's WIFSIGNALED check.
            _exit(0);
        }
        int status = 0;
        // Waiting also clears the child from the process table. Until then its id would still
        // exist, and the writer could pass for a running program.
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status));
        return child;
    }

    // The files in the state directory.
    std::vector<std::string> StateFiles() const {
        std::vector<std::string> names;
        // The folder is not there until something creates it, and iterating over a missing folder
        // would throw.
        if (fs::exists(stateDir))
            for (const auto& entry : fs::directory_iterator(stateDir)) names.push_back(entry.path().string());
        // Directory iteration has no fixed order.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<uint8_t> CopyBytes(const Program& p) const { return test::ReadBytes(p.keeper.CopyPath()); }

    // Declared first because the two paths below are made from it while the fixture is built.
    test::TempDir dir;
    std::string levelDir = dir.File("level");
    // Ends in korvex so that the command line program finds the same folder once XDG_STATE_HOME is
    // set to the state folder above it.
    std::string stateDir = dir.File("state/korvex");
    DemoLevelPaths paths;
};

TEST_F(Recovery, CopyIsWrittenOnTheTenthChangeOrTwoMinutesAfterAChangeAndIsWhatTheSaveWrites) {
    Program p(dir.Path(), stateDir);
    p.Load(paths);
    // Nine changes with the clock standing still meet neither condition, while the tenth alone is
    // enough for a copy.
    p.Clone(9);
    p.keeper.Tick();
    EXPECT_TRUE(StateFiles().empty());
    p.Clone(1);
    p.keeper.Tick();
    ASSERT_EQ(StateFiles().size(), 2u);  // the container and its description
    const std::vector<uint8_t> tenth = CopyBytes(p);

    p.Clone(1);
    // This Tick, at 1000, is the first after the eleventh change. At 1119 the copy must still hold
    // ten changes, and at 1120 the two minutes are over and it is renewed.
    p.keeper.Tick();
    p.clock += 119.0;
    p.keeper.Tick();
    EXPECT_EQ(CopyBytes(p), tenth);
    p.clock += 1.0;
    p.keeper.Tick();
    const std::vector<uint8_t> eleventh = CopyBytes(p);
    EXPECT_NE(eleventh, tenth);

    // The copy is the file the save writes, and writing it left the level as it was.
    const std::vector<uint8_t> before = test::ReadBytes(paths.grf);
    ASSERT_TRUE(SaveLevelCommand(p.session));
    EXPECT_NE(test::ReadBytes(paths.grf), before);
    EXPECT_EQ(test::ReadBytes(paths.grf), eleventh);
    EXPECT_TRUE(StateFiles().empty()) << "a clean save removes the copy";

    p.Clone(10);
    p.keeper.Tick();
    EXPECT_EQ(StateFiles().size(), 2u);
    // The answer has to be queued before the call that shows the message, since the scripted user
    // interface replies from this list.
    p.ui.answers.push_back(MessageAnswer::No);  // the close's "save your changes?"
    ASSERT_TRUE(CloseLevel(p.session));
    EXPECT_TRUE(StateFiles().empty()) << "a close that discards the changes removes the copy";
}

TEST_F(Recovery, ALevelThatCannotBeSavedGetsNoCopy) {
    Program p(dir.Path(), stateDir);
    p.session.loadOptions.LoadAllInsts = false;  // without its non-visual objects
    // The option has to be set before this call, as it decides what gets loaded. Ten changes would
    // be enough for a copy of a fully loaded level, so an empty folder shows that the option
    // prevents it.
    p.Load(paths);
    p.Clone(10);
    p.keeper.Tick();
    EXPECT_TRUE(StateFiles().empty());
}

TEST_F(Recovery, UndoingEveryChangeRemovesTheCopy) {
    Program p(dir.Path(), stateDir);
    p.Load(paths);
    p.Clone(10);
    p.keeper.Tick();
    ASSERT_EQ(StateFiles().size(), 2u);
    // Each clone was one action, so ten undos take back all ten. The files go at the next Tick.
    for (int i = 0; i < 10; ++i) p.history.Undo();
    p.session.level.LevelModified = false;  // as the history leaves it back at the saved state
    p.keeper.Tick();
    EXPECT_TRUE(StateFiles().empty());
}

TEST_F(Recovery, AKilledProgramsChangesOpenFromTheCopyAndSaveAsTheyWouldHave) {
    // What the same edits give when saved normally, in a second copy of the level.
    const std::string referenceDir = dir.File("reference");
    std::string error;
    ASSERT_TRUE(WriteDemoLevel(referenceDir, DemoOptions{}, &error)) << error;
    {
        // Has a state folder of its own, so that stateDir can hold nothing but what the killed
        // child leaves.
        Program reference(dir.Path(), dir.File("unused"));
        reference.Load(DemoLevelPathsIn(referenceDir));
        reference.Clone(12);
        ASSERT_TRUE(SaveLevel(reference.session));
    }

    // Twelve clones with a single Tick after the last one: the copy holds all twelve, not just the
    // ten that make it due.
    const pid_t child = KilledAfterClones(12);

    const std::vector<uint8_t> untouched = test::ReadBytes(paths.grf);
    Program next(dir.Path(), stateDir);
    const std::vector<RecoveryCopy> copies = FindRecoveryCopies(stateDir);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].files.grfPath, paths.grf);
    // The child's id in the description ties the copy to the process that was killed.
    EXPECT_EQ(copies[0].writerPid, child);

    // Yes only requests the load. The level is opened by the LoadLevelNow call further down, which
    // the test makes itself.
    next.ui.answers.push_back(MessageAnswer::Yes);
    ASSERT_TRUE(OfferRecovery(next.session, stateDir));
    ASSERT_EQ(next.ui.messages.size(), 1u);
    EXPECT_EQ(next.ui.messages[0].caption, "Recover Level");
    EXPECT_NE(next.ui.messages[0].text.find(paths.grf), std::string::npos);
    ASSERT_EQ(next.session.levelState, LevelState::LoadRequested);
    ASSERT_TRUE(LoadLevelNow(next.session));
    // The recovered changes are not in the level's own files yet, so the level has to count as
    // modified although nothing was edited since it was opened.
    EXPECT_TRUE(next.session.level.LevelModified);
    EXPECT_EQ(test::ReadBytes(paths.grf), untouched) << "opening the copy writes nothing";
    EXPECT_EQ(next.session.level.grfPath, paths.grf) << "the level saves into its own files";
    EXPECT_TRUE(next.session.level.grfContentsFrom.empty());

    ASSERT_TRUE(SaveLevelCommand(next.session));
    // Byte equality with the reference shows that the detour through the copy lost and added
    // nothing, in the container and in the file that goes with it.
    EXPECT_EQ(test::ReadBytes(paths.grf), test::ReadBytes(DemoLevelPathsIn(referenceDir).grf));
    EXPECT_EQ(test::ReadBytes(ScnPathFor(paths.grf)),
              test::ReadBytes(ScnPathFor(DemoLevelPathsIn(referenceDir).grf)));
    EXPECT_TRUE(StateFiles().empty()) << "saving the recovered level removes its copy";
}

TEST_F(Recovery, CommandLineListsSavesAndDiscardsTheCopies) {
    size_t original = 0;
    {
        // Counts the instances before any clone, as the base for the sum checked later.
        Program first(dir.Path(), dir.File("unused"));
        first.Load(paths);
        original = first.session.level.instances.size();
    }
    KilledAfterClones(10);
    // Set in this process because the command line program inherits its environment. It looks in
    // the korvex folder below, which is stateDir.
    setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    test::CliResult list = test::RunCli(KORVEX_CLI_PATH, dir, {"recover"});
    EXPECT_EQ(list.status, 0) << list.err;
    // rfind with start 0 can match only at the beginning, so this checks that the output starts
    // with the level's name and path, separated by tabs.
    EXPECT_EQ(list.out.rfind(std::string(kDemoLevelName) + "\t" + paths.grf + "\t", 0), 0u) << list.out;

    const std::vector<uint8_t> before = test::ReadBytes(paths.grf);
    // A path without a copy gives status 2 and has to leave the existing copy alone, since the
    // next command saves it.
    EXPECT_EQ(test::RunCli(KORVEX_CLI_PATH, dir, {"recover", "--save", dir.File("nothing.grf")}).status, 2);
    test::CliResult saved = test::RunCli(KORVEX_CLI_PATH, dir, {"recover", "--save", paths.grf});
    EXPECT_EQ(saved.status, 0) << saved.err;
    EXPECT_NE(test::ReadBytes(paths.grf), before);
    EXPECT_TRUE(StateFiles().empty());
    // Loading the saved file again shows that the ten clones reached the level itself and not just
    // a message.
    Program check(dir.Path(), dir.File("unused"));
    check.Load(paths);
    const size_t withClones = check.session.level.instances.size();
    EXPECT_EQ(withClones, original + 10);

    // This child starts from the level that already has ten clones and adds ten more. After the
    // discard the count must still be withClones, not withClones + 10.
    KilledAfterClones(10);
    EXPECT_EQ(test::RunCli(KORVEX_CLI_PATH, dir, {"recover", "--discard", paths.grf}).status, 0);
    EXPECT_TRUE(StateFiles().empty());
    Program again(dir.Path(), dir.File("unused"));
    again.Load(paths);
    EXPECT_EQ(again.session.level.instances.size(), withClones) << "a discarded copy changes nothing";
    // Later tests in this process would otherwise inherit a folder that belongs to this test.
    unsetenv("XDG_STATE_HOME");
}

TEST_F(Recovery, OnlyCopiesOfEndedProgramsThatAreWholeAreOfferedAndTheAnswersAreKept) {
    Program p(dir.Path(), stateDir);
    p.Load(paths);
    p.Clone(10);
    p.keeper.Tick();
    ASSERT_EQ(StateFiles().size(), 2u);
    EXPECT_TRUE(FindRecoveryCopies(stateDir).empty()) << "the program that keeps it is still running";

    // Hand the copy to a process that has ended.
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    // The last four characters are ".grf". The description has the same name with ".recovery" in
    // their place.
    const std::string manifest = p.keeper.CopyPath().substr(0, p.keeper.CopyPath().size() - 4) + ".recovery";
    std::string text = test::ReadText(manifest);
    const std::string pidField = "writerPid=" + std::to_string(getpid());
    ASSERT_NE(text.find(pidField), std::string::npos);
    // Only the id is exchanged. The size and the hash in the description still fit the container,
    // so the copy now counts as whole and abandoned.
    text.replace(text.find(pidField), pidField.size(), "writerPid=" + std::to_string(gone));
    test::WriteBytes(manifest, std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(FindRecoveryCopies(stateDir).size(), 1u);

    Program next(dir.Path(), dir.File("other"));
    // Cancel and No both return false and load nothing. They differ in what is left: Cancel keeps
    // both files, No removes them.
    next.ui.answers.push_back(MessageAnswer::Cancel);
    EXPECT_FALSE(OfferRecovery(next.session, stateDir));
    EXPECT_EQ(StateFiles().size(), 2u) << "Cancel keeps the copy for the next start";
    next.ui.answers.push_back(MessageAnswer::No);
    EXPECT_FALSE(OfferRecovery(next.session, stateDir));
    EXPECT_TRUE(StateFiles().empty()) << "No discards it";
    EXPECT_EQ(next.session.levelState, LevelState::NoLevel);

    // A container cut short (a copy interrupted while written) is never offered.
    p.Clone(10);
    p.keeper.Tick();
    // The Tick above described the new copy with the id of this running process, which alone would
    // keep it from being offered. Putting the edited text back names the ended writer again.
    test::WriteBytes(manifest, std::vector<uint8_t>(text.begin(), text.end()));
    std::vector<uint8_t> grf = CopyBytes(p);
    grf.resize(grf.size() / 2);
    test::WriteBytes(p.keeper.CopyPath(), grf);
    EXPECT_TRUE(FindRecoveryCopies(stateDir).empty());
}

// The writer's predictable names: a link planted at one, or a state folder that is a link or
// that others may write in, never makes the copy land anywhere but a new file of its own.
TEST_F(Recovery, TheCopyIsNeverWrittenThroughALinkOrIntoAFolderOthersMayWrite) {
    // The name is made of the hash of the container's path and the writer's process id, so the
    // test can work it out and occupy it before the keeper writes.
    const std::string key =
        RecoveryCopyHash(reinterpret_cast<const uint8_t*>(paths.grf.data()), paths.grf.size()) + "-" +
        std::to_string(getpid());
    struct Case {
        const char* what;
        // Gets the state folder and a file outside it that must come through unchanged.
        std::function<void(const std::string& state, const std::string& victim)> plant;
        bool copyWritten;
    };
    const Case cases[] = {
        {"a link at the copy's name",
         [&](const std::string& state, const std::string& victim) {
             // Opening this name for writing would follow the link and overwrite the victim. The
             // keeper is expected to put a regular file in the link's place.
             fs::create_symlink(victim, state + "/" + key + ".grf");
         },
         true},
        {"a link at the description's name",
         [&](const std::string& state, const std::string& victim) {
             fs::create_symlink(victim, state + "/" + key + ".recovery");
         },
         true},
        {"the folder is a link",
         [&](const std::string& state, const std::string& victim) {
             // The folder is still empty here, so a plain remove works. The link then leads to the
             // victim's folder, where a copy would show up as a second entry.
             fs::remove(state);
             fs::create_symlink(DirectoryPart(victim), state);
         },
         false},
        {"the folder is mode 0777",
         [&](const std::string& state, const std::string&) { chmod(state.c_str(), 0777); }, false},
    };
    for (const Case& c : cases) {
        test::TempDir here;
        const std::string state = here.File("korvex"), victim = here.File("elsewhere/notes.txt");
        fs::create_directories(DirectoryPart(victim));
        fs::create_directory(state);
        // Sets the mode whatever the umask is, so that a case fails or passes by what it plants
        // and not by how the folder was created.
        chmod(state.c_str(), 0700);
        test::WriteBytes(victim, {'k', 'e', 'e', 'p'});
        c.plant(state, victim);

        Program p(dir.Path(), state);
        p.Load(paths);
        p.Clone(10);
        p.keeper.Tick();
        EXPECT_EQ(test::ReadText(victim), "keep") << c.what;
        EXPECT_EQ(std::distance(fs::directory_iterator(DirectoryPart(victim)), fs::directory_iterator()), 1)
            << c.what << ": nothing else lands beside the victim";
        // An empty CopyPath means that the keeper has written no copy.
        EXPECT_EQ(!p.keeper.CopyPath().empty(), c.copyWritten) << c.what;
        if (c.copyWritten) {
            // symlink_status looks at the entry itself. A check that followed links would also
            // accept a link to a regular file.
            for (const char* suffix : {".grf", ".recovery"})
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(state + "/" + key + suffix)))
                    << c.what << suffix;
            EXPECT_FALSE(CopyBytes(p).empty());
        }
        // The close asks about the unsaved clones, and this answer lets it go through without
        // saving them.
        p.ui.answers.push_back(MessageAnswer::No);
        CloseLevel(p.session);
    }
}

// Every entry below the state and elsewhere folders of a case: its kind and, for a small
// file, its text.
std::map<std::string, std::string> Snapshot(const test::TempDir& here) {
    std::map<std::string, std::string> entries;
    for (const char* top : {"state", "elsewhere"})
        for (const auto& e : fs::recursive_directory_iterator(here.File(top))) {
            // Describes a link as a link. The iterator does not descend into linked folders
            // either, so a state folder moved away is recorded through the elsewhere folder.
            const fs::file_status st = e.symlink_status();
            std::string& entry = entries[e.path().string()];
            entry = std::to_string(static_cast<int>(st.type()));
            // Reading is limited to small regular files: opening a FIFO would block, and the
            // sparse files of some cases span gigabytes.
            if (fs::is_regular_file(st) && fs::file_size(e.path()) < 1024)
                entry += " " + test::ReadText(e.path().string());
        }
    return entries;
}

// Copies that were not written by the user's own viewer into the user's own folder: none is
// offered, listed, saved or discarded, and each gets its one line.
TEST_F(Recovery, HostileStateFoldersAndFilesAreRefusedWithOneLineEach) {
    // Filler is enough here, because the search is expected to accept any bytes whose size and
    // hash agree with the description.
    const std::vector<uint8_t> bytes(64, 0x5a);
    RecoveryDescription d;
    d.copy = "k.grf";
    d.files = {paths.grf, paths.pid, paths.swp, kDemoLevelName};
    d.grfSize = bytes.size();
    d.grfHash = RecoveryCopyHash(bytes.data(), bytes.size());
    d.savedAt = 1766000000;
    // Process 1 exists as long as the system runs, so the id alone would point to a living writer.
    // The different boot id below is what makes it count as ended.
    d.writerPid = 1;
    d.bootId = "an earlier boot";  // so the writer has ended
    const std::string description = RecoveryDescriptionText(d);

    using Spoil = std::function<void(const std::string& state, const std::string& elsewhere)>;
    auto field = [&](const std::string& from, const std::string& to) -> Spoil {
        // Captures by copy, because from and to refer to temporaries that are gone by the time the
        // cases run.
        return [=](const std::string& state, const std::string&) {
            std::string text = description;
            EXPECT_NE(text.find(from + "\n"), std::string::npos) << from;
            // The search includes the line end, so that writerPid=1 cannot match the start of a
            // longer number. The replacement leaves that line end in place.
            text.replace(text.find(from + "\n"), from.size(), to);
            test::WriteBytes(state + "/k.recovery", std::vector<uint8_t>(text.begin(), text.end()));
        };
    };
    auto moveOut = [](const char* name) -> Spoil {
        return [=](const std::string& state, const std::string& elsewhere) {
            // The file stays whole behind the link, so its being a link is the only ground for
            // refusal.
            fs::rename(state + "/" + name, elsewhere + "/" + name);
            fs::create_symlink(elsewhere + "/" + name, state + "/" + name);
        };
    };
    struct Case {
        const char* what;
        Spoil spoil;
        // Matched as a part, since the line holds more than this. For the field with control bytes
        // the expected text is "(6?", so the carriage return after the 6 has to arrive replaced.
        const char* refusal;  // a part of the one line
        // Giving a file to another user takes root, so these cases are passed over for other
        // users.
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"the folder is a link",
         [](const std::string& state, const std::string& elsewhere) {
             // The moved folder still holds a whole copy. Only the link now standing at its old
             // path can cause the refusal.
             fs::rename(state, elsewhere + "/korvex");
             fs::create_symlink(elsewhere + "/korvex", state);
         },
         "is a symbolic link"},
        {"the folder is mode 0777",
         [](const std::string& state, const std::string&) { chmod(state.c_str(), 0777); },
         "can be written by other users (mode 0777)"},
        {"the folder is group-writable",
         [](const std::string& state, const std::string&) { chmod(state.c_str(), 0770); },
         "can be written by other users"},
        {"the folder is another user's",
         [](const std::string& state, const std::string&) { EXPECT_EQ(chown(state.c_str(), 4321, 4321), 0); },
         "belongs to another user", true},
        {"the copy is a link to a file elsewhere", moveOut("k.grf"), "k.grf' is a symbolic link"},
        {"the description is a link to a file elsewhere", moveOut("k.recovery"),
         "k.recovery' is a symbolic link"},
        {"the copy is a FIFO",
         [](const std::string& state, const std::string&) {
             fs::remove(state + "/k.grf");
             // Opening a FIFO to read waits until someone writes to it, so a search that opened
             // before checking the kind of file would hang here.
             mkfifo((state + "/k.grf").c_str(), 0600);
         },
         "is not a regular file"},
        {"the copy is another user's",
         [](const std::string& state, const std::string&) {
             EXPECT_EQ(chown((state + "/k.grf").c_str(), 4321, 4321), 0);
         },
         "belongs to another user", true},
        {"the copy is longer than described",
         [&](const std::string& state, const std::string&) {
             std::vector<uint8_t> longer = bytes;
             // 64 bytes and one more make the 65 in the expected line.
             longer.push_back(0);
             test::WriteBytes(state + "/k.grf", longer);
         },
         "has 65 bytes, its description says 64"},
        {"the copy is huge (never read)",
         [](const std::string& state, const std::string&) {
             // 6 * 2^30 is 6442450944, the size in the expected line. It is far from the 64 bytes
             // described, so the length settles it.
             fs::resize_file(state + "/k.grf", 6ull << 30);  // sparse: no disk used
         },
         "has 6442450944 bytes"},
        {"the description is huge (never read)",
         [](const std::string& state, const std::string&) {
             // 3 * 2^30 is 3221225472.
             fs::resize_file(state + "/k.recovery", 3ull << 30);
         },
         "its 3221225472 bytes are too many for a recovery description"},
        {"the description is a folder",
         [](const std::string& state, const std::string&) {
             fs::remove(state + "/k.recovery");
             fs::create_directory(state + "/k.recovery");
         },
         "is not a regular file"},
        {"the copy's bytes differ",
         [&](const std::string& state, const std::string&) {
             std::vector<uint8_t> other = bytes;
             // Flips one bit of the last byte. The size still fits, so only a hash over all 64
             // bytes can notice it.
             other[63] ^= 1;
             test::WriteBytes(state + "/k.grf", other);
         },
         "does not match its description"},
        {"MaxTexDim overflows when doubled", field("MaxTexDim=64", "MaxTexDim=2147483647"), "MaxTexDim"},
        {"MaxTexDim is no detail level", field("MaxTexDim=64", "MaxTexDim=48"), "MaxTexDim (48)"},
        {"TerrainTexSize is negative", field("TerrainTexSize=128", "TerrainTexSize=-128"), "TerrainTexSize"},
        {"a flag is neither 0 nor 1", field("LoadBumpmaps=0", "LoadBumpmaps=2"), "LoadBumpmaps"},
        {"writerPid is past int", field("writerPid=1", "writerPid=4294967297"), "writerPid"},
        {"grfSize is zero", field("grfSize=64", "grfSize=0"), "grfSize"},
        {"grfSize is past 64 bits", field("grfSize=64", "grfSize=99999999999999999999"), "grfSize"},
        {"savedAt is before 1970", field("savedAt=1766000000", "savedAt=-1"), "savedAt"},
        {"the copy's name leaves the folder", field("copy=k.grf", "copy=../k.grf"), "copy"},
        {"grfHash is not a hash", field("grfHash=" + d.grfHash, "grfHash=zz"), "grfHash"},
        {"a field holds control bytes", field("MaxTexDim=64", "MaxTexDim=6\r\x1b[2J4"), "MaxTexDim (6?"},
    };
    // Each case spoils one thing in a fresh folder. The id 4294967297, for example, is 2^32 + 1:
    // cut to 32 bits it would be 1 again, the value in the whole description, so it has to be
    // refused before it is narrowed.
    for (const Case& c : cases) {
        if (c.needsRoot && geteuid() != 0) continue;
        test::TempDir here;
        const std::string state = here.File("state/korvex"), elsewhere = here.File("elsewhere");
        fs::create_directories(state);
        fs::create_directories(elsewhere);
        chmod(state.c_str(), 0700);
        // The parent gets a fixed mode as well, so that the umask has no part in the result.
        chmod(DirectoryPart(state).c_str(), 0700);
        test::WriteBytes(state + "/k.grf", bytes);
        test::WriteBytes(state + "/k.recovery", std::vector<uint8_t>(description.begin(), description.end()));
        // Checked before the spoiling, so that a later refusal can only come from the spoiling
        // itself.
        ASSERT_EQ(FindRecoveryCopies(state).size(), 1u) << "the copy as planted is whole";

        c.spoil(state, elsewhere);
        // Taken after the spoiling, because this state is what the search and both commands have
        // to leave untouched.
        const auto before = Snapshot(here);

        std::vector<std::string> refused;
        EXPECT_TRUE(FindRecoveryCopies(state, &refused).empty()) << c.what;
        ASSERT_EQ(refused.size(), 1u) << c.what;
        EXPECT_NE(refused[0].find(c.refusal), std::string::npos) << c.what << ": " << refused[0];
        EXPECT_EQ(refused[0].find('\n'), std::string::npos) << c.what;

        setenv("XDG_STATE_HOME", DirectoryPart(state).c_str(), 1);
        for (const char* action : {"--discard", "--save"}) {
            // The description names this very path, so either command would act on the copy if it
            // were accepted. Each must end with status 2 and give the reason on its error output.
            const test::CliResult r = test::RunCli(KORVEX_CLI_PATH, here, {"recover", action, paths.grf});
            EXPECT_EQ(r.status, 2) << c.what << " " << action;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << c.what << ": " << r.err;
        }
        unsetenv("XDG_STATE_HOME");
        EXPECT_EQ(Snapshot(here), before) << c.what << ": nothing was removed or written";
    }
}

TEST(RecoveryTemporaries, ThoseOfWritersThatEndedAreRemoved) {
    test::TempDir here;
    const std::string state = here.File("korvex");
    fs::create_directory(state);
    chmod(state.c_str(), 0700);
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    // Temporary names consist of this part, the writer's id, the final suffix and .tmp with eight
    // more digits.
    const std::string hash = "0123456789abcdef-";
    const std::string dead[] = {hash + std::to_string(gone) + ".grf.tmp0badcafe",
                                hash + std::to_string(gone) + ".recovery.tmp01234567"};
    // Each of these misses one condition for removal: the writer is still running, the name has no
    // hash and id in front, or it is a finished copy and no temporary.
    const std::string kept[] = {hash + std::to_string(getpid()) + ".grf.tmp0badcafe",  // a write going on
                                "notes.grf.tmp0badcafe", hash + std::to_string(gone) + ".grf"};
    for (const std::string& name : dead) test::WriteBytes(state + "/" + name, {1});
    for (const std::string& name : kept) test::WriteBytes(state + "/" + name, {1});
    // The result is not needed. Clearing out old temporaries is a side effect of the search.
    FindRecoveryCopies(state);
    for (const std::string& name : dead) EXPECT_FALSE(fs::exists(state + "/" + name)) << name;
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(state + "/" + name)) << name;
}

TEST(RecoveryDirectory, FollowsTheStateDirectoryOfTheUser) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/state", "/h", "/x/state/korvex"},
        {nullptr, "/h", "/h/.local/state/korvex"},
        {"relative/state", "/h", "/h/.local/state/korvex"},  // only an absolute path counts
        {nullptr, nullptr, ""},
    };
    const char* oldXdg = std::getenv("XDG_STATE_HOME");
    const char* oldHome = std::getenv("HOME");
    // Copied because setenv and unsetenv may invalidate what getenv returned. After the loop the
    // old pointers are used only to tell whether a variable was set at all.
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    for (const Case& c : cases) {
        c.xdg ? setenv("XDG_STATE_HOME", c.xdg, 1) : unsetenv("XDG_STATE_HOME");
        c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
        EXPECT_EQ(RecoveryDirectory(), c.expected) << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    }
    // A variable that was not set before is removed again rather than set to an empty string.
    oldXdg ? setenv("XDG_STATE_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_STATE_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace korvex
