/*
 * Turns keys, mouse events and menu commands into changes of the session, and does the work of
 * each idle step. The event handlers keep held keys, modifiers, pointer positions and pending
 * requests in state; IdleStep later reads them to move the viewer and switch fullscreen mode. Edit
 * commands and drags go through edits_, with questions_ showing their results, while platform_
 * does what touches the window and the pointer. The free functions at the top convert between
 * console text with CRLF line ends and the text and positions of the console control.
 */
#include "app/Commands.h"

#include <algorithm>
#include <functional>

#include "edit/EditCommands.h"
#include "edit/TransformTools.h"
#include "edit/ValueEditor.h"
#include "export/Export3ds.h"
#include "export/GltfExport.h"
#include "export/ObjectInfo.h"
#include "level/Camera.h"
#include "level/LevelClose.h"
#include "level/LevelCommands.h"
#include "level/LevelSave.h"
#include "level/Settings.h"
#include "ui/Log.h"
#include "ui/UiServices.h"
#include "ui/VirtualKeys.h"

namespace korvex::shell {

namespace {

bool IsAxisKey(int vk) {
    return (vk >= vk::Digit(1) && vk <= vk::Digit(6)) || vk == vk::kShift;
}

}  // namespace

// The result is a half-open range: in "ab cde" position 4 gives {3, 6}. A position on a blank or
// past the end gives the empty range {position, position}, which selects nothing.
std::pair<size_t, size_t> ConsoleWordAt(std::u32string_view text, size_t position) {
    auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; };
    if (position >= text.size() || blank(text[position])) return {position, position};
    size_t first = position, last = position;
    while (first > 0 && !blank(text[first - 1])) --first;
    while (last < text.size() && !blank(text[last])) ++last;
    return {first, last};
}

// Drops a carriage return only when a line feed follows, so "a\r\nb" becomes "a\nb" while a lone
// return stays. ConsoleControlPosition counts by the same rule; change both together or positions
// drift by one per line.
std::string ConsoleControlText(std::string_view crlfText) {
    std::string out;
    out.reserve(crlfText.size());
    for (size_t i = 0; i < crlfText.size(); ++i)
        if (!(crlfText[i] == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n')) out += crlfText[i];
    return out;
}

std::string ConsoleTextFromControl(std::string_view controlText) {
    return CrlfText(controlText);
}

// Converts a byte offset in the UTF-8 text into a character position in the control, by counting
// the characters that the control's text has before that offset. In "a\r\né" offset 4 lies inside
// the é; it moves back to 3, and the letter and the line end make position 2.
long ConsoleControlPosition(std::string_view crlfText, size_t pos) {
    size_t end = std::min(pos, crlfText.size());
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so an offset inside one moves back to
    // its first byte.
    while (end > 0 && end < crlfText.size() && (static_cast<unsigned char>(crlfText[end]) & 0xC0) == 0x80)
        --end;
    if (end > 0 && end < crlfText.size() && crlfText[end - 1] == '\r' && crlfText[end] == '\n') --end;
    long characters = 0;
    for (size_t i = 0; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(crlfText[i]);
        const bool continuation = (byte & 0xC0) == 0x80;
        // The line feed is counted for the pair, as it is the one ConsoleControlText keeps.
        const bool pairedReturn = byte == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n';
        if (!continuation && !pairedReturn) ++characters;
    }
    return characters;
}

// Turns marked console text into an object name: leading blanks and quotes and trailing blanks go,
// and if there was a quote at all, the name ends before the last one left. Thus "rock 1" in quotes
// and a plain rock 1 with blanks around it both give rock 1.
std::string JumpNameFromSelection(std::string_view selection) {
    // The limit of 256 bytes applies before the quotes are looked at, so a closing quote beyond it
    // counts as absent and the name comes out empty.
    const std::string_view whole = selection.substr(0, 256);
    size_t start = 0;
    while (start < whole.size() && (whole[start] == ' ' || whole[start] == '"')) ++start;
    std::string_view s = whole.substr(start);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (whole.find('"') != std::string_view::npos) {
        const size_t quote = s.rfind('"');
        // An opening quote without a closing one names nothing.
        s = quote == std::string_view::npos ? std::string_view() : s.substr(0, quote);
    }
    return std::string(s);
}

ViewerShell::ViewerShell(Session& session, ShellPlatform& platform, EditController& edits,
                         LaterActions& later, LevelFileSources sources)
    : session_(session),
      platform_(platform),
      edits_(edits),
      questions_(edits),
      later_(later),
      sources_(std::move(sources)) {
    // The context keeps a callback that captures this, so the shell must outlive any use of it.
    // Regenerating the terrain is handed to later_ instead of being done inside the edit.
    EditContext& context = edits_.context();
    context.height = TerrainHeight();
    context.regenerateTerrain = [this] { later_.Run(LaterActions::Action::RegenerateTerrain); };
    context.infoDirectory = StartDirectory();
}

void ViewerShell::RunEdit(const EditCommand& command) {
    questions_.Show(edits_.Run(command, {}, questions_));
}

// Takes the result of a change already worked out, as Drag gets from DragStep, where RunEdit
// starts from a command.
void ViewerShell::Record(EditResult result) {
    questions_.Show(edits_.Record(std::move(result)));
}

// Keys released while another window has the focus send no key-up here, so everything held is
// cleared; otherwise MovementStep would go on moving the viewer. MouseLook itself stays on, but
// OnMouseMove ignores it while WindowFocused is false.
void ViewerShell::OnKillFocus() {
    state.KeyState.fill(false);
    state.modifiers = KeyModifiers{};
    state.altEnterHeld = false;
    state.WindowFocused = false;
    state.SkipNextMouseMove = true;
    platform_.SetMouseCapture(false);
}

void ViewerShell::SetMouseLook(bool on) {
    RenderFlags& flags = session_.flags;
    if (on) {
        flags.MouseLook = true;
        platform_.SetMouseCapture(true);
        platform_.SetCursorVisible(false);
        // Set before the cursor is centred, because that jump can arrive as a mouse move and would
        // turn the view.
        state.SkipNextMouseMove = true;
        platform_.CentreCursor();
    } else {
        flags.MouseLook = false;
        platform_.SetMouseCapture(false);
        platform_.SetCursorVisible(true);
    }
}

// Works only in fullscreen mode; in a window the menu bar stays as it is.
void ViewerShell::ToggleMenuBar() {
    if (!state.Fullscreen) return;
    state.SkipNextMouseMove = true;
    platform_.SetMenuBarShown(!platform_.MenuBarShown());
}

// The modifiers that come with an event may not yet count the key that caused it, so that key's
// own state is forced. Releasing Shift with shift still reported as true gives shift false.
KeyModifiers ModifiersAfterKey(int vk, KeyModifiers modifiers, bool pressed) {
    if (vk == vk::kControl) modifiers.ctrl = pressed;
    if (vk == vk::kShift) modifiers.shift = pressed;
    if (vk == vk::kMenu) modifiers.alt = pressed;
    return modifiers;
}

void ViewerShell::AltKeyDown(int vk) {
    // Only noted here; IdleStep sees it and returns false after finishing its step.
    if (vk == vk::kF4) state.altF4Pressed = true;
    if (vk == vk::kReturn) {
        // A held key repeats its key-down, so altEnterHeld lets only the first one count until
        // Enter is released or the focus is lost. The request is flipped, not set: two separate
        // presses before the next idle step cancel out.
        if (!state.altEnterHeld) state.FullscreenToggleRequest = !state.FullscreenToggleRequest;
        state.altEnterHeld = true;
    }
}

// Keys are sorted into three groups: Alt without Ctrl, Ctrl with or without Alt, and the rest. The
// first two return before KeyState is set, so a letter pressed in a shortcut does not start a
// movement.
void ViewerShell::OnKeyDown(int vk, KeyModifiers modifiers) {
    // vk indexes KeyState below, so values outside 0 to 255 are dropped.
    if (vk < 0 || vk > 255) return;
    RenderFlags& flags = session_.flags;
    state.modifiers = ModifiersAfterKey(vk, modifiers, true);
    const bool shift = state.modifiers.shift;
    if (state.modifiers.alt && !state.modifiers.ctrl) {
        AltKeyDown(vk);
        return;
    }

    if (state.modifiers.ctrl) {
        // Edit commands come first; a key bound to one there never reaches the cases below.
        if (const EditCommand* command = FindEditCommandByKey(vk, true, shift)) {
            RunEdit(*command);
            return;
        }
        switch (vk) {
            case vk::Letter('O'):
                LoadLevel();
                break;
            default:
                // Ctrl+1 to Ctrl+6 pick entries 0 to 5 of kViewerSpeeds, but not while the help is
                // open.
                if (vk >= vk::Digit(1) && vk <= vk::Digit(6) && !flags.HelpVisible)
                    session_.viewer.ViewerSpeed = kViewerSpeeds[vk - vk::Digit(1)];
                break;
        }
        return;
    }

    state.KeyState[static_cast<size_t>(vk)] = true;

    // No return follows, so a key bound to an edit command still goes through the cases below and
    // counts as held.
    if (const EditCommand* command = FindEditCommandByKey(vk, false, shift)) RunEdit(*command);
    switch (vk) {
        case vk::kEscape:
            // With the help open, Escape only closes it; the next press switches mouse look.
            if (flags.HelpVisible) {
                flags.HelpVisible = false;
                flags.HelpPage = 1;
                return;
            }
            SetMouseLook(!flags.MouseLook);
            break;
        case vk::kF1:
            flags.HelpVisible = !flags.HelpVisible;
            flags.HelpPage = 1;
            break;
        case vk::kF11:
            ToggleMenuBar();
            break;
        default:
            break;
    }

    if (!flags.HelpVisible && IsAxisKey(vk)) AxisHint(vk, true);

    switch (vk) {
        case vk::Letter('B'):
            KeyB();
            break;
        case vk::Letter('L'):
            flags.Lighting = !flags.Lighting;
            flags.TerrainShadows = !flags.TerrainShadows;
            break;
        case vk::Letter('P'):
            flags.ShowPositions = !flags.ShowPositions;
            break;
        case vk::Letter('U'):
            KeyU();
            break;
        case vk::Letter('V'):
            KeyV();
            break;
        default:
            break;
    }

    // The digits have two uses: with the help open, 1 to 5 choose its page, and with it closed
    // they reach AxisHint above. Digit 3 minus digit 0 gives page 3.
    if (flags.HelpVisible && vk >= vk::Digit(1) && vk <= vk::Digit(5)) flags.HelpPage = vk - vk::Digit(0);
}

// The held state is cleared whatever the modifiers are, so a letter pressed alone and released
// with Ctrl down does not stay held.
void ViewerShell::OnKeyUp(int vk, KeyModifiers modifiers) {
    if (vk < 0 || vk > 255) return;
    state.modifiers = ModifiersAfterKey(vk, modifiers, false);
    if (vk == vk::kReturn) state.altEnterHeld = false;
    state.KeyState[static_cast<size_t>(vk)] = false;
    if (!session_.flags.HelpVisible && IsAxisKey(vk)) AxisHint(vk, false);
}

// Both the card and the loaded level must offer bumpmaps, and the first one missing is reported.
// Otherwise the mode steps through 0, 1, 2, 3 and back to 0.
void ViewerShell::KeyU() {
    if (!platform_.Dot3Available()) {
        session_.ui.ShowMessageBox(
            "Can't display bumpmaps, video card does not support hardware OpenGL Dot3 bumpmapping", "NOTE",
            MessageButtons::Ok);
    } else if (!session_.loadOptions.LoadBumpmaps) {
        session_.ui.ShowMessageBox(
            "Bumpmaps aren't loaded. When loading a level, select the option in the level load dialog box.",
            "NOTE", MessageButtons::Ok);
    } else {
        session_.flags.BumpMode = (session_.flags.BumpMode + 1) % 4;
    }
}

void ViewerShell::KeyB() {
    Selection& selection = session_.selection;
    // Recorded even without a selection, as KeyV does with its own letter, so InfoKey tells which
    // of the two views was asked for last.
    selection.InfoKey = 'B';
    if (const Instance* primary = session_.level.Find(selection.PrimarySelection)) {
        session_.ui.ConsoleClear();
        ShowObjectInfo(session_.ui, *primary);
    } else {
        // Without a selection the console is cleared only if it is already open.
        if (session_.ui.ConsoleIsOpen()) session_.ui.ConsoleClear();
        ConsolePrint(session_.ui, "No selection");
    }
}

void ViewerShell::KeyV() {
    session_.selection.InfoKey = 'V';
    // A selection is shown in the console, which this opens; without one an open console empties.
    if (session_.level.Find(session_.selection.PrimarySelection) || session_.ui.ConsoleIsOpen())
        session_.ui.ConsoleClear();
    ShowSelectionInfo();
}

void ViewerShell::ShowSelectionInfo() {
    // The namespace is needed because the member of the same name hides the free function.
    korvex::ShowSelectionInfo(session_);
}

void ViewerShell::JumpToObject(const std::string& name) {
    questions_.Show(edits_.Apply([&] { return korvex::JumpToObject(session_, name); }));
    platform_.FocusMainWindow();
}

void ViewerShell::ValueButton() {
    questions_.Show(edits_.Apply([&] { return ConsoleValueButton(session_, edits_.context().knownValues); }));
}

// The result of the jump is not shown, unlike in JumpToObject; Done is returned because Apply
// expects an EditResult.
void ViewerShell::JumpToPrevious() {
    edits_.Apply([&] {
        korvex::JumpToPrevious(session_);
        return EditResult::Done();
    });
    platform_.FocusMainWindow();
}

// Every pointer event has to pass through here, even where only a button changes. OnMouseMove
// takes its distance from the last stored position, so a missed event would make the next distance
// too large.
void ViewerShell::StoreMouse(int x, int y) {
    state.previousMouseX = state.mouseX;
    state.previousMouseY = state.mouseY;
    state.mouseX = x;
    state.mouseY = y;
}

void ViewerShell::OnMouseMove(int x, int y, const MouseButtons& buttons) {
    NoteModifiers(KeyModifiers{buttons.ctrl, buttons.shift, buttons.alt});
    StoreMouse(x, y);
    if (state.dragRect.active) {
        state.dragRect.currentX = x;
        state.dragRect.currentY = y;
    }
    const int dx = state.mouseX - state.previousMouseX;
    const int dy = state.mouseY - state.previousMouseY;
    const bool flying = session_.flags.MouseLook;

    // At most one of the two branches runs: this one needs mouse look and the middle button off,
    // the one below needs one of them on.
    if (buttons.right && !buttons.middle && !flying &&
        session_.level.Find(session_.selection.PrimarySelection)) {
        // The first move after a jump of the pointer is dropped and clears the flag, so that the
        // jump does not shift the selection.
        if (state.SkipNextMouseMove) {
            state.SkipNextMouseMove = false;
        } else {
            Drag(dx, dy, buttons);
        }
    }
    // Mouse look needs the window to have the focus, the middle button does not. The pointer is
    // centred again only when MouseLookMove returns true.
    if ((flying && state.WindowFocused) || buttons.middle) {
        if (MouseLookMove(session_.viewer, state.SkipNextMouseMove, dx, dy, buttons.shift))
            platform_.CentreCursor();
    }
}

TerrainHeightQuery ViewerShell::TerrainHeight() {
    return LevelTerrainHeight(session_);
}

void ViewerShell::AxisHint(int vk, bool pressed) {
    // Asks the platform for the keys directly, so digits that never entered KeyState, such as
    // those pressed with Ctrl, count too.
    const bool oneToThree =
        platform_.KeyDown(vk::Digit(1)) || platform_.KeyDown(vk::Digit(2)) || platform_.KeyDown(vk::Digit(3));
    // Shift becomes 0 and the digits 1 to 6 keep their numbers. Callers pass only keys accepted by
    // IsAxisKey, so no other value arises.
    const int key = vk == vk::kShift ? 0 : vk - vk::Digit(0);
    AxisKeyHint(session_, key, pressed, state.modifiers.shift, oneToThree);
}

void ViewerShell::Drag(int dx, int dy, const MouseButtons& buttons) {
    DragKeys keys;
    keys.shift = buttons.shift;
    keys.ctrl = buttons.ctrl;
    // Entry 0 stands for the key 1, entry 5 for the key 6.
    for (int i = 0; i < 6; ++i) keys.axis[i] = platform_.KeyDown(vk::Digit(i + 1));
    const ViewSize view = platform_.ClientSize();
    Record(DragStep(session_, edits_.history(), dx, dy, keys, view.width, TerrainHeight()));

    // The pointer wraps at the view's edges so that a drag can go on without end; the jump
    // is not a drag.
    int x = state.mouseX, y = state.mouseY;
    // In a view 800 wide, x 798 goes to 1 and x 0 goes to 797. Both targets lie outside the edge
    // zones, so the pointer does not bounce back at once. Only one direction wraps per move; in a
    // corner the other waits for a later move.
    if (x >= view.width - 2)
        x = 1;
    else if (x <= 0)
        x = view.width - 3;
    else if (y >= view.height - 2)
        y = 1;
    else if (y <= 0)
        y = view.height - 3;
    if (x == state.mouseX && y == state.mouseY) return;
    // The current and previous positions both take the new place, so the next distance is measured
    // from there.
    state.previousMouseX = state.mouseX = x;
    state.previousMouseY = state.mouseY = y;
    state.SkipNextMouseMove = true;
    platform_.MovePointer(x, y);
}

void ViewerShell::OnLeftDown(int x, int y) {
    StoreMouse(x, y);
    // With the mouse captured, the release reaches OnLeftUp even if the pointer has left the view
    // by then.
    platform_.SetMouseCapture(true);
    state.dragRect = DragRect{x, y, x, y, true};
}

void ViewerShell::OnLeftUp(int x, int y, const MouseButtons& buttons) {
    NoteModifiers(KeyModifiers{buttons.ctrl, buttons.shift, buttons.alt});
    StoreMouse(x, y);
    platform_.SetMouseCapture(false);
    state.dragRect.currentX = x;
    state.dragRect.currentY = y;
    if (!session_.flags.MouseLook) {
        ClickKeys keys;
        keys.ctrl = buttons.ctrl;
        keys.shift = buttons.shift;
        keys.alt = buttons.alt;
        // The click gets the finished rectangle and decides by it and the keys what to select. The
        // rectangle is therefore marked inactive only after this. During mouse look a click
        // selects nothing.
        edits_.Apply([&] {
            SelectionClick(session_, keys, state.dragRect, x, y, platform_.ClientSize(),
                           [this](int px, int py) { return platform_.PickPoint(px, py); });
            return EditResult::Done();
        });
    }
    state.dragRect.active = false;
}

void ViewerShell::OnLeftDoubleClick(int x, int y) {
    StoreMouse(x, y);
    KeyV();
}

void ViewerShell::OnRightDown(int x, int y) {
    StoreMouse(x, y);
    platform_.SetMouseCapture(true);
}

void ViewerShell::OnRightUp(int x, int y) {
    StoreMouse(x, y);
    platform_.SetMouseCapture(false);
}

void ViewerShell::OnMiddleDown(int x, int y) {
    StoreMouse(x, y);
    // Mouse look already holds the capture and hides the cursor. Leaving both alone here and in
    // OnMiddleUp keeps a middle click from ending them early.
    if (session_.flags.MouseLook) return;
    platform_.SetMouseCapture(true);
    platform_.SetCursorVisible(false);
}

void ViewerShell::OnMiddleUp(int x, int y) {
    StoreMouse(x, y);
    if (session_.flags.MouseLook) return;
    platform_.SetMouseCapture(false);
    // The window's own cursor comes back as soon as the pointer moves on another platform.
    platform_.SetCursorVisible(true);
}

// For switches whose menu mark has no field of its own in MenuContext. The mark is kept under the
// menu id, so the flag must be changed through here or the two part ways.
void ViewerShell::ToggleCarried(int id, bool& flag) {
    flag = !flag;
    state.carriedChecks[id] = flag;
}

bool ViewerShell::RequestExit() {
    // A close that does not go through returns false and stops the exit, before the placement is
    // saved or the quit is posted.
    if (!edits_.CloseLevel()) return false;
    platform_.SaveWindowPlacement();
    platform_.PostQuit(0);
    return true;
}

void ViewerShell::OnEndSignal() {
    // A drag still being summed belongs in the copy of the unsaved changes.
    edits_.CommitPending();
    // recovery may be null, in which case there is nothing to write.
    if (recovery) recovery->WriteNow();
}

void ViewerShell::LoadLevel(UiServices* choiceUi, const LevelFileSources* sources) {
    // A drag still being summed is an edit the close asks about.
    edits_.CommitPending();
    // Sources passed in apply to this load only; a null pointer means the shell's own.
    LoadLevelCommand(session_, platform_.CompressionSupported(), sources ? *sources : sources_, choiceUi);
}

MenuContext ViewerShell::CurrentMenuContext() {
    const RenderFlags& f = session_.flags;
    MenuContext c;
    c.levelLoaded = session_.levelState != LevelState::NoLevel;
    c.selectionEmpty = session_.selection.SelectionSet.empty();
    UndoHistory& history = edits_.history();
    c.canUndo = history.CanUndo();
    c.canRedo = history.CanRedo();
    c.undoText = history.UndoText();
    c.redoText = history.RedoText();
    c.hasBookmarks = session_.bookmarks.HasBookmarks();
    c.fullscreen = state.Fullscreen;
    c.loadedAllInsts = session_.level.loadedAllInsts;
    c.rotateLocal = f.RotateLocal;
    c.displayFPS = f.DisplayFPS;
    c.displayLocation = f.DisplayLocation;
    c.fog = f.Fog;
    c.terrainShadows = f.TerrainShadows;
    c.objectShadows = f.ObjectShadows;
    c.drawTerrainInsts = f.DrawTerrainInsts;
    c.alternatePickingHack = f.AlternatePickingHack;
    c.helpVisible = f.HelpVisible;
    c.visibilityMask = f.VisibilityMask;
    // The copy comes first and the entries below overwrite it, so for those switches the flag
    // decides and not a stored mark.
    c.carriedChecks = state.carriedChecks;
    // The marks of the switches the edit commands set follow their state.
    c.carriedChecks[cmd::kConstrainToTerrain] = f.ConstrainToTerrain;
    c.carriedChecks[cmd::kHighlightSelection] = f.HighlightSelection;
    c.carriedChecks[cmd::kZBufferSelection] = f.ZBufferSelection;
    c.carriedChecks[cmd::kNonVisibleWireframe] = f.NonVisibleWireframe;
    c.carriedChecks[cmd::kAutoMoveSubobjects] = f.AutoMoveSubobjects;
    // A command is enabled when its unavailable function returns no reason. Commands without a
    // menu id or without that function get no entry.
    for (const EditCommand& command : EditCommands())
        if (command.menuId && command.unavailable)
            c.commandEnabled[command.menuId] = command.unavailable(edits_.context()).empty();
    return c;
}

void ViewerShell::OnCommand(int id) {
    // Edit commands come from their own table and return here, so their ids need no case below.
    if (const EditCommand* command = FindEditCommandByMenu(id)) {
        RunEdit(*command);
        return;
    }
    RenderFlags& f = session_.flags;
    switch (id) {
        case cmd::kLoadLevel:
            LoadLevel();
            break;
        case cmd::kCloseLevel:
            edits_.CloseLevel();
            break;
        case cmd::kExportSelection:
            ExportSelection3ds(session_);
            break;
        case cmd::kExportFullObject:
            ExportFullObject3ds(session_);
            break;
        case cmd::kExportGltf:
            ExportSelectionGltf(session_, false);
            break;
        case cmd::kExportGltfHelpers:
            ExportSelectionGltf(session_, true);
            break;
        case cmd::kExit:
            RequestExit();
            break;
        case cmd::kWalkingMode:
            ToggleCarried(id, f.WalkingMode);
            break;
        case cmd::kChangeViewerSpeed:
            break;
        case cmd::kFullscreenMode:
            // Set, not flipped as for Alt+Enter, so choosing the entry twice before the next idle
            // step still switches once. ApplyFullscreenRequest does the work.
            state.FullscreenToggleRequest = true;
            break;
        case cmd::kToggleMenubar:
            ToggleMenuBar();
            break;
        case cmd::kDisplayFPS:
            f.DisplayFPS = !f.DisplayFPS;
            break;
        case cmd::kDisplayLocation:
            f.DisplayLocation = !f.DisplayLocation;
            break;
        case cmd::kFog:
            f.Fog = !f.Fog;
            break;
        case cmd::kTerrainShadows:
            f.TerrainShadows = !f.TerrainShadows;
            break;
        case cmd::kObjectShadows:
            f.ObjectShadows = !f.ObjectShadows;
            break;
        case cmd::kFreezeFrustum:
            ToggleCarried(id, f.FreezeFrustum);
            break;
        case cmd::kDrawTerrainObjects:
            f.DrawTerrainInsts = !f.DrawTerrainInsts;
            break;
        case cmd::kDrawOutline:
            ToggleCarried(id, f.DrawOutline);
            break;
        case cmd::kFreezeUpdate:
            ToggleCarried(id, f.FreezeUpdate);
            break;
        case cmd::kAlternateSelection:
            f.AlternatePickingHack = !f.AlternatePickingHack;
            break;
        case cmd::kOnscreenHelp:
            f.HelpVisible = !f.HelpVisible;
            break;
        case cmd::kAbout:
            platform_.ShowAbout();
            break;
        default:
            break;
    }
}

void ViewerShell::MovementStep(float frameTime) {
    const auto& k = state.KeyState;
    MovementKeys held;
    held.w = k[vk::Letter('W')];
    held.s = k[vk::Letter('S')];
    held.x = k[vk::Letter('X')];
    held.a = k[vk::Letter('A')];
    held.d = k[vk::Letter('D')];
    held.space = k[vk::kSpace];
    held.q = k[vk::Letter('Q')];
    held.z = k[vk::Letter('Z')];
    // Taken from the modifiers, because OnKeyDown returns for Ctrl before it would be entered in
    // KeyState.
    held.ctrl = state.modifiers.ctrl;
    Viewer& viewer = session_.viewer;
    std::function<float(float, float)> ground;
    // Without terrain there is no ground to walk on; the eye then keeps its height.
    const TerrainHeightQuery height = TerrainHeight();
    if (session_.flags.WalkingMode && height(viewer.ViewerPosition.x, viewer.ViewerPosition.y))
        ground = [height](float x, float y) { return height(x, y).value_or(0.0f); };
    ApplyMovementKeys(viewer, held, frameTime, session_.flags.WalkingMode, ground);
}

bool ViewerShell::ApplyFullscreenRequest() {
    if (!state.FullscreenToggleRequest) return true;
    // Cleared before the switch is tried, so a failed attempt is not repeated.
    state.FullscreenToggleRequest = false;
    // Saved only on the way into fullscreen, so that the stored placement is that of the window.
    if (!state.Fullscreen) platform_.SaveWindowPlacement();
    LogPrintf("\n\n    KillGLWindow\n    ============\n");
    state.Fullscreen = !state.Fullscreen;
    LogPrintf("\n\n    CreateGLWindow\n    ==============\n");
    if (!platform_.SetFullscreen(state.Fullscreen)) return false;
    // A new window comes with its menu bar and status bar.
    platform_.SetMenuBarShown(true);
    state.SkipNextMouseMove = true;
    return true;
}

// Runs one step: movement, then the recovery tick, then a waiting fullscreen switch. It returns
// false after Alt+F4 or when the switch fails; in the first case the rest of the step is still
// carried out.
bool ViewerShell::IdleStep(float frameTime) {
    MovementStep(frameTime);
    const bool keepRunning = !state.altF4Pressed;
    if (recovery) recovery->Tick();
    if (!ApplyFullscreenRequest()) return false;
    return keepRunning;
}

}  // namespace korvex::shell
