/*
 * Checks how the grf, pid and swp files of a level are chosen, starting with the helpers: cutting
 * names out of paths, matching Windows paths to host files and reading registry strings from a
 * Wine prefix. The later tests run SelectLevelFiles as a whole: the user picks a swp, its name
 * yields the candidates for the other files, and a manual dialog follows for each file not found.
 * Dialog answers are queued in the scripted UI and used up in order, so they must be filled in
 * before each choice. Most of these tests take the registry from a table and compare the log text;
 * the last one reads a real prefix layout.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "level/LevelFiles.h"
#include "support/TestSupport.h"
#include "ui/Log.h"

namespace korvex {
namespace {

namespace fs = std::filesystem;

const char kFirstTitle[] = "Load Quenmire Level (needs .SWP file created by Quenmire)";
const char kHeader[] = "\n\n    File Selection\n    ==============";

// Level names are cut at the last "-" of the whole path, so these tests work below a
// directory whose path has none (test::TempDir's name has one).
class LevelDir {
public:
    LevelDir() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string, and
        // path_ is taken from it only afterwards.
        std::string tmpl = (fs::temp_directory_path() / "korvexlevelsXXXXXX").string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~LevelDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    LevelDir(const LevelDir&) = delete;
    LevelDir& operator=(const LevelDir&) = delete;
    // Plain concatenation, so a trailing separator survives: File("CD/") ends in "/", which the
    // tests need for registry paths that get "data\" appended.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteText(const std::string& path, const std::string& text) {
    // Creates the parent directories first, so tests can name files in directories that do not
    // exist yet.
    fs::create_directories(fs::path(path).parent_path());
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Builds the opening block of the log. The data path is expected as the search uses it, with
// "data\" already appended to the registry's drive value.
std::string RegistryLog(const std::string& data, const std::string& install, const std::string& patch) {
    return std::string(kHeader) + "\nRegistry settings:\n Data path:    \"" + data + "\"\n Install path: \"" +
           install + "\"\n Patch path:   \"" + patch + "\"\n";
}

TEST(LevelNames, BaseNameAndDirectoryFollowTheirCutRules) {
    // The base name keeps its letter case, while the directory is lower-cased and keeps its final
    // separator. Without any separator the whole path comes back as the directory, so "BE-130"
    // gives the base "BE" and the directory "be-130".
    struct Case {
        const char *path, *base, *dir;
    } cases[] = {
        {"C:\\Game\\Data\\be-130.swp", "be", "c:\\game\\data\\"},
        {"D:\\Levels\\JR-130.swp", "JR", "d:\\levels\\"},
        {"/home/Ann/be.grf", "be", "/home/ann/"},
        {"C:\\my-dir\\be.grf", "be", "c:\\my-dir\\"},  // a "-" in a directory does not cut the name
        {"/home/jean-paul/.cache/korvex/korvexdemo-130.swp", "korvexdemo", "/home/jean-paul/.cache/korvex/"},
        {"C:\\x/Y-1.swp", "x/Y", "c:\\"},  // "\" is preferred over "/"
        {"noext", "noext", "noext"},
        {"BE-130", "BE", "be-130"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LevelBaseName(c.path), c.base) << c.path;
        EXPECT_EQ(DirectoryOf(c.path), c.dir) << c.path;
    }
}

TEST(HostFiles, PathsMatchWithEitherSeparatorAndAnyLetterCase) {
    LevelDir dir;
    WriteText(dir.File("Prefix/drive_c/Games/DATA/BE-130.PID"), "pid");
    fs::create_directories(dir.File("Prefix/dosdevices"));
    // Wine maps drive letters through links in dosdevices. The target is relative to that
    // directory, so "../drive_c" lands on Prefix/drive_c.
    fs::create_directory_symlink("../drive_c", dir.File("Prefix/dosdevices/c:"));
    const std::string prefix = dir.File("Prefix");
    const std::string real = dir.File("Prefix/drive_c/Games/DATA/BE-130.PID");

    // HostPath only rewrites the text: Games/x does not exist, and "Games" keeps its case. The
    // drive letter is lower-cased to match the name of the link.
    EXPECT_EQ(HostPath("C:\\Games\\x", prefix), prefix + "/dosdevices/c:/Games/x");
    // Without a drive letter the prefix is not put in front; only the separators change.
    EXPECT_EQ(HostPath("dir\\sub/f", prefix), "dir/sub/f");
    EXPECT_EQ(ResolvePath(real, prefix), real);
    // Directory names are matched without regard to case as well, here "prefix" to "Prefix" and
    // "games" to "Games".
    EXPECT_EQ(ResolvePath(dir.File("prefix/Drive_C/games/data/be-130.pid"), prefix), real);
    EXPECT_EQ(ResolvePath(dir.File("prefix\\drive_c\\GAMES\\data\\be-130.pid"), prefix), real);
    // The result goes through the drive link and does not replace it by its target, but the parts
    // below it take the spelling found on disk.
    EXPECT_EQ(ResolvePath("c:\\games\\data\\be-130.pid", prefix),
              prefix + "/dosdevices/c:/Games/DATA/BE-130.PID");
    // A trailing backslash asks for a directory and comes back as a trailing "/".
    EXPECT_EQ(ResolvePath("C:\\GAMES\\data\\", prefix), prefix + "/dosdevices/c:/Games/DATA/");
    // Only the pid was written, so nothing matches and the result is empty rather than a guessed
    // path.
    EXPECT_EQ(ResolvePath(dir.File("prefix/drive_c/games/data/be-130.grf"), prefix), "");
    EXPECT_EQ(ResolvePath("", prefix), "");

    EXPECT_TRUE(FileExists("C:\\Games\\Data\\be-130.pid", prefix));
    // A directory does not count as a file, and further down a file does not count as a directory.
    EXPECT_FALSE(FileExists("C:\\Games\\Data\\", prefix));
    // There is no link for d:, so nothing on that drive can be found.
    EXPECT_FALSE(FileExists("D:\\Games\\Data\\be-130.pid", prefix));
    EXPECT_TRUE(DirectoryExists("c:\\games\\data\\", prefix));
    EXPECT_TRUE(DirectoryExists(dir.File("prefix/drive_c/games/data\\"), prefix));
    EXPECT_FALSE(DirectoryExists("C:\\Games\\Data\\be-130.pid", prefix));
    EXPECT_FALSE(DirectoryExists("", prefix));
}

// A Wine prefix the game was installed into: the registry file and the drive links.
class WinePrefix : public ::testing::Test {
protected:
    void SetUp() override {
        prefix = dir.File("wine");
        fs::create_directories(dir.File("wine/drive_c/Program Files/Quenmire"));
        fs::create_directories(dir.File("cdrom/DATA"));
        fs::create_directories(dir.File("wine/dosdevices"));
        fs::create_directory_symlink("../drive_c", dir.File("wine/dosdevices/c:"));
        // An absolute target this time, unlike c:, so both kinds of drive link are covered.
        fs::create_directory_symlink(dir.File("cdrom"), dir.File("wine/dosdevices/d:"));
        // Canonical, because drive paths read from the registry are expected with their links
        // resolved. The "/" is added back since canonical drops the trailing separator.
        cd = fs::canonical(dir.File("cdrom")).string() + "/";
        install = fs::canonical(dir.File("wine/drive_c")).string() + "/Program Files/Quenmire/";
    }
    // Puts a key in front whose name merely begins with the game's key name and which has a "Data
    // Drive" of its own. A reader that compared only the start of the key would return E: instead
    // of D:. Backslashes are doubled in the registry file and once more in the C++ literals, so
    // four here stand for one in the value.
    void WriteRegistry(const std::string& body) {
        WriteText(prefix + "/system.reg",
                  "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win32\n\n"
                  "[Software\\\\Brightfen Interactive\\\\QuenmireTools] 1600000000\n"
                  "\"Data Drive\"=\"E:\\\\\"\n\n" +
                      body);
    }

    LevelDir dir;
    std::string prefix, cd, install;
};

TEST_F(WinePrefix, RegistryValuesComeFromSystemRegWithDrivesMapped) {
    WriteRegistry(
        "[Software\\\\Brightfen Interactive\\\\Quenmire] 1600000000\n"
        "#time=1d6f0c1e2b3a4f5\n"
        "\"Data Drive\"=\"D:\\\\\"\n"
        "\"Installed Directory\"=\"C:\\\\Program Files\\\\Quenmire\\\\\"\n"
        "\"Patch Dir\"=\"\"\n"
        "\"Quoted \\\"Name\\\"\"=str(2):\"say \\\"hi\\\"\\t\\x00e9\"\n"
        "\"Count\"=dword:00000001\n"
        "\"Long\"=\"" +
        std::string(260, 'x') +
        "\"\n"
        "\"Fits\"=\"" +
        std::string(259, 'x') +
        "\"\n"
        "\n[Software\\\\Other] 1600000000\n\"Patch Dir\"=\"wrong\"\n");
    const std::string key = kGameRegistryKey;
    EXPECT_EQ(ReadRegistryString(key, "Data Drive", prefix), cd);
    // Key and value names are both matched without regard to case.
    EXPECT_EQ(ReadRegistryString("software\\brightfen interactive\\QUENMIRE", "data drive", prefix), cd);
    EXPECT_EQ(ReadRegistryString(key, "Installed Directory", prefix), install);
    // The value is present but empty. The "Patch Dir" of the key that follows must not leak into
    // this one.
    EXPECT_EQ(ReadRegistryString(key, "Patch Dir", prefix), "");
    // Covers an escaped quote in the value's name, the str(2) form, and the escapes in its data:
    // \x00e9 becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(ReadRegistryString(key, "Quoted \"Name\"", prefix), "say \"hi\"\t\xC3\xA9");
    // A dword is not a string, so it reads the same as a missing value.
    EXPECT_EQ(ReadRegistryString(key, "Count", prefix), "");
    // 260 characters are too long and give an empty result, while the 259 checked next are
    // returned whole.
    EXPECT_EQ(ReadRegistryString(key, "Long", prefix), "");
    EXPECT_EQ(ReadRegistryString(key, "Fits", prefix), std::string(259, 'x'));
    EXPECT_EQ(ReadRegistryString(key, "Missing", prefix), "");
    // A prefix without a system.reg, and below it an empty prefix, give an empty string instead of
    // an error.
    EXPECT_EQ(ReadRegistryString(key, "Data Drive", dir.File("nowine")), "");
    EXPECT_EQ(ReadRegistryString(key, "Data Drive", ""), "");
}

TEST_F(WinePrefix, The32BitViewComesFirst) {
    WriteRegistry(
        "[Software\\\\Brightfen Interactive\\\\Quenmire] 1600000000\n\"Patch Dir\"=\"native\"\n"
        "\"Data Drive\"=\"D:\\\\\"\n"
        "[Software\\\\Wow6432Node\\\\Brightfen Interactive\\\\Quenmire] 1600000000\n\"Patch "
        "Dir\"=\"redirected\"\n");
    EXPECT_EQ(ReadRegistryString(kGameRegistryKey, "Patch Dir", prefix), "redirected");
    // The fallback works value by value: the Wow6432Node key exists but has no "Data Drive", so
    // the native key supplies it.
    EXPECT_EQ(ReadRegistryString(kGameRegistryKey, "Data Drive", prefix), cd);
}

// Log file, settings and a scripted user in a temporary directory; the registry as a table.
class LevelFileChoice : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LogOpen(dir.File("debuglog.txt"))); }
    void TearDown() override { LogClose(); }
    // Reads the file while the log is still open, so a test can look at it straight after a
    // choice.
    std::string Log() const { return test::ReadText(dir.File("debuglog.txt")); }
    // Writes a file whose content is its own relative name and returns its full path.
    std::string Make(const std::string& name) {
        WriteText(dir.File(name), name);
        return dir.File(name);
    }
    LevelFileSources Sources() {
        LevelFileSources s;
        // Looks in the table at the time of each call, so a test may change registry between two
        // choices. A missing entry gives an empty string, as a missing registry value does.
        s.registry = [this](const std::string& key, const std::string& value) {
            EXPECT_EQ(key, kGameRegistryKey);
            auto it = registry.find(value);
            return it == registry.end() ? std::string() : it->second;
        };
        // This directory is not created by the tests, so drive letters lead nowhere.
        s.winePrefix = dir.File("no-wine");
        return s;
    }
    std::optional<LevelFileSet> Select() { return SelectLevelFiles(ui, settings, options, false, Sources()); }
    // Queues one accepting answer, so it must be called again before each choice that is to reach
    // the load options dialog.
    void AcceptLoadOptions() {
        ui.loadOptions.push_back([](LoadOptionsChoice&) { return true; });
    }

    LevelDir dir;
    // Built from dir, which therefore has to be declared first.
    Settings settings{dir.File("korvex.ini")};
    test::ScriptedUi ui;
    LoadOptions options;
    std::map<std::string, std::string> registry;
};

TEST_F(LevelFileChoice, RecentSwpGivesTheFirstDialogsNameAndDirectory) {
    ASSERT_TRUE(settings.Set(setting::kRecentSWP, "D:\\Levels\\JR-130.swp"));
    // An empty file name stands for a cancelled dialog.
    ui.files = {""};
    EXPECT_FALSE(Select());
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    // The directory comes back lower-cased from the recent path, while the default name below
    // keeps its letters.
    EXPECT_EQ(ui.fileRequests[0].initialDirectory, "d:\\levels\\");
    EXPECT_EQ(ui.fileRequests[0].defaultName, "JR-130.swp");
    EXPECT_EQ(ui.fileRequests[0].title, kFirstTitle);
    EXPECT_EQ(ui.fileRequests[0].filter.name, "SWP files");
    EXPECT_EQ(ui.fileRequests[0].filter.pattern, "*.swp");
    EXPECT_EQ(Log(), RegistryLog("", "", "") + "\n *** Initial SWP selection cancelled ***");
    // Cancelling must not overwrite the remembered swp.
    EXPECT_EQ(settings.Get(setting::kRecentSWP), "D:\\Levels\\JR-130.swp");

    settings.Set(setting::kRecentSWP, "");
    registry["Installed Directory"] = "C:\\Quenmire\\";
    ui.files = {""};
    EXPECT_FALSE(Select());
    // Without a recent swp the install path is used with its case untouched. The index is 1
    // because requests pile up over both choices.
    EXPECT_EQ(ui.fileRequests[1].initialDirectory, "C:\\Quenmire\\");
    EXPECT_EQ(ui.fileRequests[1].defaultName, "");
}

TEST_F(LevelFileChoice, EmptyRegistryTakesTheFilesFromTheSwpDirectory) {
    Make("Levels/be.grf");
    Make("Levels/be-130.pid");
    const std::string swp = Make("Levels/be-130.swp");
    ui.files = {swp};
    AcceptLoadOptions();
    auto set = Select();
    ASSERT_TRUE(set);
    // The path has the "Levels" spelling found on disk, although the candidate logged for it was
    // lower-cased.
    EXPECT_EQ(set->grfPath, dir.File("Levels/be.grf"));
    EXPECT_EQ(set->pidPath, dir.File("Levels/be-130.pid"));
    EXPECT_EQ(set->swpPath, swp);
    EXPECT_EQ(set->levelName, "be");
    EXPECT_EQ(settings.Get(setting::kRecentSWP), swp);
    // The candidates come from the lower-cased directory.
    const std::string d = DirectoryOf(swp);
    EXPECT_EQ(Log(), RegistryLog("", "", "") + "\nChecking for GRF file: '" + d + "be.grf'... found." +
                         "\nChecking for PID file: '" + d + "be-130.pid'... found." +
                         "\nChecking for SWP file: '" + swp + "'... found." +
                         "\n\nLoadLevelDlg:\n  Using GL_TextureCompression: false\n  MaxTexDim: 64");
    EXPECT_TRUE(ui.messages.empty());
    // The swp dialog was the only one, so the other files were found without asking.
    EXPECT_EQ(ui.fileRequests.size(), 1u);
}

TEST_F(LevelFileChoice, UpperCaseFilesFromTheCdAreFound) {
    Make("CD/DATA/BE.GRF");
    Make("CD/DATA/BE-130.PID");
    const std::string swp = Make("Saves/be-130.swp");
    // The search appends "data\be.grf" to this value, so finding DATA/BE.GRF takes both the
    // separator change and the case matching.
    registry["Data Drive"] = dir.File("CD/");
    ui.files = {swp};
    AcceptLoadOptions();
    auto set = Select();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->grfPath, dir.File("CD/DATA/BE.GRF"));
    EXPECT_EQ(set->pidPath, dir.File("CD/DATA/BE-130.PID"));
    EXPECT_NE(Log().find("\nChecking for GRF file: '" + dir.File("CD/") + "data\\be.grf'... found."),
              std::string::npos);
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LevelFileChoice, PatchPathIsLookedInFirstForTheGrfOnly) {
    Make("cd/data/be.grf");
    Make("cd/data/be-130.pid");
    Make("patch/be.grf");
    // A pid in the patch path too, to show that it is passed over in favour of the one in the data
    // path.
    Make("patch/be-130.pid");
    const std::string swp = Make("saves/be-130.swp");
    registry = {{"Data Drive", dir.File("cd/")}, {"Patch Dir", dir.File("patch/")}};
    ui.files = {swp};
    AcceptLoadOptions();
    auto set = Select();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->grfPath, dir.File("patch/be.grf"));
    EXPECT_EQ(set->pidPath, dir.File("cd/data/be-130.pid"));

    // No grf in the patch path: both files come from the swp's directory instead.
    fs::remove(dir.File("patch/be.grf"));
    Make("saves/be.grf");
    Make("saves/be-130.pid");
    ui.files = {swp};
    AcceptLoadOptions();
    set = Select();
    ASSERT_TRUE(set);
    // cd/data still holds both files, so this shows that a patch path without a grf turns the
    // search away from the data path as well.
    EXPECT_EQ(set->grfPath, dir.File("saves/be.grf"));
    EXPECT_EQ(set->pidPath, dir.File("saves/be-130.pid"));
}

TEST_F(LevelFileChoice, MissingDataPathAsksForTheCdThenFallsBackToTheInstallPath) {
    const std::string install = dir.File("install/");
    Make("install/be.grf");
    Make("install/be-130.pid");
    const std::string swp = Make("saves/be-130.swp");
    registry = {{"Data Drive", dir.File("nocd/")}, {"Installed Directory", install}};
    // Retry checks the directory again, and since it is still missing the same message returns;
    // Cancel then ends the asking.
    ui.answers = {MessageAnswer::Retry, MessageAnswer::Cancel};
    ui.files = {swp};
    AcceptLoadOptions();
    auto set = Select();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->grfPath, dir.File("install/be.grf"));

    const std::string data = dir.File("nocd/") + "data\\";
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const auto& m : ui.messages) {
        EXPECT_EQ(m.caption, "Quenmire Data Drive Not Found");
        EXPECT_EQ(m.buttons, MessageButtons::RetryCancel);
        EXPECT_EQ(m.text,
                  "Datapath '" + data +
                      "' not found. Please insert the Quenmire CD and press RETRY, or press CANCEL to "
                      "select files manually");
    }
    const std::string notFound = "\nData path '" + data + "' not found.\n Attempting manual selection";
    // The "not found" text is expected twice, once for the first check and once for the retry.
    const std::string expected =
        RegistryLog(data, install, "") + notFound + notFound + "\n *** Retry insert CD cancelled ***";
    EXPECT_EQ(Log().substr(0, expected.size()), expected);
    EXPECT_NE(Log().find("\nChecking for GRF file: '" + install + "be.grf'... found."), std::string::npos);
}

TEST_F(LevelFileChoice, FilesNotFoundAreAskedForAndCancellingEndsTheChoice) {
    const std::string install = dir.File("install/");
    registry["Installed Directory"] = install;
    // Each case provides one more file than the one before, so the choice gets one step further
    // before it is cancelled.
    struct Case {
        const char* name;
        std::vector<std::string> files;  // made before the choice
        std::string swpChosen;
        bool loadOptionsOk;  // else the load options dialog is the one cancelled
        std::string lastLog;
    } cases[] = {
        {"grf", {}, "lvl/be-130.swp", true, "\n *** Manual GRF select cancelled ***"},
        {"pid", {"lvl/be.grf"}, "lvl/be-130.swp", true, "\n *** Manual PID select cancelled ***"},
        {"swp",
         {"lvl/be.grf", "lvl/be-130.pid"},
         "lvl/be-130.swp",
         true,
         "\n *** Manual SWP select cancelled ***"},
        {"options",
         {"lvl/be.grf", "lvl/be-130.pid", "lvl/be-130.swp"},
         "lvl/be-130.swp",
         false,
         "SWP file: '" + dir.File("lvl/be-130.swp") + "'... found."},
    };
    for (const Case& c : cases) {
        // Removes the files of the previous case, which would otherwise be found and carry this
        // one past the step it tests.
        fs::remove_all(dir.File("lvl"));
        for (const auto& f : c.files) Make(f);
        ui.fileRequests.clear();
        ui.files = {dir.File(c.swpChosen)};
        // The empty name cancels the first manual dialog. The last case finds all its files and so
        // has to be stopped at the load options instead.
        if (c.loadOptionsOk)
            ui.files.push_back("");
        else
            ui.loadOptions.push_back([](LoadOptionsChoice&) { return false; });
        // Opening the log again starts it afresh, so the text read below belongs to this case
        // alone.
        LogOpen(dir.File("debuglog.txt"));
        EXPECT_FALSE(Select()) << c.name;
        const std::string log = Log();
        // Fatal, because the subtraction on the next line would wrap around if the log were
        // shorter than the expected ending.
        ASSERT_GE(log.size(), c.lastLog.size()) << c.name;
        EXPECT_EQ(log.substr(log.size() - c.lastLog.size()), c.lastLog) << c.name;
        // Empty queues prove that the choice really reached the dialog meant to be cancelled.
        EXPECT_TRUE(ui.files.empty() && ui.loadOptions.empty()) << c.name;
        if (c.loadOptionsOk) {
            EXPECT_NE(log.find(" not found.\n Attempting manual selection" + c.lastLog), std::string::npos)
                << c.name;
        }
    }

    // What each manual dialog asks with.
    fs::remove_all(dir.File("lvl"));
    // Never created: the first dialog may return a file that does not exist, and this only matters
    // once the swp itself is checked.
    const std::string swp = dir.File("lvl/be-130.swp");
    const std::string grf = Make("elsewhere/Other/be.grf");
    const std::string pid = Make("elsewhere/be-130.pid");
    const std::string realSwp = Make("elsewhere/be-130.swp");
    ui.fileRequests.clear();
    // One answer per dialog in the order they open: the first swp, then the manual grf, pid and
    // swp.
    ui.files = {swp, grf, pid, realSwp};
    AcceptLoadOptions();
    LogOpen(dir.File("debuglog.txt"));
    auto set = Select();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->grfPath, grf);
    EXPECT_EQ(set->pidPath, pid);
    EXPECT_EQ(set->swpPath, realSwp);
    ASSERT_EQ(ui.fileRequests.size(), 4u);
    // The start directories differ: the grf dialog gets none, the pid dialog opens where the grf
    // was just picked, and the swp dialog opens in the install path.
    struct Asked {
        std::string dir, name, title, filterName, pattern;
    } asked[] = {
        {"", "be.grf", "Load .GRF File", "GRF files", "*.grf"},
        {DirectoryOf(grf), "be-130.pid", "Load .PID File", "PID files", "*.pid"},
        {install, "be-130.swp", "Load .SWP File", "SWP files", "*.swp"},
    };
    for (size_t i = 0; i < 3; ++i) {
        // Skips the first request, which was the initial swp dialog.
        const auto& r = ui.fileRequests[i + 1];
        EXPECT_EQ(r.initialDirectory, asked[i].dir) << i;
        EXPECT_EQ(r.defaultName, asked[i].name) << i;
        EXPECT_EQ(r.title, asked[i].title) << i;
        EXPECT_EQ(r.filter.name, asked[i].filterName) << i;
        EXPECT_EQ(r.filter.pattern, asked[i].pattern) << i;
    }
    // Picking the grf elsewhere changes only where the pid dialog opens, not where the pid is
    // looked for on its own.
    EXPECT_NE(
        Log().find("be.grf'... not found.\n Attempting manual selection\n Manually selected file: '" + grf +
                   "'\nChecking for PID file: '" + DirectoryOf(swp) + "be-130.pid'... not found."),
        std::string::npos)
        << "the pid candidate keeps the swp directory";
}

TEST_F(LevelFileChoice, MismatchedLevelNamesWarnButTheLoadGoesOn) {
    struct Case {
        const char *grf, *pid, *swp;
        // Names are compared without regard to case, so "be" with "BE" is fine, while one
        // differing file, be.grf next to two jr files, is enough for a warning.
        bool warns;
    } cases[] = {
        {"be.grf", "BE-130.pid", "be-130.swp", false},
        {"be.grf", "jr-130.pid", "jr-130.swp", true},
        {"JR.GRF", "jr-130.pid", "jr-130.swp", false},
        {"jr.grf", "be-130.pid", "jr-130.swp", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir.File("m"));
        // The grf and pid go into directories of their own, so neither is found beside the swp and
        // both come from the manual dialogs.
        const std::string grf = Make(std::string("m/g/") + c.grf);
        const std::string pid = Make(std::string("m/p/") + c.pid);
        const std::string swp = Make(std::string("m/") + c.swp);
        ui.messages.clear();
        ui.files = {swp, grf, pid};
        AcceptLoadOptions();
        LogOpen(dir.File("debuglog.txt"));
        auto set = Select();
        ASSERT_TRUE(set) << c.grf;
        // The swp decides the level name even when the other files disagree with it.
        EXPECT_EQ(set->levelName, LevelBaseName(swp));
        EXPECT_EQ(ui.messages.size(), c.warns ? 1u : 0u) << c.grf << " " << c.pid;
        // Also checks the order: the warning is logged directly before the load options dialog.
        const bool logged =
            Log().find("\n *** Level file names don't match ***\n\nLoadLevelDlg:") != std::string::npos;
        EXPECT_EQ(logged, c.warns) << c.grf << " " << c.pid;
        // The count check above does not stop the test, so an empty list has to be ruled out
        // before indexing.
        if (c.warns && !ui.messages.empty()) {
            EXPECT_EQ(ui.messages[0].caption, "WARNING");
            EXPECT_EQ(ui.messages[0].buttons, MessageButtons::Ok);
            EXPECT_EQ(ui.messages[0].text,
                      "WARNING: file level names don't match. If the selected filesdon't represent the same "
                      "level, Korvex may be unstable");
        }
    }
}

TEST_F(WinePrefix, ChoiceWorksThroughTheWinePrefix) {
    WriteRegistry(
        "[Software\\\\Brightfen Interactive\\\\Quenmire] 1600000000\n"
        "\"Data Drive\"=\"D:\\\\\"\n"
        "\"Installed Directory\"=\"C:\\\\Program Files\\\\Quenmire\\\\\"\n");
    WriteText(dir.File("cdrom/DATA/BE.GRF"), "grf");
    WriteText(dir.File("cdrom/DATA/BE-130.PID"), "pid");
    const std::string swp = dir.File("wine/drive_c/Program Files/Quenmire/be-130.swp");
    WriteText(swp, "swp");
    ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
    test::ScriptedUi ui;
    ui.files = {swp};
    ui.loadOptions.push_back([](LoadOptionsChoice&) { return true; });
    Settings settings(dir.File("korvex.ini"));
    LoadOptions options;
    // No registry function is set here, so the values come from the prefix's system.reg.
    LevelFileSources sources;
    sources.winePrefix = prefix;
    auto set = SelectLevelFiles(ui, settings, options, false, sources);
    const std::string log = test::ReadText(dir.File("debuglog.txt"));
    // Closed by hand before the first ASSERT, because this fixture has no TearDown that would do
    // it after an early return.
    LogClose();
    ASSERT_TRUE(set);
    // The logged data path ends in "data\", but the chosen file has the upper-case spelling found
    // on the disc.
    EXPECT_EQ(set->grfPath, cd + "DATA/BE.GRF");
    EXPECT_EQ(set->pidPath, cd + "DATA/BE-130.PID");
    EXPECT_EQ(ui.fileRequests[0].initialDirectory, install);
    // Only the start of the log is compared, since the file checks follow it.
    EXPECT_EQ(log.substr(0, RegistryLog(cd + "data\\", install, "").size()),
              RegistryLog(cd + "data\\", install, ""));
    EXPECT_TRUE(ui.messages.empty());
}

}  // namespace
}  // namespace korvex
