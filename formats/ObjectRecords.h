#pragma once
// The level's object records: the ".region" block of placement records, the head of an
// object block, the geometry-type rule, and the in-memory Model and Instance built from them.
//
// The readers take a block's bytes (never the container), never throw, and never read past
// the data they are given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "math/Bounds.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace korvex {

class Texture;
class RenderTexture;
struct ValueNode;
struct Instance;

using BlockHandle = uint32_t;

// ".region" block: count N, N placement records, then the ".valuetable" handle.
constexpr size_t kRegionCountOffset = 0;
constexpr size_t kRegionRecordsOffset = 4;
constexpr size_t kPlacementRecordSize = 44;

// Field offsets inside one placement record.
constexpr size_t kPlacementHandleOffset = 0;
constexpr size_t kPlacementNameIdOffset = 4;
constexpr size_t kPlacementPositionOffset = 8;
constexpr size_t kPlacementRotationOffset = 20;
constexpr size_t kPlacementScaleOffset = 32;
constexpr size_t kPlacementValueGroupOffset = 36;
constexpr size_t kPlacementHasValuesOffset = 40;

struct PlacementRecord {
    BlockHandle handle = 0;  // object block whose mesh the instance shows
    uint32_t nameId = 0;
    Vec3 position;
    Vec3 rotation;  // Euler angles in radians, R = Rz Ry Rx
    float scale = 1.0f;
    uint32_t valueGroupPosition = 0;  // entry position of the root group in ".valuetable"
    uint32_t hasValues = 0;           // nonzero: the instance has a value table

    bool operator==(const PlacementRecord& o) const;
};

// None when the block is shorter than its count says. The trailing ".valuetable" handle is
// not read, so a block that stops right after the records is fine.
std::optional<std::vector<PlacementRecord>> ReadRegionBlock(const std::vector<uint8_t>& bytes);
// 8 + 44 N bytes.
std::vector<uint8_t> WriteRegionBlock(const std::vector<PlacementRecord>& records,
                                      BlockHandle valueTableHandle);

// The three words an object block's data starts with.
constexpr size_t kObjectNameIdOffset = 0;
constexpr size_t kObjectGeometryHandleOffset = 4;
constexpr size_t kObjectMappingHandleOffset = 8;
constexpr size_t kObjectBlockHeaderSize = 12;

struct ObjectBlockHeader {
    uint32_t nameId = 0;
    BlockHandle geometryHandle = 0;  // 0: none
    BlockHandle mappingHandle = 0;   // 0: none
};

// None when the data is shorter than the three words.
std::optional<ObjectBlockHeader> ReadObjectBlockHeader(const std::vector<uint8_t>& data);

// Word 1 of a ".geometry" block: 1 marks a type-2 mesh without material.
constexpr size_t kGeometryTypeWordOffset = 4;
constexpr size_t kTypeTwoMappingSize = 4;

// The mesh's source geometry type, 1 or 2. With a mapping handle: 2 when the mapping data is
// exactly 4 bytes. Without: 2 when word 1 of the geometry data is 1. A missing block (null)
// or geometry data too short to hold word 1 gives 1.
int GeometryTypeOf(const ObjectBlockHeader& header, const std::vector<uint8_t>* mappingBytes,
                   const std::vector<uint8_t>* geometryBytes);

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
    Texture* texture = nullptr;  // owned by the texture cache; valid when hasTexture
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
    std::vector<Vertex> vertices;
    std::vector<Face> faces;
    std::vector<Material> materials;
    std::string name;  // at most kModelNameMax characters
    BlockHandle handle = 0;
    int geometryType = 1;
    Vec3 pivotOffset;
    int lighting[5] = {50, 50, 50, 100, 0};
    std::vector<Instance*> subInstances;
    Instance* master = nullptr;
    bool decal = false;
    bool translucent = false;
    bool alphaTextured = false;
    bool hasBumpMaps = false;
    bool animatedUV = false;
    float scrollU = 0.0f;
    float scrollV = 0.0f;
    // The GL list is released by the renderer that made it; this record only names it.
    bool listBuilt = false;
    uint32_t displayList = 0;
};

// Occluders only hide what lies behind them: exactly one material, and that one hidden.
bool IsOccluder(const Model& model);

constexpr float kEmptyBoxExtent = 1e20f;

struct Instance {
    int regionIndex = 0;
    std::string name;
    int valueGroup = -1;  // -1: no values
    Model* model = nullptr;
    BlockHandle objectHandle = 0xFFFFFFFFu;
    ValueNode* valueTable = nullptr;  // root group in the level's value table
    Vec3 position;
    Quat rotation;
    float scale = 1.0f;
    bool alwaysFace = false;
    bool CastsShadow = false;
    bool unlit = false;
    int category = 1;
    RenderTexture* ShadowMap = nullptr;  // from the shadow pool, which owns it
    bool ShadowDirty = false;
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

}  // namespace korvex
