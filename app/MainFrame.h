#pragma once
// The main window: menu bar, one-part status line, the GL canvas filling the client area,
// the console it owns, and the idle pass of the main loop. It answers the shell's platform
// questions and turns the toolkit's events into the shell's calls.

#include <map>
#include <optional>
#include <string>

#include <wx/frame.h>
#include <wx/power.h>
#include <wx/timer.h>

#include "app/Commands.h"
#include "app/WindowPlacement.h"

class wxMenuItem;
class wxMouseEvent;
class wxKeyEvent;

namespace korvex {
class Renderer;
struct FrameInputs;
}  // namespace korvex

namespace korvex::platform {
class GlCanvas;
}

namespace korvex::shell {

class ConsoleWindow;
class WxUi;

class MainFrame : public wxFrame, public ShellPlatform {
public:
    MainFrame(Session& session, Renderer& renderer, WxUi& ui, LaterActions& later);
    ~MainFrame() override;

    // False when the display offers no suitable GL format (the frame is then unusable).
    bool HasCanvas() const { return canvas_ != nullptr; }
    void AttachShell(ViewerShell* shell) { shell_ = shell; }

    // The stored placement, or the top-left corner with an 800 x 600 client area.
    void RestoreWindowPlacement();
    // Makes the context current and, the first time, sets the renderer up. False while the
    // window cannot take a context yet, and for good when the set-up failed (see GlFailed).
    bool TryInitGl();
    bool GlReady() const { return glReady_; }
    bool GlFailed() const { return glFailed_; }
    bool MakeCurrent();

    void TakeScreenshot(const std::string& path, int frames);
    int ExitCode() const { return exitCode_; }
    bool Quitting() const { return quitting_; }
    // An exit request from outside (a signal): the next idle pass of the main loop runs it
    // as the Exit command does, never from inside a dialog.
    void RequestExitWhenIdle();
    // Every event the program handles passes here (idle and timer events excepted): while
    // the view waits for events, the next idle pass draws it again.
    void NoteEvent() { redrawWanted_ = true; }

    // The permanent status text (what shows again after the menu help).
    void SetNormalStatus(const std::string& text);
    ConsoleWindow& Console();  // opened when needed
    bool ConsoleExists() const { return console_ != nullptr; }
    void ConsoleScrollTop();
    void ConsoleSetButtonText(const std::string& text);
    void CloseConsole();

    // A level file to open as Load Level would, without its first dialog.
    void OpenDroppedFile(const std::string& path);

    // ShellPlatform
    bool KeyDown(int vk) const override;
    void SetMouseCapture(bool captured) override;
    void SetCursorVisible(bool visible) override;
    void CentreCursor() override;
    void MovePointer(int x, int y) override;
    ViewSize ClientSize() const override;
    std::optional<PickHit> PickPoint(int x, int y) override;
    void SetMenuBarShown(bool shown) override;
    bool MenuBarShown() const override;
    bool SetFullscreen(bool fullscreen) override;
    void SaveWindowPlacement() override;
    void ShowAbout() override;
    void PostQuit(int exitCode) override;
    void FocusMainWindow() override;
    bool Dot3Available() const override;
    bool CompressionSupported() const override;

private:
    void BuildMenuBar();
    void RefreshMenuStates();
    void OnMenuHighlight(int id);
    void OnMenuClosed();
    void OnIdle(wxIdleEvent& event);
    void IdlePass(bool draw);
    // Whether the idle passes must follow each other without waiting for an event: while
    // the view changes by itself (a level, held movement keys, a screenshot to take).
    bool KeepsDrawing() const;
    bool ViewShown() const;
    double RefreshRate();  // of the window's screen, in hertz
    void OnClose(wxCloseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnMouse(wxMouseEvent& event);
    void TrackNormalRect();
    void WritePendingConsolePosition(bool now);
    void JumpToObject(const std::string& selection);
    FrameInputs MakeFrameInputs() const;
    MouseButtons ButtonsOf(const wxMouseEvent& event) const;

    Session& session_;
    Renderer& renderer_;
    WxUi& ui_;
    LaterActions& later_;
    ViewerShell* shell_ = nullptr;
    platform::GlCanvas* canvas_ = nullptr;
    std::map<int, wxMenuItem*> items_;

    bool glReady_ = false;
    bool glFailed_ = false;
    bool inIdle_ = false;
    bool quitting_ = false;
    bool exitRequested_ = false;
    int exitCode_ = 0;

    std::string normalStatus_ = "Ready";
    bool menuHelpShown_ = false;

    ConsoleWindow* console_ = nullptr;  // owned by the toolkit, destroyed when closed
    std::optional<wxPoint> pendingConsolePosition_;
    double consoleMovedAt_ = 0.0;

    wxRect normalRect_;
    std::optional<wxPoint> warpTarget_;

    // Neither the screen saver nor the monitor's power saving starts while the viewer runs
    // (where the system lets a program ask).
    wxPowerResourceBlocker screenAwake_{wxPOWER_RESOURCE_SCREEN, "Korvex is showing a level"};

    // Wakes the waiting view now and then for the timed work of the idle pass (the status
    // text's revert, the recovery copy, the console's stored position).
    wxTimer wakeTimer_;
    bool redrawWanted_ = true;
    bool swapIntervalSet_ = false;
    double lastFrameAt_ = -1.0;  // GetTime of the last frame drawn
    double refreshRate_ = 0.0;   // 0: not asked yet

    std::string screenshotPath_;
    int screenshotFrames_ = 0;
    int framesDrawn_ = 0;  // frames of the level (or of the empty view), not the loading screen
};

}  // namespace korvex::shell
