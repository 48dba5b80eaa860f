/*
 * Checks the degree lookup tables: how an angle becomes a table index, and which entries the sine,
 * cosine and tangent lookups read. Exact comparisons pin down the entry that is read, while known
 * values get a small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/Angles.h"

namespace korvex {
namespace {

TEST(DegreeTables, AnglesAreBroughtIntoOneTurnAndTruncatedToSixtyFourthsOfADegree) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float degrees;
        int index;
    } cases[] = {
        {0.0f, 0},         {360.0f, 0},  {720.01f, 0},     {-90.0f, 270 * 64},
        {30.01f, 30 * 64}, {-360.0f, 0}, {359.99f, 23039}, {-1e-10f, 0},
        {1e30f, -1},  // -1: any index inside the table
        {-1e30f, -1},      {inf, 0},     {-inf, 0},        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        // The index is the angle within one turn times 64, cut down: 359.99 gives 23039.36 and so
        // 23039. -1e-10 plus a turn rounds to 360 in float, which has to land on 0 again.
        int index = DegreeTableIndex(c.degrees);
        if (c.index >= 0) {
            EXPECT_EQ(index, c.index) << c.degrees;
        } else {
            EXPECT_GE(index, 0) << c.degrees;
            EXPECT_LT(index, kDegreeTableSize) << c.degrees;
        }
    }
}

TEST(DegreeTables, LookupsReadTheEntryOfTheNormalisedAngle) {
    EXPECT_EQ(CosDeg(-90.0f), CosDeg(270.0f));
    EXPECT_EQ(SinDeg(720.01f), 0.0f);
    EXPECT_EQ(SinDeg(30.01f), SinDeg(30.0f));
    EXPECT_NEAR(SinDeg(30.0f), 0.5f, 1e-7f);
    EXPECT_NEAR(CosDeg(60.0f), 0.5f, 1e-7f);
    EXPECT_NEAR(TanDeg(45.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(SinDeg(-30.0f), -0.5f, 1e-6f);
    EXPECT_EQ(SinDeg(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(DegreeTables, TangentIsHugeAtExactlyNinetyAndTwoHundredSeventy) {
    EXPECT_EQ(TanDeg(90.0f), kInfiniteTangent);
    EXPECT_EQ(TanDeg(270.0f), kInfiniteTangent);
    EXPECT_EQ(TanDeg(-90.0f), kInfiniteTangent);
    // One table step away from 90 the tangent is only about 3667 in size, positive below and
    // negative above.
    EXPECT_LT(TanDeg(90.0f - 1.0f / 64), 1e5f);
    EXPECT_LT(TanDeg(90.0f + 1.0f / 64), -1e3f);
}

}  // namespace
}  // namespace korvex
