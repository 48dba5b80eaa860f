#pragma once
// The one place every edit of a loaded level runs through. Before each command it closes the
// transform still being summed; it runs the command (asking its questions of whoever runs it),
// records the command's undoable action in the history, marks the level for a change that
// cannot be undone, and gives the command's result back. It owns the history, and with it the
// level's modified state and change count while a level is edited (the recovery copies read
// them). It watches the level's loads, saves and closes only to keep the history in step; it
// never changes the level from a notification.

#include <functional>
#include <string>
#include <vector>

#include "edit/EditCommands.h"
#include "edit/EditResult.h"
#include "edit/UndoHistory.h"
#include "level/LevelObserver.h"

namespace korvex {

struct Session;

class EditController final : public LevelObserver {
public:
    explicit EditController(Session& session);
    ~EditController() override;
    EditController(const EditController&) = delete;
    EditController& operator=(const EditController&) = delete;

    Session& session() { return session_; }
    UndoHistory& history() { return history_; }
    // What the commands are given besides their words (the ground query, the save's options,
    // ...); the caller fills it in once.
    EditContext& context() { return context_; }

    // Runs the command with its argument words. Without words, a command that takes input
    // asks for it through questions (the viewer's dialogs); with them it uses them (a script).
    EditResult Run(const EditCommand& command, const std::vector<std::string>& args,
                   EditQuestions& questions);
    // A script line's words: the command they name, with the rest as its arguments.
    EditResult RunLine(const std::vector<std::string>& words, EditQuestions& questions);

    // A change made outside the registry (a selection click, the console's value button and
    // jumps): the running transform is closed first, as before a command, and what the change
    // gives back is recorded as a command's result is.
    EditResult Apply(const std::function<EditResult()>& change);
    // Records what a step of the running transform gives back (a drag step), which joins the
    // sum instead of closing it.
    EditResult Record(EditResult result);

    // The interactive tools' steps (a drag, the keypad scale, a selection click) join the
    // history's running sum themselves; what is not a step closes it first.
    void CommitPending() { history_.CommitPending(); }
    // Closes the level (its save prompt may cancel): false when it stays open.
    bool CloseLevel();

    void LevelLoaded(const LevelDatabase&) override;
    void LevelSaved(const LevelDatabase&) override;
    void LevelClosing(const LevelDatabase&) override;

private:
    EditResult Execute(const EditCommand& command, const std::vector<std::string>& args);

    Session& session_;
    UndoHistory history_;
    EditContext context_;
};

}  // namespace korvex
