/*
 * Checks the camera arithmetic against numbers worked out by hand. ViewerAt poses a Viewer, and
 * the tests compare its basis vectors, its culling volume and its state after mouse or key input
 * with expected values. Angles are in degrees, with +Y ahead at yaw 0, +X to the right and +Z up.
 * The panning and key tests start from a default Viewer and check the offset from its starting
 * position, so they depend on its default speed of 10 and its level view.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include "render/Camera.h"

namespace korvex {
namespace {

using test::ExpectNear;

Viewer ViewerAt(const Vec3& position, float yaw, float pitch) {
    Viewer v;
    v.ViewerPosition = position;
    v.ViewerYaw = yaw;
    v.ViewerPitch = pitch;
    return v;
}

TEST(Camera, BasisFollowsYawAndPitch) {
    const ViewerAxes level = ViewerBasis(ViewerAt({}, 0, 0));
    ExpectNear(level.forward, {0, 1, 0});
    ExpectNear(level.right, {1, 0, 0});
    ExpectNear(level.up, {0, 0, 1});

    // Turned right by 90 degrees and looking down by 30.
    const ViewerAxes turned = ViewerBasis(ViewerAt({}, 90, 30));
    // 0.5236 rad is 30 degrees. A positive pitch looks down, so forward gets z = -sin 30 = -0.5,
    // and yaw 90 puts the remaining cos 30 on +X.
    ExpectNear(turned.forward, {std::cos(0.5236f), 0, -0.5f});
    ExpectNear(turned.right, {0, -1, 0});
    ExpectNear(turned.up, {0.5f, 0, std::cos(0.5236f)});

    // Yaw is not wrapped: two more turns give the same view.
    ExpectNear(ViewerBasis(ViewerAt({}, 90 + 720, 30)).forward, turned.forward);
}

class FrustumTest : public ::testing::Test {
protected:
    void SetUp() override {
        // None of the five is a far plane: the far limit comes from the radius given to frustum_,
        // measured from the eye position passed to SetPlanes.
        Plane planes[5];
        ViewPlanes(viewer_, 4.0f / 3.0f, planes);
        frustum_.SetPlanes(planes, viewer_.ViewerPosition);
    }
    Viewer viewer_ = ViewerAt({10, 20, 5}, 0, 0);
    ViewFrustum frustum_{kObjectFarRadius};
};

TEST_F(FrustumTest, SphereVisibleInsideTouchingAndOutside) {
    EXPECT_TRUE(frustum_.SphereVisible({10, 120, 5}, 1));  // straight ahead
    EXPECT_FALSE(frustum_.SphereVisible({10, 10, 5}, 1));  // behind
    // The near plane passes through the eye at y = 20. This sphere reaches exactly that far and
    // counts as visible; centred at 18.9 it ends at 19.9 and is culled.
    EXPECT_TRUE(frustum_.SphereVisible({10, 19, 5}, 1));   // touches the near plane
    EXPECT_FALSE(frustum_.SphereVisible({10, 18.9f, 5}, 1));
    EXPECT_FALSE(frustum_.SphereVisible({200, 30, 5}, 1));   // far to the right
    EXPECT_FALSE(frustum_.SphereVisible({10, 30, 100}, 1));  // far above
    // The far limit is a sphere of 750 around the eye, grown by the radius.
    EXPECT_TRUE(frustum_.SphereVisible({10, 20 + 751, 5}, 1));
    // The nearest point is 751 away here. In the case above it is exactly 750, which still counts.
    EXPECT_FALSE(frustum_.SphereVisible({10, 20 + 752, 5}, 1));
}

TEST(Camera, VeryWideWindowStillSeesAhead) {
    const Viewer viewer = ViewerAt({}, 0, 0);
    Plane planes[5];
    ViewPlanes(viewer, 4.0f, planes);
    ViewFrustum frustum(kObjectFarRadius);
    frustum.SetPlanes(planes, viewer.ViewerPosition);
    EXPECT_TRUE(frustum.SphereVisible({0, 100, 0}, 1));
    // This sphere lies 45 degrees to the right, which an aspect of 4 has to take in.
    EXPECT_TRUE(frustum.SphereVisible({100, 100, 0}, 1));
}

TEST(Camera, MouseLookTurnsClampsAndSkipsTheFirstMove) {
    Viewer viewer;
    bool skip = true;
    EXPECT_FALSE(MouseLookMove(viewer, skip, 50, 50, false));
    EXPECT_FALSE(skip);
    EXPECT_EQ(viewer.ViewerYaw, 0.0f);

    // Each unit of mouse movement turns by 0.4 degrees: 10 gives yaw 4 and 20 gives pitch 8.
    EXPECT_TRUE(MouseLookMove(viewer, skip, 10, 20, false));
    EXPECT_FLOAT_EQ(viewer.ViewerYaw, 4.0f);
    EXPECT_FLOAT_EQ(viewer.ViewerPitch, 8.0f);
    EXPECT_TRUE(skip);  // the caller re-centres the cursor

    // The accepted move has set skip again; left set, it would swallow the next move.
    skip = false;
    // 8 + 1000 * 0.4 = 408, clamped just short of straight down.
    MouseLookMove(viewer, skip, 0, 1000, false);
    EXPECT_FLOAT_EQ(viewer.ViewerPitch, 89.9f);
    skip = false;
    MouseLookMove(viewer, skip, 0, -5000, false);
    EXPECT_FLOAT_EQ(viewer.ViewerPitch, -89.9f);
}

TEST(Camera, ShiftPansAlongTheViewAxes) {
    Viewer viewer;  // speed 10, looking along +Y
    const Vec3 start = viewer.ViewerPosition;
    bool skip = false;
    MouseLookMove(viewer, skip, 4, 10, true);  // toward the user and to the right
    // Speed * 0.005 per unit of movement: 4 to the right gives +0.2 on X, 10 toward the user gives
    // -0.5 on Y.
    ExpectNear(viewer.ViewerPosition, start + Vec3{10 * 0.005f * 4, -10 * 0.005f * 10, 0});
    EXPECT_EQ(viewer.ViewerYaw, 0.0f);
}

struct MoveCase {
    MovementKeys keys;
    Vec3 offset;  // for speed 10 and a frame of 0.05 s, looking along +Y
};

class MovementTest : public ::testing::TestWithParam<MoveCase> {};

MovementKeys Keys(std::initializer_list<bool MovementKeys::*> held) {
    MovementKeys k;
    // Each entry is a pointer to a member, so a case can name its keys and leave the others at
    // their defaults.
    for (auto key : held) k.*key = true;
    return k;
}

TEST_P(MovementTest, KeysMoveAlongTheCameraAxes) {
    Viewer viewer;
    const Vec3 start = viewer.ViewerPosition;
    ApplyMovementKeys(viewer, GetParam().keys, 0.05f, false);
    ExpectNear(viewer.ViewerPosition, start + GetParam().offset);
}

// A full step is 10 * 0.05 = 0.5. Sideways steps are 0.6 of that, and holding ctrl cancels W.
INSTANTIATE_TEST_SUITE_P(Keys, MovementTest,
                         ::testing::Values(MoveCase{Keys({&MovementKeys::w}), {0, 0.5f, 0}},
                                           MoveCase{Keys({&MovementKeys::s}), {0, -0.5f, 0}},
                                           MoveCase{Keys({&MovementKeys::x}), {0, -0.5f, 0}},
                                           MoveCase{Keys({&MovementKeys::a}), {-0.3f, 0, 0}},
                                           MoveCase{Keys({&MovementKeys::d}), {0.3f, 0, 0}},
                                           MoveCase{Keys({&MovementKeys::space}), {0, 0, 0.5f}},
                                           MoveCase{Keys({&MovementKeys::q}), {0, 0, 0.5f}},
                                           MoveCase{Keys({&MovementKeys::z}), {0, 0, -0.5f}},
                                           MoveCase{Keys({&MovementKeys::w, &MovementKeys::ctrl}),
                                                    {0, 0, 0}}));

TEST(Camera, LongFramesMoveNoFurtherThanATenthOfASecond) {
    Viewer slow, fast;
    ApplyMovementKeys(slow, Keys({&MovementKeys::w}), 0.1f, false);
    // Without a cap, 0.5 s at speed 10 would cover 5 units against 1 for the other viewer.
    ApplyMovementKeys(fast, Keys({&MovementKeys::w}), 0.5f, false);
    ExpectNear(slow.ViewerPosition, fast.ViewerPosition);
}

TEST(Camera, WalkingKeepsTheEyeAboveTheGroundUnlessCtrlIsDown) {
    auto ground = [](float x, float y) { return x + y; };
    Viewer viewer;
    viewer.ViewerPosition = {1, 2, 50};
    // Ctrl holds back both the step and the drop to the ground, so x and y are still (1, 2) for
    // the next call.
    ApplyMovementKeys(viewer, Keys({&MovementKeys::w, &MovementKeys::ctrl}), 0.05f, true, ground);
    EXPECT_EQ(viewer.ViewerPosition.z, 50.0f);
    ApplyMovementKeys(viewer, MovementKeys{}, 0.05f, true, ground);
    // The ground at (1, 2) is 3 and the eye stands 1.4 above it. No key is held, so the height is
    // corrected even when standing still.
    EXPECT_FLOAT_EQ(viewer.ViewerPosition.z, 3.0f + 1.4f);
}

}  // namespace
}  // namespace korvex
