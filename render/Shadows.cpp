/*
 * Draws sun shadows in two forms: alpha masks that dim parts of objects, and marks that darken
 * terrain textures while they are baked. InitPBuffer runs first and decides whether the alpha bits
 * suffice. Once a frame UpdateNearInstances sorts the instances round the camera into near_, and
 * ObjectShadowPass hands pooled maps to the nearest casters and redraws dirty ones through
 * DrawMask; DrawShadowedInstance later reads those maps. TerrainShadowStep works inside a terrain
 * bake instead. MarkShadowsAround and ReleaseShadowState set the dirty flags that the next update
 * or bake acts on.
 */
#include "render/Shadows.h"

#include <algorithm>
#include <cmath>

#include "math/Angles.h"
#include "math/Quat.h"
#include "render/GlExtensions.h"
#include "render/GlHeaders.h"
#include "render/Renderer.h"
#include "render/Terrain.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr int kShadowMapEdge = 128;
// DrawMask and the texture matrix in DrawShadowedInstance must both use this, or a mask slides off
// its object. It brings a distance of sqrt(3) to the edge of the mask's view: 1.732 * 0.57735 = 1.
constexpr float kInvSqrt3 = 0.57735026f;
constexpr float kCasterSizeFactor = 0.04f;
// Depth range in the mask's scaled eye space. The view looks along the light, so the negative near
// value reaches 200 units back towards the sun, where occluders are, and 20 past the object.
constexpr float kMaskNear = -200.0f, kMaskFar = 20.0f;
constexpr float kTerrainShadowDepth = 2500.0f;
constexpr float kShadowKeeps = 0.6f;  // alpha of the shadow marks after the first darkening pass
constexpr float kMinShadowTexels = 2.0f;

// The sun straight above or below would make the usual up vector parallel to the view.
Vec3 UpFor(const Vec3& light) {
    if (std::fabs(light.x) < 1e-4f && std::fabs(light.y) < 1e-4f) return {0.0f, 1.0f, 0.0f};
    return {0.0f, 0.0f, 1.0f};
}

Vec3 LightOf(const LevelDatabase& level) {
    Vec3 l = level.lightDir;
    if (!Normalize(l)) l = {0.0f, 0.0f, -1.0f};
    return l;
}

bool IsCaster(const Instance& i, float d) {
    return i.CastsShadow && !(d * kCasterSizeFactor > i.sphere.radius);
}

}  // namespace

OffscreenBuffer::~OffscreenBuffer() = default;

bool OffscreenBuffer::Create() {
    if (framebuffer_) return true;
    if (!glGenFramebuffers || !glBindFramebuffer || !glFramebufferRenderbuffer || !glGenRenderbuffers)
        return false;
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint names[2] = {0, 0};
    glGenRenderbuffers(2, names);
    colour_ = names[0];
    depth_ = names[1];
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kOffscreenEdge, kOffscreenEdge);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, kOffscreenEdge, kOffscreenEdge);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    framebuffer_ = fb;
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Rebinding comes before Release: deleting a framebuffer that is still bound would switch the
    // binding to 0, not to the previous one.
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (!complete) Release();
    return complete;
}

void OffscreenBuffer::Release() {
    if (framebuffer_) {
        const GLuint fb = framebuffer_;
        glDeleteFramebuffers(1, &fb);
    }
    if (colour_ || depth_) {
        const GLuint names[2] = {colour_, depth_};
        glDeleteRenderbuffers(2, names);
    }
    framebuffer_ = colour_ = depth_ = 0;
}

// There is one slot for the saved state, so Begin and End must pair up and not nest. The viewport
// is saved without a framebuffer object too, because masks and bakes also shrink it on the back
// buffer.
void OffscreenBuffer::Begin() {
    if (framebuffer_) {
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer_);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    }
    glGetIntegerv(GL_VIEWPORT, viewport_);
}

void OffscreenBuffer::End() {
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    // The window's own framebuffer again (a headless context has one of its own, not 0).
    if (framebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer_));
}

ShadowRenderer::ShadowRenderer(Renderer& renderer) : renderer_(renderer) {}

void ShadowRenderer::InitPBuffer() {
    LogPrintf("\n\n    InitPBuffer:\n    ===========\n");
    ShadowsPossible = false;
    if (buffer_.Create()) {
        LogPrintf("\n Created a %d x %d frame buffer object", buffer_.Width(), buffer_.Height());
    } else {
        ExtensionsSupported(" GL_ARB_framebuffer_object ");
        const GLubyte* extensions = glGetString(GL_EXTENSIONS);
        LogPrintf("\nFailed Init GL Extensions");
        LogPrintf("\nExtensions: \n  %s", extensions ? reinterpret_cast<const char*>(extensions) : "");
        LogPrintf("\nNecessary extensions were not supported:\n  %s", UnsupportedExtensions().c_str());
        LogPrintf("\nUsing back buffer instead of pbuffer:");
    }
    GLint r = 0, g = 0, b = 0, a = 0, depth = 0;
    glGetIntegerv(GL_RED_BITS, &r);
    glGetIntegerv(GL_GREEN_BITS, &g);
    glGetIntegerv(GL_BLUE_BITS, &b);
    glGetIntegerv(GL_ALPHA_BITS, &a);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    LogPrintf("\n  Color bits: %d (%d:%d:%d)", r + g + b, r, g, b);
    LogPrintf("\n  Alpha bits: %d", a);
    LogPrintf("\n  Depth bits: %d", depth);
    // The masks are drawn off-screen and applied through the window's destination alpha: both
    // need their 8 bits.
    GLint offscreenAlpha = a;
    // GL_ALPHA_BITS describes the bound framebuffer, so the off-screen value has to be read
    // between Begin and End. Without a framebuffer object the window's figure stands for both.
    if (buffer_.Active()) {
        buffer_.Begin();
        glGetIntegerv(GL_ALPHA_BITS, &offscreenAlpha);
        buffer_.End();
    }
    OffscreenAlphaBits = offscreenAlpha;
    // With 0 alpha bits in the window and 8 off-screen, object shadows are off, yet terrain
    // shadows still work: UpdateTerrain looks at OffscreenAlphaBits alone.
    ShadowsPossible = a == 8 && offscreenAlpha == 8;
    if (!ShadowsPossible)
        renderer_.session().ui.ShowMessageBox(
            "NOTE: The screen must be in a True Color (32bit) display mode for shadows to work.", "NOTE",
            MessageButtons::Ok);
}

RenderTexture* ShadowRenderer::ShadowMapOf(InstanceId id) const {
    const auto it = maps_.find(id);
    return it == maps_.end() ? nullptr : it->second.map;
}

bool ShadowRenderer::ShadowDirty(InstanceId id) const {
    const auto it = maps_.find(id);
    return it != maps_.end() && it->second.dirty;
}

void ShadowRenderer::Release(InstanceId id) {
    const auto it = maps_.find(id);
    if (it == maps_.end()) return;
    renderer_.ShadowMapPool.Release(it->second.map);
    maps_.erase(it);
}

void ShadowRenderer::ReleaseAll() {
    for (auto& [id, entry] : maps_) renderer_.ShadowMapPool.Release(entry.map);
    maps_.clear();
    near_.clear();
    ObjectShadowsWereOn = false;
}

void ShadowRenderer::UpdateNearInstances() {
    Session& session = renderer_.session();
    // Only the masks use the near list: with object shadows off (after the frame that lets the
    // near masks go) it would be rebuilt and sorted for nothing, every frame.
    if (!ShadowsPossible || (!session.flags.ObjectShadows && !ObjectShadowsWereOn)) {
        near_.clear();
        return;
    }
    const LevelDatabase& level = session.level;
    const Vec3& camera = session.viewer.ViewerPosition;
    std::vector<std::pair<float, InstanceId>> byDistance;
    const float limit = kNearInstanceDistance * kNearInstanceDistance;
    auto consider = [&](const Instance& instance) {
        if (instance.NonVisual) return;
        const float d2 = SquaredDistance(camera, instance.position);
        if (d2 < limit) byDistance.emplace_back(d2, instance.id);
    };
    // The batches' cells near the camera hold every instance that can be near.
    if (!renderer_.batches.ForEachInstanceNear(camera, kNearInstanceDistance, consider)) {
        for (InstanceId id : level.RenderList)
            if (const Instance* instance = level.Find(id)) consider(*instance);
    }
    // Ties by instance id, whichever way the instances were found.
    std::sort(byDistance.begin(), byDistance.end(), [](const auto& a, const auto& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    near_.clear();
    for (const auto& [d2, id] : byDistance) near_.push_back(id);

    if (session.flags.PickingPass) return;
    if (session.flags.ObjectShadows) {
        ObjectShadowPass();
    } else if (ObjectShadowsWereOn) {
        // Runs for one update after object shadows are switched off; with the flag cleared, the
        // guard at the top returns early from then on.
        ObjectShadowsWereOn = false;
        for (InstanceId id : near_) Release(id);
    }
}

// Two walks over near_, which must be sorted nearest first: the first returns maps that are no
// longer deserved, so that the second finds them in the pool. With 35 casters in range the nearest
// 30 have maps and the last 5 lose theirs.
void ShadowRenderer::ObjectShadowPass() {
    Session& session = renderer_.session();
    const LevelDatabase& level = session.level;
    const Vec3& camera = session.viewer.ViewerPosition;
    ObjectShadowsWereOn = true;

    int casters = 0;
    for (InstanceId id : near_) {
        const Instance* i = level.Find(id);
        if (!i) continue;
        const float d = Distance(camera, i->position);
        const bool caster = IsCaster(*i, d);
        if (caster) ++casters;
        if (!caster || d > kShadowCasterDistance || casters > kMaxShadowMaps) Release(id);
    }

    bool begun = false;
    int used = 0;
    for (InstanceId id : near_) {
        if (used >= kMaxShadowMaps) break;
        Instance* i = level.Find(id);
        if (!i) continue;
        const float d = Distance(camera, i->position);
        if (!IsCaster(*i, d)) continue;
        // Nothing later in the sorted list is in range, so the walk can stop. The caster test
        // above has to continue instead, because a larger object may still follow.
        if (d > kShadowCasterDistance) break;
        Entry& entry = maps_[id];
        if (!entry.map) {
            entry.map = renderer_.ShadowMapPool.Acquire();
            entry.dirty = true;
        }
        ++used;
        if (!entry.dirty) continue;
        // Set up at the first dirty mask, so a frame with none changes no GL state here. The
        // projection is the same for all masks; DrawMask fits each object into it through the
        // modelview.
        if (!begun) {
            begun = true;
            buffer_.Begin();
            glMatrixMode(GL_PROJECTION);
            glPushMatrix();
            glLoadIdentity();
            glOrtho(-1.0, 1.0, -1.0, 1.0, kMaskNear, kMaskFar);
            glMatrixMode(GL_MODELVIEW);
            glPushMatrix();
            glLoadIdentity();
        }
        DrawMask(*i, *entry.map);
        entry.dirty = false;
    }
    if (begun) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        buffer_.End();
    }
}

// Draws the object's own depth with colour writes off, then the other casters in white. Those pass
// the depth test where they are nearer the sun, so alpha ends as 1 where the object is in shadow
// and 0 where the sun reaches it. White outside the object's outline does no harm, as its own
// points project inside.
void ShadowRenderer::DrawMask(Instance& instance, RenderTexture& map) {
    const LevelDatabase& level = renderer_.session().level;
    const Vec3 light = LightOf(level);
    const Vec3 up = UpFor(light);
    ++masksDrawn;
    glViewport(0, 0, kShadowMapEdge, kShadowMapEdge);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glPushMatrix();
    // The last call acts on a point first: the view moves the instance's position to the origin,
    // then both scales shrink the result. With scale 2, a point 3.46 units to the side lands at
    // 3.46 * 0.5 * 0.577 = 1, the mask's edge.
    glScalef(kInvSqrt3, kInvSqrt3, kInvSqrt3);
    const float inverseScale = instance.scale != 0.0f ? 1.0f / instance.scale : 1.0f;
    glScalef(inverseScale, inverseScale, inverseScale);
    const Vec3& p = instance.position;
    gluLookAt(p.x, p.y, p.z, p.x + light.x, p.y + light.y, p.z + light.z, up.x, up.y, up.z);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    if (instance.model) {
        glPushMatrix();
        renderer_.ApplyInstanceTransform(instance);
        renderer_.DrawShadowCaster(*instance.model);
        glPopMatrix();
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // Casters that miss the cylinder swept by the object's sphere along the light cannot shade it.
    // Candidates come from near_, so occluders 80 or more units from the camera are not drawn.
    const LineVolume cylinder(instance.sphere.centre, light, instance.sphere.radius);
    for (InstanceId id : near_) {
        if (id == instance.id) continue;
        Instance* other = level.Find(id);
        if (!other || !other->CastsShadow || !other->model || !cylinder.TouchesSphere(other->sphere))
            continue;
        glPushMatrix();
        renderer_.ApplyInstanceTransform(*other);
        renderer_.DrawShadowCaster(*other->model);
        glPopMatrix();
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glPopMatrix();
    glBindTexture(GL_TEXTURE_2D, map.Name());
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, kShadowMapEdge, kShadowMapEdge);
}

void ShadowRenderer::DrawShadowedInstance(Instance& instance) {
    RenderTexture* map = ShadowMapOf(instance.id);
    if (!map || !instance.model) return;
    Model& model = *instance.model;
    const bool lighting = renderer_.session().flags.Lighting;
    const Vec3 light = LightOf(renderer_.session().level);
    const Vec3 up = UpFor(light);

    renderer_.DrawShadowPass(model, instance, Renderer::ShadowPass::Lit);

    // GL_EQUAL limits the next two passes to the fragments the lit pass left visible, which holds
    // as long as all three send the same geometry through the same modelview.
    glDepthFunc(GL_EQUAL);
    if (lighting) glDisable(GL_LIGHTING);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBindTexture(GL_TEXTURE_2D, map->Name());
    // Rebuilds DrawMask's view for points in model space. Read upwards: scale by 1/sqrt(3), turn
    // with the instance, look along the light, then move -1..1 to 0..1, so that -1 gives 0 and 0
    // gives 0.5. Position and scale are absent because DrawMask took them out.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glScalef(0.5f, 0.5f, 0.5f);
    glTranslatef(1.0f, 1.0f, 1.0f);
    gluLookAt(0.0, 0.0, 0.0, light.x, light.y, light.z, up.x, up.y, up.z);
    const AxisAngle rotation = QuatToAxisAngle(instance.rotation);
    glRotatef(static_cast<GLfloat>(rotation.angle * kRadToDeg), rotation.axis.x, rotation.axis.y,
              rotation.axis.z);
    glScalef(kInvSqrt3, kInvSqrt3, kInvSqrt3);
    glEnable(GL_TEXTURE_2D);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    renderer_.DrawShadowPass(model, instance, Renderer::ShadowPass::Projected);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_TEXTURE_2D);
    if (lighting) glEnable(GL_LIGHTING);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);

    glDisable(GL_LIGHT1);
    glEnable(GL_LIGHT2);
    renderer_.DrawShadowPass(model, instance, Renderer::ShadowPass::InShadow);
    glDisable(GL_LIGHT2);
    glEnable(GL_LIGHT1);
    glDepthFunc(GL_LEQUAL);
}

// Works in the alpha of the buffer being baked: clear it to 0, draw the casters flattened on the
// ground as 1, then darken the colour by it with two rectangles. The ground has to be drawn
// already.
void ShadowRenderer::TerrainShadowStep(const TerrainQuad& quad, float bx, float by, int textureWidth) {
    Session& session = renderer_.session();
    const LevelDatabase& level = session.level;
    const Vec3& camera = session.viewer.ViewerPosition;
    const Vec3 light = LightOf(level);
    // A sun at the horizon casts no shadow that the ground could show.
    if (std::fabs(light.z) < 1e-4f) return;

    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glClearColor(1.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // Same x and y bounds as the bake, so shadows line up with its texels. Depth keeps z from 0 to
    // 2500, which cuts off whatever lies below the caster's ground height.
    glOrtho(quad.x0 - bx, quad.x1 + bx, quad.y0 - by, quad.y1 + by, -kTerrainShadowDepth, 0.0);
    GLfloat shear[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Elements 8 and 9 are the z column of a column-major matrix: x' = x - z * light.x / light.z.
    // For light (0.6, 0, -0.8) a point 10 above the ground moves by 10 * 0.75 = 7.5 in x, where
    // its shadow falls.
    shear[8] = -light.x / light.z;
    shear[9] = -light.y / light.z;
    glMultMatrixf(shear);
    glMatrixMode(GL_MODELVIEW);

    // With blending off, overlapping casters write the same alpha, so ground under two shadows
    // gets no darker than under one.
    glDisable(GL_BLEND);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    const TerrainRenderer& terrain = renderer_.terrain;
    const float quadRadius = quad.sphere.radius;
    const float range2 = kTerrainShadowCasterDistance * kTerrainShadowCasterDistance;
    for (InstanceId id : level.RenderList) {
        Instance* i = level.Find(id);
        if (!i || !i->CastsShadow || !i->model) continue;
        if (SquaredDistance(i->position, camera) > range2) continue;
        const float g = terrain.TerrainHeightAt(i->position.x, i->position.y);
        // Finds where the ray through the caster meets the ground, taken as flat at height g. With
        // the light above and z - g = 10, t = -12.5 and sx = x + 7.5, matching the shear. The
        // radius grows with the slant: 2 becomes 2 / 0.8 = 2.5.
        const float t = (i->position.z - g) / light.z;
        const float sx = i->position.x - t * light.x, sy = i->position.y - t * light.y;
        const float r = i->sphere.radius / std::fabs(light.z);
        if (sx - r > quad.x1 || sx + r < quad.x0 || sy - r > quad.y1 || sy + r < quad.y0) continue;
        // On a quad of radius 150 with 256 texels, a caster of radius 1 gives 1.7 texels and is
        // dropped. The negated form drops a NaN as well.
        if (!(i->sphere.radius / quadRadius * float(textureWidth) >= kMinShadowTexels)) continue;
        glPushMatrix();
        // Lowers the caster by its ground height so that the ground is z = 0, the plane the shear
        // leaves in place.
        glTranslatef(0.0f, 0.0f, -g);
        renderer_.ApplyInstanceTransform(*i);
        renderer_.DrawShadowCaster(*i->model);
        glPopMatrix();
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);

    auto rectangle = [&] {
        glBegin(GL_QUADS);
        glVertex2f(quad.x0 - bx, quad.y0 - by);
        glVertex2f(quad.x1 + bx, quad.y0 - by);
        glVertex2f(quad.x1 + bx, quad.y1 + by);
        glVertex2f(quad.x0 - bx, quad.y1 + by);
        glEnd();
    };
    glDisable(GL_ALPHA_TEST);
    glEnable(GL_BLEND);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    glColor4f(0.0f, 0.0f, 0.0f, kShadowKeeps);
    // First rectangle: alpha times 0.6, so shadow holds 0.6 and the rest stays 0.
    glBlendFunc(GL_ZERO, GL_SRC_ALPHA);
    rectangle();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    // Second rectangle: colour times 1 - alpha. Shadowed ground keeps 0.4 of its brightness, so a
    // grey of 0.8 turns 0.32, while ground with alpha 0 is unchanged.
    glBlendFunc(GL_ZERO, GL_ONE_MINUS_DST_ALPHA);
    rectangle();
    glDisable(GL_BLEND);
}

// Uses the same ground projection as TerrainShadowStep, and the two must change together.
// Returning while terrain shadows are off loses nothing, since UpdateTerrain marks the textures
// when they are switched on.
void ShadowRenderer::InvalidateTerrainShadow(const BoundingSphere& sphere) {
    TerrainRenderer& terrain = renderer_.terrain;
    if (!terrain.TerrainShadowsActive || !terrain.Exists()) return;
    const Vec3 light = LightOf(renderer_.session().level);
    if (std::fabs(light.z) < 1e-4f) return;
    const float r = sphere.radius / std::fabs(light.z);
    const Vec3& c = sphere.centre;
    const float g = terrain.TerrainHeightAt(c.x, c.y);
    const float t = (c.z - g) / light.z;
    const float sx = c.x - t * light.x, sy = c.y - t * light.y;
    terrain.InvalidateTextureQuads([&](const TerrainQuad& q) {
        return !(sx - r > q.x1 || sx + r < q.x0 || sy - r > q.y1 || sy + r < q.y0);
    });
}

// Acts on the sphere passed in, not on instance.sphere. A move therefore needs the old place
// marked as well as the new one, or the shadow stays where it was.
void ShadowRenderer::MarkShadowsAround(const Instance& instance, const BoundingSphere& sphere) {
    if (!instance.CastsShadow) return;
    InvalidateTerrainShadow(sphere);
    if (maps_.empty()) return;
    if (const auto it = maps_.find(instance.id); it != maps_.end()) it->second.dirty = true;
    const LevelDatabase& level = renderer_.session().level;
    const LineVolume cylinder(sphere.centre, LightOf(level), sphere.radius);
    for (InstanceId id : near_) {
        if (id == instance.id) continue;
        const auto it = maps_.find(id);
        if (it == maps_.end()) continue;
        const Instance* other = level.Find(id);
        if (other && cylinder.TouchesSphere(other->sphere)) it->second.dirty = true;
    }
}

// Neighbours and ground are marked while the instance's sphere is still at hand, then the mask
// goes back to the pool. Dropping the id with remove and erase keeps near_ in distance order.
void ShadowRenderer::ReleaseShadowState(const Instance& instance) {
    if (instance.CastsShadow) MarkShadowsAround(instance, instance.sphere);
    Release(instance.id);
    near_.erase(std::remove(near_.begin(), near_.end(), instance.id), near_.end());
}

}  // namespace korvex
