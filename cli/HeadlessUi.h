#pragma once
// UiServices for the command-line tool: messages go to standard error, questions are answered
// without asking (Cancel/No), no file is ever chosen and dialogs keep what they show.

#include <cstdio>
#include <string>

#include "ui/UiServices.h"

namespace korvex::cli {

class HeadlessUi : public SilentUi {
public:
    MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override {
        std::string line = text;
        for (char& c : line)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "korvex-cli: %s: %s\n", caption.c_str(), line.c_str());
        return buttons == MessageButtons::YesNoCancel ? MessageAnswer::No
                                                      : SilentUi::ShowMessageBox(text, caption, buttons);
    }
    // The load options stay as the command line set them.
    bool RunLoadOptionsDialog(LoadOptionsChoice&) override { return true; }
};

// The same, with the console kept as an open console window would hold it.
class ConsoleCaptureUi : public HeadlessUi {
public:
    void ConsoleInsert(const std::string& text) override { console += text; }
    void ConsoleClear() override { console.clear(); }
    bool ConsoleIsOpen() const override { return true; }
    std::string ConsoleText() const override { return console; }
    std::string console;
};

}  // namespace korvex::cli
