/*
 * Carries out the shell's requests for message boxes, file choosers, dialogs, console output and
 * status text on the main window. In an unattended run nothing may wait for a user: boxes are
 * printed to stderr and get a fixed answer, choosers return an empty path, and the dialogs report
 * a cancel, except the load options, which are accepted as they stand. The console and status
 * methods test the frame first, because it can be null.
 */
#include "app/WxUi.h"

#include <wx/window.h>

#include <cstdio>

#include "app/AppDialogs.h"
#include "app/ConsoleWindow.h"
#include "app/MainFrame.h"
#include "platform/MessageBoxes.h"

namespace korvex::shell {

MessageAnswer WxUi::ShowMessageBox(const std::string& text, const std::string& caption,
                                   MessageButtons buttons) {
    return Show(frame_, text, caption, buttons);
}

MessageAnswer WxUi::ShowMessageBoxWithoutOwner(const std::string& text, const std::string& caption,
                                               MessageButtons buttons) {
    return Show(nullptr, text, caption, buttons);
}

MessageAnswer WxUi::ShowConsoleMessageBox(const std::string& text, const std::string& caption,
                                          MessageButtons buttons) {
    // The box goes to the console only when one is already open. Without the ConsoleExists test,
    // Console() would open one just to show a message.
    if (unattended_ || !frame_ || !frame_->ConsoleExists()) return Show(frame_, text, caption, buttons);
    return frame_->Console().ShowMessage(text, caption, buttons);
}

MessageAnswer WxUi::Show(MainFrame* owner, const std::string& text, const std::string& caption,
                         MessageButtons buttons) {
    if (unattended_) {
        std::string line = text;
        // Line breaks in the text become spaces, so a message of several lines stays on one line
        // of the error output.
        for (char& c : line)
            if (c == '\n') c = ' ';
        std::fprintf(stderr, "korvex: %s: %s\n", caption.c_str(), line.c_str());
        // Both Yes/No forms answer No, so a question put through ViewerQuestions::Confirm comes
        // back false in an unattended run. Button sets not named here answer Cancel.
        switch (buttons) {
            case MessageButtons::Ok:
                return MessageAnswer::Ok;
            case MessageButtons::YesNo:
            case MessageButtons::YesNoCancel:
                return MessageAnswer::No;
            default:
                return MessageAnswer::Cancel;
        }
    }
    return platform::ShowMessageBox(owner, text, caption, buttons, platform::IconForCaption(caption));
}

std::string WxUi::ChooseFile(const std::string& initialDirectory, const std::string& defaultName,
                             const std::string& title, const FileFilter& filter) {
    if (unattended_) {
        std::fprintf(stderr, "korvex: %s: no file chosen in an unattended run\n", title.c_str());
        // Callers read an empty path as a cancelled chooser; ViewerQuestions::AskImport, for one,
        // then gives up the import.
        return {};
    }
    return platform::ChooseFile(frame_, initialDirectory, defaultName, title, filter);
}

std::string WxUi::ChooseSaveFile(const std::string& initialDirectory, const std::string& defaultName,
                                 const std::string& title, const FileFilter& filter) {
    if (unattended_) {
        std::fprintf(stderr, "korvex: %s: no file chosen in an unattended run\n", title.c_str());
        return {};
    }
    return platform::ChooseSaveFile(frame_, initialDirectory, defaultName, title, filter);
}

bool WxUi::RunExport3dsOptionsDialog(Export3dsOptionsChoice& choice) {
    if (unattended_) return false;
    return shell::RunExport3dsOptionsDialog(frame_, choice);
}

bool WxUi::RunLoadOptionsDialog(LoadOptionsChoice& choice) {
    // Unlike the other dialogs this one reports OK, with the choice untouched, so loading can go
    // on with the options the caller filled in.
    if (unattended_) return true;
    return shell::RunLoadOptionsDialog(frame_, choice);
}

bool WxUi::RunInstancePropertiesDialog(InstancePropertiesChoice& choice) {
    // False counts as a cancel, on which ViewerQuestions::AskProperties returns no answer.
    if (unattended_) return false;
    return shell::RunInstancePropertiesDialog(frame_, choice);
}

bool WxUi::RunPositionDialog(const std::string& caption, float (&position)[3]) {
    if (unattended_) return false;
    return shell::RunPositionDialog(frame_, caption, position);
}

bool WxUi::RunEditNameDialog(const std::string& name,
                             const std::function<std::string(const std::string&)>& rename) {
    if (unattended_) return false;
    // Owned by the dialog it was opened from (Instance Properties), else the main window.
    wxWindow* owner = wxGetActiveWindow();
    // There may be no active window, for instance while another program has the focus; the main
    // window is then the owner.
    return shell::RunEditNameDialog(owner ? owner : frame_, frame_, name, rename);
}

bool WxUi::RunNamePromptDialog(std::string& text, const std::string& note) {
    if (unattended_) return false;
    return shell::RunNamePromptDialog(frame_, text, note);
}

bool WxUi::RunChoiceDialog(const std::string& caption, const std::string& prompt,
                           const std::vector<std::string>& choices, size_t& chosen) {
    if (unattended_) return false;
    return shell::RunChoiceDialog(frame_, caption, prompt, choices, chosen);
}

void WxUi::ConsoleInsert(const std::string& text) {
    // Console() opens the window when needed, so inserting text brings up a closed console.
    // ConsoleText and ConsoleSelect test ConsoleExists first, so that reading or selecting does
    // not.
    if (frame_) frame_->Console().Insert(text);
}

bool WxUi::ConsoleIsOpen() const {
    return frame_ && frame_->ConsoleExists();
}

void WxUi::ConsoleScrollTop() {
    if (frame_) frame_->ConsoleScrollTop();
}

void WxUi::ConsoleSetButtonText(const std::string& text) {
    if (frame_) frame_->ConsoleSetButtonText(text);
}

std::string WxUi::ConsoleText() const {
    return frame_ && frame_->ConsoleExists() ? frame_->Console().Text() : std::string();
}

void WxUi::ConsoleSelect(size_t from, size_t to) {
    if (frame_ && frame_->ConsoleExists()) frame_->Console().Select(from, to);
}

void WxUi::ConsoleClear() {
    // Also opens a closed console, since nothing but the frame is tested here.
    if (frame_) frame_->Console().Clear();
}

void WxUi::SetStatusText(const std::string& text) {
    // Sets the permanent text, the one that comes back after a menu's help text.
    if (frame_) frame_->SetNormalStatus(text);
}

}  // namespace korvex::shell
