#pragma once
// The interactive tools that move, turn and scale the selection: the right-button drag, the
// keypad scale keys, warp, and the rotate-local switch. Every step changes the objects at once
// (with their sub-objects, bounds and shadows) and is summed in the history's pending
// transform, which turns a run of steps of one kind into one undoable action.

#include <functional>
#include <optional>

#include "edit/EditResult.h"
#include "math/Vec3.h"

namespace korvex {

struct Session;
class UndoHistory;

// The reason a tool has nothing to do.
inline constexpr const char* kNothingSelected = "nothing is selected";

// The ground height at a point's x and y; none where there is no terrain.
using TerrainHeightQuery = std::function<std::optional<float>(float x, float y)>;

// The heights of the session's own ground (Session::terrain): none while no level is loaded.
// A level loaded whole whose ground was never made (no viewer has shown it) gets it around the
// camera at the first question, as the viewer would have made it.
TerrainHeightQuery LevelTerrainHeight(Session& session);

// The keys a drag step reads: Shift, Ctrl and the axis keys 1 to 6 (axis[0] is key 1).
struct DragKeys {
    bool shift = false;
    bool ctrl = false;
    bool axis[6] = {false, false, false, false, false, false};
};

// With "Constrain to terrain" on and no vertical part in delta, the vertical part becomes the
// ground's rise from reference to reference + delta; otherwise delta unchanged.
Vec3 ApplyTerrainConstraint(const Session& session, const Vec3& delta, const Vec3& reference,
                            const TerrainHeightQuery& height);

// One pointer move of a right-button drag: dx, dy in window pixels (y down), viewWidth the
// view's width in pixels. Turns with Shift or any of the keys 4 to 6 held, else moves.
EditResult DragStep(Session& session, UndoHistory& history, int dx, int dy, const DragKeys& keys,
                    int viewWidth, const TerrainHeightQuery& height);

// Keypad plus (up) and minus: one scale step about the primary instance's position, with the
// new scale on the status line. Nothing without a primary instance.
EditResult ScaleSelection(Session& session, UndoHistory& history, bool up);

// The same tools with exact amounts, for scripts: a drag's move of the whole delta (terrain
// constraint included), a turn about axis 0, 1 or 2 (X, Y, Z; the world's, or the primary
// instance's own when local) by radians counter-clockwise seen from the axis' positive end, and
// a scaling by factor, each about the primary instance's position and summed in the pending
// transform as the interactive steps are.
EditResult MoveSelectionBy(Session& session, UndoHistory& history, const Vec3& delta,
                           const TerrainHeightQuery& height);
EditResult RotateSelection(Session& session, UndoHistory& history, int axis, float radians, bool local);
EditResult ScaleSelectionBy(Session& session, UndoHistory& history, float factor);

// Puts the selection in front of the camera, the primary instance three of its radii away.
EditResult Warp(Session& session, UndoHistory& history, const TerrainHeightQuery& height);

// Flips "Rotate around local" and says which way it now is on the status line.
void ToggleRotateLocal(Session& session);

// The status line's hint when an axis key goes down or up: key 1 to 6 for the digit keys, 0 for
// Shift; shiftHeld and oneToThreeHeld say what is held besides it.
void AxisKeyHint(Session& session, int key, bool pressed, bool shiftHeld, bool oneToThreeHeld);

}  // namespace korvex
