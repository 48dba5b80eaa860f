#include "app/MainFrame.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/AppDialogs.h"
#include "app/ConsoleWindow.h"
#include "app/IdleDrawing.h"
#include "app/LevelChoice.h"
#include "app/WxUi.h"
#include "export/PngFile.h"
#include "level/LevelLoad.h"
#include "platform/GlCanvas.h"
#include "platform/MenuShortcuts.h"
#include "platform/MessageBoxes.h"
#include "platform/PlatformKeys.h"
#include "platform/SwapInterval.h"
#include "platform/WxText.h"
#include "render/Renderer.h"
#include "ui/Log.h"
#include "ui/Version.h"
#include "ui/VirtualKeys.h"

namespace korvex::shell {

namespace {

constexpr int kStatusBarId = 101;
// The toolkit takes item ids below 0x7fff only; the commands keep their own numbers.
constexpr int kMenuIdOffset = 30000;
int ToolkitId(int command) {
    return command - kMenuIdOffset;
}
int CommandOf(int toolkitId) {
    return toolkitId + kMenuIdOffset;
}
constexpr double kConsoleMoveSettle = 0.3;  // seconds without moves before the position is stored
constexpr int kWakeMilliseconds = 100;      // the waiting view's ticks (status texts revert after 1.5 s)
// The shortest time between frames, in refresh periods: below one, so that frames a working
// swap interval paces are never held back by the clock's jitter.
constexpr double kFramePacing = 0.9;

// The name part of an item's text. The toolkit would turn a shortcut after a tab into a key
// binding of its own, so the shortcut goes into the shortcut column as plain text (keys are
// handled by the key handler, as they always were).
wxString MenuLabel(const std::string& text) {
    return platform::ToWx(text.substr(0, text.find('\t')));
}

void ShowShortcut(wxMenuItem& item, const std::string& text) {
    const size_t tab = text.find('\t');
    if (tab == std::string::npos) return;
    const std::string shortcut = text.substr(tab + 1);
    // Where the column cannot take it, the shortcut stands beside the name.
    if (!platform::ShowShortcutText(item, shortcut))
        item.SetItemLabel(platform::ToWx(text.substr(0, tab) + "    " + shortcut));
}

wxMenu* BuildPopup(const std::vector<MenuNode>& nodes, std::map<int, wxMenuItem*>& items) {
    auto* menu = new wxMenu;
    for (const MenuNode& n : nodes) {
        switch (n.kind) {
            case MenuNode::Kind::Separator:
                menu->AppendSeparator();
                break;
            case MenuNode::Kind::Popup:
                menu->AppendSubMenu(BuildPopup(n.children, items), MenuLabel(n.text));
                break;
            case MenuNode::Kind::Item: {
                wxMenuItem* item = menu->Append(ToolkitId(n.id), MenuLabel(n.text), wxEmptyString,
                                                IsCheckItem(n.id) ? wxITEM_CHECK : wxITEM_NORMAL);
                if (IsCheckItem(n.id)) item->Check(n.checkedInResource);
                ShowShortcut(*item, n.text);
                items[n.id] = item;
                break;
            }
        }
    }
    return menu;
}

class LevelDropTarget : public wxFileDropTarget {
public:
    explicit LevelDropTarget(MainFrame& frame) : frame_(frame) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        if (files.empty()) return false;
        const std::string path = platform::FromWx(files[0]);
        if (SwpChoiceForLevelFile(path).empty()) return false;
        // The load asks questions; they wait until the drop has finished.
        frame_.CallAfter([this, path] { frame_.OpenDroppedFile(path); });
        return true;
    }

private:
    MainFrame& frame_;
};

}  // namespace

MainFrame::MainFrame(Session& session, Renderer& renderer, WxUi& ui, LaterActions& later)
    : wxFrame(nullptr, wxID_ANY, kMainWindowTitle, wxPoint(0, 0), wxDefaultSize),
      session_(session),
      renderer_(renderer),
      ui_(ui),
      later_(later) {
    LogPrintf("\n\n    CreateGLWindow\n    ==============\n");
    BuildMenuBar();
    wxStatusBar* status = CreateStatusBar(1, wxSTB_DEFAULT_STYLE, kStatusBarId);
    const int flat[1] = {wxSB_FLAT};
    status->SetStatusStyles(1, flat);
    status->SetStatusText("Ready");
    SetStatusBarPane(-1);  // menu help is shown by the menu handlers below

    canvas_ = platform::GlCanvas::Create(this);
    if (!canvas_) return;
    SetClientSize(800, 600);
    canvas_->SetDropTarget(new LevelDropTarget(*this));

    Bind(wxEVT_MENU, [this](wxCommandEvent& e) {
        if (shell_) shell_->OnCommand(CommandOf(e.GetId()));
    });
    // Greyed items are never highlighted here and send no highlight event, so a menu opens
    // showing the greyed item's help; leaving an item (its highlight with no id) goes back to it.
    Bind(wxEVT_MENU_OPEN, [this](wxMenuEvent& e) {
        RefreshMenuStates();
        // A submenu opens while its own item is highlighted; that item's help stays.
        if (!e.GetMenu() || !e.GetMenu()->GetParent()) OnMenuHighlight(kNoMenuItem);
    });
    Bind(wxEVT_MENU_HIGHLIGHT, [this](wxMenuEvent& e) {
        const int id = e.GetMenuId();
        OnMenuHighlight(id == wxID_ANY ? kNoMenuItem : id > 0 ? CommandOf(id) : 0);
    });
    Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent&) { OnMenuClosed(); });
    Bind(wxEVT_IDLE, &MainFrame::OnIdle, this);
    wakeTimer_.SetOwner(this);
    Bind(wxEVT_TIMER, [](wxTimerEvent&) { wxWakeUpIdle(); });
    Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
    Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
        if (shell_) shell_->OnMinimised(e.IsIconized());
        e.Skip();
    });
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
        if (!e.GetActive() && shell_) shell_->OnKillFocus();
        e.Skip();
    });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
        TrackNormalRect();
        e.Skip();
    });
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        TrackNormalRect();
        refreshRate_ = 0.0;  // it may stand on another screen now
        e.Skip();
    });
    Bind(wxEVT_DISPLAY_CHANGED, [this](wxDisplayChangedEvent& e) {
        refreshRate_ = 0.0;
        e.Skip();
    });

    canvas_->Bind(wxEVT_KEY_DOWN, &MainFrame::OnKeyDown, this);
    canvas_->Bind(wxEVT_KEY_UP, &MainFrame::OnKeyUp, this);
    canvas_->Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        if (shell_) shell_->OnSetFocus();
        e.Skip();
    });
    canvas_->Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        if (shell_) shell_->OnKillFocus();
        e.Skip();
    });
    canvas_->Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC validate(canvas_);
        // While a dialog runs its own loop no frame is drawn; the view uncovered by a closing
        // dialog shows the last frame again, as the About dialog's moves always did.
        if (platform::ModalScope::Active() && glReady_ && MakeCurrent()) canvas_->SwapBuffers();
    });
    canvas_->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    for (const auto& type : {wxEVT_MOTION, wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK,
                             wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP})
        canvas_->Bind(type, &MainFrame::OnMouse, this);
}

MainFrame::~MainFrame() = default;

void MainFrame::BuildMenuBar() {
    auto* bar = new wxMenuBar;
    for (const MenuNode& popup : MainMenu())
        bar->Append(BuildPopup(popup.children, items_), MenuLabel(popup.text));
    SetMenuBar(bar);
}

void MainFrame::RefreshMenuStates() {
    if (!shell_) return;
    const MenuContext context = shell_->CurrentMenuContext();
    for (const auto& [id, item] : items_) {
        const MenuItemState s = ItemState(id, context);
        item->Enable(s.enabled);
        if (item->IsCheckable()) item->Check(s.checked);
    }
}

void MainFrame::OnMenuHighlight(int id) {
    if (!shell_ || !GetStatusBar()) return;
    menuHelpShown_ = true;
    GetStatusBar()->SetStatusText(platform::ToWx(HighlightHelp(id, shell_->CurrentMenuContext())));
}

void MainFrame::OnMenuClosed() {
    if (!menuHelpShown_) return;
    menuHelpShown_ = false;
    if (GetStatusBar()) GetStatusBar()->SetStatusText(platform::ToWx(normalStatus_));
}

void MainFrame::SetNormalStatus(const std::string& text) {
    normalStatus_ = text;
    // While the menu help shows, the new text waits for the menu to close.
    if (!menuHelpShown_ && GetStatusBar()) GetStatusBar()->SetStatusText(platform::ToWx(text));
}

void MainFrame::RestoreWindowPlacement() {
    if (auto bytes = session_.settings.ReadWindowPlacement(kWindowPlacementSize)) {
        if (auto p = DecodeWindowPlacement(*bytes)) {
            const wxRect rect(p->left, p->top, static_cast<int>(p->Width()), static_cast<int>(p->Height()));
            // A placement on a monitor that is gone would put the window out of reach.
            if (wxDisplay::GetFromPoint(rect.GetTopLeft() + wxPoint(20, 20)) != wxNOT_FOUND) {
                SetSize(rect);
                normalRect_ = rect;
                Show();
                if (p->showCommand == WindowPlacement::Maximised) Maximize();
                return;
            }
        }
    }
    SetClientSize(800, 600);
    Move(0, 0);
    normalRect_ = GetRect();
    Show();
}

void MainFrame::TrackNormalRect() {
    if (IsShown() && !IsMaximized() && !IsIconized() && !IsFullScreen()) normalRect_ = GetRect();
}

void MainFrame::SaveWindowPlacement() {
    if (IsFullScreen()) return;
    WindowPlacement p;
    p.showCommand = IsIconized()    ? WindowPlacement::Minimised
                    : IsMaximized() ? WindowPlacement::Maximised
                                    : WindowPlacement::Normal;
    TrackNormalRect();
    p.left = normalRect_.GetLeft();
    p.top = normalRect_.GetTop();
    p.right = normalRect_.GetLeft() + normalRect_.GetWidth();
    p.bottom = normalRect_.GetTop() + normalRect_.GetHeight();
    session_.settings.WriteWindowPlacement(EncodeWindowPlacement(p));
}

bool MainFrame::MakeCurrent() {
    return canvas_ && canvas_->MakeCurrent();
}

bool MainFrame::TryInitGl() {
    if (glReady_) return MakeCurrent();
    if (glFailed_ || !MakeCurrent()) return false;
    std::string error;
    if (!renderer_.InitGL(&error)) {
        glFailed_ = true;
        LogPrintf("\n *** InitGL failed: %s ***", error.c_str());
        ui_.ShowMessageBox("Initialization Failed.", "ERROR", MessageButtons::Ok);
        return false;
    }
    glReady_ = true;
    swapIntervalSet_ = platform::RequestSwapIntervalOne();
    LogPrintf("\nSwap interval 1: %s", swapIntervalSet_ ? "true" : "false");
    // Compressed textures are never used, whatever the context offers.
    session_.loadOptions.UseCompressedTextures = false;
    canvas_->SetFocus();
    return true;
}

void MainFrame::RequestExitWhenIdle() {
    exitRequested_ = true;
    wxWakeUpIdle();
}

void MainFrame::TakeScreenshot(const std::string& path, int frames) {
    screenshotPath_ = path;
    screenshotFrames_ = frames;
}

ConsoleWindow& MainFrame::Console() {
    if (!console_) {
        ConsoleActions actions;
        actions.jumpToObject = [this](const std::string& selection) { JumpToObject(selection); };
        actions.jumpToPrevious = [this] {
            if (shell_) shell_->JumpToPrevious();
        };
        actions.updateValues = [this] {
            if (shell_) shell_->ValueButton();
        };
        actions.moved = [this](int x, int y) {
            pendingConsolePosition_ = wxPoint(x, y);
            consoleMovedAt_ = GetTime();
        };
        actions.closed = [this] {
            WritePendingConsolePosition(true);
            console_ = nullptr;
        };
        const wxPoint at(session_.settings.Get(setting::kConsoleX),
                         session_.settings.Get(setting::kConsoleY));
        console_ = new ConsoleWindow(this, at, std::move(actions));
        pendingConsolePosition_.reset();
        // The keys stay with the view: a window manager would otherwise focus the new window
        // after this function has given the focus back.
        console_->ShowWithoutActivating();
        if (canvas_) canvas_->SetFocus();
    }
    return *console_;
}

void MainFrame::CloseConsole() {
    WritePendingConsolePosition(true);
    if (console_) console_->Destroy();
    console_ = nullptr;
}

void MainFrame::WritePendingConsolePosition(bool now) {
    if (!pendingConsolePosition_) return;
    if (!now && GetTime() - consoleMovedAt_ < kConsoleMoveSettle) return;
    session_.settings.Set(setting::kConsoleX, pendingConsolePosition_->x);
    session_.settings.Set(setting::kConsoleY, pendingConsolePosition_->y);
    pendingConsolePosition_.reset();
}

void MainFrame::JumpToObject(const std::string& selection) {
    if (shell_) shell_->JumpToObject(JumpNameFromSelection(selection));
}

void MainFrame::OpenDroppedFile(const std::string& path) {
    if (!shell_ || platform::ModalScope::Active()) return;
    PresetLevelUi preset(ui_, SwpChoiceForLevelFile(path), false);
    shell_->LoadLevel(&preset);
}

bool MainFrame::KeyDown(int vk) const {
    return platform::AsyncKeyDown(vk);
}

void MainFrame::SetMouseCapture(bool captured) {
    if (!canvas_) return;
    if (captured && !canvas_->HasCapture()) canvas_->CaptureMouse();
    if (!captured && canvas_->HasCapture()) canvas_->ReleaseMouse();
}

void MainFrame::SetCursorVisible(bool visible) {
    if (canvas_) canvas_->SetCursor(visible ? wxNullCursor : wxCursor(wxCURSOR_BLANK));
}

void MainFrame::CentreCursor() {
    if (!canvas_) return;
    const wxPoint centre = canvas_->ScreenToClient(GetScreenRect().GetPosition() + GetSize() / 2);
    warpTarget_ = centre;
    canvas_->WarpPointer(centre.x, centre.y);
}

void MainFrame::MovePointer(int x, int y) {
    if (!canvas_) return;
    warpTarget_ = wxPoint(x, y);
    canvas_->WarpPointer(x, y);
}

void MainFrame::ConsoleScrollTop() {
    if (console_) console_->ScrollTop();
}

void MainFrame::ConsoleSetButtonText(const std::string& text) {
    if (console_) console_->SetValueButtonText(text);
}

ViewSize MainFrame::ClientSize() const {
    if (!canvas_) return {};
    const wxSize size = canvas_->PixelSize();
    return {size.x, size.y};
}

std::optional<PickHit> MainFrame::PickPoint(int x, int y) {
    if (!glReady_ || !MakeCurrent()) return std::nullopt;
    // Mouse positions are in window units; the view may have more pixels than that.
    const double scale = canvas_->GetContentScaleFactor();
    return renderer_.PickObject(static_cast<int>(x * scale), static_cast<int>(y * scale));
}

void MainFrame::SetMenuBarShown(bool shown) {
    if (GetMenuBar()) GetMenuBar()->Show(shown);
    if (GetStatusBar()) GetStatusBar()->Show(shown);
    SendSizeEvent();
}

bool MainFrame::MenuBarShown() const {
    return GetMenuBar() && GetMenuBar()->IsShown();
}

bool MainFrame::SetFullscreen(bool fullscreen) {
    // The canvas and its context stay: textures and display lists survive the switch.
    ShowFullScreen(fullscreen, wxFULLSCREEN_NOBORDER | wxFULLSCREEN_NOCAPTION);
    if (canvas_) canvas_->SetFocus();
    return true;
}

void MainFrame::ShowAbout() {
    RunAboutDialog(this);
}

void MainFrame::PostQuit(int exitCode) {
    if (quitting_) return;
    quitting_ = true;
    exitCode_ = exitCode;
    wxTheApp->ExitMainLoop();
}

void MainFrame::FocusMainWindow() {
    if (!IsActive()) Raise();
    if (canvas_) canvas_->SetFocus();
}

bool MainFrame::Dot3Available() const {
    return renderer_.dot3Supported;
}

bool MainFrame::CompressionSupported() const {
    return renderer_.textureCompressionSupported;
}

void MainFrame::OnClose(wxCloseEvent& event) {
    if (!event.CanVeto()) {
        PostQuit(0);
        return;
    }
    // The frame goes at shutdown, after the level; here it only asks.
    event.Veto();
    if (shell_ && !quitting_ && !platform::ModalScope::Active()) shell_->RequestExit();
}

namespace {

// Ctrl, Shift and Alt as the event says they were, never as the keyboard is now.
template <class Event>
KeyModifiers ModifiersOf(const Event& e) {
    return KeyModifiers{e.RawControlDown(), e.ShiftDown(), e.AltDown()};
}

}  // namespace

void MainFrame::OnKeyDown(wxKeyEvent& event) {
    const int vk = platform::VirtualKeyOf(event);
    if (vk < 0 || !shell_) {
        event.Skip();
        return;
    }
    const KeyModifiers modifiers = ModifiersOf(event);
    shell_->OnKeyDown(vk, modifiers);
    // Alt combinations also go on to the window system (menu mnemonics).
    if (modifiers.alt && !modifiers.ctrl) event.Skip();
}

void MainFrame::OnKeyUp(wxKeyEvent& event) {
    const int vk = platform::VirtualKeyOf(event);
    if (vk < 0 || !shell_) {
        event.Skip();
        return;
    }
    shell_->OnKeyUp(vk, ModifiersOf(event));
}

MouseButtons MainFrame::ButtonsOf(const wxMouseEvent& e) const {
    MouseButtons b;
    b.left = e.LeftIsDown();
    b.right = e.RightIsDown();
    b.middle = e.MiddleIsDown();
    b.shift = e.ShiftDown();
    b.ctrl = e.RawControlDown();
    b.alt = e.AltDown();
    return b;
}

void MainFrame::OnMouse(wxMouseEvent& e) {
    if (!shell_) return;
    shell_->NoteModifiers(ModifiersOf(e));
    const int x = e.GetX(), y = e.GetY();
    const wxEventType type = e.GetEventType();
    if (type == wxEVT_MOTION) {
        if (warpTarget_ && *warpTarget_ == wxPoint(x, y)) {
            // The echo of the program's own pointer move: a new reference point, no movement.
            warpTarget_.reset();
            shell_->state.previousMouseX = shell_->state.mouseX = x;
            shell_->state.previousMouseY = shell_->state.mouseY = y;
            shell_->state.SkipNextMouseMove = false;
            return;
        }
        shell_->OnMouseMove(x, y, ButtonsOf(e));
    } else if (type == wxEVT_LEFT_DOWN) {
        canvas_->SetFocus();
        shell_->OnLeftDown(x, y);
    } else if (type == wxEVT_LEFT_UP) {
        shell_->OnLeftUp(x, y, ButtonsOf(e));
    } else if (type == wxEVT_LEFT_DCLICK) {
        shell_->OnLeftDoubleClick(x, y);
    } else if (type == wxEVT_RIGHT_DOWN) {
        canvas_->SetFocus();
        shell_->OnRightDown(x, y);
    } else if (type == wxEVT_RIGHT_UP) {
        shell_->OnRightUp(x, y);
    } else if (type == wxEVT_MIDDLE_DOWN) {
        canvas_->SetFocus();
        shell_->OnMiddleDown(x, y);
    } else if (type == wxEVT_MIDDLE_UP) {
        shell_->OnMiddleUp(x, y);
    }
}

FrameInputs MainFrame::MakeFrameInputs() const {
    FrameInputs in;
    const wxSize size = canvas_->PixelSize();
    in.clientWidth = size.x;
    in.clientHeight = size.y;
    const double scale = canvas_->GetContentScaleFactor();
    const DragRect& drag = shell_->state.dragRect;
    in.dragActive = drag.active;
    in.dragStartX = static_cast<int>(drag.startX * scale);
    in.dragStartY = static_cast<int>(drag.startY * scale);
    in.dragX = static_cast<int>(drag.currentX * scale);
    in.dragY = static_cast<int>(drag.currentY * scale);
    for (int i = 0; i < 6; ++i)
        in.axisKeys[i] = shell_->state.KeyState[static_cast<size_t>(vk::Digit(i + 1))];
    return in;
}

void MainFrame::OnIdle(wxIdleEvent& event) {
    // A modal dialog or message box runs its own loop: no frame and no movement meanwhile.
    if (quitting_ || inIdle_ || !shell_ || platform::ModalScope::Active() ||
        wxEventLoopBase::GetActive() != wxTheApp->GetMainLoop())
        return;
    // A view that keeps drawing draws no more frames than the screen shows, also where the
    // driver's swap interval does not hold (software drivers, virtual displays). A pass that
    // would come too early waits whole: movement steps once per frame.
    if (KeepsDrawing() && screenshotPath_.empty()) {
        const double wait = lastFrameAt_ + kFramePacing / RefreshRate() - GetTime();
        if (wait > 0.0) {
            wakeTimer_.StartOnce(std::max(1, static_cast<int>(std::ceil(wait * 1000.0))));
            return;
        }
    }
    inIdle_ = true;
    IdlePass(redrawWanted_ || KeepsDrawing());
    // What the pass itself set off (status texts, menu states) needs no frame of its own.
    redrawWanted_ = false;
    inIdle_ = false;
    if (quitting_) return;
    if (KeepsDrawing()) {
        wakeTimer_.Stop();
        event.RequestMore();
    } else if (!wakeTimer_.IsRunning()) {
        wakeTimer_.StartOnce(kWakeMilliseconds);
    }
}

double MainFrame::RefreshRate() {
    // Asked of the display server once, not at every frame; again after a move or a mode change.
    if (refreshRate_ <= 0.0) {
        const int index = wxDisplay::GetFromWindow(this);
        const int hz =
            wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetCurrentMode().GetRefresh();
        refreshRate_ = hz >= 20 ? hz : 60.0;
    }
    return refreshRate_;
}

bool MainFrame::ViewShown() const {
    return shell_->state.WindowActive && !IsIconized() && canvas_->IsShownOnScreen();
}

bool MainFrame::KeepsDrawing() const {
    // An unattended run counts its frames and must get to the last one.
    if (!screenshotPath_.empty() || exitRequested_ || shell_->state.FullscreenToggleRequest) return true;
    if (!glReady_) return !glFailed_;
    return ViewShown() && ViewChangesByItself(session_, shell_->state);
}

void MainFrame::IdlePass(bool draw) {
    if (exitRequested_) {
        exitRequested_ = false;
        shell_->RequestExit();  // the user may cancel at the save prompt
        if (quitting_) return;
    }
    session_.status.Tick();
    if (!glReady_ && !TryInitGl()) {
        if (glFailed_) PostQuit(0);
        return;
    }
    // A minimised or hidden window shows nothing: neither draw nor swap.
    if (draw && ViewShown() && MakeCurrent()) {
        lastFrameAt_ = GetTime();
        const FrameInputs inputs = MakeFrameInputs();
        const bool loadingScreen = AdvanceLevelState(session_) == FrameContent::LoadingScreen;
        if (loadingScreen)
            renderer_.DrawLoadingScreen(inputs);
        else
            renderer_.DrawFrame(inputs);
        // The screenshot's frames are those of the level as loaded (or of the empty view).
        if (!loadingScreen) ++framesDrawn_;
        if (!screenshotPath_.empty() && framesDrawn_ == screenshotFrames_) {
            const std::vector<uint8_t> rgba =
                platform::ReadBackBufferRgba(inputs.clientWidth, inputs.clientHeight);
            if (WritePngRgba(screenshotPath_, inputs.clientWidth, inputs.clientHeight, rgba.data())) {
                PostQuit(0);
            } else {
                std::fprintf(stderr, "korvex: could not write '%s'\n", screenshotPath_.c_str());
                PostQuit(1);
            }
        }
        if (quitting_) return;
        canvas_->SwapBuffers();
    }
    if (quitting_) return;
    if (!shell_->IdleStep(renderer_.FrameTime)) PostQuit(0);
    WritePendingConsolePosition(false);
}

}  // namespace korvex::shell
