#pragma once
// The window handler's logic without a window: menu commands, keys, mouse, focus, the idle
// pass's movement and key polls. The toolkit layer turns its events into these calls and
// answers the ShellPlatform questions; everything here is testable without a display.

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/ViewerQuestions.h"
#include "edit/EditController.h"
#include "edit/Selection.h"
#include "edit/TransformTools.h"
#include "level/LevelDatabase.h"
#include "level/LevelFiles.h"
#include "level/Recovery.h"
#include "ui/MenuModel.h"

namespace korvex::shell {

// What the handler needs from the window system.
class ShellPlatform {
public:
    virtual ~ShellPlatform() = default;
    // The asynchronous key state (the key is down now, whatever the events said). Asked only
    // of the axis digits; Ctrl, Shift and Alt come from the events.
    virtual bool KeyDown(int vk) const = 0;
    virtual void SetMouseCapture(bool captured) = 0;  // idempotent
    virtual void SetCursorVisible(bool visible) = 0;
    virtual void CentreCursor() = 0;  // to the centre of the main window's screen rectangle
    // To a point of the view (client pixels); its echo is no movement.
    virtual void MovePointer(int x, int y) = 0;
    virtual void SetMenuBarShown(bool shown) = 0;  // the menu bar and the status bar
    virtual bool MenuBarShown() const = 0;
    // Windowed <-> full screen; false when the window could not be switched.
    virtual bool SetFullscreen(bool fullscreen) = 0;
    virtual void SaveWindowPlacement() = 0;
    virtual void ShowAbout() = 0;
    virtual void PostQuit(int exitCode) = 0;
    virtual void FocusMainWindow() = 0;
    // The view's size in pixels and the GL selection-buffer pick of one of its pixels.
    virtual ViewSize ClientSize() const = 0;
    virtual std::optional<PickHit> PickPoint(int x, int y) = 0;
    // GL capabilities of the context.
    virtual bool Dot3Available() const = 0;
    virtual bool CompressionSupported() const = 0;
};

// The actions of the terrain work that the shell does not reach directly. Every default does
// nothing (or answers "none").
class LaterActions {
public:
    virtual ~LaterActions() = default;
    enum class Action {
        RegenerateTerrain,
    };
    virtual void Run(Action) {}
};

// Ctrl, Shift and Alt as a key or mouse event says they were at that event. A chord typed
// quickly is decided by them even when the keys are up again by the time it is handled.
struct KeyModifiers {
    bool ctrl = false, shift = false, alt = false;
};

// The modifiers after the event of key vk: a modifier key's own state goes with the event
// (on when pressed, off when released), whatever the event's state, which some window systems
// give as it was before the event.
KeyModifiers ModifiersAfterKey(int vk, KeyModifiers modifiers, bool pressed);

// Mouse buttons held, as the mouse message says, and its modifiers.
struct MouseButtons {
    bool left = false, right = false, middle = false;
    bool shift = false, ctrl = false, alt = false;
};

struct ShellState {
    std::array<bool, 256> KeyState{};
    bool WindowActive = true;
    bool WindowFocused = false;
    bool SkipNextMouseMove = true;
    bool Fullscreen = false;
    bool FullscreenToggleRequest = false;
    bool altEnterHeld = false;  // Alt+Enter toggles once per press, not on each repeat
    bool altF4Pressed = false;  // the loop stops after this pass
    KeyModifiers modifiers;     // as the last key or mouse event said
    DragRect dragRect;
    int mouseX = 0, mouseY = 0, previousMouseX = 0, previousMouseY = 0;
    std::map<int, bool> carriedChecks = InitialCarriedChecks();
};

// The name the console's "Jump to object" takes from the text box's selection: at most 256
// characters, leading blanks and double quotes skipped, trailing blanks dropped, and cut at
// the last double quote when one follows (empty when none follows the start).
std::string JumpNameFromSelection(std::string_view selection);

// The word a double click at position selects in the console: the run of characters around it
// up to blanks or line ends, so a quoted name with its "-" number is taken whole (the jump then
// strips the quotes). [first, last) of text; empty at a blank.
std::pair<size_t, size_t> ConsoleWordAt(std::u32string_view text, size_t position);

// The console's text box holds "\n" line ends, as this toolkit's multi-line box wants them: a
// caret between the "\r" and the "\n" of a pair would be a place its lines do not have. The
// program sees the console's text with "\r\n" (UTF-8); these convert between the two.
std::string ConsoleControlText(std::string_view crlfText);
std::string ConsoleTextFromControl(std::string_view controlText);
// The box's character position for byte position pos of the program's text: a position inside
// a "\r\n" pair or inside a character's UTF-8 bytes goes to the start of the pair or character;
// one past the end to the end.
long ConsoleControlPosition(std::string_view crlfText, size_t pos);

class ViewerShell {
public:
    ViewerShell(Session& session, ShellPlatform& platform, EditController& edits, LaterActions& later,
                LevelFileSources sources = LevelFileSources());

    ShellState state;

    // Focus and window.
    void OnMinimised(bool minimised) { state.WindowActive = !minimised; }
    void OnSetFocus() { state.WindowFocused = true; }
    void OnKillFocus();

    // A key with the modifiers its event carries. With Alt (and not Ctrl) only Alt+Enter and
    // Alt+F4 act; other Alt combinations belong to the window system.
    void OnKeyDown(int vk, KeyModifiers modifiers = {});
    void OnKeyUp(int vk, KeyModifiers modifiers = {});
    // The modifiers of a mouse event (before it is handled).
    void NoteModifiers(const KeyModifiers& modifiers) { state.modifiers = modifiers; }

    void OnMouseMove(int x, int y, const MouseButtons& buttons);
    void OnLeftDown(int x, int y);
    void OnLeftUp(int x, int y, const MouseButtons& buttons);
    void OnLeftDoubleClick(int x, int y);
    void OnRightDown(int x, int y);
    void OnRightUp(int x, int y);
    void OnMiddleDown(int x, int y);
    void OnMiddleUp(int x, int y);

    void OnCommand(int id);
    MenuContext CurrentMenuContext();

    // The close request of the window and the Exit command: closes the level (its prompt may
    // cancel), then saves the placement and quits. False when cancelled.
    bool RequestExit();
    // A desktop logout (SIGTERM) or Ctrl+C (SIGINT): the unsaved changes go into the recovery
    // copy at once, as the logout's SIGKILL may come while the save prompt waits; the exit
    // itself follows as RequestExit, from the main loop.
    void OnEndSignal();
    // The Load Level command. choiceUi answers the file choice (the session's own services by
    // default), sources say where the files are looked for (the shell's by default).
    void LoadLevel(UiServices* choiceUi = nullptr, const LevelFileSources* sources = nullptr);
    void SetMouseLook(bool on);
    void ToggleMenuBar();
    // The selection summary of the console (the console is never opened by it).
    void ShowSelectionInfo();
    // The console's jumps: to the instance of that name ("Object not found" when there is none)
    // and back; both give the focus to the main window.
    void JumpToObject(const std::string& name);
    void JumpToPrevious();
    // The console's value button: "Update Values" or "Add New Values" of the single selection.
    void ValueButton();
    // Keeps the recovery copy of unsaved changes; ticked by every idle pass.
    RecoveryKeeper* recovery = nullptr;

    // The idle pass after the frame: movement, then the Alt keys. False when the loop must
    // stop (Alt+F4, or a failed mode switch).
    bool IdleStep(float frameTime);

private:
    void MovementStep(float frameTime);
    void AltKeyDown(int vk);
    bool ApplyFullscreenRequest();
    void ToggleCarried(int id, bool& flag);
    // An edit command from the menu or a key, its questions asked and its result shown.
    void RunEdit(const EditCommand& command);
    // A drag step's result, recorded and shown.
    void Record(EditResult result);
    void KeyU();
    void KeyB();
    void KeyV();
    void StoreMouse(int x, int y);
    // The transform tools' inputs: the ground query, the axis-key hints, one drag step.
    TerrainHeightQuery TerrainHeight();
    void AxisHint(int vk, bool pressed);
    void Drag(int dx, int dy, const MouseButtons& buttons);

    Session& session_;
    ShellPlatform& platform_;
    EditController& edits_;
    ViewerQuestions questions_;
    LaterActions& later_;
    LevelFileSources sources_;
};

}  // namespace korvex::shell
