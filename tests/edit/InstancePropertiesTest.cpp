/*
 * Tests how typed text and scales become usable numbers, and how one typed placement is applied to
 * a selection. The primary instance takes the typed values themselves, while the rest go through
 * the same turn, scaling and move around it.
 */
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
    } cases[] = {{"1.5", 1.5f},         {"  -2", -2.0f},        {"3abc", 3.0f},
                 {"", std::nullopt},    {"abc", std::nullopt},  {"inf", std::nullopt},
                 {"nan", std::nullopt}, {"1e999", std::nullopt}};
    // Leading blanks and trailing text are accepted, but text without a number and results that
    // are not finite give nullopt: 1e999 is beyond the range of a float.
    for (const Case& c : cases) EXPECT_EQ(ScanNumber(c.text), c.value) << c.text;
    // The sign is dropped, and zero or a value as close to it as 5e-9 becomes 1.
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

    Instance& Add(const std::string& name, Vec3 position) {
        return test::AddPlacedInstance(level, name, position);
    }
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
    // The other's offset (2, 0, 0) turns to (0, 2, 0) and doubles to (0, 4, 0), which puts it at
    // (1, 4, 0) before the move.
    const EditResult result = ApplyInstanceProperties(session, typed);
    EXPECT_NE(result.action, nullptr) << "one action for the history";
    EXPECT_EQ(primary.position, (Vec3{1, 5, 0})) << "exactly what was typed";
    EXPECT_EQ(primary.rotation, QuatFromEuler(typed.rotationDegrees * 0.017453292f));
    EXPECT_EQ(primary.scale, 2.0f);
    // The other: turned a quarter about (1, 0, 0), scaled by 2 about it, then moved by (0, 5, 0).
    ExpectNear(other.position, {1, 9, 0}, 1e-3f);
    EXPECT_FLOAT_EQ(other.scale, 2.0f);
}

}  // namespace
}  // namespace korvex
