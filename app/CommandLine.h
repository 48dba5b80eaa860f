#pragma once
// The viewer's command line:
//   korvex [LEVEL | --demo] [--screenshot FILE.png [--frames N]]
//   korvex --help | --version
// LEVEL is any of a level's four files (.swp, .grf, .scn, .pid); --demo opens the demo level from the cache
// directory (writing it there first when needed); --screenshot draws N frames of the level
// (5 unless given; the loading screen before them does not count), saves the view as a PNG
// file and exits.

#include <optional>
#include <string>
#include <vector>

namespace korvex::shell {

struct CommandLine {
    std::string level;
    bool demo = false;
    std::string screenshot;
    int frames = 5;
    bool help = false;
    bool version = false;
    // Internal: the process only shows the crash message (started by the crash report).
    bool crashMessage = false;
};

inline constexpr const char* kUsage =
    "usage: korvex [LEVEL | --demo] [--screenshot FILE.png [--frames N]]\n"
    "       korvex --help | --version\n"
    "  LEVEL               a level's .swp, .grf, .scn or .pid file; the others are found beside it\n"
    "  --demo              open the demo level (written to the cache directory when missing)\n"
    "  --screenshot FILE   draw N frames, save the view as a PNG file and exit\n"
    "  --frames N          frames of the level to draw before the screenshot (default 5)\n"
    "  --help              print this and exit\n"
    "  --version           print the version and exit\n";

inline constexpr const char* kCrashMessageOption = "--crash-message";

// Nothing, with a one-line reason in *error, for a command line it cannot run.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* error);

}  // namespace korvex::shell
