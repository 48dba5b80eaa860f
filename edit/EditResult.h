#pragma once
// What an edit command gives back to whoever ran it, and the questions a command asks before it
// runs. Edits never talk to the user themselves: a refusal, a note or a question travels in
// these, and the viewer shows it as a box while a script prints it or answers it.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/UndoHistory.h"
#include "ui/Version.h"

namespace korvex {

// A message box's text and caption as the user is shown it. A console message belongs to the
// console window (the value editor's errors), the others to the main window.
struct EditMessage {
    std::string text;
    std::string caption = kProgramName;
    bool console = false;
};

struct EditResult {
    enum class Status {
        Done,         // the command did what it says
        NothingToDo,  // it had nothing to work on (nothing selected, nothing to undo)
        Refused,      // it changed nothing, for the reason in refusal
        Cancelled,    // the user said no to its question
    };
    Status status = Status::Done;
    // Refused: why. Empty when the operation has told the user itself (a failed save's box).
    EditMessage refusal;
    // Refused input (a name in use): a question's input is asked for again.
    bool askAgain = false;
    // NothingToDo: why, for a script's note; the viewer says nothing, or, when statusText is
    // set, puts it on the status line.
    std::string reason;
    bool statusText = false;
    // Information for the user whatever the status; never a refusal.
    std::vector<EditMessage> notes;
    // What a command that prints gives (a script's "print").
    std::string output;

    // The undoable change the command made, for the controller to record; or, for a change
    // that cannot be undone, unrecordedChange.
    std::unique_ptr<UndoAction> action;
    bool unrecordedChange = false;

    static EditResult Done() { return {}; }
    static EditResult Changed() {
        EditResult r;
        r.unrecordedChange = true;
        return r;
    }
    static EditResult Recorded(std::unique_ptr<UndoAction> action) {
        EditResult r;
        r.action = std::move(action);
        return r;
    }
    static EditResult Nothing(std::string why = {}) {
        EditResult r;
        r.status = Status::NothingToDo;
        r.reason = std::move(why);
        return r;
    }
    static EditResult Refuse(std::string text, std::string caption = kProgramName) {
        EditResult r;
        r.status = Status::Refused;
        r.refusal.text = std::move(text);
        r.refusal.caption = std::move(caption);
        return r;
    }
    // Refused input (a name in use) that the question asks for again.
    static EditResult RefuseInput(std::string text) {
        EditResult r = Refuse(std::move(text));
        r.askAgain = true;
        return r;
    }
    static EditResult Cancel() {
        EditResult r;
        r.status = Status::Cancelled;
        return r;
    }

    bool Refused() const { return status == Status::Refused; }
    EditResult& Note(std::string text, std::string caption = kProgramName) {
        notes.push_back({std::move(text), std::move(caption), false});
        return *this;
    }
};

// What a command asks before it runs, when run without its arguments (from the menu or a key):
// notes shown first, a yes-or-no question, or the input its arguments come from. A script
// answers Yes and gives the input on its line.
struct EditQuestion {
    enum class Input {
        None,
        Name,        // the name prompt ("Instance name:"), opened with proposal
        Properties,  // the "Instance Properties" dialog: position, rotation, scale
        Position,    // the "Viewer Position" dialog
        ImportFile,  // a glTF file, then its mesh and the name prompt with the mesh's name proposed
    };
    std::vector<EditMessage> notes;
    std::optional<EditMessage> confirm;  // answered Yes to go on
    Input input = Input::None;
    std::string proposal;
    // When an input was refused and is asked again: the words it gave, and which of them the
    // prompt proposes again (the name of an import, after its file).
    std::vector<std::string> refusedAnswer;
    size_t proposalWord = 0;
};

// Who answers a command's questions: the viewer's dialogs, or a script.
class EditQuestions {
public:
    virtual ~EditQuestions() = default;
    virtual void Tell(const EditMessage& message) = 0;
    virtual bool Confirm(const EditMessage& question) = 0;
    // The argument words the input gives, or none when the user cancelled (or, for a script,
    // when its line must give them).
    virtual std::optional<std::vector<std::string>> AskInput(const EditQuestion& question) = 0;
    // Someone is there: a cancelled input is the user's no, and a refused one is asked again.
    virtual bool Interactive() const { return true; }
};

}  // namespace korvex
