/*
 * Draws the level for a frame or a picking pass: lights and fog, sky, terrain, instances and the
 * selection outlines. DrawScene picks the order: opaque batches can go first with the sky laid
 * behind them, while a picking pass draws the sky first and the instances one by one. The outlines
 * live in arrays kept between frames and indexed by outline vertex. UpdateSelectionOutlines fills
 * them, and MarkOutlinesInView, the optional ReadOutlineDepth and DrawOutlines then use them in
 * that order, with ChooseOutlineEdges called for a range whose edge flags belong to an older view.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <unordered_map>

#include "level/LevelQuirks.h"
#include "math/Angles.h"
#include "render/GlHeaders.h"
#include "render/Renderer.h"

namespace korvex {

namespace {

constexpr float kSkyFogDensity = 0.0035f;
constexpr float kSceneFogDensity = 0.0022f;
// Texture coordinates per unit of the sky fan: the cloud texture advances by one whole repeat
// every 1 / 0.0025 = 400 units.
constexpr float kCloudPlaneScale = 0.0025f;
// A step of the camera shifts the clouds by 0.0000625 / 0.0025, a fortieth of that step, so they
// seem far away.
constexpr float kCloudCameraDrift = 0.0000625f;
constexpr double kCloudTimeDrift = 0.005;
constexpr float kSkyApexZ = 40.0f;
constexpr float kSkyRimZ = -20.0f;
constexpr float kSunPointSize = 15.0f;
constexpr float kMarkerPointSize = 3.0f;
// A terrain object is drawn while its radius is at least this share of its distance.
constexpr float kTerrainObjectSizeFactor = 0.04f;
// The outlines' depth offset (factor and units, as magnitudes), and from how many outline faces
// in view reading the depth back to cull their lines pays.
constexpr float kOutlineOffsetFactor = 1.1f;
constexpr float kOutlineOffsetUnits = 2.0f;
constexpr size_t kOutlineCullingFaces = 2000;

// The reference parameters accept arrays of exactly four floats, the number glLightfv reads for
// these colours.
void SetLight(GLenum light, const GLfloat (&ambient)[4], const GLfloat (&diffuse)[4]) {
    glLightfv(light, GL_AMBIENT, ambient);
    glLightfv(light, GL_DIFFUSE, diffuse);
}

// A shallow tent of eight triangles around the local origin, which DrawSky moves to the camera:
// the apex is 40 above the eye and the square rim 20 below it. The first rim point is repeated at
// the end, since a fan does not close itself.
void SkyFan() {
    const float d = kViewDistance;
    const float rim[9][2] = {{d, 0}, {d, d}, {0, d}, {-d, d}, {-d, 0}, {-d, -d}, {0, -d}, {d, -d}, {d, 0}};
    glBegin(GL_TRIANGLE_FAN);
    glVertex3f(0.0f, 0.0f, kSkyApexZ);
    for (const auto& p : rim) glVertex3f(p[0], p[1], kSkyRimZ);
    glEnd();
}

// Belongs between glBegin(GL_TRIANGLES) and glEnd. A face with an index out of range is left out
// whole: sending one or two of its corners would shift the grouping of all triangles after it.
void FacePositions(const Model& model, const Face& face) {
    const size_t n = model.vertices.size();
    if (face.v[0] >= n || face.v[1] >= n || face.v[2] >= n) return;
    for (uint32_t index : face.v) {
        const Vec3& p = model.vertices[index].position;
        glVertex3f(p.x, p.y, p.z);
    }
}

}  // namespace

void SetInitialLightColours() {
    const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    const GLfloat sun[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    const GLfloat shadowed[4] = {0.15f, 0.15f, 0.15f, 1.0f};
    SetLight(GL_LIGHT1, ambient, sun);
    SetLight(GL_LIGHT2, ambient, shadowed);
}

void Renderer::DrawScene() {
    LevelDatabase& level = session_.level;
    const RenderFlags& flags = session_.flags;
    // Selection names are numbered in drawing order, so the names of an earlier pick must be gone
    // before the first instance is drawn.
    if (flags.PickingPass) pickNames_.clear();

    // Another level's sun must not keep the fog-lit colours.
    if (QuirksOf(level.levelName).sunFromFog) {
        const float* fog = level.FogColour;
        const GLfloat ambient[4] = {0.25f, 0.25f, 0.32f, 1.0f};
        // With a fog colour of (0.5, 0.5, 0.6) the sun becomes (0.42, 0.42, 0.42), and light 2
        // below gets 0.3 of that, 0.126 per channel.
        const GLfloat sun[4] = {0.7f * fog[0] + 0.07f, 0.7f * fog[1] + 0.07f, 0.7f * fog[2], 1.0f};
        const GLfloat shadowed[4] = {0.3f * sun[0], 0.3f * sun[1], 0.3f * sun[2], 1.0f};
        SetLight(GL_LIGHT1, ambient, sun);
        SetLight(GL_LIGHT2, ambient, shadowed);
    } else {
        SetInitialLightColours();
    }

    session_.counters.ResetFrame();
    // Opaque batches before the derived terrain: the ground behind them then fails the depth
    // test before it is shaded. Neither blends, so the order changes no pixel. Terrain objects
    // drawn as meshes blend (decals), so there the batches keep their place after them.
    const bool batched = batches.enabled && !flags.PickingPass && !pickVolume_;
    const bool batchesFirst = batched && !flags.DrawTerrainInsts;
    // Then the sky is laid behind them, on the pixels they left as cleared, and only there: what
    // covers it was opaque, and what blends over it (the instances drawn one by one) follows.
    const bool skyBehind = batchesFirst && skyBehindScene;
    // This and sceneFog each set mode, density and colour in full, because the two can alternate
    // within one pass and neither may inherit the other's values.
    auto skyFog = [&] {
        if (!flags.Fog) return;
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_EXP);
        glFogf(GL_FOG_DENSITY, kSkyFogDensity);
        glFogfv(GL_FOG_COLOR, level.FogColour);
        glHint(GL_FOG_HINT, GL_DONT_CARE);
    };
    auto sceneFog = [&] {
        if (!flags.Fog) return;
        glEnable(GL_FOG);
        glFogfv(GL_FOG_COLOR, level.FogColour);
        glHint(GL_FOG_HINT, GL_DONT_CARE);
        glFogi(GL_FOG_MODE, GL_EXP2);
        glFogf(GL_FOG_DENSITY, kSceneFogDensity);
    };
    if (!skyBehind) {
        skyFog();
        DrawSky();
    }
    sceneFog();
    if (batchesFirst) {
        // Culling is on just around the batches here; the terrain and sky that follow are entered
        // with it off.
        glEnable(GL_CULL_FACE);
        batches.DrawBatched();
        glDisable(GL_CULL_FACE);
    }
    if (flags.DrawTerrainInsts)
        DrawTerrainObjects();
    else
        terrain.DrawTerrain();
    if (skyBehind) {
        skyFog();
        DrawSky(true);
        // The sky left its own fog mode and density behind, and the instances still to come need
        // the scene's.
        sceneFog();
    }
    glLineWidth(2.0f);
    DrawInstances();
    if (TexturesLoadedThisFrame) session_.status.Flash("");
    // Cleared even when no highlight follows, so that the numbers never describe an older frame.
    outlineStats = {};
    // In selection mode the outlines would add hits of their own, so a picking pass goes without
    // them.
    if (!flags.PickingPass && session_.selection.PrimarySelection && flags.HighlightSelection)
        DrawSelectionHighlight();
    if (flags.Fog) glDisable(GL_FOG);
}

void Renderer::DrawSky(bool behindScene) {
    LevelDatabase& level = session_.level;
    // Leaving here is harmless to the caller, as no GL state has been touched yet.
    if (!level.SkyTexture) return;
    const Vec3& camera = session_.viewer.ViewerPosition;
    const bool lighting = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    glDisable(GL_LIGHTING);
    if (behindScene) {
        // Every fragment at the far end of the depth range: it passes where nothing was drawn.
        glDepthRange(1.0, 1.0);
        glDepthMask(GL_FALSE);
    } else {
        // With the depth test off GL writes no depth either, so the scene drawn afterwards is
        // tested against a buffer the sky has not altered.
        glDisable(GL_DEPTH_TEST);
    }
    glBindTexture(GL_TEXTURE_2D, textureObjects_.NameOf(level.SkyTexture.get()));
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glPushMatrix();
    // The sky travels with the camera and so keeps its distance wherever the viewer goes. The
    // points of the fan and the sun below are offsets from the eye.
    glTranslatef(camera.x, camera.y, camera.z);

    if (QuirksOf(level.levelName).sunFromFog)
        glColor4f(0.5647059f, 0.57254905f, 0.6901961f, 1.0f);
    else
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_CULL_FACE);
    // The dome is opaque: blending it would change no pixel and cost a read of each. In one
    // pass the clouds are laid over the dome's colour by the texture stage instead of a second
    // blended fan: fog is linear in the colour, so fogging the mix equals mixing the fogged
    // colours (only the destination alpha, which nothing reads here, becomes 1 throughout).
    glDisable(GL_BLEND);
    // In two passes the dome is drawn plain, then a white textured fan is blended over it by the
    // texture's alpha.
    if (!skyInOnePass) {
        SkyFan();
        glEnable(GL_BLEND);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    } else {
        // GL_DECAL mixes the texture over the current colour by the texture's alpha: an alpha of
        // 0.25 gives a quarter cloud and three quarters dome.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    }
    glEnable(GL_TEXTURE_2D);
    // Coordinates come from the fan's own x and y before the move to the camera: s is 0 at x =
    // -kViewDistance and grows by 0.0025 per unit. The pattern therefore follows the camera, and
    // the drift is added separately in the texture matrix.
    const GLfloat sPlane[4] = {kCloudPlaneScale, 0.0f, 0.0f, kCloudPlaneScale * kViewDistance};
    const GLfloat tPlane[4] = {0.0f, kCloudPlaneScale, 0.0f, kCloudPlaneScale * kViewDistance};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, sPlane);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, tPlane);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    // fmod drops whole repeats so that the offset stays small after a long run: at a time of 1234
    // the drift is 6.17, and 0.17 is used.
    glTranslated(kCloudCameraDrift * camera.x + std::fmod(kCloudTimeDrift * FrameStartTime, 1.0),
                 kCloudCameraDrift * camera.y, 0.0);
    glMatrixMode(GL_MODELVIEW);
    SkyFan();
    // The texture environment is not covered by any saved state here, so the mode is set back by
    // hand.
    if (skyInOnePass) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    // glPopMatrix works on the current matrix mode's stack: the texture matrix must be popped in
    // its own mode, and model-view be current again for the pop at the end.
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);

    // Point smoothing delivers its round edge as alpha and so needs blending. It stays enabled on
    // return, which is why DrawPositionMarkers turns it off for its own points.
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glPointSize(kSunPointSize);
    const Vec3& light = level.lightDir;
    glBegin(GL_POINTS);
    // The light travels along lightDir, so the sun stands the opposite way from the eye.
    glVertex3f(-light.x, -light.y, -light.z);
    glEnd();
    glDisable(GL_BLEND);

    glPopMatrix();
    if (lighting) glEnable(GL_LIGHTING);
    if (behindScene) {
        glDepthMask(GL_TRUE);
        glDepthRange(0.0, 1.0);
    }
    // The depth test is on after a drawn sky, whichever branch was taken, while lighting returns
    // to what the caller had.
    glEnable(GL_DEPTH_TEST);
}

// Walks the layers in the container's order and draws each object singly. The order shows in the
// picture, since these meshes blend.
void Renderer::DrawTerrainObjects() {
    const Vec3& camera = session_.viewer.ViewerPosition;
    const LevelDatabase& level = session_.level;
    for (auto& [height, layer] : level.TerrainObjectsByHeight) {
        (void)height;
        for (InstanceId id : layer) {
            Instance* instance = level.Find(id);
            if (!instance || !ObjectFrustum.SphereVisible(instance->sphere)) continue;
            if (OutsidePickVolume(*instance)) continue;
            // An object of radius 2 is drawn at distance 40 (1.6) and dropped at distance 60
            // (2.4).
            if (Distance(camera, instance->position) * kTerrainObjectSizeFactor > instance->sphere.radius)
                continue;
            DrawInstance(*instance);
        }
    }
}

// Has two ways through. Outside a pick, and with batches enabled, StaticBatches draws everything;
// otherwise the render list is walked and culled here. Both leave face culling off and end with
// the markers, so a change to one usually belongs in the other.
void Renderer::DrawInstances() {
    const RenderFlags& flags = session_.flags;
    const Vec3& camera = session_.viewer.ViewerPosition;
    const float farRadius = ObjectFrustum.FarRadius();
    glEnable(GL_CULL_FACE);
    if (batches.enabled && !flags.PickingPass && !pickVolume_) {
        // Without terrain meshes DrawScene has already drawn the batches, ahead of the terrain,
        // and a second call here would draw them twice.
        if (flags.DrawTerrainInsts) batches.DrawBatched();
        batches.DrawSingles();
        glDisable(GL_CULL_FACE);
        if (flags.ShowPositions) DrawPositionMarkers();
        return;
    }
    const LevelDatabase& level = session_.level;
    // The list's order is the drawing order, and a pick relies on it: names are given out along
    // the way, and on equal depth the later hit wins.
    for (InstanceId id : level.RenderList) {
        Instance* instance = level.Find(id);
        if (!instance || (flags.VisibilityMask & instance->category) == 0) continue;
        const float d = Distance(camera, instance->position);
        const float r = instance->sphere.radius;
        // Dropped when even the nearest point of its sphere lies beyond the far radius.
        if (d - r > farRadius) continue;
        // The radius needed rises with distance: 0.01 of it at any range, 0.02 beyond 10, 0.04
        // beyond 200 and 0.07 beyond 500. An instance of radius 10 passes at distance 190 (3.8
        // needed) and fails at 300 (12 needed). The tests are spread around the frustum test, but
        // their order does not change the result, as each one can only reject.
        if (d > 10.0f && d * 0.02f > r) continue;
        if (!ObjectFrustum.SphereVisible(instance->sphere)) continue;
        if (d > 500.0f && d * 0.07f > r) continue;
        if (d > 200.0f && d * 0.04f > r) continue;
        if (d * 0.01f > r) continue;
        // Applied on top of the frame's own culling, so a pick draws a subset of what the full
        // pass would draw, in the same order.
        if (OutsidePickVolume(*instance)) continue;
        DrawInstance(*instance);
    }
    glDisable(GL_CULL_FACE);
    if (flags.ShowPositions) DrawPositionMarkers();
}

void Renderer::DrawPositionMarkers() {
    // GL_ENABLE_BIT saves the switches but not the point size or the colour, which stay as set
    // here.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_POINT_SMOOTH);
    glPointSize(kMarkerPointSize);
    glBegin(GL_POINTS);
    // Goes through all instances rather than the render list, so those marked NonVisual get a
    // point as well, in green. Between glBegin and glEnd nothing but colours and vertices may be
    // sent.
    for (const std::unique_ptr<Instance>& instance : session_.level.instances) {
        if (!TerrainFrustum.SphereVisible(instance->sphere)) continue;
        if (instance->NonVisual)
            glColor3f(0.0f, 1.0f, 0.0f);
        else
            glColor3f(1.0f, 0.0f, 0.0f);
        glVertex3f(instance->position.x, instance->position.y, instance->position.z);
    }
    glEnd();
    glPopAttrib();
    glEnable(GL_DEPTH_TEST);
}

// Outlines are the models' triangles in line mode, pulled towards the viewer by a negative depth
// offset so that they win against the very faces they lie on. The saved attributes include polygon
// mode, offset and switches, but not line width or colour.
void Renderer::DrawSelectionHighlight() {
    const RenderFlags& flags = session_.flags;
    const Selection& selection = session_.selection;
    glPushAttrib(GL_TEXTURE_BIT | GL_ENABLE_BIT | GL_POLYGON_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    if (!flags.ZBufferSelection) glDisable(GL_DEPTH_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glPolygonOffset(-kOutlineOffsetFactor, -kOutlineOffsetUnits);
    glEnable(GL_POLYGON_OFFSET_LINE);
    if (batches.enabled) {
        // The others' outlines in two draws, before and after the primary's as the set orders
        // them, each the same lines in the same colour and width as drawn one by one. With the
        // depth test, an edge that faces share is drawn by one of them (edge flags), chosen
        // again whenever the view changes.
        UpdateSelectionOutlines();
        if (!outlineLines_ && outlineEdgesOnce) {
            float view[36];
            glGetFloatv(GL_PROJECTION_MATRIX, view);
            glGetFloatv(GL_MODELVIEW_MATRIX, view + 16);
            GLint viewport[4] = {0, 0, 0, 0};
            glGetIntegerv(GL_VIEWPORT, viewport);
            // The view is kept as 36 floats: 16 of projection, 16 of model-view and 4 of viewport,
            // compared exactly below.
            for (int k = 0; k < 4; ++k) view[32 + k] = float(viewport[k]);
            if (!std::equal(view, view + 36, outlineView_)) {
                std::copy(view, view + 36, outlineView_);
                // Ranges remember the stamp their edge flags were chosen under, so a new stamp
                // outdates them all at once. Zero is skipped when the counter wraps, because a new
                // range carries it to mean not chosen yet.
                if (++outlineViewStamp_ == 0) outlineViewStamp_ = 1;
                // Column-major: mvp = projection x model-view.
                for (int c = 0; c < 4; ++c)
                    for (int r = 0; r < 4; ++r) {
                        float sum = 0.0f;
                        for (int k = 0; k < 4; ++k) sum += view[k * 4 + r] * view[16 + c * 4 + k];
                        outlineMvp_[c * 4 + r] = sum;
                    }
                std::copy(view + 32, view + 36, outlineViewport_);
            }
        }
        // Many faces in view: leave out the lines the depth test would drop everywhere. The depth
        // only comes nearer while the highlight draws, so what fails now fails then.
        const size_t facesInView = MarkOutlinesInView();
        // ReadOutlineDepth comes last so that the costly read happens when everything else already
        // holds. It also takes its rectangle from outlineViewport_, which is brought up to date
        // above under the same first two conditions.
        outlineCulling_ = !outlineLines_ && outlineEdgesOnce && outlineDepthCulling &&
                          facesInView >= kOutlineCullingFaces && ReadOutlineDepth();
        // The primary is drawn between the two halves, keeping the set's order where outlines
        // overlap.
        DrawOutlines(0, outlineBefore_);
        if (const Instance* primary = session_.level.Find(selection.PrimarySelection);
            primary && primary->model && selection.SelectionSet.count(primary->id))
            DrawSelectedInstance(*primary, true);
        DrawOutlines(outlineBefore_, uint32_t(outlineRanges_.size()));
    } else {
        for (InstanceId id : selection.SelectionSet) {
            const Instance* instance = session_.level.Find(id);
            if (!instance || !instance->model) continue;
            DrawSelectedInstance(*instance, id == selection.PrimarySelection);
        }
    }
    glPopAttrib();
}

// Floats are compared exactly, so the smallest movement counts as a change. A rotation holding a
// NaN is unequal to itself and causes a rebuild each time.
bool Renderer::OutlineKey::operator==(const OutlineKey& o) const {
    return id == o.id && model == o.model && position == o.position && rotation.x == o.rotation.x &&
           rotation.y == o.rotation.y && rotation.z == o.rotation.z && rotation.w == o.rotation.w &&
           scale == o.scale && alwaysFace == o.alwaysFace;
}

// Builds a key for each selected instance on every call and returns early when keys, primary, line
// mode and, where it matters, the camera are unchanged. Otherwise all outline arrays are rebuilt
// together, as they share one vertex numbering.
void Renderer::UpdateSelectionOutlines() {
    const Selection& selection = session_.selection;
    const Vec3& camera = session_.viewer.ViewerPosition;
    std::vector<OutlineKey> keys;
    keys.reserve(selection.SelectionSet.size());
    bool facing = false;
    for (InstanceId id : selection.SelectionSet) {
        const Instance* i = session_.level.Find(id);
        if (!i || !i->model) continue;
        keys.push_back({id, i->model, i->position, i->rotation, i->scale, i->alwaysFace});
        // The primary does not count here: DrawSelectedInstance places it anew each frame, so its
        // turning needs no rebuild.
        facing = facing || (i->alwaysFace && id != selection.PrimarySelection);
    }
    // Outlines of instances that face the camera turn with it.
    const bool cameraMatters = facing && !(camera == outlineCamera_);
    // Without the depth test the outlines are stored as vertex pairs for GL_LINES, otherwise as
    // whole triangles with edge flags. Switching between them changes the layout of the arrays and
    // so forces a rebuild.
    const bool lines = !session_.flags.ZBufferSelection;
    if (keys == outlineKeys_ && selection.PrimarySelection == outlinePrimary_ && !cameraMatters &&
        lines == outlineLines_)
        return;
    outlineLines_ = lines;
    outlineKeys_ = std::move(keys);
    outlinePrimary_ = selection.PrimarySelection;
    outlineCamera_ = camera;
    outlinePositions_.clear();
    outlineRanges_.clear();
    outlineCornerEdges_.clear();
    outlineEdgeTotal_ = 0;
    outlineBefore_ = 0;
    bool afterPrimary = false;
    for (const OutlineKey& key : outlineKeys_) {
        if (key.id == outlinePrimary_) {
            // Counts ranges: this is where DrawSelectionHighlight splits its two DrawOutlines
            // calls around the primary.
            outlineBefore_ = uint32_t(outlineRanges_.size());
            afterPrimary = true;
            continue;
        }
        // The lookup cannot come back empty, since the keys were collected through the same Find
        // earlier in this call.
        const Instance& instance = *session_.level.Find(key.id);
        const uint32_t first = uint32_t(outlinePositions_.size() / 3);
        const Model& model = *instance.model;
        const PlacedTransform placement = PlacementOf(instance, camera);
        const size_t n = model.vertices.size();
        // The range's flagStamp starts at 0, so its edge flags are chosen before its first draw.
        OutlineRange range{first, 0, instance.sphere};
        if (lines) {
            // Over everything the outline is its edges, each drawn once.
            for (uint32_t index : EdgesOf(model)) {
                const Vec3 p = placement.Point(model.vertices[index].position);
                outlinePositions_.insert(outlinePositions_.end(), {p.x, p.y, p.z});
            }
        } else {
            for (const Face& face : model.faces) {
                // CornerEdgesOf skips faces by the same test. The two must agree, or the edge
                // numbers would slip against the vertices.
                if (face.v[0] >= n || face.v[1] >= n || face.v[2] >= n) continue;
                for (uint32_t index : face.v) {
                    const Vec3 p = placement.Point(model.vertices[index].position);
                    outlinePositions_.insert(outlinePositions_.end(), {p.x, p.y, p.z});
                }
            }
            const CornerEdges& edges = CornerEdgesOf(model);
            // Edge numbers are shifted past those of earlier instances, so edges of two instances
            // are never joined. After a cube with 18 edges, the next model's edge 0 becomes 18.
            for (uint32_t e : edges.corners) outlineCornerEdges_.push_back(outlineEdgeTotal_ + e);
            range.firstEdge = outlineEdgeTotal_;
            outlineEdgeTotal_ += edges.edgeCount;
        }
        range.count = uint32_t(outlinePositions_.size() / 3) - first;
        outlineRanges_.push_back(range);
    }
    // With no primary among the keys all ranges come before it, and the second draw is empty.
    if (!afterPrimary) outlineBefore_ = uint32_t(outlineRanges_.size());
    // Starting values that leave nothing out: every corner's flag is set, and a reach of 1 means
    // never culled. In line mode these arrays are empty, which DrawOutlines and the culling take
    // into account.
    outlineFlags_.assign(outlineLines_ ? 0 : outlinePositions_.size() / 3, 1);
    outlineWindow_.assign(outlineFlags_.size() * 3, 0.0f);
    outlineFaceReach_.assign(outlineFlags_.size() / 3, 1.0f);
    outlineDrawFlags_.assign(outlineFlags_.size(), 0);
    edgeSlope_.assign(outlineEdgeTotal_, 0.0f);
    edgeOwner_.assign(outlineEdgeTotal_, 0);
    // The vertex buffer still holds the old positions; the next DrawOutlines sends the new ones.
    outlineUploaded_ = false;
}

size_t Renderer::MarkOutlinesInView() {
    // Instances whose spheres lie wholly outside a side of the view, or behind the eye, draw
    // no pixel: only the others go to the driver.
    const Viewer& viewer = session_.viewer;
    const ViewerAxes axes = ViewerBasis(viewer);
    // The tangents of the half angles are widened by about 2 and 4 percent, so rounding cannot
    // drop an outline that just touches the edge of the view.
    const float tv = std::tan(kFieldOfViewY * 0.5f / float(kRadToDeg)) * 1.02f;
    const float th = tv * aspect_ * 1.02f;
    // Normals point out of the view and the planes pass through the eye, so a sphere is outside
    // when its centre lies farther than its radius along one of them. With th = 1, a centre 10 to
    // the right and level with the eye is 7.07 outside the right plane: a radius of 5 is dropped,
    // one of 8 kept.
    Vec3 normals[5] = {axes.right - axes.forward * th, axes.right * -1.0f - axes.forward * th,
                       axes.up - axes.forward * tv, axes.up * -1.0f - axes.forward * tv,
                       axes.forward * -1.0f};
    for (Vec3& n : normals) Normalize(n);
    const Vec3& eye = viewer.ViewerPosition;
    outlineInView_.assign(outlineRanges_.size(), 0);
    size_t faces = 0;
    for (size_t k = 0; k < outlineRanges_.size(); ++k) {
        const OutlineRange& range = outlineRanges_[k];
        if (range.count == 0) continue;
        bool outside = false;
        for (const Vec3& n : normals)
            if (Dot(n, range.sphere.centre - eye) > range.sphere.radius) outside = true;
        // Wholly beyond the far plane: clipped away.
        if (Dot(axes.forward, range.sphere.centre - eye) - range.sphere.radius > kViewDistance * 1.001f)
            outside = true;
        if (outside) continue;
        outlineInView_[k] = 1;
        // In line mode a range holds two vertices per edge, so this is no face count then; the
        // caller ignores it in that mode.
        faces += range.count / 3;
    }
    return faces;
}

// Turns the depth buffer into a coarse map of farthest depths for OutlineLineCanShow. A line
// behind the farthest depth near it is behind every pixel there, so one lookup stands for many
// pixels.
bool Renderer::ReadOutlineDepth() {
    const int x = int(outlineViewport_[0]), y = int(outlineViewport_[1]);
    const int w = int(outlineViewport_[2]), h = int(outlineViewport_[3]);
    if (w <= 0 || h <= 0) return false;
    depthX_ = x;
    depthY_ = y;
    depthWidth_ = w;
    depthHeight_ = h;
    const size_t n = size_t(w) * size_t(h);
    // Farthest everywhere until read: a read that fails culls nothing.
    depthScratch_.assign(n, UINT32_MAX);
    // No pixel pack buffer is ever bound here, so the depth lands in client memory.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    // Rows must arrive without gaps, since the loops below step by exactly w values. The client
    // attributes saved above bring back the caller's packing.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glReadPixels(x, y, w, h, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depthScratch_.data());
    glPopClientAttrib();
    // The farthest depth of each block of 2 x 2 pixels, then of the 3 x 3 blocks around each:
    // every pixel within two of a point lies in the blocks around the point's block.
    const int bw = (w + 1) / 2, bh = (h + 1) / 2;
    // Starts at 0, the nearest depth, so that any pixel read can raise it.
    depthRows_.assign(size_t(bw) * size_t(bh), 0);
    for (int row = 0; row < h; ++row) {
        const uint32_t* in = &depthScratch_[size_t(row) * size_t(w)];
        uint32_t* out = &depthRows_[size_t(row / 2) * size_t(bw)];
        // Columns 4 and 5 both feed block 2. With an odd width of 5 there are 3 blocks, and the
        // last one covers a single column.
        for (int c = 0; c < w; ++c) out[c / 2] = std::max(out[c / 2], in[c]);
    }
    // The raw depths are no longer needed, so their array is reused for the maxima along each row.
    depthScratch_.assign(size_t(bw) * size_t(bh), 0);
    for (int row = 0; row < bh; ++row) {
        const uint32_t* in = &depthRows_[size_t(row) * size_t(bw)];
        uint32_t* out = &depthScratch_[size_t(row) * size_t(bw)];
        // The 3 x 3 maximum is done as one pass along rows and one along columns, with three reads
        // each instead of nine. Neighbours 10, 80, 30 give the middle block 80. Missing neighbours
        // at the border are left out.
        for (int c = 0; c < bw; ++c) {
            uint32_t m = in[c];
            if (c > 0) m = std::max(m, in[c - 1]);
            if (c + 1 < bw) m = std::max(m, in[c + 1]);
            out[c] = m;
        }
    }
    depthMax_.resize(size_t(bw) * size_t(bh));
    for (int row = 0; row < bh; ++row) {
        uint32_t* out = &depthMax_[size_t(row) * size_t(bw)];
        for (int c = 0; c < bw; ++c) {
            uint32_t m = depthScratch_[size_t(row) * size_t(bw) + size_t(c)];
            if (row > 0) m = std::max(m, depthScratch_[size_t(row - 1) * size_t(bw) + size_t(c)]);
            if (row + 1 < bh) m = std::max(m, depthScratch_[size_t(row + 1) * size_t(bw) + size_t(c)]);
            out[c] = m;
        }
    }
    depthBlocksWide_ = bw;
    return true;
}

// Errs towards true: a wrong true costs a line that the depth test drops anyway, while a wrong
// false would lose visible pixels. The end points are window positions from ChooseOutlineEdges,
// and the depth map must be from this frame.
bool Renderer::OutlineLineCanShow(const float* a, const float* b, float reach) const {
    const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
    const float length = std::max(std::fabs(dx), std::fabs(dy));
    // Overlong lines are drawn untested, which bounds the loop below. In a viewport of 800 x 600
    // the limit is 5600 pixels.
    if (!std::isfinite(length) || length > 4.0f * float(depthWidth_ + depthHeight_)) return true;
    // Points at most two pixels apart: each fragment's pixel lies within two of one of them, so
    // in the blocks around its block, and its depth comes from within three and a half pixels
    // of it along the line.
    const int steps = int(std::ceil(length * 0.5f)) + 1;
    const float spread = 3.5f / std::max(length, 1.0f);
    for (int i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        const int px = int(std::floor(a[0] + t * dx)) - depthX_;
        const int py = int(std::floor(a[1] + t * dy)) - depthY_;
        // More than two pixels outside the viewport no fragment belongs to this point. Points just
        // outside still count and are clamped to the border block.
        if (px < -2 || py < -2 || px >= depthWidth_ + 2 || py >= depthHeight_ + 2) continue;
        const int bx = std::clamp(px, 0, depthWidth_ - 1) / 2, by = std::clamp(py, 0, depthHeight_ - 1) / 2;
        const float t0 = std::max(0.0f, t - spread), t1 = std::min(1.0f, t + spread);
        // Depth runs linearly along the line in window space, so the nearest depth of the stretch
        // is at one of its two ends.
        const float nearest = std::min(a[2] + t0 * dz, a[2] + t1 * dz) - reach;
        const uint32_t stored = depthMax_[size_t(by) * size_t(depthBlocksWide_) + size_t(bx)];
        // The stored depths span the whole unsigned 32-bit range, which a float cannot hold
        // exactly, hence the doubles. Equal depth counts as visible.
        if (double(nearest) * 4294967295.0 <= double(stored)) return true;
    }
    return false;
}

// Draws the marked ranges among [from, to) in one of two ways. With culling it tests line by line
// and draws the remaining faces by index; without it, whole ranges are collected and drawn
// together. Both read the same vertex positions.
void Renderer::DrawOutlines(uint32_t from, uint32_t to) {
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
    const bool edgesOnce =
        !outlineLines_ && outlineEdgesOnce && outlineFlags_.size() == outlinePositions_.size() / 3;
    const bool culling = outlineCulling_ && edgesOnce;
    outlineIndices_.clear();
    for (uint32_t k = from; k < to; ++k) {
        if (k >= outlineInView_.size() || !outlineInView_[k]) continue;
        OutlineRange& range = outlineRanges_[k];
        // Flags are chosen when a range is first drawn under a new view, so ranges out of sight
        // cost nothing.
        if (edgesOnce && range.flagStamp != outlineViewStamp_) ChooseOutlineEdges(range);
        if (culling) {
            for (uint32_t v = range.first; v < range.first + range.count; v += 3) {
                const float reach = outlineFaceReach_[v / 3];
                bool any = false;
                for (uint32_t c = 0; c < 3; ++c) {
                    const uint32_t corner = v + c;
                    bool show = outlineFlags_[corner] != 0;
                    // A reach of 1 or more covers the whole depth range and marks faces whose
                    // window positions may be unusable, so they are not tested.
                    if (show && reach < 1.0f) {
                        show = OutlineLineCanShow(&outlineWindow_[size_t(corner) * 3],
                                                  &outlineWindow_[size_t(v + (c + 1) % 3) * 3], reach);
                        if (!show) ++outlineStats.culledLines;
                    }
                    // Written apart from outlineFlags_, which must last as long as the view does,
                    // while the depth behind this result changes from frame to frame.
                    outlineDrawFlags_[corner] = show;
                    any = any || show;
                    outlineStats.lines += show;
                }
                if (!any) continue;
                // The indices are the vertices' own numbers, so positions and edge flags are both
                // looked up at the right corner.
                outlineIndices_.insert(outlineIndices_.end(), {v, v + 1, v + 2});
                ++outlineStats.faces;
            }
            continue;
        }
        if (outlineLines_)
            outlineStats.lines += int(range.count / 2);
        else
            outlineStats.faces += int(range.count / 3);
        // Ranges that touch are joined: vertices 0 to 35 followed by 36 to 71 become one draw of
        // 72.
        if (!firsts.empty() && uint32_t(firsts.back() + counts.back()) == range.first)
            counts.back() += GLsizei(range.count);
        else {
            firsts.push_back(GLint(range.first));
            counts.push_back(GLsizei(range.count));
        }
    }
    if (culling) {
        if (outlineIndices_.empty()) return;
        firsts.push_back(0);  // drawn by index below
        counts.push_back(0);
    }
    if (firsts.empty()) return;
    // These names can be null pointers where the context has no buffer objects; positions then
    // come straight from client memory.
    const bool buffers = glGenBuffers && glBindBuffer && glBufferData;
    // With a buffer bound the vertex pointer is an offset into it, so null means its start.
    const float* base = nullptr;
    if (buffers) {
        if (!outlineBuffer_) {
            GLuint name = 0;
            glGenBuffers(1, &name);
            outlineBuffer_ = name;
        }
        glBindBuffer(GL_ARRAY_BUFFER, outlineBuffer_);
        if (!outlineUploaded_) {
            glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(outlinePositions_.size() * sizeof(float)),
                         outlinePositions_.data(), GL_DYNAMIC_DRAW);
            outlineUploaded_ = true;
        }
    } else {
        base = outlinePositions_.data();
    }
    glLineWidth(1.0f);
    glColor3fv(session_.flags.SelectionColor);
    if (edgesOnce) {
        // The flags live in client memory: the pointer is taken with no buffer bound.
        if (buffers) glBindBuffer(GL_ARRAY_BUFFER, 0);
        // In line mode a corner's edge flag decides whether the edge from it to the next corner is
        // drawn. This is how a triangle can show one or two of its sides.
        glEnableClientState(GL_EDGE_FLAG_ARRAY);
        glEdgeFlagPointer(0, culling ? outlineDrawFlags_.data() : outlineFlags_.data());
        if (buffers) glBindBuffer(GL_ARRAY_BUFFER, outlineBuffer_);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, base);
    const GLenum mode = outlineLines_ ? GL_LINES : GL_TRIANGLES;
    if (culling) {
        // Culling implies edgesOnce, which excludes line mode, so the vertices are triangles here.
        glDrawElements(GL_TRIANGLES, GLsizei(outlineIndices_.size()), GL_UNSIGNED_INT,
                       outlineIndices_.data());
    } else if (glMultiDrawArrays) {
        glMultiDrawArrays(mode, firsts.data(), counts.data(), GLsizei(firsts.size()));
    } else {
        for (size_t k = 0; k < firsts.size(); ++k) glDrawArrays(mode, firsts[k], counts[k]);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    if (edgesOnce) glDisableClientState(GL_EDGE_FLAG_ARRAY);
    // A buffer left bound would make later client-memory pointers be read as offsets into it.
    if (buffers) glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Numbers the model's edges so that faces sharing an edge get the same number. The result is
// cached by model id, and an empty corner list means not built yet. Faces and corners are visited
// in the order UpdateSelectionOutlines writes its vertices.
const Renderer::CornerEdges& Renderer::CornerEdgesOf(const Model& model) {
    CornerEdges& edges = modelCornerEdges_[model.id];
    if (!edges.corners.empty() || model.faces.empty()) return edges;
    const size_t n = model.vertices.size();
    auto id = [&](const Vec3& a, const Vec3& b) {
        // Edges between the same two positions are one, whichever way they run.
        auto bits = [](const Vec3& p) { return std::make_tuple(p.x, p.y, p.z); };
        // Sorting the end points gives an edge and its reverse, as a neighbouring face usually
        // runs it, the same hash.
        const Vec3& lo = bits(a) < bits(b) ? a : b;
        const Vec3& hi = bits(a) < bits(b) ? b : a;
        uint64_t h = 1469598103934665603ull;
        for (float f : {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z}) {
            uint32_t u = 0;
            std::memcpy(&u, &f, sizeof u);
            h = (h ^ u) * 1099511628211ull;
        }
        return h;
    };
    // The hash stands for the two positions; a collision would only join two edges, so the
    // positions are kept to tell them apart.
    std::unordered_map<uint64_t, std::vector<std::pair<std::pair<Vec3, Vec3>, uint32_t>>> byHash;
    for (const Face& face : model.faces) {
        if (face.v[0] >= n || face.v[1] >= n || face.v[2] >= n) continue;
        for (int k = 0; k < 3; ++k) {
            const Vec3& a = model.vertices[face.v[k]].position;
            const Vec3& b = model.vertices[face.v[(k + 1) % 3]].position;
            if (a == b) {
                edges.corners.push_back(edges.edgeCount++);  // no length: shared with nothing
                continue;
            }
            auto& bucket = byHash[id(a, b)];
            uint32_t found = UINT32_MAX;
            for (const auto& [ends, e] : bucket)
                if ((ends.first == a && ends.second == b) || (ends.first == b && ends.second == a)) found = e;
            if (found == UINT32_MAX) {
                // A square of two triangles has 6 corners but 5 edges: the diagonal is found again
                // the second time.
                found = edges.edgeCount++;
                bucket.push_back({{a, b}, found});
            }
            edges.corners.push_back(found);
        }
    }
    return edges;
}

// Decides for one range which face draws each shared edge and how near the offset can bring each
// face's lines. It needs outlineMvp_ and outlineViewport_ of the current view, and leaves the
// window positions for OutlineLineCanShow.
void Renderer::ChooseOutlineEdges(OutlineRange& range) {
    range.flagStamp = outlineViewStamp_;
    const float* m = outlineMvp_;
    const float* vp = outlineViewport_;
    struct Window {
        float x, y, z;
    };
    // A face's depth offset grows with its depth slope in window space: of the faces that share
    // an edge, the one with the steepest slope draws it (its line passes the depth test wherever
    // the others' would). Faces seen edge-on or reaching behind the eye keep all their edges.
    auto project = [&](const float* p, Window& out) {
        const float cx = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
        const float cy = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
        const float cz = m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14];
        const float cw = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
        // Written as a negation so that a NaN is refused along with points at or behind the eye.
        if (!(cw > 1.0e-6f)) return false;
        // From -1 .. 1 to pixels: in a viewport 800 wide starting at 0, a value of 0.5 lands at
        // 600. Depth is mapped for the full range 0 .. 1, which DrawSky sets again after narrowing
        // it.
        out.x = vp[0] + (cx / cw + 1.0f) * 0.5f * vp[2];
        out.y = vp[1] + (cy / cw + 1.0f) * 0.5f * vp[3];
        out.z = (cz / cw + 1.0f) * 0.5f;
        return true;
    };
    const uint32_t faces = range.count / 3;
    std::vector<float> slopes(faces);
    std::vector<uint32_t> touched;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t v = range.first + f * 3;
        Window w[3] = {};
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) ok = project(&outlinePositions_[size_t(v + k) * 3], w[k]);
        float slope = -1.0f;  // keeps every edge
        float reach = 1.0f;   // any: never culled
        if (ok) {
            const float ex = w[1].x - w[0].x, ey = w[1].y - w[0].y, ez = w[1].z - w[0].z;
            const float fx = w[2].x - w[0].x, fy = w[2].y - w[0].y, fz = w[2].z - w[0].z;
            // Twice the signed area in pixels. Near zero the face is seen edge-on and its slope
            // would be meaningless.
            const float det = ex * fy - ey * fx;
            if (std::fabs(det) > 1.0e-4f) {
                // Divided by det these are the depth's change per pixel in x and y, sign aside.
                // Corners (0, 0, 0.5), (10, 0, 0.6), (0, 10, 0.5) give det 100, a -1 and b 0, so a
                // slope of 0.01: 0.1 of depth over 10 pixels.
                const float a = ey * fz - ez * fy, b = ez * fx - ex * fz;
                slope = std::max(std::fabs(a / det), std::fabs(b / det));
                if (!std::isfinite(slope)) slope = -1.0f;
                // How near the offset can bring the face's lines: the driver's slope may be the
                // length of the gradient, and its depths differ from these by a few units in the
                // last place, which on a small face moves the slope by the bound added here.
                const float span = std::fabs(ex) + std::fabs(ey) + std::fabs(fx) + std::fabs(fy);
                // Tiny faces still compete for their edges by slope but keep a reach of 1, because
                // the error term grows as the area shrinks. For the slope of 0.01 above, the reach
                // comes to about 0.0165.
                if (slope >= 0.0f && std::fabs(det) > 1.0e-3f) {
                    reach = 1.5f * kOutlineOffsetFactor * (slope + 1.0e-6f * span / std::fabs(det)) +
                            kOutlineOffsetUnits * 4.0f / 16777215.0f + 1.0e-6f;
                    if (!std::isfinite(reach)) reach = 1.0f;
                }
            }
        }
        slopes[f] = slope;
        outlineFaceReach_[v / 3] = reach;
        // When projection failed some of these are still zero; the face then has a reach of 1 and
        // its positions are not consulted.
        for (int k = 0; k < 3; ++k) {
            float* out = &outlineWindow_[size_t(v + k) * 3];
            out[0] = w[k].x;
            out[1] = w[k].y;
            out[2] = w[k].z;
        }
        // Owners from the previous view are cleared first. Edge numbers belong to one range, so no
        // other range's choice is disturbed.
        for (int k = 0; k < 3; ++k) {
            const uint32_t e = outlineCornerEdges_[v + k];
            edgeSlope_[e] = -1.0f;
            edgeOwner_[e] = UINT32_MAX;
        }
    }
    for (uint32_t f = 0; f < faces; ++f) {
        if (slopes[f] < 0.0f) continue;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t corner = range.first + f * 3 + k;
            const uint32_t e = outlineCornerEdges_[corner];
            // Strictly greater, so of equally steep faces the first keeps the edge, and a flat
            // face with slope 0 still beats the starting -1.
            if (slopes[f] > edgeSlope_[e]) {
                edgeSlope_[e] = slopes[f];
                edgeOwner_[e] = corner;
            }
        }
    }
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t corner = range.first + f * 3 + k;
            // A face without a usable slope draws all its edges, even those a neighbour owns, so
            // such an edge may be drawn twice but is not lost.
            outlineFlags_[corner] = slopes[f] < 0.0f || edgeOwner_[outlineCornerEdges_[corner]] == corner;
        }
}

// Lists each edge of the model once, as a flat run of vertex index pairs in the layout GL_LINES
// reads. Cached by model id like the corner edges.
const std::vector<uint32_t>& Renderer::EdgesOf(const Model& model) {
    std::vector<uint32_t>& edges = modelEdges_[model.id];
    if (!edges.empty() || model.faces.empty()) return edges;
    const size_t n = model.vertices.size();
    // Vertices split for their texture coordinates or normals share one position: their edges
    // are one line.
    std::vector<uint32_t> byPosition(n), canonical(n);
    for (uint32_t k = 0; k < n; ++k) byPosition[k] = k;
    auto key = [&](uint32_t k) {
        const Vec3& p = model.vertices[k].position;
        return std::make_tuple(p.x, p.y, p.z);
    };
    // Sorting brings vertices of equal position side by side, so comparing each with the one
    // before finds all duplicates. The first of a run then stands for the whole run.
    std::sort(byPosition.begin(), byPosition.end(), [&](uint32_t a, uint32_t b) { return key(a) < key(b); });
    for (size_t k = 0; k < n; ++k)
        canonical[byPosition[k]] = k > 0 && key(byPosition[k]) == key(byPosition[k - 1])
                                       ? canonical[byPosition[k - 1]]
                                       : byPosition[k];
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    pairs.reserve(model.faces.size() * 3);
    for (const Face& face : model.faces) {
        if (face.v[0] >= n || face.v[1] >= n || face.v[2] >= n) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = canonical[face.v[k]], b = canonical[face.v[(k + 1) % 3]];
            if (a == b) continue;  // no line, as the face's own edge of no length gives none
            // Smaller index first, so an edge met from both of its faces gives equal pairs, which
            // the sort and unique below reduce to one.
            pairs.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (const auto& [a, b] : pairs) edges.insert(edges.end(), {a, b});
    return edges;
}

// Relies on the line mode and offset set by DrawSelectionHighlight, and on callers having checked
// that the instance has a model. The primary also gets its picked face and three axis arrows.
void Renderer::DrawSelectedInstance(const Instance& instance, bool primary) {
    const RenderFlags& flags = session_.flags;
    const Selection& selection = session_.selection;
    const float* c = flags.SelectionColor;
    const Vec3& camera = session_.viewer.ViewerPosition;
    const Model& model = *instance.model;
    glPushMatrix();
    ApplyInstanceTransform(instance);
    glLineWidth(primary ? 1.5f : 1.0f);
    glColor3fv(c);
    glBegin(GL_TRIANGLES);
    for (const Face& face : model.faces) FacePositions(model, face);
    glEnd();
    if (primary) {
        glPolygonOffset(-2.0f, -4.0f);
        // Halfway to white: (1, 0.5, 0) becomes (1, 0.75, 0.5), which sets the picked face apart
        // from the outline.
        glColor3f((c[0] + 1.0f) / 2.0f, (c[1] + 1.0f) / 2.0f, (c[2] + 1.0f) / 2.0f);
        glLineWidth(2.5f);
        const int picked = selection.PickedFace;
        // PickedFace is checked against this model's faces, so a number that does not fit simply
        // draws nothing.
        if (picked >= 0 && static_cast<size_t>(picked) < model.faces.size()) {
            glBegin(GL_TRIANGLES);
            FacePositions(model, model.faces[size_t(picked)]);
            glEnd();
        }
        if (!flags.RotateLocal) {
            // Undoes the instance's rotation, so the arrows follow the world's axes instead of the
            // model's own.
            const AxisAngle rotation = QuatToAxisAngle(instance.rotation);
            glRotatef(static_cast<GLfloat>(-rotation.angle * kRadToDeg), rotation.axis.x, rotation.axis.y,
                      rotation.axis.z);
        }
        // A zero scale cannot be undone: the arrows then collapse.
        const float inverseScale = instance.scale != 0.0f ? 1.0f / instance.scale : 0.0f;
        // A tenth of the distance to the camera keeps the arrows about the same size on screen.
        // Dividing by the scale cancels the instance transform: at distance 50 and scale 2 the
        // length is 2.5 model units, 5 in the world.
        const float length = Distance(camera, instance.position) * inverseScale * 0.1f;
        const bool depth = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
        glDisable(GL_DEPTH_TEST);
        const bool* keys = inputs_ ? inputs_->axisKeys : nullptr;
        // Keys are counted from 0 and paired three apart, so "1" or "4" lights the first arrow.
        // Outside DrawFrame there are no inputs, and nothing is lit.
        auto held = [&](int a, int b) { return keys && (keys[a] || keys[b]); };
        glColor3f(1.0f, 0.0f, 0.0f);
        DrawAxisArrow({length, 0.0f, 0.0f}, 1.6f, held(0, 3));
        glColor3f(0.0f, 1.0f, 0.0f);
        DrawAxisArrow({0.0f, length, 0.0f}, 1.6f, held(1, 4));
        glColor3f(0.0f, 0.0f, 1.0f);
        DrawAxisArrow({0.0f, 0.0f, length}, 1.6f, held(2, 5));
        if (depth) glEnable(GL_DEPTH_TEST);
    }
    glPopMatrix();
}

void Renderer::DrawAxisArrow(const Vec3& v, float width, bool highlighted) {
    // Replaces the colour set by the caller, which therefore sets one before each arrow.
    if (highlighted) glColor3f(1.0f, 1.0f, 0.0f);
    GLfloat previousWidth = 1.0f;
    glGetFloatv(GL_LINE_WIDTH, &previousWidth);
    // The line width cannot change between glBegin and glEnd, so each line has a pair of its own.
    auto line = [](float w, const Vec3& a, const Vec3& b) {
        glLineWidth(w);
        glBegin(GL_LINES);
        glVertex3f(a.x, a.y, a.z);
        glVertex3f(b.x, b.y, b.z);
        glEnd();
    };
    line(width, {}, v);
    // The head is made of overlapping lines that thin out towards the tip: five widths from 0.7 to
    // 0.8 of the length, three up to 0.9, and one to the end.
    line(3.0f * width, v * 0.7f, v * 0.9f);
    line(5.0f * width, v * 0.7f, v * 0.8f);
    line(width, v * 0.7f, v);
    glLineWidth(previousWidth);
}

}  // namespace korvex
