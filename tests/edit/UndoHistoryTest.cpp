/*
 * Checks how edits gather into undoable actions, how those actions are worded, and what undo and
 * redo do to the instances. The fixture builds a session over a scripted UI; its step helpers open
 * a pending action, change the selected instances, then report the change. Consecutive steps of
 * one kind collect in the pending action until it is committed, and the tests judge the outcome by
 * the history's size, its text and the resulting positions.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "edit/InstanceProperties.h"
#include "edit/Placement.h"
#include "edit/Selection.h"
#include "edit/UndoHistory.h"
#include "level/LevelDatabase.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::ExpectNear;

// Four is the limit: four names print in full, while six print the first four and a count of 6 - 4
// = 2.
TEST(UndoNames, ListsShowFourNamesAndCountTheRest) {
    EXPECT_EQ(FormatNameList({}), "");
    EXPECT_EQ(FormatNameList({"a"}), "'a'");
    EXPECT_EQ(FormatNameList({"a", "b", "c", "d"}), "'a', 'b', 'c', 'd'");
    EXPECT_EQ(FormatNameList({"a", "b", "c", "d", "e", "f"}), "'a', 'b', 'c', 'd', ... (+2 others)");
}

// Members initialise in the order they are declared: session needs ui, level refers into session,
// and history is given the finished session. Moving one above what it uses would hand it an object
// that is not yet built.
class History : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;
    UndoHistory history{session};

    Instance& Add(const std::string& name, Vec3 position) {
        return test::AddPlacedInstance(level, name, position, 0.0f);
    }
    // A step of a mouse drag: joins the running move.
    void DragStep(const Vec3& delta) {
        history.BeginPending(PendingKind::Drag, true);
        for (InstanceId id : session.selection.SelectionSet)
            Translate(level, session.observers, *level.Find(id), delta);
        // The history is told the delta after the instances have moved by it, so both calls must
        // get the same value.
        history.AddMove(delta);
    }
    void ScaleStep(float factor, const Vec3& pivot) {
        history.BeginPending(PendingKind::Scale, true);
        for (InstanceId id : session.selection.SelectionSet)
            ScaleAbout(level, session.observers, *level.Find(id), factor, pivot);
        history.AddScale(factor, pivot);
    }
};

TEST_F(History, DragsInARowUndoAsOneMoveAndASelectionChangeSplitsThem) {
    Instance& a = Add("Tree-01", {0, 0, 0});
    Instance& b = Add("Tree-02", {5, 0, 0});
    SelectInstance(session, a.id);
    AddToSelection(session, b.id, false);
    DragStep({1, 0, 0});
    DragStep({1, 0, 0});
    DragStep({0, 1, 0});  // the second drag, nothing in between
    ASSERT_TRUE(history.CanUndo());
    EXPECT_EQ(history.Size(), 1u);
    EXPECT_EQ(history.UndoText(), "Undo Move of 'Tree-01', 'Tree-02'");

    SelectInstance(session, a.id);  // a click that changes the selection
    DragStep({0, 0, 1});
    EXPECT_TRUE(history.CanUndo());
    EXPECT_EQ(history.Size(), 2u);
    // The first undo takes {0, 0, 1} back from Tree-01 alone; the second takes {2, 1, 0} back from
    // both trees and brings Tree-02 into the selection again.
    history.Undo();
    history.Undo();
    ExpectNear(a.position, {0, 0, 0});
    ExpectNear(b.position, {5, 0, 0});
    EXPECT_EQ(ui.statusTexts.back().rfind("Undo Move of 'Tree-01', 'Tree-02'", 0), 0u);
    EXPECT_EQ(session.selection.SelectionSet.size(), 2u) << "undo selects what the action moved";
    history.Undo();
    EXPECT_EQ(ui.statusTexts.back(), "Nothing (more) to undo");

    history.Redo();
    ExpectNear(a.position, {2, 1, 0});
    // A new action drops what could have been redone.
    SelectInstance(session, b.id);
    DragStep({0, 0, 3});
    EXPECT_FALSE(history.CanRedo());
}

TEST_F(History, KeypadStepsMakeOneScaleAndAMoveSummingToNothingMakesNone) {
    Instance& a = Add("Rock", {2, 0, 0});
    SelectInstance(session, a.id);
    // Three factors of 1.1 make 1.331 in a single action. Undoing that goes through float
    // arithmetic, hence the tolerance on the scale.
    for (int i = 0; i < 3; ++i) ScaleStep(1.1f, {0, 0, 0});
    history.CommitPending();
    ASSERT_EQ(history.Size(), 1u);
    EXPECT_EQ(history.UndoText(), "Undo Scale of 'Rock'");
    history.Undo();
    EXPECT_NEAR(a.scale, 1.0f, 1e-5f);
    ExpectNear(a.position, {2, 0, 0});

    history.Redo();
    DragStep({1, 0, 0});
    DragStep({-1, 0, 0});
    history.CommitPending();
    EXPECT_EQ(history.Size(), 1u) << "a move that sums to nothing is no action";
    // A rotation that ends where it began is still one.
    history.BeginPending(PendingKind::Rotate, true);
    history.AddRotation(Quat{}, a.position);
    history.CommitPending();
    EXPECT_EQ(history.Size(), 2u);
    EXPECT_EQ(history.UndoText(), "Undo Rotate of 'Rock'");
}

TEST_F(History, InstancePropertiesUndoAndTheSavePromptFollowsThePosition) {
    Instance& a = Add("Crate-00", {1, 0, 0});
    SelectInstance(session, a.id);
    PlacementValues typed = PlacementValuesOf(a);
    typed.position = {4, 4, 4};
    history.PushUndoAction(ApplyInstanceProperties(session, typed).action);
    EXPECT_EQ(history.UndoText(), "Undo Edit Instance Properties of 'Crate-00'");
    EXPECT_TRUE(level.LevelModified);

    // Saved here; undoing past the save is a change the close prompt must ask about.
    level.LevelModified = false;
    // The flag is cleared by hand because nothing is written to disk here. MarkSaved ties the
    // saved state to the present place in the history, and the undo below leaves that place.
    history.MarkSaved();
    history.Undo();
    ExpectNear(a.position, {1, 0, 0});
    EXPECT_TRUE(level.LevelModified);
    history.Redo();
    ExpectNear(a.position, {4, 4, 4});

    // An action naming an instance that has gone skips it.
    a.name = "Elsewhere";
    // The instance still exists under its id; changing the name alone is enough for the undo to
    // pass it by, so actions find their instances by name.
    history.Undo();
    ExpectNear(a.position, {4, 4, 4});
}

}  // namespace
}  // namespace korvex
