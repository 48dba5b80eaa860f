/*
 * Turns the argument list into a CommandLine, or into no value and a reason. One pass reads the
 * options in any order and stops at the first bad one. Rules between options are checked after it,
 * since only then is the whole list known.
 */
#include "app/CommandLine.h"

#include <cerrno>
#include <cstdlib>

namespace korvex::shell {

namespace {

bool ParseFrames(const std::string& text, int& out) {
    // Nine digits stay below 1,000,000,000, so the value fits a 32-bit int and strtol cannot
    // overflow.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < 1) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<CommandLine> {
        if (error) *error = why;
        return std::nullopt;
    };
    CommandLine cl;
    bool framesGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            // The next argument is taken as it is, even if it looks like an option: after
            // --screenshot, "--demo" is a file name.
            out = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--version") {
            cl.version = true;
        } else if (a == kCrashMessageOption) {
            cl.crashMessage = true;
        } else if (a == "--demo") {
            cl.demo = true;
        } else if (a == "--screenshot") {
            if (!value(cl.screenshot) || cl.screenshot.empty()) return fail("--screenshot needs a file name");
        } else if (a == "--frames") {
            std::string text;
            if (!value(text) || !ParseFrames(text, cl.frames))
                return fail("--frames needs a whole number of at least 1");
            // Needed because a typed 5 looks the same as the default 5.
            framesGiven = true;
        } else if (a.size() > 1 && a[0] == '-') {
            return fail("unknown option '" + a + "'");
        } else {
            if (!cl.level.empty()) return fail("more than one level given");
            cl.level = a;
        }
    }
    if (cl.demo && !cl.level.empty()) return fail("give either a level or --demo, not both");
    if (framesGiven && cl.screenshot.empty()) return fail("--frames needs --screenshot");
    return cl;
}

}  // namespace korvex::shell
