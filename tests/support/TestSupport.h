#pragma once
// Shared helpers of the test executables: temporary directories, file bytes, and a
// UiServices whose answers a test scripts in advance.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "edit/EditController.h"
#include "edit/EditResult.h"
#include "level/LevelDatabase.h"
#include "math/Vec3.h"
#include "ui/UiServices.h"

namespace korvex {
struct Instance;
struct LevelDatabase;
}  // namespace korvex

namespace korvex::test {

// An instance of its own one-vertex model, the vertex radius from its pivot along X, placed at
// position with its bounds up to date and its name indexed.
Instance& AddPlacedInstance(LevelDatabase& level, const std::string& name, const Vec3& position,
                            float radius = 1.0f);

// A fresh directory below the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::string ReadText(const std::string& path);
// The text with "\r\n" line ends, as the console and the exported text files have them.
std::string Crlf(const std::string& text);

// Little-endian words of a byte buffer; a read past the end fails the test and gives 0.
uint16_t U16At(const std::vector<uint8_t>& bytes, size_t at);
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at);
float F32At(const std::vector<uint8_t>& bytes, size_t at);

// Each coordinate within tolerance.
void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f);

// Keeps this process's file size limit at `bytes` while alive: a write past it fails as on a
// full disk (EFBIG instead of ENOSPC), also for the superuser.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

// Takes the developer trace while alive (tests that read it, and tests that keep it off the
// test output), and gives it back to standard error afterwards.
class DebugCapture {
public:
    DebugCapture();
    ~DebugCapture();
    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;
    std::string text;
};

// korvex-cli run in a shell without a display, its standard error captured in dir.
struct CliResult {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out, err;
};
CliResult RunCli(const std::string& cliPath, const TempDir& dir, const std::vector<std::string>& args);

// Records every call and answers from queues; an unscripted question fails the test.
class ScriptedUi : public UiServices {
public:
    struct Message {
        std::string text, caption;
        MessageButtons buttons;
        bool owned = true;       // false for a box without owner window
        bool byConsole = false;  // owned by the console rather than the main window
    };
    struct FileRequest {
        std::string initialDirectory, defaultName, title;
        FileFilter filter;
    };

    std::deque<MessageAnswer> answers;  // for boxes with more than an OK button
    std::deque<std::string> files;      // answers of ChooseFile ("" cancels)
    // Answers of the load options dialog: each edits the choice and returns OK (true) or Cancel.
    std::deque<std::function<bool(LoadOptionsChoice&)>> loadOptions;

    std::vector<Message> messages;
    std::vector<FileRequest> fileRequests;
    std::vector<LoadOptionsChoice> loadOptionsShown;
    std::string console;
    bool consoleOpen = false;
    int consoleScrollTops = 0;
    std::string consoleButton;
    std::vector<std::string> statusTexts;

    MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override;
    MessageAnswer ShowConsoleMessageBox(const std::string& text, const std::string& caption,
                                        MessageButtons buttons) override {
        const MessageAnswer a = ShowMessageBox(text, caption, buttons);
        messages.back().byConsole = true;
        return a;
    }
    MessageAnswer ShowMessageBoxWithoutOwner(const std::string& text, const std::string& caption,
                                             MessageButtons buttons) override;
    std::string ChooseFile(const std::string& initialDirectory, const std::string& defaultName,
                           const std::string& title, const FileFilter& filter) override;
    bool RunLoadOptionsDialog(LoadOptionsChoice& choice) override;
    // Answers of the save-file dialog ("" cancels) and the requests it was shown with.
    std::deque<std::string> saveFiles;
    std::vector<FileRequest> saveFileRequests;
    std::string ChooseSaveFile(const std::string& initialDirectory, const std::string& defaultName,
                               const std::string& title, const FileFilter& filter) override;
    // Answers of the "Export 3DS Options" dialog: each edits the choice and returns OK (true)
    // or Cancel; an unscripted dialog fails the test. The choices it was shown with.
    std::deque<std::function<bool(Export3dsOptionsChoice&)>> export3dsOptions;
    std::vector<Export3dsOptionsChoice> export3dsOptionsShown;
    bool RunExport3dsOptionsDialog(Export3dsOptionsChoice& choice) override;
    // Answered from queues; an unscripted dialog fails the test.
    std::deque<std::function<bool(InstancePropertiesChoice&)>> instanceProperties;
    std::vector<InstancePropertiesChoice> instancePropertiesShown;
    bool RunInstancePropertiesDialog(InstancePropertiesChoice& choice) override;
    // Each answer is the three numbers typed and OK pressed (none: Cancel); captions shown.
    std::deque<std::optional<Vec3>> positions;
    std::vector<std::string> positionCaptions;
    bool RunPositionDialog(const std::string& caption, float (&position)[3]) override;
    // Each answer is a text typed and OK pressed (none: Cancel); the dialog takes answers until
    // one is accepted. editNameRefusals holds the reasons shown.
    std::deque<std::optional<std::string>> editNames;
    std::vector<std::string> editNameRefusals;
    bool RunEditNameDialog(const std::string& name,
                           const std::function<std::string(const std::string&)>& rename) override;
    // Each answer of the name prompt is a text typed and OK pressed (none: Cancel); the texts the
    // prompt opened with, and the notes it showed.
    std::deque<std::optional<std::string>> namePrompts;
    std::vector<std::string> namePromptTexts, namePromptNotes;
    bool RunNamePromptDialog(std::string& text, const std::string& note) override;
    // Each answer of a choice list is the position taken (none: Cancel); the lists shown.
    struct ChoiceShown {
        std::string caption, prompt;
        std::vector<std::string> choices;
    };
    std::deque<std::optional<size_t>> choiceAnswers;
    std::vector<ChoiceShown> choicesShown;
    bool RunChoiceDialog(const std::string& caption, const std::string& prompt,
                         const std::vector<std::string>& choices, size_t& chosen) override;
    // Like the viewer's console, writing to it or clearing it opens it.
    void ConsoleInsert(const std::string& text) override {
        console += text;
        consoleOpen = true;
    }
    void ConsoleClear() override {
        console.clear();
        consoleOpen = true;
    }
    bool ConsoleIsOpen() const override { return consoleOpen; }
    void ConsoleScrollTop() override { ++consoleScrollTops; }
    void ConsoleSetButtonText(const std::string& text) override { consoleButton = text; }
    std::string ConsoleText() const override { return console; }
    void ConsoleSelect(size_t from, size_t to) override { consoleSelection = {from, to}; }
    std::pair<size_t, size_t> consoleSelection{0, 0};
    void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
};

// Answers the edit commands' questions through the UI services as the viewer does: boxes for
// notes, refusals and confirmations, the name prompt for a name; the other inputs are cancelled.
class UiQuestions final : public EditQuestions {
public:
    explicit UiQuestions(UiServices& ui) : ui_(ui) {}
    void Tell(const EditMessage& message) override {
        if (message.console)
            ui_.ShowConsoleMessageBox(message.text, message.caption, MessageButtons::Ok);
        else
            ui_.ShowMessageBox(message.text, message.caption, MessageButtons::Ok);
    }
    bool Confirm(const EditMessage& question) override {
        return ui_.ShowMessageBox(question.text, question.caption, MessageButtons::YesNo) ==
               MessageAnswer::Yes;
    }
    std::optional<std::vector<std::string>> AskInput(const EditQuestion& question) override {
        std::string text = question.proposal;
        if (question.input != EditQuestion::Input::Name || !ui_.RunNamePromptDialog(text, {}))
            return std::nullopt;
        return std::vector<std::string>{text};
    }

private:
    UiServices& ui_;
};

// The small demo level read into the session as the viewer loads it, sub-objects set up.
bool LoadSmallDemo(Session& session);
// The edited small demo level as a save would write its .grf, read into another session with
// the demo's texture files (false, with the reason as a test failure, when it cannot be).
bool ReloadSmallDemo(LevelDatabase& edited, Session& into);

// Runs a script line's command through the controller as the viewer runs a menu item (without
// arguments, its questions are asked), and shows its refusal and notes as the viewer does.
EditResult RunEdit(EditController& edits, UiServices& ui, const std::vector<std::string>& words);

// The small demo level, loaded as the viewer loads it, edited through a controller.
class DemoEditing : public ::testing::Test {
protected:
    DebugCapture quiet;
    ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;
    EditController edits{session};

    void SetUp() override { ASSERT_TRUE(LoadSmallDemo(session)); }
    EditResult Run(const std::vector<std::string>& words) { return RunEdit(edits, ui, words); }
    // The instance of that name (the test fails without one).
    Instance& Named(const std::string& name);
};

}  // namespace korvex::test
