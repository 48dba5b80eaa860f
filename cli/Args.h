#pragma once
// The arguments of the subcommands, read by each command's one table of positionals, on/off
// flags and options with a value. The same table writes the command's usage line and its
// --help, so what a command takes, what it says it takes and what its manual page lists are
// one list.

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvex::cli {

// Traits of an option's row (bits).
constexpr unsigned kRequired = 1;    // the command cannot run without it
constexpr unsigned kRepeatable = 2;  // may be given again; every value is kept, in order
constexpr unsigned kNameList = 4;    // takes the words after it up to the next option (--select A B)
constexpr unsigned kAlone = 8;       // a flag that asks for something else: it is given alone,
                                     // without positionals or other options

// One row of a command's table. A name that does not start with "--" is a positional
// (LEVEL, NAME); an option without a value is an on/off flag. A row with a group stands for
// the group's rows (the LEVEL OPTIONS), shown under its name.
struct ArgSpec {
    const char* name;
    const char* value;  // the option's value as the usage names it ("FILE.png"); null for a flag
    const char* help;   // one line
    unsigned traits = 0;
    const std::vector<ArgSpec>* group = nullptr;
};

struct CommandSpec {
    const char* name;
    const char* summary;  // one line: what the command does
    std::vector<ArgSpec> args;
    const char* note = nullptr;  // printed after the usage line (the script lines of edit)
};

struct Args {
    std::vector<std::string> positional;
    std::set<std::string> flags;
    std::map<std::string, std::string> options;             // the last value of each valued option
    std::map<std::string, std::vector<std::string>> lists;  // every value, in order; a name list's names

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
    const std::string* Option(const std::string& name) const {
        auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    }
    const std::vector<std::string>& All(const std::string& name) const {
        static const std::vector<std::string> kNone;
        auto it = lists.find(name);
        return it == lists.end() ? kNone : it->second;
    }
};

enum class ParseResult { Parsed, Help, Refused };

// Reads in by the command's table. Help for "--help" or "-h" where an option may stand (also
// after a refused argument); Refused, with a one-line reason in error, for an option not in
// the table, a flag given a value, a missing value, a missing required option or positional
// count other than the table's.
ParseResult ParseArgs(const CommandSpec& command, const std::vector<std::string>& in, Args& out,
                      std::string& error);

// "make-demo DIR [--seed N] ...": the command's line of korvex-cli --help (one more line for
// each flag that stands alone).
std::vector<std::string> UsageLines(const CommandSpec& command);

// What "korvex-cli COMMAND --help" prints: the usage, the summary and one line for each
// positional and option with its help, a group's rows under the group's name.
std::string CommandHelp(const CommandSpec& command);

// The rows as the help lists them: "  --grf FILE   the help", one a line.
std::string RowsHelp(const std::vector<ArgSpec>& rows);

// Prints "korvex-cli: <command>: <message>" on standard error and returns 2.
int Fail(const std::string& command, const std::string& message);

// The text as one line for a terminal: line ends become blanks (trailing ones go), and every
// other control byte is written as \xNN, so that bytes from a file (a script, a name in a level)
// can never act as a terminal's commands.
std::string TerminalLine(std::string_view text);

// "cannot write 'OUTPUT': it would replace 'INPUT'" when the output is the same file as one of
// inputs (links followed), else empty.
std::string OutputOverInput(const std::string& output, const std::vector<std::string>& inputs);

// A whole decimal number (an optional "-" and digits, nothing else).
bool ParseInt(const std::string& text, long long& value);

}  // namespace korvex::cli
