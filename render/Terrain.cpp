/*
 * Keeps a quadtree over the square terrain with two levels of detail at once: isLeaf marks quads
 * drawn as triangle fans, texLeaf the quads that own a baked texture, shared by the fans below
 * them. InitTerrain makes the root. UpdateTerrain lets the grid follow the camera, then runs
 * MeshUpdate and TextureUpdate, which bakes dirty textures in the shadow renderer's off-screen
 * buffer; DrawTerrain draws the result from cached arrays or in immediate mode. Whatever alters
 * the tree must add to changes_ or clear settled_, since UpdateTerrain skips its walk when nothing
 * has changed.
 */
#include "render/Terrain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "render/GlHeaders.h"
#include "render/Renderer.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr float kMeshLevelBase = 15.5f;
constexpr float kTextureLevelBase = 10.6f;
// The half diagonal of a square is 0.71 of its side, so 1.5 sides leave about 1.3 sides for the
// height difference between a corner and the centre.
constexpr float kQuadRadiusFactor = 1.5f;
// glOrtho looks down the negative z axis, so these bounds keep heights from 500 down to -2500.
constexpr float kBakeNear = -500.0f, kBakeFar = 2500.0f;
constexpr float kBakeGrey = 0.8f;
constexpr float kMinTexelsForDetail = 2.0f;

// The level falls by one per doubling of distance: with the mesh base, 256 gives 15.5 - 8 = 7.5,
// cut to 7, and 512 gives 6. Zero or less, as when the camera is within the size the callers
// subtract, yields the bare base.
int LevelOfDistance(float base, float d) {
    const float l = d > 0.0f ? std::log2(d) : 0.0f;
    return static_cast<int>(std::trunc(base - l));
}

struct EdgeProbe {
    float mx, my, halfLength;
};

// Edge e joins corner e of FanRim to the next corner, and edgeFiner is indexed the same way.
// Reordering one of them would put midpoints on the wrong edges.
EdgeProbe Edge(const TerrainQuad& n, int e) {
    const float cx = n.CentreX(), cy = n.CentreY();
    const float hw = (n.x1 - n.x0) * 0.5f, hh = (n.y1 - n.y0) * 0.5f;
    switch (e) {
        case 0:
            return {cx, n.y0, hw};
        case 1:
            return {n.x1, cy, hh};
        case 2:
            return {cx, n.y1, hw};
        default:
            return {n.x0, cy, hh};
    }
}

std::unique_ptr<TerrainQuad> MakeQuad(float x0, float y0, float x1, float y1, int depth, TerrainQuad* parent,
                                      const TerrainGrid& grid) {
    auto q = std::make_unique<TerrainQuad>();
    q->x0 = x0;
    q->y0 = y0;
    q->x1 = x1;
    q->y1 = y1;
    q->depth = depth;
    q->parent = parent;
    UpdateQuadBounds(*q, grid);
    return q;
}

bool AnyChildNot(const TerrainQuad& n, bool TerrainQuad::*flag) {
    for (const auto& c : n.children)
        if (c && !(c.get()->*flag)) return true;
    return false;
}

// The rim of a leaf's fan, closed (its first vertex again after the last): the four corners,
// with an edge's midpoint between two of them where the neighbour across that edge is finer.
// Returns the number of rim vertices before the closing one.
template <class Vertex, class Make>
int FanRim(const TerrainQuad& node, Make& make, Vertex (&rim)[9]) {
    int count = 0;
    const float corners[4][2] = {
        {node.x0, node.y0}, {node.x1, node.y0}, {node.x1, node.y1}, {node.x0, node.y1}};
    for (int i = 0; i < 4; ++i) {
        rim[count++] = make(corners[i][0], corners[i][1]);
        // The midpoint is a corner of the smaller quads across this edge; without it the two
        // surfaces could part and show a gap. One finer edge gives 5 rim vertices, four give 8,
        // and the closing vertex then fills the ninth slot.
        if (node.edgeFiner[i]) {
            const int k = (i + 1) % 4;
            rim[count++] =
                make((corners[i][0] + corners[k][0]) * 0.5f, (corners[i][1] + corners[k][1]) * 0.5f);
        }
    }
    rim[count] = rim[0];
    return count;
}

// Binds a texture quad's baked texture and maps the quad onto it. The bake put the first and
// last texel centres on the quad's edges: the edges map to those centres, so neighbouring quads
// meet on the same colours and never sample the texture's border.
void BindQuadTexture(const TerrainQuad& quad) {
    glBindTexture(GL_TEXTURE_2D, quad.texture->Name());
    const float w = quad.x1 - quad.x0, h = quad.y1 - quad.y0;
    const float tw = float(quad.texture->width), th = float(quad.texture->height);
    // s runs from 0.5 / tw at x0 to (tw - 0.5) / tw at x1: with 256 texels, from 0.002 to 0.998.
    // The planes work on the vertices' own x and y, so they hold for any camera.
    const float ks = (tw - 1.0f) / tw / w, kt = (th - 1.0f) / th / h;
    const GLfloat s[4] = {ks, 0.0f, 0.0f, 0.5f / tw - quad.x0 * ks};
    const GLfloat t[4] = {0.0f, kt, 0.0f, 0.5f / th - quad.y0 * kt};
    glTexGenfv(GL_S, GL_OBJECT_PLANE, s);
    glTexGenfv(GL_T, GL_OBJECT_PLANE, t);
}
}  // namespace

void UpdateQuadBounds(TerrainQuad& node, const TerrainGrid& grid) {
    const float cx = node.CentreX(), cy = node.CentreY();
    node.sphere.centre = {cx, cy, grid.TerrainHeightAt(cx, cy)};
    node.sphere.radius = kQuadRadiusFactor * std::max(node.x1 - node.x0, node.y1 - node.y0);
}

// Returns 1 to split, -1 to merge and 0 to keep, and refreshes edgeFiner on the way. A leaf splits
// when all four edges call for more detail; a parent of leaves merges as soon as one edge no
// longer does. The early returns leave the edge flags as they were.
int MeshDecision(TerrainQuad& node, const TerrainGrid& grid, const Vec3& camera) {
    if (node.isLeaf && node.depth >= kTerrainMaxMeshDepth) return 0;
    if (!node.isLeaf && AnyChildNot(node, &TerrainQuad::isLeaf)) return 0;
    bool allFiner = true, anyNotFiner = false;
    for (int e = 0; e < 4; ++e) {
        const EdgeProbe p = Edge(node, e);
        const Vec3 m{p.mx, p.my, grid.CellHeightAt(p.mx, p.my)};
        // A neighbour of equal size probes the same midpoint and half length and gets the same
        // level, so both sides agree on the rim without looking at each other.
        const int level = LevelOfDistance(kMeshLevelBase, Distance(camera, m) - p.halfLength);
        node.edgeFiner[e] = level > node.depth;
        allFiner = allFiner && node.edgeFiner[e];
        anyNotFiner = anyNotFiner || !node.edgeFiner[e];
    }
    if (node.isLeaf) return allFiner ? 1 : 0;
    return node.parent && anyNotFiner ? -1 : 0;
}

// Returns the same values as MeshDecision, but with a band in which nothing happens. Below the
// depth limit, a quad at depth 3 splits its texture at level 4 and takes it back at level 2; at
// level 3 it stays as it is, which spares rebakes while the camera hovers.
int TextureDecision(const TerrainQuad& node, const TerrainGrid& grid, const Vec3& camera) {
    const float cx = node.CentreX(), cy = node.CentreY();
    const Vec3 centre{cx, cy, grid.CellHeightAt(cx, cy)};
    const float d = Distance(camera, centre) - ((node.y1 - node.y0) + (node.x1 - node.x0)) * 0.5f;
    const int level = LevelOfDistance(kTextureLevelBase, d);
    if (node.texLeaf) return node.depth < kTerrainMaxTextureDepth && node.depth < level ? 1 : 0;
    if (node.isLeaf || AnyChildNot(node, &TerrainQuad::texLeaf) || !node.parent) return 0;
    return node.depth > level ? -1 : 0;
}

TerrainRenderer::TerrainRenderer(Renderer& renderer) : renderer_(renderer) {}

TerrainRenderer::~TerrainRenderer() = default;

const TerrainGrid& TerrainRenderer::Grid() const {
    return renderer_.session().terrain.Grid();
}

void TerrainRenderer::Generate() {
    Session& session = renderer_.session();
    session.terrain.Generate(session.level, session.viewer.ViewerPosition, &session.status);
    FollowGrid();
}

// Cheap to call repeatedly, because it acts once per new grid. Raising generations ends the
// settled state and makes the cached fans stale; the spheres are recomputed because their centres
// sit at ground height.
void TerrainRenderer::FollowGrid() {
    const int made = renderer_.session().terrain.Generations();
    if (made == gridGeneration_) return;
    gridGeneration_ = made;
    ++generations;
    if (root_) UpdateBoundsBelow(*root_);
}

// The grid has to start before the root is made, because MakeQuad reads its heights. Clearing
// TerrainShadowsActive makes the next update see a change if the flag is on, and mark the
// textures.
void TerrainRenderer::InitTerrain() {
    renderer_.shadows.InitPBuffer();
    LogPrintf("\n\n    InitTerrain\n    ===========\n");
    KillTerrain();
    Session& session = renderer_.session();
    const bool fill = !session.flags.FreezeUpdate;
    session.terrain.Start(session.level, session.viewer.ViewerPosition, &session.status, fill);
    FollowGrid();
    root_ = MakeQuad(-kTerrainRootHalfSize, -kTerrainRootHalfSize, kTerrainRootHalfSize, kTerrainRootHalfSize,
                     0, nullptr, Grid());
    TerrainShadowsActive = false;
}

void TerrainRenderer::KillTerrain() {
    settled_ = false;
    fanVertices_.clear();
    fansMade_ = false;
    if (!root_) return;
    LogPrintf("\n\n    KillTerrain\n    ===========\n");
    ReleaseTexture(*root_);
    DeleteChildren(*root_);
    root_.reset();
}

void TerrainRenderer::RegenerateTerrain() {
    if (renderer_.session().flags.FreezeUpdate || !renderer_.session().terrain.Exists()) return;
    Generate();
}

void TerrainRenderer::UpdateBoundsBelow(TerrainQuad& node) {
    for (auto& c : node.children)
        if (c) UpdateBoundsBelow(*c);
    UpdateQuadBounds(node, Grid());
}

void TerrainRenderer::ReleaseTexture(TerrainQuad& node) {
    if (!node.texture) return;
    ++changes_;
    renderer_.TextureQuadPool.Release(node.texture);
    node.texture = nullptr;
}

// Works depth first, so that textures are back in the pool before the quads pointing to them go.
// The node's own texture stays with it.
void TerrainRenderer::DeleteChildren(TerrainQuad& node) {
    for (auto& c : node.children) {
        if (!c) continue;
        DeleteChildren(*c);
        ReleaseTexture(*c);
        c.reset();
    }
    node.isLeaf = true;
}

void TerrainRenderer::Split(TerrainQuad& node) {
    const float cx = node.CentreX(), cy = node.CentreY();
    const int d = node.depth + 1;
    const TerrainGrid& grid = Grid();
    node.children[0] = MakeQuad(node.x0, node.y0, cx, cy, d, &node, grid);
    node.children[1] = MakeQuad(cx, node.y0, node.x1, cy, d, &node, grid);
    node.children[2] = MakeQuad(cx, cy, node.x1, node.y1, d, &node, grid);
    node.children[3] = MakeQuad(node.x0, cy, cx, node.y1, d, &node, grid);
    node.isLeaf = false;
    ++changes_;
}

void TerrainRenderer::MeshUpdate(TerrainQuad& node) {
    const Vec3& camera = renderer_.session().viewer.ViewerPosition;
    // MeshDecision overwrites the flags, so the old ones are kept for comparison: a changed flag
    // alters the rim even when the quad neither splits nor merges.
    const bool edges[4] = {node.edgeFiner[0], node.edgeFiner[1], node.edgeFiner[2], node.edgeFiner[3]};
    const int decision = MeshDecision(node, Grid(), camera);
    if (!std::equal(edges, edges + 4, node.edgeFiner)) ++changes_;
    if (decision > 0) {
        // A split goes on into the new children at once, so detail can grow several levels in one
        // update. A merge takes away one level and stops, and its change count brings another walk
        // in the next update.
        Split(node);
        for (auto& c : node.children) MeshUpdate(*c);
    } else if (decision < 0) {
        ++changes_;
        DeleteChildren(node);
        // The texture leaves may have been the children: the merged node then carries the
        // texture itself, or it would draw with whatever was bound last.
        bool covered = false;
        // Looks for a texture leaf at the node and its ancestors. Setting the flag is enough,
        // since TextureUpdate runs next and fetches the texture.
        for (const TerrainQuad* q = &node; q && !covered; q = q->parent) covered = q->texLeaf;
        if (!covered) node.texLeaf = true;
    } else if (!node.isLeaf) {
        for (auto& c : node.children) MeshUpdate(*c);
    }
}

void TerrainRenderer::TextureUpdate(TerrainQuad& node) {
    const Vec3& camera = renderer_.session().viewer.ViewerPosition;
    const int decision = TextureDecision(node, Grid(), camera);
    if (decision != 0) ++changes_;
    if (decision > 0) {
        // Texture detail may ask for more than the mesh has; the mesh leaf is then split so that
        // its children can hold the textures.
        if (node.isLeaf) Split(node);
        node.texLeaf = false;
        ReleaseTexture(node);
        for (auto& c : node.children) c->texLeaf = true;
        for (auto& c : node.children) TextureUpdate(*c);
    } else if (decision < 0) {
        for (auto& c : node.children) {
            c->texLeaf = false;
            ReleaseTexture(*c);
        }
        node.texLeaf = true;
    } else if (!node.texLeaf && !node.isLeaf) {
        for (auto& c : node.children) TextureUpdate(*c);
    }

    // Out of view range the texture goes back to the pool but texLeaf stays, so the quad fetches
    // and bakes a new one on return.
    if (Distance(node.sphere.centre, camera) > node.sphere.radius + kViewDistance) {
        ReleaseTexture(node);
        return;
    }
    if (!node.texture && node.texLeaf) {
        node.texture = renderer_.TextureQuadPool.Acquire();
        // A pooled texture may still show another quad, so it starts out dirty.
        node.texDirty = true;
    }
    if (node.texture && node.texDirty) {
        // Counted even when the bake limit turns this quad black: the tree then stays unsettled
        // and the next update comes back for it.
        ++changes_;
        BakeTextureQuad(node);
    }
}

void TerrainRenderer::UpdateTerrain() {
    Session& session = renderer_.session();
    const RenderFlags& flags = session.flags;
    if (!session.terrain.Exists()) return;
    if (!flags.FreezeUpdate)
        session.terrain.FollowCamera(session.level, session.viewer.ViewerPosition, &session.status);
    FollowGrid();
    bakeCount_ = 0;
    if (flags.PickingPass || flags.FreezeUpdate || !root_) return;

    // The buffer's alpha bits were read when it was made; they do not change.
    if (renderer_.shadows.OffscreenAlphaBits == 8) {
        if (TerrainShadowsActive != flags.TerrainShadows) {
            TerrainShadowsActive = flags.TerrainShadows;
            InvalidateTextureQuads();
        }
    } else {
        TerrainShadowsActive = false;
    }

    // With the camera where the last update left it, and nothing changed or marked since, the
    // decisions would all keep what is: the walk through the tree is skipped.
    const Vec3& camera = session.viewer.ViewerPosition;
    if (settled_ && camera == settledCamera_ && generations == settledGenerations_ &&
        root_.get() == settledRoot_)
        return;
    changes_ = 0;
    MeshUpdate(*root_);
    TextureUpdate(*root_);
    EndBaking();
    // The last change is followed by one walk that finds nothing to do, and that one settles the
    // tree. Camera, generation and root are stored to notice what changes_ cannot.
    settled_ = changes_ == 0;
    settledCamera_ = camera;
    settledGenerations_ = generations;
    settledRoot_ = root_.get();
}

// The off-screen buffer is taken only in frames that bake: switching frame buffers makes the
// driver flush, which a frame with nothing to bake need not pay.
void TerrainRenderer::BeginBaking() {
    if (baking_) return;
    baking_ = true;
    renderer_.shadows.BeginOffscreen();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glEnable(GL_CULL_FACE);
    // Without a depth test, what is drawn later in a bake covers what is there.
    glDisable(GL_DEPTH_TEST);
}

void TerrainRenderer::EndBaking() {
    if (!baking_) return;
    baking_ = false;
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_CULL_FACE);
    renderer_.shadows.EndOffscreen();
}

// Draws the quad from above into the corner of the buffer and copies it to the texture. The node
// must have its texture already, and the texture's size has to fit the buffer's 512 x 512.
void TerrainRenderer::BakeTextureQuad(TerrainQuad& node) {
    RenderTexture& texture = *node.texture;
    const int tw = texture.width, th = texture.height;
    BeginBaking();
    ++bakeCount_;
    glViewport(0, 0, tw, th);
    auto copy = [&] {
        glBindTexture(GL_TEXTURE_2D, texture.Name());
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, tw, th);
    };
    if (bakeCount_ > kTerrainBakesPerFrame) {
        // Black until its turn comes in a later frame; it stays dirty.
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        copy();
        return;
    }
    node.texDirty = false;
    ++bakes;
    // Half a texel more on each side brings the outer texel centres to the quad's edges. With 256
    // texels over 256 units starting at 0, the view runs from -0.5 to 256.5 and the first centre
    // falls at about 0.002.
    const float bx = 0.5f / float(tw) * (node.x1 - node.x0);
    const float by = 0.5f / float(th) * (node.y1 - node.y0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(node.x0 - bx, node.x1 + bx, node.y0 - by, node.y1 + by, kBakeNear, kBakeFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(kBakeGrey, kBakeGrey, kBakeGrey, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    const LevelDatabase& level = renderer_.session().level;
    const float quadRadius = node.sphere.radius;
    for (const auto& [key, layer] : level.TerrainObjectsByHeight) {
        for (InstanceId id : layer) {
            Instance* instance = level.Find(id);
            if (!instance) continue;
            const Vec3& c = instance->sphere.centre;
            const float r = instance->sphere.radius;
            if (c.x - r > node.x1 || c.x + r < node.x0 || c.y - r > node.y1 || c.y + r < node.y0) continue;
            // Drops objects too small to show: on a quad of radius 96 with 128 texels, radius 1.5
            // gives 2.0 and is drawn, 1.4 gives 1.9 and is not. Key 1 is exempt from this size
            // test.
            if (key != 1 && !(r / quadRadius * float(tw) >= kMinTexelsForDetail)) continue;
            renderer_.DrawInstance(*instance);
        }
    }
    // Shadows scale the colours already in the buffer, so they come after the ground layers and
    // before the copy.
    if (TerrainShadowsActive) renderer_.shadows.TerrainShadowStep(node, bx, by, tw);
    copy();
}

void TerrainRenderer::InvalidateTextureQuads(const std::function<bool(const TerrainQuad&)>& filter) {
    if (root_) Invalidate(*root_, filter);
}

// A rejected node takes its whole subtree with it, so a filter must accept a parent if it would
// accept one of the children; overlap tests on the bounds do. An empty filter accepts all.
void TerrainRenderer::Invalidate(TerrainQuad& node, const std::function<bool(const TerrainQuad&)>& filter) {
    if (filter && !filter(node)) return;
    // A leaf without a texture needs no mark, since TextureUpdate sets the dirty flag when it
    // fetches one. settled_ has to fall, or the next update could skip the walk.
    if (node.texture && node.texLeaf) {
        node.texDirty = true;
        settled_ = false;
    }
    if (node.texLeaf || node.isLeaf) return;
    for (auto& c : node.children) Invalidate(*c, filter);
}

// Immediate-mode path. A texture bound at a texture leaf stays in force for the leaves below it,
// and the open glBegin is carried from leaf to leaf until the texture changes or DrawTree closes
// it.
void TerrainRenderer::DrawNode(const TerrainQuad& node, bool outline) {
    if (!renderer_.TerrainFrustum.SphereVisible(node.sphere)) return;
    if (!outline && node.texLeaf && node.texture) {
        // Bindings and planes cannot change between glBegin and glEnd.
        if (trianglesOpen_) {
            glEnd();
            trianglesOpen_ = false;
        }
        BindQuadTexture(node);
    }
    if (!node.isLeaf) {
        for (const auto& c : node.children) DrawNode(*c, outline);
        return;
    }
    // The fan around the centre, as the triangles it is made of: the leaves under one texture
    // then go to the driver together instead of one primitive each.
    struct FanVertex {
        float x, y, z;
        Vec3 n;
    };
    const TerrainGrid& grid = Grid();
    auto make = [&](float x, float y) {
        const Vec3 g = grid.WorldToGrid(x, y);
        return FanVertex{x, y, grid.GridHeight(g.x, g.y), outline ? Vec3{} : grid.NormalAt(g.x, g.y)};
    };
    FanVertex rim[9];
    const int count = FanRim(node, make, rim);
    const FanVertex centre = make(node.CentreX(), node.CentreY());
    if (!trianglesOpen_) {
        glBegin(GL_TRIANGLES);
        trianglesOpen_ = true;
    }
    auto emit = [&](const FanVertex& v) {
        if (!outline) glNormal3f(v.n.x, v.n.y, v.n.z);
        glVertex3f(v.x, v.y, v.z);
    };
    for (int i = 0; i < count; ++i) {
        emit(centre);
        emit(rim[i]);
        emit(rim[i + 1]);
    }
}

void TerrainRenderer::DrawTree(bool outline) {
    if (cachedFans) {
        // The cached fans depend on the tree and the grid, not on what is in view, so turning the
        // camera reuses them.
        if (!FansCurrent(*root_)) BuildFans();
        const bool buffers = glGenBuffers && glBindBuffer && glBufferData;
        // With a buffer bound, GL reads pointers as offsets, so a null base means its start;
        // otherwise base is the address of the vector's data.
        const FanVertex* base = nullptr;
        if (buffers) {
            if (!fanBuffer_) {
                GLuint name = 0;
                glGenBuffers(1, &name);
                fanBuffer_ = name;
                fanUploaded_ = false;
            }
            glBindBuffer(GL_ARRAY_BUFFER, fanBuffer_);
            if (!fanUploaded_) {
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(fanVertices_.size() * sizeof(FanVertex)),
                             fanVertices_.data(), GL_STATIC_DRAW);
                fanUploaded_ = true;
            }
        } else {
            base = fanVertices_.data();
        }
        if (outline) {
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(3, GL_FLOAT, sizeof(FanVertex),
                            reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(base) +
                                                          offsetof(FanVertex, position)));
        } else {
            // GL_N3F_V3F with stride 0 expects normal and position packed in six floats, 24 bytes,
            // so FanVertex has to keep that order without padding.
            glInterleavedArrays(GL_N3F_V3F, 0, base);
        }
        runFirsts_.clear();
        runCounts_.clear();
        if (!outline) quadsDrawn = fanRuns = 0;
        pendingQuad_ = nullptr;
        DrawCachedNode(*root_, outline);
        // The last runs are still waiting here and need the arrays enabled.
        FlushRuns();
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        if (buffers) glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    trianglesOpen_ = false;
    DrawNode(*root_, outline);
    if (trianglesOpen_) glEnd();
    trianglesOpen_ = false;
}

namespace {

uint8_t EdgeBits(const TerrainQuad& node) {
    uint8_t bits = 0;
    for (int i = 0; i < 4; ++i)
        if (node.edgeFiner[i]) bits = uint8_t(bits | (1u << i));
    return bits;
}

}  // namespace

bool TerrainRenderer::FansCurrent(const TerrainQuad& node) const {
    if (!fansMade_ || fanGenerations_ != generations) return false;
    if (!node.isLeaf) {
        for (const auto& c : node.children)
            if (!c || !FansCurrent(*c)) return false;
        return true;
    }
    // A build stamps just the quads that are leaves at that time, so a leaf made by a later split
    // or merge does not carry the current stamp.
    return node.fanStamp == fanStamp_ && node.fanEdges == EdgeBits(node);
}

void TerrainRenderer::BuildFans() {
    ++fanBuilds;
    fanVertices_.clear();
    if (++fanStamp_ == 0) fanStamp_ = 1;
    fansMade_ = true;
    fanGenerations_ = generations;
    AddFans(*root_);
    fanUploaded_ = false;
}

// The fan around the centre as the triangles it is made of, in tree order: the leaves under one
// texture then lie side by side and go to the driver as one run.
void TerrainRenderer::AddFans(TerrainQuad& node) {
    if (!node.isLeaf) {
        for (auto& c : node.children)
            if (c) AddFans(*c);
        return;
    }
    const TerrainGrid& grid = Grid();
    auto make = [&](float x, float y) {
        const Vec3 g = grid.WorldToGrid(x, y);
        const Vec3 n = grid.NormalAt(g.x, g.y);
        return FanVertex{{n.x, n.y, n.z}, {x, y, grid.GridHeight(g.x, g.y)}};
    };
    FanVertex rim[9];
    const int count = FanRim(node, make, rim);
    const FanVertex centre = make(node.CentreX(), node.CentreY());
    // Ranges follow one another: a leaf with 5 rim vertices takes 15, so if it starts at 0 the
    // next leaf starts at 15.
    node.fanFirst = uint32_t(fanVertices_.size());
    node.fanCount = uint32_t(count * 3);
    node.fanStamp = fanStamp_;
    node.fanEdges = EdgeBits(node);
    for (int i = 0; i < count; ++i) fanVertices_.insert(fanVertices_.end(), {centre, rim[i], rim[i + 1]});
}

// Pending runs belong to the texture bound now, so they must be drawn before another is bound.
void TerrainRenderer::FlushRuns() {
    if (runFirsts_.empty()) return;
    fanRuns += int(runFirsts_.size());
    if (glMultiDrawArrays) {
        glMultiDrawArrays(GL_TRIANGLES, runFirsts_.data(), runCounts_.data(), GLsizei(runFirsts_.size()));
    } else {
        for (size_t k = 0; k < runFirsts_.size(); ++k)
            glDrawArrays(GL_TRIANGLES, runFirsts_[k], runCounts_[k]);
    }
    runFirsts_.clear();
    runCounts_.clear();
}

void TerrainRenderer::DrawCachedNode(const TerrainQuad& node, bool outline) {
    if (!renderer_.TerrainFrustum.SphereVisible(node.sphere)) return;
    // A texture quad is bound when the first of its leaves is drawn, not for leaves all culled.
    if (!outline && node.texLeaf && node.texture) {
        FlushRuns();
        pendingQuad_ = &node;
    }
    if (!node.isLeaf) {
        for (const auto& c : node.children) DrawCachedNode(*c, outline);
        return;
    }
    if (pendingQuad_) {
        const TerrainQuad& quad = *pendingQuad_;
        pendingQuad_ = nullptr;
        ++quadsDrawn;
        BindQuadTexture(quad);
    }
    // Touching ranges merge: a run of 15 from 0 and a leaf of 12 at 15 make one run of 27. A
    // culled leaf in between leaves a gap, and the next one starts a new run.
    if (!runFirsts_.empty() && uint32_t(runFirsts_.back() + runCounts_.back()) == node.fanFirst)
        runCounts_.back() += int(node.fanCount);
    else {
        runFirsts_.push_back(int(node.fanFirst));
        runCounts_.push_back(int(node.fanCount));
    }
}

// The context has to be current for the deletion. With fansMade_ false, the next cached draw
// builds the vertices and uploads them again.
void TerrainRenderer::ReleaseFans() {
    if (fanBuffer_ && glDeleteBuffers) {
        const GLuint name = fanBuffer_;
        glDeleteBuffers(1, &name);
    }
    fanBuffer_ = 0;
    fanUploaded_ = false;
    fanVertices_.clear();
    fanVertices_.shrink_to_fit();
    fansMade_ = false;
}

void TerrainRenderer::DrawTerrain() {
    if (!root_) return;
    // Catches a grid made since the last update, so that spheres and fans match its heights.
    FollowGrid();
    glPushMatrix();
    glEnable(GL_TEXTURE_2D);
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glEnable(GL_TEXTURE_GEN_S);
    glEnable(GL_TEXTURE_GEN_T);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, white);
    glEnable(GL_CULL_FACE);
    DrawTree(false);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_GEN_S);
    glDisable(GL_TEXTURE_GEN_T);
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();

    if (!renderer_.session().flags.DrawOutline) return;
    const bool lighting = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor3f(0.0f, 1.0f, 1.0f);
    glLineWidth(1.0f);
    // The negative offset pulls the lines towards the viewer, so they win the depth test against
    // the same triangles filled just before.
    glPolygonOffset(-1.1f, -2.0f);
    glEnable(GL_POLYGON_OFFSET_LINE);
    DrawTree(true);
    glDisable(GL_POLYGON_OFFSET_LINE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (lighting) glEnable(GL_LIGHTING);
}

}  // namespace korvex
