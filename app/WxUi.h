#pragma once
// The core's outlets to the user, answered by the toolkit: message boxes, the open-file and
// load options dialogs, the console and the status line.

#include "ui/UiServices.h"

namespace korvex::shell {

class MainFrame;

class WxUi : public UiServices {
public:
    // Until a frame is attached, boxes have no owner and the console and status line do
    // nothing.
    void Attach(MainFrame* frame) { frame_ = frame; }
    // For runs that nobody watches (screenshots): messages go to standard error, questions
    // get the cautious answer (Cancel, No), file dialogs are cancelled and the load options
    // dialog keeps what it was given.
    void SetUnattended(bool unattended) { unattended_ = unattended; }
    bool Unattended() const { return unattended_; }

    MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override;
    MessageAnswer ShowMessageBoxWithoutOwner(const std::string& text, const std::string& caption,
                                             MessageButtons buttons) override;
    MessageAnswer ShowConsoleMessageBox(const std::string& text, const std::string& caption,
                                        MessageButtons buttons) override;
    std::string ChooseFile(const std::string& initialDirectory, const std::string& defaultName,
                           const std::string& title, const FileFilter& filter) override;
    std::string ChooseSaveFile(const std::string& initialDirectory, const std::string& defaultName,
                               const std::string& title, const FileFilter& filter) override;
    bool RunExport3dsOptionsDialog(Export3dsOptionsChoice& choice) override;
    bool RunLoadOptionsDialog(LoadOptionsChoice& choice) override;
    bool RunInstancePropertiesDialog(InstancePropertiesChoice& choice) override;
    bool RunPositionDialog(const std::string& caption, float (&position)[3]) override;
    bool RunEditNameDialog(const std::string& name,
                           const std::function<std::string(const std::string&)>& rename) override;
    bool RunNamePromptDialog(std::string& text, const std::string& note) override;
    bool RunChoiceDialog(const std::string& caption, const std::string& prompt,
                         const std::vector<std::string>& choices, size_t& chosen) override;
    void ConsoleInsert(const std::string& text) override;
    void ConsoleClear() override;
    bool ConsoleIsOpen() const override;
    void ConsoleScrollTop() override;
    void ConsoleSetButtonText(const std::string& text) override;
    std::string ConsoleText() const override;
    void ConsoleSelect(size_t from, size_t to) override;
    void SetStatusText(const std::string& text) override;

private:
    MessageAnswer Show(MainFrame* owner, const std::string& text, const std::string& caption,
                       MessageButtons buttons);

    MainFrame* frame_ = nullptr;
    bool unattended_ = false;
};

}  // namespace korvex::shell
