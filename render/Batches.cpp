/*
 * Copies the vertices of suitable instances, already placed in the world, into shared vertex and
 * index stores, so that many instances are drawn with few GL calls. Instances are sorted by x and
 * y into square cells; a cell is built when it comes into view, and its indices are laid out by
 * group, a group being faces that share texture and drawing state. DrawBatched syncs with the
 * render list, culls cells and then members, collects index runs per group and has DrawGroups
 * upload and draw them. Instances that cannot be batched wait in singles_ for DrawSingles, which
 * is called afterwards.
 */
#include "render/Batches.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <tuple>

#include "level/LevelDatabase.h"
#include "math/Angles.h"
#include "math/Quat.h"
#include "render/GlHeaders.h"
#include "render/Renderer.h"

namespace korvex {

namespace {

constexpr float kAlphaTestThreshold = 0.5f;
// A cell far beyond the reach of its members gives its triangles back; the margin keeps a
// camera moving to and fro at the edge from building it again and again.
constexpr float kEvictMargin = 2.0f * kBatchCellSize;
// Float rounding in the size tests must never make a cell's reach too short.
constexpr float kReachSlack = 1.0f;
// Cell numbers stay within plus or minus this limit, which keeps the float-to-int cast in
// CellCoordinate defined and leaves kCellLimit + 1 free for positions that are not finite.
constexpr int kCellLimit = 1 << 28;

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Floor rather than truncation keeps cells equal in size around zero: a quarter cell below zero
// lands in cell -1, not in cell 0. The negated comparisons also catch NaN, which fails the first
// one and so takes the first return.
int CellCoordinate(float v) {
    const float c = std::floor(v / kBatchCellSize);
    if (!(c > -float(kCellLimit))) return -kCellLimit;
    if (!(c < float(kCellLimit))) return kCellLimit;
    return static_cast<int>(c);
}

bool ValidFace(const Model& model, const Face& face) {
    const size_t n = model.vertices.size();
    return face.material >= 0 && static_cast<size_t>(face.material) < model.materials.size() &&
           face.v[0] < n && face.v[1] < n && face.v[2] < n;
}

}  // namespace

// The rotation glRotatef makes of the angle and axis, so that placed vertices land where the
// instance's own transform puts them.
PlacedTransform PlacementOf(const Instance& instance, const Vec3& camera) {
    PlacedTransform p;
    float degrees = 0.0f;
    Vec3 axis{0.0f, 0.0f, 1.0f};
    if (instance.alwaysFace) {
        // Turns the model about the z axis so that its +y side looks at the camera: a camera
        // straight along +y gives 0 degrees, one along +x gives atan2(-1, 0), which is -90 degrees
        // and carries +y to +x.
        const Vec3& q = instance.position;
        degrees = static_cast<float>(std::atan2(-(camera.x - q.x), camera.y - q.y) * kRadToDeg);
    } else {
        const AxisAngle rotation = QuatToAxisAngle(instance.rotation);
        degrees = static_cast<float>(rotation.angle * kRadToDeg);
        axis = rotation.axis;
    }
    const double radians = double(degrees) * 3.14159265358979323846 / 180.0;
    const float s = static_cast<float>(std::sin(radians));
    const float c = static_cast<float>(std::cos(radians));
    float x = axis.x, y = axis.y, z = axis.z;
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length <= 1.0e-4f) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) p.m[i][j] = i == j ? 1.0f : 0.0f;
    } else {
        x /= length;
        y /= length;
        z /= length;
        const float k = 1.0f - c;
        // Rows of the axis-angle matrix for a column vector. For 90 degrees about z, s is 1 and c
        // is 0, so m[0][1] is -1 and m[1][0] is 1, and +x goes to +y.
        p.m[0][0] = x * x * k + c;
        p.m[0][1] = x * y * k - z * s;
        p.m[0][2] = z * x * k + y * s;
        p.m[1][0] = x * y * k + z * s;
        p.m[1][1] = y * y * k + c;
        p.m[1][2] = y * z * k - x * s;
        p.m[2][0] = z * x * k - y * s;
        p.m[2][1] = y * z * k + x * s;
        p.m[2][2] = z * z * k + c;
    }
    p.position = instance.position;
    p.scale = instance.scale;
    p.normalSign = instance.scale < 0.0f ? -1.0f : 1.0f;
    return p;
}

// Solves DrawBatched's distance and size tests for the distance and takes the tightest limit. With
// r = 10 and farRadius 1000 the limits are 1010, 500, 500, 250 and 1000, so the answer is 250.
// UpdateCellBounds builds a cell's reach from it: a change to those tests must be made here too,
// or whole cells could vanish while members should still show.
float FarthestDrawDistance(float r, float farRadius) {
    float d = farRadius + r;
    d = std::min(d, std::max(10.0f, 50.0f * r));
    d = std::min(d, std::max(500.0f, r / 0.07f));
    d = std::min(d, std::max(200.0f, 25.0f * r));
    d = std::min(d, 100.0f * r);
    return d;
}

bool StaticBatches::GroupKey::operator<(const GroupKey& o) const {
    return std::tie(texture, clamp, alphaTest, unlit, r, g, b, a) <
           std::tie(o.texture, o.clamp, o.alphaTest, o.unlit, o.r, o.g, o.b, o.a);
}

StaticBatches::StaticBatches(Renderer& renderer) : renderer_(renderer) {}

StaticBatches::~StaticBatches() = default;

// An instance qualifies when its vertices can be placed once and reused in later frames. One that
// faces the camera needs a new rotation as the view moves, and translucent faces need blending,
// which DrawGroups switches off. Zero or non-finite transforms are refused as well.
bool StaticBatches::Batchable(const Instance& instance) {
    const Model* model = instance.model;
    if (!model || model->faces.empty() || model->materials.empty()) return false;
    if (model->decal || model->translucent || model->animatedUV || model->hasBumpMaps) return false;
    if (instance.alwaysFace || instance.NonVisual) return false;
    if (!(instance.scale != 0.0f) || !std::isfinite(instance.scale) || !Finite(instance.position))
        return false;
    const Quat& q = instance.rotation;
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Segments hold indices into groups_, so cells and groups have to go together. Afterwards
// knownList_ is empty, and the next DrawBatched indexes the render list again; bufferStale_ makes
// the next draw send both stores in full.
void StaticBatches::Clear() {
    cells_.clear();
    cellAt_.clear();
    places_.clear();
    knownList_.clear();
    groups_.clear();
    groupOf_.clear();
    drawnGroups_.clear();
    vertices_.clear();
    vertices_.shrink_to_fit();
    indices_.clear();
    indices_.shrink_to_fit();
    free_.clear();
    indexFree_.clear();
    pendingUploads_.clear();
    pendingIndexUploads_.clear();
    singles_.clear();
    bufferStale_ = true;
    stats_.cellsResident = 0;
    stats_.bufferVertices = 0;
    stats_.bufferIndices = 0;
}

void StaticBatches::ReleaseGL() {
    Clear();
    // The entry point is null where the driver has no buffer objects, and then no names were made
    // either. Zeroed names make Upload generate new buffers at the next draw.
    if (glDeleteBuffers) {
        for (uint32_t name : {bufferName_, indexBufferName_, frameIndexBufferName_}) {
            const GLuint n = name;
            if (n) glDeleteBuffers(1, &n);
        }
    }
    bufferName_ = indexBufferName_ = frameIndexBufferName_ = 0;
    bufferCapacity_ = indexCapacity_ = 0;
}

void StaticBatches::InstanceMoved(const Instance& instance) {
    const auto it = places_.find(instance.id);
    if (it == places_.end()) return;
    // The stored pointer is fetched before RemoveMember erases the place and moves another member
    // into its slot. Adding the instance again picks its cell from the new position and takes a
    // fresh copy of its state.
    Instance* moved = it->second.cell < cells_.size()
                          ? cells_[it->second.cell].members[it->second.member].instance
                          : nullptr;
    RemoveMember(instance.id);
    if (moved) AddMember(*moved);
}

void StaticBatches::InstancesAdded(const std::vector<InstanceId>& ids) {
    if (knownList_.empty() && cells_.empty()) return;  // the index is made at the next frame
    const LevelDatabase& level = renderer_.session().level;
    const std::vector<InstanceId>& list = level.RenderList;
    for (InstanceId id : ids) {
        if (places_.count(id)) continue;
        Instance* instance = level.Find(id);
        if (!instance) continue;
        // New instances join at the end of the render list.
        const size_t look = std::min(list.size(), ids.size() + 16);
        if (std::find(list.end() - std::ptrdiff_t(look), list.end(), id) != list.end()) {
            AddMember(*instance);
            knownList_.push_back(id);
            continue;
        }
        // An undone delete puts an instance back in its old place, and the entry that had
        // moved there goes back to the end.
        const auto at = std::find(list.begin(), list.end(), id);
        // Suppose, in a list longer than the tail searched above, that deleting B from A, B, C, D
        // left A, D, C, and undo restored the first order. B is found in slot 1, where knownList_
        // has D, the render list's last entry, so D is appended and B takes slot 1. A listed id
        // that fits neither pattern is skipped; the lists then differ and the next DrawBatched
        // rebuilds the index.
        const size_t slot = static_cast<size_t>(at - list.begin());
        if (at == list.end() || list.size() != knownList_.size() + 1 || slot >= knownList_.size() ||
            knownList_[slot] != list.back())
            continue;
        knownList_.push_back(knownList_[slot]);
        knownList_[slot] = id;
        AddMember(*instance);
    }
}

void StaticBatches::InstanceRemoved(const Instance& instance) {
    if (!places_.count(instance.id)) return;
    RemoveMember(instance.id);
    // The scene removes it from the render list by moving the last entry into its place.
    const auto it = std::find(knownList_.begin(), knownList_.end(), instance.id);
    if (it != knownList_.end()) {
        *it = knownList_.back();
        knownList_.pop_back();
    }
}

// Order counts as well as content, because InstancesAdded and InstanceRemoved repeat the render
// list's own moves slot by slot. A change to the list they were not told of shows up here, at the
// cost of one linear comparison per frame.
bool StaticBatches::InSync() const {
    const std::vector<InstanceId>& list = renderer_.session().level.RenderList;
    return list.size() == knownList_.size() && std::equal(list.begin(), list.end(), knownList_.begin());
}

void StaticBatches::SyncWithRenderList() {
    if (!InSync()) RebuildIndex();
}

// Starts the cells and both stores over but keeps groups_, since groups do not depend on the list;
// new segments find them through groupOf_. An id without an instance stays in knownList_ although
// it gets no member, or the lists would differ and trigger a rebuild on every frame.
void StaticBatches::RebuildIndex() {
    const LevelDatabase& level = renderer_.session().level;
    cells_.clear();
    cellAt_.clear();
    places_.clear();
    vertices_.clear();
    indices_.clear();
    free_.clear();
    indexFree_.clear();
    pendingUploads_.clear();
    pendingIndexUploads_.clear();
    bufferStale_ = true;
    stats_.cellsResident = 0;
    knownList_ = level.RenderList;
    for (InstanceId id : knownList_)
        if (Instance* instance = level.Find(id)) AddMember(*instance);
}

// Apart from a full reset, cells are not erased, even when empty, so the indices kept in places_
// and cellAt_ stay valid. The push_back can move all cells, though, so no Cell reference may be
// held across this call.
uint32_t StaticBatches::CellFor(const Vec3& position) {
    int ix = CellCoordinate(position.x), iy = CellCoordinate(position.y);
    if (!Finite(position)) ix = iy = kCellLimit + 1;  // one cell for whatever has no place
    // ix fills the upper 32 bits and iy the lower; the cast through uint32_t stops a negative iy
    // from spreading its sign into ix's half.
    const int64_t key = (int64_t(ix) << 32) ^ int64_t(uint32_t(iy));
    const auto it = cellAt_.find(key);
    if (it != cellAt_.end()) return it->second;
    Cell cell;
    cell.ix = ix;
    cell.iy = iy;
    cells_.push_back(std::move(cell));
    const uint32_t index = uint32_t(cells_.size() - 1);
    cellAt_.emplace(key, index);
    return index;
}

void StaticBatches::AddMember(Instance& instance) {
    const uint32_t c = CellFor(instance.position);
    Cell& cell = cells_[c];
    // The copies record what the batch is built from, so that Stale can notice later changes to
    // the instance. UpdateCellBounds walks the whole cell, so each addition costs time in
    // proportion to its members.
    Member m;
    m.instance = &instance;
    m.id = instance.id;
    m.position = instance.position;
    m.rotation = instance.rotation;
    m.scale = instance.scale;
    m.model = instance.model;
    m.unlit = instance.unlit;
    m.category = instance.category;
    m.batched = Batchable(instance);
    cell.members.push_back(m);
    places_[instance.id] = Place{c, uint32_t(cell.members.size() - 1)};
    cell.dirty = true;
    UpdateCellBounds(cell);
}

void StaticBatches::RemoveMember(InstanceId id) {
    const auto it = places_.find(id);
    if (it == places_.end()) return;
    const Place place = it->second;
    places_.erase(it);
    Cell& cell = cells_[place.cell];
    // The last member fills the gap and its place is corrected: removing a from a, b, c leaves c,
    // b, with c now at 0. The old geometry stays in the buffers until the dirty cell is built
    // again or freed.
    if (place.member + 1 != cell.members.size()) {
        cell.members[place.member] = cell.members.back();
        places_[cell.members[place.member].id].member = place.member;
    }
    cell.members.pop_back();
    cell.dirty = true;
    UpdateCellBounds(cell);
}

void StaticBatches::UpdateCellBounds(Cell& cell) {
    const float farRadius = renderer_.ObjectFrustum.FarRadius();
    cell.categories = 0;
    cell.hasBatchable = false;
    cell.alwaysVisit = false;
    Vec3 sum;
    int placed = 0;
    for (const Member& m : cell.members) {
        cell.categories |= m.category;
        cell.hasBatchable = cell.hasBatchable || m.batched;
        const Instance& i = *m.instance;
        // Squares of coordinates up to 1.0e18 still fit a float, whose largest value is about
        // 3.4e38. Members beyond that, or not finite, cannot be given useful bounds, so the cell
        // skips the distance and frustum tests, and its members are tested one by one.
        if (!Finite(i.position) || !Finite(i.sphere.centre) || !std::isfinite(i.sphere.radius) ||
            std::fabs(i.sphere.centre.x) > 1.0e18f || std::fabs(i.sphere.centre.y) > 1.0e18f) {
            cell.alwaysVisit = true;
            continue;
        }
        sum += i.position;
        ++placed;
    }
    if (placed == 0) {
        cell.centre = {};
        cell.sphere = BoundingSphere{{}, 0.0f};
        cell.reach = -1.0f;
        return;
    }
    cell.centre = sum * (1.0f / float(placed));
    float radius = 0.0f, reach = 0.0f;
    // By the triangle inequality, a camera farther from the centre than reach is farther from each
    // member than its own limit. A member 30 from the centre that draws out to 250 asks for 280,
    // stored as 281 with the slack.
    for (const Member& m : cell.members) {
        const Instance& i = *m.instance;
        if (!Finite(i.position) || !Finite(i.sphere.centre) || !std::isfinite(i.sphere.radius)) continue;
        radius = std::max(radius, Distance(cell.centre, i.sphere.centre) + i.sphere.radius);
        reach = std::max(
            reach, Distance(cell.centre, i.position) + FarthestDrawDistance(i.sphere.radius, farRadius));
    }
    cell.sphere = BoundingSphere{cell.centre, radius};
    cell.reach = reach + kReachSlack;
}

// Finds or makes the group for one material. Groups are only appended until Clear, so the returned
// index stays good in segments. Textured faces use white in the key, whatever their material's
// colour, so materials that differ only in colour share a group.
uint32_t StaticBatches::GroupFor(const Model& model, const Material& material, bool textured, bool unlit) {
    // As the model renderer draws it, a model with a see-through texture is alpha-tested. The
    // test drops only fragments of alpha 0.5 or less: an opaque texture (alpha 1 throughout,
    // modulated by a white material) or an untextured colour above 0.5 never has one, so such
    // faces are drawn without it, which also lets the driver test depth before texturing.
    const bool seeThrough =
        model.alphaTextured && (textured ? material.texture && material.texture->transparent
                                         : !(model.materials[0].colour[3] > kAlphaTestThreshold));
    GroupKey key{textured ? material.texture : nullptr,
                 textured && material.clamp,
                 seeThrough,
                 unlit,
                 1.0f,
                 1.0f,
                 1.0f,
                 1.0f};
    if (!textured) {
        const float* c = model.materials[0].colour;
        key.r = c[0];
        key.g = c[1];
        key.b = c[2];
        key.a = c[3];
    }
    const auto it = groupOf_.find(key);
    if (it != groupOf_.end()) return it->second;
    Group group;
    group.texture = key.texture;
    group.clamp = key.clamp;
    group.alphaTest = key.alphaTest;
    group.unlit = unlit;
    group.colour[0] = key.r;
    group.colour[1] = key.g;
    group.colour[2] = key.b;
    group.colour[3] = key.a;
    if (textured) {
        group.material.hasTexture = true;
        group.material.texture = material.texture;
        group.material.clamp = material.clamp;
        group.material.pidIndex = material.pidIndex;
    }
    groups_.push_back(std::move(group));
    const uint32_t index = uint32_t(groups_.size() - 1);
    groupOf_.emplace(key, index);
    return index;
}

// Compares the live instance with the copies made by AddMember. The last comparison runs Batchable
// again and so also catches changed model flags, such as a model turned translucent while the
// pointer stayed the same.
bool StaticBatches::Stale(const Member& m) const {
    const Instance& i = *m.instance;
    return !(i.position == m.position) || i.rotation.x != m.rotation.x || i.rotation.y != m.rotation.y ||
           i.rotation.z != m.rotation.z || i.rotation.w != m.rotation.w || i.scale != m.scale ||
           i.model != m.model || i.unlit != m.unlit || i.category != m.category || m.batched != Batchable(i);
}

// First fit, from the lowest start: a free range of 10 at 0 asked for 4 returns 0 and leaves 6 at
// 4. If nothing fits, the store grows at its end, which may move it, so pointers into it must be
// taken after the call.
template <typename T>
uint32_t StaticBatches::Allocate(std::vector<T>& store, FreeList& free, uint32_t size) {
    for (auto it = free.begin(); it != free.end(); ++it) {
        if (it->second < size) continue;
        const uint32_t start = it->first;
        const uint32_t rest = it->second - size;
        free.erase(it);
        if (rest) free.emplace(start + size, rest);
        return start;
    }
    const uint32_t start = uint32_t(store.size());
    store.resize(store.size() + size);
    return start;
}

// Merges the range with free neighbours on both sides, so that large requests can be met again.
// With 4 free at 0 and 5 at 10, freeing 6 at 4 first joins the later range into 11 at 4, then the
// earlier one into 15 at 0.
void StaticBatches::Free(FreeList& free, uint32_t start, uint32_t size) {
    if (size == 0) return;
    auto next = free.lower_bound(start);
    if (next != free.end() && start + size == next->first) {
        size += next->second;
        next = free.erase(next);
    }
    if (next != free.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == start) {
            previous->second += size;
            return;
        }
    }
    free.emplace(start, size);
}

// May be called again on a cell already freed: its sizes are zero, which Free ignores, and the
// resident count is left alone. The stores do not shrink; the ranges wait for another cell.
void StaticBatches::FreeCell(Cell& cell) {
    if (cell.built) --stats_.cellsResident;
    Free(free_, cell.start, cell.size);
    Free(indexFree_, cell.indexStart, cell.indexSize);
    cell.start = cell.size = 0;
    cell.indexStart = cell.indexSize = 0;
    cell.segments.clear();
    cell.built = false;
    cell.dirty = true;
}

void StaticBatches::BuildCell(Cell& cell) {
    FreeCell(cell);
    ++stats_.cellsBuilt;
    ++stats_.cellsResident;
    cell.built = true;
    cell.dirty = false;
    // First the faces of each (member, group), in member order, each vertex of the model once
    // per segment (faces that share it share its placed copy); then the indices laid out group
    // by group, so that neighbouring members of one group follow each other there.
    struct Pending {
        uint32_t member, group;
        std::vector<uint32_t> vertices;  // of the model
        std::vector<uint32_t> local;     // into vertices, three per face
        uint32_t firstVertex = 0, firstIndex = 0;
    };
    std::vector<Pending> pending;
    std::vector<uint32_t> groupOfMaterial, segmentOfMaterial, slots;
    for (uint32_t mi = 0; mi < cell.members.size(); ++mi) {
        Member& m = cell.members[mi];
        m.firstSegment = uint32_t(pending.size());
        m.segmentCount = 0;
        if (!m.batched) continue;
        const Model& model = *m.instance->model;
        const size_t firstOfMember = pending.size();
        groupOfMaterial.assign(model.materials.size(), 0);
        segmentOfMaterial.assign(model.materials.size(), UINT32_MAX);
        for (size_t k = 0; k < model.materials.size(); ++k)
            groupOfMaterial[k] =
                GroupFor(model, model.materials[k], model.materials[k].hasTexture, m.instance->unlit);
        // A hidden material hides its faces, except in a model that has no other material.
        const bool drawHidden = model.materials.size() == 1 && model.materials[0].hidden;
        const size_t n = model.vertices.size();
        slots.clear();
        for (const Face& face : model.faces) {
            if (!ValidFace(model, face)) continue;
            const size_t material = size_t(face.material);
            if (model.materials[material].hidden && !drawHidden) continue;
            // Materials of one member that map to the same group share a segment, so the pending
            // entries of this member are searched before one is added. slots holds a table of n
            // entries for each of these segments, with UINT32_MAX for a vertex not yet copied.
            if (segmentOfMaterial[material] == UINT32_MAX) {
                const uint32_t g = groupOfMaterial[material];
                uint32_t k = uint32_t(firstOfMember);
                while (k < pending.size() && pending[k].group != g) ++k;
                if (k == pending.size()) {
                    pending.push_back({mi, g, {}, {}});
                    slots.resize(slots.size() + n, UINT32_MAX);
                }
                segmentOfMaterial[material] = k;
            }
            const uint32_t k = segmentOfMaterial[material];
            Pending& p = pending[k];
            uint32_t* slot = slots.data() + (k - firstOfMember) * n;
            // Faces (0, 1, 2) and (2, 1, 3) give vertices 0, 1, 2, 3 and local indices 0, 1, 2, 2,
            // 1, 3: four placed vertices instead of six.
            for (uint32_t index : face.v) {
                if (slot[index] == UINT32_MAX) {
                    slot[index] = uint32_t(p.vertices.size());
                    p.vertices.push_back(index);
                }
                p.local.push_back(slot[index]);
            }
        }
        m.segmentCount = uint32_t(pending.size() - firstOfMember);
    }
    std::vector<uint32_t> order(pending.size());
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    // Stability keeps members in order within a group. For pending groups 5, 3, 5 with 6, 3 and 9
    // indices, the order is 1, 0, 2 and the first indices are 3, 0 and 9; the two runs of group 5
    // then touch, and DrawBatched can join them.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return pending[a].group < pending[b].group; });
    uint32_t totalVertices = 0, totalIndices = 0;
    for (Pending& p : pending) {
        p.firstVertex = totalVertices;
        totalVertices += uint32_t(p.vertices.size());
    }
    for (uint32_t k : order) {
        pending[k].firstIndex = totalIndices;
        totalIndices += uint32_t(pending[k].local.size());
    }
    cell.size = totalVertices;
    cell.start = totalVertices ? Allocate(vertices_, free_, totalVertices) : 0;
    cell.indexSize = totalIndices;
    cell.indexStart = totalIndices ? Allocate(indices_, indexFree_, totalIndices) : 0;
    // Segments are stored in pending order, not sorted order, because each member's firstSegment
    // and segmentCount count in pending order.
    cell.segments.clear();
    cell.segments.reserve(pending.size());
    for (const Pending& p : pending)
        cell.segments.push_back({p.group, cell.indexStart + p.firstIndex, uint32_t(p.local.size())});

    for (const Pending& p : pending) {
        const Instance& instance = *cell.members[p.member].instance;
        const Model& model = *instance.model;
        // The camera is irrelevant here: Batchable refuses instances that turn towards it.
        const PlacedTransform placement = PlacementOf(instance, Vec3{});
        const uint32_t base = cell.start + p.firstVertex;
        for (size_t k = 0; k < p.vertices.size(); ++k) {
            const Vertex& v = model.vertices[p.vertices[k]];
            BatchVertex& out = vertices_[base + k];
            out.uv[0] = v.uv[0];
            out.uv[1] = v.uv[1];
            const Vec3 normal = placement.Normal(v.normal);
            const Vec3 position = placement.Point(v.position);
            out.normal[0] = normal.x;
            out.normal[1] = normal.y;
            out.normal[2] = normal.z;
            out.position[0] = position.x;
            out.position[1] = position.y;
            out.position[2] = position.z;
        }
        uint32_t* indices = indices_.data() + cell.indexStart + p.firstIndex;
        // Indices count from the start of the whole vertex store, so one draw can span members and
        // cells; a cell's vertices therefore cannot be moved without rewriting its indices.
        for (size_t k = 0; k < p.local.size(); ++k) indices[k] = base + p.local[k];
    }
    if (totalVertices) pendingUploads_.emplace_back(cell.start, totalVertices);
    if (totalIndices) pendingIndexUploads_.emplace_back(cell.indexStart, totalIndices);
    stats_.bufferVertices = vertices_.size();
    stats_.bufferIndices = indices_.size();
}

void StaticBatches::DrawBatched() {
    Session& session = renderer_.session();
    const RenderFlags& flags = session.flags;
    StatCounters& counters = session.counters;
    const Vec3& camera = session.viewer.ViewerPosition;
    const ViewFrustum& frustum = renderer_.ObjectFrustum;
    const float farRadius = frustum.FarRadius();
    SyncWithRenderList();
    stats_.groupDraws = stats_.runs = stats_.batchedInstances = stats_.singleInstances = 0;
    singles_.clear();
    // Changed instances are only noted during the loops: InstanceMoved reorders members and may
    // add cells, which would break the references in use.
    std::vector<InstanceId> stale;

    // Which cells can show anything.
    auto inView = [&](Cell& cell) {
        if (cell.members.empty()) {
            if (cell.built) FreeCell(cell);
            return false;
        }
        if ((flags.VisibilityMask & cell.categories) == 0) return false;
        if (cell.alwaysVisit) return true;
        const float dc = Distance(camera, cell.centre);
        if (dc > cell.reach) {
            if (cell.built && dc > cell.reach + kEvictMargin) FreeCell(cell);
            return false;
        }
        return frustum.SphereVisible(cell.sphere);
    };
    // Nearest cells first: what they hide fails the depth test before it is textured.
    visible_.clear();
    for (uint32_t c = 0; c < cells_.size(); ++c) {
        Cell& cell = cells_[c];
        if (!inView(cell)) continue;
        // Distance to the sphere's surface, negative when the camera is inside. Without nearToFar
        // the sort key is the cell's number, which keeps creation order.
        const float near = cell.alwaysVisit ? 0.0f : Distance(camera, cell.centre) - cell.sphere.radius;
        visible_.emplace_back(nearToFar ? near : float(c), c);
    }
    std::sort(visible_.begin(), visible_.end());
    for (const auto& [near, c] : visible_) {
        (void)near;
        Cell& cell = cells_[c];
        if (cell.hasBatchable && (!cell.built || cell.dirty)) BuildCell(cell);

        for (const Member& m : cell.members) {
            Instance& instance = *m.instance;
            if ((flags.VisibilityMask & instance.category) == 0) continue;
            // FarthestDrawDistance mirrors these limits. A radius of 0.1 passes at distance 8,
            // where only the last size test applies (0.08), but fails at 12, where 0.24 exceeds
            // it.
            const float d = Distance(camera, instance.position);
            const float r = instance.sphere.radius;
            if (d - r > farRadius) continue;
            if (d > 10.0f && d * 0.02f > r) continue;
            if (!frustum.SphereVisible(instance.sphere)) continue;
            if (d > 500.0f && d * 0.07f > r) continue;
            if (d > 200.0f && d * 0.04f > r) continue;
            if (d * 0.01f > r) continue;
            // A change made without telling the renderer is found here, for what is drawn: this
            // frame draws the instance one by one, as it is, and its cell is made again for the next.
            const bool changed = Stale(m);
            if (changed) stale.push_back(m.id);
            // An instance with a shadow map is drawn alone even when batched; its triangles stay
            // in the cell's buffers, but no run refers to them.
            if (changed || !m.batched || renderer_.shadows.HasShadowMap(m.id)) {
                singles_.push_back(&instance);
                continue;
            }
            ++stats_.batchedInstances;
            const Model& model = *instance.model;
            counters.gVisibleVerts.value += static_cast<int>(model.vertices.size());
            counters.gVisibleTris.value += static_cast<int>(model.faces.size());
            ++counters.gVisibleDisplayLists.value;
            for (uint32_t k = m.firstSegment; k < m.firstSegment + m.segmentCount; ++k) {
                const Segment& s = cell.segments[k];
                Group& group = groups_[s.group];
                // An empty run list means the group is not listed yet for this frame, which relies
                // on DrawGroups clearing the runs after drawing. Adjoining runs are joined: first
                // 3 with 6 indices followed by first 9 with 9 becomes first 3 with 15.
                if (group.firsts.empty()) drawnGroups_.push_back(s.group);
                if (!group.firsts.empty() && uint32_t(group.firsts.back() + group.counts.back()) == s.first) {
                    group.counts.back() += int(s.count);
                } else {
                    group.firsts.push_back(int(s.first));
                    group.counts.push_back(int(s.count));
                }
            }
        }
    }
    DrawGroups();
    for (InstanceId id : stale)
        if (const Instance* instance = session.level.Find(id)) InstanceMoved(*instance);
    // The others in the render list's order, as the scene draws them without batches: those
    // that blend show what was drawn before them.
    const std::unordered_map<InstanceId, size_t>& slots = session.level.renderListSlots;
    auto slot = [&](const Instance* i) {
        const auto it = slots.find(i->id);
        return it == slots.end() ? SIZE_MAX : it->second;
    };
    std::stable_sort(singles_.begin(), singles_.end(),
                     [&](const Instance* a, const Instance* b) { return slot(a) < slot(b); });
    stats_.singleInstances = int(singles_.size());
}

// Has to follow DrawBatched in the same frame, since singles_ holds plain pointers to instances
// that could be gone later.
void StaticBatches::DrawSingles() {
    for (Instance* instance : singles_) renderer_.DrawInstance(*instance);
    singles_.clear();
}

namespace {

// Sends what changed of one store to its GL buffer (all of it when the buffer is new, too small
// or stale).
template <typename T>
void Upload(GLenum target, uint32_t& name, size_t& capacity, bool stale, const std::vector<T>& store,
            const std::vector<std::pair<uint32_t, uint32_t>>& changes) {
    if (!name) {
        GLuint n = 0;
        glGenBuffers(1, &n);
        name = n;
        stale = true;
    }
    glBindBuffer(target, name);
    if (stale || store.size() > capacity) {
        // Growing by at least half avoids a reallocation for each small addition: capacity 1000
        // with 1001 elements becomes 1500. glBufferData discards the old contents, so the whole
        // store is sent, not just the changes.
        capacity = std::max(store.size(), capacity + capacity / 2);
        glBufferData(target, GLsizeiptr(capacity * sizeof(T)), nullptr, GL_STATIC_DRAW);
        if (!store.empty()) glBufferSubData(target, 0, GLsizeiptr(store.size() * sizeof(T)), store.data());
    } else {
        for (const auto& [start, size] : changes)
            glBufferSubData(target, GLintptr(start * sizeof(T)), GLsizeiptr(size * sizeof(T)),
                            store.data() + start);
    }
}

}  // namespace

void StaticBatches::DrawGroups() {
    // Upload lists stay queued when nothing is drawn, and go out with the next draw.
    if (drawnGroups_.empty()) return;
    const bool buffers = glGenBuffers && glBindBuffer && glBufferData && glBufferSubData;
    const BatchVertex* base = nullptr;
    const uint32_t* indexBase = nullptr;
    // Indices gathered for an earlier frame are stale once a cell's indices change.
    if (bufferStale_ || !pendingIndexUploads_.empty()) frameIndicesValid_ = false;
    if (buffers) {
        const bool fresh = !bufferName_ || !indexBufferName_;
        Upload(GL_ARRAY_BUFFER, bufferName_, bufferCapacity_, bufferStale_ || fresh, vertices_,
               pendingUploads_);
        Upload(GL_ELEMENT_ARRAY_BUFFER, indexBufferName_, indexCapacity_, bufferStale_ || fresh, indices_,
               pendingIndexUploads_);
        bufferStale_ = false;
    } else {
        base = vertices_.data();
        indexBase = indices_.data();
    }
    pendingUploads_.clear();
    pendingIndexUploads_.clear();
    // Requires BatchVertex to be eight packed floats: two of uv, three of normal, three of
    // position. The call captures the bound array buffer and enables the three client arrays that
    // are switched off at the end.
    glInterleavedArrays(GL_T2F_N3F_V3F, 0, base);

    const bool lighting = glIsEnabled(GL_LIGHTING) == GL_TRUE;
    glDisable(GL_BLEND);
    // Each change of drawing state costs the driver more than a group's triangles: groups
    // that share the alpha test, lighting and texturing follow each other, so that between two
    // groups mostly the texture alone changes, and state is set only when it differs. Those
    // without alpha test come first, in the order their nearest runs came (an alpha test makes
    // the driver test depth after texturing). No group blends, so the order changes only which
    // of two fragments at the same depth shows.
    auto stateOrder = [&](uint32_t a, uint32_t b) {
        const Group& x = groups_[a];
        const Group& y = groups_[b];
        return std::make_tuple(x.alphaTest, x.unlit, x.texture == nullptr) <
               std::make_tuple(y.alphaTest, y.unlit, y.texture == nullptr);
    };
    if (nearToFar)
        std::stable_sort(drawnGroups_.begin(), drawnGroups_.end(), stateOrder);
    else
        std::sort(drawnGroups_.begin(), drawnGroups_.end());
    // Each draw costs the driver more than its length: the runs of a group, which lie in
    // different cells, are copied one after another into the frame's own index buffer, in the
    // same order, and drawn at once. While the camera and the cells stand still, the frame
    // draws the same runs and the copy of the frame before serves again.
    const bool gather = oneDrawPerGroup && buffers;
    std::vector<uint32_t>& groupStart = offsetsOfGroups_;
    if (gather) {
        // frameRuns_ describes the frame's draws in full: group 4 with runs (0, 6) and (30, 3) is
        // written as 4, 2, 0, 6, 30, 3. If it equals drawnRuns_ and the copy is still valid, the
        // frame's index buffer already holds the right indices.
        frameRuns_.clear();
        for (uint32_t g : drawnGroups_) {
            const Group& group = groups_[g];
            frameRuns_.push_back(g);
            frameRuns_.push_back(uint32_t(group.firsts.size()));
            for (size_t k = 0; k < group.firsts.size(); ++k) {
                frameRuns_.push_back(uint32_t(group.firsts[k]));
                frameRuns_.push_back(uint32_t(group.counts[k]));
            }
        }
        if (!frameIndexBufferName_) {
            GLuint n = 0;
            glGenBuffers(1, &n);
            frameIndexBufferName_ = n;
            frameIndicesValid_ = false;
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, frameIndexBufferName_);
        if (!frameIndicesValid_ || frameRuns_ != drawnRuns_) {
            frameIndices_.clear();
            for (uint32_t g : drawnGroups_) {
                const Group& group = groups_[g];
                for (size_t k = 0; k < group.firsts.size(); ++k) {
                    const uint32_t* from = indices_.data() + group.firsts[k];
                    frameIndices_.insert(frameIndices_.end(), from, from + group.counts[k]);
                }
            }
            glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(frameIndices_.size() * sizeof(uint32_t)),
                         frameIndices_.data(), GL_STREAM_DRAW);
            drawnRuns_.swap(frameRuns_);
            frameIndicesValid_ = true;
        }
        // Running totals of the index counts: if the first group has runs of 6 and 3, the second
        // starts at 9, byte offset 36.
        groupStart.clear();
        uint32_t start = 0;
        for (uint32_t g : drawnGroups_) {
            groupStart.push_back(start);
            for (int count : groups_[g].counts) start += uint32_t(count);
        }
    }
    const GLfloat white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // Starting values of -1 match no flag, so the first group sets its state whatever GL held
    // before.
    struct {
        int alphaTest = -1, textured = -1;
        GLfloat colour[3] = {-1.0f, -1.0f, -1.0f};
        GLfloat material[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
    } set;
    auto setColour = [&](const GLfloat* c) {
        if (std::equal(c, c + 3, set.colour)) return;
        std::copy(c, c + 3, set.colour);
        glColor3fv(c);
    };
    auto setMaterial = [&](const GLfloat* c) {
        if (std::equal(c, c + 4, set.material)) return;
        std::copy(c, c + 4, set.material);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, c);
    };
    for (size_t drawn = 0; drawn < drawnGroups_.size(); ++drawn) {
        Group& group = groups_[drawnGroups_[drawn]];
        if (set.alphaTest != int(group.alphaTest)) {
            set.alphaTest = group.alphaTest;
            if (group.alphaTest) {
                glEnable(GL_ALPHA_TEST);
                glAlphaFunc(GL_GREATER, kAlphaTestThreshold);
            } else {
                glDisable(GL_ALPHA_TEST);
            }
        }
        const bool textured = group.texture != nullptr;
        if (set.textured != int(textured)) {
            set.textured = textured;
            if (textured)
                glEnable(GL_TEXTURE_2D);
            else
                glDisable(GL_TEXTURE_2D);
        }
        if (textured) {
            renderer_.LoadMaterialTextures(group.material);
            renderer_.BindMaterialTexture(group.material, group.material.texture);
            setMaterial(white);
            setColour(white);
        } else {
            setColour(group.colour);
            setMaterial(group.colour);
        }
        const bool unlit = group.unlit && lighting;
        // Lighting is switched off only if it was on at entry, and comes back after the group's
        // draw.
        if (unlit) glDisable(GL_LIGHTING);
        ++stats_.groupDraws;
        stats_.runs += int(group.firsts.size());
        if (gather) {
            GLsizei count = 0;
            for (int c : group.counts) count += c;
            glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(uintptr_t(groupStart[drawn]) * sizeof(uint32_t)));
            if (unlit) glEnable(GL_LIGHTING);
            group.firsts.clear();
            group.counts.clear();
            continue;
        }
        offsets_.clear();
        // Byte offsets into the bound index buffer, or addresses in indices_ without one.
        for (int first : group.firsts)
            offsets_.push_back(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(indexBase) +
                                                             uintptr_t(first) * sizeof(uint32_t)));
        if (glMultiDrawElements) {
            glMultiDrawElements(GL_TRIANGLES, group.counts.data(), GL_UNSIGNED_INT, offsets_.data(),
                                GLsizei(group.firsts.size()));
        } else {
            for (size_t k = 0; k < group.firsts.size(); ++k)
                glDrawElements(GL_TRIANGLES, group.counts[k], GL_UNSIGNED_INT, offsets_[k]);
        }
        if (unlit) glEnable(GL_LIGHTING);
        group.firsts.clear();
        group.counts.clear();
    }
    drawnGroups_.clear();
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // A buffer left bound would make later client-array pointers count as offsets into it.
    if (buffers) {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    // Blending stays disabled on return, so later drawing that blends has to enable it itself.
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace korvex
