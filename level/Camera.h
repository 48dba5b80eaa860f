#pragma once
// The camera: its basis from yaw and pitch, the two culling volumes, and the steps by which
// keys and mouse move it. Plain math, shared by the renderer, picking and the command line.

#include <functional>

#include "math/Bounds.h"
#include "math/Vec3.h"

namespace korvex {

// The camera. The level load sets it from the player start; the viewer moves it.
struct Viewer {
    Vec3 ViewerPosition{9.0f, -3.0f, 5.0f};
    float ViewerYaw = 0.0f;    // degrees about +Z
    float ViewerPitch = 0.0f;  // degrees, positive looks down
    float ViewerSpeed = 10.0f;
};

constexpr float kObjectFarRadius = 750.0f;
constexpr float kViewDistance = 1050.0f;  // far plane, sky half-size, terrain far radius
constexpr float kFieldOfViewY = 60.0f;
constexpr float kNearPlane = 0.1f;
constexpr float kMaxPitch = 89.9f;
constexpr float kWalkingEyeHeight = 1.4f;
constexpr float kMovementFrameCap = 0.1f;
constexpr float kStrafeFactor = 0.6f;
constexpr float kMouseLookDegreesPerPixel = 0.4f;
constexpr float kMousePanFactor = 0.005f;
// Ctrl+1 .. Ctrl+6.
constexpr float kViewerSpeeds[6] = {0.33f, 1.0f, 3.3f, 10.0f, 33.0f, 200.0f};

// v rotated about X by the pitch, then about Z by the yaw (degree tables).
Vec3 RotateByView(const Viewer& viewer, const Vec3& v);

struct ViewerAxes {
    Vec3 forward, up, right;
};
ViewerAxes ViewerBasis(const Viewer& viewer);

struct Plane {
    Vec3 normal;  // unit, pointing out of the volume
    float d = 0.0f;
};

// Four side planes (right, left, top, bottom), the near plane through the eye, and a far
// sphere around the eye.
class ViewFrustum {
public:
    explicit ViewFrustum(float farRadius) : farRadius_(farRadius) {}

    void SetPlanes(const Plane (&planes)[5], const Vec3& eye);
    // Inside or touching: the centre within far radius + r of the eye, and n.p + d <= r for
    // each of the five planes.
    bool SphereVisible(const Vec3& centre, float radius) const;
    bool SphereVisible(const BoundingSphere& sphere) const {
        return SphereVisible(sphere.centre, sphere.radius);
    }

    float FarRadius() const { return farRadius_; }
    const Vec3& Eye() const { return eye_; }
    const Plane& PlaneAt(int i) const { return planes_[i]; }

private:
    Plane planes_[5];
    Vec3 eye_;
    float farRadius_;
};

// The five planes of a view of the given aspect (width / height) from the viewer.
void ViewPlanes(const Viewer& viewer, float aspect, Plane (&planes)[5]);

// The keys of the movement step, as held during the idle pass.
struct MovementKeys {
    bool w = false, s = false, x = false, a = false, d = false, space = false, q = false, z = false;
    bool ctrl = false;
};

// The movement step of the idle pass: steps of min(frameTime, 0.1) * speed along the camera's
// own axes. With walkingMode and a terrain height query, the eye is then put 1.4 above the
// ground. With Ctrl down nothing moves.
void ApplyMovementKeys(Viewer& viewer, const MovementKeys& keys, float frameTime, bool walkingMode,
                       const std::function<float(float x, float y)>& terrainHeight = {});

// A mouse movement in flying mode (or with the middle button held): look, or pan with Shift.
// The first movement after the cursor was moved by the program is ignored. True when the
// caller must now put the cursor back to the window's centre (skipNextMouseMove is then set).
bool MouseLookMove(Viewer& viewer, bool& skipNextMouseMove, int dx, int dy, bool shift);

}  // namespace korvex
