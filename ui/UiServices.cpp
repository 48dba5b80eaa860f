#include "ui/UiServices.h"

#include "ui/Version.h"

namespace korvex {

void ShowMessage(UiServices& ui, const std::string& text) {
    ui.ShowMessageBox(text, kProgramName, MessageButtons::Ok);
}

void ConsolePrint(UiServices& ui, std::string_view text) {
    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n') converted += '\r';
        converted += c;
    }
    ui.ConsoleInsert(converted);
}

}  // namespace korvex
