#pragma once
// Rotations as quaternions (x, y, z, w), w the scalar part; made as the identity. Level files
// store Euler angles (x, y, z) in radians meaning R = Rz(z) Ry(y) Rx(x); instances keep quaternions.

#include "math/Mat3.h"
#include "math/Vec3.h"

namespace korvex {

struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quat& o) const { return !(*this == o); }
};

struct AxisAngle {
    Vec3 axis{0.0f, 0.0f, 1.0f};
    float angle = 0.0f;  // radians
};

Quat QuatFromEuler(float x, float y, float z);
inline Quat QuatFromEuler(const Vec3& e) {
    return QuatFromEuler(e.x, e.y, e.z);
}
// Gives back the same rotation, not necessarily the angles first given.
Vec3 QuatToEuler(const Quat& q);

// A zero axis has no rotation to give: the result is the identity.
Quat QuatFromAxisAngle(const Vec3& axis, float angle);
// Angle 0 about (0, 0, 1) for the identity and for anything too close to it to have an axis.
AxisAngle QuatToAxisAngle(const Quat& q);

void QuatCompose(Quat& q, const Quat& r);  // q := r * q: the rotation q, then r
void QuatInverse(Quat& q);                 // w := -w, the inverse of a unit quaternion
void QuatNormalize(Quat& q);               // the identity when too short (or not finite)

Mat3 QuatToMat3(const Quat& q);
Vec3 QuatRotate(const Quat& q, const Vec3& v);

}  // namespace korvex
