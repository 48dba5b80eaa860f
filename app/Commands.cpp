#include "app/Commands.h"

#include <algorithm>
#include <functional>

#include "edit/Bookmarks.h"
#include "edit/InstanceProperties.h"
#include "edit/ObjectOperations.h"
#include "edit/TransformTools.h"
#include "edit/ValueEditor.h"
#include "export/Export3ds.h"
#include "export/GltfExport.h"
#include "export/LevelInfo.h"
#include "export/ObjectInfo.h"
#include "level/Camera.h"
#include "level/LevelClose.h"
#include "level/LevelCommands.h"
#include "level/LevelSave.h"
#include "level/SubObjects.h"
#include "platform/VirtualKeys.h"
#include "ui/Log.h"
#include "ui/UiServices.h"

namespace korvex::shell {

namespace {

bool IsAxisKey(int vk) {
    return (vk >= vk::Digit(1) && vk <= vk::Digit(6)) || vk == vk::kShift;
}

}  // namespace

std::pair<size_t, size_t> ConsoleWordAt(std::u32string_view text, size_t position) {
    auto blank = [](char32_t c) { return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n'; };
    if (position >= text.size() || blank(text[position])) return {position, position};
    size_t first = position, last = position;
    while (first > 0 && !blank(text[first - 1])) --first;
    while (last < text.size() && !blank(text[last])) ++last;
    return {first, last};
}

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

long ConsoleControlPosition(std::string_view crlfText, size_t pos) {
    size_t end = std::min(pos, crlfText.size());
    while (end > 0 && end < crlfText.size() && (static_cast<unsigned char>(crlfText[end]) & 0xC0) == 0x80)
        --end;
    if (end > 0 && end < crlfText.size() && crlfText[end - 1] == '\r' && crlfText[end] == '\n') --end;
    long characters = 0;
    for (size_t i = 0; i < end; ++i) {
        const auto byte = static_cast<unsigned char>(crlfText[i]);
        const bool continuation = (byte & 0xC0) == 0x80;
        const bool pairedReturn = byte == '\r' && i + 1 < crlfText.size() && crlfText[i + 1] == '\n';
        if (!continuation && !pairedReturn) ++characters;
    }
    return characters;
}

std::string JumpNameFromSelection(std::string_view selection) {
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

ViewerShell::ViewerShell(Session& session, ShellPlatform& platform, UndoHistory& history, LaterActions& later,
                         LevelFileSources sources)
    : session_(session),
      platform_(platform),
      history_(history),
      later_(later),
      sources_(std::move(sources)) {}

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
        state.SkipNextMouseMove = true;
        platform_.CentreCursor();
    } else {
        flags.MouseLook = false;
        platform_.SetMouseCapture(false);
        platform_.SetCursorVisible(true);
    }
}

void ViewerShell::ToggleMenuBar() {
    if (!state.Fullscreen) return;
    state.SkipNextMouseMove = true;
    platform_.SetMenuBarShown(!platform_.MenuBarShown());
}

KeyModifiers ModifiersAfterKey(int vk, KeyModifiers modifiers, bool pressed) {
    if (vk == vk::kControl) modifiers.ctrl = pressed;
    if (vk == vk::kShift) modifiers.shift = pressed;
    if (vk == vk::kMenu) modifiers.alt = pressed;
    return modifiers;
}

void ViewerShell::AltKeyDown(int vk) {
    if (vk == vk::kF4) state.altF4Pressed = true;
    if (vk == vk::kReturn) {
        if (!state.altEnterHeld) state.FullscreenToggleRequest = !state.FullscreenToggleRequest;
        state.altEnterHeld = true;
    }
}

void ViewerShell::OnKeyDown(int vk, KeyModifiers modifiers) {
    if (vk < 0 || vk > 255) return;
    RenderFlags& flags = session_.flags;
    state.modifiers = ModifiersAfterKey(vk, modifiers, true);
    const bool shift = state.modifiers.shift;
    if (state.modifiers.alt && !state.modifiers.ctrl) {
        AltKeyDown(vk);
        return;
    }

    if (state.modifiers.ctrl) {
        switch (vk) {
            case vk::kF2:
                ToggleBookmark(session_);
                break;
            case vk::kDelete:
                if (shift) korvex::DeleteMeshes(session_, &history_);
                break;
            case vk::Letter('C'):
                CloneSelection(session_, &history_);
                break;
            case vk::Letter('G'):
                GotoLocation(session_);
                break;
            case vk::Letter('I'):
                EditInstanceProperties(session_, &history_);
                break;
            case vk::Letter('O'):
                LoadLevel();
                break;
            case vk::Letter('W'):
                Warp(session_, history_, TerrainHeight());
                break;
            case vk::Letter('Y'):
                history_.Redo();
                break;
            case vk::Letter('Z'):
                if (shift)
                    history_.Redo();
                else
                    history_.Undo();
                break;
            default:
                if (vk >= vk::Digit(1) && vk <= vk::Digit(6) && !flags.HelpVisible)
                    session_.viewer.ViewerSpeed = kViewerSpeeds[vk - vk::Digit(1)];
                break;
        }
        return;
    }

    state.KeyState[static_cast<size_t>(vk)] = true;

    switch (vk) {
        case vk::kDelete:
            DeleteSelection(session_, &history_);
            break;
        case vk::kEscape:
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
        case vk::kF2:
            NextBookmark(session_);
            break;
        case vk::kF6:
            ToggleRotateLocal(session_);
            break;
        case vk::kF11:
            ToggleMenuBar();
            break;
        case vk::kF12:
            EditInstanceProperties(session_, &history_);
            break;
        case vk::kAdd:
            ScaleSelection(session_, history_, true);
            break;
        case vk::kSubtract:
            ScaleSelection(session_, history_, false);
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

    if (flags.HelpVisible && vk >= vk::Digit(1) && vk <= vk::Digit(5)) flags.HelpPage = vk - vk::Digit(0);
}

void ViewerShell::OnKeyUp(int vk, KeyModifiers modifiers) {
    if (vk < 0 || vk > 255) return;
    state.modifiers = ModifiersAfterKey(vk, modifiers, false);
    if (vk == vk::kReturn) state.altEnterHeld = false;
    state.KeyState[static_cast<size_t>(vk)] = false;
    if (!session_.flags.HelpVisible && IsAxisKey(vk)) AxisHint(vk, false);
}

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
    selection.InfoKey = 'B';
    if (const Instance* primary = session_.level.Find(selection.PrimarySelection)) {
        session_.ui.ConsoleClear();
        ShowObjectInfo(session_.ui, *primary);
    } else {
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
    korvex::ShowSelectionInfo(session_);
}

void ViewerShell::JumpToObject(const std::string& name) {
    korvex::JumpToObject(session_, name);
    platform_.FocusMainWindow();
}

void ViewerShell::ValueButton() {
    ConsoleValueButton(session_, &history_, knownValues);
}

void ViewerShell::JumpToPrevious() {
    korvex::JumpToPrevious(session_);
    platform_.FocusMainWindow();
}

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

    if (buttons.right && !buttons.middle && !flying &&
        session_.level.Find(session_.selection.PrimarySelection)) {
        if (state.SkipNextMouseMove) {
            state.SkipNextMouseMove = false;
        } else {
            Drag(dx, dy, buttons);
        }
    }
    if ((flying && state.WindowFocused) || buttons.middle) {
        if (MouseLookMove(session_.viewer, state.SkipNextMouseMove, dx, dy, buttons.shift))
            platform_.CentreCursor();
    }
}

TerrainHeightQuery ViewerShell::TerrainHeight() {
    return LevelTerrainHeight(session_);
}

void ViewerShell::AxisHint(int vk, bool pressed) {
    const bool oneToThree =
        platform_.KeyDown(vk::Digit(1)) || platform_.KeyDown(vk::Digit(2)) || platform_.KeyDown(vk::Digit(3));
    const int key = vk == vk::kShift ? 0 : vk - vk::Digit(0);
    AxisKeyHint(session_, key, pressed, state.modifiers.shift, oneToThree);
}

void ViewerShell::Drag(int dx, int dy, const MouseButtons& buttons) {
    DragKeys keys;
    keys.shift = buttons.shift;
    keys.ctrl = buttons.ctrl;
    for (int i = 0; i < 6; ++i) keys.axis[i] = platform_.KeyDown(vk::Digit(i + 1));
    const ViewSize view = platform_.ClientSize();
    DragStep(session_, history_, dx, dy, keys, view.width, TerrainHeight());

    // The pointer wraps at the view's edges so that a drag can go on without end; the jump
    // is not a drag.
    int x = state.mouseX, y = state.mouseY;
    if (x >= view.width - 2)
        x = 1;
    else if (x <= 0)
        x = view.width - 3;
    else if (y >= view.height - 2)
        y = 1;
    else if (y <= 0)
        y = view.height - 3;
    if (x == state.mouseX && y == state.mouseY) return;
    state.previousMouseX = state.mouseX = x;
    state.previousMouseY = state.mouseY = y;
    state.SkipNextMouseMove = true;
    platform_.MovePointer(x, y);
}

void ViewerShell::OnLeftDown(int x, int y) {
    StoreMouse(x, y);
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
        SelectionClick(
            session_, keys, state.dragRect, x, y, platform_.ClientSize(),
            [this](int px, int py) { return platform_.PickPoint(px, py); });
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

void ViewerShell::ToggleCarried(int id, bool& flag) {
    flag = !flag;
    state.carriedChecks[id] = flag;
}

bool ViewerShell::RequestExit() {
    if (!CloseLevel(session_)) return false;
    platform_.SaveWindowPlacement();
    platform_.PostQuit(0);
    return true;
}

void ViewerShell::OnEndSignal() {
    // A drag still being summed belongs in the copy of the unsaved changes.
    history_.CommitPending();
    if (recovery) recovery->WriteNow();
}

void ViewerShell::LoadLevel(UiServices* choiceUi, const LevelFileSources* sources) {
    LoadLevelCommand(session_, platform_.CompressionSupported(), sources ? *sources : sources_, choiceUi);
}

MenuContext ViewerShell::CurrentMenuContext() {
    const RenderFlags& f = session_.flags;
    MenuContext c;
    c.levelLoaded = session_.levelState != LevelState::NoLevel;
    c.selectionEmpty = session_.selection.SelectionSet.empty();
    c.canUndo = history_.CanUndo();
    c.canRedo = history_.CanRedo();
    c.undoText = history_.UndoText();
    c.redoText = history_.RedoText();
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
    c.carriedChecks = state.carriedChecks;
    return c;
}

void ViewerShell::OnCommand(int id) {
    RenderFlags& f = session_.flags;
    using A = LaterActions::Action;
    switch (id) {
        case cmd::kLoadLevel:
            LoadLevel();
            break;
        case cmd::kCloseLevel:
            CloseLevel(session_);
            break;
        case cmd::kSaveLevel:
            SaveLevelCommand(session_);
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
        case cmd::kUndo:
            history_.Undo();
            break;
        case cmd::kRedo:
            history_.Redo();
            break;
        case cmd::kDelete:
            DeleteSelection(session_, &history_);
            break;
        case cmd::kClone:
            CloneSelection(session_, &history_);
            break;
        case cmd::kWarp:
            Warp(session_, history_, TerrainHeight());
            break;
        case cmd::kConstrainToTerrain:
            ToggleCarried(id, f.ConstrainToTerrain);
            break;
        case cmd::kHighlightSelection:
            ToggleCarried(id, f.HighlightSelection);
            break;
        case cmd::kZBufferSelection:
            ToggleCarried(id, f.ZBufferSelection);
            break;
        case cmd::kNextBookmark:
            NextBookmark(session_);
            break;
        case cmd::kToggleBookmark:
            ToggleBookmark(session_);
            break;
        case cmd::kRotateAroundLocal:
            f.RotateLocal = !f.RotateLocal;
            break;
        case cmd::kEditInstance:
            EditInstanceProperties(session_, &history_);
            break;
        case cmd::kGotoLocation:
            GotoLocation(session_);
            break;
        case cmd::kCenterOnPrimary:
            CenterOnSelection(session_, true);
            break;
        case cmd::kCenterOnSelection:
            CenterOnSelection(session_, false);
            break;
        case cmd::kWalkingMode:
            ToggleCarried(id, f.WalkingMode);
            break;
        case cmd::kChangeViewerSpeed:
            break;
        case cmd::kFullscreenMode:
            state.FullscreenToggleRequest = true;
            break;
        case cmd::kToggleMenubar:
            ToggleMenuBar();
            break;
        case cmd::kNonVisibleWireframe:
            ToggleCarried(id, f.NonVisibleWireframe);
            break;
        case cmd::kShowNormal:
            f.VisibilityMask ^= category::kNormal;
            break;
        case cmd::kShowClasses:
            f.VisibilityMask ^= category::kClass;
            break;
        case cmd::kShowInvisible:
            f.VisibilityMask ^= category::kInvisible;
            break;
        case cmd::kShowDollar:
            f.VisibilityMask ^= category::kDollar;
            break;
        case cmd::kShowOcclusion:
            f.VisibilityMask ^= category::kOcclusion;
            break;
        case cmd::kShowOther:
            f.VisibilityMask ^= category::kOther;
            break;
        case cmd::kInsertTriggerCube:
            InsertTrigger(session_, history_, TriggerShape::Cube, TerrainHeight());
            break;
        case cmd::kInsertTriggerDiamond:
            InsertTrigger(session_, history_, TriggerShape::Diamond, TerrainHeight());
            break;
        case cmd::kInsertTriggerSphere:
            InsertTrigger(session_, history_, TriggerShape::Sphere, TerrainHeight());
            break;
        case cmd::kCopyMesh:
            korvex::CopyMesh(session_, &history_);
            break;
        case cmd::kDeleteMeshes:
            korvex::DeleteMeshes(session_, &history_);
            break;
        case cmd::kSelectSubobjects:
            if (korvex::SelectSubobjects(session_)) CenterOnSelection(session_, false);
            break;
        case cmd::kAutoMoveSubobjects: {
            MessageAnswer a = session_.ui.ShowMessageBox(
                "Note: this action will commit all undoable actions.\nDo you want to continue?", "Message",
                MessageButtons::YesNo);
            if (a != MessageAnswer::Yes) break;
            history_.ClearUndoHistory();
            if (f.AutoMoveSubobjects) {
                f.AutoMoveSubobjects = false;
                ClearSubObjectLinks(session_.level);
            } else {
                f.AutoMoveSubobjects = true;
                RecalculateSubObjects(session_, true);
            }
            state.carriedChecks[id] = f.AutoMoveSubobjects;
            break;
        }
        case cmd::kRecalculateSubobjects:
            if (!f.AutoMoveSubobjects) break;
            ClearSubObjectLinks(session_.level);
            RecalculateSubObjects(session_, true);
            break;
        case cmd::kRegenerateTerrain:
            later_.Run(A::RegenerateTerrain);
            break;
        case cmd::kExtractLevelInfo:
            session_.ui.ShowMessageBox(
                FormatText(
                    "The following information will be saved to \"%s\":\n- List of all models and their "
                    "info (positions, ...)\n- List of all objects in level\n- Valuetable (Quenmire "
                    "script)\n- PID entries (texture info)\n- Misc stuff",
                    StartDirectory().c_str()),
                "Export Level Info", MessageButtons::Ok);
            if (!session_.loadOptions.LoadAllInsts)
                session_.ui.ShowMessageBox(
                    "NOTE: extracted information may be incorrect because not all models\nwere loaded. To "
                    "load "
                    "all models, select the \"load non-visual objects\"\noption in the load level dialog.\n",
                    "NOTE", MessageButtons::Ok);
            if (std::string error; !ExportLevelInfo(session_, StartDirectory(), &error))
                session_.ui.ShowMessageBox("Could not export the level information: " + error, "ERROR",
                                           MessageButtons::Ok);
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
    state.FullscreenToggleRequest = false;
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

bool ViewerShell::IdleStep(float frameTime) {
    MovementStep(frameTime);
    const bool keepRunning = !state.altF4Pressed;
    if (recovery) recovery->Tick();
    if (!ApplyFullscreenRequest()) return false;
    return keepRunning;
}

}  // namespace korvex::shell
