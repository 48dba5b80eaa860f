// The point pick through GL's selection mode.
#include <algorithm>
#include <cmath>

#include "math/Angles.h"
#include "render/Camera.h"
#include "render/GlHeaders.h"
#include "render/Renderer.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr int kSelectBufferSize = 2048;
// Pixels added around the pick pixel when choosing what to draw: the volume only has to hold
// everything that can reach the pixel, so a little more is harmless and rounding is no risk.
constexpr float kPickVolumeMargin = 2.0f;

// The view volume of the window rectangle [x1, x2] x [y1, y2] (pixels, y downward) of the
// frame's perspective: side planes through the eye at the rectangle's edges, the near plane
// through the eye, and the far plane's distance as its far radius.
ViewFrustum PixelVolume(const Viewer& viewer, float x1, float y1, float x2, float y2, int width, int height) {
    const float w = static_cast<float>(std::max(width, 1));
    const float h = static_cast<float>(std::max(height, 1));
    const float tv = TanDeg(kFieldOfViewY * 0.5f);
    const float th = tv * w / h;
    const float u1 = (x1 / w * 2.0f - 1.0f) * th;
    const float u2 = (x2 / w * 2.0f - 1.0f) * th;
    const float v1 = ((h - y2) / h * 2.0f - 1.0f) * tv;  // the lower edge
    const float v2 = ((h - y1) / h * 2.0f - 1.0f) * tv;
    // In camera space the view looks along +Y with +X right and +Z up.
    const Vec3 cameraNormals[5] = {
        {-1.0f, u1, 0.0f}, {1.0f, -u2, 0.0f}, {0.0f, v1, -1.0f}, {0.0f, -v2, 1.0f}, {0.0f, -1.0f, 0.0f}};
    Plane planes[5];
    for (int i = 0; i < 5; ++i) {
        Vec3 n = RotateByView(viewer, cameraNormals[i]);
        Normalize(n);
        planes[i] = {n, -Dot(n, viewer.ViewerPosition)};
    }
    ViewFrustum volume(kViewDistance);
    volume.SetPlanes(planes, viewer.ViewerPosition);
    return volume;
}

}  // namespace

std::optional<PickHit> Renderer::PickObject(int x, int y) {
    const ViewFrustum volume = PixelVolume(session_.viewer, static_cast<float>(x) - 0.5f - kPickVolumeMargin,
                                           static_cast<float>(y) - 0.5f - kPickVolumeMargin,
                                           static_cast<float>(x) + 0.5f + kPickVolumeMargin,
                                           static_cast<float>(y) + 0.5f + kPickVolumeMargin, width_, height_);
    pickVolume_ = &volume;
    std::optional<PickHit> hit = PickWithSelectionBuffer(x, y);
    pickVolume_ = nullptr;
    return hit;
}

std::optional<PickHit> Renderer::PickObjectFullPass(int x, int y) {
    return PickWithSelectionBuffer(x, y);
}

std::optional<PickHit> Renderer::PickWithSelectionBuffer(int x, int y) {
    GLint viewport[4] = {0, 0, width_, height_};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLuint buffer[kSelectBufferSize] = {};
    glSelectBuffer(kSelectBufferSize, buffer);
    glRenderMode(GL_SELECT);
    glInitNames();

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPickMatrix(static_cast<GLdouble>(x), static_cast<GLdouble>(viewport[3] - y), 1.0, 1.0, viewport);
    gluPerspective(kFieldOfViewY, aspect_, kNearPlane, kViewDistance);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    SetupView(session_.viewer, aspect_, session_.flags.FreezeFrustum, ObjectFrustum, TerrainFrustum);

    session_.flags.PickingPass = true;
    DrawScene();
    session_.flags.PickingPass = false;

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    const GLint hits = glRenderMode(GL_RENDER);
    if (hits <= 0) return std::nullopt;

    // Each record: name count, minimum depth, maximum depth, the names. The nearest record with
    // exactly two names (instance, face) wins; on equal depth the later one.
    size_t at = 0;
    size_t chosen = kSelectBufferSize;
    GLuint chosenDepth = 0;
    for (GLint i = 0; i < hits && at + 3 <= kSelectBufferSize; ++i) {
        const GLuint count = buffer[at];
        const GLuint minDepth = buffer[at + 1];
        if (count == 2 && (chosen == kSelectBufferSize || minDepth <= chosenDepth)) {
            chosen = at;
            chosenDepth = minDepth;
        }
        at += 3 + size_t{count};
    }
    if (chosen == kSelectBufferSize) return std::nullopt;
    GLuint names[2] = {0, 0};
    for (size_t k = 0; k < 2; ++k) {
        const size_t offset = chosen + 3 + k;
        if (offset < kSelectBufferSize) {
            names[k] = buffer[offset];
        } else {
            LogPrintf("\nERROR: Bad pick offset: %d, from pickbuffer %d %d %d", static_cast<int>(offset),
                      static_cast<int>(buffer[chosen]), static_cast<int>(buffer[chosen + 1]),
                      static_cast<int>(buffer[chosen + 3 < kSelectBufferSize ? chosen + 3 : chosen]));
        }
    }
    const InstanceId instance = InstanceOfSelectionName(names[0]);
    if (!instance) return std::nullopt;
    return PickHit{instance, static_cast<int>(names[1])};
}

}  // namespace korvex
