#pragma once
// The core's only way to the user. The GUI answers with real windows; the command-line tool
// answers without a display (messages to standard error, no interactive choice); tests
// script the answers.

#include <string>

namespace korvex {

enum class MessageButtons { Ok, OkCancel, RetryCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Retry, Yes, No };

struct FileFilter {
    std::string name;     // "SWP files"
    std::string pattern;  // "*.swp"
};

class UiServices {
public:
    virtual ~UiServices() = default;

    // A modal message box; returns the button the user pressed.
    virtual MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                         MessageButtons buttons) = 0;

    // An open-file dialog; the chosen path, or the empty text when the user cancels.
    virtual std::string ChooseFile(const std::string& initialDirectory, const std::string& defaultName,
                                   const std::string& title, const FileFilter& filter) = 0;

    // The console text box (line ends already "\r\n"), and the status line.
    virtual void ConsoleInsert(const std::string& text) = 0;
    virtual void ConsoleClear() = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};

// An OK box captioned with the program's name.
void ShowMessage(UiServices& ui, const std::string& text);

}  // namespace korvex
