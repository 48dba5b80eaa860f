#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "edit/InstanceProperties.h"
#include "edit/Placement.h"
#include "level/LevelDatabase.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::ExpectNear;

TEST(InstanceProperties, FieldsReadAsAScanfNumberAndScalesStayUsable) {
    struct Case {
        const char* text;
        std::optional<float> value;
    } cases[] = {{"1.5", 1.5f}, {"  -2", -2.0f}, {"3abc", 3.0f}, {"", std::nullopt},
                 {"abc", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e999", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(ScanNumber(c.text), c.value) << c.text;
    EXPECT_EQ(UsableScale(-2.0f), 2.0f);
    EXPECT_EQ(UsableScale(0.0f), 1.0f);
    EXPECT_EQ(UsableScale(5e-9f), 1.0f);
    EXPECT_EQ(UsableScale(0.5f), 0.5f);
}

class Properties : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;

    Instance& Add(const std::string& name, Vec3 position) { return test::AddPlacedInstance(level, name, position); }
};

TEST_F(Properties, ThePrimaryTakesTheValuesAndTheRestFollowRigidly) {
    Instance& primary = Add("Crate-00", {1, 0, 0});
    Instance& other = Add("Barrel-00", {3, 0, 0});
    session.selection.SelectionSet = {primary.id, other.id};
    session.selection.PrimarySelection = primary.id;
    PlacementValues typed;
    typed.position = {1, 5, 0};
    typed.rotationDegrees = {0, 0, 90};
    typed.scale = 2.0f;
    ApplyInstanceProperties(session, typed);
    EXPECT_EQ(primary.position, (Vec3{1, 5, 0})) << "exactly what was typed";
    EXPECT_EQ(primary.rotation, QuatFromEuler(typed.rotationDegrees * 0.017453292f));
    EXPECT_EQ(primary.scale, 2.0f);
    // The other: turned a quarter about (1, 0, 0), scaled by 2 about it, then moved by (0, 5, 0).
    ExpectNear(other.position, {1, 9, 0}, 1e-3f);
    EXPECT_FLOAT_EQ(other.scale, 2.0f);
    EXPECT_TRUE(level.LevelModified);
}

TEST_F(Properties, TheDialogShowsThePrimaryAndItsOkAppliesUsableValues) {
    ShowMessage(ui, "x");
    ui.messages.clear();
    EditInstanceProperties(session);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "No objects selected");

    Instance& crate = Add("Crate-00", {1, 2, 3});
    crate.scale = 0.5f;
    Instance& barrel = Add("Barrel-00", {0, 0, 0});
    session.selection.SelectionSet = {crate.id, barrel.id};
    session.selection.PrimarySelection = crate.id;
    ui.instanceProperties.push_back([](InstancePropertiesChoice& c) {
        c.scale = -4.0f;  // a typed -4 is a scale of 4
        return true;
    });
    EditInstanceProperties(session);
    ASSERT_EQ(ui.instancePropertiesShown.size(), 1u);
    const InstancePropertiesChoice& shown = ui.instancePropertiesShown[0];
    EXPECT_EQ(shown.name, "<multiple selected>");
    EXPECT_FALSE(shown.canEditName);
    EXPECT_EQ(shown.position[2], 3.0f);
    EXPECT_EQ(shown.scale, 0.5f);
    EXPECT_FLOAT_EQ(crate.scale, 4.0f);
    EXPECT_FLOAT_EQ(barrel.scale, 8.0f);

    // Cancel changes nothing.
    level.LevelModified = false;
    ui.instanceProperties.push_back([](InstancePropertiesChoice& c) {
        c.position[0] = 100;
        return false;
    });
    EditInstanceProperties(session);
    EXPECT_FALSE(level.LevelModified);
    EXPECT_NEAR(crate.position.x, 1.0f, 1e-5f);
}

TEST_F(Properties, EditNameKeepsTheDialogOpenUntilANameIsAccepted) {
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
    EditInstanceProperties(session);
    EXPECT_EQ(ui.editNameRefusals,
              (std::vector<std::string>{"Please enter the new object name.", "Instance number already used."}));
    EXPECT_EQ(crate.name, "Crate-05");
    EXPECT_EQ(nameShownAfter, "Crate-05");

    ui.editNames = {std::nullopt};
    EXPECT_FALSE(EditInstanceName(session, crate));
    EXPECT_EQ(crate.name, "Crate-05");
}

}  // namespace
}  // namespace korvex
