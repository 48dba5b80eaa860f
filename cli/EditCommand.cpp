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
#include "edit/InstanceProperties.h"
#include "edit/ObjectOperations.h"
#include "edit/Rename.h"
#include "edit/Selection.h"
#include "edit/TransformTools.h"
#include "edit/UndoHistory.h"
#include "edit/ValueEditor.h"
#include "edit/ValueText.h"
#include "formats/FileIo.h"
#include "level/KnownValues.h"
#include "level/LevelDatabase.h"
#include "level/LevelSave.h"
#include "level/Settings.h"
#include "level/SubObjects.h"

namespace korvex::cli {

namespace {

constexpr const char* kName = "edit";
constexpr float kRadiansPerDegree = 0.017453292f;

// The headless answers, with a console that keeps its text, questions answered Yes, and a
// note of every message box: a command that shows one was refused.
class EditUi final : public ConsoleCaptureUi {
public:
    MessageAnswer ShowMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override {
        if (buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel)
            return MessageAnswer::Yes;
        refused = true;
        return HeadlessUi::ShowMessageBox(text, caption, buttons);
    }
    // The rename takes the script's name once; a refusal is one.
    bool RunEditNameDialog(const std::string&, const std::function<std::string(const std::string&)>& rename) override {
        const std::string reason = rename(nextName);
        if (reason.empty()) return true;
        std::fprintf(stderr, "korvex-cli: Korvex: %s\n", reason.c_str());
        refused = true;
        return false;
    }

    // The name prompt of a mesh copy or a trigger takes the script's name once; after a refusal
    // (shown as a message) it is cancelled.
    bool RunNamePromptDialog(std::string& text) override {
        if (namePromptAnswered) return false;
        namePromptAnswered = true;
        text = nextName;
        return true;
    }

    bool refused = false;
    bool namePromptAnswered = false;
    std::string nextName;  // what the next rename or name prompt is answered with
};

// The words of a line: blanks separate them, double quotes hold blanks in, "#" outside quotes
// ends the line. False for an unclosed quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c;
            continue;
        }
        if (c == '#') break;
        if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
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
    ScriptRunner(EditUi& ui, Session& session, SaveOptions saveOptions)
        : ui_(ui), session_(session), saveOptions_(std::move(saveOptions)) {
        known_.Load(KnownValuesFile(), ui_);
    }

    // Runs one line's words; false with a reason (a refusal's message is on standard error already).
    bool Run(const std::vector<std::string>& w, std::string& error) {
        ui_.refused = false;
        ui_.namePromptAnswered = false;
        const bool done = Dispatch(w, error);
        if (done && ui_.refused) {
            error = "'" + w[0] + "' was refused";
            return false;
        }
        return done;
    }

    bool SaveFailed() const { return saveFailed_; }

private:
    bool Dispatch(const std::vector<std::string>& w, std::string& error) {
        const std::string& c = w[0];
        const size_t n = w.size() - 1;
        auto arity = [&](size_t count) {
            if (n == count) return true;
            error = "'" + c + "' takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s");
            return false;
        };
        if (c == "select" || c == "select-add") {
            if (n == 0) return (error = "'" + c + "' needs at least one name"), false;
            std::vector<InstanceId> ids;
            for (size_t i = 1; i <= n; ++i) {
                Instance* instance = FindInstanceByName(session_.level, w[i]);
                if (!instance) return (error = "no instance named '" + w[i] + "'"), false;
                ids.push_back(instance->id);
            }
            if (c == "select") {
                SelectInstance(session_, ids[0]);
                ids.erase(ids.begin());
            } else {
                session_.observers.SelectionChanging(true);
            }
            for (InstanceId id : ids) AddToSelection(session_, id, false);
            return true;
        }
        if (c == "select-family") {
            bool shift = false, alt = false;
            std::string name;
            for (size_t i = 1; i <= n; ++i) {
                if (w[i] == "--shift")
                    shift = true;
                else if (w[i] == "--alt")
                    alt = true;
                else if (name.empty())
                    name = w[i];
                else
                    return (error = "'select-family' takes one name"), false;
            }
            if (name.empty()) return (error = "'select-family' needs a name"), false;
            const Instance* instance = FindInstanceByName(session_.level, name);
            if (!instance) return (error = "no instance named '" + name + "'"), false;
            std::vector<InstanceId> family;
            SelectByBaseName(session_.level, family, *instance, shift, alt);
            SelectInstance(session_, instance->id);
            for (InstanceId id : family) AddToSelection(session_, id, false);
            return true;
        }
        if (c == "select-none") {
            if (!arity(0)) return false;
            SelectInstance(session_, InstanceId{});
            return true;
        }
        if (c == "move") {
            std::vector<float> v;
            if (!arity(3) || !Numbers(w, 1, 3, v, error)) return false;
            MoveSelectionBy(session_, history_, Vec3{v[0], v[1], v[2]}, Height());
            return true;
        }
        if (c == "rotate") {
            bool local = false;
            std::vector<std::string> rest;
            for (size_t i = 1; i <= n; ++i) {
                if (w[i] == "--local")
                    local = true;
                else
                    rest.push_back(w[i]);
            }
            float degrees = 0;
            int axis = -1;
            if (rest.size() == 2 && (rest[0] == "x" || rest[0] == "y" || rest[0] == "z"))
                axis = rest[0][0] - 'x';
            if (axis < 0 || !ParseFloat(rest[1], degrees))
                return (error = "'rotate' takes x, y or z and the degrees"), false;
            RotateSelection(session_, history_, axis, degrees * kRadiansPerDegree, local);
            return true;
        }
        if (c == "scale") {
            std::vector<float> v;
            if (!arity(1) || !Numbers(w, 1, 1, v, error)) return false;
            if (!(v[0] > 0.0f)) return (error = "the scale factor must be above 0"), false;
            ScaleSelectionBy(session_, history_, v[0]);
            return true;
        }
        if (c == "properties") {
            std::vector<float> v;
            if (!arity(7) || !Numbers(w, 1, 7, v, error)) return false;
            if (!session_.level.Find(session_.selection.PrimarySelection)) {
                ShowMessage(ui_, "No objects selected");
                return true;
            }
            PlacementValues values;
            values.position = {v[0], v[1], v[2]};
            values.rotationDegrees = {v[3], v[4], v[5]};
            values.scale = UsableScale(v[6]);
            ApplyInstanceProperties(session_, values, &history_);
            return true;
        }
        if (c == "constrain-to-terrain") {
            if (!arity(1)) return false;
            if (w[1] != "on" && w[1] != "off")
                return (error = "'constrain-to-terrain' takes on or off"), false;
            session_.flags.ConstrainToTerrain = w[1] == "on";
            return true;
        }
        if (c == "clone" || c == "delete") {
            if (!arity(0)) return false;
            if (c == "clone")
                CloneSelection(session_, &history_);
            else
                DeleteSelection(session_, &history_);
            return true;
        }
        if (c == "rename") {
            if (!arity(1)) return false;
            Instance* primary = Primary(error);
            if (!primary) return false;
            const RenameResult result = RenameObject(session_, *primary, w[1]);
            if (result != RenameResult::Renamed) return (error = RenameMessage(result)), false;
            return true;
        }
        if (c == "set-values") {
            if (!arity(1)) return false;
            Instance* primary = Primary(error);
            if (!primary) return false;
            std::vector<uint8_t> bytes;
            if (!ReadWholeFile(w[1], bytes)) return (error = "cannot read '" + w[1] + "'"), false;
            const std::string text(bytes.begin(), bytes.end());
            const ValueTextResult result = ApplyValueText(session_, *primary, text, &history_, &known_);
            if (result.status == ValueTextResult::Status::Updated) return true;
            error = ValueTextError(result, text);
            return false;
        }
        if (c == "add-values") {
            if (!arity(0)) return false;
            Instance* primary = Primary(error);
            if (!primary) return false;
            if (primary->valueTable) return (error = "'" + primary->name + "' has values already"), false;
            AddNewValues(session_, *primary);
            return true;
        }
        if (c == "undo" || c == "redo") {
            if (!arity(0)) return false;
            if (c == "undo" ? !history_.CanUndo() : !history_.CanRedo())
                return (error = c == "undo" ? "nothing to undo" : "nothing to redo"), false;
            if (c == "undo")
                history_.Undo();
            else
                history_.Redo();
            return true;
        }
        if (c == "save") {
            if (!arity(0)) return false;
            history_.CommitPending();
            if (SaveLevel(session_, saveOptions_)) {
                ui_.refused = false;  // the save's own note ("Saving level. ...") refuses nothing
                return true;
            }
            saveFailed_ = true;
            return (error = "the save failed"), false;
        }
        if (c == "print") {
            if (!arity(1)) return false;
            if (w[1] == "selection") {
                ShowSelectionInfo(session_);
                PrintConsoleText(ui_.ConsoleText());
            } else if (w[1] == "values") {
                Instance* primary = Primary(error);
                if (!primary) return false;
                ui_.ConsoleClear();
                ShowValueTable(ui_, *primary);
                PrintConsoleText(ui_.ConsoleText());
            } else if (w[1] == "undo") {
                std::printf("%s\n%s\n", history_.UndoText().c_str(), history_.RedoText().c_str());
            } else {
                return (error = "'print' takes selection, values or undo"), false;
            }
            std::fflush(stdout);
            return true;
        }
        if (c == "select-subobjects") {
            if (!arity(0)) return false;
            SelectSubobjects(session_);
            return true;
        }
        if (c == "delete-meshes") {
            if (!arity(0)) return false;
            DeleteMeshes(session_, &history_);
            return true;
        }
        if (c == "copy-mesh") {
            if (!arity(1)) return false;
            ui_.nextName = w[1];
            CopyMesh(session_, &history_);
            return true;
        }
        if (c == "insert-trigger") {
            // The name prompt opens empty: without a name, OK on the empty text.
            if (n < 1 || n > 2) return (error = "'insert-trigger' takes cube, diamond or sphere and a name"), false;
            TriggerShape shape;
            if (w[1] == "cube")
                shape = TriggerShape::Cube;
            else if (w[1] == "diamond")
                shape = TriggerShape::Diamond;
            else if (w[1] == "sphere")
                shape = TriggerShape::Sphere;
            else
                return (error = "'insert-trigger' takes cube, diamond or sphere and a name"), false;
            ui_.nextName = n == 2 ? w[2] : std::string();
            InsertTrigger(session_, history_, shape, Height());
            return true;
        }
        error = "unknown command '" + c + "'";
        return false;
    }

    bool Numbers(const std::vector<std::string>& w, size_t first, size_t count, std::vector<float>& out,
                 std::string& error) {
        out.assign(count, 0.0f);
        for (size_t i = 0; i < count; ++i) {
            if (!ParseFloat(w[first + i], out[i])) {
                error = "'" + w[first + i] + "' is not a number";
                return false;
            }
        }
        return true;
    }

    Instance* Primary(std::string& error) {
        Instance* primary = session_.level.Find(session_.selection.PrimarySelection);
        if (!primary) error = "nothing is selected";
        return primary;
    }

    // The ground around the camera as the viewer has it after the load, made when first asked.
    TerrainHeightQuery Height() { return LevelTerrainHeight(session_); }

    EditUi& ui_;
    Session& session_;
    UndoHistory history_{session_};
    KnownValues known_;
    SaveOptions saveOptions_;
    bool saveFailed_ = false;
};

}  // namespace

int Edit(const std::vector<std::string>& in) {
    Args args;
    std::string error;
    if (!ParseArgs(in, {"--save", "--keep-going", "--no-nonvisual", "--force"},
                   {"--script", "--grf", "--pid", "--swp", "--detail"}, 1, 1, args, error))
        return Fail(kName, error);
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
    for (size_t start = 0; start <= script.size();) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        const std::string line = script.substr(start, end - start);
        start = end + 1;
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
        Fail(kName, "line " + std::to_string(lineNumber) + ": " + reason);
        failed = true;
        if (!keepGoing || runner.SaveFailed()) return 2;
    }
    if (args.Has("--save") && !SaveLevel(session, SaveOptionsOf(args))) return 2;
    return failed ? 2 : 0;
}

}  // namespace korvex::cli
