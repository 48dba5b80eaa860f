/*
 * Keeps copies of a level's unsaved changes in a private state directory and offers them after a
 * run that ended without saving. RecoveryKeeper observes the session: Tick calls Write once enough
 * changes or time have gathered, and saving or closing the level removes the copies. Write stores
 * two files under one stem, first the container image, then a text description of its size, hash,
 * paths and writer. OfferRecovery reads them back through FindRecoveryCopies, which checks each
 * pair, and passes an accepted one to RequestRecoveryLoad. The keeper adopts the copy a level was
 * loaded from, so that it is removed in its turn.
 */
#include "level/Recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "formats/FileIo.h"
#include "level/LevelCommands.h"
#include "level/LevelDatabase.h"
#include "level/LevelSave.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// First line of every description; ParseRecoveryDescription refuses a text that starts otherwise,
// so a change here makes existing copies unusable.
constexpr char kMagic[] = "korvex-recovery 1";
constexpr char kManifestSuffix[] = ".recovery";
constexpr char kCaption[] = "Recover Level";

// FNV-1a over 64-bit words (and the last bytes one by one): a check that the copy is whole,
// quick enough for a container of tens of megabytes.
uint64_t CopyHash(const uint8_t* data, size_t size) {
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t h = 14695981039346656037ull;
    size_t i = 0;
    // For 20 bytes this takes two words and leaves four single bytes to the loop below. HashOfFile
    // repeats the same steps, so the two must be changed together or no stored copy will match.
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        // Copied out rather than read through a cast pointer, since data need not be aligned for a
        // 64-bit read. The word has the machine's own byte order, so the hash does too.
        std::memcpy(&word, data + i, sizeof word);
        h = (h ^ word) * kPrime;
    }
    for (; i < size; ++i) h = (h ^ data[i]) * kPrime;
    return h;
}

// Zero-padded to 16 lower-case digits. IsHash demands that form, and TemporaryWriter expects the
// dash of a file name at index 16.
std::string Hex(uint64_t v) {
    return FormatText("%016llx", static_cast<unsigned long long>(v));
}

// A file that cannot be opened gives an empty text, not an error; ProcessStart relies on this for
// a process that is gone.
std::string ReadSmallText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string BootId() {
    // The file ends with a line break, which has to go: the id is stored as one line of the
    // description and later compared as text.
    std::string id = ReadSmallText("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The process' start time in clock ticks since boot (0 when it is not running), which tells a
// process from a later one that got the same number.
unsigned long long ProcessStart(int pid) {
    const std::string stat = ReadSmallText("/proc/" + std::to_string(pid) + "/stat");
    // The program's name stands in parentheses and may itself hold spaces or a ')', so counting
    // fields is only reliable after the last one.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // After the name: state is field 3, the start time field 22. A process that has ended but
    // not been reaped yet keeps its entry.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) return 0;
        if (i == 3 && (field == "Z" || field == "X" || field == "x")) return 0;
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

constexpr char kTemporaryMark[] = ".tmp";
// A container is a .grf, whose offsets are 32-bit; a description is a few lines of paths.
constexpr uint64_t kMaxCopySize = 0xffffffffull;
// FindRecoveryCopies compares the file's size with this before it allocates a buffer.
constexpr size_t kMaxDescriptionSize = 64 * 1024;
constexpr size_t kHashChunk = 1 << 20;  // a multiple of the hash's 8-byte words
// 9999-12-31 23:59:59 UTC: any time the writer's clock can give.
constexpr long long kMaxSavedAt = 253402300799ll;

std::string NamePart(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Creates each missing parent in turn: for "/a/b/c" it tries "/a", "/a/b" and "/a/b/c". An entry
// that exists is accepted whatever its kind; OpenStateDirectory finds out afterwards whether the
// last one is a folder.
bool MakeDirectories(const std::string& path, std::string* why) {
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        // Searching from at + 1 steps over the leading slash of an absolute path as well as the
        // slash found last time.
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty()) continue;
        // Mode 0700 keeps new folders to the user, as the ownership and mode checks in
        // OpenStateDirectory require of the last one.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            if (why) *why = FormatText("cannot create '%s' (%s)", partial.c_str(), std::strerror(errno));
            return false;
        }
    }
    return true;
}

// Opens the state directory itself (not what a link in its place points to) and checks that
// it is the user's alone. -1 when it is missing (*missing set) or not safe to use (*why).
int OpenStateDirectory(const std::string& path, bool create, std::string* why, bool* missing = nullptr) {
    if (missing) *missing = false;
    // On success the caller owns the returned descriptor and reaches the files relative to it, so
    // a later renaming or replacing of the path does not lead it to another directory.
    if (create && !MakeDirectories(path, why)) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Kept at once, because the lstat below may overwrite errno before the message is built.
        const int error = errno;
        struct stat st {};
        // A caller that passes no missing pointer, as Write and RemoveRecoveryCopy do, gets an
        // absent folder reported as an ordinary failure in *why.
        if (error == ENOENT && missing) {
            *missing = true;
        } else if (why) {
            // With O_DIRECTORY and O_NOFOLLOW together a link may be reported as ENOTDIR instead
            // of ELOOP, so the entry itself is examined to choose the right message.
            const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            *why = link || error == ELOOP
                       ? FormatText("the folder '%s' is a symbolic link; it is not used", path.c_str())
                   : error == ENOTDIR
                       ? FormatText("'%s' is not a folder; it is not used", path.c_str())
                       : FormatText("cannot open the folder '%s' (%s)", path.c_str(), std::strerror(error));
        }
        return -1;
    }
    // Examined through the descriptor and not the path, so the answer is about the very directory
    // that was opened.
    struct stat st {};
    const char* problem = nullptr;
    if (::fstat(fd, &st) != 0)
        problem = "cannot be examined";
    else if (st.st_uid != ::geteuid())
        problem = "belongs to another user";
    else if (st.st_mode & (S_IWGRP | S_IWOTH))
        problem = "can be written by other users";
    if (problem) {
        if (why)
            *why = FormatText("the folder '%s' %s (mode %04o); it is not used", path.c_str(), problem,
                              static_cast<unsigned>(st.st_mode & 07777));
        ::close(fd);
        return -1;
    }
    return fd;
}

// Opens a file of the state directory for reading: only a regular file of the user, never
// through a link. -1 with *why otherwise.
int OpenStateFile(int dirFd, const std::string& directory, const std::string& name, struct stat& st,
                  std::string* why) {
    const std::string path = directory + "/" + name;
    // O_NONBLOCK keeps the open from waiting for a writer when the entry is a named pipe; the
    // regular file test below then turns it away. O_NOCTTY does the like for a terminal, which
    // must not become the controlling one.
    const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat link {};
        const bool isLink =
            ::fstatat(dirFd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode);
        if (why)
            *why = isLink || error == ELOOP
                       ? FormatText("'%s' is a symbolic link; it is not used", path.c_str())
                       : FormatText("cannot open '%s' (%s)", path.c_str(), std::strerror(error));
        return -1;
    }
    const char* problem = nullptr;
    // Fills st for the caller too, which compares st_size with its own limits before reading
    // anything.
    if (::fstat(fd, &st) != 0)
        problem = "cannot be examined";
    else if (!S_ISREG(st.st_mode))
        problem = "is not a regular file";
    else if (st.st_uid != ::geteuid())
        problem = "belongs to another user";
    if (problem) {
        if (why) *why = FormatText("'%s' %s; it is not used", path.c_str(), problem);
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly size bytes, going on after short reads and interrupted calls. An end of file
// before that is a failure; a size of 0 succeeds without reading.
bool ReadAll(int fd, uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The hash of the open file's first size bytes, read a chunk at a time (a copy may be large);
// false when the file ends early.
bool HashOfFile(int fd, uint64_t size, std::string& hash) {
    // No larger than the file, so a small copy costs a small buffer. With size 0 the buffer is
    // empty and the loop never runs, which leaves the same hash as CopyHash gives for no bytes.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<uint64_t>(size, kHashChunk)));
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t h = 14695981039346656037ull;
    // Reads from the descriptor's current position, so the file must be freshly opened. For
    // 1048589 bytes the first pass hashes 131072 words, the second one word and five single bytes.
    for (uint64_t left = size; left > 0;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, chunk.size()));
        if (!ReadAll(fd, chunk.data(), n)) return false;
        // Whole chunks are multiples of 8: the same words as CopyHash over the whole.
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t word;
            std::memcpy(&word, chunk.data() + i, sizeof word);
            h = (h ^ word) * kPrime;
        }
        for (; i < n; ++i) h = (h ^ chunk[i]) * kPrime;
        left -= n;
    }
    hash = Hex(h);
    return true;
}

// Writes a file of the state directory: created new under a random name (never opened through
// a link, never an existing file), flushed, then renamed over name, which replaces whatever
// entry had that name (a link itself, not what it points to).
bool WriteStateFile(int dirFd, const std::string& directory, const std::string& name, const uint8_t* data,
                    size_t size, std::string* why) {
    std::string temporary;
    int fd = -1;
    // Another name is tried only when the last one was taken; any other error ends the loop at
    // once, with errno still set for the message below.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        uint64_t random = 0;
        // Without random bytes the name is mixed from process id, time and attempt. The attempt
        // must take part, or every retry within the same second would ask for the same name again.
        if (::getrandom(&random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            random = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(std::time(nullptr)) ^
                     static_cast<uint64_t>(attempt) * 0x9e3779b97f4a7c15ull;
        // TemporaryWriter recognises a leftover by exactly eight characters after the mark, so
        // this length and its check belong together.
        temporary = name + kTemporaryMark + Hex(random).substr(0, 8);
        fd = ::openat(dirFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        if (why)
            *why = FormatText("cannot create a file in '%s' (%s)", directory.c_str(), std::strerror(errno));
        return false;
    }
    // Flushed before the renaming, so that after a crash the final name does not stand for
    // contents that never reached the disk.
    bool ok = WriteAllToFd(fd, data, size) && ::fsync(fd) == 0;
    int error = errno;
    // Closing can bring up a write error that was held back until then, so it counts as a failed
    // write. An earlier error is kept, as it is the cause.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::renameat(dirFd, temporary.c_str(), dirFd, name.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(dirFd, temporary.c_str(), 0);
        if (why)
            *why = FormatText("cannot write '%s/%s' (%s)", directory.c_str(), name.c_str(),
                              std::strerror(error));
    }
    return ok;
}

// The digits are checked by hand because strtoll would also take leading spaces, a plus sign and
// trailing text. Twenty characters fit the longest 64-bit value with its sign; a number too big
// for the type shows up in errno. An out-of-range result is still stored in value, so callers must
// go by the return value.
bool ParseNumber(const std::string& text, long long min, long long max, long long& value) {
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() == first || text.size() > 20) return false;
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 && value >= min && value <= max;
}

// Upper-case digits are refused because hashes are compared as text with the output of Hex.
bool IsHash(const std::string& text) {
    if (text.size() != 16) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The names in the open directory.
std::vector<std::string> EntryNames(int dirFd) {
    std::vector<std::string> names;
    // closedir closes the descriptor it was given, so the listing works on a duplicate and the
    // caller's dirFd stays open. A failure gives an empty list, the same as a folder without
    // entries.
    const int fd = ::dup(dirFd);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return names;
    }
    ::rewinddir(dir);  // the duplicate shares the position of every earlier listing
    while (const dirent* entry = ::readdir(dir)) names.push_back(entry->d_name);
    ::closedir(dir);
    return names;
}

// The process id in the name of one of our temporaries ("<hash>-<pid>.grf.tmp<8 hex>" or
// the same with ".recovery"), or 0.
int TemporaryWriter(const std::string& name) {
    // For a name of 16 hash digits followed by "-1234.grf.tmp0a1b2c3d" the first dot is at 21 and
    // the mark at 25, which leaves ".grf" as the kind and 1234 as the process id.
    const size_t mark = name.rfind(kTemporaryMark);
    const size_t dash = name.find('-');
    if (mark == std::string::npos || dash != 16 || name.size() != mark + std::strlen(kTemporaryMark) + 8)
        return 0;
    const std::string kind = name.substr(name.find('.'), mark - name.find('.'));
    if (kind != ".grf" && kind != kManifestSuffix) return 0;
    long long pid = 0;
    return ParseNumber(name.substr(dash + 1, name.find('.') - dash - 1), 1, INT_MAX, pid)
               ? static_cast<int>(pid)
               : 0;
}

// Removes the temporaries that writes of programs no longer running left (a viewer killed
// while it wrote a copy).
void RemoveDeadTemporaries(int dirFd) {
    for (const std::string& name : EntryNames(dirFd)) {
        const int pid = TemporaryWriter(name);
        // Files of this process and of running ones stay, since they may still be being written.
        // If the number now belongs to another program the file stays as well, until a later call
        // finds the number free.
        if (pid == 0 || pid == ::getpid() || ProcessStart(pid) != 0) continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(dirFd, name.c_str(), 0);
    }
}

bool WriterRunning(const RecoveryDescription& d) {
    // The boot id has to match first: start times count from boot, so equal numbers from two
    // different boots say nothing about the process.
    if (d.writerPid <= 0 || d.bootId != BootId()) return false;
    const unsigned long long start = ProcessStart(d.writerPid);
    return start != 0 && std::to_string(start) == d.writerStart;
}

}  // namespace

// Relative values of the variables are passed over. With neither usable the result is empty, which
// FindRecoveryCopies and RecoveryKeeper take as having no recovery at all.
std::string RecoveryDirectory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/korvex";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/state/korvex";
    return {};
}

std::string RecoveryCopyHash(const uint8_t* data, size_t size) {
    return Hex(CopyHash(data, size));
}

std::string RecoveryDescriptionText(const RecoveryDescription& d) {
    std::string text = std::string(kMagic) + "\n";
    // Values are written without escaping, so none may hold a line break; Write refuses such paths
    // beforehand. An '=' does no harm, because the reader splits at the first one: "grf=/a=b.grf"
    // gives "/a=b.grf".
    auto field = [&](const char* name, const std::string& value) {
        text += std::string(name) + "=" + value + "\n";
    };
    const LoadOptions& o = d.options;
    field("copy", d.copy);
    field("grf", d.files.grfPath);
    field("pid", d.files.pidPath);
    field("swp", d.files.swpPath);
    field("level", d.files.levelName);
    field("grfSize", std::to_string(d.grfSize));
    field("grfHash", d.grfHash);
    field("savedAt", std::to_string(static_cast<long long>(d.savedAt)));
    field("writerPid", std::to_string(d.writerPid));
    field("writerStart", d.writerStart);
    field("bootId", d.bootId);
    field("MaxTexDim", std::to_string(o.MaxTexDim));
    field("TerrainTexSize", std::to_string(o.TerrainTexSize));
    field("LoadBumpmaps", o.LoadBumpmaps ? "1" : "0");
    field("LoadAllInsts", o.LoadAllInsts ? "1" : "0");
    field("UseCompressedTextures", o.UseCompressedTextures ? "1" : "0");
    return text;
}

// Collects the lines into a map first, so their order is free, unknown keys are ignored and the
// last of two equal keys counts. The result is built in a local and moved to out at the very end,
// so a failure leaves out untouched.
bool ParseRecoveryDescription(const std::string& text, RecoveryDescription& out, std::string* why) {
    auto fail = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    // A path with a NUL inside would be cut short by the system calls that take it as a C string.
    if (text.find('\0') != std::string::npos) return fail("it holds a NUL byte");
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kMagic) return fail("it is not a recovery description");
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    auto textOf = [&](const char* key) {
        auto it = fields.find(key);
        return it == fields.end() ? std::string() : it->second;
    };
    // A number field: absent gives fallback when there is one, else it is required.
    bool bad = false;
    std::string badText;
    auto number = [&](const char* key, long long min, long long max, long long fallback, bool required) {
        auto it = fields.find(key);
        long long v = fallback;
        if (it == fields.end() && !required) return v;
        // Once one number has failed, the rest are not examined, so badText keeps the first
        // problem. The values returned from then on are never used, as the whole parse fails at
        // the check of bad.
        if (bad) return v;
        if (it == fields.end() || !ParseNumber(it->second, min, max, v)) {
            bad = true;
            badText = it == fields.end()
                          ? FormatText("its field %s is missing", key)
                          : FormatText("its field %s (%.40s) is not a number from %lld to %lld", key,
                                       it->second.c_str(), min, max);
        }
        return v;
    };

    RecoveryDescription d;
    d.copy = textOf("copy");
    const size_t n = std::strlen(".grf");
    // Without a slash the name can only mean an entry of the state directory itself, where
    // FindRecoveryCopies opens it.
    if (d.copy.size() <= n || d.copy.find('/') != std::string::npos ||
        d.copy.compare(d.copy.size() - n, n, ".grf") != 0)
        return fail("its field copy is not the file name of a .grf");
    d.files.grfPath = textOf("grf");
    d.files.pidPath = textOf("pid");
    d.files.swpPath = textOf("swp");
    d.files.levelName = textOf("level");
    if (d.files.grfPath.empty() || d.files.pidPath.empty() || d.files.swpPath.empty())
        return fail("it names no level files");
    d.grfSize = static_cast<uint64_t>(number("grfSize", 1, static_cast<long long>(kMaxCopySize), 0, true));
    d.grfHash = textOf("grfHash");
    // Skipped after a bad number, so that the message names the earlier field.
    if (!bad && !IsHash(d.grfHash)) return fail("its field grfHash is not 16 hexadecimal digits");
    d.savedAt = number("savedAt", 0, kMaxSavedAt, 0, true);
    d.writerPid = static_cast<int>(number("writerPid", 1, INT_MAX, 0, true));
    d.writerStart = textOf("writerStart");
    d.bootId = textOf("bootId");
    LoadOptions& o = d.options;
    // The options may be absent: each then keeps the default that LoadOptions gave it. The range
    // is checked before narrowing to int; 100 passes here and is refused by the list of choices
    // below.
    o.MaxTexDim = static_cast<int>(number("MaxTexDim", 32, 256, o.MaxTexDim, false));
    o.TerrainTexSize = static_cast<int>(number("TerrainTexSize", 128, 256, o.TerrainTexSize, false));
    o.LoadBumpmaps = number("LoadBumpmaps", 0, 1, o.LoadBumpmaps, false) != 0;
    o.LoadAllInsts = number("LoadAllInsts", 0, 1, o.LoadAllInsts, false) != 0;
    o.UseCompressedTextures = number("UseCompressedTextures", 0, 1, o.UseCompressedTextures, false) != 0;
    if (bad) return fail(badText);
    // The load options' own choices, not just their range.
    if (o.MaxTexDim != 32 && o.MaxTexDim != 64 && o.MaxTexDim != 128 && o.MaxTexDim != 256)
        return fail(FormatText("its field MaxTexDim (%d) is not 32, 64, 128 or 256", o.MaxTexDim));
    if (o.TerrainTexSize != 128 && o.TerrainTexSize != 256)
        return fail(FormatText("its field TerrainTexSize (%d) is not 128 or 256", o.TerrainTexSize));
    out = std::move(d);
    return true;
}

// A missing directory is fine, because Write creates it when it first needs it; one that exists
// but cannot be used is not.
bool CheckRecoveryDirectory(const std::string& directory, std::string* why) {
    bool missing = false;
    const int fd = OpenStateDirectory(directory, false, why, &missing);
    if (fd >= 0) ::close(fd);
    return fd >= 0 || missing;
}

std::vector<RecoveryCopy> FindRecoveryCopies(const std::string& directory,
                                             std::vector<std::string>* refused) {
    std::vector<RecoveryCopy> copies;
    if (directory.empty()) return copies;
    // One line each, whatever bytes a name or a field holds.
    auto refuse = [&](std::string why) {
        for (char& c : why)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        if (refused) refused->push_back(std::move(why));
    };
    std::string why;
    bool missing = false;
    const int dirFd = OpenStateDirectory(directory, false, &why, &missing);
    if (dirFd < 0) {
        if (!missing) refuse(why);
        return copies;
    }
    // Done before the listing, while the directory is open anyway. These leftovers could never be
    // offered, as their names do not end in the description's suffix.
    RemoveDeadTemporaries(dirFd);
    std::vector<std::string> manifests;
    for (const std::string& name : EntryNames(dirFd)) {
        const size_t n = sizeof kManifestSuffix - 1;
        if (name.size() > n && name.compare(name.size() - n, n, kManifestSuffix) == 0)
            manifests.push_back(name);
    }
    // Directory order is arbitrary; sorting makes the refusals come out in the same order each
    // time.
    std::sort(manifests.begin(), manifests.end());

    for (const std::string& name : manifests) {
        const std::string manifest = directory + "/" + name;
        struct stat st {};
        const int fd = OpenStateFile(dirFd, directory, name, st, &why);
        if (fd < 0) {
            refuse(why);
            continue;
        }
        std::string text;
        // A description is a few lines: a larger file is not one and is never read.
        const bool small = static_cast<uint64_t>(st.st_size) <= kMaxDescriptionSize;
        bool read = small;
        if (small) {
            text.resize(static_cast<size_t>(st.st_size));
            // A file that shrank since it was examined ends early here and is refused, not parsed
            // in part.
            read = ReadAll(fd, reinterpret_cast<uint8_t*>(text.data()), text.size());
        }
        ::close(fd);
        RecoveryDescription d;
        if (!small) {
            why = FormatText("its %llu bytes are too many for a recovery description",
                             static_cast<unsigned long long>(st.st_size));
        } else if (!read) {
            why = "it cannot be read whole";
        }
        if (!read || !ParseRecoveryDescription(text, d, &why)) {
            refuse(FormatText("'%s' is not used: %s", manifest.c_str(), why.c_str()));
            continue;
        }
        // Passed over without a message: the copy belongs to a program that is still at work,
        // which may be this one, and that program removes it itself when it saves or closes the
        // level.
        if (WriterRunning(d)) continue;
        RecoveryCopy copy;
        copy.manifestPath = manifest;
        copy.grfCopyPath = directory + "/" + d.copy;
        // This reuses st, which from here on describes the container and no longer the
        // description.
        const int grfFd = OpenStateFile(dirFd, directory, d.copy, st, &why);
        if (grfFd < 0) {
            refuse(why);
            continue;
        }
        // The size first: a huge file is never read.
        const bool sizeMatches = static_cast<uint64_t>(st.st_size) == d.grfSize;
        std::string hash;
        // Evaluated left to right: the hash is computed only when the size fits, and compared only
        // when all the bytes could be read.
        const bool hashMatches = sizeMatches && HashOfFile(grfFd, d.grfSize, hash) && hash == d.grfHash;
        ::close(grfFd);
        if (!sizeMatches) {
            refuse(FormatText("'%s' has %llu bytes, its description says %llu; it is not used",
                              copy.grfCopyPath.c_str(), static_cast<unsigned long long>(st.st_size),
                              static_cast<unsigned long long>(d.grfSize)));
            continue;
        }
        if (!hashMatches) {
            refuse(
                FormatText("'%s' does not match its description; it is not used", copy.grfCopyPath.c_str()));
            continue;
        }
        copy.files = d.files;
        copy.options = d.options;
        copy.savedAt = d.savedAt;
        copy.writerPid = d.writerPid;
        copies.push_back(std::move(copy));
    }
    ::close(dirFd);
    // Newest first, so OfferRecovery asks about the latest work first; equal seconds fall back to
    // the path to keep the order fixed.
    std::sort(copies.begin(), copies.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
        return a.savedAt != b.savedAt ? a.savedAt > b.savedAt : a.manifestPath < b.manifestPath;
    });
    return copies;
}

std::string SavedAtText(const RecoveryCopy& copy, bool withSeconds) {
    const std::time_t t = static_cast<std::time_t>(copy.savedAt);
    std::tm local{};
    localtime_r(&t, &local);
    // The longer form takes 19 characters for a four-digit year, well within the buffer.
    char text[32];
    std::strftime(text, sizeof text, withSeconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", &local);
    return text;
}

// Takes just the two paths from copy, so the keeper can call it with the other fields blank.
// Either path may be empty; the directory then comes from the other one.
bool RemoveRecoveryCopy(const RecoveryCopy& copy, std::string* why) {
    const std::string directory =
        DirectoryPart(copy.manifestPath.empty() ? copy.grfCopyPath : copy.manifestPath);
    const int dirFd = OpenStateDirectory(directory, false, why);
    if (dirFd < 0) return false;
    // The description first: a container without one is never offered.
    bool ok = true;
    for (const std::string* path : {&copy.manifestPath, &copy.grfCopyPath}) {
        if (path->empty()) continue;
        // Removal goes by bare name within the opened directory, so a path from elsewhere must be
        // refused or a file of the same name here would go instead.
        if (DirectoryPart(*path) != directory) {
            if (why) *why = FormatText("'%s' is not in '%s'", path->c_str(), directory.c_str());
            ok = false;
            continue;
        }
        // A file that is already gone counts as removed, so calling this twice for one copy is no
        // error.
        if (::unlinkat(dirFd, NamePart(*path).c_str(), 0) != 0 && errno != ENOENT) {
            if (why) *why = FormatText("cannot remove '%s' (%s)", path->c_str(), std::strerror(errno));
            ok = false;
        }
    }
    ::close(dirFd);
    return ok;
}

bool RequestRecoveryLoad(Session& session, const RecoveryCopy& copy) {
    // The .grf at its usual place is not asked for, since its contents come from the copy; the
    // other two files are not part of a copy and have to exist.
    for (const std::string* path : {&copy.files.pidPath, &copy.files.swpPath}) {
        if (FileExists(*path, std::string())) continue;
        session.ui.ShowMessageBox(
            FormatText("The recovery copy of level '%s' cannot be opened: its file '%s' is "
                       "missing.\nThe copy stays in '%s'.",
                       copy.files.levelName.c_str(), path->c_str(), copy.grfCopyPath.c_str()),
            kCaption, MessageButtons::Ok);
        return false;
    }
    LevelFileSet files = copy.files;
    // Set before the request, so that the level is loaded with the options it was edited under.
    session.loadOptions = copy.options;
    if (!RequestLevelLoad(session, files)) return false;
    // Set only after the request is accepted, so a refused one does not tie the present level to
    // the copy. RecoveryKeeper::LevelLoaded reads it to adopt the copy.
    session.level.grfContentsFrom = copy.grfCopyPath;
    return true;
}

// Returns true as soon as one load has been requested; copies not yet asked about stay on disk
// untouched. False means that no load was started, whether there were no copies or none was
// opened.
bool OfferRecovery(Session& session, const std::string& directory) {
    std::vector<std::string> refused;
    const std::vector<RecoveryCopy> copies = FindRecoveryCopies(directory, &refused);
    for (const std::string& line : refused) LogPrintf("\nRecovery copies: %s", line.c_str());
    for (const RecoveryCopy& copy : copies) {
        const std::string text = FormatText(
            "Korvex ended without saving level '%s' (%s).\n"
            "A recovery copy of its unsaved changes from %s was kept.\n\n"
            "Open the level from the recovery copy?\n\n"
            "Yes: open it; it stays marked as modified until you save it.\n"
            "No: discard the copy.\n"
            "Cancel: keep the copy and decide at the next start.",
            copy.files.levelName.c_str(), copy.files.grfPath.c_str(), SavedAtText(copy).c_str());
        switch (session.ui.ShowMessageBox(text, kCaption, MessageButtons::YesNoCancel)) {
            case MessageAnswer::Yes:
                // When the load cannot be requested the copy is kept and the next one is offered.
                if (RequestRecoveryLoad(session, copy)) return true;
                break;
            case MessageAnswer::No: {
                std::string why;
                if (!RemoveRecoveryCopy(copy, &why)) LogPrintf("\nRecovery copy: %s", why.c_str());
                break;
            }
            default:
                break;
        }
    }
    return false;
}

// Boot id and start time are read once, as neither changes while the process runs. The session
// keeps a plain pointer to this object until the destructor takes it back, so the session has to
// outlive the keeper.
RecoveryKeeper::RecoveryKeeper(Session& session, std::string directory, std::function<double()> now)
    : session_(session),
      directory_(std::move(directory)),
      now_(std::move(now)),
      bootId_(BootId()),
      processStart_(std::to_string(ProcessStart(::getpid()))) {
    session_.observers.Add(this);
}

// Files on disk are left alone: a copy still there at this point is what the next start can offer.
RecoveryKeeper::~RecoveryKeeper() {
    session_.observers.Remove(this);
}

// Meant to be called again and again; nothing is written between calls. pending_ and pendingSince_
// hold when a call first saw a change that is not yet in a copy, so the waiting time counts from
// there and not from the last copy.
void RecoveryKeeper::Tick() {
    const LevelDatabase& level = session_.level;
    // A level loaded without its non-visual objects cannot be saved, so neither can a copy of it.
    if (directory_.empty() || session_.levelState != LevelState::Loaded || !level.loadSucceeded ||
        !level.loadedAllInsts)
        return;
    if (!level.LevelModified) {
        // Back at the saved state (every action undone): nothing to recover.
        if (!grfCopy_.empty()) RemoveAll();
        writtenChanges_ = level.changeCount;
        pending_ = false;
        return;
    }
    // The newest changes have already been handed to Write, or came with the load, so there is
    // nothing to wait for.
    if (level.changeCount == writtenChanges_) return;
    const double now = now_();
    if (!pending_) {
        pending_ = true;
        pendingSince_ = now;
    }
    // With writtenChanges_ at 40, a count of 40 + kChangesPerCopy writes at once; a single change
    // waits until kSecondsPerCopy have passed.
    if (level.changeCount - writtenChanges_ >= kChangesPerCopy || now - pendingSince_ >= kSecondsPerCopy)
        Write();
}

// Writes without waiting for the count or the time that Tick asks for. True means that a copy of
// the present state is on disk; false also covers a level with nothing to recover.
bool RecoveryKeeper::WriteNow() {
    const LevelDatabase& level = session_.level;
    if (directory_.empty() || session_.levelState != LevelState::Loaded || !level.loadSucceeded ||
        !level.loadedAllInsts || !level.LevelModified)
        return false;
    // An equal count alone proves nothing, because Write records the count before it tries. Only
    // with a copy on disk and no failure since is that copy known to be current.
    if (level.changeCount == writtenChanges_ && !grfCopy_.empty() && !failureLogged_) return true;
    return Write();
}

bool RecoveryKeeper::Write() {
    LevelDatabase& level = session_.level;
    // Whatever happens, the next try waits for the next ten changes or two minutes.
    writtenChanges_ = level.changeCount;
    pending_ = false;

    // Logs the first of a row of failures only, since Tick would otherwise repeat the message at
    // every new try; a successful write arms it again.
    auto fail = [&](const std::string& why) {
        if (!failureLogged_)
            LogPrintf("\nNo recovery copy of the unsaved changes was written: %s", why.c_str());
        failureLogged_ = true;
        return false;
    };
    for (const std::string* path : {&level.grfPath, &level.pidPath, &level.swpPath, &level.levelName})
        if (path->find('\n') != std::string::npos) return fail("a file name holds a line break");
    std::string why;
    const int dirFd = OpenStateDirectory(directory_, true, &why);
    if (dirFd < 0) return fail(why);
    // An empty image is the sign of failure, with the reason in why.
    const std::vector<uint8_t> image = EditedGrfImage(level, &why);
    if (image.empty()) {
        ::close(dirFd);
        return fail(why);
    }

    // The same level in the same process gives the same name, so each write replaces the last copy
    // instead of adding one. The process id keeps two running programs with the same level apart.
    const std::string key =
        Hex(CopyHash(reinterpret_cast<const uint8_t*>(level.grfPath.data()), level.grfPath.size())) + "-" +
        std::to_string(::getpid());
    const std::string grfCopy = directory_ + "/" + key + ".grf";
    const std::string manifest = directory_ + "/" + key + kManifestSuffix;

    RecoveryDescription d;
    d.copy = key + ".grf";
    d.files.grfPath = level.grfPath;
    d.files.pidPath = level.pidPath;
    d.files.swpPath = level.swpPath;
    d.files.levelName = level.levelName;
    d.grfSize = image.size();
    d.grfHash = Hex(CopyHash(image.data(), image.size()));
    d.savedAt = static_cast<int64_t>(std::time(nullptr));
    d.writerPid = static_cast<int>(::getpid());
    d.writerStart = processStart_;
    d.bootId = bootId_;
    d.options = session_.loadOptions;
    // Both callers insist on loadedAllInsts, so the copy reopens with its non-visual objects,
    // without which the recovered level could not be saved.
    d.options.LoadAllInsts = level.loadedAllInsts;
    const std::string text = RecoveryDescriptionText(d);
    // The container goes first and the description only if that worked, so a first copy cut off
    // halfway leaves a container that no description offers.
    const bool written = WriteStateFile(dirFd, directory_, d.copy, image.data(), image.size(), &why) &&
                         WriteStateFile(dirFd, directory_, key + kManifestSuffix,
                                        reinterpret_cast<const uint8_t*>(text.data()), text.size(), &why);
    // Each file was flushed by itself; this flushes the directory, so that the new names last
    // through a crash too.
    if (written) ::fsync(dirFd);
    ::close(dirFd);
    if (!written) return fail(why);
    // Remembered only after both files are in place, so RemoveAll and Tick go by a complete copy.
    grfCopy_ = grfCopy;
    manifest_ = manifest;
    failureLogged_ = false;
    // Ours holds everything the copy the level was opened from held.
    if (!adoptedManifest_.empty()) {
        RemoveRecoveryCopy(RecoveryCopy{adoptedManifest_, adoptedGrf_, {}, {}, 0, 0});
        adoptedManifest_.clear();
        adoptedGrf_.clear();
    }
    DebugPrintf("\nRecovery copy written: '%s'", grfCopy.c_str());
    return true;
}

void RecoveryKeeper::RemoveAll() {
    for (std::string* manifest : {&manifest_, &adoptedManifest_}) {
        if (manifest->empty()) continue;
        // Each description is paired with its own container: the copy written here, or the one the
        // level was opened from.
        std::string& grf = manifest == &manifest_ ? grfCopy_ : adoptedGrf_;
        std::string why;
        if (!RemoveRecoveryCopy(RecoveryCopy{*manifest, grf, {}, {}, 0, 0}, &why))
            LogPrintf("\nRecovery copy: %s", why.c_str());
        // Cleared even when the removal failed, so the failure is logged once and not tried again.
        manifest->clear();
        grf.clear();
    }
    pending_ = false;
}

void RecoveryKeeper::LevelLoaded(const LevelDatabase& level) {
    // Changes counted up to now are in the files or in the copy just opened, so Tick waits for a
    // further one.
    writtenChanges_ = level.changeCount;
    pending_ = false;
    const std::string& from = level.grfContentsFrom;
    const size_t n = std::strlen(".grf");
    if (!from.empty() && from.size() > n && from.compare(from.size() - n, n, ".grf") == 0) {
        adoptedGrf_ = from;
        // Write gives both files one stem, so the description's path follows from the container's:
        // "ab-12.grf" belongs to "ab-12.recovery".
        adoptedManifest_ = from.substr(0, from.size() - n) + kManifestSuffix;
    }
}

// The saved files now hold everything, so the written copy and the adopted one both go, and
// counting starts afresh from here.
void RecoveryKeeper::LevelSaved(const LevelDatabase&) {
    RemoveAll();
    writtenChanges_ = session_.level.changeCount;
}

void RecoveryKeeper::LevelClosing(const LevelDatabase& level) {
    // A level whose load failed never showed the copy's changes: the copy stays for another try.
    if (!level.loadSucceeded && !adoptedManifest_.empty()) {
        // Only the names are forgotten, which keeps the RemoveAll below from deleting the files.
        adoptedManifest_.clear();
        adoptedGrf_.clear();
    }
    // Closing a loaded level ends the need for its copies, whether its changes were saved or given
    // up.
    RemoveAll();
}

}  // namespace korvex
