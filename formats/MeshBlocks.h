#pragma once
// The mesh blocks an object block points to: ".mapping" (texture coordinates and face
// materials, or only the material block's handle), ".geometry" (positions, faces, normals) in
// its two forms, and ".material" (three name ids per material and the lighting words). Each
// reader takes the block's bytes, checks every count against them before reading, and gives
// none for a block shorter than its counts say.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "formats/ObjectRecords.h"
#include "math/Vec3.h"

namespace korvex {

// A type-1 mapping: material block handle, coordinate count, face count, the coordinates, then
// three coordinate indices and one material index per face.
struct Mapping1Block {
    BlockHandle materialHandle = 0;
    std::vector<float> uvs;         // u, v of each coordinate
    std::vector<uint32_t> faceUvs;  // three coordinate indices per face
    std::vector<int32_t> faceMaterials;
    uint32_t FaceCount() const { return static_cast<uint32_t>(faceMaterials.size()); }
};

// A type-1 geometry: vertex and face counts at 12, from 40 the positions, three vertex
// indices per face, 12 unread bytes per face and three normals per face.
struct Geometry1Block {
    std::vector<Vec3> positions;
    std::vector<uint32_t> faces;  // three vertex indices per face
    std::vector<Vec3> normals;    // three per face
    uint32_t FaceCount() const { return static_cast<uint32_t>(faces.size() / 3); }
};

// A type-2 geometry: pivot at 12, counts at 24 and 40, from 44 the positions, the vertex
// records, the corner list and the polygons.
struct Geometry2Block {
    struct VertexRecord {
        uint32_t position = 0;
        Vec3 normal;
        float u = 0.0f, v = 0.0f;
    };
    struct Polygon {
        uint32_t cornerCount = 0;
        uint32_t firstCorner = 0;
        int32_t material = 0;
    };
    Vec3 pivot;
    std::vector<Vec3> positions;
    std::vector<VertexRecord> vertices;
    std::vector<uint32_t> corners;
    std::vector<Polygon> polygons;
};

std::optional<Mapping1Block> ReadMapping1Block(const std::vector<uint8_t>& data);
// A type-2 mapping is only the material block's handle.
std::optional<BlockHandle> ReadMapping2Block(const std::vector<uint8_t>& data);
std::optional<Geometry1Block> ReadGeometry1Block(const std::vector<uint8_t>& data);
std::optional<Geometry2Block> ReadGeometry2Block(const std::vector<uint8_t>& data);

// Both mappings start with the material block's handle; a type-2 geometry starts with it too,
// followed by the word that is 1 when it names none. Read as 0 where the data ends before the
// word, and not written there.
BlockHandle MappingMaterialHandle(const std::vector<uint8_t>& data);
void SetMappingMaterialHandle(std::vector<uint8_t>& data, BlockHandle material);
BlockHandle Geometry2MaterialHandle(const std::vector<uint8_t>& data);
// The material handle, and the no-material word set when material is 0.
void SetGeometry2Material(std::vector<uint8_t>& data, BlockHandle material);

// A ".material" block: the three name ids of every material, and the lighting words.
struct MaterialNameIds {
    uint32_t texture = 0;  // A
    uint32_t opacity = 0;  // B
    uint32_t bump = 0;     // C
};
struct MaterialBlock {
    std::vector<MaterialNameIds> materials;
    int lighting[5] = {50, 50, 50, 100, 0};
};
// None when the block is shorter than 24 + 24 n bytes.
std::optional<MaterialBlock> ReadMaterialBlock(const std::vector<uint8_t>& data);

// Writers of the same layouts, for meshes the editor makes, read back by the readers above as
// they were given. A type-2 geometry names its material block (0: none, with the no-material
// word set); each polygon gets its plane from its first three corners and no flags, the count
// the reader skips holds the number of triangles, and the unread words are 0.
std::vector<uint8_t> EncodeGeometry2Block(const Geometry2Block& geometry, BlockHandle material);
std::vector<uint8_t> EncodeMapping2Block(BlockHandle material);
// The unread words of every material are 0.
std::vector<uint8_t> EncodeMaterialBlock(const MaterialBlock& block);

}  // namespace korvex
