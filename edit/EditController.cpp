#include "edit/EditController.h"

#include <algorithm>

#include "edit/Selection.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"

namespace korvex {

namespace {

std::string Plural(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

}  // namespace

EditController::EditController(Session& session)
    : session_(session), history_(session), context_{session, history_, {}, nullptr, {}, {}, {}} {
    session_.observers.Add(this);
}

EditController::~EditController() {
    session_.observers.Remove(this);
}

EditResult EditController::RunLine(const std::vector<std::string>& words, EditQuestions& questions) {
    const EditCommand* command = FindEditCommand(words);
    if (!command)
        return EditResult::Refuse(words.empty() ? "an empty line" : "unknown command '" + words[0] + "'");
    const size_t skip = command->variant.empty() ? 1 : 2;
    const std::vector<std::string> args(words.begin() + static_cast<std::ptrdiff_t>(skip), words.end());
    return Run(*command, args, questions);
}

EditResult EditController::Run(const EditCommand& command, const std::vector<std::string>& args,
                               EditQuestions& questions) {
    // Anything but a step of the running transform ends it, so that it is recorded before.
    if (!command.joinsRunningTransform) history_.CommitPending();
    if (command.unavailable) {
        std::string why = command.unavailable(context_);
        if (!why.empty()) {
            EditResult nothing = EditResult::Nothing(std::move(why));
            nothing.statusText = command.reasonOnStatusLine;
            return nothing;
        }
    }
    if (command.check) {
        EditResult checked = command.check(session_);
        if (checked.status != EditResult::Status::Done) return checked;
    }
    EditQuestion question;
    if (command.question) question = command.question(context_, args);
    for (const EditMessage& note : question.notes) questions.Tell(note);
    if (question.confirm && !questions.Confirm(*question.confirm)) return EditResult::Cancel();

    if (!args.empty() || question.input == EditQuestion::Input::None) return Record(Execute(command, args));

    // The input is asked for; a refused input (a name in use) is said and asked for again,
    // with the refused text, until it goes through or the user cancels.
    while (true) {
        std::optional<std::vector<std::string>> answer = questions.AskInput(question);
        // A script that gives no input is told what the line lacks.
        if (!answer) return questions.Interactive() ? EditResult::Cancel() : Execute(command, args);
        EditResult result = Execute(command, *answer);
        if (!result.Refused() || !result.askAgain || !questions.Interactive() || answer->empty())
            return Record(std::move(result));
        questions.Tell(result.refusal);
        question.proposal = (*answer)[std::min(question.proposalWord, answer->size() - 1)];
        question.refusedAnswer = std::move(*answer);
    }
}

EditResult EditController::Execute(const EditCommand& command, const std::vector<std::string>& args) {
    if (args.size() < command.minArgs || args.size() > command.maxArgs) {
        const std::string usage = command.Usage();
        if (command.minArgs == command.maxArgs)
            return EditResult::Refuse("'" + command.word + "' takes " + Plural(command.minArgs, "argument") +
                                      " (" + usage + ")");
        return EditResult::Refuse("'" + usage + "': wrong number of arguments");
    }
    return command.run(context_, args);
}

EditResult EditController::Apply(const std::function<EditResult()>& change) {
    history_.CommitPending();
    return Record(change());
}

EditResult EditController::Record(EditResult result) {
    if (result.action) {
        // The history marks the level and counts the change.
        history_.PushUndoAction(std::move(result.action));
    } else if (result.unrecordedChange && result.status == EditResult::Status::Done) {
        session_.level.MarkChanged();
    }
    return result;
}

bool EditController::CloseLevel() {
    // A drag still being summed is an edit like any other (a drag, then Ctrl+O, asks).
    history_.CommitPending();
    return korvex::CloseLevel(session_);
}

void EditController::LevelLoaded(const LevelDatabase&) {
    history_.ClearUndoHistory();
}

void EditController::LevelSaved(const LevelDatabase&) {
    history_.MarkSaved();
}

void EditController::LevelClosing(const LevelDatabase&) {
    history_.ClearUndoHistory();
}

}  // namespace korvex
