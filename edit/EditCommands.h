#pragma once
// The registry of edit commands: every change to a loaded level, every selection command and
// every editing mode, each with its script word, its menu item and keys where it has them, the
// arguments it takes, when it is available (which also greys its menu item), what it asks
// before it runs, and what it does. The viewer's menu and keys and the script lines of
// "korvex-cli edit" all run these through the EditController.

#include <functional>
#include <string>
#include <vector>

#include "edit/EditResult.h"
#include "edit/TransformTools.h"
#include "level/LevelSave.h"

namespace korvex {

class KnownValues;
struct Session;

// What a command's run is given besides its words.
struct EditContext {
    Session& session;
    UndoHistory& history;
    TerrainHeightQuery height;                 // the ground under a point, for warps and constraints
    const KnownValues* knownValues = nullptr;  // the usual letter case of value names
    SaveOptions saveOptions;
    std::string infoDirectory;  // where "Extract level info" writes
    std::function<void()> regenerateTerrain;
};

// A key that runs a command: the key code (ui/VirtualKeys.h) with Ctrl, and Shift held, not held
// or either.
struct KeyChord {
    enum class Shift { Any, Up, Down };
    int vk = 0;
    bool ctrl = false;
    Shift shift = Shift::Any;
};

struct EditCommand {
    std::string word;       // the script word
    std::string variant;    // a fixed first argument ("cube" of "insert-trigger cube"), or empty
    std::string arguments;  // what follows on a script line, as its usage says it ("NAME")
    size_t minArgs = 0, maxArgs = 0;
    int menuId = 0;       // its menu item, or 0
    std::string keyText;  // its keys as the user reads them ("Ctrl+C"), or empty
    std::vector<KeyChord> keys;
    // Why it cannot run now (its menu item is greyed then); empty when it can.
    std::function<std::string(EditContext&)> unavailable;
    // Run while unavailable from a key, its reason goes on the status line (undo, redo).
    bool reasonOnStatusLine = false;
    // A step of the running transform (a move, a warp): it joins the sum instead of closing it.
    bool joinsRunningTransform = false;
    // A refusal before anything is asked (a selection it cannot work on), else Done.
    std::function<EditResult(const Session&)> check;
    // What it asks: its notes and confirmation always, its input when run without arguments.
    std::function<EditQuestion(EditContext&, const std::vector<std::string>& args)> question;
    std::function<EditResult(EditContext&, const std::vector<std::string>& args)> run;

    // The line a script writes for it: "word [variant] arguments".
    std::string Usage() const;
};

const std::vector<EditCommand>& EditCommands();

// The command a script line's words name (its word, and its variant as the first argument);
// null when none does.
const EditCommand* FindEditCommand(const std::vector<std::string>& words);
const EditCommand* FindEditCommandByMenu(int menuId);
const EditCommand* FindEditCommandByKey(int vk, bool ctrl, bool shift);

// Reads a number as a script gives it: a whole decimal float, nothing else.
bool ParseFloatWord(const std::string& word, float& value);
// The shortest text that reads back as exactly the float.
std::string FloatWord(float value);

}  // namespace korvex
