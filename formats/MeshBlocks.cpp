#include "formats/MeshBlocks.h"

#include "formats/ByteReader.h"
#include "formats/ByteWriter.h"

namespace korvex {

namespace {

constexpr size_t kGeometry1CountsOffset = 12;
constexpr size_t kGeometry1DataOffset = 40;
constexpr size_t kGeometry2PivotOffset = 12;
constexpr size_t kGeometry2CountsOffset = 24;
constexpr size_t kGeometry2PolygonCountOffset = 40;
constexpr size_t kGeometry2DataOffset = 44;
constexpr size_t kMaterialRecordBytes = 24;  // three name ids and three unread words
constexpr size_t kLightingBytes = 20;

}  // namespace

std::optional<Mapping1Block> ReadMapping1Block(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    Mapping1Block m;
    m.materialHandle = r.U32();
    const uint32_t uvCount = r.U32();
    const uint32_t faceCount = r.U32();
    if (!r.Ok() || 8ull * uvCount + 16ull * faceCount > r.Remaining()) return std::nullopt;
    m.uvs.resize(size_t{uvCount} * 2);
    for (float& f : m.uvs) f = r.F32();
    m.faceUvs.resize(size_t{faceCount} * 3);
    for (uint32_t& t : m.faceUvs) t = r.U32();
    m.faceMaterials.resize(faceCount);
    for (int32_t& mat : m.faceMaterials) mat = r.I32();
    if (!r.Ok()) return std::nullopt;
    return m;
}

std::optional<Geometry1Block> ReadGeometry1Block(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    r.Seek(kGeometry1CountsOffset);
    const uint32_t vertexCount = r.U32();
    const uint32_t faceCount = r.U32();
    r.Seek(kGeometry1DataOffset);
    if (!r.Ok() || 12ull * vertexCount + 60ull * faceCount > r.Remaining()) return std::nullopt;
    Geometry1Block g;
    g.positions.resize(vertexCount);
    for (Vec3& p : g.positions) p = ReadVec3(r);
    g.faces.resize(size_t{faceCount} * 3);
    for (uint32_t& v : g.faces) v = r.U32();
    r.Skip(size_t{faceCount} * 12);
    g.normals.resize(size_t{faceCount} * 3);
    for (Vec3& n : g.normals) n = ReadVec3(r);
    if (!r.Ok()) return std::nullopt;
    return g;
}

std::optional<Geometry2Block> ReadGeometry2Block(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    Geometry2Block g;
    r.Seek(kGeometry2PivotOffset);
    g.pivot = ReadVec3(r);
    r.Seek(kGeometry2CountsOffset);
    const uint32_t positionCount = r.U32();
    const uint32_t vertexCount = r.U32();
    const uint32_t cornerCount = r.U32();
    r.Seek(kGeometry2PolygonCountOffset);
    const uint32_t polygonCount = r.U32();
    r.Seek(kGeometry2DataOffset);
    if (!r.Ok() || 12ull * positionCount + 32ull * vertexCount + 4ull * cornerCount + 40ull * polygonCount >
                       r.Remaining())
        return std::nullopt;
    g.positions.resize(positionCount);
    for (Vec3& p : g.positions) p = ReadVec3(r);
    g.vertices.resize(vertexCount);
    for (Geometry2Block::VertexRecord& v : g.vertices) {
        v.position = r.U32();
        v.normal = ReadVec3(r);
        v.u = r.F32();
        v.v = r.F32();
        r.Skip(8);
    }
    g.corners.resize(cornerCount);
    for (uint32_t& c : g.corners) c = r.U32();
    g.polygons.resize(polygonCount);
    for (Geometry2Block::Polygon& p : g.polygons) {
        p.cornerCount = r.U32();
        p.firstCorner = r.U32();
        r.Skip(16);
        p.material = r.I32();
        r.Skip(12);
    }
    if (!r.Ok()) return std::nullopt;
    return g;
}

std::optional<BlockHandle> ReadMapping2Block(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    const BlockHandle materialHandle = r.U32();
    if (!r.Ok()) return std::nullopt;
    return materialHandle;
}

namespace {

constexpr size_t kMaterialHandleOffset = 0;

BlockHandle MaterialHandleOf(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    r.Seek(kMaterialHandleOffset);
    const BlockHandle handle = r.U32();
    return r.Ok() ? handle : 0;
}

}  // namespace

BlockHandle MappingMaterialHandle(const std::vector<uint8_t>& data) {
    return MaterialHandleOf(data);
}

void SetMappingMaterialHandle(std::vector<uint8_t>& data, BlockHandle material) {
    OverwriteU32(data, kMaterialHandleOffset, material);
}

BlockHandle Geometry2MaterialHandle(const std::vector<uint8_t>& data) {
    return MaterialHandleOf(data);
}

void SetGeometry2Material(std::vector<uint8_t>& data, BlockHandle material) {
    OverwriteU32(data, kMaterialHandleOffset, material);
    OverwriteU32(data, kGeometryTypeWordOffset, material ? 0u : 1u);
}

std::optional<MaterialBlock> ReadMaterialBlock(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    const uint32_t count = r.U32();
    if (!r.Ok() || !r.CanRead(count, kMaterialRecordBytes) ||
        r.Remaining() - size_t{count} * kMaterialRecordBytes < kLightingBytes)
        return std::nullopt;
    MaterialBlock block;
    block.materials.resize(count);
    for (MaterialNameIds& ids : block.materials) ids.texture = r.U32();
    for (MaterialNameIds& ids : block.materials) ids.opacity = r.U32();
    for (MaterialNameIds& ids : block.materials) ids.bump = r.U32();
    r.Skip(size_t{count} * 12);
    for (int& word : block.lighting) word = static_cast<int>(r.U32());
    if (!r.Ok()) return std::nullopt;
    return block;
}

}  // namespace korvex
