/*
 * Turns the command line's LEVEL and its options into a level loaded in a session. LoadLevelArg is
 * the whole path: LevelFilesOf derives the three file paths, ApplyLoadOptionArgs sets the load
 * options, and only then are the models and sub-objects set up. The two steps that read arguments
 * return false with a reason, which LoadLevelArg reports under the command's name. LevelOptions
 * describes the same options for the parser, so a new one has to be added there as well as where
 * it is read.
 */
#include "cli/LevelArgs.h"

#include <map>
#include "formats/AsciiText.h"

#include "level/LevelDatabase.h"
#include "level/LevelFiles.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"

namespace korvex::cli {

namespace {

// An existing file under the name or under another letter case (files copied from the game's
// CD are often upper case); the name itself when there is none.
std::string Existing(const std::string& path) {
    std::string found = ResolvePath(path);
    return found.empty() ? path : found;
}

}  // namespace

ArgSpec LevelArg() {
    return {"LEVEL", nullptr, "the level's .swp or .grf file; its other files are found beside it"};
}

ArgSpec LevelOptions() {
    // Static because the returned row carries only a pointer to this vector, which must outlive
    // the call.
    static const std::vector<ArgSpec> kRows = {
        {"--grf", "FILE", "reads the level's .grf file from FILE instead of beside LEVEL"},
        {"--pid", "FILE", "reads the level's .pid file from FILE instead of beside LEVEL"},
        {"--swp", "FILE", "reads the level's .swp file from FILE instead of beside LEVEL"},
        {"--no-nonvisual", nullptr, "loads the level without its non-visible objects"},
        {"--detail", "low|medium|high|maximum", "the texture detail of the load (medium unless given)"},
    };
    return {"LEVEL OPTIONS", nullptr, "", 0, &kRows};
}

SaveOptions SaveOptionsOf(const Args& args) {
    SaveOptions options;
    options.changedFile = args.Has("--force") ? ChangedLevelFile::Overwrite : ChangedLevelFile::Refuse;
    options.overwriteHint =
        "Run the command again to apply it to the level as it is now (--force saves over the other changes).";
    return options;
}

bool LevelFilesOf(const Args& args, LevelDatabase& level, std::string& error) {
    const std::string& path = args.positional[0];
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string file = path.substr(dir.size());
    // A .grf file is named after the level itself ("my-level.grf"); only the .swp and .pid
    // names carry the "-130" suffix that the cut at the last "-" takes off.
    level.levelName = EndsWithNoCase(path, ".grf") ? file.substr(0, file.size() - 4) : LevelBaseName(file);
    // With /a-b/my-level.grf, dir is /a-b/, the name is my-level and the .swp path becomes
    // /a-b/my-level-130.swp.
    if (EndsWithNoCase(path, ".grf")) {
        level.grfPath = path;
        level.swpPath = dir + level.levelName + "-130.swp";
    } else if (EndsWithNoCase(path, ".swp")) {
        level.swpPath = path;
        level.grfPath = dir + level.levelName + ".grf";
    } else {
        error = "LEVEL must be a level's .swp or .grf file";
        return false;
    }
    level.pidPath = dir + level.levelName + "-130.pid";
    // The overrides replace the derived paths before the lookup below, so they too are found under
    // another letter case.
    if (const std::string* p = args.Option("--grf")) level.grfPath = *p;
    if (const std::string* p = args.Option("--pid")) level.pidPath = *p;
    if (const std::string* p = args.Option("--swp")) level.swpPath = *p;
    level.grfPath = Existing(level.grfPath);
    level.pidPath = Existing(level.pidPath);
    level.swpPath = Existing(level.swpPath);
    return true;
}

bool ApplyLoadOptionArgs(const Args& args, LoadOptions& options, std::string& error) {
    options.LoadAllInsts = !args.Has("--no-nonvisual");
    if (const std::string* detail = args.Option("--detail")) {
        static const std::map<std::string, int> kDims = {
            {"low", 32}, {"medium", 64}, {"high", 128}, {"maximum", 256}};
        auto it = kDims.find(*detail);
        if (it == kDims.end()) {
            error = "--detail must be low, medium, high or maximum";
            return false;
        }
        // Without --detail, MaxTexDim keeps the value that the caller's options came with.
        options.MaxTexDim = it->second;
    }
    return true;
}

bool LoadLevelArg(const std::string& command, const Args& args, Session& s, int& status) {
    std::string error;
    if (!LevelFilesOf(args, s.level, error) || !ApplyLoadOptionArgs(args, s.loadOptions, error)) {
        status = Fail(command, error);
        return false;
    }
    // The state is set ahead of InitModels and taken back when that fails, so a failed load does
    // not leave the session marked as loaded.
    s.levelState = LevelState::Loaded;
    if (!InitModels(s)) {
        s.levelState = LevelState::NoLevel;
        status = 2;
        return false;
    }
    SetupSubObjects(s);
    return true;
}

}  // namespace korvex::cli
