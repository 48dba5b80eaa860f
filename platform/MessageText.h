#pragma once
// What a message box shows besides its buttons: its icon, and its text laid out with the text's
// own line breaks where they are; only a line too wide for the box is broken, at blanks.

#include <functional>
#include <string>
#include <string_view>

namespace korvex::platform {

enum class MessageIcon { None, Information, Warning, Error, Question };

// The icon each caption has always come with: "ERROR" boxes warn (their "Program Will Now
// Close." note aside), "SHUTDOWN ERROR" informs, the close prompt, the mesh deletion's question
// and "WARNING" warn, the crash report shows an error; every other caption shows none.
MessageIcon IconForCaption(const std::string& caption);

// The text with each line wider than maxWidth (as measure gives widths) broken at the last
// blank that lets the line's first part fit; a part without a blank stays whole. Lines that
// fit, and the text's own "\n", are kept as they are.
std::string BreakLongLines(std::string_view text, int maxWidth,
                           const std::function<int(std::string_view)>& measure);

}  // namespace korvex::platform
