#pragma once
// Sun shadows and the off-screen buffer they (and the terrain's texture quads) are drawn in.
// Terrain shadows darken the terrain's texture quads while they are baked; object shadows give
// each shadow-casting object near the camera a mask, drawn from the sun, of what lies behind
// other objects, and draw the object in three passes that light the masked parts dimmer. The
// masks are the renderer's, kept by instance id.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "level/Scene.h"
#include "math/Bounds.h"

namespace korvex {

class Renderer;
class RenderTexture;
struct TerrainQuad;

constexpr int kOffscreenEdge = 512;
constexpr float kNearInstanceDistance = 80.0f;
constexpr float kShadowCasterDistance = 50.0f;
constexpr int kMaxShadowMaps = 30;
constexpr float kTerrainShadowCasterDistance = 250.0f;

// A framebuffer object of 512 x 512 with RGBA8 colour and a depth buffer in the window's own
// context; without framebuffer objects the window's back buffer serves.
class OffscreenBuffer {
public:
    OffscreenBuffer() = default;
    ~OffscreenBuffer();
    OffscreenBuffer(const OffscreenBuffer&) = delete;
    OffscreenBuffer& operator=(const OffscreenBuffer&) = delete;

    // True when a complete framebuffer object exists afterwards (made once, kept for the run).
    bool Create();
    void Release();
    bool Active() const { return framebuffer_ != 0; }
    // Binds it (when active) and saves the viewport; End restores both.
    void Begin();
    void End();
    int Width() const { return kOffscreenEdge; }
    int Height() const { return kOffscreenEdge; }

private:
    uint32_t framebuffer_ = 0, colour_ = 0, depth_ = 0;
    int previousFramebuffer_ = 0;
    int viewport_[4] = {0, 0, 0, 0};
};

class ShadowRenderer {
public:
    explicit ShadowRenderer(Renderer& renderer);
    ShadowRenderer(const ShadowRenderer&) = delete;
    ShadowRenderer& operator=(const ShadowRenderer&) = delete;

    // At each level load: the off-screen buffer and whether shadows can be drawn at all.
    void InitPBuffer();
    void ReleaseBuffer() { buffer_.Release(); }
    void BeginOffscreen() { buffer_.Begin(); }
    void EndOffscreen() { buffer_.End(); }
    // Once per frame before the scene, outside picking: the near list and the masks (neither
    // while object shadows are off or cannot be drawn).
    void UpdateNearInstances();
    // The three passes of an instance with a mask (modelview placed at it).
    void DrawShadowedInstance(Instance& instance);
    // Inside the bake of a texture quad: the casters' ground shadows darken it.
    void TerrainShadowStep(const TerrainQuad& quad, float bx, float by, int textureWidth);
    void InvalidateTerrainShadow(const BoundingSphere& sphere);
    // The instance's own mask, its neighbours' under its light cylinder and the ground under its
    // shadow need drawing again (the instance at the given sphere).
    void MarkShadowsAround(const Instance& instance, const BoundingSphere& sphere);
    void ReleaseShadowState(const Instance& instance);
    // Every mask back to the pool (level close).
    void ReleaseAll();

    bool HasShadowMap(InstanceId id) const { return !maps_.empty() && maps_.count(id) != 0; }
    RenderTexture* ShadowMapOf(InstanceId id) const;
    bool ShadowDirty(InstanceId id) const;
    size_t ShadowMapsInUse() const { return maps_.size(); }
    const std::vector<InstanceId>& NearInstances() const { return near_; }

    bool ShadowsPossible = false;
    int OffscreenAlphaBits = 0;  // of the buffer the bakes and masks are drawn in
    bool ObjectShadowsWereOn = false;
    int masksDrawn = 0;  // for tests and the benchmark

private:
    struct Entry {
        RenderTexture* map = nullptr;
        bool dirty = true;
    };
    void ObjectShadowPass();
    void DrawMask(Instance& instance, RenderTexture& map);
    void Release(InstanceId id);

    Renderer& renderer_;
    OffscreenBuffer buffer_;
    std::vector<InstanceId> near_;
    std::unordered_map<InstanceId, Entry> maps_;
};

}  // namespace korvex
