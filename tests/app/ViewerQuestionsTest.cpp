#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ViewerQuestions.h"
#include "edit/EditCommands.h"
#include "edit/EditController.h"
#include "level/LevelDatabase.h"
#include "support/TestSupport.h"

namespace korvex::shell {
namespace {

// The viewer's dialogs as the edit commands ask them.
class ViewerDialogs : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;
    EditController edits{session};
    ViewerQuestions questions{edits};

    EditResult Menu(const char* word) {
        EditResult result = edits.Run(*FindEditCommand({word}), {}, questions);
        questions.Show(result);
        return result;
    }
    Instance& Add(const std::string& name, Vec3 position) {
        return test::AddPlacedInstance(level, name, position);
    }
};

TEST_F(ViewerDialogs, PropertiesShowThePrimaryAndOkAppliesUsableValuesAsOneAction) {
    EXPECT_TRUE(Menu("properties").Refused());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "No objects selected");

    Instance& crate = Add("Crate-00", {1, 2, 3});
    crate.scale = 0.5f;
    Instance& barrel = Add("Barrel-00", {0, 0, 0});
    session.selection.SelectionSet = {crate.id, barrel.id};
    session.selection.PrimarySelection = crate.id;
    ui.instanceProperties.push_back([](InstancePropertiesChoice& c) {
        c.position[0] = 1.0f / 3.0f;  // a value that only survives a text round trip when written in full
        c.scale = -4.0f;              // a typed -4 is a scale of 4
        return true;
    });
    Menu("properties");
    ASSERT_EQ(ui.instancePropertiesShown.size(), 1u);
    const InstancePropertiesChoice& shown = ui.instancePropertiesShown[0];
    EXPECT_EQ(shown.name, "<multiple selected>");
    EXPECT_FALSE(shown.canEditName);
    EXPECT_EQ(shown.position[2], 3.0f);
    EXPECT_EQ(shown.scale, 0.5f);
    EXPECT_EQ(crate.position.x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(crate.scale, 4.0f);
    EXPECT_FLOAT_EQ(barrel.scale, 8.0f);
    EXPECT_EQ(edits.history().UndoText(), "Undo Edit Instance Properties of 'Crate-00', 'Barrel-00'");
    EXPECT_TRUE(level.LevelModified);

    // Cancel changes nothing.
    level.LevelModified = false;
    ui.instanceProperties.push_back([](InstancePropertiesChoice& c) {
        c.position[0] = 100;
        return false;
    });
    EXPECT_EQ(Menu("properties").status, EditResult::Status::Cancelled);
    EXPECT_FALSE(level.LevelModified);
    EXPECT_EQ(crate.position.x, 1.0f / 3.0f);
}

TEST_F(ViewerDialogs, EditNameKeepsTheDialogOpenUntilANameIsAccepted) {
    Instance& crate = Add("Crate-00", {0, 0, 0});
    Add("Crate-01", {0, 0, 0});
    session.selection.SelectionSet = {crate.id};
    session.selection.PrimarySelection = crate.id;
    ui.editNames = {std::string(""), std::string("Crate-01"), std::string("Crate-05")};
    std::string nameShownAfter;
    ui.instanceProperties.push_back([&](InstancePropertiesChoice& c) {
        EXPECT_TRUE(c.canEditName);
        nameShownAfter = c.editName();
        return false;
    });
    Menu("properties");
    EXPECT_EQ(ui.editNameRefusals, (std::vector<std::string>{"Please enter the new object name.",
                                                             "Instance number already used."}));
    EXPECT_EQ(crate.name, "Crate-05");
    EXPECT_EQ(nameShownAfter, "Crate-05");
    EXPECT_TRUE(level.LevelModified) << "a rename is the user's work";

    ui.editNames = {std::nullopt};
    EXPECT_EQ(questions.EditPrimaryName(), "Crate-05");
}

TEST_F(ViewerDialogs, GotoAsksThePositionUnderItsCaptionAndCancelStaysPut) {
    session.viewer.ViewerPosition = {1, 0, 0};
    ui.positions.push_back(std::nullopt);
    EXPECT_EQ(Menu("goto").status, EditResult::Status::Cancelled);
    EXPECT_EQ(session.viewer.ViewerPosition, (Vec3{1, 0, 0}));
    ui.positions.push_back(Vec3{10, -20, 5.5f});
    Menu("goto");
    EXPECT_EQ(session.viewer.ViewerPosition, (Vec3{10, -20, 5.5f}));
    EXPECT_EQ(ui.positionCaptions, (std::vector<std::string>{"Viewer Position", "Viewer Position"}));
    EXPECT_FALSE(level.LevelModified);
}

}  // namespace
}  // namespace korvex::shell
