/*
 * Converts rotations between Euler angles, axis and angle, quaternions and matrices, and chains
 * them. Angles are radians and use the standard library's functions, not the quantised degree
 * tables. The conversions out of a quaternion expect unit length, which QuatNormalize restores.
 */
#include "math/Quat.h"

#include <algorithm>
#include <cmath>

namespace korvex {

Quat QuatFromEuler(float x, float y, float z) {
    float sx = std::sin(x * 0.5f), cx = std::cos(x * 0.5f);
    float sy = std::sin(y * 0.5f), cy = std::cos(y * 0.5f);
    float sz = std::sin(z * 0.5f), cz = std::cos(z * 0.5f);
    return Quat{sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                cx * cy * cz + sx * sy * sz};
}

Vec3 QuatToEuler(const Quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // This is the sine of the Y turn; rounding can push it just past 1, where asin would give NaN.
    float s = std::clamp(2.0f * (w * y - x * z), -1.0f, 1.0f);
    Vec3 e{0.0f, std::asin(s), 0.0f};
    if (std::fabs(s) < 0.999999f) {
        float a = 2.0f * (w * x + y * z);
        float b = w * w - x * x - y * y + z * z;
        float c = 2.0f * (x * y + w * z);
        float d = w * w + x * x - y * y - z * z;
        // With both arguments near zero atan2 would return an angle made of rounding noise.
        bool abUsable = std::fabs(a) >= 1e-6f || std::fabs(b) >= 1e-6f;
        bool cdUsable = std::fabs(c) >= 1e-6f || std::fabs(d) >= 1e-6f;
        if (abUsable && cdUsable) {
            e.x = std::atan2(a, b);
            e.z = std::atan2(c, d);
            return e;
        }
    }
    // Gimbal lock (or degenerate terms): only the sum of the X and Z turns is defined, put it on Z.
    e.x = 0.0f;
    // With X at 0, the matrix column for y starts with -sin z and cos z, which gives Z directly.
    e.z = std::atan2(2.0f * (w * z - x * y), w * w - x * x + y * y - z * z);
    return e;
}

Quat QuatFromAxisAngle(const Vec3& axis, float angle) {
    float len = Length(axis);
    if (!(len > 0.0f) || !std::isfinite(len)) return Quat{};
    // Dividing by len lets the caller pass an axis of any length.
    float k = std::sin(angle * 0.5f) / len;
    return Quat{k * axis.x, k * axis.y, k * axis.z, std::cos(angle * 0.5f)};
}

AxisAngle QuatToAxisAngle(const Quat& q) {
    AxisAngle r;
    float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    // Keeps acos inside its domain and the division below away from zero.
    if (l > 1e-8f && q.w > -1.0f && q.w < 1.0f) {
        r.angle = 2.0f * std::acos(q.w);
        r.axis = Vec3{q.x / l, q.y / l, q.z / l};
    }
    return r;
}

void QuatCompose(Quat& q, const Quat& r) {
    // Every component reads the whole old q, so q is overwritten only afterwards.
    Quat p{r.w * q.x + r.x * q.w + r.y * q.z - r.z * q.y, r.w * q.y - r.x * q.z + r.y * q.w + r.z * q.x,
           r.w * q.z + r.x * q.y - r.y * q.x + r.z * q.w, r.w * q.w - r.x * q.x - r.y * q.y - r.z * q.z};
    q = p;
}

void QuatInverse(Quat& q) {
    // q and -q are the same rotation, so negating w alone equals negating x, y and z: (0, 0,
    // 0.707, 0.707), 90 degrees about Z, becomes 270 degrees.
    q.w = -q.w;
}

void QuatNormalize(Quat& q) {
    float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Written so that a NaN length also lands on the identity.
    if (!(l >= 1e-10f) || !std::isfinite(l)) {
        q = Quat{};
        return;
    }
    q.x /= l;
    q.y /= l;
    q.z /= l;
    q.w /= l;
}

Mat3 QuatToMat3(const Quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return Mat3{{1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * x * y - 2.0f * z * w, 2.0f * x * z + 2.0f * y * w,
                 2.0f * x * y + 2.0f * z * w, 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * y * z - 2.0f * x * w,
                 2.0f * x * z - 2.0f * y * w, 2.0f * y * z + 2.0f * x * w,
                 1.0f - 2.0f * x * x - 2.0f * y * y}};
}

Vec3 QuatRotate(const Quat& q, const Vec3& v) {
    Vec3 r = v;
    Mat3Transform(QuatToMat3(q), r);
    return r;
}

}  // namespace korvex
