/*
 * Overlap tests for spheres and thickened lines, comparing centre distances with summed radii so
 * that touching counts.
 */
#include "math/Bounds.h"

namespace korvex {

bool BoundingSphere::Touches(const BoundingSphere& other) const {
    return radius + other.radius >= Distance(centre, other.centre);
}

LineVolume::LineVolume(const Vec3& point, const Vec3& direction, float radius)
    : point_(point), direction_(direction), radius_(radius) {
    Normalize(direction_);
}

Vec3 LineVolume::ClosestPoint(const Vec3& p) const {
    // Projects p onto the line; the dot product is a length along it only because direction_ is a
    // unit vector.
    return point_ + direction_ * Dot(p - point_, direction_);
}

bool LineVolume::TouchesSphere(const Vec3& centre, float radius) const {
    return Distance(centre, ClosestPoint(centre)) <= radius + radius_;
}

}  // namespace korvex
