/*
 * Encodes small records with the writer functions and checks the bytes at offsets worked out by
 * hand, so a wrong writer cannot pass merely because a reader shares its mistake. Sizes are
 * spelled as sums of headers and tables, which makes the assertions a map of the layouts. Region
 * and object blocks also go through the program's own readers, and the last test reuses its
 * encoded mappings to check how the geometry type is chosen.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstring>
#include <vector>

#include "formats/ObjectRecords.h"
#include "testdata/LevelWriter.h"

namespace korvex {
namespace {

using test::F32At;
using test::U32At;

// A region is a 4-byte count, 44-byte records and a closing 4-byte handle: 96 bytes for two
// records. The second record therefore starts at 48, with its nameId at 52.
TEST(RecordWriter, RegionHoldsCountRecordsAndTheValueTableHandle) {
    writer::PlacementDesc a;
    a.objectHandle = 0x80000005u;
    a.nameId = 48;
    a.position = {1, 2, 3};
    a.rotation = {0.1f, 0.2f, 0.3f};
    a.scale = 2;
    a.valueGroup = 17;
    a.hasValues = 1;
    writer::PlacementDesc b;
    b.nameId = 64;
    const std::vector<uint8_t> r = writer::EncodeRegion({a, b}, 0x80000001u);
    // The size is an ASSERT because the reads below index into the buffer; a short one has to end
    // the test here.
    ASSERT_EQ(r.size(), 8u + 44u * 2u);
    EXPECT_EQ(U32At(r, 0), 2u);
    EXPECT_EQ(U32At(r, 4), 0x80000005u);
    EXPECT_EQ(U32At(r, 8), 48u);
    EXPECT_FLOAT_EQ(F32At(r, 4 + 16), 3.0f);
    EXPECT_FLOAT_EQ(F32At(r, 4 + 28), 0.3f);
    EXPECT_FLOAT_EQ(F32At(r, 4 + 32), 2.0f);
    EXPECT_EQ(U32At(r, 4 + 36), 17u);
    EXPECT_EQ(U32At(r, 4 + 40), 1u);
    EXPECT_EQ(U32At(r, 4 + 44 + 4), 64u);
    EXPECT_EQ(U32At(r, 4 + 88), 0x80000001u);

    auto records = ReadRegionBlock(r);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2u);
    EXPECT_EQ((*records)[0].handle, 0x80000005u);
    EXPECT_EQ((*records)[0].valueGroupPosition, 17u);
}

// After a 40-byte header come 12 bytes per vertex, 24 per face whose first table holds the vertex
// indices, and 36 per face for three corner normals. Four vertices and two faces make 40 + 48 +
// 120 = 208 bytes.
TEST(RecordWriter, GeometryTypeOneLaysOutVerticesFacesAndCornerNormals) {
    writer::Geometry1Desc g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    g.faces = {{{0, 1, 2}}, {{0, 3, 1}}};
    const std::vector<uint8_t> b = writer::EncodeGeometry1(g);
    const size_t v = 4, f = 2;
    ASSERT_EQ(b.size(), 40 + 12 * v + 60 * f);
    EXPECT_EQ(U32At(b, 4), 0u);
    EXPECT_EQ(U32At(b, 12), v);
    EXPECT_EQ(U32At(b, 16), f);
    EXPECT_FLOAT_EQ(F32At(b, 40 + 12 * 3 + 8), 1.0f);
    EXPECT_EQ(U32At(b, 40 + 12 * v + 12 + 4), 3u);
    // Without given normals each corner gets its face's: +z for the first, +y for the second.
    const size_t normals = 40 + 12 * v + 24 * f;
    EXPECT_FLOAT_EQ(F32At(b, normals + 8), 1.0f);
    // 36 skips the first face's normals, 24 two corners of the second face and 4 the x component.
    // That face is {0, 3, 1}, and (0,0,1) x (1,0,0) gives +y.
    EXPECT_FLOAT_EQ(F32At(b, normals + 36 + 24 + 4), 1.0f);

    g.headerWords[1] = 1;
    EXPECT_EQ(U32At(writer::EncodeGeometry1(g), 4), 1u);
}

TEST(RecordWriter, GeometryTypeTwoLaysOutHeaderTablesAndPolygons) {
    writer::Geometry2Desc g;
    g.materialHandle = 0x80000009u;
    g.pivot = {0.5f, 0, 0};
    g.positions = {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}, {0.5f, 1.5f, 2}};
    for (uint32_t i = 0; i < 5; ++i) g.vertices.push_back({i, {0, 0, 1}, float(i), 0});
    g.AddPolygon({0, 1, 2, 3}, 1, 0x10);
    g.AddPolygon({0, 2, 4, 3, 1}, 0);
    g.AddPolygon({0, 1}, 0);  // too few corners: no triangles
    // A polygon of n corners counts as n - 2 triangles, so 4 and 5 corners give 2 and 3. The
    // two-cornered one adds none but is still stored: the corner table has 4 + 5 + 2 = 11 entries
    // and the polygon count is 3.
    EXPECT_EQ(writer::TriangleCount(g), 2u + 3u);
    const std::vector<uint8_t> b = writer::EncodeGeometry2(g);

    const size_t p = 5, v = 5, l = 11, q = 3;
    ASSERT_EQ(b.size(), 44 + 12 * p + 32 * v + 4 * l + 40 * q);
    EXPECT_EQ(U32At(b, 0), 0x80000009u);
    EXPECT_EQ(U32At(b, 4), 0u);
    EXPECT_FLOAT_EQ(F32At(b, 12), 0.5f);
    EXPECT_EQ(U32At(b, 24), p);
    EXPECT_EQ(U32At(b, 28), v);
    EXPECT_EQ(U32At(b, 32), l);
    EXPECT_EQ(U32At(b, 40), q);
    const size_t verts = 44 + 12 * p;
    EXPECT_EQ(U32At(b, verts + 32 * 2), 2u);
    EXPECT_FLOAT_EQ(F32At(b, verts + 32 * 2 + 16), 2.0f);
    const size_t corners = verts + 32 * v;
    EXPECT_EQ(U32At(b, corners + 4 * 6), 4u);
    const size_t polys = corners + 4 * l;
    EXPECT_EQ(U32At(b, polys + 40), 5u);
    EXPECT_EQ(U32At(b, polys + 40 + 4), 4u);
    // The polygon lies in z = 2 facing +z, so the stored distance is normal times point, +2, and
    // not its negative.
    EXPECT_FLOAT_EQ(F32At(b, polys + 8 + 8), 1.0f);   // plane normal z
    EXPECT_FLOAT_EQ(F32At(b, polys + 8 + 12), 2.0f);  // plane distance
    EXPECT_EQ(U32At(b, polys + 24), 1u);
    EXPECT_EQ(U32At(b, polys + 28), 0x10u);
}

TEST(RecordWriter, MappingsMaterialsAndObjectBlocks) {
    writer::Mapping1Desc m;
    m.materialHandle = 0x80000003u;
    m.uvs = {{{0, 0}}, {{1, 0}}, {{0.25f, 0.75f}}};
    m.faceUvs = {{{0, 1, 2}}, {{2, 1, 0}}};
    m.faceMaterials = {1};
    const std::vector<uint8_t> mb = writer::EncodeMapping1(m);
    ASSERT_EQ(mb.size(), 12u + 8 * 3 + 12 * 2 + 4 * 2);
    EXPECT_EQ(U32At(mb, 4), 3u);
    EXPECT_EQ(U32At(mb, 8), 2u);
    EXPECT_FLOAT_EQ(F32At(mb, 12 + 8 * 2 + 4), 0.75f);
    EXPECT_EQ(U32At(mb, 12 + 24 + 12), 2u);
    EXPECT_EQ(U32At(mb, 12 + 24 + 24), 1u);
    EXPECT_EQ(U32At(mb, 12 + 24 + 28), 0u);  // padded

    const std::vector<uint8_t> m2 = writer::EncodeMapping2(0x80000003u);
    ASSERT_EQ(m2.size(), 4u);

    writer::MaterialBlockDesc mat;
    mat.materials = {{16, 32, 48}, {64, 64, 64}};
    mat.lighting = {1, 2, 3, 4, 5};
    const std::vector<uint8_t> t = writer::EncodeMaterial(mat);
    const size_t n = 2;
    ASSERT_EQ(t.size(), 4 + 24 * n + 20);
    EXPECT_EQ(U32At(t, 0), n);
    // The table is stored by column, not by material: the first value of both materials, then the
    // second values, then the third. With n = 2 these columns start at 4, 12 and 20.
    EXPECT_EQ(U32At(t, 4 + 4), 64u);
    EXPECT_EQ(U32At(t, 4 + 4 * n), 32u);
    EXPECT_EQ(U32At(t, 4 + 8 * n), 48u);
    EXPECT_EQ(U32At(t, 4 + 24 * n + 16), 5u);

    const std::vector<uint8_t> o = writer::EncodeObjectBlock(80, 0x80000002u, 0);
    auto header = ReadObjectBlockHeader(o);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->nameId, 80u);
    EXPECT_EQ(header->geometryHandle, 0x80000002u);

    // The type decision: a 4-byte mapping is type 2, a longer one type 1; without a mapping,
    // word 1 of the geometry decides.
    writer::Geometry1Desc g1;
    writer::Geometry2Desc g2;
    g2.noMaterial = 1;
    const std::vector<uint8_t> geo1 = writer::EncodeGeometry1(g1), geo2 = writer::EncodeGeometry2(g2);
    // The mapped cases pair a mapping with a geometry of the other type, so they pass only if the
    // mapping's size outranks the geometry. geo2 was encoded with noMaterial set, which is what
    // makes the bare case come out as type 2.
    ObjectBlockHeader mapped{80, 2, 3}, bare{80, 2, 0};
    EXPECT_EQ(GeometryTypeOf(mapped, &m2, &geo1), 2);
    EXPECT_EQ(GeometryTypeOf(mapped, &mb, &geo2), 1);
    EXPECT_EQ(GeometryTypeOf(bare, nullptr, &geo2), 2);
    EXPECT_EQ(GeometryTypeOf(bare, nullptr, &geo1), 1);
}

}  // namespace
}  // namespace korvex
