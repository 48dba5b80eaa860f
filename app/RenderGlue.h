#pragma once
// The shell's seams answered by the renderer: the camera steps and the level hooks.

#include "app/Commands.h"
#include "render/Renderer.h"

namespace korvex::shell {

class RenderCamera : public CameraControl {
public:
    void Move(Viewer& viewer, const HeldMovement& keys, float frameTime, bool walkingMode,
              LaterActions& later) override;
    bool MouseLook(Viewer& viewer, bool& skipNextMouseMove, int dx, int dy, bool shift) override;
};

// The renderer's hooks plus the selection, which the shell owns.
class ShellHooks : public RenderLevelHooks {
public:
    ShellHooks(Renderer& renderer, Session& session) : RenderLevelHooks(renderer), session_(session) {}
    void ClearSelection() override { session_.selection.Clear(); }

private:
    Session& session_;
};

}  // namespace korvex::shell
