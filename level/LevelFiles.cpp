/*
 * Finds the three files of a level and returns them as host paths ready to open. SelectLevelFiles
 * drives the choice: it reads the registry values, asks for the .swp, derives the other two names
 * from it, checks each file or asks for it, and ends with the load options. FileExists and
 * DirectoryExists go through ResolvePath, which maps a path with HostPath and then, if need be,
 * walks it one component at a time. Registry values are parsed from the prefix's system.reg afresh
 * on each read. Nothing is cached between calls; the Wine prefix is handed down from function to
 * function.
 */
#include "level/LevelFiles.h"

#include "formats/AsciiText.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "formats/FileIo.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// "C:" alone qualifies, so callers may use path[0] and substr(2) without another length check.
bool HasDriveLetter(const std::string& path) {
    return path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':';
}

std::string Slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// An empty dir gives the bare name, so a relative path stays relative; "/" and "home" give
// "/home", not "//home".
std::string Join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// lstat does not follow links: a link whose target is gone still counts as a name that exists, and
// ResolvePath leaves the question of the target to its closing stat.
bool NameExists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of dir whose name equals name without regard to letter case; the first in byte
// order when several do, so the choice does not depend on the directory's order.
std::string FindNoCase(const std::string& dir, const std::string& name) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string best;
    while (const dirent* e = ::readdir(d)) {
        // The view points into the entry that readdir returned, which the next call may overwrite,
        // so a match is copied into best.
        std::string_view entry(e->d_name);
        if (EqualsNoCase(entry, name) && (best.empty() || entry < best)) best = std::string(entry);
    }
    ::closedir(d);
    return best;
}

// Needs a value that starts with a drive letter. Unlike HostPath it follows the dosdevices link:
// with d: linked to /mnt/cd, "D:\data" becomes "/mnt/cd" plus "/data".
std::string DriveToHost(const std::string& value, const std::string& winePrefix) {
    std::string prefix = winePrefix;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    std::string base = prefix + "/dosdevices/" + FoldCase(value[0]) + ":";
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(base, ec);
    // When the link cannot be followed, the path through dosdevices stays as the base.
    if (!ec) base = real.string();
    std::string rest = Slashes(value.substr(2));
    // "D:data" has no separator after the colon and is read from the drive's root, like "D:\data".
    if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
    // A drive linked to "/" has a base that already ends in a slash, so "Z:\home" gives "/home"
    // and not "//home".
    if (!base.empty() && base.back() == '/') rest.erase(0, 1);
    return base + rest;
}

// The inverse of the escaping in Wine's registry files, from s[pos] up to an unescaped
// delimiter (consumed). Nothing when the text ends first.
std::optional<std::string> Unescape(std::string_view s, size_t& pos, char delimiter) {
    std::string out;
    // Writes the code point as UTF-8. Three bytes are enough, as the escapes below give at most
    // four hex digits. The escape \x00e9 takes the middle branch: 0xC0 | 3 and 0x80 | 0x29 give
    // the bytes C3 A9.
    auto putCodePoint = [&](uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    };
    while (pos < s.size()) {
        char c = s[pos++];
        // Tested before the backslash, so only a bare delimiter ends the text; an escaped one is
        // consumed with its backslash below and kept as a character.
        if (c == delimiter) return out;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= s.size()) return std::nullopt;
        char e = s[pos++];
        switch (e) {
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'e':
                out += '\x1b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'v':
                out += '\v';
                break;
            case 'x': {
                uint32_t cp = 0;
                // Takes at most four digits and stops early at the first character that is not
                // hex, which is then read as ordinary text.
                for (int n = 0; n < 4 && pos < s.size() && std::isxdigit(static_cast<unsigned char>(s[pos]));
                     ++n) {
                    char h = FoldCase(s[pos++]);
                    cp = cp * 16 + static_cast<uint32_t>(h <= '9' ? h - '0' : h - 'a' + 10);
                }
                putCodePoint(cp);
                break;
            }
            default:
                // Octal, one to three digits: \101 runs through 1, 8 and 65 and gives "A". Any
                // other escaped character, such as a backslash, quote or bracket, stands for
                // itself.
                if (e >= '0' && e <= '7') {
                    uint32_t cp = static_cast<uint32_t>(e - '0');
                    for (int n = 1; n < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7'; ++n)
                        cp = cp * 8 + static_cast<uint32_t>(s[pos++] - '0');
                    putCodePoint(cp);
                } else {
                    out += e;
                }
        }
    }
    return std::nullopt;
}

// The lines are views into text, so its buffer must outlive them. Empty lines are kept, but a
// final newline adds no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        // On a last line without a newline nl is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

// A REG_SZ or REG_EXPAND_SZ value of the key in a system.reg text.
std::optional<std::string> FindRegValue(const std::vector<std::string_view>& lines, const std::string& key,
                                        const std::string& valueName) {
    bool inKey = false;
    for (std::string_view line : lines) {
        if (!line.empty() && line.front() == '[') {
            size_t pos = 1;
            // Unescape stops at the closing bracket, so whatever follows it on the header line is
            // ignored. It also halves the doubled backslashes of the key name before the
            // comparison.
            auto name = Unescape(line, pos, ']');
            inKey = name && EqualsNoCase(*name, key);
            continue;
        }
        // Named values start with a quote; the key's default value and its # lines do not, and are
        // passed over.
        if (!inKey || line.empty() || line.front() != '"') continue;
        size_t pos = 1;
        auto name = Unescape(line, pos, '"');
        if (!name || !EqualsNoCase(*name, valueName)) continue;
        std::string_view rest = line.substr(pos);
        // Once the name has matched, the search is over: a value of another type, such as dword or
        // hex, gives nothing instead of a look at later lines.
        if (rest.empty() || rest.front() != '=') return std::nullopt;
        rest.remove_prefix(1);
        if (rest.substr(0, 7) == "str(2):") rest.remove_prefix(7);
        if (rest.empty() || rest.front() != '"') return std::nullopt;
        size_t vpos = 1;
        return Unescape(rest, vpos, '"');
    }
    return std::nullopt;
}

}  // namespace

std::string LevelBaseName(const std::string& path) {
    // The file's own name first (separators as DirectoryOf finds them), so that a "-" in a
    // directory's name (jean-paul, nc-cache) does not cut it.
    size_t sep = path.rfind('\\');
    if (sep == std::string::npos) sep = path.rfind('/');
    std::string s = sep == std::string::npos ? path : path.substr(sep + 1);
    size_t cut = s.rfind('-');
    // Only a name without a dash is cut at its dot; with neither it is kept whole.
    if (cut == std::string::npos) cut = s.rfind('.');
    if (cut != std::string::npos) s.resize(cut);
    return s;
}

// The separator stays at the end, so callers can append a file name directly. Lower case does no
// harm on a case-sensitive disk, because ResolvePath matches the components again.
std::string DirectoryOf(const std::string& path) {
    size_t sep = path.rfind('\\');
    if (sep == std::string::npos) sep = path.rfind('/');
    return Lower(sep == std::string::npos ? path : path.substr(0, sep + 1));
}

std::string DefaultWinePrefix() {
    // A variable that is set but empty counts as not set.
    if (const char* p = std::getenv("WINEPREFIX"); p && *p) return p;
    if (const char* home = std::getenv("HOME"); home && *home) return Join(home, ".wine");
    return {};
}

std::string HostPath(const std::string& path, const std::string& winePrefix) {
    // With the prefix /w, "C:\Game" becomes "/w/dosdevices/c:/Game". Without a prefix the drive
    // letter stays and only the separators change.
    if (HasDriveLetter(path) && !winePrefix.empty()) {
        std::string prefix = winePrefix;
        while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
        return Join(prefix, "dosdevices/") + FoldCase(path[0]) + ":" + Slashes(path.substr(2));
    }
    return Slashes(path);
}

std::string ResolvePath(const std::string& path, const std::string& winePrefix) {
    const std::string host = HostPath(path, winePrefix);
    if (host.empty()) return {};
    struct stat st {};
    // The path as spelled wins; the walk below runs only when it names nothing.
    if (::stat(host.c_str(), &st) == 0) return host;

    // A relative path starts from an empty string, which Join leaves out and FindNoCase reads as
    // the current directory.
    std::string current = host.front() == '/' ? "/" : "";
    std::string_view rest(host);
    while (!rest.empty()) {
        size_t slash = rest.find('/');
        std::string part(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Leading and doubled slashes give empty parts.
        if (part.empty()) continue;
        std::string exact = Join(current, part);
        // An exact name is preferred to one that differs in case, even if a later component is
        // then not found: the walk does not go back to try another directory.
        if (NameExists(exact) || part == "." || part == "..") {
            current = exact;
            continue;
        }
        std::string found = FindNoCase(current, part);
        if (found.empty()) return {};
        current = Join(current, found);
    }
    // Catches what the walk let through on its name alone, such as a link without a target.
    if (::stat(current.c_str(), &st) != 0) return {};
    // Callers append file names to directories, so a trailing slash in the request is kept in the
    // result.
    if (host.back() == '/' && current.back() != '/') current += '/';
    return current;
}

// True only for something other than a directory that this user can open for reading, which is why
// it opens the file after the stat.
bool FileExists(const std::string& path, const std::string& winePrefix) {
    std::string real = ResolvePath(path, winePrefix);
    if (real.empty()) return false;
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // Without blocking: opening a FIFO would wait for a writer.
    int fd = ::open(real.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool DirectoryExists(const std::string& path, const std::string& winePrefix) {
    std::string real = ResolvePath(path, winePrefix);
    if (real.empty()) return false;
    struct stat st {};
    // For a directory, X_OK means that its entries can be reached.
    return ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(real.c_str(), X_OK) == 0;
}

std::string ReadRegistryString(const std::string& key, const std::string& value,
                               const std::string& winePrefix) {
    if (winePrefix.empty()) return {};
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(Join(winePrefix, "system.reg"), bytes)) return {};
    // The lines point into bytes, which therefore has to live until the lookups below are done.
    auto lines = SplitLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    // A 32-bit program on a 64-bit system sees the redirected view.
    std::vector<std::string> keys;
    constexpr std::string_view kSoftware = "SOFTWARE\\";
    if (StartsWithNoCase(key, kSoftware))
        keys.push_back("Software\\Wow6432Node\\" + key.substr(kSoftware.size()));
    keys.push_back(key);
    for (const std::string& k : keys) {
        auto found = FindRegValue(lines, k, value);
        if (!found) continue;
        constexpr size_t kValueBufferBytes = 260;
        // Ends the lookup instead of trying the next key. A value of 259 bytes still fits with its
        // NUL; one of 260 does not.
        if (found->size() + 1 > kValueBufferBytes) return {};
        return HasDriveLetter(*found) ? DriveToHost(*found, winePrefix) : *found;
    }
    return {};
}

namespace {

// The texts of one file check. checkLog is a printf format that must take exactly one string, the
// path; cancelLog is printed as plain text.
struct FileQuestion {
    const char* checkLog;
    const char* cancelLog;
    const char* title;
    FileFilter filter;
};

// Steps 8 to 10 of the choice: the file under its computed name, else asked for.
bool CheckOrAsk(UiServices& ui, std::string& path, const FileQuestion& q, const std::string& initialDir,
                const std::string& defaultName, const std::string& winePrefix) {
    LogPrintf(q.checkLog, path.c_str());
    if (FileExists(path, winePrefix)) {
        LogPrintf(" found.");
        return true;
    }
    LogPrintf(" not found.\n Attempting manual selection");
    // path is replaced only by a real choice; on cancel it keeps the computed name and the false
    // ends the whole selection.
    std::string chosen = ui.ChooseFile(initialDir, defaultName, q.title, q.filter);
    if (chosen.empty()) {
        LogPrintf("%s", q.cancelLog);
        return false;
    }
    path = chosen;
    LogPrintf("\n Manually selected file: '%s'", path.c_str());
    return true;
}

}  // namespace

std::optional<LevelFileSet> SelectLevelFiles(UiServices& ui, const Settings& settings, LoadOptions& options,
                                             bool compressionSupported, const LevelFileSources& sources) {
    const std::string& prefix = sources.winePrefix;
    auto registry = [&](const char* name) {
        return sources.registry ? sources.registry(kGameRegistryKey, name)
                                : ReadRegistryString(kGameRegistryKey, name, prefix);
    };

    LogPrintf("\n\n    File Selection\n    ==============");
    std::string dataPath = registry("Data Drive");
    // The value is expected to end in a separator: "/mnt/cd/" gives "/mnt/cd/data\". An empty one
    // stays empty, which the steps below read as no data drive.
    if (!dataPath.empty()) dataPath += "data\\";
    const std::string installPath = registry("Installed Directory");
    const std::string patchPath = registry("Patch Dir");
    LogPrintf("\nRegistry settings:");
    LogPrintf("\n Data path:    \"%s\"", dataPath.c_str());
    LogPrintf("\n Install path: \"%s\"", installPath.c_str());
    LogPrintf("\n Patch path:   \"%s\"", patchPath.c_str());
    LogPrintf("\n");

    if (!dataPath.empty()) {
        // Retry tests the same path again, so a disc inserted meanwhile is found. Cancel goes on
        // with the install path, which may be empty.
        while (!DirectoryExists(dataPath, prefix)) {
            LogPrintf("\nData path '%s' not found.\n Attempting manual selection", dataPath.c_str());
            MessageAnswer a = ui.ShowMessageBox(
                "Datapath '" + dataPath +
                    "' not found. Please insert the Quenmire CD and press RETRY, or press CANCEL to select "
                    "files manually",
                "Quenmire Data Drive Not Found", MessageButtons::RetryCancel);
            if (a == MessageAnswer::Retry) continue;
            LogPrintf("\n *** Retry insert CD cancelled ***");
            dataPath = installPath;
            break;
        }
    }

    const std::string recent = settings.Get(setting::kRecentSWP);
    std::string initialDir = installPath, defaultName;
    // A recent "C:\Game\Data\be-130.swp" offers "be-130.swp" in "c:\game\data\".
    if (!recent.empty()) {
        defaultName = LevelBaseName(recent) + "-130.swp";
        initialDir = DirectoryOf(recent);
    }
    std::string swp =
        ui.ChooseFile(initialDir, defaultName, "Load Quenmire Level (needs .SWP file created by Quenmire)",
                      FileFilter{"SWP files", "*.swp"});
    if (swp.empty()) {
        LogPrintf("\n *** Initial SWP selection cancelled ***");
        return std::nullopt;
    }
    // Stored before the other files are checked, so a cancel further on still leaves this choice
    // as the next starting point.
    settings.Set(setting::kRecentSWP, swp);

    const std::string level = LevelBaseName(swp);
    std::string grf, pid;
    bool fromSwpDirectory = dataPath.empty();
    if (!dataPath.empty()) {
        // A patch directory, when there is one, supplies the .grf only; the .pid still comes from
        // the data path.
        grf = (patchPath.empty() ? dataPath : patchPath) + level + ".grf";
        pid = dataPath + level + "-130.pid";
        // The .grf alone decides: if it is not there, both files are looked for beside the .swp. A
        // missing .pid by itself is asked for below.
        fromSwpDirectory = !FileExists(grf, prefix);
    }
    if (fromSwpDirectory) {
        std::string d = DirectoryOf(swp);
        grf = d + level + ".grf";
        pid = d + level + "-130.pid";
    }

    if (!CheckOrAsk(ui, grf,
                    {"\nChecking for GRF file: '%s'...", "\n *** Manual GRF select cancelled ***",
                     "Load .GRF File", FileFilter{"GRF files", "*.grf"}},
                    dataPath, level + ".grf", prefix))
        return std::nullopt;
    // Runs after the .grf is settled, since its dialog opens in the directory where that file was
    // found or picked.
    if (!CheckOrAsk(ui, pid,
                    {"\nChecking for PID file: '%s'...", "\n *** Manual PID select cancelled ***",
                     "Load .PID File", FileFilter{"PID files", "*.pid"}},
                    DirectoryOf(grf), level + "-130.pid", prefix))
        return std::nullopt;
    if (!CheckOrAsk(ui, swp,
                    {"\nChecking for SWP file: '%s'...", "\n *** Manual SWP select cancelled ***",
                     "Load .SWP File", FileFilter{"SWP files", "*.swp"}},
                    installPath, level + "-130.swp", prefix))
        return std::nullopt;

    const std::string grfName = LevelBaseName(grf), pidName = LevelBaseName(pid),
                      swpName = LevelBaseName(swp);
    // Compared after the manual choices, which may have brought in another level's file. It only
    // warns; the load goes on.
    if (!EqualsNoCase(grfName, pidName) || !EqualsNoCase(grfName, swpName)) {
        ui.ShowMessageBox(
            "WARNING: file level names don't match. If the selected filesdon't represent the same level, "
            "Korvex "
            "may be unstable",
            "WARNING", MessageButtons::Ok);
        LogPrintf("\n *** Level file names don't match ***");
    }

    if (!RunLoadOptionsDialog(ui, settings, options, compressionSupported)) return std::nullopt;

    // A path that cannot be resolved is passed on as it is, so that the load can name it in its
    // own message.
    auto real = [&](const std::string& p) {
        std::string r = ResolvePath(p, prefix);
        return r.empty() ? p : r;
    };
    // The level name comes from the .swp picked first, even when a later dialog replaced that
    // path.
    return LevelFileSet{real(grf), real(pid), real(swp), level};
}

}  // namespace korvex
