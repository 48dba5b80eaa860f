/*
 * Small helpers over UiServices that fill in the message box's title and button and adapt line
 * ends for the console.
 */
#include "ui/UiServices.h"

#include "ui/Version.h"

namespace korvex {

void ShowMessage(UiServices& ui, const std::string& text) {
    ui.ShowMessageBox(text, kProgramName, MessageButtons::Ok);
}

std::string CrlfText(std::string_view text) {
    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        // "a\nb" becomes "a\r\nb"; the input should therefore use bare "\n".
        if (c == '\n') converted += '\r';
        converted += c;
    }
    return converted;
}

void ConsolePrint(UiServices& ui, std::string_view text) {
    ui.ConsoleInsert(CrlfText(text));
}

}  // namespace korvex
