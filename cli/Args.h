#pragma once
// Argument parsing for the subcommands: positionals, on/off flags and options with a value.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvex::cli {

struct Args {
    std::vector<std::string> positional;
    std::set<std::string> flags;
    std::map<std::string, std::string> options;

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    const std::string* Option(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
};

// False (with a one-line reason in error) on an unknown flag, a missing option value or a
// positional count outside [minPositional, maxPositional].
bool ParseArgs(const std::vector<std::string>& in, const std::set<std::string>& knownFlags,
               const std::set<std::string>& knownOptions, size_t minPositional, size_t maxPositional,
               Args& out, std::string& error);

// Takes the names of "--select NAME ..." out of in (the option may be repeated, and one
// "--select" may be followed by several names up to the next option); the other arguments go
// to rest. A "--select" without a name sets error.
std::vector<std::string> TakeSelectNames(const std::vector<std::string>& in, std::vector<std::string>& rest,
                                         std::string& error);

// Prints "korvex-cli: <command>: <message>" on standard error and returns 2.
int Fail(const std::string& command, const std::string& message);

// "cannot write 'OUTPUT': it would replace 'INPUT'" when the output is the same file as one of
// inputs (links followed), else empty.
std::string OutputOverInput(const std::string& output, const std::vector<std::string>& inputs);

// A whole decimal number (an optional "-" and digits, nothing else).
bool ParseInt(const std::string& text, long long& value);

}  // namespace korvex::cli
