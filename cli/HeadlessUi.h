#pragma once
// UiServices for the command-line tool: messages go to standard error, questions are answered
// without asking (Cancel/No), no file is ever chosen and dialogs keep what they show.

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/Args.h"
#include "edit/EditResult.h"
#include "ui/UiServices.h"

namespace korvex::cli {

class HeadlessUi : public SilentUi {
public:
    MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override {
        std::fprintf(stderr, "korvex-cli: %s: %s\n", TerminalLine(caption).c_str(),
                     TerminalLine(text).c_str());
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

// A message on one line of standard error, under its caption.
inline void PrintMessage(const EditMessage& message) {
    std::fprintf(stderr, "korvex-cli: %s: %s\n", TerminalLine(message.caption).c_str(),
                 TerminalLine(message.text).c_str());
}

// The command-line tool answers the edit commands' questions itself: Yes to a confirmation, and
// the input from its own arguments (a name prompt it gives no name takes the text the prompt
// opens with).
class ScriptQuestions final : public EditQuestions {
public:
    void Tell(const EditMessage& message) override { PrintMessage(message); }
    bool Confirm(const EditMessage&) override { return true; }
    std::optional<std::vector<std::string>> AskInput(const EditQuestion& question) override {
        if (question.input == EditQuestion::Input::Name) return std::vector<std::string>{question.proposal};
        return std::nullopt;
    }
    bool Interactive() const override { return false; }
};

}  // namespace korvex::cli
