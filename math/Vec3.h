#pragma once
// Three 32-bit floats: positions, directions and Euler angle triples.

#include <cmath>

namespace korvex {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vec3& o) const { return !(*this == o); }
};

inline Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 Subtract(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 Scale(const Vec3& v, float s) {
    return {s * v.x, s * v.y, s * v.z};
}
inline float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const Vec3& v) {
    return std::sqrt(Dot(v, v));
}
inline float SquaredDistance(const Vec3& a, const Vec3& b) {
    Vec3 d = Subtract(a, b);
    return Dot(d, d);
}
inline float Distance(const Vec3& a, const Vec3& b) {
    return std::sqrt(SquaredDistance(a, b));
}

inline Vec3 operator+(const Vec3& a, const Vec3& b) {
    return Add(a, b);
}
inline Vec3 operator-(const Vec3& a, const Vec3& b) {
    return Subtract(a, b);
}
inline Vec3 operator-(const Vec3& v) {
    return {-v.x, -v.y, -v.z};
}
inline Vec3 operator*(const Vec3& v, float s) {
    return Scale(v, s);
}
inline Vec3 operator*(float s, const Vec3& v) {
    return Scale(v, s);
}
inline Vec3& operator+=(Vec3& a, const Vec3& b) {
    return a = Add(a, b);
}
inline Vec3& operator-=(Vec3& a, const Vec3& b) {
    return a = Subtract(a, b);
}

// In place. A vector of zero (or non-finite) length has no direction: it is left as it is and
// the result is false, so no NaN ever leaves here.
inline bool Normalize(Vec3& v) {
    float len = Length(v);
    if (!(len > 0.0f) || !std::isfinite(len)) return false;
    float inv = 1.0f / len;
    v.x *= inv;
    v.y *= inv;
    v.z *= inv;
    return true;
}

}  // namespace korvex
