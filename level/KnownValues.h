#pragma once
// The known-values file: how script-value names are written, so that names the user typed in
// another letter case get their usual spelling back.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/ValueTable.h"
#include "ui/UiServices.h"

namespace korvex {

class KnownValues {
public:
    // Replaces the tables with the file's names; a missing file is reported to the user and
    // the log and leaves the tables empty.
    bool Load(const std::string& path, UiServices& ui);
    // Adds names in order; a name whose lower-case form is already known is ignored.
    void Add(const std::string& name);
    void Clear();

    // Lower-case name -> name as written.
    const std::map<std::string, std::string>& KnownValueNames() const { return names_; }
    // (lower-case pattern, pattern as written) for names holding a "%", in file order.
    const std::vector<std::pair<std::string, std::string>>& KnownValuePatterns() const { return patterns_; }

    // Gives entry's name, and for a group the names of all entries below it, the written
    // form of the first known name or pattern that matches it. Null does nothing.
    void RestoreValueNameCase(ValueNode* entry) const;

private:
    void RestoreOne(ValueNode& node) const;

    std::map<std::string, std::string> names_;
    std::vector<std::pair<std::string, std::string>> patterns_;
};

// The lines of a known-values file's text that name values: read in pieces of up to 1023
// characters as a fixed line buffer would, without leading blanks and tabs and trailing
// tabs, line ends and blanks; empty lines and lines starting with "%" are dropped.
std::vector<std::string> KnownValueLines(std::string_view text);

// Whether scanning input with format as a scanf format would assign its first assigning
// conversion (what a result of 1 or more from sscanf says), without handing either text to
// the C library. Supported: literal characters, white space, %%, and the conversions d i u o
// x X p f e g a (and upper case) s c [ n with "*", a width and length modifiers. A format
// that reaches an unsupported conversion (positional "%1$d", "%m", an unknown letter)
// before deciding does not match.
bool ScanFormatMatches(std::string_view input, std::string_view format);

}  // namespace korvex
