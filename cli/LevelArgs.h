#pragma once
// The LEVEL argument of the level commands: a level's .swp or .grf file, with the other files
// found beside it as the viewer finds them with no registry entries.

#include <string>

#include "cli/Args.h"
#include "level/LevelSave.h"

namespace korvex {
struct LevelDatabase;
struct LoadOptions;
struct Session;
}  // namespace korvex

namespace korvex::cli {

// The LEVEL positional of a command's table.
ArgSpec LevelArg();
// The row of the LEVEL OPTIONS (--grf --pid --swp --no-nonvisual --detail) that every command
// which loads a level has in its table; read by LevelFilesOf and ApplyLoadOptionArgs.
ArgSpec LevelOptions();

// Fills the level's paths and name from args.positional[0] and the --grf/--pid/--swp
// overrides. The level name comes from the file's own name, so a "-" in a directory name does
// not cut it; files are also found under another letter case. False, with a reason, when
// LEVEL is neither a .swp nor a .grf file.
bool LevelFilesOf(const Args& args, LevelDatabase& level, std::string& error);

// The load options of --no-nonvisual and --detail low|medium|high|maximum; false, with a
// reason, for an unknown detail.
bool ApplyLoadOptionArgs(const Args& args, LoadOptions& options, std::string& error);

// Loads LEVEL into the session as the viewer loads it, sub-objects set up. False with status 2:
// a bad argument is reported as command's, a failed load has its own message out already.
bool LoadLevelArg(const std::string& command, const Args& args, Session& session, int& status);

// The save of a command that saves (--force among its flags): a .grf file that another program
// wrote after the load is saved over only with --force.
SaveOptions SaveOptionsOf(const Args& args);

}  // namespace korvex::cli
