#pragma once
// Angle units and the degree-indexed sine, cosine and tangent tables.
//
// The tables hold 64 entries per degree; SinDeg and friends quantise their argument to that
// step, which the rotation builders of Mat3 rely on. They are built on first use.

namespace korvex {

constexpr double kRadToDeg = 57.29577951308232;
constexpr double kDegToRad = 1.0 / kRadToDeg;

constexpr int kDegreeTableStepsPerDegree = 64;
constexpr int kDegreeTableSize = 360 * kDegreeTableStepsPerDegree;  // 23040
constexpr float kInfiniteTangent = 1e38f;

// The table index an angle in degrees reads: brought into [0, 360), times 64, truncated.
// NaN and infinite angles read index 0, as if the angle were 0.
int DegreeTableIndex(float degrees);

float SinDeg(float degrees);
float CosDeg(float degrees);
float TanDeg(float degrees);  // kInfiniteTangent at exactly 90 and 270 degrees

}  // namespace korvex
