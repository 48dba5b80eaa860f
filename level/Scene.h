#pragma once
// The level's scene in memory: the meshes (Model) that placed objects (Instance) share, their
// materials, and the owned lists of both with stable ids. Plain data: whatever the renderer
// keeps for them (display lists, GL textures, shadow masks, terrain quads) lives in the
// renderer's own tables, keyed by these ids.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "formats/ObjectRecords.h"
#include "math/Bounds.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace korvex {

class Texture;
struct ValueNode;

// A number that names one object for as long as the level is loaded; never given to another
// object in a run, so an id kept past the object's removal finds nothing instead of another
// object (an object put back, as an undone delete puts one back, finds its own id again).
template <typename Tag>
struct StableId {
    uint32_t value = 0;  // 0: none

    explicit operator bool() const { return value != 0; }
    bool operator==(StableId o) const { return value == o.value; }
    bool operator!=(StableId o) const { return value != o.value; }
    bool operator<(StableId o) const { return value < o.value; }
};

using InstanceId = StableId<struct InstanceTag>;
using ModelId = StableId<struct ModelTag>;

struct Vertex {
    Vec3 normal;
    float uv[2] = {0.0f, 0.0f};
    Vec3 position;  // model space
};

struct Face {
    uint32_t v[3] = {0, 0, 0};  // vertex indices
    int32_t material = 0;
};

struct Material {
    bool hasTexture = false;
    Texture* texture = nullptr;  // owned by the level's texture caches; valid when hasTexture
    bool hasBump = false;
    Texture* bump = nullptr;  // valid when hasBump
    bool hidden = false;
    bool clamp = false;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int pidIndex = -1;  // texture directory index of the colour image; -1: none
    std::string textureName, bumpName, opacityName;
};

constexpr size_t kModelNameMax = 64;

// One per object block in use, shared by every instance that places the block.
struct Model {
    ModelId id;  // given when the model joins the level's model list
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<Material> materials;
    std::string name;  // at most kModelNameMax characters
    BlockHandle handle = 0;
    int geometryType = 1;
    Vec3 pivotOffset;
    int lighting[5] = {50, 50, 50, 100, 0};
    // Sub-object relations (see level/SubObjects.h).
    std::vector<InstanceId> subInstances;
    InstanceId master;
    bool decal = false;
    bool translucent = false;
    bool alphaTextured = false;
    bool hasBumpMaps = false;
    bool animatedUV = false;
    float scrollU = 0.0f;
    float scrollV = 0.0f;
};

// Occluders only hide what lies behind them: exactly one material, and that one hidden.
bool IsOccluder(const Model& model);

// False when the name ends in "-" followed by digits that are not all zeros, or in a bare
// "-": such copies do not pass changes on (and collect no sub-objects).
bool IsBaseInstanceName(std::string_view name);

constexpr float kEmptyBoxExtent = 1e20f;

struct Instance {
    InstanceId id;  // given when the instance joins the level's instance list
    int regionIndex = 0;
    std::string name;
    int valueGroup = -1;  // -1: no values
    Model* model = nullptr;
    BlockHandle objectHandle = 0xFFFFFFFFu;
    ValueNode* valueTable = nullptr;  // root group in the level's value table
    Vec3 position;
    Quat rotation;
    float scale = 1.0f;
    // The placement as the .region block holds it (set by the load and each save): a terrain
    // object is drawn lowered but saved where the file has it, and an angle that turns into
    // `rotation` bit for bit is written back as read.
    bool hasFilePlacement = false;
    Vec3 filePosition;
    Vec3 fileRotation;
    bool alwaysFace = false;
    bool CastsShadow = false;
    bool unlit = false;
    int category = 1;
    bool ExcludeFromTerrain = false;
    bool NonVisual = false;
    Vec3 worldBoxMin{kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent};
    Vec3 worldBoxMax{-kEmptyBoxExtent, -kEmptyBoxExtent, -kEmptyBoxExtent};
    BoundingSphere sphere{Vec3{kEmptyBoxExtent, kEmptyBoxExtent, kEmptyBoxExtent}, 0.0f};
};

// position + scale * R(rotation) * p
Vec3 InstanceTransformPoint(const Instance& instance, const Vec3& p);

// Recomputes the world box and the bounding sphere from the model's vertices: the sphere is
// centred on the position and reaches the farthest placed vertex. Without a model or without
// vertices the box is empty and the radius 0.
void UpdateBounds(Instance& instance);

// The first part of the instance's placement that is not a finite number ("position",
// "rotation", "scale"), or null when all are: what a damaged file may hold, which an export
// must not write as some other number.
const char* NonFinitePlacementPart(const Instance& instance);

// An ordered list of owned objects (instances or models) that gives each a stable id when it
// joins and finds it by that id in constant time. Order is list order (creation order, with
// insertions where a caller puts them); removal keeps the order of the rest.
template <typename T>
class OwnedList {
public:
    using Id = decltype(T::id);
    using Storage = std::vector<std::unique_ptr<T>>;
    using const_iterator = typename Storage::const_iterator;

    OwnedList() = default;
    OwnedList(const OwnedList&) = delete;
    OwnedList& operator=(const OwnedList&) = delete;

    T& Append(std::unique_ptr<T> item) { return Insert(items_.size(), std::move(item)); }
    // At position (clamped to the end); the item gets a new id whatever it carried.
    T& Insert(size_t position, std::unique_ptr<T> item) {
        T& added = *item;
        added.id = Id{next_++};
        byId_.push_back(&added);
        slotById_.push_back(0);
        if (position > items_.size()) position = items_.size();
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
        idAt_.insert(idAt_.begin() + static_cast<std::ptrdiff_t>(position), added.id.value);
        NoteSlotsFrom(position);
        return added;
    }
    // Takes the item out of the list (null when no item has the id); its id stays unused.
    std::unique_ptr<T> Remove(Id id) {
        T* item = Find(id);
        if (!item) return nullptr;
        const size_t slot = slotById_[id.value - base_];
        byId_[id.value - base_] = nullptr;
        std::unique_ptr<T> taken = std::move(items_[slot]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(slot));
        idAt_.erase(idAt_.begin() + static_cast<std::ptrdiff_t>(slot));
        NoteSlotsFrom(slot);
        return taken;
    }
    // The same, with the list's last item moved into the place (the order of the rest changes;
    // constant time).
    std::unique_ptr<T> RemoveByMovingLast(Id id) {
        T* item = Find(id);
        if (!item) return nullptr;
        const size_t slot = slotById_[id.value - base_];
        byId_[id.value - base_] = nullptr;
        std::unique_ptr<T> taken = std::move(items_[slot]);
        items_[slot] = std::move(items_.back());
        items_.pop_back();
        idAt_[slot] = idAt_.back();
        idAt_.pop_back();
        if (slot < idAt_.size()) slotById_[idAt_[slot] - base_] = slot;
        return taken;
    }
    // Undoes a RemoveByMovingLast: the item goes back to position (the item standing there
    // moves to the end), under the id it had when that id is not in use, else a new one.
    T& PutBack(size_t position, std::unique_ptr<T> item) {
        T& added = *item;
        const uint32_t v = added.id.value;
        if (v < base_ || v >= next_ || byId_[v - base_]) added.id = Id{next_++};
        if (added.id.value - base_ >= byId_.size()) {
            byId_.push_back(nullptr);
            slotById_.push_back(0);
        }
        byId_[added.id.value - base_] = &added;
        if (position >= items_.size()) {
            position = items_.size();
            items_.push_back(std::move(item));
            idAt_.push_back(added.id.value);
        } else {
            items_.push_back(std::move(items_[position]));
            idAt_.push_back(idAt_[position]);
            slotById_[idAt_.back() - base_] = items_.size() - 1;
            items_[position] = std::move(item);
            idAt_[position] = added.id.value;
        }
        slotById_[added.id.value - base_] = position;
        return added;
    }
    // Where the item of the id stands in the list; the list's size when no item has it.
    size_t Slot(Id id) const { return Find(id) ? slotById_[id.value - base_] : items_.size(); }
    T* Find(Id id) const {
        if (id.value < base_ || id.value - base_ >= byId_.size()) return nullptr;
        return byId_[id.value - base_];
    }
    // Empties the list; ids given before are not given again.
    void Clear() {
        items_.clear();
        byId_.clear();
        slotById_.clear();
        idAt_.clear();
        base_ = next_;
    }

    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    const std::unique_ptr<T>& operator[](size_t i) const { return items_[i]; }
    const std::unique_ptr<T>& back() const { return items_.back(); }

private:
    // Where each item stands in items_ from position on, after a change there.
    void NoteSlotsFrom(size_t position) {
        for (size_t i = position; i < idAt_.size(); ++i) slotById_[idAt_[i] - base_] = i;
    }

    Storage items_;
    std::vector<T*> byId_;          // by id - base_; null once removed
    std::vector<size_t> slotById_;  // by id - base_: the item's place in items_ while it is there
    std::vector<uint32_t> idAt_;    // the id of each item of items_, in step with it
    uint32_t base_ = 1;             // the first id of the current contents
    uint32_t next_ = 1;
};

using InstanceList = OwnedList<Instance>;
using ModelList = OwnedList<Model>;

}  // namespace korvex

namespace std {
template <typename Tag>
struct hash<korvex::StableId<Tag>> {
    size_t operator()(korvex::StableId<Tag> id) const noexcept { return hash<uint32_t>()(id.value); }
};
}  // namespace std
