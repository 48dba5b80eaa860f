/*
 * Turns the bytes of mapping, geometry and material blocks into structs, and builds type-2
 * geometry, type-2 mapping and material blocks from structs. A decoder reads its counts first,
 * weighs them against the bytes left, and only then sizes its arrays and fills them in file order.
 * An encoder writes the same order and record sizes, so a changed skip or width in one needs the
 * same change in the other. The handle functions work on single words of the raw bytes, so a block
 * can be repointed without decoding it.
 */
#include "formats/MeshBlocks.h"

#include "formats/ByteReader.h"
#include "formats/ByteWriter.h"

#include <cmath>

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
    // A coordinate takes 8 bytes and a face 16: three indices and a material number. With 4
    // coordinates and 2 faces, 32 + 32 = 64 bytes must follow the 12-byte head. The ull factors
    // keep the sum in 64 bits, where two 32-bit counts cannot overflow it.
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
    // The 60 bytes of a face are 12 of vertex indices, 12 that are skipped and 36 of normals.
    if (!r.Ok() || 12ull * vertexCount + 60ull * faceCount > r.Remaining()) return std::nullopt;
    Geometry1Block g;
    g.positions.resize(vertexCount);
    for (Vec3& p : g.positions) p = ReadVec3(r);
    g.faces.resize(size_t{faceCount} * 3);
    for (uint32_t& v : g.faces) v = r.U32();
    // The skipped bytes lie between the index array and the normals as one run for all faces, so
    // they are stepped over once here and not inside a loop.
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
    // The three counts end at 36. The word there is passed over, which is why the polygon count
    // needs its own seek to 40.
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
        // 24 bytes of the record have been read; these 8 complete the 32 that the size check above
        // counts for a vertex.
        r.Skip(8);
    }
    g.corners.resize(cornerCount);
    for (uint32_t& c : g.corners) c = r.U32();
    g.polygons.resize(polygonCount);
    for (Geometry2Block::Polygon& p : g.polygons) {
        p.cornerCount = r.U32();
        p.firstCorner = r.U32();
        // Here lie the plane's normal and distance, 12 + 4 bytes, which the encoder works out
        // again from the corners. With the 12 bytes after the material a polygon takes 8 + 16 + 4
        // + 12 = 40.
        r.Skip(16);
        p.material = r.I32();
        r.Skip(12);
    }
    if (!r.Ok()) return std::nullopt;
    // Position, vertex and corner numbers are returned as stored. The check above covers sizes,
    // not index ranges, so code that follows these numbers must test them first.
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

// A result of 0 can mean a stored 0 or data too short for the word; callers cannot tell the two
// apart.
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
    // Word 1 has to change together with the handle: GeometryTypeOf reads it to recognise a type-2
    // mesh when the object has no mapping.
    OverwriteU32(data, kGeometryTypeWordOffset, material ? 0u : 1u);
}

std::optional<MaterialBlock> ReadMaterialBlock(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    const uint32_t count = r.U32();
    // The order of the tests matters: CanRead first proves that the records fit, so the
    // subtraction after it cannot wrap below zero. Two materials need 4 + 48 + 20 = 72 bytes.
    if (!r.Ok() || !r.CanRead(count, kMaterialRecordBytes) ||
        r.Remaining() - size_t{count} * kMaterialRecordBytes < kLightingBytes)
        return std::nullopt;
    MaterialBlock block;
    block.materials.resize(count);
    // Ids are stored by kind, not by material: for two materials the words run texture 0, texture
    // 1, opacity 0, opacity 1, bump 0, bump 1. Joining the three loops into one would mix them up.
    for (MaterialNameIds& ids : block.materials) ids.texture = r.U32();
    for (MaterialNameIds& ids : block.materials) ids.opacity = r.U32();
    for (MaterialNameIds& ids : block.materials) ids.bump = r.U32();
    r.Skip(size_t{count} * 12);
    for (int& word : block.lighting) word = static_cast<int>(r.U32());
    if (!r.Ok()) return std::nullopt;
    return block;
}

std::vector<uint8_t> EncodeGeometry2Block(const Geometry2Block& geometry, BlockHandle material) {
    const Geometry2Block& g = geometry;
    uint32_t triangles = 0;
    // A polygon of n corners counts as n - 2 triangles, so one with 4 corners and one with 5 give
    // 2 + 3 = 5. The test keeps the unsigned subtraction from wrapping for fewer than 3 corners.
    for (const Geometry2Block::Polygon& p : g.polygons)
        if (p.cornerCount >= 3) triangles += p.cornerCount - 2;
    ByteWriter w;
    w.Reserve(kGeometry2DataOffset + 12 * g.positions.size() + 32 * g.vertices.size() + 4 * g.corners.size() +
              40 * g.polygons.size());
    w.U32(material);
    w.U32(material ? 0u : 1u);
    // A filler word that brings the pivot to offset 12, where the reader seeks it.
    w.U32(0);
    WriteVec3(w, g.pivot);
    w.U32(static_cast<uint32_t>(g.positions.size()));
    w.U32(static_cast<uint32_t>(g.vertices.size()));
    w.U32(static_cast<uint32_t>(g.corners.size()));
    w.U32(triangles);
    w.U32(static_cast<uint32_t>(g.polygons.size()));
    for (const Vec3& p : g.positions) WriteVec3(w, p);
    for (const Geometry2Block::VertexRecord& v : g.vertices) {
        w.U32(v.position);
        WriteVec3(w, v.normal);
        w.F32(v.u);
        w.F32(v.v);
        w.Zeros(8);
    }
    for (uint32_t c : g.corners) w.U32(c);
    // A corner's position, (0, 0, 0) for one that names none.
    auto positionOf = [&g](size_t corner) {
        // Two lookups lead from a corner to its position, through the corner list and then the
        // vertex record; each index is tested because the caller's geometry may hold numbers out
        // of range.
        if (corner >= g.corners.size()) return Vec3{};
        const uint32_t record = g.corners[corner];
        if (record >= g.vertices.size()) return Vec3{};
        const uint32_t position = g.vertices[record].position;
        return position < g.positions.size() ? g.positions[position] : Vec3{};
    };
    for (const Geometry2Block::Polygon& p : g.polygons) {
        w.U32(p.cornerCount);
        w.U32(p.firstCorner);
        Vec3 normal;
        float distance = 0.0f;
        if (p.cornerCount >= 3) {
            const size_t first = p.firstCorner;
            const Vec3 a = positionOf(first), b = positionOf(first + 1), c = positionOf(first + 2);
            // Corners (0,0,2), (1,0,2) and (0,1,2) give the cross product (0,0,1), so the normal
            // is (0,0,1) and the distance 2.
            const Vec3 cross = Cross(Subtract(b, a), Subtract(c, a));
            const float length = Length(cross);
            // Three corners on one line have a zero cross product, and huge or NaN coordinates
            // give a length that is not finite. Dividing by either would put unusable numbers in
            // the file, so such a polygon keeps its initial normal and distance 0.
            if (length > 0.0f && std::isfinite(length)) {
                normal = Scale(cross, 1.0f / length);
                distance = Dot(normal, a);
            }
        }
        WriteVec3(w, normal);
        w.F32(distance);
        w.I32(p.material);
        w.Zeros(12);
    }
    return w.Take();
}

std::vector<uint8_t> EncodeMapping2Block(BlockHandle material) {
    ByteWriter w;
    w.U32(material);
    return w.Take();
}

std::vector<uint8_t> EncodeMaterialBlock(const MaterialBlock& block) {
    ByteWriter w;
    w.Reserve(4 + kMaterialRecordBytes * block.materials.size() + kLightingBytes);
    w.U32(static_cast<uint32_t>(block.materials.size()));
    for (const MaterialNameIds& ids : block.materials) w.U32(ids.texture);
    for (const MaterialNameIds& ids : block.materials) w.U32(ids.opacity);
    for (const MaterialNameIds& ids : block.materials) w.U32(ids.bump);
    w.Zeros(12 * block.materials.size());
    for (int word : block.lighting) w.U32(static_cast<uint32_t>(word));
    return w.Take();
}

}  // namespace korvex
