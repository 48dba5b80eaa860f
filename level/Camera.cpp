/*
 * Derives the view axes, the culling planes and the movement steps from a Viewer's yaw and pitch,
 * all through one rotation. The planes of ViewPlanes go into a ViewFrustum with SetPlanes,
 * together with the eye they were made for, before SphereVisible is asked. Keys and mouse change
 * the Viewer itself, so planes made before a move must be made again.
 */
#include "level/Camera.h"

#include <algorithm>

#include "math/Angles.h"

namespace korvex {

namespace {

// Keeps tan(aspect * 30 degrees) finite and positive for windows more than three times as wide
// as high, where the angle would reach 90 degrees and the side planes would turn inwards.
constexpr float kMaxSideHalfAngle = 89.0f;

}  // namespace

// At zero angles the view looks along +Y with +Z up. Pitch has to come before yaw, so that it
// tilts about the camera's own right axis; yaw 90 alone turns (0, 1, 0) into (1, 0, 0).
Vec3 RotateByView(const Viewer& viewer, const Vec3& v) {
    const float cp = CosDeg(viewer.ViewerPitch);
    const float sp = SinDeg(viewer.ViewerPitch);
    const float cy = CosDeg(viewer.ViewerYaw);
    const float sy = SinDeg(viewer.ViewerYaw);
    // RotX rows (1, 0, 0), (0, c, s), (0, -s, c); RotZ rows (c, s, 0), (-s, c, 0), (0, 0, 1).
    const Vec3 p{v.x, cp * v.y + sp * v.z, -sp * v.y + cp * v.z};
    return {cy * p.x + sy * p.y, -sy * p.x + cy * p.y, p.z};
}

ViewerAxes ViewerBasis(const Viewer& viewer) {
    return {RotateByView(viewer, {0.0f, 1.0f, 0.0f}), RotateByView(viewer, {0.0f, 0.0f, 1.0f}),
            RotateByView(viewer, {1.0f, 0.0f, 0.0f})};
}

void ViewFrustum::SetPlanes(const Plane (&planes)[5], const Vec3& eye) {
    std::copy(std::begin(planes), std::end(planes), planes_);
    eye_ = eye;
}

bool ViewFrustum::SphereVisible(const Vec3& centre, float radius) const {
    if (Distance(eye_, centre) > farRadius_ + radius) return false;
    // One plane with the sphere wholly outside it is enough to reject. Near an edge between two
    // planes an outside sphere can pass both tests, so the answer errs towards visible.
    for (const Plane& plane : planes_)
        if (Dot(plane.normal, centre) + plane.d > radius) return false;
    return true;
}

void ViewPlanes(const Viewer& viewer, float aspect, Plane (&planes)[5]) {
    const float tv = TanDeg(kFieldOfViewY * 0.5f);
    const float th = TanDeg(std::min(aspect * kFieldOfViewY * 0.5f, kMaxSideHalfAngle));
    const Vec3 cameraNormals[5] = {
        {1.0f, -th, 0.0f}, {-1.0f, -th, 0.0f}, {0.0f, -tv, 1.0f}, {0.0f, -tv, -1.0f}, {0.0f, -1.0f, 0.0f}};
    for (int i = 0; i < 5; ++i) {
        Vec3 n = RotateByView(viewer, cameraNormals[i]);
        // SphereVisible compares plane distances with a radius, so normals need length 1. At
        // aspect 2 the half angle is 60 degrees and a side normal starts with length 2.
        Normalize(n);
        planes[i] = {n, -Dot(n, viewer.ViewerPosition)};
    }
}

void ApplyMovementKeys(Viewer& viewer, const MovementKeys& keys, float frameTime, bool walkingMode,
                       const std::function<float(float x, float y)>& terrainHeight) {
    if (keys.ctrl) return;
    const ViewerAxes axes = ViewerBasis(viewer);
    const float step = std::min(frameTime, kMovementFrameCap) * viewer.ViewerSpeed;
    Vec3& p = viewer.ViewerPosition;
    if (keys.w) p += axes.forward * step;
    if (keys.s) p -= axes.forward * step;
    if (keys.x) p -= axes.forward * step;
    if (keys.a) p -= axes.right * (step * kStrafeFactor);
    if (keys.d) p += axes.right * (step * kStrafeFactor);
    if (keys.space) p += axes.up * step;
    if (keys.q) p += axes.up * step;
    if (keys.z) p -= axes.up * step;
    // Comes last, so the ground is sampled at the new x and y and replaces what the keys did to z.
    if (walkingMode && terrainHeight) p.z = terrainHeight(p.x, p.y) + kWalkingEyeHeight;
}

bool MouseLookMove(Viewer& viewer, bool& skipNextMouseMove, int dx, int dy, bool shift) {
    if (skipNextMouseMove) {
        skipNextMouseMove = false;
        return false;
    }
    if (shift) {
        const ViewerAxes axes = ViewerBasis(viewer);
        viewer.ViewerPosition -=
            axes.forward * (viewer.ViewerSpeed * kMousePanFactor * static_cast<float>(dy));
        viewer.ViewerPosition += axes.right * (viewer.ViewerSpeed * kMousePanFactor * static_cast<float>(dx));
    } else {
        viewer.ViewerYaw += kMouseLookDegreesPerPixel * static_cast<float>(dx);
        viewer.ViewerPitch = std::clamp(
            viewer.ViewerPitch + kMouseLookDegreesPerPixel * static_cast<float>(dy), -kMaxPitch, kMaxPitch);
    }
    // Putting the cursor back causes a movement of its own, which would undo this one if it were
    // not skipped.
    skipNextMouseMove = true;
    return true;
}

}  // namespace korvex
