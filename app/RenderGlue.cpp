/*
 * Hands the shell's camera steps to the renderer's movement and mouse-look functions, after
 * copying the held keys across and choosing whether a ground-height lookup goes with them.
 */
#include "app/RenderGlue.h"

namespace korvex::shell {

void RenderCamera::Move(Viewer& viewer, const HeldMovement& k, float frameTime, bool walkingMode,
                        LaterActions& later) {
    MovementKeys keys;
    keys.w = k.w;
    keys.s = k.s;
    keys.x = k.x;
    keys.a = k.a;
    keys.d = k.d;
    keys.space = k.space;
    keys.q = k.q;
    keys.z = k.z;
    keys.ctrl = k.ctrl;
    // Stays empty unless walking mode finds a height under the eye. Later lookups that find none,
    // such as past the terrain's edge, read as 0.
    std::function<float(float, float)> height;
    // Without terrain there is no ground to walk on; the eye then keeps its height.
    if (walkingMode && later.TerrainHeightAt(viewer.ViewerPosition.x, viewer.ViewerPosition.y))
        height = [&later](float x, float y) { return later.TerrainHeightAt(x, y).value_or(0.0f); };
    korvex::ApplyMovementKeys(viewer, keys, frameTime, walkingMode, height);
}

bool RenderCamera::MouseLook(Viewer& viewer, bool& skipNextMouseMove, int dx, int dy, bool shift) {
    return korvex::MouseLookMove(viewer, skipNextMouseMove, dx, dy, shift);
}

}  // namespace korvex::shell
