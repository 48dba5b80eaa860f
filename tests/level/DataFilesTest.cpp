/*
 * Checks how the path of the running program leads to its data files: the install directory
 * derived from an executable path, the search through a list of directories, and the split of a
 * path into its directory. The search test works on real temporary directories, and each step
 * builds on the files left by the one before, so the order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "level/DataFiles.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// The file name and the directory holding it give way to share/korvex, so /opt/kx/bin/korvex-cli
// leads to /opt/kx/share/korvex. Under the root there is no directory to drop, and a bare name
// climbs with "..".
TEST(DataFiles, InstalledDataLiesInShareBesideBin) {
    const struct {
        const char* executable;
        const char* data;
    } cases[] = {
        {"/usr/bin/korvex", "/usr/share/korvex"},
        {"/opt/kx/bin/korvex-cli", "/opt/kx/share/korvex"},
        {"/home/u/./kx//bin/korvex", "/home/u/kx/share/korvex"},
        {"/korvex", "/share/korvex"},
        {"bin/korvex", "share/korvex"},
        {"korvex", "../share/korvex"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(InstalledDataDirectory(c.executable), c.data) << c.executable;
}

TEST(DataFiles, TheStartDirectoryComesFirstThenTheInstall) {
    test::TempDir start, share;
    const std::vector<std::string> dirs{start.Path(), share.Path()};
    // Found nowhere: the start directory's name, as the missing-file message shows it.
    EXPECT_EQ(FindDataFile("k.txt", dirs), start.File("k.txt"));

    test::WriteBytes(share.File("k.txt"), {'x'});
    EXPECT_EQ(FindDataFile("k.txt", dirs), share.File("k.txt"));
    // An empty entry must not end the search: the directory after it is still tried.
    EXPECT_EQ(FindDataFile("k.txt", {"", share.Path()}), share.File("k.txt"));

    ASSERT_EQ(::mkdir(start.File("k.txt").c_str(), 0700), 0);  // not a file: passed over
    EXPECT_EQ(FindDataFile("k.txt", dirs), share.File("k.txt"));
    ::rmdir(start.File("k.txt").c_str());

    test::WriteBytes(start.File("k.txt"), {'y'});
    EXPECT_EQ(FindDataFile("k.txt", dirs), start.File("k.txt"));
}

TEST(DataFiles, TheRunningProgramKnowsItsOwnFile) {
    const std::string self = ExecutablePath();
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(self[0], '/');
    EXPECT_EQ(self.substr(self.find_last_of('/') + 1), "korvex_test_level");
    EXPECT_EQ(ProgramDirectory(self) + "/korvex_test_level", self);
    // A file in the root keeps the slash as its directory; a name without a slash has none.
    EXPECT_EQ(ProgramDirectory("/korvex"), "/");
    EXPECT_EQ(ProgramDirectory("korvex"), "");
}

// The build tree keeps the known-values file beside the programs, so a first start from any
// directory finds it.
TEST(DataFiles, TheBuildTreeHasTheKnownValuesBesideThePrograms) {
    // The inner call strips the file name and the outer one the directory, so the file is expected
    // one level above the directory of this test program.
    const std::string beside =
        ProgramDirectory(ProgramDirectory(ExecutablePath())) + "/Fendral.knownvalues.txt";
    EXPECT_FALSE(test::ReadBytes(beside).empty()) << beside;
}

}  // namespace
}  // namespace korvex
