#pragma once
// The core's only way to the user. The GUI answers with real windows; the command-line tool
// answers without a display (messages to standard error, no interactive choice); tests
// script the answers.

#include <functional>
#include <string>
#include <string_view>

namespace korvex {

enum class MessageButtons { Ok, OkCancel, RetryCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Retry, Yes, No };

struct FileFilter {
    std::string name;     // "SWP files"
    std::string pattern;  // "*.swp"
};

// What the "Level Load Options" dialog shows and what the user leaves in it. The core fills
// it from the settings, the dialog shows and edits it, and on OK the core stores the result.
struct LoadOptionsChoice {
    static constexpr const char* kDetailTexts[4] = {"Low", "Medium (recommended)", "High", "Maximum"};
    int detailIndex = 1;                // selected entry of kDetailTexts
    std::string detailText;             // the list's shown text on OK (normally kDetailTexts[detailIndex])
    bool highResTerrain = false;        // box 1024
    bool compressionSupported = false;  // box 1009 enabled
    bool compressedTextures = false;    // box 1009
    bool loadBumpmaps = false;          // box 1011
    bool loadAllInsts = true;           // box 1021
};

// What the "Instance Properties" dialog shows and what the user leaves in it.
struct InstancePropertiesChoice {
    std::string name;  // the primary instance's name, or "<multiple selected>"
    bool canEditName = false;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};  // degrees
    float scale = 1.0f;
    // "Edit name": runs the rename and gives the name to show afterwards.
    std::function<std::string()> editName;
};

// What the "Export 3DS Options" dialog shows and what the user leaves in it; the 3DS export's
// options.
struct Export3dsOptionsChoice {
    bool centerObjects = true;     // box 1020
    bool shortNames = true;        // box 1027
    bool textureNames = true;      // box 1037, only with short names
    bool values = false;           // box 1036
    bool bumpmaps = false;         // box 1010
    bool extractGeomType = false;  // box 1038
};

class UiServices {
public:
    virtual ~UiServices() = default;

    // A modal message box; returns the button the user pressed.
    virtual MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                         MessageButtons buttons) = 0;
    // The same box with no owner window (a note at start that stands on its own); where no
    // window is shown this is the plain box.
    virtual MessageAnswer ShowMessageBoxWithoutOwner(const std::string& text, const std::string& caption,
                                                     MessageButtons buttons) {
        return ShowMessageBox(text, caption, buttons);
    }

    // The same box owned by the console (the value editor's errors); after it closes the
    // console keeps the focus and its selection. Where there is no console window, the plain box.
    virtual MessageAnswer ShowConsoleMessageBox(const std::string& text, const std::string& caption,
                                                MessageButtons buttons) {
        return ShowMessageBox(text, caption, buttons);
    }

    // An open-file dialog; the chosen path, or the empty text when the user cancels.
    virtual std::string ChooseFile(const std::string& initialDirectory, const std::string& defaultName,
                                   const std::string& title, const FileFilter& filter) = 0;

    // A save-file dialog that asks before replacing an existing file; the chosen path, or the
    // empty text when the user cancels.
    virtual std::string ChooseSaveFile(const std::string& initialDirectory, const std::string& defaultName,
                                       const std::string& title, const FileFilter& filter) = 0;

    // The modal "Export 3DS Options" dialog: true on OK (choice then holds the boxes as the
    // user left them), false on Cancel.
    virtual bool RunExport3dsOptionsDialog(Export3dsOptionsChoice& choice) = 0;

    // The modal "Level Load Options" dialog: true on OK (choice then holds what the user
    // left in it), false on Cancel.
    virtual bool RunLoadOptionsDialog(LoadOptionsChoice& choice) = 0;

    // The modal "Instance Properties" dialog: true on OK (choice then holds the typed values,
    // every field a number), false on Cancel.
    virtual bool RunInstancePropertiesDialog(InstancePropertiesChoice& choice) = 0;
    // The modal "Position" dialog under the caption, filled with position: true on OK
    // (position then holds the three typed numbers), false on Cancel.
    virtual bool RunPositionDialog(const std::string& caption, float (&position)[3]) = 0;
    // The modal "Edit Name" dialog for renaming, filled with name. OK hands the text to
    // rename, which gives the empty text when it renamed, or the reason it refused (then shown
    // as a warning while the dialog stays open). True when renamed, false on Cancel.
    virtual bool RunEditNameDialog(const std::string& name,
                                   const std::function<std::string(const std::string&)>& rename) = 0;

    // The modal "Edit Name" dialog for a new name (the name prompt of a mesh copy, a new trigger
    // or an imported mesh): the label "Instance name:" over a box of at most 255 characters
    // holding text, all of it selected, and the note under it when there is one. True on OK with
    // the typed text in text, false on Cancel.
    virtual bool RunNamePromptDialog(std::string& text, const std::string& note) = 0;

    // A modal list to choose one of choices from, under the caption and the prompt, chosen
    // highlighted first. True on OK with the one taken in chosen, false on Cancel.
    virtual bool RunChoiceDialog(const std::string& caption, const std::string& prompt,
                                 const std::vector<std::string>& choices, size_t& chosen) = 0;

    // The console text box (line ends already "\r\n"; inserting opens the console when it is
    // closed), its state, and the status line.
    virtual void ConsoleInsert(const std::string& text) = 0;
    virtual void ConsoleClear() = 0;
    virtual bool ConsoleIsOpen() const = 0;
    virtual void ConsoleScrollTop() = 0;
    // The text of the console's value button ("Update Values", "Add New Values").
    virtual void ConsoleSetButtonText(const std::string& text) = 0;
    // The console's text as the user left it, and a selection of [from, to) in it.
    virtual std::string ConsoleText() const = 0;
    virtual void ConsoleSelect(size_t from, size_t to) = 0;
    virtual void SetStatusText(const std::string& text) = 0;
};

// Answers without anyone there: every box is dismissed (OK, else Cancel or No), no file is
// chosen, dialogs are cancelled, console and status texts go nowhere. For benchmarks and
// fuzzing.
class SilentUi : public UiServices {
public:
    MessageAnswer ShowMessageBox(const std::string&, const std::string&, MessageButtons buttons) override {
        if (buttons == MessageButtons::Ok) return MessageAnswer::Ok;
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Cancel;
    }
    std::string ChooseFile(const std::string&, const std::string&, const std::string&,
                           const FileFilter&) override {
        return {};
    }
    std::string ChooseSaveFile(const std::string&, const std::string&, const std::string&,
                               const FileFilter&) override {
        return {};
    }
    bool RunExport3dsOptionsDialog(Export3dsOptionsChoice&) override { return false; }
    bool RunLoadOptionsDialog(LoadOptionsChoice&) override { return false; }
    bool RunInstancePropertiesDialog(InstancePropertiesChoice&) override { return false; }
    bool RunPositionDialog(const std::string&, float (&)[3]) override { return false; }
    bool RunEditNameDialog(const std::string&,
                           const std::function<std::string(const std::string&)>&) override {
        return false;
    }
    bool RunNamePromptDialog(std::string&, const std::string&) override { return false; }
    bool RunChoiceDialog(const std::string&, const std::string&, const std::vector<std::string>&,
                         size_t&) override {
        return false;
    }
    void ConsoleInsert(const std::string&) override {}
    void ConsoleClear() override {}
    bool ConsoleIsOpen() const override { return false; }
    void ConsoleScrollTop() override {}
    void ConsoleSetButtonText(const std::string&) override {}
    std::string ConsoleText() const override { return {}; }
    void ConsoleSelect(size_t, size_t) override {}
    void SetStatusText(const std::string&) override {}
};

// An OK box captioned with the program's name.
void ShowMessage(UiServices& ui, const std::string& text);

// The text with every "\n" turned into "\r\n", as the console and the exported text files
// have their line ends.
std::string CrlfText(std::string_view text);

// Text into the console, "\n" turned into "\r\n" (the console is opened when needed).
void ConsolePrint(UiServices& ui, std::string_view text);

}  // namespace korvex
