/*
 * Checks vector length and distance arithmetic and the touch tests of spheres and endless lines.
 * Touching is inclusive: radii that add up to exactly the distance count.
 */
#include <gtest/gtest.h>

#include "math/Bounds.h"

namespace korvex {
namespace {

TEST(Vec3, NormalizeGivesUnitLengthAndLeavesZeroAlone) {
    Vec3 v{3, 0, 4};
    EXPECT_TRUE(Normalize(v));
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    Vec3 zero;
    EXPECT_FALSE(Normalize(zero));
    EXPECT_EQ(zero, Vec3{});
}

TEST(Vec3, DistancesAreEuclidean) {
    EXPECT_FLOAT_EQ(Distance({1, 2, 3}, {4, 6, 3}), 5);
    EXPECT_FLOAT_EQ(SquaredDistance({1, 2, 3}, {4, 6, 3}), 25);
    EXPECT_FLOAT_EQ(Dot({1, 2, 3}, {4, -5, 6}), 12);
}

TEST(BoundingSphere, SpheresTouchWhenRadiiReachTheDistance) {
    BoundingSphere a{{0, 0, 0}, 1};
    EXPECT_TRUE(a.Touches({{3, 0, 0}, 2}));
    EXPECT_FALSE(a.Touches({{3, 0, 0}, 1.9f}));
    EXPECT_TRUE(a.Touches({{0.5f, 0, 0}, 0}));
}

TEST(LineVolume, TouchesSpheresWithinBothRadiiAlongTheWholeLine) {
    LineVolume line({0, 0, 0}, {0, 0, 5}, 1);
    EXPECT_EQ(line.Direction(), (Vec3{0, 0, 1}));
    // Far behind the point: the line runs both ways.
    EXPECT_TRUE(line.TouchesSphere({{3, 0, -100}, 2}));
    EXPECT_TRUE(line.TouchesSphere({{0, 3, 100}, 2}));
    EXPECT_FALSE(line.TouchesSphere({{3, 0, -100}, 1.9f}));
    // The distance is taken across the line, here sqrt(8) or about 2.83, just more than the 2.8 of
    // both radii.
    EXPECT_FALSE(line.TouchesSphere({{2, 2, 0}, 1.8f}));
}

TEST(LineVolume, ZeroDirectionActsAsASphereAroundThePoint) {
    LineVolume line({1, 1, 1}, {0, 0, 0}, 1);
    // Without a direction only the distance to the point counts: 2 equals 1 + 1, while the 29
    // below is too far, though a line along z would touch there.
    EXPECT_TRUE(line.TouchesSphere({{1, 1, 3}, 1}));
    EXPECT_FALSE(line.TouchesSphere({{1, 1, 30}, 1}));
}

}  // namespace
}  // namespace korvex
