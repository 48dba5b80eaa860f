/*
 * Checks 3x3 matrices stored row by row and applied to column vectors: transposing, building axis
 * rotations, multiplying them in on either side, and agreement with quaternions. Angles are in
 * degrees and cut to 1/64 degree steps, which limits how closely a rotation can be undone.
 */
#include <gtest/gtest.h>

#include "math/Angles.h"
#include "math/Mat3.h"
#include "math/Quat.h"

namespace korvex {
namespace {

void ExpectNear(const Mat3& a, const Mat3& b, float tolerance) {
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

Vec3 Transformed(const Mat3& m, Vec3 v) {
    Mat3Transform(m, v);
    return v;
}

// Nine different values, so that a mixed-up row, column or multiplication order shows.
const Mat3 kSample{{1, 2, 3, 4, 5, 6, 7, 8, 9}};

TEST(Mat3, TransformReadsRowsAgainstAColumnVector) {
    EXPECT_EQ(Transformed(kSample, {1, 0, 0}), (Vec3{1, 4, 7}));
    EXPECT_EQ(Transformed(kSample, {0, 1, 1}), (Vec3{5, 11, 17}));
}

TEST(Mat3, TransposeSwapsAcrossTheDiagonalAndTwiceRestores) {
    Mat3 m = kSample;
    Mat3Transpose(m);
    EXPECT_EQ(Transformed(m, {1, 0, 0}), (Vec3{1, 2, 3}));
    Mat3Transpose(m);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], kSample[i]);
}

TEST(Mat3, BuildersRotateByTheNegatedAngle) {
    // The standard Rz(90) takes X to Y; the builder for -90 is that rotation.
    Vec3 v = Transformed(Mat3SetRotationZ(-90), {1, 0, 0});
    EXPECT_NEAR(v.x, 0, 1e-6f);
    EXPECT_NEAR(v.y, 1, 1e-6f);
    v = Transformed(Mat3SetRotationX(-90), {0, 1, 0});
    EXPECT_NEAR(v.y, 0, 1e-6f);
    EXPECT_NEAR(v.z, 1, 1e-6f);
}

TEST(Mat3, RotateBeforeAndAfterMultiplyOnOppositeSides) {
    Mat3 after = kSample, before = kSample;
    Mat3RotateZ(after, 30, false);
    Mat3RotateZ(before, 30, true);
    // Tolerance 0 asks for the very same product: false puts the rotation on the right, where it
    // acts on a vector first, and true puts it on the left.
    ExpectNear(after, Mat3Multiply(kSample, Mat3SetRotationZ(30)), 0);
    ExpectNear(before, Mat3Multiply(Mat3SetRotationZ(30), kSample), 0);
}

TEST(Mat3, RotatingBackRestoresUpToTableRounding) {
    for (float a : {37.3f, -120.01f, 90.0f, 400.0f}) {
        SCOPED_TRACE(a);
        Mat3 m = kSample;
        Mat3RotateX(m, a, false);
        // The two angles can be cut to steps that miss a full turn by one: 37.3 gives 2387 and
        // -37.3 gives 20652, together 23039 of 23040. The 1/64 degree left, about 2.7e-4 radians,
        // times elements up to 9 stays under 5e-3.
        Mat3RotateX(m, -a, false);
        ExpectNear(m, kSample, 5e-3f);
        m = kSample;
        Mat3RotateY(m, a, true);
        Mat3RotateY(m, -a, true);
        ExpectNear(m, kSample, 5e-3f);
    }
}

TEST(Mat3, NegatedRotationSequenceMatchesTheEulerQuaternion) {
    // Angles on the table's 1/64 degree grid, so only float rounding separates the two.
    const Vec3 degrees[] = {{0, 0, 0}, {30, 45, 60}, {-60, 12.5f, 170}, {90, -90, 45}, {200.25f, 33, -10}};
    for (const Vec3& d : degrees) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        Mat3 m = Mat3Identity();
        // Each rotation goes on the right, so the last one, X, acts on a vector first, then Y,
        // then Z. The angles are negated because the builders turn the other way.
        Mat3RotateZ(m, -d.z, false);
        Mat3RotateY(m, -d.y, false);
        Mat3RotateX(m, -d.x, false);
        Quat q = QuatFromEuler(static_cast<float>(d.x / kRadToDeg), static_cast<float>(d.y / kRadToDeg),
                               static_cast<float>(d.z / kRadToDeg));
        ExpectNear(m, QuatToMat3(q), 1e-5f);
    }
}

TEST(Mat3, ScaleAllMultipliesEveryElement) {
    Mat3 m = kSample;
    Mat3ScaleAll(m, -2);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m[i], -2 * kSample[i]);
}

}  // namespace
}  // namespace korvex
