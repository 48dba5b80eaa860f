#pragma once
// 3x3 matrices: nine floats in row-major order acting on column vectors,
// x' = m0 x + m1 y + m2 z and so on. Made as the identity.
//
// The rotation builders take degrees, read the degree tables (so angles are quantised to
// 1/64 degree) and give the right-handed rotation by -a. Rotating the identity by -z, then -y,
// then -x degrees, each multiplied after, therefore gives Rz(z) Ry(y) Rx(x).

#include "math/Vec3.h"

namespace korvex {

struct Mat3 {
    float m[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
};

Mat3 Mat3Identity();
Mat3 Mat3Multiply(const Mat3& a, const Mat3& b);  // a * b

Mat3 Mat3SetRotationX(float degrees);  // rows (1, 0, 0), (0, c, s), (0, -s, c)
Mat3 Mat3SetRotationY(float degrees);  // rows (c, 0, -s), (0, 1, 0), (s, 0, c)
Mat3 Mat3SetRotationZ(float degrees);  // rows (c, s, 0), (-s, c, 0), (0, 0, 1)

// m := m * T when before is false, m := T * m when true, T being the rotation above.
void Mat3RotateX(Mat3& m, float degrees, bool before);
void Mat3RotateY(Mat3& m, float degrees, bool before);
void Mat3RotateZ(Mat3& m, float degrees, bool before);

void Mat3ScaleAll(Mat3& m, float s);
void Mat3Transform(const Mat3& m, Vec3& v);  // v := m * v
void Mat3Transpose(Mat3& m);

}  // namespace korvex
