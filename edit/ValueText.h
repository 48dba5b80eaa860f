#pragma once
// The text form of script values that the script editor shows and the value exports write.

#include <iosfwd>
#include <string>

#include "formats/ValueTable.h"

namespace korvex {

struct Instance;
class UiServices;

// Nodes deeper than this are indented as if at this depth: indentation grows with depth, so
// an unbounded indent would make the text of a long chain of groups grow with its square.
constexpr int kMaxValueIndentDepth = 64;

// Appends the text of node and, for a group, of its whole subtree: a line end, the fileIndex
// ("%6d") when withIndex, four blanks per depth, the kind word, "name = " and the value. A
// group's children follow at depth + 1 and then a line with its "}". Names and texts are
// copied as data (up to a NUL, as "%s" would), never used as a format. Walks iteratively.
void PrintValueNode(const ValueNode& node, bool withIndex, int depth, std::string& out);
void PrintValueNode(const ValueNode& node, bool withIndex, int depth, std::ostream& out);

// The console page of an instance's script values: a heading with its region index and name,
// then the editable text of its table, or a line saying it has none; the console's value
// button is named for what it will do ("Update Values" or "Add New Values").
void ShowValueTable(UiServices& ui, const Instance& instance);

}  // namespace korvex
