/*
 * Wraps over-wide message lines at blanks and picks a message box's icon from its exact caption.
 */
#include "platform/MessageText.h"

namespace korvex::platform {

namespace {

void BreakLine(std::string_view line, int maxWidth, const std::function<int(std::string_view)>& measure,
               std::string& out) {
    while (measure(line) > maxWidth) {
        size_t cut = std::string_view::npos;
        // The first blank is taken even if the part before it is too wide; later ones replace it
        // only while that part fits. With one unit per character and maxWidth 5, "aaa bb cc" is
        // cut at 3, since 6 is too wide, leaving "bb cc", which fits.
        for (size_t at = line.find(' '); at != std::string_view::npos; at = line.find(' ', at + 1)) {
            if (cut != std::string_view::npos && measure(line.substr(0, at)) > maxWidth) break;
            cut = at;
        }
        // Without a usable blank the rest stays whole; breaking here also keeps a leading blank
        // from making an empty line.
        if (cut == std::string_view::npos || cut == 0) break;
        out.append(line.substr(0, cut));
        out += '\n';
        line.remove_prefix(cut + 1);
    }
    out.append(line);
}

}  // namespace

std::string BreakLongLines(std::string_view text, int maxWidth,
                           const std::function<int(std::string_view)>& measure) {
    std::string out;
    out.reserve(text.size() + 8);
    size_t start = 0;
    while (true) {
        const size_t end = text.find('\n', start);
        BreakLine(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                  maxWidth, measure, out);
        if (end == std::string_view::npos) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

MessageIcon IconForCaption(const std::string& caption) {
    if (caption == "ERROR" || caption == "WARNING" || caption == "Close Level Confirmation" ||
        caption == "Delete Meshes Confirmation" || caption == "Rilo GL")
        return MessageIcon::Warning;
    if (caption == "SHUTDOWN ERROR") return MessageIcon::Information;
    if (caption == "Korvex.exe - Application Error") return MessageIcon::Error;
    return MessageIcon::None;
}

}  // namespace korvex::platform
