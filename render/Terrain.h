#pragma once
// The terrain as the renderer draws it: a quadtree of triangle fans over the height field
// (level/Terrain.h) whose detail follows the distance from the camera, textured with texture
// quads into which the level's terrain objects (and the terrain shadows) are baked off-screen.
// The tree and its textures are the renderer's; the height field is the session's LevelTerrain,
// which the tree follows whoever makes it again.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "level/Terrain.h"
#include "math/Bounds.h"
#include "math/Vec3.h"

namespace korvex {

class Renderer;
class RenderTexture;

constexpr float kTerrainRootHalfSize = 4096.0f;
constexpr int kTerrainMaxMeshDepth = 12;
constexpr int kTerrainMaxTextureDepth = 10;
constexpr int kTerrainBakesPerFrame = 12;

// Edges in the order south (y = y0), east (x = x1), north (y = y1), west (x = x0); children
// south-west, south-east, north-east, north-west.
struct TerrainQuad {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool isLeaf = true;
    int depth = 0;
    std::unique_ptr<TerrainQuad> children[4];
    TerrainQuad* parent = nullptr;
    bool edgeFiner[4] = {false, false, false, false};
    bool texLeaf = true;               // carries the texture for its whole area
    bool texDirty = false;             // its texture must be baked again
    RenderTexture* texture = nullptr;  // from the renderer's TextureQuadPool
    BoundingSphere sphere;
    // A leaf's fan in the renderer's vertex buffer, valid while fanStamp is the buffer's and
    // the edges are those it was made with.
    uint32_t fanFirst = 0, fanCount = 0, fanStamp = 0;
    uint8_t fanEdges = 0;

    float CentreX() const { return (x0 + x1) * 0.5f; }
    float CentreY() const { return (y0 + y1) * 0.5f; }
};

// +1 split, -1 merge, 0 keep. The mesh decision also records which edges want a finer level.
int MeshDecision(TerrainQuad& node, const TerrainGrid& grid, const Vec3& camera);
int TextureDecision(const TerrainQuad& node, const TerrainGrid& grid, const Vec3& camera);
// Centre on the ground at the node's centre, radius 1.5 times its larger side.
void UpdateQuadBounds(TerrainQuad& node, const TerrainGrid& grid);

class TerrainRenderer {
public:
    explicit TerrainRenderer(Renderer& renderer);
    ~TerrainRenderer();
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // At the end of each level load: the off-screen buffer, the level's grid around the camera,
    // the root.
    void InitTerrain();
    // At level close: the tree goes, its textures back to the pool.
    void KillTerrain();
    // "Re-generate terrain" (nothing while updates are frozen).
    void RegenerateTerrain();
    // Once per frame before the scene: regeneration, level of detail and baking.
    void UpdateTerrain();
    // Inside the scene pass.
    void DrawTerrain();
    // Marks texture quads for baking; with no filter, all of them.
    void InvalidateTextureQuads(const std::function<bool(const TerrainQuad&)>& filter = {});

    bool Exists() const { return root_ != nullptr; }
    float TerrainHeightAt(float x, float y) const { return Grid().TerrainHeightAt(x, y); }
    const TerrainGrid& Grid() const;
    TerrainQuad* Root() { return root_.get(); }
    int BakeCount() const { return bakeCount_; }

    bool TerrainShadowsActive = false;
    // The leaves' fans from a vertex buffer made again when the mesh or the heights change
    // (off: every vertex sent each frame; the same picture).
    bool cachedFans = true;
    int generations = 0;  // grids followed, for tests and the benchmark
    int bakes = 0;        // bakes done (not those put off by the per-frame cap)

private:
    void Generate();
    // After the level's grid was made again (here or elsewhere): the nodes' bounds follow it.
    void FollowGrid();
    void MeshUpdate(TerrainQuad& node);
    void TextureUpdate(TerrainQuad& node);
    void Split(TerrainQuad& node);
    void ReleaseTexture(TerrainQuad& node);
    void DeleteChildren(TerrainQuad& node);
    void BakeTextureQuad(TerrainQuad& node);
    void BeginBaking();
    void EndBaking();
    void DrawTree(bool outline);
    void DrawNode(const TerrainQuad& node, bool outline);
    // The cached path: the visible leaves' runs, flushed at each change of texture.
    bool FansCurrent(const TerrainQuad& node) const;
    void BuildFans();
    void AddFans(TerrainQuad& node);
    void DrawCachedNode(const TerrainQuad& node, bool outline);
    void FlushRuns();
    void ReleaseFans();
    void UpdateBoundsBelow(TerrainQuad& node);
    void Invalidate(TerrainQuad& node, const std::function<bool(const TerrainQuad&)>& filter);

    Renderer& renderer_;
    int gridGeneration_ = -1;  // of the level's grid the bounds were taken from
    std::unique_ptr<TerrainQuad> root_;
    int bakeCount_ = 0;
    bool trianglesOpen_ = false;  // while the tree is drawn
    bool baking_ = false;         // the off-screen buffer is taken

    struct FanVertex {
        float normal[3];
        float position[3];
    };
    std::vector<FanVertex> fanVertices_;
    uint32_t fanStamp_ = 0;  // of the buffer's contents, never the same twice
    bool fansMade_ = false;
    int fanGenerations_ = -1;  // the grid's generation they were made from
    uint32_t fanBuffer_ = 0;
    bool fanUploaded_ = false;
    const TerrainQuad* pendingQuad_ = nullptr;  // to bind before its first drawn leaf
    // What the last update changed, and where it left the camera.
    int changes_ = 0;
    bool settled_ = false;
    Vec3 settledCamera_;
    int settledGenerations_ = -1;
    const TerrainQuad* settledRoot_ = nullptr;
    std::vector<int> runFirsts_;
    std::vector<int> runCounts_;

public:
    // The GL buffer goes (while the context is current).
    void ReleaseGL() { ReleaseFans(); }
    // For tests and the benchmark: how often the buffer was made; texture quads and runs of
    // fans drawn in the last frame.
    int fanBuilds = 0;
    int quadsDrawn = 0, fanRuns = 0;
};

}  // namespace korvex
