/*
 * Builds small .3ds files with Writer3ds and checks the resulting bytes. The writer is driven by
 * nested begin and end calls between Open and Close, after which Take hands over the bytes;
 * OneTriangleFile runs through a full sequence. Most tests parse the bytes into a tree of chunks
 * and look at ids, lengths and values at fixed offsets. The cases beyond the plain file are the
 * default mesh matrix, a refused nested object and counts that do not fit the format.
 */
#include <gtest/gtest.h>

#include <functional>

#include "export/Writer3ds.h"
#include "support/Chunks3ds.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::Chunk3ds;
using test::F32At;
using test::U16At;
using test::U32At;

// One object of three points, one face and one material group, placed once, as the export
// writes it.
std::vector<uint8_t> OneTriangleFile(bool withMeshMatrix) {
    Writer3ds w;
    w.Open();
    w.BeginMeshData();
    w.BeginMaterial("m0012-00");
    w.MaterialColors({255, 255, 255}, {255, 255, 255}, {0, 0, 0});
    w.TextureMap("00012t2.bmp");
    w.EndMaterial();
    w.BeginObject("o0012");
    w.BeginTriMesh();
    w.Points({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    w.TexVerts({{0, 0}, {1, 0}, {0, 1}});
    // Vertex indices lie flat, three to a face. FaceMaterial lists face numbers and must come
    // before EndFaces, because its chunk belongs inside the face list.
    w.BeginFaces({0, 1, 2});
    w.FaceMaterial("m0012-00", {0});
    w.EndFaces();
    if (withMeshMatrix) w.MeshMatrix({5, 6, 7});
    w.EndTriMesh();
    w.EndObject();
    w.EndMeshData();
    w.BeginKeyframer();
    // The node's own name comes first, then the object it places, which must be a name given to
    // BeginObject.
    w.BeginNode("i0003", "o0012");
    w.PositionKey({1, 2, 3});
    w.ScaleKey({2, 2, 2});
    w.RotationKey(-1.5f, {0, 0, 1});
    w.EndNode();
    w.EndKeyframer();
    w.Close();
    EXPECT_TRUE(w.Ok()) << w.Error();
    return w.Take();
}

TEST(Writer3ds, OneTriangleFileHasTheChunkTreeAndSizesOfTheFormat) {
    const std::vector<uint8_t> bytes = OneTriangleFile(true);
    const Chunk3ds main = test::ParseFile3ds(bytes);
    ASSERT_EQ(main.Ids(), (std::vector<uint16_t>{0x0002, 0x3D3D, 0xB000}));
    // A chunk length includes its own 6-byte header, a 2-byte id and a 4-byte length, so one
    // 32-bit value makes 10.
    EXPECT_EQ(main.children[0].length, 10u);
    EXPECT_EQ(U32At(bytes, main.children[0].dataStart), 3u);

    const Chunk3ds& mesh = main.children[1];
    ASSERT_EQ(mesh.Ids(), (std::vector<uint16_t>{0x3D3E, 0xAFFF, 0x4000}));
    EXPECT_EQ(mesh.children[0].length, 10u);

    const Chunk3ds& material = mesh.children[1];
    ASSERT_EQ(material.Ids(), (std::vector<uint16_t>{0xA000, 0xA010, 0xA020, 0xA030, 0xA200}));
    EXPECT_EQ(test::CString3ds(bytes, material.children[0].dataStart), "m0012-00");
    // Children 1 to 3 are the ambient, diffuse and specular colours; only the last was given as
    // black. Each is stored twice, in two chunks of 6 + 3 bytes.
    for (size_t c = 1; c <= 3; ++c) {
        const Chunk3ds& colour = material.children[c];
        ASSERT_EQ(colour.Ids(), (std::vector<uint16_t>{0x0011, 0x0012}));
        const uint8_t expected = c == 3 ? 0 : 255;
        for (const Chunk3ds& rgb : colour.children) {
            ASSERT_EQ(rgb.length, 9u);
            for (size_t k = 0; k < 3; ++k) EXPECT_EQ(bytes[rgb.dataStart + k], expected);
        }
    }
    const Chunk3ds& map = material.children[4];
    ASSERT_EQ(map.Ids(), (std::vector<uint16_t>{0x0030, 0xA300}));
    EXPECT_EQ(U16At(bytes, map.children[0].dataStart), 100u);
    EXPECT_EQ(test::CString3ds(bytes, map.children[1].dataStart), "00012t2.bmp");

    const Chunk3ds& object = mesh.children[2];
    EXPECT_EQ(test::CString3ds(bytes, object.dataStart), "o0012");
    ASSERT_EQ(object.Ids(), (std::vector<uint16_t>{0x4100}));
    const Chunk3ds& tri = object.children[0];
    ASSERT_EQ(tri.Ids(), (std::vector<uint16_t>{0x4110, 0x4140, 0x4120, 0x4160}));
    // Header, 16-bit count, then three points of 12 bytes. The offset 2 + 12 below skips the count
    // and the first point and reads x of the second.
    EXPECT_EQ(tri.children[0].length, 6u + 2 + 36);
    EXPECT_EQ(U16At(bytes, tri.children[0].dataStart), 3u);
    EXPECT_EQ(F32At(bytes, tri.children[0].dataStart + 2 + 12), 1.0f);
    EXPECT_EQ(tri.children[1].length, 6u + 2 + 24);
    const Chunk3ds& faces = tri.children[2];
    const uint32_t group = 6 + 9 + 2 + 2;         // header, "m0012-00\0", count, one index
    // The 8 bytes are one face: three 16-bit indices and a flag word, which is 7 when all three
    // edges are visible.
    EXPECT_EQ(faces.length, 6u + 2 + 8 + group);  // the group lies inside the face list
    const size_t f = faces.dataStart;
    EXPECT_EQ(U16At(bytes, f), 1u);
    EXPECT_EQ((std::vector<uint16_t>{U16At(bytes, f + 2), U16At(bytes, f + 4), U16At(bytes, f + 6),
                                     U16At(bytes, f + 8)}),
              (std::vector<uint16_t>{0, 1, 2, 7}));
    ASSERT_EQ(faces.Ids(), (std::vector<uint16_t>{0x4130}));
    EXPECT_EQ(test::CString3ds(bytes, faces.children[0].dataStart), "m0012-00");
    EXPECT_EQ(U16At(bytes, faces.children[0].dataStart + 9), 1u);
    EXPECT_EQ(tri.children[3].length, 54u);

    const Chunk3ds& keys = main.children[2];
    ASSERT_EQ(keys.Ids(), (std::vector<uint16_t>{0xB00A, 0xB008, 0xB009, 0xB002}));
    // Header, revision, a name of one byte and the length in frames, which therefore sits at
    // offset 3.
    EXPECT_EQ(keys.children[0].length, 6u + 2 + 1 + 4);
    EXPECT_EQ(U16At(bytes, keys.children[0].dataStart), 5u);
    EXPECT_EQ(U32At(bytes, keys.children[0].dataStart + 3), 1u);
    EXPECT_EQ(U32At(bytes, keys.children[1].dataStart + 4), 1u);
    const Chunk3ds& node = keys.children[3];
    // The test calls ScaleKey before RotationKey, and the chunks keep that order.
    ASSERT_EQ(node.Ids(), (std::vector<uint16_t>{0xB030, 0xB010, 0xB011, 0xB020, 0xB022, 0xB021}));
    // The object name takes 6 bytes with its zero, followed by two flag words and the parent,
    // where 0xFFFF means none.
    const size_t header = node.children[1].dataStart;
    EXPECT_EQ(test::CString3ds(bytes, header), "o0012");
    EXPECT_EQ(U16At(bytes, header + 6), 0x4000u);
    EXPECT_EQ(U16At(bytes, header + 8), 0u);
    EXPECT_EQ(U16At(bytes, header + 10), 0xFFFFu);
    EXPECT_EQ(test::CString3ds(bytes, node.children[2].dataStart), "i0003");
    const Chunk3ds& position = node.children[3];
    // The 20 bytes are a track header of 10, the key count of 4, and the key's frame number and
    // spline flags of 4 + 2.
    EXPECT_EQ(position.length, 6u + 20 + 12);
    EXPECT_EQ(U32At(bytes, position.dataStart + 10), 1u);  // one key
    EXPECT_EQ(F32At(bytes, position.dataStart + 20 + 8), 3.0f);
    // The angle is stored first, then the axis, so the axis z lies at 20 + 4 + 8.
    const Chunk3ds& rotation = node.children[5];
    EXPECT_EQ(rotation.length, 6u + 20 + 16);
    EXPECT_EQ(F32At(bytes, rotation.dataStart + 20), -1.5f);
    EXPECT_EQ(F32At(bytes, rotation.dataStart + 32), 1.0f);
}

// The matrix chunk must appear exactly once in either case: EndTriMesh supplies identity axes and
// a zero translation if MeshMatrix was not called, and adds nothing if it was.
TEST(Writer3ds, EndTriMeshWritesTheIdentityMatrixOnlyWhenNoneWasWritten) {
    struct Case {
        bool withMeshMatrix;
        float translation[3];
    };
    for (const Case c : {Case{false, {0, 0, 0}}, Case{true, {5, 6, 7}}}) {
        const std::vector<uint8_t> bytes = OneTriangleFile(c.withMeshMatrix);
        const Chunk3ds main = test::ParseFile3ds(bytes);
        const Chunk3ds& tri = main.children[1].children[2].children[0];
        const std::vector<const Chunk3ds*> matrices = tri.All(0x4160);
        ASSERT_EQ(matrices.size(), 1u) << c.withMeshMatrix;
        const size_t m = matrices[0]->dataStart;
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        for (size_t k = 0; k < 9; ++k) EXPECT_EQ(F32At(bytes, m + 4 * k), identity[k]);
        // The translation follows the nine axis floats, hence the 36 bytes.
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(F32At(bytes, m + 36 + 4 * k), c.translation[k]);
    }
}

// The refused call must leave the first object open, so the one EndObject below closes it and
// third can start.
TEST(Writer3ds, ASecondBeginObjectIsRefusedOnStandardOutputAndWritesNothing) {
    Writer3ds w;
    w.Open();
    w.BeginMeshData();
    w.BeginObject("first");
    const size_t before = w.Bytes().size();
    testing::internal::CaptureStdout();
    w.BeginObject("second");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Must end object yourself before starting new one.\n");
    EXPECT_EQ(w.Bytes().size(), before);
    w.EndObject();
    w.BeginObject("third");  // allowed again after the close
    w.EndObject();
    w.EndMeshData();
    w.Close();
    const std::vector<uint8_t> bytes = w.Take();
    const Chunk3ds main = test::ParseFile3ds(bytes);
    const std::vector<const Chunk3ds*> objects = main.children[1].All(0x4000);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(test::CString3ds(bytes, objects[0]->dataStart), "first");
    EXPECT_EQ(test::CString3ds(bytes, objects[1]->dataStart), "third");
}

// Counts and vertex indices are stored in 16 bits, so 65535 is the largest. Written anyway, vertex
// 65536 would wrap to 0 and give a wrong but readable file.
TEST(Writer3ds, CountsTheFormatCannotHoldMakeTheFileUnusable) {
    const std::vector<Vec3> manyPoints(65536);
    const std::vector<uint32_t> oneFaceOnVertex65536 = {0, 1, 65536};
    struct Case {
        const char* what;
        std::function<void(Writer3ds&)> write;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"points", [&](Writer3ds& w) { w.Points(manyPoints); },
         "65536 points; a .3ds mesh holds at most 65535"},
        {"texture coordinates", [](Writer3ds& w) { w.TexVerts(std::vector<TexCoord>(70000)); },
         "70000 texture coordinates; a .3ds mesh holds at most 65535"},
        {"faces", [](Writer3ds& w) { w.BeginFaces(std::vector<uint32_t>(65536 * 3)); },
         "65536 faces; a .3ds mesh holds at most 65535"},
        {"vertex index", [&](Writer3ds& w) { w.BeginFaces(oneFaceOnVertex65536); },
         "a face names vertex 65536; a .3ds face can name at most 65535"},
        {"group", [](Writer3ds& w) { w.FaceMaterial("m", std::vector<uint32_t>(65536)); },
         "65536 faces in one material; a .3ds mesh holds at most 65535"},
    };
    for (const Case& c : cases) {
        // A fresh writer for each case is first taken to the limit itself and found good, so the
        // failure comes from the one call under test.
        Writer3ds w;
        w.Open();
        w.Points(std::vector<Vec3>(65535));  // the most there may be
        EXPECT_TRUE(w.Ok()) << c.what;
        c.write(w);
        EXPECT_FALSE(w.Ok()) << c.what;
        EXPECT_EQ(w.Error(), c.error);
    }
}

}  // namespace
}  // namespace korvex
