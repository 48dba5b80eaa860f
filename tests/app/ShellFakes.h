#pragma once
// A window system and later-work stand-ins that record what the shell asked of them.

#include <set>
#include <vector>

#include "app/Commands.h"
#include "level/LevelDatabase.h"
#include "support/TestSupport.h"

namespace korvex::shell::test {

class FakePlatform : public ShellPlatform {
public:
    std::set<int> held;  // the asynchronous key state (the axis digits are asked of it)
    bool captured = false;
    bool cursorVisible = true;
    int centred = 0;
    ViewSize view{800, 600};
    std::optional<PickHit> pickAnswer;  // what every point pick finds
    std::vector<std::pair<int, int>> picks;
    std::vector<std::pair<int, int>> pointerMoves;
    bool menuBarShown = true;
    bool fullscreen = false;
    bool fullscreenSwitchWorks = true;
    int placementsSaved = 0;
    int abouts = 0;
    std::vector<int> quits;
    bool dot3 = false;
    bool compression = false;

    bool KeyDown(int vk) const override { return held.count(vk) != 0; }
    void SetMouseCapture(bool on) override { captured = on; }
    void SetCursorVisible(bool visible) override { cursorVisible = visible; }
    void CentreCursor() override { ++centred; }
    void MovePointer(int x, int y) override { pointerMoves.push_back({x, y}); }
    ViewSize ClientSize() const override { return view; }
    std::optional<PickHit> PickPoint(int x, int y) override {
        picks.push_back({x, y});
        return pickAnswer;
    }
    void SetMenuBarShown(bool shown) override { menuBarShown = shown; }
    bool MenuBarShown() const override { return menuBarShown; }
    bool SetFullscreen(bool on) override {
        if (!fullscreenSwitchWorks) return false;
        fullscreen = on;
        return true;
    }
    void SaveWindowPlacement() override { ++placementsSaved; }
    void ShowAbout() override { ++abouts; }
    void PostQuit(int code) override { quits.push_back(code); }
    void FocusMainWindow() override {}
    bool Dot3Available() const override { return dot3; }
    bool CompressionSupported() const override { return compression; }
};

class RecordingLater : public LaterActions {
public:
    std::vector<Action> actions;

    void Run(Action a) override { actions.push_back(a); }
};

// A session over a scripted UI and a settings file in a temporary directory, and a shell.
struct ShellFixture {
    korvex::test::TempDir dir;
    korvex::test::ScriptedUi ui;
    Session session{ui, Settings(dir.File("korvex.ini"))};
    FakePlatform platform;
    EditController edits{session};
    UndoHistory& history = edits.history();
    RecordingLater later;
    ViewerShell shell{session, platform, edits, later};

    void Press(int vk, KeyModifiers modifiers = {}) {
        shell.OnKeyDown(vk, modifiers);
        shell.OnKeyUp(vk, modifiers);
    }
    // A key pressed while modifier keys are held: its events carry them.
    void PressWith(std::initializer_list<int> modifiers, int vk) {
        KeyModifiers held;
        for (int m : modifiers) held = ModifiersAfterKey(m, held, true);
        Press(vk, held);
    }
};

}  // namespace korvex::shell::test
