/*
 * Turns a level file's name, or the demo directory, into the .swp path that PresetLevelUi gives as
 * its first answer. Names are mapped as text without looking at the disk; the demo level is
 * checked there and written if incomplete.
 */
#include "app/LevelChoice.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "testdata/DemoLevel.h"

namespace korvex::shell {

namespace {

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i) {
        char a = s[s.size() - tail.size() + i];
        // Only s is folded, and only A to Z, so tail must be passed in lower case.
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != tail[i]) return false;
    }
    return true;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string SwpChoiceForLevelFile(const std::string& path) {
    if (EndsWithNoCase(path, ".swp")) return path;
    // Drops the four-character suffix, so cave.GRF gives cave-130.swp and cave-130.pid gives
    // cave-130.swp; the min keeps shorter names from wrapping the length.
    const std::string stem = path.substr(0, path.size() - std::min<size_t>(path.size(), 4));
    if (EndsWithNoCase(path, ".pid")) return stem + ".swp";
    if (EndsWithNoCase(path, ".grf") || EndsWithNoCase(path, ".scn")) return stem + "-130.swp";
    return {};
}

std::string PresetLevelUi::ChooseFile(const std::string& initialDirectory, const std::string& defaultName,
                                      const std::string& title, const FileFilter& filter) {
    if (!answered_) {
        // Set once and never cleared, so a second request in the same load reaches the real
        // dialog.
        answered_ = true;
        return firstChoice_;
    }
    return inner_.ChooseFile(initialDirectory, defaultName, title, filter);
}

LevelFileSources SiblingSources() {
    LevelFileSources sources;
    sources.registry = [](const std::string&, const std::string&) { return std::string(); };
    return sources;
}

std::string DemoDirectory() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // A relative value is passed over in favour of HOME.
    if (cache && cache[0] == '/') return std::string(cache) + "/korvex";
    const char* home = std::getenv("HOME");
    if (home && home[0]) return std::string(home) + "/.cache/korvex";
    return {};
}

std::optional<std::string> EnsureDemoLevel(const std::string& dir, std::string* error) {
    if (dir.empty()) {
        if (error) *error = "no cache directory (neither XDG_CACHE_HOME nor HOME is set)";
        return std::nullopt;
    }
    const DemoLevelPaths paths = DemoLevelPathsIn(dir);
    // Only presence is tested, not content; one missing file has the whole level written again.
    const bool complete = IsRegularFile(paths.grf) && IsRegularFile(paths.scn) && IsRegularFile(paths.pid) &&
                          IsRegularFile(paths.swp);
    if (!complete && !WriteDemoLevel(dir, DemoOptions(), error)) return std::nullopt;
    return paths.swp;
}

}  // namespace korvex::shell
