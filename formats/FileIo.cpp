/*
 * Reads whole files into memory and replaces files so that readers find either the old bytes or
 * the complete new ones. Reading goes through one opener that accepts regular files only, then
 * fills a buffer sized once. Writing goes through FileReplacement: Prepare resolves links, sweeps
 * up leftovers of dead processes and fills a temporary beside the target, and Commit renames it
 * into place. The member temporary_ carries the state between these calls: while it is not empty,
 * a file on disk still has to be renamed or unlinked. WriteFileAtomically runs both steps for a
 * single file.
 */
#include "formats/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "ui/Log.h"

namespace korvex {

namespace {

// Our temporaries: ".korvex-<hash of the target's name>-<process id>-XXXXXX", hidden and
// short, so that a target of any valid name has one, and still telling whose they are.
constexpr char kTemporaryMark[] = ".korvex-";
// What earlier versions named them: <file>.korvex-save.<process id>.XXXXXX.
constexpr char kLegacyTemporaryMark[] = ".korvex-save.";
constexpr size_t kTemporaryRandomChars = 6;  // mkstemp's XXXXXX

// Callers ask only after S_ISREG has failed, so the last line covers whatever kinds are left, not
// regular files.
const char* KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

void SetWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

std::string NamePart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// FNV-1a of the name, as eight hexadecimal digits.
std::string NameHash(const std::string& name) {
    // The hash must come out the same in each process, because a later run recomputes it to
    // recognise leftovers. Unsigned 32-bit arithmetic wraps by definition, and the cast keeps
    // bytes above 127 from being sign-extended.
    uint32_t h = 2166136261u;
    for (const char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return FormatText("%08x", h);
}

// For "a/b.ini" and process 123 this gives "a/.korvex-", the hash of "b.ini", then "-123-XXXXXX".
// The root is its own case so that "/x" does not begin with two slashes.
std::string TemporaryTemplate(const std::string& path, long pid) {
    const std::string dir = DirectoryPart(path);
    return (dir == "/" ? dir : dir + "/") + kTemporaryMark + NameHash(NamePart(path)) + "-" +
           std::to_string(pid) + "-XXXXXX";
}

// The process id in entry when it is prefix + digits + separator + mkstemp's random letters.
long OwnerAfter(const std::string& entry, const std::string& prefix, char separator) {
    // 0 means no match throughout, so a name carrying process id 0 is treated as not ours too.
    if (entry.compare(0, prefix.size(), prefix) != 0) return 0;
    size_t at = prefix.size();
    long pid = 0;
    const size_t digits = at;
    // The bound is tested before each digit is added, so pid stays within int: at most 214748363 *
    // 10 + 9 = 2147483639. A longer number leaves a digit where the separator is expected and is
    // rejected below.
    while (at < entry.size() && entry[at] >= '0' && entry[at] <= '9' && pid < INT_MAX / 10)
        pid = pid * 10 + (entry[at++] - '0');
    if (at == digits || at >= entry.size() || entry[at] != separator) return 0;
    // The length must match exactly, so a user's file that merely begins like one of our
    // temporaries is not taken for one.
    if (entry.size() - at - 1 != kTemporaryRandomChars) return 0;
    for (size_t i = at + 1; i < entry.size(); ++i) {
        const char c = entry[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return 0;
    }
    return pid;
}

// The process id of a temporary file name of ours for the file named base, or 0.
long TemporaryOwner(const std::string& entry, const std::string& base) {
    // The current naming is tried first, then the longer legacy form, which holds the file's name
    // itself instead of its hash.
    if (const long pid = OwnerAfter(entry, kTemporaryMark + NameHash(base) + "-", '-')) return pid;
    return OwnerAfter(entry, base + kLegacyTemporaryMark, '.');
}

bool ProcessIsGone(long pid) {
    // Signal 0 delivers nothing and only tests whether the process exists. Only ESRCH counts as
    // gone: EPERM means it runs under another user, and its temporary may still be in use.
    return pid != static_cast<long>(::getpid()) && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string DirectoryPart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

int OpenRegularFileForReading(const std::string& path, std::string* why) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, and O_NOCTTY keeps a
    // terminal from becoming our controlling one. The type is checked only afterwards, on the
    // descriptor, so it is that of the very file opened even if the path changes meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        SetWhy(why, FormatText("cannot open the file for reading (%s)", std::strerror(errno)));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        SetWhy(why, FormatText("cannot read the file (%s)", std::strerror(errno)));
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        SetWhy(why, FormatText("not a regular file (%s)", KindOfFile(st.st_mode)));
        ::close(fd);
        return -1;
    }
    // Regular files never block; reads go on as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* why) {
    // Cleared before the open, so that out is empty on the early return as well.
    out.clear();
    const int fd = OpenRegularFileForReading(path, why);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) SetWhy(why, FormatText("cannot read the file (%s)", std::strerror(errno)));
    // One buffer of the size the file has when opened, and never more: a file that grows
    // meanwhile is read as far as that size (more would need a second buffer of its size).
    if (ok) {
        try {
            out.resize(static_cast<size_t>(st.st_size));
        } catch (const std::exception&) {  // std::bad_alloc, or a size no vector can have
            SetWhy(why, FormatText("the file is too large to read into memory (%lld bytes)",
                                   static_cast<long long>(st.st_size)));
            ok = false;
        }
    }
    size_t have = 0;
    // A read may return fewer bytes than asked for, so have counts what has arrived. An empty file
    // skips the loop and succeeds with no bytes.
    while (ok && have < out.size()) {
        const ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetWhy(why, FormatText("cannot read the file (%s)", std::strerror(errno)));
            ok = false;
        } else if (n == 0) {
            break;  // it shrank meanwhile
        } else {
            have += static_cast<size_t>(n);
        }
    }
    ::close(fd);
    if (ok) {
        // Drops the zero-filled tail when the file ended before its expected size.
        out.resize(have);
    } else {
        // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
        std::vector<uint8_t>().swap(out);
    }
    return ok;
}

bool WriteAllToFd(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string ReplacementTarget(const std::string& path, std::string* why) {
    struct stat st {};
    // A path that does not exist yet is returned as it is, since a write may create it.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // realpath follows the whole chain of links and, given a null buffer, allocates the result,
    // which must be freed here.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        SetWhy(why, FormatText("the symbolic link '%s' leads to no file (%s)", path.c_str(),
                               std::strerror(errno)));
        return {};
    }
    std::string target = real;
    std::free(real);
    return target;
}

void RemoveStaleTemporaries(const std::string& path) {
    const std::string dir = DirectoryPart(path);
    const std::string base = NamePart(path);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    // Names are gathered first and unlinked after closedir, so the directory does not change while
    // it is being listed.
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        long pid = TemporaryOwner(entry, base);
        if (!pid) pid = TemporaryOwner(entry, base + ".orig");
        if (pid && ProcessIsGone(pid)) stale.push_back(dir + "/" + entry);
    }
    ::closedir(d);
    for (const std::string& file : stale) {
        struct stat st {};
        // lstat does not follow links, so a symbolic link that bears a matching name is left
        // alone.
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            DebugPrintf("\nRemoving '%s', left by a save or export that did not finish", file.c_str());
            ::unlink(file.c_str());
        }
    }
}

std::string TemporaryNameTemplate(const std::string& path, long processId) {
    return TemporaryTemplate(path, processId ? processId : static_cast<long>(::getpid()));
}

std::string SameFileIn(const std::string& path, const std::vector<std::string>& files) {
    struct stat out {};
    if (::stat(path.c_str(), &out) != 0) return {};
    for (const std::string& file : files) {
        struct stat st {};
        // Inode numbers are unique only within one device, so both must agree. Empty names are
        // skipped.
        if (!file.empty() && ::stat(file.c_str(), &st) == 0 && st.st_dev == out.st_dev &&
            st.st_ino == out.st_ino)
            return file;
    }
    return {};
}

FileReplacement::~FileReplacement() {
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool FileReplacement::Prepare(const std::string& path, const uint8_t* data, size_t size) {
    // A second Prepare without a Commit drops the earlier temporary first, otherwise its name
    // would be lost and the file would stay behind.
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    error_.clear();
    target_ = ReplacementTarget(path, &error_);
    if (target_.empty()) return false;
    // A rename would turn a device or a FIFO into a plain file (and fails on a directory only
    // after the files renamed before it).
    struct stat st {};
    if (::stat(target_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error_ = FormatText("it is not a regular file (%s)", KindOfFile(st.st_mode));
        return false;
    }
    // The temporary's name is short whatever the target's length, so without this test an overlong
    // name would fail only at the rename, after all the writing.
    if (NamePart(target_).size() > NAME_MAX) {
        error_ = FormatText("the file name is too long (%s)", std::strerror(ENAMETOOLONG));
        return false;
    }
    RemoveStaleTemporaries(target_);

    // mkstemp replaces the X's in place, so tmpl afterwards holds the real name. Being in the
    // target's directory keeps both names on one file system, which rename needs.
    std::string tmpl = TemporaryTemplate(target_, static_cast<long>(::getpid()));
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) {
        error_ = FormatText("cannot write a new file in '%s' (%s)", DirectoryPart(target_).c_str(),
                            std::strerror(errno));
        return false;
    }
    temporary_ = tmpl;

    // Keep the permissions of the file we replace; a new file gets the usual 0666 & ~umask.
    mode_t mode;
    // mkstemp creates the file for its owner only, so the mode has to be set explicitly. With a
    // umask of 022 a new file gets 0644.
    if (::stat(target_.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so the old one is put back at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The data is flushed before Commit can rename the file, so that after a crash the new name
    // does not lead to missing bytes.
    bool ok = ::fchmod(fd, mode) == 0 && WriteAllToFd(fd, data, size) && ::fsync(fd) == 0;
    // Saved because close may overwrite errno. A failing close counts as a failed write, but does
    // not hide an earlier error.
    int savedErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        savedErrno = errno;
    }
    if (!ok) {
        error_ = FormatText("cannot write '%s' (%s)", target_.c_str(), std::strerror(savedErrno));
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    return true;
}

bool FileReplacement::Commit() {
    if (temporary_.empty()) {
        // Keeps the reason a failed Prepare left, and supplies one only if there is none.
        if (error_.empty()) error_ = "nothing was written";
        return false;
    }
    // On failure temporary_ stays set, so Commit can be tried again or the destructor removes the
    // file.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = FormatText("cannot replace '%s' (%s)", target_.c_str(), std::strerror(errno));
        return false;
    }
    // The temporary's name no longer exists, so the destructor has nothing to unlink, and a second
    // Commit fails.
    temporary_.clear();
    return true;
}

// Best effort: a failure here is not reported, as the rename has already taken place.
void FileReplacement::SyncDirectory() const {
    const int fd = ::open(DirectoryPart(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size, std::string* why) {
    FileReplacement file;
    // On failure the destructor of file removes whatever temporary is left.
    if (!file.Prepare(path, data, size) || !file.Commit()) {
        SetWhy(why, file.Error());
        return false;
    }
    return true;
}

}  // namespace korvex
