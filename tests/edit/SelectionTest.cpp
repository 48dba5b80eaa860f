/*
 * Exercises selecting by click, rectangle and name, together with the console page and camera
 * moves that follow from it. Tests place squares with Add, then call SelectionClick, SelectOnly,
 * AddToSelection or one of the jump and centring functions. These share session.selection, which
 * holds the set, the primary instance, the picked face and the jump history; the tests read it
 * back along with the camera and the scripted console. Bounds and render list entries have to be
 * in place before anything is picked, which is why Add fills them in.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "edit/Selection.h"
#include "level/LevelDatabase.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// A level of flat 2 x 2 squares standing upright (in x and z) in front of a camera at the
// origin that looks along +Y, in an 800 x 600 view.
class Selecting : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;
    ViewSize view{800, 600};

    void SetUp() override {
        session.viewer.ViewerPosition = {0, 0, 0};
        // All sixteen low category bits are on. With a mask of 0 the rectangle test below selects
        // nothing.
        session.flags.VisibilityMask = 0xFFFF;
    }

    // Makes a new model per call, all named "Square". The corners lie half * sqrt(2) from the
    // middle, so the default half of 1 gives the radius of sqrt(2) that the camera tests count on.
    Model& SquareModel(float half) {
        Model& model = level.models.Append(std::make_unique<Model>());
        model.name = "Square";
        for (const Vec3& p :
             {Vec3{-half, 0, -half}, Vec3{half, 0, -half}, Vec3{half, 0, half}, Vec3{-half, 0, half}}) {
            Vertex v;
            v.position = p;
            model.vertices.push_back(v);
        }
        return model;
    }

    Instance& Add(const std::string& name, Vec3 position = {0, 20, 0}, float half = 1.0f) {
        Instance& instance = level.instances.Append(std::make_unique<Instance>());
        instance.name = name;
        instance.model = &SquareModel(half);
        instance.position = position;
        // Has to come after the model and position are set, since the bounds are worked out from
        // them.
        UpdateBounds(instance);
        level.RenderList.push_back(instance.id);
        return instance;
    }

    // Lists names in the order of SelectionSet, which need not be the order of the clicks.
    std::vector<std::string> SelectedNames() const {
        std::vector<std::string> names;
        for (InstanceId id : session.selection.SelectionSet) names.push_back(level.Find(id)->name);
        return names;
    }

    // A click that a point pick answers with the given instance (or nothing).
    void Click(const Instance* hit, ClickKeys keys = {}, int face = 0) {
        // Ignores the pixel it is asked about, so the 400, 300 passed below has no influence on
        // the hit. The empty DragRect makes this a click and not a rectangle.
        const PointPicker pick = [&](int, int) -> std::optional<PickHit> {
            if (!hit) return std::nullopt;
            return PickHit{hit->id, face};
        };
        SelectionClick(session, keys, DragRect{}, 400, 300, view, pick);
    }
};

TEST_F(Selecting, ARectangleTakesOnlyWhatLiesEntirelyInside) {
    const Instance& inside = Add("Inside", {0, 20, 0});
    Add("HalfInside", {4, 20, 0});
    Add("Behind", {0, -20, 0});
    // The middle of the view: at 20 units ahead, x from about -6 to 6.
    DragRect drag{300, 200, 300, 200, true};
    // The picker is left empty here: a rectangle is answered from the view and the bounds, without
    // a point pick.
    SelectionClick(session, {}, drag, 500, 400, view, {});
    // HalfInside spans x from 3 to 5 and is left out although part of it is in the rectangle.
    // Behind lies on the same line as Inside, but at negative depth.
    EXPECT_EQ(SelectedNames(), std::vector<std::string>{"Inside"});
    EXPECT_EQ(session.selection.PrimarySelection, inside.id);
    EXPECT_EQ(session.selection.PickedFace, 0);

    // Corners given the other way round span the same rectangle; a hidden category is skipped.
    session.flags.VisibilityMask = 0;
    drag = DragRect{500, 400, 500, 400, true};
    SelectionClick(session, {}, drag, 300, 200, view, {});
    // Inside was still selected from the first drag, so an empty set also shows that a rectangle
    // without keys replaces the old selection even when it finds nothing.
    EXPECT_TRUE(session.selection.SelectionSet.empty());
    EXPECT_FALSE(session.selection.PrimarySelection);
}

TEST_F(Selecting, APlainClickReplacesTheSelectionAndANearMissClearsIt) {
    Instance& a = Add("A");
    Instance& b = Add("B");
    Click(&a, {}, 7);
    EXPECT_EQ(SelectedNames(), std::vector<std::string>{"A"});
    // The face from the pick result is kept with the selection, not just the instance.
    EXPECT_EQ(session.selection.PickedFace, 7);
    Click(&b);
    EXPECT_EQ(SelectedNames(), std::vector<std::string>{"B"});
    Click(nullptr);
    EXPECT_TRUE(session.selection.SelectionSet.empty());
    EXPECT_FALSE(session.selection.PrimarySelection);
}

TEST_F(Selecting, CtrlTogglesAndAFreedPrimaryPassesToTheFirstLeft) {
    Instance& a = Add("A");
    Instance& b = Add("B");
    Instance& c = Add("C");
    ClickKeys ctrl;
    ctrl.ctrl = true;
    // The clicks come in the order C, A, B, yet the set lists A, B, C. That order matters below,
    // where the first one left takes over as primary.
    Click(&c, ctrl, 2);
    Click(&a, ctrl, 4);
    Click(&b, ctrl);
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(session.selection.PrimarySelection, b.id) << "an added instance becomes primary";

    Click(&b, ctrl);
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(session.selection.PrimarySelection, a.id) << "the set's first";
    // The picked face belonged to B, so it is reset to -1 when A becomes primary without having
    // been clicked.
    EXPECT_EQ(session.selection.PickedFace, -1);

    Click(nullptr, ctrl);
    EXPECT_EQ(SelectedNames(), (std::vector<std::string>{"A", "C"})) << "Ctrl on nothing changes nothing";
    Click(&a, ctrl);
    Click(&c, ctrl);
    EXPECT_TRUE(session.selection.SelectionSet.empty());
    // With the last instance toggled off there is nothing to hand the role to, so the primary
    // becomes empty.
    EXPECT_FALSE(session.selection.PrimarySelection);
}

// Shift matches on the part before the dash as a prefix: "Crate" takes in "Crates" but not "Crat".
// Alt drops the digits at the end of that part and keeps the number fixed, so "Raptor2-01" finds
// "Raptor7-01" but not "Raptor2-02". Both keys together drop the digits and allow any number.
// "Rapt-01" stays out in each case because it does not start with "Raptor".
TEST_F(Selecting, ShiftAndAltWidenAClickToAFamilyOfNames) {
    for (const char* name :
         {"Crate-03", "Crate-01", "Crates", "Crat", "Raptor2-01", "Raptor7-01", "Raptor2-02", "Rapt-01",
          "7-01", "7-02", "71-01", "Tree", "Tree5", "Treehouse-01"})
        Add(name);
    struct Case {
        const char* clicked;
        bool shift, alt;
        std::vector<std::string> selected;
    };
    const Case cases[] = {
        {"Crate-03", true, false, {"Crate-03", "Crate-01", "Crates"}},
        {"Crate-03", false, false, {"Crate-03"}},  // no widening without the keys
        {"Raptor2-01", false, true, {"Raptor2-01", "Raptor7-01"}},
        {"Raptor2-01", true, true, {"Raptor2-01", "Raptor7-01", "Raptor2-02"}},
        {"Raptor2-01", true, false, {"Raptor2-01", "Raptor2-02"}},
        {"Tree", true, false, {"Tree", "Tree5", "Treehouse-01"}},  // no "-": the whole name
        {"7-01", false, true, {"7-01", "71-01"}},                  // a digit prefix keeps one digit
    };
    for (const Case& c : cases) {
        // Stays null if the table names an instance that was not added, and the click would then
        // count as one on nothing.
        const Instance* clicked = nullptr;
        for (const auto& i : level.instances)
            if (i->name == c.clicked) clicked = i.get();
        ClickKeys keys;
        keys.shift = c.shift;
        keys.alt = c.alt;
        Click(clicked, keys);
        std::vector<std::string> expected = c.selected;
        std::vector<std::string> got = SelectedNames();
        // The table is written for reading, not in set order, so both sides are sorted before they
        // are compared.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << c.clicked << (c.shift ? " shift" : "") << (c.alt ? " alt" : "");
        // Each clicked name here is the first of its family in list order, which becomes primary.
        EXPECT_EQ(level.Find(session.selection.PrimarySelection)->name, c.clicked);
    }
}

TEST_F(Selecting, TheConsoleSummaryNeverOpensTheConsoleAndListsFiftyNames) {
    std::vector<InstanceId> ids;
    for (int i = 0; i < 60; ++i) ids.push_back(Add("Rock-" + std::to_string(i)).id);
    // With the console closed, selecting must neither open it nor write to it.
    SelectOnly(session, ids[0]);
    EXPECT_FALSE(ui.consoleOpen);
    EXPECT_TRUE(ui.console.empty());

    ui.consoleOpen = true;
    // The first id is selected already and must not be counted twice, so the total stays 60. The
    // false leaves the primary where it was, at the first rock.
    for (InstanceId id : ids) AddToSelection(session, id, false);
    EXPECT_EQ(session.selection.PrimarySelection, ids[0]);
    const std::string& text = ui.console;
    // rfind with position 0 yields 0 exactly when the text starts with the given string.
    EXPECT_EQ(text.rfind("Selected 60 instances:\r\n\r\n\"Rock-0\" instance of \"Square\"", 0), 0u) << text;
    // Rock-0 to Rock-49 are the fifty names listed, and 60 - 50 leaves the 10 others.
    EXPECT_NE(text.find("\"Rock-49\" instance of \"Square\"\r\n + 10 others"), std::string::npos) << text;
    EXPECT_EQ(text.find("Rock-50"), std::string::npos);
    EXPECT_GT(ui.consoleScrollTops, 0);

    // An empty id clears the selection, and the open console says so.
    SelectOnly(session, InstanceId{});
    EXPECT_EQ(ui.console, "No selection");
}

TEST_F(Selecting, OneSelectedInstanceShowsItsValuesOrSaysItHasNone) {
    ui.consoleOpen = true;
    Instance& plain = Add("Plain");
    // The 4 in the expected message is this regionIndex, not the instance's id.
    plain.regionIndex = 4;
    SelectOnly(session, plain.id);
    EXPECT_EQ(ui.console, "\r\nNo valuetable entry for instance 4 \"Plain\".\r\n");
    EXPECT_EQ(ui.consoleButton, "Add New Values");

    Instance& scripted = Add("Gate%s");  // a name is text, never a format
    auto root = std::make_unique<ValueNode>(ValueKind::Group, "Gate");
    root->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "Open"))->SetInt(1);
    // The group is called "Gate" and the instance "Gate%s", so the values are found through this
    // link and not by matching names.
    scripted.valueTable = level.valueTable.AddRoot(std::move(root));
    SelectOnly(session, scripted.id);
    EXPECT_EQ(ui.console.rfind("\r\nValueTable for instance 0 \"Gate%s\" :\r\n", 0), 0u) << ui.console;
    EXPECT_NE(ui.console.find("Open = 1"), std::string::npos) << ui.console;
    EXPECT_EQ(ui.consoleButton, "Update Values");

    // With 'B' the page is the object's report instead.
    session.selection.InfoKey = 'B';
    SelectOnly(session, scripted.id);
    EXPECT_EQ(ui.console.rfind("\r\nInstance: ", 0), 0u) << ui.console;
    EXPECT_EQ(ui.console.find("Open = 1"), std::string::npos) << ui.console;
}

TEST_F(Selecting, JumpsSelectCentreAndComeBackSkippingDeletedInstances) {
    Instance& a = Add("A", {0, 40, 0});
    Instance& b = Add("B", {10, 40, 0});
    Add("C", {-10, 40, 0});
    // Names are compared exactly.
    EXPECT_EQ(JumpToObject(session, "a").refusal.text, "Object not found");

    // Gives the first jump something to come back to: a jump puts the primary it leaves on the
    // history.
    SelectOnly(session, a.id);
    ASSERT_FALSE(JumpToObject(session, "B").Refused());
    EXPECT_EQ(session.selection.PrimarySelection, b.id);
    // Three radii (sqrt 2 each) in front of it, looking the same way.
    EXPECT_NEAR(session.viewer.ViewerPosition.y, 40.0f - 3.0f * std::sqrt(2.0f), 1e-4f);
    // The camera moves sideways as well, ending at x = 10 and y = 40 - 4.243 = 35.757.
    EXPECT_FLOAT_EQ(session.viewer.ViewerPosition.x, 10.0f);
    ASSERT_FALSE(JumpToObject(session, "C").Refused());
    EXPECT_EQ(session.selection.SelectionHistory, (std::vector<InstanceId>{a.id, b.id}));

    // Removed directly from the level, so its id stays on the history. Going back must step over
    // it and reach A in one call.
    level.instances.Remove(b.id);
    JumpToPrevious(session);
    EXPECT_EQ(session.selection.PrimarySelection, a.id) << "B has gone: skipped";
    EXPECT_TRUE(session.selection.SelectionHistory.empty());
    // The history is empty by now, and another step back leaves the selection as it is.
    JumpToPrevious(session);
    EXPECT_EQ(session.selection.PrimarySelection, a.id);
}

TEST_F(Selecting, CentringKeepsTheAnglesAndATinyObjectAtLeastTwoTenthsAway) {
    // The radius is about 0.0014, so three radii would be some 0.004 units; the lower limit of 0.2
    // applies instead.
    Instance& speck = Add("Speck", {5, 5, 5}, 0.001f);
    session.viewer.ViewerYaw = 90.0f;
    SelectOnly(session, speck.id);
    CenterOnSelection(session, true);
    EXPECT_FLOAT_EQ(session.viewer.ViewerYaw, 90.0f);
    EXPECT_NEAR(Distance(session.viewer.ViewerPosition, speck.position), 0.2f, 1e-5f);

    Instance& far = Add("Far", {25, 5, 5});
    AddToSelection(session, far.id, false);
    // The mean of x = 5 and x = 25 is 15. Far reaches 10 + 1.414 from there, a little more than
    // Speck does, so the camera ends up about 22.83 away.
    CenterOnSelection(session, false);
    // The mean of the two, twice the largest reach from it away.
    const Vec3 centre{15, 5, 5};
    EXPECT_NEAR(Distance(session.viewer.ViewerPosition, centre), 2.0f * (10.0f + std::sqrt(2.0f)), 1e-3f);
}

TEST_F(Selecting, TheAlternatePickTakesTheNearestSphereAheadOfTheCamera) {
    // Only objects entirely inside the pixel's volume count: a big one in front is passed over.
    Add("Big", {0, 5, 0});
    // The pixel left of and above the view's centre, at 10 and 30 units ahead.
    Add("Far", {-0.0315f, 30, 0.029f}, 0.005f);
    // Far was added first and lies in nearly the same direction (-0.0315 / 30 equals -0.0105 /
    // 10), so taking the first match in list order would give the wrong one.
    const Instance& nearer = Add("Near", {-0.0105f, 10, 0.0096f}, 0.005f);
    Add("Behind", {0.0105f, -10, 0.0096f}, 0.005f);
    std::optional<PickHit> hit = PickObjectAlternate(session, 400, 300, view);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->instance, nearer.id);
    // This pick works on spheres and has no face to report; it gives 0, not the -1 used when a
    // primary is passed on.
    EXPECT_EQ(hit->face, 0);
    session.flags.AlternatePickingHack = true;
    // The flag sends the click to the alternate pick, so it finds Near although the picker handed
    // in is empty.
    SelectionClick(session, {}, DragRect{}, 400, 300, view, {});
    EXPECT_EQ(session.selection.PrimarySelection, nearer.id);
}

}  // namespace
}  // namespace korvex
