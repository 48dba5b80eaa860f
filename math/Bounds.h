#pragma once
// Bounding volumes of culling and picking.

#include "math/Vec3.h"

namespace korvex {

struct BoundingSphere {
    Vec3 centre;
    float radius = 0.0f;

    // Touching counts: the radii together reach at least the distance of the centres.
    bool Touches(const BoundingSphere& other) const;
};

// An unbounded line through a point, thickened by a radius (a pick ray, a light cylinder).
class LineVolume {
public:
    LineVolume() = default;
    // The direction is normalised here; a zero direction stays zero and the volume becomes a
    // sphere of the radius around the point.
    LineVolume(const Vec3& point, const Vec3& direction, float radius);

    const Vec3& Point() const { return point_; }
    const Vec3& Direction() const { return direction_; }
    float Radius() const { return radius_; }

    Vec3 ClosestPoint(const Vec3& p) const;
    bool TouchesSphere(const Vec3& centre, float radius) const;
    bool TouchesSphere(const BoundingSphere& s) const { return TouchesSphere(s.centre, s.radius); }

private:
    Vec3 point_;
    Vec3 direction_{0.0f, 0.0f, 1.0f};
    float radius_ = 0.0f;
};

}  // namespace korvex
