/*
 * Finds a read-only data file by trying a list of directories in order. DataFile asks the system
 * for the running program's path, derives two directories from it and passes them after the start
 * directory to FindDataFile. Failures travel as empty strings, which the search skips.
 */
#include "level/DataFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "level/Settings.h"

// Set by the install rules when bin/ and share/ are not siblings.
#ifndef KORVEX_DATA_FROM_BINDIR
#define KORVEX_DATA_FROM_BINDIR "../share/korvex"
#endif

namespace korvex {

namespace {

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Join(const std::string& dir, const std::string& name) {
    // An empty dir would give "/name", a path at the root, so FindDataFile skips empty directories
    // before it calls this.
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Drops "." and folds "dir/.." so that messages show /usr/share/korvex, not
// /usr/bin/../share/korvex. Safe because the executable's path has its links resolved.
std::string Normalised(const std::string& path) {
    if (path.empty()) return ".";
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." removes the part before it. With nothing to remove it is dropped at the root
            // ("/../a" gives "/a") but kept in a relative path ("../../a" stays as it is).
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (path[0] != '/') {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = path[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
    return out.empty() ? "." : out;
}

}  // namespace

std::string ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink cuts a long path without an error, so a result that fills the buffer may be
        // incomplete and is read again with twice the room. The last try uses 2 MiB.
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        if (buffer.size() > (1u << 20)) return {};
        buffer.resize(buffer.size() * 2);
    }
}

std::string InstalledDataDirectory(const std::string& executablePath) {
    if (executablePath.empty()) return {};
    const size_t slash = executablePath.find_last_of('/');
    // Keeping the slash makes a program directly under the root give "/" and not an empty
    // directory.
    const std::string dir = slash == std::string::npos ? "." : executablePath.substr(0, slash + 1);
    return Normalised(Join(dir, KORVEX_DATA_FROM_BINDIR));
}

std::string FindDataFile(const std::string& name, const std::vector<std::string>& dirs) {
    std::string first;
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        const std::string path = Join(dir, name);
        if (IsRegularFile(path)) return path;
        // Remembers the first usable candidate for the case that no directory has the file.
        if (first.empty()) first = path;
    }
    return first.empty() ? name : first;
}

std::string ProgramDirectory(const std::string& executablePath) {
    const size_t slash = executablePath.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : executablePath.substr(0, slash);
}

std::string DataFile(const std::string& name) {
    // When this is empty, both derived directories are empty too and only the start directory is
    // searched.
    const std::string self = ExecutablePath();
    return FindDataFile(name, {StartDirectory(), ProgramDirectory(self), InstalledDataDirectory(self)});
}

}  // namespace korvex
