// The parser of korvex-cli's arguments on a table of its own, with every kind of row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Args.h"

namespace korvex::cli {
namespace {

// The command table below points at this one, so it has to stay alive as long as that table is
// used. Its options are parsed like the command's own, but the usage line shows just the group's
// name.
const std::vector<ArgSpec> kGroupRows = {{"--detail", "D", "the detail"}};

// One row for each kind the parser knows: a positional, a list of names, a required option that
// may be repeated, a plain flag, a flag that stands alone and a group. The errors and the help
// expected below are made of these words, so a changed row changes them too.
const CommandSpec kTry = {"try",
                          "A command to try the parser on.",
                          {{"LEVEL", nullptr, "a level"},
                           {"--select", "NAME ...", "names", kNameList},
                           {"--at", "X,Y", "a point", kRequired | kRepeatable},
                           {"--json", nullptr, "JSON"},
                           {"--list", nullptr, "lists something else", kAlone},
                           {"GROUP", nullptr, "", 0, &kGroupRows}}};

// The parsed arguments in one line: positionals, flags, then each option's values.
std::string Describe(const Args& args) {
    std::string text;
    for (const std::string& p : args.positional) text += p + " ";
    for (const std::string& f : args.flags) text += f + " ";
    // Options come out sorted by name, not as typed: --detail stands before --select although it
    // was given last.
    for (const auto& [name, values] : args.lists) {
        text += name + "=";
        // The joining comma also occurs inside values, so --at=1,2,-3,4 means the two values "1,2"
        // and "-3,4".
        for (size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + values[i];
        text += " ";
        if (name != "--select") {
            // Of a repeated option the last value counts: after --at=1,2 and --at -3,4 this has to
            // be "-3,4".
            EXPECT_EQ(*args.Option(name), values.back());
        }
    }
    return text;
}

TEST(Args, ReadsEachKindOfRowAndRefusesWhatTheTableDoesNotHave) {
    struct Case {
        std::vector<std::string> in;
        ParseResult result;
        std::string expected;  // Describe of the arguments, or the error (none for the help)
    };
    // Some rows settle which rule wins. In "--list L M" the surplus M is reported before the rule
    // that --list stands alone, and --help wins over an unknown option. The value -3,4 is taken as
    // a value in spite of its leading hyphen.
    const std::vector<Case> cases = {
        {{"L", "--at", "1,2"}, ParseResult::Parsed, "L --at=1,2 "},
        {{"--at=1,2", "L", "--select", "A", "B", "--at", "-3,4", "--json", "--detail", "low"},
         ParseResult::Parsed,
         "L --json --at=1,2,-3,4 --detail=low --select=A,B "},
        {{"--list"}, ParseResult::Parsed, "--list "},
        // The names of --select run up to the next option.
        {{"--select", "A", "L", "--at", "1"}, ParseResult::Refused, "missing arguments: LEVEL"},
        {{"L"}, ParseResult::Refused, "--at X,Y is required"},
        {{"L", "M", "--at", "1"}, ParseResult::Refused, "unexpected argument 'M'"},
        {{"--list", "L", "M"}, ParseResult::Refused, "unexpected argument 'M'"},
        // A flag that stands alone ignores nothing silently.
        {{"--list", "L"}, ParseResult::Refused, "--list takes no other argument"},
        {{"--json", "--list"}, ParseResult::Refused, "--list takes no other argument"},
        {{"L", "--at"}, ParseResult::Refused, "option --at needs a value"},
        {{"L", "--at", "1", "--json=yes"}, ParseResult::Refused, "option --json takes no value"},
        {{"L", "--at", "1", "--select"}, ParseResult::Refused, "--select needs a NAME"},
        {{"L", "--at", "1", "--out", "x"},
         ParseResult::Refused,
         "unknown option --out (korvex-cli try --help lists its options)"},
        {{"-h"}, ParseResult::Help, ""},
        {{"L", "--out", "x", "--help"}, ParseResult::Help, ""},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.in) trace += a + " ";
        SCOPED_TRACE(trace);
        // New for each case, so no arguments are left over from the one before.
        Args args;
        std::string error;
        const ParseResult result = ParseArgs(kTry, c.in, args, error);
        EXPECT_EQ(result, c.result);
        if (result != ParseResult::Help) {
            EXPECT_EQ(result == ParseResult::Parsed ? Describe(args) : error, c.expected);
        }
    }
}

// The lines that korvex-cli --help and the man page check read.
TEST(Args, TheTableWritesTheUsageAndTheHelp) {
    // The flag that stands alone gets a usage line of its own, as it cannot be combined with the
    // rest. The required --at has no brackets, but its repetition has.
    EXPECT_EQ(UsageLines(kTry),
              (std::vector<std::string>{
                  "try LEVEL [--select NAME ...] --at X,Y [--at X,Y ...] [--json] [GROUP]", "try --list"}));
    // The whole text is compared, column spacing included. The group's row moves under a heading
    // of its own at the end.
    EXPECT_EQ(CommandHelp(kTry),
              "usage: korvex-cli try LEVEL [--select NAME ...] --at X,Y [--at X,Y ...] [--json] [GROUP]\n"
              "       korvex-cli try --list\n"
              "\n"
              "A command to try the parser on.\n"
              "\n"
              "  LEVEL                     a level\n"
              "  --select NAME ...         names\n"
              "  --at X,Y                  a point\n"
              "  --json                    JSON\n"
              "  --list                    lists something else\n"
              "\n"
              "GROUP:\n"
              "  --detail D                the detail\n");
}

}  // namespace
}  // namespace korvex::cli
