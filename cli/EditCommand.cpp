// korvex-cli edit: editor commands from a text file, one a line, run through the same code as
// the viewer's commands on a level loaded as the viewer loads it.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/HeadlessUi.h"
#include "cli/LevelArgs.h"
#include "cli/ViewArgs.h"
#include "edit/EditController.h"
#include "formats/FileIo.h"
#include "level/KnownValues.h"
#include "level/LevelDatabase.h"
#include "level/LevelSave.h"
#include "level/Settings.h"
#include "ui/MenuModel.h"

namespace korvex::cli {

namespace {

// Turns command-line input into edit commands and runs them on a loaded session. Edit cuts a
// script into lines and words, while ImportGltfCommand builds the words of one line from its
// options; both hand them to a ScriptRunner, which passes them to the EditController, prints what
// comes back and reports success or a reason. The level has to be loaded before the runner is
// made, since the constructor takes the terrain height from the session. Saving for --save comes
// last.
constexpr const char* kName = "edit";

// The headless answers, with a console that keeps its text; the level's own questions (not the
// edit commands') are answered Yes, as a user who asked for the script would.
class EditUi final : public ConsoleCaptureUi {
public:
    MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override {
        // These two kinds are answered without printing anything. Without this override HeadlessUi
        // would answer No to a Yes/No/Cancel question; other boxes still go to it and appear on
        // standard error.
        if (buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel)
            return MessageAnswer::Yes;
        return HeadlessUi::ShowMessageBox(text, caption, buttons);
    }
};

// The words of a line: blanks separate them, double quotes hold blanks in, "#" outside quotes
// ends the line. False for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    // inWord is kept apart from the word's text so that an empty pair of quotes counts as a word:
    // rename "" gives two words, the second empty.
    bool inWord = false, quoted = false;
    for (char c : line) {
        // Inside quotes everything up to the next quote is kept, "#" and blanks included, and
        // there is no escape for a quote. Quotes may start or end within a word: a"b c"d is the
        // single word ab cd.
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c;
            continue;
        }
        // This also cuts a word short: a#b leaves a, which is added after the loop.
        if (c == '#') break;
        if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // A run of blanks adds no empty words. The carriage return counts as a blank, so lines
            // of a file with CRLF ends split the same way.
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) return false;
    if (inWord) words.push_back(word);
    return true;
}

// The console's text as lines for standard output.
void PrintConsoleText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    for (char c : text)
        if (c != '\r') out += c;
    if (out.empty() || out.back() != '\n') out += '\n';
    std::fputs(out.c_str(), stdout);
}

class ScriptRunner {
public:
    // The controller's context keeps a pointer to known_ and a callback that captures this, so a
    // runner has to stay where it was built: a copied or moved one would still refer to the first.
    ScriptRunner(EditUi& ui, Session& session, SaveOptions saveOptions)
        : session_(session), controller_(session) {
        known_.Load(KnownValuesFile(), ui);
        EditContext& context = controller_.context();
        context.height = LevelTerrainHeight(session_);
        // The ground is made around the camera at its first question; after that, again.
        context.regenerateTerrain = [this] {
            if (session_.terrain.Exists())
                session_.terrain.Generate(session_.level, session_.viewer.ViewerPosition, nullptr);
        };
        context.knownValues = &known_;
        context.saveOptions = std::move(saveOptions);
        context.infoDirectory = ".";
    }

    // Runs one line's words; false with a reason. Notes and what the line prints are out already.
    bool Run(const std::vector<std::string>& words, std::string& error) {
        EditResult result = controller_.RunLine(words, questions_);
        if (!result.output.empty()) PrintConsoleText(result.output);
        for (const EditMessage& note : result.notes) PrintMessage(note);
        switch (result.status) {
            case EditResult::Status::Done:
                return true;
            case EditResult::Status::NothingToDo:
                // Nothing to do counts as success, so the script goes on; a reason, if there is
                // one, is only noted on standard error.
                if (!result.reason.empty())
                    std::fprintf(stderr, "korvex-cli: edit: '%s': nothing to do (%s)\n",
                                 TerminalLine(words[0]).c_str(), TerminalLine(result.reason).c_str());
                return true;
            case EditResult::Status::Cancelled:
                error = "'" + words[0] + "' was cancelled";
                return false;
            case EditResult::Status::Refused:
                break;
        }
        // Set once and never cleared. Edit stops on it even under --keep-going, so later lines do
        // not run after a refused save.
        if (words[0] == "save") saveFailed_ = true;
        if (result.refusal.text.empty()) {
            error = "'" + words[0] + "' failed";
        } else {
            error = result.refusal.text;
        }
        return false;
    }

    bool SaveFailed() const { return saveFailed_; }

private:
    Session& session_;
    EditController controller_;
    ScriptQuestions questions_;
    KnownValues known_;
    bool saveFailed_ = false;
};

// The registry as a table: the script line, the menu item and the keys of each command.
int ListCommands() {
    for (const EditCommand& c : EditCommands()) {
        std::string menu = "-";
        if (const shell::MenuNode* item = shell::FindMenuItem(c.menuId)) {
            menu.clear();
            // The text before the tab is the label and "&" marks are dropped, so "&Open\tCtrl+O"
            // becomes "Open". Without a tab, find returns npos and substr takes the whole text. A
            // command with no menu item keeps the "-".
            for (char ch : item->text.substr(0, item->text.find('\t')))
                if (ch != '&') menu += ch;
        }
        std::printf("%-36s  %-46s  %s\n", c.Usage().c_str(), menu.c_str(),
                    c.keyText.empty() ? "-" : c.keyText.c_str());
    }
    return 0;
}

}  // namespace

// Runs one import as if it were a script line: the file and the name come first, then each given
// option followed by its value. The vertex and face counts it prints come from the object in the
// level, not from the file.
int ImportGltfCommand(const Args& args) {
    const char* kImport = "import-gltf";
    const std::string* name = args.Option("--name");
    if (!name) return Fail(kImport, "--name NAME is required");
    std::vector<std::string> words = {"import-gltf", args.positional[1], *name};
    for (const char* option : {"--mesh", "--node", "--at", "--values"})
        if (const std::string* value = args.Option(option)) words.insert(words.end(), {option, *value});

    EditUi ui;
    Session session{ui, Settings(SettingsFile())};
    int status = 0;
    if (!LoadLevelArg(kImport, args, session, status)) return status;
    ScriptRunner runner(ui, session, SaveOptionsOf(args));
    std::string reason;
    if (!runner.Run(words, reason)) return Fail(kImport, reason);
    // The new object is found through the primary selection, so this depends on the import leaving
    // it selected there.
    const Instance* made = session.level.Find(session.selection.PrimarySelection);
    if (!made || !made->model) return Fail(kImport, "the imported object is missing");
    const Model& model = *made->model;
    size_t textured = 0;
    for (const Material& material : model.materials) textured += material.hasTexture ? 1 : 0;
    std::printf("'%s': %zu vertices, %zu faces, %zu materials (%zu textured), at %s,%s,%s%s\n",
                TerminalLine(made->name).c_str(), model.vertices.size(), model.faces.size(),
                model.materials.size(), textured, FloatWord(made->position.x).c_str(),
                FloatWord(made->position.y).c_str(), FloatWord(made->position.z).c_str(),
                args.Has("--save") ? "" : " (not saved: --save writes the level)");
    // The line above is printed before the save, so a failed save still shows the import's counts
    // and then returns 2.
    if (args.Has("--save") && !SaveLevelCommand(session, SaveOptionsOf(args))) return 2;
    return 0;
}

int Edit(const Args& args) {
    // Answered first because the list needs neither a script nor a level.
    if (args.Has("--list-commands")) return ListCommands();
    const std::string* scriptPath = args.Option("--script");
    if (!scriptPath) return Fail(kName, "--script FILE is required");
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(*scriptPath, bytes)) return Fail(kName, "cannot read '" + *scriptPath + "'");

    EditUi ui;
    Session session{ui, Settings(SettingsFile())};
    int status = 0;
    if (!LoadLevelArg(kName, args, session, status)) return status;
    ScriptRunner runner(ui, session, SaveOptionsOf(args));

    const std::string script(bytes.begin(), bytes.end());
    const bool keepGoing = args.Has("--keep-going");
    bool failed = false;
    size_t lineNumber = 0;
    // The bound is <= so that a last line without a line end is still read: for "a\nb" start goes
    // 0, 2, 4 and stops past size 3. A script that ends in a line end yields one more, empty line,
    // which is skipped.
    for (size_t start = 0; start <= script.size();) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in a text editor.
        ++lineNumber;
        std::vector<std::string> words;
        std::string reason;
        if (!SplitWords(line, words)) {
            reason = "a double quote is not closed";
        } else if (words.empty()) {
            continue;
        } else if (runner.Run(words, reason)) {
            continue;
        }
        // Used here for its message only; the lines below decide whether the run ends.
        Fail(kName, "line " + std::to_string(lineNumber) + ": " + reason);
        failed = true;
        // Returning here also skips the --save below. With --keep-going the lines that worked are
        // saved, and the status is still 2.
        if (!keepGoing || runner.SaveFailed()) return 2;
    }
    if (args.Has("--save") && !SaveLevelCommand(session, SaveOptionsOf(args))) return 2;
    return failed ? 2 : 0;
}

}  // namespace korvex::cli
