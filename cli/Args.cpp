/*
 * Checks a command's arguments against its table of ArgSpec rows and builds the usage and help
 * text from the same table, so both follow one description. ParseArgs sorts the words into
 * positionals, flags and option values first, and checks counts and required options only after
 * the last word. CommandHelp joins UsageLines and RowsHelp into the full help. The remaining
 * helpers print errors on one line, refuse an output that would replace an input, and read
 * integers strictly.
 */
#include "cli/Args.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "formats/FileIo.h"

namespace korvex::cli {

namespace {

// A bare "--" and words with a single dash, such as "-5", are not options and end up as
// positionals.
bool IsOption(const std::string& a) {
    return a.size() > 2 && a.compare(0, 2, "--") == 0;
}
bool IsHelp(const std::string& a) {
    return a == "--help" || a == "-h";
}
bool IsPositional(const ArgSpec& row) {
    return !row.group && std::string(row.name).compare(0, 2, "--") != 0;
}

// The table with each group's rows in place of the group.
std::vector<const ArgSpec*> Rows(const CommandSpec& command) {
    // The pointers lead into the command's own table, which must outlive them unchanged. Groups
    // are expanded one level deep.
    std::vector<const ArgSpec*> rows;
    for (const ArgSpec& row : command.args) {
        if (!row.group) {
            rows.push_back(&row);
            continue;
        }
        for (const ArgSpec& member : *row.group) rows.push_back(&member);
    }
    return rows;
}

// "NAME" of "NAME ...": what one value is.
std::string ValueWord(const ArgSpec& row) {
    const std::string value = row.value ? row.value : "";
    return value.substr(0, value.find(' '));
}

std::string UsageOf(const ArgSpec& row) {
    if (row.group) return std::string("[") + row.name + "]";
    if (IsPositional(row)) return row.name;
    std::string text = row.name;
    if (row.value) text += std::string(" ") + row.value;
    const bool required = row.traits & kRequired;
    // With name "--in" and value "FILE", a required row reads "--in FILE [--in FILE ...]" and an
    // optional one "[--in FILE ...]".
    if (row.traits & kRepeatable) {
        const std::string more = "[" + text + " ...]";
        return required ? text + " " + more : more;
    }
    return required ? text : "[" + text + "]";
}

// After a refused argument, a "--help" further on still asks for the help.
ParseResult RefusedUnlessHelp(const std::vector<std::string>& in, size_t from) {
    for (size_t i = from; i < in.size(); ++i)
        if (IsHelp(in[i])) return ParseResult::Help;
    return ParseResult::Refused;
}

}  // namespace

// On Refused, error holds the message and out may be partly filled; only Parsed means that the
// checks passed.
ParseResult ParseArgs(const CommandSpec& command, const std::vector<std::string>& in, Args& out,
                      std::string& error) {
    out = Args{};
    const std::vector<const ArgSpec*> rows = Rows(command);
    auto find = [&](const std::string& name) -> const ArgSpec* {
        for (const ArgSpec* row : rows)
            if (!IsPositional(*row) && name == row->name) return row;
        return nullptr;
    };
    std::string alone;  // a flag that stands alone, when given
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& a = in[i];
        if (IsHelp(a)) return ParseResult::Help;
        if (!IsOption(a)) {
            out.positional.push_back(a);
            continue;
        }
        // Only the first '=' splits, so "--set=a=b" gives the name "--set" and the value "a=b".
        // Without one, substr up to npos takes the whole word.
        const size_t eq = a.find('=');
        const bool inlineValue = eq != std::string::npos;
        const std::string name = a.substr(0, eq);
        if (name == "--help") return ParseResult::Help;
        const ArgSpec* row = find(name);
        if (!row) {
            error = "unknown option " + name + " (korvex-cli " + command.name + " --help lists its options)";
            return RefusedUnlessHelp(in, i + 1);
        }
        if (!row->value) {
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return RefusedUnlessHelp(in, i + 1);
            }
            out.flags.insert(name);
            if (row->traits & kAlone) alone = name;
            continue;
        }
        // This creates the entry even before a value is found. The paths that find none refuse, so
        // after a successful parse each entry holds at least one value.
        std::vector<std::string>& values = out.lists[name];
        // A name list takes the words up to the next one starting with "--", so positionals have
        // to come before it or after a later option's value. Written with '=', it takes just that
        // one value. Its values go into lists, not into options.
        if (row->traits & kNameList) {
            size_t taken = 0;
            if (inlineValue) {
                values.push_back(a.substr(eq + 1));
                ++taken;
            } else {
                for (; i + 1 < in.size() && in[i + 1].compare(0, 2, "--") != 0; ++taken)
                    values.push_back(in[++i]);
            }
            if (taken == 0) {
                error = name + " needs a " + ValueWord(*row);
                return RefusedUnlessHelp(in, i + 1);
            }
            continue;
        }
        std::string value;
        if (inlineValue) {
            value = a.substr(eq + 1);
        } else if (i + 1 < in.size()) {
            // The next word is taken whatever it looks like, so a value may start with a dash.
            value = in[++i];
        } else {
            // Nothing follows here, so there is no later "--help" to look for.
            error = "option " + name + " needs a value";
            return ParseResult::Refused;
        }
        // For "--in a --in b", lists keeps both values and options keeps the last, "b".
        values.push_back(value);
        out.options[name] = value;
    }

    std::vector<std::string> positionals;
    for (const ArgSpec* row : rows)
        if (IsPositional(*row)) positionals.push_back(row->name);
    // The index is that of the first surplus word, which the message names.
    if (out.positional.size() > positionals.size()) {
        error = "unexpected argument '" + out.positional[positionals.size()] + "'";
        return ParseResult::Refused;
    }
    if (!alone.empty()) {
        // What it asks for uses nothing else: anything beside it would be ignored silently.
        if (out.positional.size() + out.flags.size() + out.lists.size() > 1) {
            error = alone + " takes no other argument";
            return ParseResult::Refused;
        }
        return ParseResult::Parsed;
    }
    // Positionals fill their rows in order, so the missing ones are the last names in the table.
    if (out.positional.size() < positionals.size()) {
        error = "missing arguments:";
        for (size_t i = out.positional.size(); i < positionals.size(); ++i) error += " " + positionals[i];
        return ParseResult::Refused;
    }
    for (const ArgSpec* row : rows) {
        if (!(row->traits & kRequired) || IsPositional(*row)) continue;
        // Options with a value are looked up in lists because name lists are stored only there.
        const bool given = row->value ? out.lists.count(row->name) != 0 : out.Has(row->name);
        if (!given) {
            error = row->name + (row->value ? " " + ValueWord(*row) : std::string()) + " is required";
            return ParseResult::Refused;
        }
    }
    return ParseResult::Parsed;
}

std::vector<std::string> UsageLines(const CommandSpec& command) {
    // The first line collects the ordinary rows; each kAlone row gets a line of its own.
    std::vector<std::string> lines(1, command.name);
    for (const ArgSpec& row : command.args) {
        if (row.traits & kAlone)
            lines.push_back(std::string(command.name) + " " + row.name);
        else
            lines[0] += " " + UsageOf(row);
    }
    if (command.note) lines[0] += std::string(" ") + command.note;
    return lines;
}

std::string RowsHelp(const std::vector<ArgSpec>& rows) {
    // The helps start in one column; a longer name has its help on the next line.
    constexpr size_t kColumn = 28;
    std::string text;
    for (const ArgSpec& row : rows) {
        std::string label = "  " + std::string(row.name);
        if (row.value && !IsPositional(row)) label += std::string(" ") + row.value;
        text += label;
        // At least two blanks separate label and help: a label of 26 characters still fits, one of
        // 27 moves its help to the next line.
        if (label.size() + 2 > kColumn)
            text += "\n" + std::string(kColumn, ' ');
        else
            text += std::string(kColumn - label.size(), ' ');
        text += std::string(row.help) + "\n";
    }
    return text;
}

std::string CommandHelp(const CommandSpec& command) {
    const std::vector<std::string> usage = UsageLines(command);
    std::string text;
    for (size_t i = 0; i < usage.size(); ++i)
        text += (i == 0 ? "usage: korvex-cli " : "       korvex-cli ") + usage[i] + "\n";
    text += std::string("\n") + command.summary + "\n";
    std::vector<ArgSpec> own;
    // The command's own rows come first, then a titled section for each group.
    for (const ArgSpec& row : command.args)
        if (!row.group) own.push_back(row);
    if (!own.empty()) text += "\n" + RowsHelp(own);
    for (const ArgSpec& row : command.args)
        if (row.group) text += std::string("\n") + row.name + ":\n" + RowsHelp(*row.group);
    return text;
}

int Fail(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "korvex-cli: %s: %s\n", command.c_str(), TerminalLine(message).c_str());
    return 2;
}

std::string TerminalLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; as unsigned they are kept, so UTF-8 text survives.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r') {
            line += ' ';
        } else if (byte < 0x20 || byte == 0x7F) {
            // Room for the backslash, the x, two hex digits and the terminator: an escape byte
            // becomes \x1b.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            line += code;
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// An empty result means that the output matches none of the inputs.
std::string OutputOverInput(const std::string& output, const std::vector<std::string>& inputs) {
    const std::string input = SameFileIn(output, inputs);
    if (input.empty()) return {};
    return "cannot write '" + output + "': it would replace '" + input + "'";
}

bool ParseInt(const std::string& text, long long& value) {
    // Decimal digits only, with an optional minus: no octal or hex prefixes, no blanks.
    const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
    // Refuses both an empty text and a lone "-".
    if (text.size() == first) return false;
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would refuse a good number. On overflow value is still overwritten, with the nearest limit.
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

}  // namespace korvex::cli
