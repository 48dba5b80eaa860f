/*
 * Checks the table of edit commands and the controller that runs them. The registry tests walk the
 * menus and the table in both directions, so that a command found by menu, key or words is the
 * same entry. The controller tests run script lines on the demo level and look at the result's
 * status, the level's modified flag, the undo history and the boxes the scripted UI recorded.
 * Answers to boxes and prompts must be queued before the line is run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "edit/EditCommands.h"
#include "edit/EditController.h"
#include "edit/Selection.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"
#include "ui/MenuModel.h"

namespace korvex {
namespace {

namespace cmd = shell::cmd;

// The menus whose items change or select something: every item has a command.
std::vector<int> ItemsOf(const std::vector<shell::MenuNode>& nodes) {
    // Goes depth first, so a nested popup's items come where the popup stands; nodes of another
    // kind add nothing.
    std::vector<int> ids;
    for (const shell::MenuNode& n : nodes) {
        if (n.kind == shell::MenuNode::Kind::Item) ids.push_back(n.id);
        if (n.kind == shell::MenuNode::Kind::Popup)
            for (int id : ItemsOf(n.children)) ids.push_back(id);
    }
    return ids;
}

TEST(EditRegistry, EveryEditingMenuItemHasOneCommandAndNoWordMenuOrKeyIsTakenTwice) {
    // These four are named one by one; the three menus below are taken whole, matched by their
    // titles with the & marks in them.
    std::vector<int> wanted = {cmd::kSaveLevel, cmd::kGotoLocation, cmd::kCenterOnPrimary,
                               cmd::kCenterOnSelection};
    for (const shell::MenuNode& popup : shell::MainMenu())
        if (popup.text == "&Edit" || popup.text == "Vi&sibility" || popup.text == "H&acking")
            for (int id : ItemsOf(popup.children)) wanted.push_back(id);
    for (int id : wanted) EXPECT_NE(FindEditCommandByMenu(id), nullptr) << shell::FindMenuItem(id)->text;

    std::set<std::string> lines;
    std::set<int> menus;
    std::set<std::tuple<int, bool, int>> keys;
    for (const EditCommand& c : EditCommands()) {
        SCOPED_TRACE(c.Usage());
        // A word may occur more than once as long as its variants differ; the pair is what must be
        // unique.
        EXPECT_TRUE(lines.insert(c.word + " " + c.variant).second);
        // A menuId of 0 means the command has no menu item, so many commands may have it.
        if (c.menuId) {
            EXPECT_TRUE(menus.insert(c.menuId).second);
            EXPECT_NE(shell::FindMenuItem(c.menuId), nullptr);
        }
        for (const KeyChord& k : c.keys) {
            // A chord for either Shift state takes both.
            for (int shift : {0, 1}) {
                // An Any chord enters the set twice, with shift 0 and 1, and a Down chord once,
                // with 1. An Any and a Down chord on the same key and Ctrl state therefore collide
                // here.
                if (k.shift == KeyChord::Shift::Any || int(k.shift == KeyChord::Shift::Down) == shift) {
                    EXPECT_TRUE(keys.insert({k.vk, k.ctrl, shift}).second) << k.vk;
                }
            }
            // Compares addresses, so the lookup must return the table's own entry and not an equal
            // copy. An Any chord is looked up without Shift.
            EXPECT_EQ(FindEditCommandByKey(k.vk, k.ctrl, k.shift == KeyChord::Shift::Down), &c);
        }
        // A command has both keys and the text that shows them, or neither.
        EXPECT_EQ(c.keys.empty(), c.keyText.empty());
        EXPECT_TRUE(c.run);
        std::vector<std::string> words = {c.word};
        if (!c.variant.empty()) words.push_back(c.variant);
        EXPECT_EQ(FindEditCommand(words), &c);
    }
}

TEST(EditRegistry, FloatWordsReadBackAsExactlyTheSameFloat) {
    // The hard cases: negative zero, a fraction with no exact decimal form, the largest float, the
    // smallest normal one (negated) and a denormal.
    for (float f : {0.0f, -0.0f, 1.0f / 3.0f, 3.4028235e38f, -1.17549435e-38f, 1e-45f, 123456.789f}) {
        float back = 0;
        ASSERT_TRUE(ParseFloatWord(FloatWord(f), back)) << FloatWord(f);
        // Compares bytes because == holds 0.0 and -0.0 equal and would miss a lost sign.
        EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0) << FloatWord(f);
    }
    float v = 0;
    // 1e39 is past the largest float, about 3.4e38. The words inf and nan are refused although the
    // C library's own parsers take them.
    for (const char* bad : {"", "1x", "x", "1e39", "inf", "nan"}) EXPECT_FALSE(ParseFloatWord(bad, v)) << bad;
}

class Controller : public test::DemoEditing {
protected:
    // The name must be in the level: the pointer found is used unchecked.
    void Select(const std::string& name) { SelectOnly(session, FindInstanceByName(level, name)->id); }
};

TEST_F(Controller, ResultsSayWhatHappenedAndOnlyADoneChangeMarksTheLevel) {
    using S = EditResult::Status;
    // One script line run on a selection. The answers go to the confirmation boxes in order, and
    // refusal is the start of the last box's text, or null where no box is checked.
    struct Case {
        const char* what;
        std::vector<std::string> select, line;
        std::vector<MessageAnswer> answers;
        S status;
        bool marks;
        const char* refusal;  // the box shown for a refusal
    };
    // The rows share one level and one history, so their order counts: the undo of nothing runs
    // before anything is done, and Crate-01 loses its meshes only after the rows that still use
    // it.
    const Case cases[] = {
        {"nothing selected", {}, {"clone"}, {}, S::NothingToDo, false, nullptr},
        {"undo of nothing", {}, {"undo"}, {}, S::NothingToDo, false, nullptr},
        {"a name in use",
         {"Crate-01"},
         {"rename", "Crate-02"},
         {},
         S::Refused,
         false,
         "Instance number already used."},
        {"a base instance only", {"Crate-00"}, {"delete"}, {}, S::Refused, false, "One or more objects"},
        {"the confirmation answered No",
         {"Crate-01"},
         {"delete-meshes"},
         {MessageAnswer::No},
         S::Cancelled,
         false,
         nullptr},
        {"a bad argument",
         {"Crate-01"},
         {"move", "1", "up", "0"},
         {},
         S::Refused,
         false,
         "'up' is not a number"},
        {"too many arguments",
         {"Crate-01"},
         {"clone", "twice"},
         {},
         S::Refused,
         false,
         "'clone' takes 0 arguments"},
        // Changes that cannot be undone mark the level all the same.
        {"a rename", {"Tree-03"}, {"rename", "Tree-99"}, {}, S::Done, true, nullptr},
        {"new values", {"Tree-14"}, {"add-values"}, {}, S::Done, true, nullptr},
        {"a mesh copy", {"Crate-01"}, {"copy-mesh", "Barrel-00"}, {}, S::Done, true, nullptr},
        {"a clone", {"Crate-01"}, {"clone"}, {}, S::Done, true, nullptr},
        {"deleted meshes", {"Crate-01"}, {"delete-meshes"}, {MessageAnswer::Yes}, S::Done, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty id clears what the row before left selected.
        SelectOnly(session, InstanceId{});
        for (const std::string& name : c.select)
            AddToSelection(session, FindInstanceByName(level, name)->id, true);
        // An earlier row that was done leaves the flag set, and old boxes would be taken for this
        // row's; both are cleared before the run.
        level.LevelModified = false;
        ui.messages.clear();
        ui.answers.assign(c.answers.begin(), c.answers.end());
        const size_t instances = level.instances.size();
        const EditResult result = Run(c.line);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(level.LevelModified, c.marks);
        // Checked only for lines that did nothing, as a clone that is done adds instances.
        if (c.status != S::Done) {
            EXPECT_EQ(level.instances.size(), instances) << "nothing changed";
        }
        if (c.refusal) {
            ASSERT_FALSE(ui.messages.empty());
            EXPECT_EQ(ui.messages.back().text.rfind(c.refusal, 0), 0u) << ui.messages.back().text;
        }
    }
}

TEST_F(Controller, StepsJoinTheRunningTransformAndEveryOtherCommandClosesItFirst) {
    UndoHistory& history = edits.history();
    Select("Tree-14");
    Run({"move", "1", "0", "0"});
    Run({"move", "0", "2", "0"});
    EXPECT_EQ(history.Size(), 0u) << "still being summed";
    Run({"clone"});
    // The clone closes the running move first, so the history holds the summed move and then the
    // copy. Undoing the copy brings the move to the top.
    ASSERT_EQ(history.Size(), 2u);
    EXPECT_EQ(history.UndoText(), "Undo Copy of 'Tree-14'");
    history.Undo();
    EXPECT_EQ(history.UndoText(), "Undo Move of 'Tree-14'") << "the two moves are one action";

    // Loading a level empties the history.
    session.observers.LevelLoaded(level);
    EXPECT_FALSE(history.CanUndo());
}

TEST_F(Controller, AFirstCloneAndItsRedoLeaveTheSameLevel) {
    Select("Tree-05");
    AddToSelection(session, FindInstanceByName(level, "Rock")->id, true);
    ASSERT_EQ(Run({"clone"}).status, EditResult::Status::Done);
    // Read before the undo and redo, so that the last check speaks of the first run's selection.
    const std::string primary = level.Find(session.selection.PrimarySelection)->name;
    std::vector<std::tuple<std::string, Vec3, Quat, float>> first;
    // Copies the values instead of keeping pointers, because the undo takes the clones out of the
    // level. The order of the instances is compared too.
    for (const auto& i : level.instances) first.emplace_back(i->name, i->position, i->rotation, i->scale);
    Run({"undo"});
    Run({"redo"});
    std::vector<std::tuple<std::string, Vec3, Quat, float>> again;
    for (const auto& i : level.instances) again.emplace_back(i->name, i->position, i->rotation, i->scale);
    EXPECT_TRUE(first == again);
    EXPECT_EQ(primary, "Rock-14") << "the first run's primary is the copy of the primary";
}

TEST_F(Controller, ANameRefusedInThePromptIsSaidAndAskedForAgainWithTheRefusedText) {
    Select("Crate-01");
    // The first answer is a name in use; the second, nullopt, cancels the prompt and so ends the
    // asking.
    ui.namePrompts = {std::string("Tree-14"), std::nullopt};
    EXPECT_EQ(Run({"copy-mesh"}).status, EditResult::Status::Cancelled);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Instance with that name already exists, please enter another name");
    // The first prompt opens with a proposed name, the second with the text just refused, so the
    // user can correct it.
    EXPECT_EQ(ui.namePromptTexts, (std::vector<std::string>{"Crate-00", "Tree-14"}));
    EXPECT_FALSE(level.LevelModified);
}

}  // namespace
}  // namespace korvex
