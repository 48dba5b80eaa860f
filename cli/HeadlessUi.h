#pragma once
// UiServices for the command-line tool: messages go to standard error, questions are answered
// without asking (Cancel/No), no file is ever chosen and dialogs keep what they show.

#include <cstdio>
#include <string>

#include "ui/UiServices.h"

namespace korvex::cli {

class HeadlessUi : public UiServices {
public:
    MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override {
        std::string line = text;
        for (char& c : line)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "korvex-cli: %s: %s\n", caption.c_str(), line.c_str());
        switch (buttons) {
            case MessageButtons::Ok: return MessageAnswer::Ok;
            case MessageButtons::YesNo:
            case MessageButtons::YesNoCancel: return MessageAnswer::No;
            default: return MessageAnswer::Cancel;
        }
    }
    std::string ChooseFile(const std::string&, const std::string&, const std::string&, const FileFilter&) override {
        return {};
    }
    bool RunLoadOptionsDialog(LoadOptionsChoice&) override { return true; }
    void ConsoleInsert(const std::string&) override {}
    void ConsoleClear() override {}
    void SetStatusText(const std::string&) override {}
};

}  // namespace korvex::cli
