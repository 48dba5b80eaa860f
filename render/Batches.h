#pragma once
// Static batches of the scene's instances. The level is cut into square cells on the ground;
// each cell keeps its instances' triangles already placed in the world, one run per group of
// faces that share their drawing state (colour texture and wrap mode, or untextured colour;
// alpha test; lighting), in one vertex and one index buffer shared by all cells (a vertex that
// faces share is placed once). A frame culls whole cells against the view and their instances'
// draw distances, then still decides each instance with the scene's own distance, size and
// frustum tests, and draws every group once, the runs of its drawn instances gathered into one
// draw, the groups ordered so that drawing state changes as seldom as it can. What a
// batch cannot show is drawn one by one as before, in the render list's order: instances that
// face the camera, scroll their textures, carry bump maps, blend (decals, see-through models),
// are not visual objects, or have a shadow mask; and the whole picking pass.
//
// Cells are built when first needed and let go again when the camera is far from them; an
// edit rebuilds only the cells that the moved, added or removed instance leaves or enters.

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "level/Scene.h"
#include "math/Bounds.h"

namespace korvex {

class Renderer;

constexpr float kBatchCellSize = 64.0f;

// The placement ApplyInstanceTransform gives an instance (turned towards the camera when it
// faces it), applied to model-space points and normals on the CPU.
struct PlacedTransform {
    float m[3][3];
    Vec3 position;
    float scale = 1.0f;
    float normalSign = 1.0f;  // a mirrored instance's normals turn round
    Vec3 Rotate(const Vec3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    Vec3 Point(const Vec3& p) const { return position + Rotate(p) * scale; }
    Vec3 Normal(const Vec3& n) const { return Rotate(n) * normalSign; }
};
PlacedTransform PlacementOf(const Instance& instance, const Vec3& camera);

// The scene's size tests give every instance of radius r a distance beyond which it is never
// drawn (its frustum test aside).
float FarthestDrawDistance(float radius, float farRadius);

class StaticBatches {
public:
    explicit StaticBatches(Renderer& renderer);
    ~StaticBatches();
    StaticBatches(const StaticBatches&) = delete;
    StaticBatches& operator=(const StaticBatches&) = delete;

    // Whether the scene draws through the batches (off: every instance one by one).
    bool enabled = true;
    // Cells nearest first, groups by their drawing state (off: both in the order they were
    // made).
    bool nearToFar = true;
    // The runs of each group copied together into an index buffer of the frame (made again only
    // when what is drawn changes), so that a group is one draw (off: one multi-draw of its runs
    // where they lie; the same triangles in the same order).
    bool oneDrawPerGroup = true;

    // The instances of the render list as the scene draws them (culling included), in two
    // steps: DrawBatched culls and draws the batched ones and keeps the others, which
    // DrawSingles then draws one by one. The scene draws the batches before the terrain, so that
    // the ground they hide is never shaded; face culling must be on for both.
    void DrawBatched();
    void DrawSingles();

    // Everything of the level goes (its close); the buffer too, with ReleaseGL.
    void Clear();
    void ReleaseGL();

    // What the level tells the renderer.
    void InstanceMoved(const Instance& instance);
    void InstancesAdded(const std::vector<InstanceId>& ids);
    void InstanceRemoved(const Instance& instance);

    // Calls visit for every instance of the render list whose position may lie within radius
    // of p (all of them in cells that reach that far), cell by cell. False, without a call, when
    // the cells do not stand for the render list as it is (not made yet, or changed behind the
    // renderer's back): then the caller looks at the whole list.
    template <typename Visit>
    bool ForEachInstanceNear(const Vec3& p, float radius, Visit&& visit) const;

    // An instance that can be drawn from a batch (wherever it is).
    static bool Batchable(const Instance& instance);

    // For tests and the benchmark.
    struct Stats {
        int cellsBuilt = 0;        // since the start
        int cellsResident = 0;     // now
        int groupDraws = 0;        // multi-draws in the last frame
        int runs = 0;              // runs they drew
        int batchedInstances = 0;  // instances drawn from batches in the last frame
        int singleInstances = 0;   // instances drawn one by one in the last frame
        size_t bufferVertices = 0;
        size_t bufferIndices = 0;
    };
    const Stats& stats() const { return stats_; }

private:
    struct Member {
        Instance* instance = nullptr;
        InstanceId id;
        // The placement the cell's triangles were made from: a change that no one reported
        // is found by comparing.
        Vec3 position;
        Quat rotation;
        float scale = 1.0f;
        const Model* model = nullptr;
        bool unlit = false;
        int category = 0;
        bool batched = false;
        uint32_t firstSegment = 0, segmentCount = 0;
    };
    struct Segment {
        uint32_t group = 0;
        uint32_t first = 0, count = 0;  // indices in the shared index buffer
    };
    struct Cell {
        int ix = 0, iy = 0;
        Vec3 centre;
        std::vector<Member> members;
        BoundingSphere sphere;
        float reach = -1.0f;  // farthest camera distance from the centre at which a member can be drawn
        int categories = 0;
        bool hasBatchable = false;
        bool alwaysVisit = false;                // a member without a finite place: never culled as a whole
        bool built = false;                      // triangles in the buffer
        bool dirty = true;                       // members changed since they were built
        uint32_t start = 0, size = 0;            // region in the vertex buffer
        uint32_t indexStart = 0, indexSize = 0;  // and in the index buffer
        std::vector<Segment> segments;           // of the batched members, in member order
    };
    struct Group {
        const Texture* texture = nullptr;
        bool clamp = false;
        bool alphaTest = false;
        bool unlit = false;
        float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        Material material;  // what loading the texture needs
        std::vector<int> firsts;
        std::vector<int> counts;
    };
    struct GroupKey {
        const Texture* texture;
        bool clamp, alphaTest, unlit;
        float r, g, b, a;
        bool operator<(const GroupKey& o) const;
    };
    struct Place {
        uint32_t cell = 0, member = 0;
    };

    void SyncWithRenderList();
    bool InSync() const;
    void RebuildIndex();
    uint32_t CellFor(const Vec3& position);
    void AddMember(Instance& instance);
    void RemoveMember(InstanceId id);
    void UpdateCellBounds(Cell& cell);
    void BuildCell(Cell& cell);
    void FreeCell(Cell& cell);
    using FreeList = std::map<uint32_t, uint32_t>;  // start -> size
    template <typename T>
    static uint32_t Allocate(std::vector<T>& store, FreeList& free, uint32_t size);
    static void Free(FreeList& free, uint32_t start, uint32_t size);
    uint32_t GroupFor(const Model& model, const Material& material, bool textured, bool unlit);
    bool Stale(const Member& member) const;
    void DrawGroups();

    Renderer& renderer_;
    std::vector<Cell> cells_;
    std::unordered_map<int64_t, uint32_t> cellAt_;
    std::unordered_map<InstanceId, Place> places_;
    std::vector<InstanceId> knownList_;  // the render list the index was made from
    std::vector<Group> groups_;
    std::map<GroupKey, uint32_t> groupOf_;
    std::vector<uint32_t> drawnGroups_;                // groups with runs in this frame
    std::vector<std::pair<float, uint32_t>> visible_;  // cells of this frame, in drawing order

    struct BatchVertex {
        float uv[2];
        float normal[3];
        float position[3];
    };
    std::vector<BatchVertex> vertices_;
    std::vector<uint32_t> indices_;  // into vertices_
    FreeList free_, indexFree_;
    uint32_t bufferName_ = 0, indexBufferName_ = 0;
    size_t bufferCapacity_ = 0, indexCapacity_ = 0;  // what the GL buffers hold
    bool bufferStale_ = true;                        // the whole buffers must be sent again
    std::vector<std::pair<uint32_t, uint32_t>> pendingUploads_, pendingIndexUploads_;
    std::vector<const void*> offsets_;  // of a group's runs, for the draw
    // The frame's runs, group after group in drawing order, as (group, first, count), and
    // their indices gathered for the draw; kept while the next frame draws the same.
    std::vector<uint32_t> frameRuns_, drawnRuns_;
    std::vector<uint32_t> frameIndices_;
    std::vector<uint32_t> offsetsOfGroups_;  // where each drawn group starts in frameIndices_
    uint32_t frameIndexBufferName_ = 0;
    bool frameIndicesValid_ = false;
    std::vector<Instance*> singles_;
    Stats stats_;
};

template <typename Visit>
bool StaticBatches::ForEachInstanceNear(const Vec3& p, float radius, Visit&& visit) const {
    if (!InSync()) return false;
    for (const Cell& cell : cells_) {
        if (cell.members.empty()) continue;
        // Every member's position lies within the cell's sphere.
        if (!cell.alwaysVisit && Distance(p, cell.centre) - cell.sphere.radius >= radius) continue;
        for (const Member& m : cell.members) visit(*m.instance);
    }
    return true;
}

}  // namespace korvex
