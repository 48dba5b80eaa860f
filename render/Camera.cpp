/*
 * Puts the viewer's look-at on the current GL matrix and hands the five planes of that same view
 * to both culling volumes.
 */
#include "render/Camera.h"

#include "render/GlHeaders.h"

namespace korvex {

void SetupView(const Viewer& viewer, float aspect, bool freezeFrustum, ViewFrustum& objectFrustum,
               ViewFrustum& terrainFrustum) {
    const Vec3& eye = viewer.ViewerPosition;
    // The unturned view looks along +y with z up.
    const Vec3 centre = eye + RotateByView(viewer, {0.0f, 1.0f, 0.0f});
    gluLookAt(eye.x, eye.y, eye.z, centre.x, centre.y, centre.z, 0.0, 0.0, 1.0);
    if (freezeFrustum) return;
    Plane planes[5];
    ViewPlanes(viewer, aspect, planes);
    objectFrustum.SetPlanes(planes, eye);
    terrainFrustum.SetPlanes(planes, eye);
}

}  // namespace korvex
