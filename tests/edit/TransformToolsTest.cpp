/*
 * Covers moving, turning, scaling and warping the selection, and how such steps reach the undo
 * history. The tools change instances at once but gather their steps in the history as a pending
 * sum; CommitPending turns that sum into a recorded action and marks the level as modified. The
 * fixture therefore keeps a session and a history side by side, and tests check positions, undo
 * text and LevelModified at the point where each is due. The terrain height query, the status line
 * hints and the refusal of steps that leave the float range are covered as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "edit/InstanceProperties.h"
#include "edit/Placement.h"
#include "edit/TransformTools.h"
#include "edit/UndoHistory.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "math/Quat.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::ExpectNear;

constexpr float kHalfPi = 1.5707964f;

class TransformTools : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;
    // Declared after session, which it is built on, so it is also destroyed before it.
    UndoHistory history{session};

    void SetUp() override {
        // Ten units south of the origin, looking north (+Y) level: right is +X, up is +Z.
        session.viewer.ViewerPosition = {0, -10, 0};
        session.viewer.ViewerYaw = 0;
        session.viewer.ViewerPitch = 0;
    }

    Instance& Add(const std::string& name, Vec3 position, float radius = 1.0f) {
        return test::AddPlacedInstance(level, name, position, radius);
    }
    // Writes the selection directly instead of going through the selection functions, so nothing
    // is clicked or centred. The primary is put into the set too.
    void Select(Instance& primary, std::initializer_list<Instance*> others = {}) {
        session.selection.SelectionSet = {primary.id};
        for (Instance* o : others) session.selection.SelectionSet.insert(o->id);
        session.selection.PrimarySelection = primary.id;
    }
    // Axis keys are numbered from 1 as on the keyboard, so key 4 sets axis[3]. Keys 1 to 3 move
    // and keys 4 to 6 turn about an axis.
    static DragKeys Keys(std::initializer_list<int> axisKeys, bool shift = false, bool ctrl = false) {
        DragKeys k;
        k.shift = shift;
        k.ctrl = ctrl;
        for (int key : axisKeys) k.axis[key - 1] = true;
        return k;
    }
    // QuatCompose writes its result into its first argument; taking that one by value leaves the
    // caller's rotation alone. The result applies first, then the other.
    static Quat Compose(Quat first, const Quat& then) {
        QuatCompose(first, then);
        return first;
    }
    static void ExpectSameRotation(const Quat& a, const Quat& b) {
        // q and -q are the same rotation.
        const float sign = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(a.x, sign * b.x, 1e-5f);
        EXPECT_NEAR(a.y, sign * b.y, 1e-5f);
        EXPECT_NEAR(a.z, sign * b.z, 1e-5f);
        EXPECT_NEAR(a.w, sign * b.w, 1e-5f);
    }
};

TEST_F(TransformTools, DragsMoveInTheGroundPlaneUpWithCtrlAndAlongTheHeldAxesAsDrawn) {
    // At 10 units in a view 800 pixels wide a pixel is 1.2 * tan(30 deg) * 20 / 800 units.
    const float s = 1.2f * std::tan(0.5235988f) * 20.0f / 800.0f;
    struct Case {
        const char* what;
        DragKeys keys;
        Vec3 expected;  // for 10 pixels right and 10 up
    };
    const Case cases[] = {
        {"plain: right and ahead", Keys({}), {10 * s, 10 * s, 0}},
        {"Ctrl: right and up", Keys({}, false, true), {10 * s, 0, 10 * s}},
        {"keys 1 and 3: X and Z at once", Keys({1, 3}), {10 * s, 0, 10 * s}},
        {"key 2: the axis points at the camera", Keys({2}), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        Instance& box = Add(c.what, {0, 0, 0});
        Select(box);
        level.LevelModified = false;
        // Screen y grows downwards, so -10 is a drag upwards.
        DragStep(session, history, 10, -10, c.keys, 800, nullptr);
        ExpectNear(box.position, c.expected, 1e-5f);
        EXPECT_FALSE(level.LevelModified) << c.what << ": a running sum is no recorded change yet";
        // Turns the running sum into a recorded action, which is what marks the level as modified.
        history.CommitPending();
        // A move of nothing records nothing, so it changes nothing the close would ask about.
        EXPECT_EQ(level.LevelModified, c.expected != Vec3{}) << c.what;
        // Leaves no box from this case to take part in the next one.
        level.instances.Clear();
    }
}

TEST_F(TransformTools, TheStepsOfADragMoveTheWholeSelectionAndUndoAsOneMove) {
    Instance& a = Add("Crate-00", {0, 0, 0});
    Instance& b = Add("Barrel", {4, 2, 0});
    Select(a, {&b});
    // Five separate steps go into one pending move, so the single Undo below has to take back all
    // of them.
    for (int i = 0; i < 5; ++i) DragStep(session, history, 3, 0, Keys({1}), 800, nullptr);
    EXPECT_GT(a.position.x, 0.0f);
    EXPECT_FLOAT_EQ(b.position.x - a.position.x, 4.0f);
    // The text is right without a CommitPending: a pending step already counts as something to
    // undo.
    EXPECT_EQ(history.UndoText(), "Undo Move of 'Crate-00', 'Barrel'");
    history.Undo();
    ExpectNear(a.position, {0, 0, 0}, 1e-5f);
    ExpectNear(b.position, {4, 2, 0}, 1e-5f);
    // Were the steps recorded one by one, four of them would still be left here.
    EXPECT_FALSE(history.CanUndo());
}

// Ten pixels make a turn of 0.1, so a pixel is 0.01 radians. The expected step is given about a
// world axis throughout; since the start rotation carries the own X onto the world's Y, a local
// turn about X appears in the table as one about {0, 1, 0}.
TEST_F(TransformTools, AxisTurnsFollowRotateLocalButShiftAlonePitchesAboutTheInstancesOwnAxis) {
    const Quat start = QuatFromAxisAngle({0, 0, 1}, kHalfPi);  // its own X is the world's Y
    struct Case {
        const char* what;
        bool rotateLocal;
        DragKeys keys;
        int dx, dy;
        Quat step;
    };
    const Case cases[] = {
        {"key 4, world", false, Keys({4}), 0, 10, QuatFromAxisAngle({1, 0, 0}, 0.1f)},
        {"key 4, local", true, Keys({4}), 0, 10, QuatFromAxisAngle({0, 1, 0}, 0.1f)},
        {"Shift, world setting", false, Keys({}, true), 0, 10, QuatFromAxisAngle({0, 1, 0}, 0.1f)},
        {"Shift sideways: about the world's up", false, Keys({}, true), 10, 0,
         QuatFromAxisAngle({0, 0, 1}, 0.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Instance& pivot = Add("Statue", {1, 2, 3});
        Instance& other = Add("Plinth", {1, 2, 0});
        pivot.rotation = start;
        session.flags.RotateLocal = c.rotateLocal;
        Select(pivot, {&other});
        DragStep(session, history, c.dx, c.dy, c.keys, 800, nullptr);
        // The step is applied after the starting rotation, in world terms. The pivot itself turns
        // on the spot and keeps its position.
        ExpectSameRotation(pivot.rotation, Compose(start, c.step));
        ExpectNear(pivot.position, {1, 2, 3}, 1e-5f);
        // The others turn about the primary's position.
        const Vec3 offset = QuatRotate(c.step, Vec3{0, 0, -3});
        ExpectNear(other.position, Vec3{1, 2, 3} + offset, 1e-4f);
        // The history goes first, because its actions refer to the instances removed next.
        history.ClearUndoHistory();
        level.instances.Clear();
    }
}

TEST_F(TransformTools, ScaleStepsUndoExactlyOneWayRoundAndAreRecordedTheOther) {
    Instance& rock = Add("Rock", {2, 0, 0});
    Instance& pebble = Add("Pebble", {4, 0, 0});
    Select(rock, {&pebble});

    // One step down multiplies by 0.97. The pebble is 2 units from the rock, so it ends at 2 + 2 *
    // 0.97 = 3.94.
    ScaleSelection(session, history, false);
    EXPECT_EQ(session.status.Text(), "Scale: 0.970");
    ExpectNear(pebble.position, {3.94f, 0, 0}, 1e-5f);  // about the primary's position
    // Growing uses the inverse factor, not 1.03: 0.97 * 1.03 would leave 0.9991, outside the
    // tolerance below.
    ScaleSelection(session, history, true);
    EXPECT_NEAR(rock.scale, 1.0f, 1e-6f);
    EXPECT_FALSE(history.CanUndo());  // the pending factor is exactly 1: nothing to record

    // The same two factors multiplied in the other order round to the float just below 1. That is
    // not exactly 1, so the step is recorded although the size looks unchanged.
    ScaleSelection(session, history, true);
    ScaleSelection(session, history, false);
    ASSERT_TRUE(history.CanUndo());  // 0.99999994
    EXPECT_EQ(history.UndoText(), "Undo Scale of 'Rock', 'Pebble'");

    session.selection.Clear();
    ScaleSelection(session, history, true);  // nothing to scale about
    EXPECT_NEAR(rock.scale, 1.0f, 1e-6f);
}

TEST_F(TransformTools, TheTerrainConstraintKeepsTheHeightAboveGroundOnlyForLevelMoves) {
    // The ground rises half a unit for each unit of x, so it is 1 high at x = 2 and 2 high at x =
    // 4.
    const TerrainHeightQuery slope = [](float x, float) { return std::optional<float>(0.5f * x); };
    const TerrainHeightQuery none = [](float, float) { return std::optional<float>(); };
    const Vec3 from{2, 0, 7};
    session.flags.ConstrainToTerrain = false;
    ExpectNear(ApplyTerrainConstraint(session, {2, 0, 0}, from, slope), {2, 0, 0}, 0);
    session.flags.ConstrainToTerrain = true;
    // Moving from x = 2 to x = 4 raises the ground by 1, and that is added to the move: 7 over
    // ground 1 becomes 8 over ground 2, still 6 above it.
    ExpectNear(ApplyTerrainConstraint(session, {2, 3, 0}, from, slope), {2, 3, 1}, 1e-6f);
    // A move with a height of its own passes through unchanged, as does one where the query knows
    // no ground. The tolerance of 0 asks for exactly the same numbers.
    ExpectNear(ApplyTerrainConstraint(session, {2, 0, 0.5f}, from, slope), {2, 0, 0.5f}, 0);
    ExpectNear(ApplyTerrainConstraint(session, {2, 0, 0}, from, none), {2, 0, 0}, 0);
}

TEST_F(TransformTools, TheGroundIsTheSessionsOwnMadeAtTheFirstQuestionAndGoneWithTheLevel) {
    level.TerrainArea = TerrainRect{-500, -500, 500, 500};
    Instance& rock = Add("Rock", {0, 0, 12});
    // The query looks at the session whenever it is called, not when it is made, so this one
    // object gives different answers as the level loads, changes and closes.
    const TerrainHeightQuery ground = LevelTerrainHeight(session);
    EXPECT_FALSE(ground(0, 0)) << "no level";
    // The state alone is not enough: loadSucceeded is still false, and no ground may be made from
    // a level that failed to load.
    session.levelState = LevelState::Loaded;
    EXPECT_FALSE(ground(0, 0)) << "a load that failed";
    EXPECT_FALSE(session.terrain.Exists());

    level.loadSucceeded = true;
    // The first question with a loaded level builds the ground. Its height at the origin comes
    // from the rock, which is at z = 12.
    EXPECT_EQ(ground(0, 0), std::optional<float>(12.0f));
    ASSERT_TRUE(session.terrain.Exists());
    EXPECT_EQ(session.terrain.Grid().originY, -10.0f - 1024.0f) << "around the camera";
    // Asking again does not make it again: the ground changes when it is made again.
    rock.position.z = 30;
    UpdateBounds(rock);
    EXPECT_EQ(ground(0, 0), std::optional<float>(12.0f));
    // Making the ground again is what picks up the rock's new height of 30.
    session.terrain.Generate(level, session.viewer.ViewerPosition, nullptr);
    EXPECT_EQ(ground(0, 0), std::optional<float>(30.0f));

    // Closing the level discards the ground, and the query made earlier must then answer with
    // nothing instead of reading old heights.
    KillModels(session);
    EXPECT_FALSE(session.terrain.Exists());
    EXPECT_FALSE(ground(0, 0));
}

TEST_F(TransformTools, WarpPutsThePrimaryThreeRadiiAheadAndTheOthersKeepTheirOffsets) {
    // Without a primary there is nothing to place, so no step may become pending either.
    Warp(session, history, nullptr);  // no selection: nothing
    EXPECT_FALSE(history.CanUndo());

    // Three radii of 2 make 6 units, and 6 ahead of a camera at y = -10 is y = -4. The post keeps
    // its offset of (0, 1, -1) and lands at (0, -3, -1).
    Instance& lamp = Add("Lamp", {50, 50, 50}, 2.0f);
    Instance& post = Add("Post", {50, 51, 49});
    Select(lamp, {&post});
    Warp(session, history, nullptr);
    ExpectNear(lamp.position, {0, -4, 0}, 1e-5f);
    ExpectNear(post.position, {0, -3, -1}, 1e-5f);
    EXPECT_EQ(history.UndoText(), "Undo Move of 'Lamp', 'Post'");
    history.Undo();
    ExpectNear(lamp.position, {50, 50, 50}, 1e-4f);
}

TEST_F(TransformTools, AxisKeyHintsSayWhatADragWouldDoAndGoWhenTheKeyIsReleased) {
    struct Step {
        int key;  // 0 for Shift
        // These two describe the other keys, not the one in the event: key 1 goes down with
        // oneToThreeHeld false, and Shift with shiftHeld false.
        bool pressed, shiftHeld, oneToThreeHeld;
        const char* status;
    };
    // Shift turns a held move key into a rotation and gives it back on release, while keys 4 to 6
    // rotate without Shift. Shift on its own shows no hint.
    const Step steps[] = {
        {1, true, false, false, "Move specific axis"},
        {0, true, false, true, "Rotate specific axis"},
        {0, false, false, true, "Move specific axis"},
        {1, false, false, false, "Ready"},
        {2, true, true, false, "Rotate specific axis"},
        {2, false, true, false, "Ready"},
        {6, true, false, false, "Rotate specific axis"},
        {6, false, false, false, "Ready"},
        {0, true, false, false, "Ready"},
    };
    // The rows run in order on one session, so a hint that is not taken back would still be there
    // in the next row.
    for (const Step& s : steps) {
        AxisKeyHint(session, s.key, s.pressed, s.shiftHeld, s.oneToThreeHeld);
        EXPECT_EQ(session.status.Text(), s.status) << s.key << (s.pressed ? " down" : " up");
    }
}

TEST_F(TransformTools, AStepWhoseResultIsNotFiniteIsRefusedAndChangesNothing) {
    const float inf = std::numeric_limits<float>::infinity();
    const float radians = kHalfPi;
    auto properties = [this](Vec3 position, float scale) {
        // Captures by value, because the parameters of the outer lambda are gone by the time a
        // case runs its step.
        return [this, position, scale] {
            PlacementValues values;
            values.position = position;
            values.scale = scale;
            EditResult result = ApplyInstanceProperties(session, values);
            // ApplyInstanceProperties hands its action back instead of recording it as the other
            // tools do, so it is pushed here. A refused edit is expected to leave no modification
            // behind.
            if (result.action) history.PushUndoAction(std::move(result.action));
            return result;
        };
    };
    struct Case {
        const char* what;
        Vec3 primaryAt, otherAt;
        float primaryScale;
        // Says how the second object is tied to the first: selected along with it, a sub-object of
        // its model, or not involved at all.
        enum Other { Selected, SubObject, Elsewhere } other;
        std::function<EditResult()> step;
        const char* refusal;  // none: the step is made
    };
    // A float ends near 3.4e38, so 3e38 + 1e38, 1e38 * 1e38 and 1e37 * 100 overflow, and so does
    // the distance of 6e38 between -3e38 and 3e38. In the other direction 1e-30 * 1e-30 underflows
    // to 0, which is finite but refused as well. The last case moves the primary by 5e38, more
    // than a float holds, yet both ends are in range and no other object needs that difference, so
    // it is accepted.
    const Case cases[] = {
        // A case to a few lines reads better than the formatter's field to a line.
        // clang-format off
        {"a fourth move by 1e38", {3e38f, 0, 0}, {0, 0, 0}, 1, Case::Selected,
         [this] { return MoveSelectionBy(session, history, {1e38f, 1e38f, 1e38f}, nullptr); },
         "The move was not made"},
        {"a second scaling by 1e38", {0, 0, 0}, {0, 0, 0}, 1e38f, Case::Selected,
         [this] { return ScaleSelectionBy(session, history, 1e38f); }, "The scaling was not made"},
        {"a scaling down to nothing", {0, 0, 0}, {0, 0, 0}, 1e-30f, Case::Selected,
         [this] { return ScaleSelectionBy(session, history, 1e-30f); }, "The scaling was not made"},
        {"a scaling that takes a far object along", {0, 0, 0}, {1e37f, 0, 0}, 1, Case::Selected,
         [this] { return ScaleSelectionBy(session, history, 100); }, "The scaling was not made"},
        {"a turn about a primary far the other way", {-3e38f, 0, 0}, {3e38f, 0, 0}, 1, Case::Selected,
         [&] { return RotateSelection(session, history, 2, radians, false); }, "The turn was not made"},
        {"typed values that move another object beyond range", {-2e38f, 0, 0}, {3e38f, 0, 0}, 1,
         Case::Selected, properties({2e38f, 0, 0}, 1), "The change of the instance properties was not made"},
        {"a typed scale that takes a sub-object beyond range", {0, 0, 0}, {1e37f, 0, 0}, 1, Case::SubObject,
         properties({0, 0, 0}, 3e38f), "The change of the instance properties was not made"},
        // What a damaged file gave as not finite may stay so; the finite rest must.
        {"a move of an object the file put at infinity", {inf, 0, 0}, {0, 0, 0}, 1, Case::Selected,
         [this] { return MoveSelectionBy(session, history, {1, 0, 0}, nullptr); }, nullptr},
        {"typed values far from where the primary was", {-2e38f, 0, 0}, {0, 0, 0}, 1, Case::Elsewhere,
         properties({3e38f, 0, 0}, 1), nullptr},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every round adds the same two names again, so the old ones must go, index included.
        // Instances are removed before the models they point to.
        level.instances.Clear();
        level.models.Clear();
        level.NameIndex.clear();
        Instance& primary = Add("Lift", c.primaryAt);
        primary.scale = c.primaryScale;
        Instance& other = Add("Cage-01", c.otherAt);
        // The other object is not selected here; it is reached through the primary's model, so the
        // range check has to follow sub-objects too.
        if (c.other == Case::SubObject) primary.model->subInstances = {other.id};
        if (c.other == Case::Selected)
            Select(primary, {&other});
        else
            Select(primary);
        // Cleared after the setup, so a true value further down can only come from the step
        // itself.
        level.LevelModified = false;
        ui.messages.clear();
        const EditResult result = c.step();
        for (const Instance* i : {&primary, &other}) {
            if (c.refusal) {
                SCOPED_TRACE(i->name);
                // Compared exactly, without a tolerance: a refused step must not have moved one
                // object before failing on the other.
                EXPECT_EQ(i->position, i == &primary ? c.primaryAt : c.otherAt);
                EXPECT_EQ(i->scale, i == &primary ? c.primaryScale : 1.0f);
            } else {
                EXPECT_TRUE(std::isfinite(i->scale));
                // x is left out because the object the file put at infinity keeps its infinite x
                // after the move.
                EXPECT_TRUE(std::isfinite(i->position.y) && std::isfinite(i->position.z));
            }
        }
        if (c.refusal) {
            ASSERT_TRUE(result.Refused());
            EXPECT_EQ(result.refusal.text.rfind(c.refusal, 0), 0u) << result.refusal.text;
            EXPECT_FALSE(level.LevelModified);
            // A refused step that had still been added to the pending sum would be recorded by
            // this call and set LevelModified.
            history.CommitPending();
            EXPECT_FALSE(level.LevelModified) << "the refused step was recorded";
        } else {
            EXPECT_FALSE(result.Refused()) << result.refusal.text;
            // Moves stay pending until now, so the flag is looked at after the commit.
            history.CommitPending();
            EXPECT_TRUE(level.LevelModified);
        }
        history.CommitPending();
    }
}

}  // namespace
}  // namespace korvex
