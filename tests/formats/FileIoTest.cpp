#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "formats/BlockContainer.h"
#include "formats/FileIo.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// A FIFO or device opened as a level file would block or read forever; a directory reads as
// nothing. Each is refused at once, with a reason.
TEST(ReadWholeFile, RefusesAnythingButARegularFileWithoutBlocking) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo.grf").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.Path(), "not a regular file (a directory)"},
        {dir.File("fifo.grf"), "not a regular file (a FIFO)"},
        {"/dev/null", "not a regular file (a device)"},
        {dir.File("missing.grf"), "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<uint8_t> bytes{1};
        std::string why;
        EXPECT_FALSE(ReadWholeFile(c.path, bytes, &why));
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        BlockContainer container;
        EXPECT_FALSE(container.Load(c.path));
        EXPECT_NE(container.LastError().find(c.reason), std::string::npos) << container.LastError();
    }
}

std::set<std::string> FilesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A FIFO, or a link to one, would become a plain file under the rename; a directory fails it.
TEST(WriteFileAtomically, RefusesATargetThatIsNotARegularFile) {
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink("fifo", dir.File("link.glb"));
    std::filesystem::create_directory(dir.File("folder.png"));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"fifo", "it is not a regular file (a FIFO)"},
        {"link.glb", "it is not a regular file (a FIFO)"},
        {"folder.png", "it is not a regular file (a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_FALSE(WriteFileAtomically(dir.File(c.name), std::vector<uint8_t>{1, 2, 3}, &why));
        EXPECT_EQ(why, c.reason);
    }
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(FilesIn(dir.Path()), (std::set<std::string>{"fifo", "link.glb", "folder.png"}));
}

// The temporary beside a file of the longest name the file system takes still fits.
TEST(WriteFileAtomically, WritesAFileOfAnyValidName) {
    test::TempDir dir;
    const std::string name = std::string(251, 'n') + ".glb";
    const std::vector<uint8_t> bytes{4, 5, 6};
    std::string why;
    ASSERT_TRUE(WriteFileAtomically(dir.File(name), bytes, &why)) << why;
    ASSERT_TRUE(WriteFileAtomically(dir.File(name), bytes, &why)) << why;  // and replaces it
    EXPECT_EQ(test::ReadBytes(dir.File(name)), bytes);
    EXPECT_EQ(FilesIn(dir.Path()), std::set<std::string>{name});
    EXPECT_FALSE(WriteFileAtomically(dir.File(name + "x"), bytes, &why));
    EXPECT_NE(why.find("too long"), std::string::npos) << why;
}

long PidOfAFinishedProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string TemporaryOf(const std::string& path, long pid) {
    std::string name = TemporaryNameTemplate(path, pid);
    return name.replace(name.size() - 6, 6, "a1B2c3");
}

// What a killed write left goes with the next write to the same file, and only that.
TEST(WriteFileAtomically, RemovesTheTemporariesThatKilledWritesOfTheFileLeft) {
    test::TempDir dir;
    const std::string target = dir.File("x.glb");
    const long dead = PidOfAFinishedProcess();
    const std::string stale = TemporaryOf(target, dead);
    const std::string legacy = target + ".korvex-save." + std::to_string(dead) + ".a1B2c3";
    const std::vector<std::string> kept = {TemporaryOf(target, ::getppid()),
                                           TemporaryOf(dir.File("y.glb"), dead)};
    for (const std::string& f : kept) test::WriteBytes(f, {1});
    test::WriteBytes(stale, {1});
    test::WriteBytes(legacy, {1});
    EXPECT_EQ(stale.rfind(dir.Path() + "/.korvex-", 0), 0u) << stale;
    EXPECT_LT(stale.size() - dir.Path().size(), 40u);

    ASSERT_TRUE(WriteFileAtomically(target, std::vector<uint8_t>{7}));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(legacy));
    for (const std::string& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_EQ(FilesIn(dir.Path()).size(), 1u + kept.size());
}

#if defined(__SANITIZE_ADDRESS__)
#define KORVEX_SANITIZED_ADDRESSES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEX_SANITIZED_ADDRESSES 1
#endif
#endif

#ifndef KORVEX_SANITIZED_ADDRESSES
// The process's address space now, from /proc.
size_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}
#endif

// A file that fits into memory once is read with one buffer of its size; a larger one is a
// reason, not an exception. Run in a child under an address-space limit.
TEST(ReadWholeFile, NeedsOneBufferOfTheFilesSizeAndSaysWhenThereIsNoRoom) {
#ifdef KORVEX_SANITIZED_ADDRESSES
    GTEST_SKIP() << "the address sanitizer reserves the address space the limit would count";
#else
    test::TempDir dir;
    constexpr off_t kMiB = off_t{1} << 20;
    const std::string fits = dir.File("fits"), large = dir.File("large");
    for (const auto& [path, size] : {std::pair{fits, 48 * kMiB}, std::pair{large, 160 * kMiB}}) {
        test::WriteBytes(path, {1});
        ASSERT_EQ(::truncate(path.c_str(), size), 0);  // sparse: no disk space taken
    }
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = AddressSpaceInUse() + 80 * kMiB;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(10);
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadWholeFile(fits, bytes, &why) || bytes.size() != size_t{48 * kMiB}) ::_exit(11);
        std::vector<uint8_t>().swap(bytes);
        if (ReadWholeFile(large, bytes, &why) || !bytes.empty() ||
            why != "the file is too large to read into memory (167772160 bytes)")
            ::_exit(12);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace korvex
