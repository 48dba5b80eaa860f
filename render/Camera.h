#pragma once
// The camera's view transform in GL; the camera math itself is in level/Camera.h.

#include "level/Camera.h"

namespace korvex {

// Multiplies the model-view matrix by the camera's look-at and, unless the frustum is frozen,
// moves both culling volumes to the view.
void SetupView(const Viewer& viewer, float aspect, bool freezeFrustum, ViewFrustum& objectFrustum,
               ViewFrustum& terrainFrustum);

}  // namespace korvex
