/*
 * Builds, combines and applies 3x3 matrices. The rotation builders take sine and cosine from the
 * degree tables, and the in-place rotations multiply such a matrix onto the given one through a
 * shared helper, on the side the caller picks.
 */
#include "math/Mat3.h"

#include <utility>

#include "math/Angles.h"

namespace korvex {

Mat3 Mat3Identity() {
    return Mat3{};
}

Mat3 Mat3Multiply(const Mat3& a, const Mat3& b) {
    Mat3 r;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            r.m[row * 3 + col] = a.m[row * 3 + 0] * b.m[0 + col] + a.m[row * 3 + 1] * b.m[3 + col] +
                                 a.m[row * 3 + 2] * b.m[6 + col];
        }
    }
    return r;
}

Mat3 Mat3SetRotationX(float degrees) {
    float s = SinDeg(degrees), c = CosDeg(degrees);
    // At 90 degrees s is 1 and c about 0, so (0, 1, 0) turns to (0, 0, -1).
    return Mat3{{1.0f, 0.0f, 0.0f, 0.0f, c, s, 0.0f, -s, c}};
}

Mat3 Mat3SetRotationY(float degrees) {
    float s = SinDeg(degrees), c = CosDeg(degrees);
    return Mat3{{c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c}};
}

Mat3 Mat3SetRotationZ(float degrees) {
    float s = SinDeg(degrees), c = CosDeg(degrees);
    return Mat3{{c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f}};
}

namespace {

void Apply(Mat3& m, const Mat3& t, bool before) {
    m = before ? Mat3Multiply(t, m) : Mat3Multiply(m, t);
}

}  // namespace

void Mat3RotateX(Mat3& m, float degrees, bool before) {
    Apply(m, Mat3SetRotationX(degrees), before);
}
void Mat3RotateY(Mat3& m, float degrees, bool before) {
    Apply(m, Mat3SetRotationY(degrees), before);
}
void Mat3RotateZ(Mat3& m, float degrees, bool before) {
    Apply(m, Mat3SetRotationZ(degrees), before);
}

void Mat3ScaleAll(Mat3& m, float s) {
    for (float& e : m.m) e *= s;
}

void Mat3Transform(const Mat3& m, Vec3& v) {
    // Each component needs all of the old v, so the result is built apart and stored last.
    Vec3 r{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z, m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
           m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
    v = r;
}

void Mat3Transpose(Mat3& m) {
    // Swapping the three pairs across the diagonal is enough; for a pure rotation the result is
    // also the inverse.
    std::swap(m.m[1], m.m[3]);
    std::swap(m.m[2], m.m[6]);
    std::swap(m.m[5], m.m[7]);
}

}  // namespace korvex
