#pragma once
// Levels the program already knows the file of (the command line, a file dropped on the
// window, the demo level): they go through the Load Level command's own file choice, with its
// first dialog answered by that file.

#include <optional>
#include <string>

#include "level/LevelFiles.h"
#include "ui/UiServices.h"

namespace korvex::shell {

// The .swp path that stands for a level file in the first dialog: a .swp file itself, for a
// NAME-130.pid file the NAME-130.swp beside it, for a NAME.grf or NAME.scn file the
// NAME-130.swp beside it (asked for later if it is not there). Empty for other files.
// Suffixes compare without regard to letter case.
std::string SwpChoiceForLevelFile(const std::string& path);

// Answers the first file dialog with a fixed path and, when storedOptions is set, the load
// options dialog with what the settings hold (without showing it). Everything else goes to
// the real services.
class PresetLevelUi : public UiServices {
public:
    PresetLevelUi(UiServices& inner, std::string firstChoice, bool storedOptions)
        : inner_(inner), firstChoice_(std::move(firstChoice)), storedOptions_(storedOptions) {}

    MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override {
        return inner_.ShowMessageBox(text, caption, buttons);
    }
    MessageAnswer ShowMessageBoxWithoutOwner(const std::string& text, const std::string& caption,
                                             MessageButtons buttons) override {
        return inner_.ShowMessageBoxWithoutOwner(text, caption, buttons);
    }
    MessageAnswer ShowConsoleMessageBox(const std::string& text, const std::string& caption,
                                        MessageButtons buttons) override {
        return inner_.ShowConsoleMessageBox(text, caption, buttons);
    }
    std::string ChooseFile(const std::string& initialDirectory, const std::string& defaultName,
                           const std::string& title, const FileFilter& filter) override;
    std::string ChooseSaveFile(const std::string& initialDirectory, const std::string& defaultName,
                               const std::string& title, const FileFilter& filter) override {
        return inner_.ChooseSaveFile(initialDirectory, defaultName, title, filter);
    }
    bool RunExport3dsOptionsDialog(Export3dsOptionsChoice& choice) override {
        return inner_.RunExport3dsOptionsDialog(choice);
    }
    bool RunLoadOptionsDialog(LoadOptionsChoice& choice) override {
        return storedOptions_ || inner_.RunLoadOptionsDialog(choice);
    }
    void ConsoleInsert(const std::string& text) override { inner_.ConsoleInsert(text); }
    void ConsoleClear() override { inner_.ConsoleClear(); }
    bool RunInstancePropertiesDialog(InstancePropertiesChoice& choice) override {
        return inner_.RunInstancePropertiesDialog(choice);
    }
    bool RunEditNameDialog(const std::string& name,
                           const std::function<std::string(const std::string&)>& rename) override {
        return inner_.RunEditNameDialog(name, rename);
    }
    bool RunPositionDialog(const std::string& caption, float (&position)[3]) override {
        return inner_.RunPositionDialog(caption, position);
    }
    bool RunNamePromptDialog(std::string& text, const std::string& note) override {
        return inner_.RunNamePromptDialog(text, note);
    }
    bool RunChoiceDialog(const std::string& caption, const std::string& prompt,
                         const std::vector<std::string>& choices, size_t& chosen) override {
        return inner_.RunChoiceDialog(caption, prompt, choices, chosen);
    }
    bool ConsoleIsOpen() const override { return inner_.ConsoleIsOpen(); }
    void ConsoleScrollTop() override { inner_.ConsoleScrollTop(); }
    void ConsoleSetButtonText(const std::string& text) override { inner_.ConsoleSetButtonText(text); }
    std::string ConsoleText() const override { return inner_.ConsoleText(); }
    void ConsoleSelect(size_t from, size_t to) override { inner_.ConsoleSelect(from, to); }
    void SetStatusText(const std::string& text) override { inner_.SetStatusText(text); }

private:
    UiServices& inner_;
    std::string firstChoice_;
    bool storedOptions_;
    bool answered_ = false;
};

// Where the command line's level files are looked for: beside the given file only, as the
// command-line tool does (no registry paths).
LevelFileSources SiblingSources();

// $XDG_CACHE_HOME/korvex when that is an absolute path, else $HOME/.cache/korvex; empty
// when neither variable helps.
std::string DemoDirectory();

// The demo level's .swp file in dir, writing the level there first unless all four files
// exist. Nothing, with the reason in *error, when it cannot be written.
std::optional<std::string> EnsureDemoLevel(const std::string& dir, std::string* error);

}  // namespace korvex::shell
