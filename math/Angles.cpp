#include "math/Angles.h"

#include <cmath>
#include <vector>

namespace korvex {
namespace {

struct DegreeTables {
    std::vector<float> sine, cosine, tangent;

    DegreeTables() : sine(kDegreeTableSize), cosine(kDegreeTableSize), tangent(kDegreeTableSize) {
        for (int i = 0; i < kDegreeTableSize; ++i) {
            double degrees = i * 0.015625;
            double radians = degrees * kDegToRad;
            sine[i] = static_cast<float>(std::sin(radians));
            cosine[i] = static_cast<float>(std::cos(radians));
            tangent[i] = (degrees == 90.0 || degrees == 270.0) ? kInfiniteTangent
                                                               : static_cast<float>(std::tan(radians));
        }
    }
};

// A function-local static: built once, thread-safe, and no caller can use it unbuilt.
const DegreeTables& Tables() {
    static const DegreeTables tables;
    return tables;
}

}  // namespace

int DegreeTableIndex(float degrees) {
    if (!std::isfinite(degrees)) return 0;
    // fmod is exact, so this equals adding or subtracting 360 step by step, without looping
    // for ever on angles too large for a float step of 360 to change them.
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f) a += 360.0f;
    if (a >= 360.0f) a -= 360.0f;  // a tiny negative angle plus 360 can round to 360
    int index = static_cast<int>(a * kDegreeTableStepsPerDegree);
    if (index < 0) return 0;
    if (index >= kDegreeTableSize) return kDegreeTableSize - 1;
    return index;
}

float SinDeg(float degrees) {
    return Tables().sine[DegreeTableIndex(degrees)];
}
float CosDeg(float degrees) {
    return Tables().cosine[DegreeTableIndex(degrees)];
}
float TanDeg(float degrees) {
    return Tables().tangent[DegreeTableIndex(degrees)];
}

}  // namespace korvex
