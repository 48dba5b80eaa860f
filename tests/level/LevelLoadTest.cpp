/*
 * Turns small hand-made levels into bytes, feeds them to the level loader and compares the
 * resulting models, instances, counters, log text and messages with worked values. LevelFixture
 * holds the writer's state: its Add helpers append blocks and images, Place queues region records,
 * and Images encodes it all into the three file images. From there Load runs the whole level load,
 * while BuildOnly loads just the container and the texture directory and builds one model. Both
 * act on the fixture's one session, so a later step sees what an earlier one left in it. An object
 * has to be added before the container is encoded, because later additions are not in the encoded
 * bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "formats/BlockContainer.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/ModelBuilder.h"
#include "support/TestSupport.h"
#include "testdata/LevelWriter.h"
#include "ui/Log.h"

namespace korvex {
namespace {

using V = writer::ValueNodeDesc;

constexpr uint32_t kFlags = writer::kAddedFlag;
// Block type numbers passed to AddBlock by the helpers below. A mesh is spread over several blocks
// of these types that refer to each other by handle, with the object block as the entry point.
constexpr uint32_t kGeometryBlock = 5, kMappingBlock = 6, kMaterialBlock = 7;

// A level made with the writer, loaded through InitModelsFromMemory.
class LevelFixture : public ::testing::Test {
protected:
    // Google Test makes a new fixture for each TEST_F, so the trace, the session and the writer
    // start fresh there. Inside one test they are shared, which is why loops over cases clear
    // trace.text, ui.messages or the models themselves.
    test::DebugCapture trace;
    test::ScriptedUi ui;
    // Members are constructed in declaration order, and the session takes ui by name here, so ui
    // has to stay declared above it.
    Session session{ui, Settings("unused.ini")};
    writer::ContainerBuilder grf;
    writer::TextureSetDesc textures;
    // records and recordValues run in parallel: entry i of one belongs to entry i of the other.
    // Place pushes to both, and Images indexes both with the same i, so a record pushed to one
    // alone would shift the values of those after it.
    std::vector<writer::PlacementDesc> records;
    std::vector<std::optional<V>> recordValues;

    LevelDatabase& level() { return session.level; }
    // The level's three files, "l.grf", "l.pid" and "l.swp", in dir.
    void NameFilesIn(const test::TempDir& dir) {
        level().grfPath = dir.File("l.grf");
        level().pidPath = dir.File("l.pid");
        level().swpPath = dir.File("l.swp");
    }

    // An image of the given size found under TextureKey(diffuse, a, second).
    int AddImage(const std::string& a, const std::string& second, float diffuse = 1.0f, uint32_t size = 4,
                 bool transparent = false, bool bump = false, uint32_t flags = 0, int copies = 0) {
        // Both names go into the container's name table here, so an image can be named even when
        // no material or placement has interned its names yet.
        grf.InternName(a);
        grf.InternName(second);
        writer::ImageDesc image;
        image.width = image.height = size;
        image.bits = bump ? 16 : 8;
        image.transparent = transparent;
        image.hasBump = bump;
        image.flags = flags;
        image.palette = -1;
        image.key = writer::TextureKeyOf(diffuse, a, second);
        // The first factor is widened to size_t so that the product is computed in that type and
        // not in 32 bits.
        image.texels.assign(size_t{size} * size, 1);
        // The result is the directory index of the full-size image. Its reduced copies take the
        // indices after it: a 128 image with one copy at index 0 puts the 64 copy at 1, which
        // tests write as full + 1.
        return static_cast<int>(writer::AddImageWithReducedCopies(textures, image, copies));
    }

    // The order is texture, opacity, bump, as the textureName, opacityName and bumpName checks
    // further down show. Braced initialisers are evaluated left to right, so the ids are handed
    // out in that order too.
    writer::MaterialNames Names(const std::string& a, const std::string& b, const std::string& c) {
        return {grf.InternName(a), grf.InternName(b), grf.InternName(c)};
    }

    uint32_t MaterialBlock(const std::vector<writer::MaterialNames>& names) {
        writer::MaterialBlockDesc desc;
        desc.materials = names;
        // Five distinct values that differ from the 50, 50, 50, 100, 0 a model has without a
        // material block, so a test can tell from the lighting where it came from.
        desc.lighting = {1, 2, 3, 4, 5};
        return grf.AddBlock(".material", kMaterialBlock, writer::EncodeMaterial(desc), kFlags);
    }

    // A type-2 object of one polygon per entry, each over its own corners; with materials, a
    // 4-byte mapping names their block.
    uint32_t AddPolygons(const std::string& name, const std::vector<std::pair<uint32_t, uint32_t>>& polygons,
                         std::optional<std::vector<writer::MaterialNames>> materials = std::nullopt,
                         std::vector<std::array<float, 2>> uvs = {}) {
        writer::Geometry2Desc g;
        g.noMaterial = materials ? 0 : 1;
        for (auto [corners, material] : polygons) {
            std::vector<uint32_t> recs;
            for (uint32_t k = 0; k < corners; ++k) {
                // Corners lie on the unit circle around the origin, starting at angle 0. Four
                // corners give (1,0), (0,1), (-1,0) and (0,-1), so a quad reaches from -1 to 1 in
                // x and y; the terrain area test relies on this extent.
                const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(corners);
                g.positions.push_back({std::cos(angle), std::sin(angle), 0});
                writer::Vertex2Desc v;
                v.position = static_cast<uint32_t>(g.positions.size() - 1);
                // i counts vertex records over the whole object, not within one polygon, so uvs is
                // one flat list running through the polygons in order. A corner past its end keeps
                // the default coordinates of the record.
                const size_t i = g.vertices.size();
                if (i < uvs.size()) v.u = uvs[i][0], v.v = uvs[i][1];
                g.vertices.push_back(v);
                recs.push_back(static_cast<uint32_t>(g.vertices.size() - 1));
            }
            g.AddPolygon(recs, material);
        }
        uint32_t mapping = 0;
        if (materials) {
            // The material block is added directly before the mapping block, so its handle is the
            // mapping's minus one. The truncation tests find the material block that way; adding
            // anything between the two would break them.
            const uint32_t mat = MaterialBlock(*materials);
            g.materialHandle = mat;
            mapping = grf.AddBlock(".mapping", kMappingBlock, writer::EncodeMapping2(mat), kFlags);
        }
        // The object block is added empty to get its handle, and filled by SetData once the
        // geometry handle is known. The geometry therefore comes right after the object, at object
        // + 1. Without materials, mapping stays 0 and the object is the first block this helper
        // adds.
        const uint32_t object = grf.AddBlock(name, writer::kObjectType, {}, kFlags);
        const uint32_t geometry =
            grf.AddBlock(".geometry", kGeometryBlock, writer::EncodeGeometry2(g), kFlags);
        grf.SetData(object, writer::EncodeObjectBlock(grf.IdOf(name), geometry, mapping));
        return object;
    }

    // A type-1 object; the mapping (when given) maps face j's corners to coordinates 3j..3j+2.
    uint32_t AddType1(const std::string& name, const writer::Geometry1Desc& g,
                      std::optional<std::vector<writer::MaterialNames>> materials,
                      const std::vector<uint32_t>& faceMaterials = {},
                      std::vector<std::array<float, 2>> uvs = {}) {
        uint32_t mapping = 0;
        if (materials) {
            writer::Mapping1Desc map;
            map.materialHandle = MaterialBlock(*materials);
            for (size_t j = 0; j < g.faces.size(); ++j) {
                // Three coordinates are pushed for each face whether or not uvs reaches that far,
                // so the indices c to c + 2 exist in the mapping. Face 1 uses 3, 4 and 5; entries
                // missing from uvs become (0, 0).
                const uint32_t c = static_cast<uint32_t>(3 * j);
                map.faceUvs.push_back({c, c + 1, c + 2});
                for (int k = 0; k < 3; ++k)
                    map.uvs.push_back(3 * j + k < uvs.size() ? uvs[3 * j + k] : std::array<float, 2>{});
            }
            map.faceMaterials = faceMaterials;
            mapping = grf.AddBlock(".mapping", kMappingBlock, writer::EncodeMapping1(map), kFlags);
        }
        const uint32_t object = grf.AddBlock(name, writer::kObjectType, {}, kFlags);
        const uint32_t geometry =
            grf.AddBlock(".geometry", kGeometryBlock, writer::EncodeGeometry1(g), kFlags);
        grf.SetData(object, writer::EncodeObjectBlock(grf.IdOf(name), geometry, mapping));
        return object;
    }

    uint32_t AddQuad(const std::string& name) { return AddPolygons(name, {{4, 0}}); }

    // Queues one region record. Records are loaded in the order of these calls, and a record
    // placed without values gets no value group at all, which is different from one with an empty
    // group.
    void Place(const std::string& name, uint32_t object, std::optional<V> values = std::nullopt,
               writer::Float3 position = {}, writer::Float3 rotation = {}) {
        writer::PlacementDesc p;
        p.objectHandle = object;
        p.nameId = grf.InternName(name);
        p.position = position;
        p.rotation = rotation;
        records.push_back(p);
        recordValues.push_back(std::move(values));
    }

    // Builds the value group of a record, with the class name first and then the extra values. The
    // loader picks its handling of a record by this Class string.
    static V Values(const std::string& cls, std::vector<V> more = {}) {
        V root = V::Group("Values");
        root.Add(V::String("Class", cls));
        for (V& m : more) root.Add(std::move(m));
        return root;
    }

    // Encodes the queued records and all blocks so far. It appends a value table and a region
    // block to grf on each call, so tests that load the same level repeatedly mostly call it once
    // and reuse the bytes.
    LevelFileImages Images() {
        std::vector<V> roots;
        // Maps a record to its root in the value table; SIZE_MAX marks a record without values.
        // With values on records 0 and 2 only, rootOf becomes 0, SIZE_MAX, 1.
        std::vector<size_t> rootOf(records.size(), SIZE_MAX);
        for (size_t i = 0; i < records.size(); ++i)
            if (recordValues[i]) rootOf[i] = roots.size(), roots.push_back(*recordValues[i]);
        std::vector<uint32_t> positions;
        const writer::ValueTableDesc table = writer::LayOutValueTable(roots, &positions);
        // The names used by the values have to be in the container's name table before grf.Build()
        // runs below.
        for (auto& name : table.names) grf.InternName(name.text);
        // The value positions are written into a copy. The queued records stay without positions,
        // so another call can lay out a new table for them.
        std::vector<writer::PlacementDesc> placed = records;
        for (size_t i = 0; i < placed.size(); ++i)
            if (rootOf[i] != SIZE_MAX) placed[i].valueGroup = positions[rootOf[i]], placed[i].hasValues = 1;
        const uint32_t values = grf.AddBlock(".valuetable", 2, writer::EncodeValueTable(table), kFlags);
        grf.AddBlock(".region", 1, writer::EncodeRegion(placed, values), kFlags);
        const writer::TextureFiles files = writer::EncodeTextures(textures);
        return {writer::EncodeContainer(grf.Build()), files.pid, files.swp};
    }

    // Sets the level name before loading because the loader consults it: fog colour order, terrain
    // lift and the off-terrain row depend on it.
    bool Load(const std::string& levelName = "korvextest") {
        level().levelName = levelName;
        return InitModelsFromMemory(session, Images());
    }

    // Only the model building: the container and directory, without a region.
    Model* BuildOnly(uint32_t object, float diffuse = 1.0f) {
        const std::vector<uint8_t> bytes = writer::EncodeContainer(grf.Build());
        // EXPECT and not ASSERT, since ASSERT returns without a value and so does not compile in a
        // function that returns a pointer. Objects added to grf after this point are unknown to
        // LoadModel until the container is encoded and loaded again.
        EXPECT_TRUE(level().grf.LoadFromMemory(bytes.data(), bytes.size()));
        const writer::TextureFiles files = writer::EncodeTextures(textures);
        EXPECT_TRUE(level().textures.LoadTextureDirectoryFromBytes(files.pid.data(), files.pid.size()));
        return LoadModel(session, object, diffuse);
    }

    // Returns the first instance with this name, or null when the record was skipped. Tests that
    // use it on several records therefore give those records distinct names.
    Instance* Named(const std::string& name) {
        for (auto& i : level().instances)
            if (i->name == name) return i.get();
        return nullptr;
    }
};

// Flattens each face to its three vertex indices and its material, so a whole face list can be
// compared, order included, in one expectation.
std::vector<std::array<uint32_t, 4>> FacesOf(const Model& m) {
    std::vector<std::array<uint32_t, 4>> out;
    for (const Face& f : m.faces) out.push_back({f.v[0], f.v[1], f.v[2], static_cast<uint32_t>(f.material)});
    return out;
}

// ---------------------------------------------------------------------------------------------
// Model building

TEST(ModelBuilder, PolygonTriangulationFollowsTheFanOfBothEnds) {
    // The triangles close in from both ends in turn: one takes the low end and the corner after
    // it, the next takes the high end and the corner before it. For k = 6 that is 0 1 5, then 1 4
    // 5, then 1 2 4, then 2 3 4. A polygon of k corners gives k - 2 triangles, and two corners
    // give none.
    struct Case {
        uint32_t k;
        std::vector<std::array<uint32_t, 3>> triangles;
    } cases[] = {
        {2, {}},
        {3, {{0, 1, 2}}},
        {4, {{0, 1, 3}, {1, 2, 3}}},
        {5, {{0, 1, 4}, {1, 3, 4}, {1, 2, 3}}},
        {6, {{0, 1, 5}, {1, 4, 5}, {1, 2, 4}, {2, 3, 4}}},
        {7, {{0, 1, 6}, {1, 5, 6}, {1, 2, 5}, {2, 4, 5}, {2, 3, 4}}},
    };
    for (const Case& c : cases) {
        std::vector<std::array<uint32_t, 3>> got;
        ForEachPolygonTriangle(c.k, [&](uint32_t a, uint32_t b, uint32_t d) { got.push_back({a, b, d}); });
        EXPECT_EQ(got, c.triangles) << "k = " << c.k;
    }
}

// The second call asks for another diffuse and still gets the same pointer, so the handle alone
// decides which model is shared. In the failing lookups, object + 1 is the geometry block that
// AddPolygons adds right after the object, and the other handle names no block.
TEST_F(LevelFixture, ModelIsSharedPerHandleWhateverTheDiffuse) {
    const uint32_t object = AddQuad("Box");
    Model* first = BuildOnly(object, 1.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(LoadModel(session, object, 0.5f), first);
    EXPECT_EQ(level().models.size(), 1u);
    EXPECT_EQ(first->name, "Box");
    EXPECT_EQ(first->geometryType, 2);
    // Neither a block of another type nor a missing block makes a model.
    EXPECT_EQ(LoadModel(session, object + 1, 1.0f), nullptr);
    EXPECT_EQ(LoadModel(session, 0x0FFFFFFF, 1.0f), nullptr);
}

TEST_F(LevelFixture, SquarePolygonGivesTwoTrianglesAndMaterialsGroupThePolygons) {
    const auto plain = Names("", "", "");
    const uint32_t square = AddPolygons("Square", {{4, 0}});
    // Materials 1, 0, 1: the material-0 polygon first, then both material-1 ones in order. A
    // polygon whose material the mesh does not have gives no triangles.
    const uint32_t grouped =
        AddPolygons("Grouped", {{3, 1}, {3, 0}, {3, 1}, {3, 7}}, {{plain, plain, plain}});
    // Both objects were added before this call, so the container it loads holds them both and
    // LoadModel can build the second from it.
    Model* s = BuildOnly(square);
    Model* m = LoadModel(session, grouped, 1.0f);
    ASSERT_TRUE(s && m);
    EXPECT_EQ(FacesOf(*s), (std::vector<std::array<uint32_t, 4>>{{0, 1, 3, 0}, {1, 2, 3, 0}}));
    // Vertices keep the polygon order while faces are grouped by material. The polygons own
    // vertices 0-2, 3-5 and 6-8, so the material-0 polygon, second in the file, puts 3 4 5 first.
    // The one naming material 7 is dropped, as the mesh has materials 0 to 2.
    EXPECT_EQ(FacesOf(*m), (std::vector<std::array<uint32_t, 4>>{{3, 4, 5, 0}, {0, 1, 2, 1}, {6, 7, 8, 1}}));
    EXPECT_EQ(m->materials.size(), 3u);
    EXPECT_EQ(session.counters.gTotalTris.value, 2 + 3);
    EXPECT_EQ(session.counters.gVisibleTris.value, 2 + 3);
    // The square's second face follows one of the same material; then 0 | 1 1.
    EXPECT_EQ(session.counters.gNeighbourTriTex.value, 1 + 1);
    // The grouped mesh takes its lighting from the material block written by MaterialBlock; the
    // square has no such block and gets the default values.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m->lighting[i], i + 1);
    EXPECT_EQ(std::vector<int>(s->lighting, s->lighting + 5), (std::vector<int>{50, 50, 50, 100, 0}));
}

TEST_F(LevelFixture, Type1FaceMaterialsOutsideTheMaterialsBecomeZero) {
    writer::Geometry1Desc g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    g.faces = {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}};
    const auto plain = Names("", "", "");
    // Three materials make 0 to 2 valid. The faces ask for 7, 2 and 0xFFFFFFFF: the first and last
    // fall back to 0 and the middle one stays. A type-2 polygon with a bad material loses its
    // triangles, whereas a type-1 face is kept.
    Model* m = BuildOnly(
        AddType1("Tri", g, std::vector<writer::MaterialNames>{plain, plain, plain}, {7, 2, 0xFFFFFFFF}));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->faces.size(), 3u);
    EXPECT_EQ(m->faces[0].material, 0);
    EXPECT_EQ(m->faces[1].material, 2);
    EXPECT_EQ(m->faces[2].material, 0);
    // With a mapping every face has its own three corners.
    EXPECT_EQ(m->vertices.size(), 9u);
    // Vertex 4 is corner 1 of face 1 (3 * 1 + 1), which names position 1. The mapping gives each
    // face its own corners, so the three faces over the same positions need nine vertices.
    EXPECT_EQ(m->vertices[4].position, (Vec3{1, 0, 0}));
}

TEST_F(LevelFixture, MeshWithoutMappingHasOneRedMagentaMaterialAndSharedCorners) {
    writer::Geometry1Desc g;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    g.faces = {{0, 1, 2}, {2, 1, 3}};
    // The two faces disagree about the normals of their shared vertices 1 and 2, which makes it
    // visible which face wrote last.
    g.normals = {{{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}};
    Model* m = BuildOnly(AddType1("Plain", g, std::nullopt));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->materials.size(), 1u);
    const Material& mat = m->materials[0];
    EXPECT_FALSE(mat.hasTexture);
    EXPECT_EQ(std::vector<float>(mat.colour, mat.colour + 4), (std::vector<float>{1, 0, 0.5f, 1}));
    EXPECT_EQ(FacesOf(*m), (std::vector<std::array<uint32_t, 4>>{{0, 1, 2, 0}, {2, 1, 3, 0}}));
    // 3F corners; vertex 1 was last written by face 1's corner 1.
    EXPECT_EQ(m->vertices.size(), 6u);
    EXPECT_EQ(m->vertices[1].normal, (Vec3{0, 1, 0}));
    EXPECT_EQ(m->vertices[3].position, (Vec3{1, 1, 0}));
    // The random state still has its seed, 1: the fixed default colour takes no draws, so a mesh
    // without materials does not shift the colours of the models built after it.
    EXPECT_EQ(session.materialRandom.state, 1u) << "no colour draws without materials";
}

// Two faces give an array of 3 * 2 = 6 vertices at first, but the first face names vertex 7, so
// the array grows to 8. There are eight positions, 0 to 7, so index 8 in the second face has
// nothing behind it and that face is left out.
TEST_F(LevelFixture, UnmappedIndicesPastThreeFacesWidenTheArrayAndIndicesPastTheVerticesDropTheFace) {
    writer::Geometry1Desc g;
    for (int i = 0; i < 8; ++i) g.positions.push_back({static_cast<float>(i), 0, 0});
    g.faces = {{5, 6, 7}, {0, 1, 8}};  // vertex 8 does not exist
    Model* m = BuildOnly(AddType1("Wide", g, std::nullopt));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(FacesOf(*m), (std::vector<std::array<uint32_t, 4>>{{5, 6, 7, 0}}));
    EXPECT_EQ(m->vertices.size(), 8u);
    EXPECT_EQ(m->vertices[7].position, (Vec3{7, 0, 0}));
}

TEST_F(LevelFixture, Type1MappingWithAnotherFaceCountLeavesCornersAtZero) {
    writer::Geometry1Desc g;
    g.positions = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    g.faces = {{0, 1, 2}};
    const auto plain = Names("", "", "");
    // The mapping is written by hand because AddType1 makes exactly one mapping face for each
    // geometry face, and this test needs two against one.
    writer::Mapping1Desc map;
    map.materialHandle = MaterialBlock({plain});
    map.uvs = {{0.25f, 0.5f}};
    map.faceUvs = {{0, 0, 0}, {0, 0, 9}};  // two faces; index 9 has no coordinates
    map.faceMaterials = {0, 0};
    const uint32_t mapping = grf.AddBlock(".mapping", kMappingBlock, writer::EncodeMapping1(map), kFlags);
    const uint32_t object = grf.AddBlock("Odd", writer::kObjectType, {}, kFlags);
    const uint32_t geometry = grf.AddBlock(".geometry", kGeometryBlock, writer::EncodeGeometry1(g), kFlags);
    grf.SetData(object, writer::EncodeObjectBlock(grf.IdOf("Odd"), geometry, mapping));
    Model* m = BuildOnly(object);
    ASSERT_NE(m, nullptr);
    // The vertex count follows the mapping's two faces, 2 * 3 = 6. As the face counts differ, no
    // positions are taken over, but the coordinates still are: vertex 0 gets coordinate 0, and
    // vertex 5, which names the absent coordinate 9, gets zero.
    ASSERT_EQ(m->vertices.size(), 6u);
    for (const Vertex& v : m->vertices) EXPECT_EQ(v.position, (Vec3{}));
    EXPECT_EQ(m->vertices[0].uv[0], 0.25f);
    EXPECT_EQ(m->vertices[5].uv[0], 0.0f);
}

TEST_F(LevelFixture, MaterialColoursComeFromTheRandSequence) {
    const auto plain = Names("", "", "");
    Model* m = BuildOnly(AddPolygons("Two", {{3, 0}}, {{plain, plain}}));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->materials.size(), 2u);
    // rand() from seed 1: 41, 18467, 6334, 26500, 19169, 15724; the second draw is red.
    const int r[6] = {41, 18467, 6334, 26500, 19169, 15724};
    // Each material uses three draws, in the order green, red, blue, and the second material goes
    // on where the first stopped. Material 0 has red 0.2 + 0.6 * 18467 / 32767, about 0.538, and
    // green 0.2 + 0.6 * 41 / 32767, about 0.201. Changing the number or order of draws would
    // recolour the materials that follow.
    for (int i = 0; i < 2; ++i) {
        const float* c = m->materials[size_t(i)].colour;
        EXPECT_FLOAT_EQ(c[0], static_cast<float>(0.2 + 0.6 * r[3 * i + 1] / 32767));
        EXPECT_FLOAT_EQ(c[1], static_cast<float>(0.2 + 0.6 * r[3 * i] / 32767));
        EXPECT_FLOAT_EQ(c[2], static_cast<float>(0.2 + 0.6 * r[3 * i + 2] / 32767));
        EXPECT_EQ(c[3], 1.0f);
    }
}

TEST_F(LevelFixture, MaterialImageResolutionOrder) {
    // Each material finds its image by a different step.
    const int byBump = AddImage("Wall", "WallBump", 0.7f, 4, true);
    const int byOpacity = AddImage("Roof", "RoofAlpha", 0.7f, 4, true);
    // This image and the next are stored with a diffuse other than the 0.7 the model is built
    // with, so an exact key cannot find them and a step that disregards the diffuse has to.
    const int anyByBump = AddImage("Moss", "MossBump", 1.2f, 4, true);
    const int anyByOpacity = AddImage("Ivy", "IvyAlpha", 0.5f, 4, false);
    const int hidden = AddImage("Glass", "", 0.7f, 4, false, false, 0x2000000);
    const int emptyKey = AddImage("", "", 0.7f);
    const std::vector<writer::MaterialNames> names = {
        Names("Wall", "x", "WallBump"),
        Names("Roof", "RoofAlpha", "y"),
        Names("Moss", "z", "MossBump"),
        Names("Ivy", "IvyAlpha", "w"),
        Names("Glass", "", "q"),
        Names("None", "a", "b"),
        Names("", "", ""),   // untextured: no lookup although the key of "" and "" is held
        Names("", "u", ""),  // not untextured: its ids differ, so TextureKey(0.7, "", "") finds one
    };
    // Built with diffuse 0.7, which is the value the exact keys of the other images were made
    // from.
    Model* m = BuildOnly(AddPolygons("Mixed", {{3, 0}}, names), 0.7f);
    ASSERT_NE(m, nullptr);
    struct Expect {
        bool hasTexture;
        int index;
        // For Moss and Ivy the expected transparency is the reverse of what their images say. Once
        // the diffuse is disregarded, the step decides: a match by bump name gives an opaque
        // texture, a match by opacity name a transparent one. Wall, Roof, Glass and the empty key
        // agree with their images.
        bool transparent;
    } expect[] = {{true, byBump, true},       {true, byOpacity, true}, {true, anyByBump, false},
                  {true, anyByOpacity, true}, {true, hidden, false},   {false, -1, false},
                  {false, -1, false},         {true, emptyKey, false}};
    ASSERT_EQ(m->materials.size(), std::size(expect));
    for (size_t i = 0; i < std::size(expect); ++i) {
        const Material& mat = m->materials[i];
        EXPECT_EQ(mat.hasTexture, expect[i].hasTexture) << i;
        // An untextured material has no image to compare, so the -1 in the table is a filler and
        // is not checked.
        if (!mat.hasTexture) continue;
        EXPECT_EQ(mat.pidIndex, expect[i].index) << i;
        ASSERT_NE(mat.texture, nullptr);
        EXPECT_EQ(mat.texture->transparent, expect[i].transparent) << i;
    }
    EXPECT_TRUE(m->materials[4].hidden);
    EXPECT_FALSE(m->materials[0].hidden);
    EXPECT_EQ(m->materials[0].textureName, "Wall");
    EXPECT_EQ(m->materials[0].opacityName, "x");
    EXPECT_EQ(m->materials[0].bumpName, "WallBump");
    EXPECT_TRUE(m->alphaTextured);
    // 4 x 4 texels per texture, counted by transparency.
    EXPECT_EQ(session.counters.gRawRGBATexMem.value, 3 * 16);
    // Wall, Roof and Ivy are counted as transparent above, and Moss, Glass and the empty key as
    // opaque here. Each side holds 3 * 16 = 48 texels.
    EXPECT_EQ(session.counters.gRawRGBTexMem.value, 3 * 16);
}

TEST_F(LevelFixture, BumpMappedMaterialsRetryAtTheRaisedLimit) {
    // A 128 x 128 bump image with a 64 x 64 copy: the ordinary limit of 64 finds the copy; with
    // bump maps loaded the material takes the full image at the raised limit (128).
    const int full = AddImage("Stone", "StoneBump", 1.0f, 128, false, true, 0, 1);
    const std::vector<writer::MaterialNames> names = {Names("Stone", "", "StoneBump")};
    for (bool bumps : {false, true}) {
        session.loadOptions.LoadBumpmaps = bumps;
        session.loadOptions.MaxTexDim = 64;
        // Each round starts without models or cached textures, so its result depends on the
        // options set above and not on what the previous round loaded.
        level().models.Clear();
        level().modelCache.clear();
        level().textureCaches.Clear();
        Model* m = BuildOnly(AddPolygons(bumps ? "B" : "A", {{3, 0}}, names));
        ASSERT_NE(m, nullptr);
        const Material& mat = m->materials[0];
        // Image full is the 128 one and full + 1 its 64 copy. Without bump maps the limit of 64
        // leads to the copy; with them the retry reaches the full image.
        EXPECT_EQ(mat.pidIndex, bumps ? full : full + 1);
        EXPECT_EQ(mat.hasBump, bumps);
        EXPECT_EQ(m->hasBumpMaps, bumps);
        if (bumps) {
            // The material's bump pointer is the cached texture stored under the image index, not
            // a second copy of it.
            EXPECT_EQ(mat.bump, level().textureCaches.BumpTextures().at(full).get());
        }
        EXPECT_EQ(level().textures.LookupMaxDim(), 64) << "the limit is restored";
    }
    // The raised limit is capped, not an overflow, for any limit a load is given.
    session.loadOptions.MaxTexDim = std::numeric_limits<int>::max();
    level().models.Clear();
    level().modelCache.clear();
    level().textureCaches.Clear();
    // LoadBumpmaps is still true from the last round, so this model takes the path that raises the
    // limit, starting here from the largest int.
    Model* m = BuildOnly(AddPolygons("C", {{3, 0}}, names));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->materials[0].pidIndex, full);
}

TEST_F(LevelFixture, MaterialsOfDifferentModelsShareTheirTexture) {
    AddImage("Bark", "");
    const std::vector<writer::MaterialNames> names = {Names("Bark", "", "")};
    const uint32_t a = AddPolygons("A", {{3, 0}}, names);
    const uint32_t b = AddPolygons("B", {{3, 0}}, names);
    // Objects a and b are separate blocks and so give separate models. What they share is the
    // texture, cached by its image: one entry serves both materials.
    Model* ma = BuildOnly(a);
    Model* mb = LoadModel(session, b, 1.0f);
    ASSERT_TRUE(ma && mb);
    EXPECT_EQ(ma->materials[0].texture, mb->materials[0].texture);
    EXPECT_EQ(level().textureCaches.ColourTextures().size(), 1u);
}

TEST_F(LevelFixture, ClampFollowsTheTextureCoordinatesOfTexturedFaces) {
    AddImage("T", "");
    const auto tex = Names("T", "", "");
    struct Case {
        float u;
        // Coordinates may stray outside 0 to 1 by 0.01 and still count as clamped; 0.02 on either
        // side means the texture repeats. Only the second corner's u varies, as the other
        // coordinates lie within the range.
        bool clamp;
    } cases[] = {{0.5f, true}, {1.01f, true}, {-0.01f, true}, {1.02f, false}, {-0.02f, false}};
    for (const Case& c : cases) {
        level().models.Clear();
        level().modelCache.clear();
        Model* m = BuildOnly(AddPolygons("Q", {{3, 0}}, {{tex}}, {{0, 0}, {c.u, 0.5f}, {0, 1}}));
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->materials[0].clamp, c.clamp) << c.u;
    }
}

// Every cut of every block of a mesh gives a model whose faces stay inside its arrays.
TEST_F(LevelFixture, TruncatedBlocksNeverGiveIndicesOutsideTheModel) {
    AddImage("T", "");
    const auto tex = Names("T", "", "");
    writer::Geometry1Desc g1;
    g1.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    g1.faces = {{0, 1, 2}, {2, 1, 3}};
    const uint32_t type1 = AddType1("One", g1, std::vector<writer::MaterialNames>{tex, tex}, {1, 0});
    const uint32_t type1Plain = AddType1("Plain", g1, std::nullopt);
    const uint32_t type2 = AddPolygons("Two", {{5, 0}, {4, 1}}, {{tex, tex}});
    // The encoded container is kept as the intact original. It is loaded again before each cut,
    // because SetData changes the loaded block and the damage would otherwise add up.
    const std::vector<uint8_t> image = writer::EncodeContainer(grf.Build());
    const writer::TextureFiles files = writer::EncodeTextures(textures);
    ASSERT_TRUE(level().textures.LoadTextureDirectoryFromBytes(files.pid.data(), files.pid.size()));

    size_t cuts = 0;
    for (uint32_t object : {type1, type1Plain, type2}) {
        ASSERT_TRUE(level().grf.LoadFromMemory(image.data(), image.size()));
        const auto header = ReadObjectBlockHeader(level().grf.GetBlock(object)->Data());
        ASSERT_TRUE(header);
        // The blocks to cut: the object and its geometry, and for a mesh with a mapping also the
        // mapping and its material block. Cutting the object block covers a damaged header, and
        // the others cover damage in what the header points to.
        std::vector<BlockHandle> parts = {object, header->geometryHandle};
        if (header->mappingHandle) {
            parts.push_back(header->mappingHandle);
            parts.push_back(header->mappingHandle - 1);  // its material block comes just before it
        }
        for (BlockHandle part : parts) {
            const size_t size = level().grf.GetBlock(part)->Size();
            for (size_t cut = 0; cut < size; ++cut) {
                ASSERT_TRUE(level().grf.LoadFromMemory(image.data(), image.size()));
                std::vector<uint8_t> data = level().grf.GetBlock(part)->Data();
                data.resize(cut);
                level().grf.GetBlock(part)->SetData(data);
                // BuildModel fills a local model, bypassing the sharing by handle in LoadModel.
                // Through LoadModel, later cuts of the same object would get the model built for
                // the first one.
                Model m;
                BuildModel(session, m, object, 1.0f);
                // A model keeps at least one material whatever is cut, so a face's material index
                // has something to point at. The checks below hold each face to both arrays.
                ASSERT_FALSE(m.materials.empty());
                for (const Face& f : m.faces) {
                    for (uint32_t v : f.v) ASSERT_LT(v, m.vertices.size());
                    ASSERT_GE(f.material, 0);
                    ASSERT_LT(size_t(f.material), m.materials.size());
                }
                ++cuts;
            }
        }
    }
    // Guards the test itself: were the blocks empty or the handles wrong, the loops would run few
    // rounds and pass without having checked much.
    EXPECT_GT(cuts, 500u);
}

TEST_F(LevelFixture, ShortBlocksCountAsMissing) {
    AddImage("T", "");
    const auto tex = Names("T", "", "");
    const uint32_t object = AddPolygons("Cut", {{4, 0}}, {{tex}});
    const std::vector<uint8_t> bytes = writer::EncodeContainer(grf.Build());
    // The fixture adds .material, .mapping, the object and .geometry in that order.
    ASSERT_TRUE(level().grf.LoadFromMemory(bytes.data(), bytes.size()));
    const auto header = ReadObjectBlockHeader(level().grf.GetBlock(object)->Data());
    ASSERT_TRUE(header);
    const BlockHandle mapping = header->mappingHandle;
    const BlockHandle material = mapping - 1;
    // Confirms the assumed order of blocks before the table uses it, so a change in AddPolygons
    // fails here and not in a confusing way below.
    ASSERT_EQ(level().grf.GetBlock(material)->type, kMaterialBlock);
    const struct {
        BlockHandle part;
        size_t faces, vertices;
        bool textured;
    } table[] = {
        {material, 2, 4, false},               // the one default material
        {mapping, 0, 0, false},                // not 4 bytes: type 1, read as a type-1 geometry (empty)
        {header->geometryHandle, 0, 0, true},  // no geometry, the materials stay
    };
    const writer::TextureFiles files = writer::EncodeTextures(textures);
    ASSERT_TRUE(level().textures.LoadTextureDirectoryFromBytes(files.pid.data(), files.pid.size()));
    for (const auto& c : table) {
        ASSERT_TRUE(level().grf.LoadFromMemory(bytes.data(), bytes.size()));
        std::vector<uint8_t> data = level().grf.GetBlock(c.part)->Data();
        // One missing byte is enough: the block is then treated as absent as a whole and not read
        // as far as it goes. The object block stays intact in each case, so its handles still lead
        // to the shortened one.
        data.pop_back();
        level().grf.GetBlock(c.part)->SetData(data);
        Model m;
        BuildModel(session, m, object, 1.0f);
        EXPECT_EQ(m.faces.size(), c.faces) << c.part;
        EXPECT_EQ(m.vertices.size(), c.vertices) << c.part;
        ASSERT_EQ(m.materials.size(), 1u) << c.part;
        EXPECT_EQ(m.materials[0].hasTexture, c.textured) << c.part;
    }
}

TEST_F(LevelFixture, PolygonsNamingMissingCornersOrVerticesGiveNoTriangles) {
    writer::Geometry2Desc g;
    g.noMaterial = 1;
    g.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (uint32_t i = 0; i < 3; ++i) g.vertices.push_back({i, {0, 0, 1}, 0, 0});
    g.vertices.push_back({99, {0, 0, 1}, 0, 0});  // position index past the positions
    // There are four vertex records, 0 to 3, and three positions. A polygon is dropped when a
    // record it names is missing, but a record with a bad position index stays usable with a zero
    // position. Hence the first and third polygons give faces and the second does not.
    g.AddPolygon({0, 1, 2}, 0);
    g.AddPolygon({0, 1, 7}, 0);                                // vertex record 7 does not exist
    g.AddPolygon({3, 1, 2}, 0);                                // fine: record 3 exists, its position is zero
    // The three AddPolygon calls list nine corners, 0 to 8, while this polygon wants three
    // starting at 8. In the one below, start plus count does not fit in 32 bits, so a range check
    // has to hold up when that sum wraps.
    g.polygons.push_back({3, 8, {0, 0, 1, 0}, 0, 0});          // corners past the list
    g.polygons.push_back({0xFFFFFFFF, 0xFFFFFFFF, {}, 0, 0});  // overflowing range
    const uint32_t object = grf.AddBlock("Bad", writer::kObjectType, {}, kFlags);
    const uint32_t geometry = grf.AddBlock(".geometry", kGeometryBlock, writer::EncodeGeometry2(g), kFlags);
    grf.SetData(object, writer::EncodeObjectBlock(grf.IdOf("Bad"), geometry, 0));
    Model* m = BuildOnly(object);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(FacesOf(*m), (std::vector<std::array<uint32_t, 4>>{{0, 1, 2, 0}, {3, 1, 2, 0}}));
    EXPECT_EQ(m->vertices[3].position, (Vec3{}));
}

TEST_F(LevelFixture, OverlappingPolygonsAreBoundedByTheCornerList) {
    writer::Geometry2Desc g;
    g.noMaterial = 1;
    for (uint32_t i = 0; i < 10; ++i) {
        g.positions.push_back({static_cast<float>(i), 0, 0});
        g.vertices.push_back({i, {0, 0, 1}, 0, 0});
        g.corners.push_back(i);
    }
    for (int p = 0; p < 1000; ++p) g.polygons.push_back({10, 0, {0, 0, 1, 0}, 0, 0});  // 8 triangles each
    const uint32_t object = grf.AddBlock("Many", writer::kObjectType, {}, kFlags);
    const uint32_t geometry = grf.AddBlock(".geometry", kGeometryBlock, writer::EncodeGeometry2(g), kFlags);
    grf.SetData(object, writer::EncodeObjectBlock(grf.IdOf("Many"), geometry, 0));
    Model* m = BuildOnly(object);
    ASSERT_NE(m, nullptr);
    // A thousand polygons reuse the same ten corners, which would make 8000 triangles. The result
    // is limited by the length of the corner list, so the first polygon's 8 triangles are kept and
    // the repeats add nothing. A small file thus cannot demand a huge model.
    EXPECT_EQ(m->faces.size(), 8u);
}

// ---------------------------------------------------------------------------------------------
// Level load

TEST_F(LevelFixture, ClassificationByClassNameAndValues) {
    const uint32_t quad = AddQuad("Quad");
    const uint32_t terrain = AddQuad("Ground");
    grf.InternName("Glass");
    AddImage("Glass", "", 1.0f, 4, false, false, 0x2000000);
    const uint32_t occluder = AddPolygons("Occ", {{4, 0}}, {{Names("Glass", "", "")}});
    struct Case {
        std::string name;
        uint32_t object;
        std::optional<V> values;
        // With LoadAllInsts off, the records of categories 4, 8, 16 and 0x8000 are not created.
        // NonVisual alone does not decide this: Ground has it set and is created either way.
        bool createdAll, createdSome;  // with LoadAllInsts on / off
        int category;
        bool nonVisual, castsShadow;
    };
    // The rows show which rule wins. A leading $ in the name gives category 4 even with Visible
    // set to true, AlwaysFace turns the shadow off even with Shadow set to true, and Wall gets 32
    // through the material of its block although its class is the ordinary CInstance.
    const std::vector<Case> cases = {
        {"Rock", quad, std::nullopt, true, true, 1, false, true},
        {"Fence", quad, std::nullopt, true, false, 0x8000, true, false},
        {"$Flag", quad, std::nullopt, true, false, 4, true, false},
        {"$Trigger01", quad, Values("CInstance", {V::Bool("Visible", true)}), true, false, 4, true, false},
        {"Ghost", quad, Values("CInstance", {V::Bool("Visible", false)}), true, false, 16, true, false},
        {"Shady", quad, Values("CInstance", {V::Bool("Shadow", false)}), true, true, 1, false, false},
        {"Facing", quad, Values("CInstance", {V::Bool("AlwaysFace", true), V::Bool("Shadow", true)}), true,
         true, 1, false, false},
        {"Zone", quad, Values("CLocationTrigger"), true, false, 8, true, false},
        {"Gun", quad, Values("CGun"), true, true, 1, false, true},
        {"Wall", occluder, Values("CInstance"), true, true, 32, false, true},
        {"Ground", terrain, Values("CTerrainObj", {V::Int("Height", 1)}), true, true, 256, true, false},
    };
    for (const Case& c : cases) Place(c.name, c.object, c.values);
    const LevelFileImages images = Images();
    for (bool loadAll : {true, false}) {
        // The same bytes are loaded twice in the same session, so the second round also shows that
        // instances of the first are gone: the records skipped now must not be found by name.
        session.loadOptions.LoadAllInsts = loadAll;
        ASSERT_TRUE(InitModelsFromMemory(session, images));
        EXPECT_EQ(level().loadedAllInsts, loadAll);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (loadAll ? " (all)" : " (some)"));
            Instance* i = Named(c.name);
            ASSERT_EQ(i != nullptr, loadAll ? c.createdAll : c.createdSome);
            if (!i) continue;
            EXPECT_EQ(i->category, c.category);
            EXPECT_EQ(i->NonVisual, c.nonVisual);
            EXPECT_EQ(i->CastsShadow, c.castsShadow);
            const bool inRenderList = std::find(level().RenderList.begin(), level().RenderList.end(),
                                                i->id) != level().RenderList.end();
            // Terrain, category 256, is kept out of RenderList and is found through
            // TerrainObjectsByHeight instead, keyed by its Height value.
            EXPECT_EQ(inRenderList, c.category != 256);
        }
    }
    // Checked before the subscript below, which would insert an empty entry for a missing height.
    ASSERT_EQ(level().TerrainObjectsByHeight.count(1), 1u);
    EXPECT_EQ(level().TerrainObjectsByHeight[1], std::vector<InstanceId>{Named("Ground")->id});
}

TEST_F(LevelFixture, FogColourOrderDependsOnTheLevelName) {
    // Red is 10 and blue 30, so the first component tells the order apart: 10 / 255 means red
    // first, 30 / 255 blue first. Green stays in the middle either way. "Sum" falls under blue
    // first while "sum" does not, so the level name is compared with its case.
    const uint32_t quad = AddQuad("Quad");
    Place("Start", quad,
          Values("CStartTrigger", {V::Int("FogPower", 1), V::Int("FogHalf", 2), V::Int("R", 10),
                                   V::Int("G", 20), V::Int("B", 30)}));
    const LevelFileImages images = Images();
    struct Case {
        std::string level;
        bool loadAll;
        float first, third;
    } cases[] = {{"be", true, 30, 10}, {"sum", true, 10, 30},  {"it", false, 10, 30},
                 {"ij", true, 10, 30}, {"demo", true, 10, 30}, {"testscene", false, 30, 10},
                 {"Sum", true, 30, 10}};
    for (const Case& c : cases) {
        level().levelName = c.level;
        session.loadOptions.LoadAllInsts = c.loadAll;
        // Cleared so that the line searched for below can only come from this round's load.
        trace.text.clear();
        ASSERT_TRUE(InitModelsFromMemory(session, images));
        // The fog is set in the rounds without LoadAllInsts too: the trigger's values are read
        // even though no instance is made for it.
        EXPECT_FLOAT_EQ(level().FogColour[0], c.first / 255) << c.level;
        EXPECT_FLOAT_EQ(level().FogColour[1], 20.0f / 255) << c.level;
        EXPECT_FLOAT_EQ(level().FogColour[2], c.third / 255) << c.level;
        EXPECT_EQ(level().FogColour[3], 1.0f);
        // The trigger itself is only created with LoadAllInsts.
        EXPECT_EQ(level().instances.size(), c.loadAll ? 1u : 0u) << c.level;
        EXPECT_NE(
            trace.text.find(FormatText("\n0 of 1, class 'CStartTrigger'\n  Found fog, color: %d, 20, %d",
                                       int(c.first), int(c.third))),
            std::string::npos)
            << trace.text;
    }
}

TEST_F(LevelFixture, StartTriggerWithoutAllFogValuesLeavesTheFogWhite) {
    // FogHalf is left out on purpose. The colour values are present, but without the complete set
    // of fog values none of them is used and all four components stay at 1.
    Place(
        "Start", AddQuad("Quad"),
        Values("CStartTrigger", {V::Int("FogPower", 1), V::Int("R", 10), V::Int("G", 20), V::Int("B", 30)}));
    ASSERT_TRUE(Load("be"));
    for (float c : level().FogColour) EXPECT_EQ(c, 1.0f);
}

TEST_F(LevelFixture, AnimalMeshNamesAnotherBlockOrFallsBackToItsOwn) {
    const uint32_t own = AddQuad("RaptorBlock");
    const uint32_t mesh = AddPolygons("RaptorMesh", {{3, 0}, {3, 0}});
    Place("Raptor-00", own, Values("CAnimal", {V::String("Mesh", "RaptorMesh")}));
    Place("Boar", own, Values("CAnimal", {V::String("Mesh", "NoSuchBlock")}));
    ASSERT_TRUE(Load());
    Instance* raptor = Named("Raptor-00");
    Instance* boar = Named("Boar");
    ASSERT_TRUE(raptor && boar);
    // The Mesh value is looked up as a block name and changes the model alone; objectHandle still
    // names the block of the record. When the name matches no block, the model comes from the
    // record's own block as well.
    EXPECT_EQ(raptor->model->handle, mesh);
    EXPECT_EQ(raptor->objectHandle, own);
    EXPECT_EQ(boar->model->handle, own);
    EXPECT_EQ(boar->objectHandle, own);
}

TEST_F(LevelFixture, RecordsOfOneBlockShareTheModelBuiltWithTheFirstDiffuse) {
    // Two images of the same name differ in diffuse: index 0 holds 1.0 and index 1 holds 0.5. The
    // second record asks for 0.5 but shares the model already built for the first, so its texture
    // stays image 0. The order of the records thus affects the look.
    AddImage("Bark", "", 1.0f);
    AddImage("Bark", "", 0.5f);
    const uint32_t tree = AddPolygons("Tree", {{3, 0}}, {{Names("Bark", "", "")}});
    Place("Tree-00", tree, Values("CInstance"));
    Place("Tree-01", tree, Values("CInstance", {V::Float("Diffuse", 0.5f)}));
    ASSERT_TRUE(Load());
    ASSERT_EQ(level().instances.size(), 2u);
    EXPECT_EQ(level().instances[0]->model, level().instances[1]->model);
    EXPECT_EQ(level().models.size(), 1u);
    EXPECT_EQ(level().instances[0]->model->materials[0].pidIndex, 0);
}

TEST_F(LevelFixture, ProgressIsShownEveryFiftyRecords) {
    const uint32_t quad = AddQuad("Quad");
    // 101 records have the indices 0 to 100, so 100 is the last one and the third multiple of 50
    // is just reached.
    for (int i = 0; i < 101; ++i) Place("Rock", quad);
    ASSERT_TRUE(Load());
    std::vector<std::string> progress;
    // Matching at position 0 with the opening bracket included leaves out the plain "Loading level
    // data..." text, which is checked separately below.
    for (const std::string& s : ui.statusTexts)
        if (s.rfind("Loading level data... (", 0) == 0) progress.push_back(s);
    EXPECT_EQ(progress, (std::vector<std::string>{"Loading level data... (0 of 101)",
                                                  "Loading level data... (50 of 101)",
                                                  "Loading level data... (100 of 101)"}));
    const std::vector<std::string> firsts(ui.statusTexts.begin(), ui.statusTexts.begin() + 4);
    EXPECT_EQ(firsts,
              (std::vector<std::string>{"Loading GRF file...", "Loading PID file...", "Loading level data...",
                                        "Loading level data... (0 of 101)"}));
    EXPECT_FALSE(session.status.FlashPending()) << "the flash is cleared at the end";
}

TEST_F(LevelFixture, LogAndTraceLinesOfALoad) {
    Place("Rock", AddQuad("Quad"));
    test::TempDir dir;
    ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
    // These paths are merely printed. Load works from memory, so the files need not exist.
    level().grfPath = "/levels/x.grf";
    level().pidPath = "/levels/x-130.pid";
    level().swpPath = "/levels/x-130.swp";
    ASSERT_TRUE(Load("x"));
    // The log is closed before it is read, so that what was written has reached the file.
    LogClose();
    EXPECT_EQ(test::ReadText(dir.File("debuglog.txt")),
              "\n\n    InitModels (load level)\n    ==========\n\nLoading Level 'x'"
              "\nLoading GRF file: '/levels/x.grf'... done.\nLoading PID file: '/levels/x-130.pid'... done."
              "\nLoading SWP file: '/levels/x-130.swp'... done.");
    // The counters are formatted again after the load and must appear in the trace word for word,
    // so nothing may change them between the trace line and the end of the load. The quad accounts
    // for the two triangles.
    const std::string counters = session.counters.FormatCounters();
    EXPECT_NE(counters.find("\ngTotalTris: 2"), std::string::npos);
    const size_t at = trace.text.find(counters + "\n\nLevel load time: ");
    ASSERT_NE(at, std::string::npos) << trace.text;
    EXPECT_EQ(trace.text.substr(trace.text.size() - 3), "\n\n\n");
}

TEST_F(LevelFixture, MissingOrCorruptFilesStopTheLoadWithAnErrorBox) {
    Place("Rock", AddQuad("Quad"));
    const LevelFileImages images = Images();
    std::vector<uint8_t> badPid = images.pid;
    // Flipping one bit of the first byte is enough to have the directory rejected, while the file
    // stays present and keeps its length.
    badPid[0] ^= 1;
    struct Case {
        std::string what;
        bool grf, pid, swp;
        std::string message, logLine;
    } cases[] = {
        {"no grf", false, true, true, "Could not load GRF file", "\n *** grf.Load failed ***"},
        {"bad pid", true, false, true, "Could not load PID file", "\n *** pid.Load failed ***"},
        {"no swp", true, true, false, "Could not load SWP file", "\n *** swp.Load failed ***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        NameFilesIn(dir);
        if (c.grf) test::WriteBytes(level().grfPath, images.grf);
        test::WriteBytes(level().pidPath, c.pid ? images.pid : badPid);
        if (c.swp) test::WriteBytes(level().swpPath, images.swp);
        ui.messages.clear();
        ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
        // InitModels reads from disk, unlike the in-memory load used elsewhere, so the paths set
        // by NameFilesIn matter here. The load stops at the first failing file, which is why
        // exactly one message is expected.
        EXPECT_FALSE(InitModels(session));
        LogClose();
        ASSERT_EQ(ui.messages.size(), 1u);
        // The message, then the file and the reason.
        const std::string path = c.what == "no grf"    ? level().grfPath
                                 : c.what == "bad pid" ? level().pidPath
                                                       : level().swpPath;
        const std::string start = c.message + " '" + path + "': ";
        EXPECT_EQ(ui.messages[0].text.substr(0, start.size()), start);
        // Something has to follow the path: the reason for the failure must not be empty.
        EXPECT_GT(ui.messages[0].text.size(), start.size());
        EXPECT_EQ(ui.messages[0].caption, "ERROR");
        EXPECT_EQ(ui.messages[0].buttons, MessageButtons::Ok);
        const std::string log = test::ReadText(dir.File("debuglog.txt"));
        const size_t at = log.find(c.logLine);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string after = log.substr(at + c.logLine.size());
        EXPECT_EQ(after.rfind("\n '" + path + "': ", 0), 0u) << "only the file and reason follow the failure";
        // The search starts at 1 to step over the line break that opens the text after the
        // failure. No further break means that no later file was attempted or logged.
        EXPECT_EQ(after.find('\n', 1), std::string::npos) << after;
        EXPECT_TRUE(level().instances.empty());
    }
    // From files that are all there, the same load succeeds.
    test::TempDir dir;
    NameFilesIn(dir);
    test::WriteBytes(level().grfPath, images.grf);
    test::WriteBytes(level().pidPath, images.pid);
    test::WriteBytes(level().swpPath, images.swp);
    // The failed loads above used this same session, so success here also shows that they left
    // nothing behind that blocks a later load.
    ui.messages.clear();
    EXPECT_TRUE(InitModels(session));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(level().instances.size(), 1u);
}

TEST_F(LevelFixture, AnEmptyOrShortSwpLoadsWithANote) {
    Place("Rock", AddQuad("Quad"));
    AddImage("Wall", "", 1.0f, 4);
    AddImage("Roof", "", 1.0f, 4);
    const LevelFileImages images = Images();
    struct Case {
        size_t swpBytes;
        std::string note;  // empty: none
    } cases[] = {
        {0, "The SWP file '@' is empty: it holds no texture data.\nThe level is drawn without its textures."},
        {images.swp.size() - 1, "The SWP file '@' (" + std::to_string(images.swp.size() - 1) +
                                    " bytes) ends before the texture data of 1 of 2 images.\nThose images "
                                    "are drawn without their textures."},
        {images.swp.size(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swpBytes);
        test::TempDir dir;
        NameFilesIn(dir);
        test::WriteBytes(level().grfPath, images.grf);
        test::WriteBytes(level().pidPath, images.pid);
        test::WriteBytes(level().swpPath,
                         std::vector<uint8_t>(images.swp.begin(), images.swp.begin() + c.swpBytes));
        ui.messages.clear();
        // Unlike a missing SWP file, a short one does not stop the load: it returns true, the
        // instance is there, and the message has the caption NOTE where failures have ERROR.
        EXPECT_TRUE(InitModels(session));
        EXPECT_EQ(level().instances.size(), 1u);
        if (c.note.empty()) {
            EXPECT_TRUE(ui.messages.empty());
            continue;
        }
        std::string note = c.note;
        note.replace(note.find('@'), 1, level().swpPath);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, note);
        EXPECT_EQ(ui.messages[0].caption, "NOTE");
    }
}

// Records what the session reports during a load. The instance count is taken inside the
// LevelLoaded callback and not afterwards, which shows that the instances are already in place
// when observers are told. The width of the last decoded image identifies which texture was
// uploaded.
class RecordingObserver : public LevelObserver {
public:
    int loads = 0, uploads = 0;
    size_t instancesWhenLoaded = 0;
    void LevelLoaded(const LevelDatabase& level) override {
        ++loads;
        instancesWhenLoaded = level.instances.size();
    }
    void TextureDecoded(const Texture&, const DecodedImage& image) override {
        ++uploads;
        lastWidth = image.width;
    }
    int lastWidth = 0;
};

TEST_F(LevelFixture, PlayerSunAndSkySetTheCameraLightAndSkyTexture) {
    AddImage("Clouds", "", 1.0f, 8);
    const uint32_t quad = AddQuad("Quad");
    const uint32_t sky = AddPolygons("Sky", {{3, 0}}, {{Names("Clouds", "", "")}});
    Place("Player", quad, Values("Player"), {5, 6, 7}, {0, 0, 0.5f});
    Place("Sun", quad, Values("CLightDirectional"), {}, {0.0f, 1.5707963f, 0.0f});
    Place("Sky", sky, Values("CSky"));
    RecordingObserver observer;
    // The observer is a local variable while the session belongs to the fixture and outlives it,
    // so it is removed again at the end of the test.
    session.observers.Add(&observer);
    // Leaves an instance and a selection from before the load. The count of 3 and the empty
    // selection below show that the load discards both.
    const Instance& stale = level().instances.Append(std::make_unique<Instance>());
    session.selection.SelectionSet.insert(stale.id);
    ASSERT_TRUE(Load());
    EXPECT_EQ(session.viewer.ViewerPosition, (Vec3{5, 6, 7}));
    // The yaw is the negated z rotation in degrees: 0.5 radians gives about -28.65.
    EXPECT_FLOAT_EQ(session.viewer.ViewerYaw, static_cast<float>(-0.5 * 57.29577951308232));
    // Rz Ry Rx with a quarter turn about y takes +z to +x.
    EXPECT_NEAR(level().lightDir.x, 1.0f, 1e-3f);
    EXPECT_NEAR(level().lightDir.z, 0.0f, 1e-3f);
    ASSERT_NE(level().SkyTexture, nullptr);
    // One decode is reported, with the width 8 of the sky image. The quads have no textures, so
    // nothing else could be uploaded.
    EXPECT_EQ(observer.uploads, 1);
    EXPECT_EQ(observer.lastWidth, 8);
    EXPECT_TRUE(level().textureCaches.ColourTextures().count(0))
        << "the sky's model uses the shared cache too";
    EXPECT_EQ(observer.loads, 1);
    EXPECT_EQ(observer.instancesWhenLoaded, 3u);
    EXPECT_TRUE(session.selection.SelectionSet.empty()) << "a load starts with no selection";
    EXPECT_NE(trace.text.find("\n0 of 3, class 'Player' pos(5.0 6.0 7.0) rot(0.0 0.0 0.5) scale(1.00)"),
              std::string::npos)
        << trace.text;
    // The searched text stops before the z component, which is only near zero and is checked with
    // a tolerance above.
    EXPECT_NE(trace.text.find("\n  direction(1.00 0.00 "), std::string::npos) << trace.text;
    EXPECT_EQ(level().instances.size(), 3u) << "special objects are ordinary instances too";
    session.observers.Remove(&observer);
}

TEST_F(LevelFixture, TerrainObjectsByHeightAndTheTerrainArea) {
    const uint32_t flat = AddQuad("Flat");
    const uint32_t path = AddQuad("Path");
    Place("Flat", flat, Values("CTerrainObj", {V::Int("Height", 1)}), {10, 20, 5});
    Place("Path", path, Values("CTerrainObj", {V::Int("Height", 2)}), {0, 0, 3});
    ASSERT_TRUE(Load());
    Instance* f = Named("Flat");
    Instance* p = Named("Path");
    ASSERT_TRUE(f && p);
    // With Height 1 the z of 5 from the record is replaced by -0.1, while Height 2 keeps its 3.
    // The decal and translucent flags go the other way: the Height 2 model has them and the Height
    // 1 model is not a decal.
    EXPECT_FLOAT_EQ(f->position.z, -0.1f);
    EXPECT_FLOAT_EQ(p->position.z, 3.0f);
    EXPECT_FALSE(f->model->decal);
    EXPECT_TRUE(p->model->decal && p->model->translucent);
    // The area is that of Flat alone: its quad reaches 1 to each side of x = 10 and y = 20, giving
    // 9 to 11 and a top of 21. Path, around the origin, would have pulled minX down to -1.
    EXPECT_FLOAT_EQ(level().TerrainArea.minX, 9.0f);
    EXPECT_FLOAT_EQ(level().TerrainArea.maxX, 11.0f);
    EXPECT_FLOAT_EQ(level().TerrainArea.maxY, 21.0f);
    EXPECT_EQ(level().TerrainObjectsByHeight.size(), 2u);
    EXPECT_TRUE(level().RenderList.empty());

    // On "it" the terrain is lifted and so is the camera. A second load starts a new area.
    ASSERT_TRUE(Load("it"));
    // The lift is 44, added after the Height 1 rule has set z: -0.1 + 44 = 43.9.
    EXPECT_FLOAT_EQ(Named("Flat")->position.z, 43.9f);
    EXPECT_FLOAT_EQ(session.viewer.ViewerPosition.z, 47.0f);
    EXPECT_FLOAT_EQ(level().TerrainArea.minX, 9.0f);
}

TEST_F(LevelFixture, TerrainModelsLookUpTexturesAtTwiceTheLimit) {
    const int full = AddImage("Grass", "", 1.0f, 128, false, false, 0, 1);
    const std::vector<writer::MaterialNames> grass = {Names("Grass", "", "")};
    Place("Ground", AddPolygons("Ground", {{4, 0}}, grass), Values("CTerrainObj", {V::Int("Height", 1)}));
    Place("Lawn", AddPolygons("Lawn", {{4, 0}}, grass), Values("CInstance"));
    // Both objects name the same texture. The terrain one is looked up with 2 * 64 = 128 and gets
    // the full image, the other with 64 and gets the copy. The last check shows that the doubled
    // limit does not leak into later lookups.
    session.loadOptions.MaxTexDim = 64;
    ASSERT_TRUE(Load());
    EXPECT_EQ(Named("Ground")->model->materials[0].pidIndex, full);
    EXPECT_EQ(Named("Lawn")->model->materials[0].pidIndex, full + 1);
    EXPECT_EQ(level().textures.LookupMaxDim(), 64);
}

TEST_F(LevelFixture, TestsceneRaisesOneTerrainBlock) {
    while (grf.BlockCount() < 0x6C6) grf.AddBlock("Filler", 3);
    // The filler blocks bring the count to 0x6C6, so the next block added gets that number.
    // AddQuad has no materials and thus adds the object first; materials would put two blocks in
    // front of it. The upper byte of the handle is masked off for the check.
    const uint32_t raised = AddQuad("Raised");
    ASSERT_EQ(raised & 0xFFFFFFu, 0x6C6u);
    Place("Raised", raised, Values("CTerrainObj", {V::Int("Height", 2)}));
    const LevelFileImages images = Images();
    level().levelName = "testscene";
    ASSERT_TRUE(InitModelsFromMemory(session, images));
    // The same bytes give a different height for this block depending on the level name: 7 on
    // "testscene", and the recorded 2 on "be".
    EXPECT_EQ(level().TerrainObjectsByHeight.count(7), 1u);
    level().levelName = "be";
    ASSERT_TRUE(InitModelsFromMemory(session, images));
    EXPECT_EQ(level().TerrainObjectsByHeight.count(2), 1u);
}

TEST_F(LevelFixture, OffTerrainTableNamesAndTheIsOnTerrainValue) {
    // A level name selects a row of the table, and 0 is returned for a name without one. "BE" gets
    // 0, so case matters.
    EXPECT_EQ(OffTerrainRow("be"), 1);
    EXPECT_EQ(OffTerrainRow("demo"), 9);
    EXPECT_EQ(OffTerrainRow("testscene"), 0);
    EXPECT_EQ(OffTerrainRow("BE"), 0);
    const uint32_t quad = AddQuad("Quad");
    // 130 plain records fill the indices 0 to 129, which puts both a listed index, 128, and
    // unlisted ones, 127 and 129, within the level. The named and valued records come after them,
    // so their exclusion does not come from those indices.
    for (int i = 0; i < 130; ++i) Place("Rock", quad);
    Place("Imke", quad);
    Place("Pinned", quad, Values("CInstance", {V::Bool("_IsOnTerrain", false)}));
    Place("Free", quad, Values("CInstance", {V::Bool("_IsOnTerrain", true)}));
    ASSERT_TRUE(Load("be"));
    EXPECT_TRUE(level().OffTerrainSet.count(128));
    EXPECT_FALSE(level().OffTerrainSet.count(129));
    EXPECT_TRUE(level().instances[128]->ExcludeFromTerrain);
    EXPECT_FALSE(level().instances[127]->ExcludeFromTerrain);
    // A record can be excluded by its name as well as by its index. An _IsOnTerrain value of false
    // has the same effect, and true leaves the instance on the terrain.
    EXPECT_TRUE(Named("Imke")->ExcludeFromTerrain);
    EXPECT_TRUE(Named("Pinned")->ExcludeFromTerrain);
    EXPECT_FALSE(Named("Free")->ExcludeFromTerrain);
    RebuildOffTerrainSet(level());
    // RebuildOffTerrainSet picks the row from levelName when it is called, so the name has to be
    // changed first.
    level().levelName = "demo";
    RebuildOffTerrainSet(level());
    // This entry is kept with the top bit set, so it is a different key from plain 222 and a
    // lookup by 222 alone does not find it.
    EXPECT_TRUE(level().OffTerrainSet.count(0x80000000u + 222));
    EXPECT_FALSE(level().OffTerrainSet.count(222));
}

TEST_F(LevelFixture, ScrollingValuesAnimateTheModel) {
    // The two scroll values may be of different kinds, a float and an integer here. Both must be
    // present: Pond has DeltaX alone and stays still. Each record has its own quad because the
    // animation is stored in the model, which records of one block share.
    Place("Water", AddQuad("Water"), Values("CInstance", {V::Float("DeltaX", 0.25f), V::Int("DeltaY", 2)}));
    Place("Pond", AddQuad("Pond"), Values("CInstance", {V::Float("DeltaX", 0.25f)}));
    ASSERT_TRUE(Load());
    const Model* water = Named("Water")->model;
    EXPECT_TRUE(water->animatedUV);
    EXPECT_EQ(water->scrollU, 0.25f);
    EXPECT_EQ(water->scrollV, 2.0f);
    EXPECT_FALSE(Named("Pond")->model->animatedUV);
}

TEST_F(LevelFixture, UnloadableObjectsAreSkippedWithATrace) {
    const uint32_t quad = AddQuad("Quad");
    // A block of type 9 is not an object, so no model comes of it. The same block is placed once
    // as ordinary geometry and once as terrain, since the two paths write different trace lines.
    const uint32_t notObject = grf.AddBlock("Junk", 9, {1, 2, 3}, kFlags);
    Place("A", notObject);
    Place("B", notObject, Values("CTerrainObj", {V::Int("Height", 1)}));
    Place("C", quad);
    ASSERT_TRUE(Load());
    ASSERT_EQ(level().instances.size(), 1u);
    EXPECT_EQ(level().instances[0]->name, "C");
    // The first two records were skipped, so C is instance 0 but keeps its place in the region, 2.
    // The two numbers must not be used for one another.
    EXPECT_EQ(level().instances[0]->regionIndex, 2);
    EXPECT_NE(trace.text.find("\nskipped unloadable geometry Junk"), std::string::npos);
    EXPECT_NE(trace.text.find("\nskipped unloadable terrain Junk"), std::string::npos);
}

TEST_F(LevelFixture, LoadingTwiceCountsTotalTrianglesTwiceAndVisibleOnce) {
    AddImage("Bark", "");
    Place("Tree", AddPolygons("Tree", {{5, 0}}, {{Names("Bark", "", "")}}));
    const LevelFileImages images = Images();
    ASSERT_TRUE(InitModelsFromMemory(session, images));
    ASSERT_TRUE(InitModelsFromMemory(session, images));
    // Five corners give three triangles. The total runs on over both loads, 3 + 3 = 6, whereas the
    // visible count starts again and stays 3. Texture memory runs on like the total, 16 texels for
    // each load, while the models of the first load are replaced.
    EXPECT_EQ(session.counters.gTotalTris.value, 6);
    EXPECT_EQ(session.counters.gVisibleTris.value, 3);
    EXPECT_EQ(session.counters.gRawRGBTexMem.value, 2 * 16);
    EXPECT_EQ(level().models.size(), 1u);
}

TEST_F(LevelFixture, LevelWithoutRegionOrValuesLoadsWhatThereIs) {
    const uint32_t quad = AddQuad("Quad");
    {
        // No region block: nothing is created.
        const writer::TextureFiles files = writer::EncodeTextures(textures);
        writer::ContainerBuilder copy = grf;
        EXPECT_TRUE(
            InitModelsFromMemory(session, {writer::EncodeContainer(copy.Build()), files.pid, files.swp}));
        EXPECT_TRUE(level().instances.empty());
    }
    // No value table: objects with values get the default lookups and no value table.
    writer::PlacementDesc p;
    // The record is written by hand because Images would add a value table along with the region.
    // It claims to have values while the region is given 0 for the table's handle, which is the
    // contradiction under test.
    p.objectHandle = quad;
    p.nameId = grf.InternName("Thing");
    p.hasValues = 1;
    grf.AddBlock(".region", 1, writer::EncodeRegion({p}, 0), kFlags);
    const writer::TextureFiles files = writer::EncodeTextures(textures);
    EXPECT_TRUE(InitModelsFromMemory(session, {writer::EncodeContainer(grf.Build()), files.pid, files.swp}));
    ASSERT_EQ(level().instances.size(), 1u);
    EXPECT_EQ(level().instances[0]->valueTable, nullptr);
    EXPECT_EQ(level().instances[0]->category, 1);
    // The load goes on without the table and leaves this line in the trace; the instance gets the
    // ordinary category 1.
    EXPECT_NE(trace.text.find("\nValuetable not found"), std::string::npos);
}

}  // namespace
}  // namespace korvex
