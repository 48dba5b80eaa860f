#pragma once
// How a message box lays out its text: the text's own line breaks stay where they are; only a
// line too wide for the box is broken, at blanks.

#include <functional>
#include <string>
#include <string_view>

namespace korvex::platform {

// The text with each line wider than maxWidth (as measure gives widths) broken at the last
// blank that lets the line's first part fit; a part without a blank stays whole. Lines that
// fit, and the text's own "\n", are kept as they are.
std::string BreakLongLines(std::string_view text, int maxWidth,
                           const std::function<int(std::string_view)>& measure);

}  // namespace korvex::platform
