#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cmath>
#include <limits>

#include "math/Quat.h"

namespace korvex {
namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = kPi / 2;

using test::ExpectNear;

// Two quaternions are the same rotation when they turn every axis alike (q and -q included).
void ExpectSameRotation(const Quat& a, const Quat& b, float tolerance) {
    for (const Vec3& v : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
        ExpectNear(QuatRotate(a, v), QuatRotate(b, v), tolerance);
    }
}

TEST(Quat, QuarterTurnAboutZTakesXToYAndReadsBackAsZAngle) {
    Quat q = QuatFromEuler(0, 0, kHalfPi);
    ExpectNear(QuatRotate(q, {1, 0, 0}), {0, 1, 0}, 1e-6f);
    ExpectNear(QuatToEuler(q), {0, 0, kHalfPi}, 1e-6f);
}

TEST(Quat, FromEulerAppliesXThenYThenZ) {
    // Rx(90) takes Y to Z, then Ry(90) takes Z to X, then Rz(90) takes X to Y.
    Quat q = QuatFromEuler(kHalfPi, kHalfPi, kHalfPi);
    ExpectNear(QuatRotate(q, {0, 1, 0}), {0, 1, 0}, 1e-6f);
    // Rx(90) keeps X, Ry(90) takes X to -Z, Rz keeps -Z.
    ExpectNear(QuatRotate(q, {1, 0, 0}), {0, 0, -1}, 1e-6f);
}

// Near +-90 degrees about Y, asin of a float sine near 1 is only good to a few 1e-4 radians and
// the step to x = 0 drops what is left of the X turn, so rotations there agree less closely.
constexpr float kPoleTolerance = 2e-3f;

TEST(Quat, GimbalLockPutsTheWholeTurnOnZ) {
    Quat q = QuatFromEuler(0.3f, kHalfPi, 0.2f);
    Vec3 e = QuatToEuler(q);
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_NEAR(e.y, kHalfPi, 1e-3f);
    ExpectSameRotation(QuatFromEuler(e), q, kPoleTolerance);
}

TEST(Quat, EulerRoundTripGivesTheSameRotation) {
    struct Case {
        Vec3 angles;
        float tolerance;
    } cases[] = {
        {{0, 0, 0}, 1e-6f},
        {{0.3f, 0.2f, 0.1f}, 1e-5f},
        {{-1.2f, 0.7f, 2.9f}, 1e-5f},
        {{3.0f, -1.5f, -3.0f}, 1e-4f},
        {{kPi, 0, 0}, 1e-5f},
        {{0, kPi, 0}, 1e-5f},
        {{0, 0, kPi}, 1e-5f},
        {{2.5f, 1.2f, -0.4f}, 1e-5f},
        {{7.0f, -8.0f, 9.0f}, 1e-5f},
        {{0, kHalfPi, 0}, kPoleTolerance},
        {{0.3f, kHalfPi, 0.2f}, kPoleTolerance},
        {{0.3f, -kHalfPi, 0.2f}, kPoleTolerance},
        {{-2.0f, -kHalfPi, 1.0f}, kPoleTolerance},
        {{1.0f, kHalfPi - 1e-4f, 2.0f}, kPoleTolerance},
        {{kHalfPi, kHalfPi, kHalfPi}, kPoleTolerance},
    };
    for (const Case& c : cases) {
        const Vec3& e = c.angles;
        SCOPED_TRACE(testing::Message() << e.x << " " << e.y << " " << e.z);
        Quat q = QuatFromEuler(e);
        Vec3 back = QuatToEuler(q);
        EXPECT_LE(std::fabs(back.x), kPi + 1e-6f);
        EXPECT_LE(std::fabs(back.y), kHalfPi + 1e-6f);
        EXPECT_LE(std::fabs(back.z), kPi + 1e-6f);
        ExpectSameRotation(QuatFromEuler(back), q, c.tolerance);
    }
}

TEST(Quat, AxisAngleOfIdentityIsNoTurnAboutZ) {
    AxisAngle aa = QuatToAxisAngle(Quat{});
    EXPECT_EQ(aa.angle, 0.0f);
    EXPECT_EQ(aa.axis, (Vec3{0, 0, 1}));
    // -1 for w is the identity too.
    aa = QuatToAxisAngle(Quat{0, 0, 0, -1});
    EXPECT_EQ(aa.angle, 0.0f);
    EXPECT_EQ(aa.axis, (Vec3{0, 0, 1}));
}

TEST(Quat, AxisAngleRoundTripIgnoresAxisLength) {
    Quat q = QuatFromAxisAngle({0, 0, 2}, kHalfPi);
    ExpectNear(QuatRotate(q, {1, 0, 0}), {0, 1, 0}, 1e-6f);
    AxisAngle aa = QuatToAxisAngle(q);
    EXPECT_NEAR(aa.angle, kHalfPi, 1e-6f);
    ExpectNear(aa.axis, {0, 0, 1}, 1e-6f);

    EXPECT_EQ(QuatFromAxisAngle({0, 0, 0}, 1.0f), Quat{});
}

TEST(Quat, NormalizeScalesToUnitOrFallsBackToIdentity) {
    struct Case {
        Quat in, out;
    } cases[] = {
        {{0, 0, 0, 2}, {0, 0, 0, 1}},   {{0, 0, 0, 1e-11f}, {0, 0, 0, 1}},
        {{0, 0, 0, 0}, {0, 0, 0, 1}},   {{1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.5f}},
        {{0, -3, 0, 0}, {0, -1, 0, 0}}, {{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1}, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Quat q = c.in;
        QuatNormalize(q);
        EXPECT_EQ(q, c.out);
    }
}

TEST(Quat, ComposeAppliesTheSecondRotationAfterTheFirst) {
    Quat q = QuatFromEuler(0, 0, kHalfPi);  // X to Y
    Quat r = QuatFromEuler(kHalfPi, 0, 0);  // Y to Z
    Quat both = q;
    QuatCompose(both, r);
    ExpectNear(QuatRotate(both, {1, 0, 0}), {0, 0, 1}, 1e-6f);
    for (const Vec3& v : {Vec3{1, 2, 3}, Vec3{-0.5f, 0.25f, 4}}) {
        ExpectNear(QuatRotate(both, v), QuatRotate(r, QuatRotate(q, v)), 1e-5f);
    }
}

TEST(Quat, InverseUndoesTheRotation) {
    Quat q = QuatFromEuler(0.4f, -1.1f, 2.3f);
    Quat inv = q;
    QuatInverse(inv);
    Vec3 v{1.5f, -2, 0.75f};
    ExpectNear(QuatRotate(inv, QuatRotate(q, v)), v, 1e-5f);
    Quat none = q;
    QuatCompose(none, inv);
    ExpectSameRotation(none, Quat{}, 1e-6f);
}

}  // namespace
}  // namespace korvex
