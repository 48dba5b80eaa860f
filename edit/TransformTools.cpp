/*
 * Turns mouse drags, key steps and given amounts into moves, turns and scalings of the whole
 * selection. Each operation needs a primary instance, which supplies the pivot or reference point,
 * and begins a pending history entry of its kind before changing anything. The step is then tested
 * on all selected instances, applied to each through the placement functions and added to the
 * history, so a refused step moves nothing and records no amount. Drags end in the same helpers as
 * the direct calls, and moves may first be bent to follow the terrain.
 */
#include "edit/TransformTools.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "edit/Placement.h"
#include "edit/UndoHistory.h"
#include "level/Camera.h"
#include "level/LevelDatabase.h"
#include "math/Mat3.h"
#include "math/Quat.h"

namespace korvex {

namespace {

// A drag of 100 pixels turns by 1 radian.
constexpr float kRadiansPerPixel = 0.01f;
// 1 / 0.97 and 0.97: equal numbers of presses each way give the starting size back.
constexpr float kScaleUpStep = 1.0309278f;
constexpr float kScaleDownStep = 0.97f;
// The same two factors in double for the history, while the instances are scaled by the float
// ones.
constexpr double kScaleUpPending = 1.0309278350515465;
constexpr double kScaleDownPending = 0.97;

// Ids whose instance is no longer in the level are skipped, so the result can be empty although
// the set is not.
std::vector<Instance*> SelectedInstances(Session& session) {
    std::vector<Instance*> out;
    out.reserve(session.selection.SelectionSet.size());
    for (InstanceId id : session.selection.SelectionSet)
        if (Instance* instance = session.level.Find(id)) out.push_back(instance);
    return out;
}

// Without turn this is a world axis, index 2 giving (0, 0, 1); with turn it is the instance's own
// axis expressed in world space. The index must be 0 to 2, since any other gives a zero vector.
Vec3 AxisOf(int index, const Mat3* turn) {
    Vec3 a{index == 0 ? 1.0f : 0.0f, index == 1 ? 1.0f : 0.0f, index == 2 ? 1.0f : 0.0f};
    if (turn) Mat3Transform(*turn, a);
    return a;
}

// Done, or the refusal of a step that would leave a placement of the selection not finite.
EditResult StepKeepsFinite(Session& session, const std::vector<Instance*>& selected,
                           const PlacementStep& step, const char* name) {
    if (StepsKeepPlacementsFinite(session.level, selected, {step})) return EditResult::Done();
    return EditResult::Refuse(NotFiniteText(name));
}

// Refused, with nothing moved, when the move would overflow.
EditResult MoveSelection(Session& session, const std::vector<Instance*>& selected, const Vec3& m) {
    // The whole selection is tested before the loop, so a refusal cannot leave some instances
    // moved and others not. The history is left to the callers, which add the move only on
    // success.
    EditResult result = StepKeepsFinite(session, selected, PlacementStep::Move(m), "move");
    if (result.Refused()) return result;
    for (Instance* instance : selected) Translate(session.level, session.observers, *instance, m);
    return result;
}

EditResult DragMove(Session& session, UndoHistory& history, int dx, int dy, const DragKeys& keys,
                    int viewWidth, const TerrainHeightQuery& height, Instance& primary) {
    history.BeginPending(PendingKind::Drag, true);
    const std::vector<Instance*> selected = SelectedInstances(session);
    if (selected.empty()) return EditResult::Nothing();
    Vec3 centre;
    for (const Instance* instance : selected) centre += instance->position;
    centre = centre * (1.0f / static_cast<float>(selected.size()));
    // The pixel size grows with the camera's distance to the middle of the selection, so far
    // objects keep up with the pointer. At distance 100 in a view 1200 wide, s is 1.2 * 0.577 * 2
    // * 100 / 1200, about 0.115 units per pixel.
    const float d = Distance(session.viewer.ViewerPosition, centre);
    const float s =
        1.2f * std::tan(30.0f * 0.017453292f) * 2.0f * d / static_cast<float>(viewWidth > 0 ? viewWidth : 1);
    const float mx = s * static_cast<float>(dx);
    // Window y counts downward, so dragging up (negative dy) must give a positive my.
    const float my = -s * static_cast<float>(dy);
    const ViewerAxes basis = ViewerBasis(session.viewer);

    Vec3 m;
    if (!keys.axis[0] && !keys.axis[1] && !keys.axis[2]) {
        // With Ctrl, vertical dragging lifts the selection along the world's z; without it the
        // selection stays at its height, which is what lets the terrain constraint act.
        Vec3 second{0.0f, 0.0f, 1.0f};
        if (!keys.ctrl) {
            // (0, 0, 1) x right: the horizontal direction ahead of the camera.
            second = Vec3{-basis.right.y, basis.right.x, 0.0f};
            // Brings the direction back to length 1 when right has a vertical part, so both drag
            // directions move at the same rate.
            Normalize(second);
        }
        m = basis.right * mx + second * my;
    } else {
        const Mat3 turn = QuatToMat3(primary.rotation);
        for (int i = 0; i < 3; ++i) {
            // Several held axes add up, each contributing its own share of the motion.
            if (!keys.axis[i]) continue;
            // The drag's screen motion projected onto the axis as drawn: an axis pointing
            // straight at the camera gives no movement.
            const Vec3 a = AxisOf(i, session.flags.RotateLocal ? &turn : nullptr);
            // cu and cr are the axis's parts along the screen's up and right, and e is its drawn
            // length. For an axis with cr = 0.5 and cu = 0, k is 0.5 * mx and k / e is mx, so a
            // foreshortened axis moves by the drag's own length rather than twice it. When e is
            // almost 0, k * e avoids the division and comes out near 0.
            const float cu = Dot(basis.up, a);
            const float cr = Dot(basis.right, a);
            const float e = std::sqrt(cu * cu + cr * cr);
            const float k = cu * my + cr * mx;
            m += a * (e > 1e-6f ? k / e : k * e);
        }
    }
    // MoveSelectionBy applies the terrain constraint, does the finite test and records the move,
    // so none of that is done here.
    return MoveSelectionBy(session, history, m, height);
}

// Turns all selected instances about one shared pivot, so they keep their arrangement. The callers
// here pass the primary's own position by reference, so that position must stay put while the
// primary itself is turned, both for the rest of the loop and for the history entry.
EditResult TurnSelection(Session& session, UndoHistory& history, const Quat& q, const Vec3& pivot) {
    const std::vector<Instance*> selected = SelectedInstances(session);
    EditResult result = StepKeepsFinite(session, selected, PlacementStep::Rotate(q, pivot), "turn");
    if (result.Refused()) return result;
    for (Instance* instance : selected) RotateAbout(session.level, session.observers, *instance, q, pivot);
    history.AddRotation(q, pivot);
    return result;
}

// step goes to the instances and pendingStep to the history; both must stand for the same factor,
// or undoing would not match what was done. As in TurnSelection, the pivot passed in is the
// primary's own position.
EditResult ScaleAll(Session& session, UndoHistory& history, float step, double pendingStep,
                    const Vec3& pivot) {
    const std::vector<Instance*> selected = SelectedInstances(session);
    EditResult result = StepKeepsFinite(session, selected, PlacementStep::Scale(step, pivot), "scaling");
    if (result.Refused()) return result;
    for (Instance* instance : selected) ScaleAbout(session.level, session.observers, *instance, step, pivot);
    history.AddScale(pendingStep, pivot);
    return result;
}

EditResult DragRotate(Session& session, UndoHistory& history, int dx, int dy, const DragKeys& keys,
                      Instance& primary) {
    history.BeginPending(PendingKind::Rotate, true);
    const Mat3 turn = QuatToMat3(primary.rotation);
    // Entries 0 to 2 and 3 to 5 of keys.axis name the same three axes, and the lowest one held
    // wins: with 0 and 5 down the turn is about axis 0. With an axis chosen, only vertical
    // dragging counts.
    int axis = -1;
    for (int i = 0; i < 3 && axis < 0; ++i)
        if (keys.axis[i] || keys.axis[i + 3]) axis = i;
    Quat q;
    if (axis >= 0) {
        q = QuatFromAxisAngle(AxisOf(axis, session.flags.RotateLocal ? &turn : nullptr),
                              kRadiansPerPixel * static_cast<float>(dy));
    } else {
        // Shift alone: a turn about the world's up, then a tilt about the instance's own Y
        // (with Ctrl) or X axis, whatever "Rotate around local" says.
        q = QuatFromAxisAngle(Vec3{0.0f, 0.0f, 1.0f}, kRadiansPerPixel * static_cast<float>(dx));
        const Quat tilt =
            QuatFromAxisAngle(AxisOf(keys.ctrl ? 1 : 0, &turn), kRadiansPerPixel * static_cast<float>(dy));
        QuatCompose(q, tilt);
    }
    return TurnSelection(session, history, q, primary.position);
}

}  // namespace

// The returned function keeps a reference to the session, which must outlive it. The terrain is
// started on the first query if it does not exist yet, and there is no height until a level is
// loaded.
TerrainHeightQuery LevelTerrainHeight(Session& session) {
    return [&session](float x, float y) -> std::optional<float> {
        if (session.levelState != LevelState::Loaded) return std::nullopt;
        LevelTerrain& terrain = session.terrain;
        if (!terrain.Exists()) {
            if (!session.level.loadSucceeded) return std::nullopt;
            terrain.Start(session.level, session.viewer.ViewerPosition, nullptr, true);
        }
        return terrain.TerrainHeightAt(x, y);
    };
}

Vec3 ApplyTerrainConstraint(const Session& session, const Vec3& delta, const Vec3& reference,
                            const TerrainHeightQuery& height) {
    // The negated comparison also catches a NaN z, which is passed on unchanged for the finite
    // test to refuse. A move with a vertical part of its own is left as asked.
    if (!session.flags.ConstrainToTerrain || !(std::fabs(delta.z) < 1e-8f) || !height) return delta;
    const std::optional<float> from = height(reference.x, reference.y);
    const std::optional<float> to = height(reference.x + delta.x, reference.y + delta.y);
    if (!from || !to) return delta;
    // With ground at 10 under the reference and 12 at its destination, z becomes 2, so the
    // reference keeps its clearance. The other instances get the same delta, whatever the ground
    // below them does.
    return Vec3{delta.x, delta.y, *to - *from};
}

EditResult DragStep(Session& session, UndoHistory& history, int dx, int dy, const DragKeys& keys,
                    int viewWidth, const TerrainHeightQuery& height) {
    Instance* primary = session.level.Find(session.selection.PrimarySelection);
    if (!primary) return EditResult::Nothing(kNothingSelected);
    // Shift held with one of the first three axis keys therefore turns about that axis instead of
    // moving along it.
    const bool rotate = keys.shift || keys.axis[3] || keys.axis[4] || keys.axis[5];
    if (rotate) return DragRotate(session, history, dx, dy, keys, *primary);
    return DragMove(session, history, dx, dy, keys, viewWidth, height, *primary);
}

EditResult ScaleSelection(Session& session, UndoHistory& history, bool up) {
    Instance* primary = session.level.Find(session.selection.PrimarySelection);
    if (!primary) return EditResult::Nothing(kNothingSelected);
    history.BeginPending(PendingKind::Scale, true);
    EditResult result = ScaleAll(session, history, up ? kScaleUpStep : kScaleDownStep,
                                 up ? kScaleUpPending : kScaleDownPending, primary->position);
    if (result.Refused()) return result;
    // Large enough for any finite scale: the biggest float has 39 digits before the point, which
    // makes 7 + 39 + 4 = 50 characters.
    char text[64];
    std::snprintf(text, sizeof text, "Scale: %.3f", static_cast<double>(primary->scale));
    session.status.Flash(text);
    return result;
}

EditResult MoveSelectionBy(Session& session, UndoHistory& history, const Vec3& delta,
                           const TerrainHeightQuery& height) {
    Instance* primary = session.level.Find(session.selection.PrimarySelection);
    if (!primary) return EditResult::Nothing(kNothingSelected);
    history.BeginPending(PendingKind::Drag, true);
    const Vec3 m = ApplyTerrainConstraint(session, delta, primary->position, height);
    EditResult result = MoveSelection(session, SelectedInstances(session), m);
    // The constrained move is recorded, not the requested delta, so the history holds what the
    // instances really did.
    if (!result.Refused()) history.AddMove(m);
    return result;
}

EditResult RotateSelection(Session& session, UndoHistory& history, int axis, float radians, bool local) {
    Instance* primary = session.level.Find(session.selection.PrimarySelection);
    // An axis outside 0 to 2 gets the same answer as a missing primary, before any history entry
    // is begun.
    if (!primary || axis < 0 || axis > 2) return EditResult::Nothing(kNothingSelected);
    history.BeginPending(PendingKind::Rotate, true);
    const Mat3 turn = QuatToMat3(primary->rotation);
    return TurnSelection(session, history, QuatFromAxisAngle(AxisOf(axis, local ? &turn : nullptr), radians),
                         primary->position);
}

EditResult ScaleSelectionBy(Session& session, UndoHistory& history, float factor) {
    Instance* primary = session.level.Find(session.selection.PrimarySelection);
    if (!primary) return EditResult::Nothing(kNothingSelected);
    history.BeginPending(PendingKind::Scale, true);
    return ScaleAll(session, history, factor, factor, primary->position);
}

EditResult Warp(Session& session, UndoHistory& history, const TerrainHeightQuery& height) {
    Instance* primary = session.level.Find(session.selection.PrimarySelection);
    if (session.selection.SelectionSet.empty() || !primary) return EditResult::Nothing(kNothingSelected);
    history.BeginPending(PendingKind::Warp, true);
    const ViewerAxes basis = ViewerBasis(session.viewer);
    // With a radius of 2 the primary lands 6 ahead of the camera. The others get the same offset
    // and keep their places around it.
    const Vec3 target = session.viewer.ViewerPosition + basis.forward * (3.0f * primary->sphere.radius);
    Vec3 m = target - primary->position;
    m = ApplyTerrainConstraint(session, m, primary->position, height);
    EditResult result = MoveSelection(session, SelectedInstances(session), m);
    if (!result.Refused()) history.AddMove(m);
    return result;
}

void ToggleRotateLocal(Session& session) {
    // Drags read this flag; RotateSelection ignores it and goes by its own argument.
    session.flags.RotateLocal = !session.flags.RotateLocal;
    session.status.Flash(session.flags.RotateLocal ? "Rotate: Local" : "Rotate: World");
}

void AxisKeyHint(Session& session, int key, bool pressed, bool shiftHeld, bool oneToThreeHeld) {
    // Null leaves the status line as it is, while the empty text of a released axis key replaces
    // the hint.
    const char* text = nullptr;
    if (key == 0) {
        // Key 0 changes the hint only while one of keys 1 to 3 is held: pressing it switches to
        // turning, and releasing it goes back to moving.
        if (oneToThreeHeld) text = pressed ? "Rotate specific axis" : "Move specific axis";
    } else if (!pressed) {
        text = "";
    } else if (key <= 3) {
        text = shiftHeld ? "Rotate specific axis" : "Move specific axis";
    } else {
        text = "Rotate specific axis";
    }
    if (text) session.status.Flash(text);
}

}  // namespace korvex
