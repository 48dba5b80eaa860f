#include "import/GltfMesh.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <tuple>

#include "export/GltfExport.h"
#include "level/LevelDatabase.h"
#include "level/Settings.h"
#include "math/Quat.h"
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace korvex {
namespace {

using Json = nlohmann::json;

constexpr int kFloat = 5126, kUnsignedByte = 5121, kUnsignedShort = 5123, kUnsignedInt = 5125;

// A glTF file made by hand: one buffer, a view and an accessor per array.
struct HandMade {
    Json doc = {{"asset", {{"version", "2.0"}}},
                {"buffers", Json::array()},
                {"bufferViews", Json::array()},
                {"accessors", Json::array()},
                {"meshes", Json::array()}};
    std::vector<uint8_t> bin;

    int View(const void* data, size_t size) {
        while (bin.size() % 4) bin.push_back(0);
        const size_t at = bin.size();
        bin.resize(at + size);
        std::memcpy(bin.data() + at, data, size);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", at}, {"byteLength", size}});
        return static_cast<int>(doc["bufferViews"].size()) - 1;
    }
    int Accessor(int view, int componentType, const char* type, size_t count) {
        doc["accessors"].push_back(
            {{"bufferView", view}, {"componentType", componentType}, {"type", type}, {"count", count}});
        return static_cast<int>(doc["accessors"].size()) - 1;
    }
    int Floats(const std::vector<float>& values, const char* type) {
        const size_t components = std::string(type) == "VEC2" ? 2 : 3;
        return Accessor(View(values.data(), values.size() * 4), kFloat, type, values.size() / components);
    }
    int Indices(const std::vector<uint32_t>& values) {
        return Accessor(View(values.data(), values.size() * 4), kUnsignedInt, "SCALAR", values.size());
    }
    // A primitive of the positions (glTF axes) and, when given, indices and normals.
    Json Primitive(const std::vector<float>& positions, const std::vector<uint32_t>& indices = {},
                   const std::vector<float>& normals = {}, int mode = 4) {
        Json attributes = {{"POSITION", Floats(positions, "VEC3")}};
        if (!normals.empty()) attributes["NORMAL"] = Floats(normals, "VEC3");
        Json primitive = {{"attributes", attributes}, {"mode", mode}};
        if (!indices.empty()) primitive["indices"] = Indices(indices);
        return primitive;
    }
    int Mesh(const std::string& name, const std::vector<Json>& primitives) {
        Json mesh = {{"primitives", primitives}};
        if (!name.empty()) mesh["name"] = name;
        doc["meshes"].push_back(mesh);
        return static_cast<int>(doc["meshes"].size()) - 1;
    }
    int Node(const std::string& name, Json fields) {
        fields["name"] = name;
        doc["nodes"].push_back(fields);
        return static_cast<int>(doc["nodes"].size()) - 1;
    }

    Json WithBuffer(const Json& buffer) const {
        Json out = doc;
        out["buffers"] = Json::array({buffer});
        return out;
    }
    std::vector<uint8_t> Glb() const {
        std::string json = WithBuffer({{"byteLength", bin.size()}}).dump();
        while (json.size() % 4) json += ' ';
        std::vector<uint8_t> data = bin;
        while (data.size() % 4) data.push_back(0);
        std::vector<uint8_t> out;
        out.reserve(28 + json.size() + data.size());
        const auto u32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        u32(0x46546C67u);  // "glTF"
        u32(2);
        u32(static_cast<uint32_t>(12 + 8 + json.size() + 8 + data.size()));
        u32(static_cast<uint32_t>(json.size()));
        u32(0x4E4F534Au);
        out.insert(out.end(), json.begin(), json.end());
        u32(static_cast<uint32_t>(data.size()));
        u32(0x004E4942u);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
    // A .gltf whose buffer is the file at uri.
    std::vector<uint8_t> Gltf(const std::string& uri) const {
        const std::string text = WithBuffer({{"byteLength", bin.size()}, {"uri", uri}}).dump();
        return std::vector<uint8_t>(text.begin(), text.end());
    }
};

// One triangle in glTF's XZ plane (its front up, +Y), as a .glb holding the mesh "Tri".
HandMade Triangle() {
    HandMade file;
    file.Mesh("Tri", {file.Primitive({0, 0, 0, 0, 0, -1, 1, 0, 0}, {0, 1, 2}, {0, 1, 0, 0, 1, 0, 0, 1, 0})});
    return file;
}

bool Read(const std::vector<uint8_t>& bytes, GltfMeshData& out, std::string& error,
          const GltfMeshChoice& choice = {}) {
    return ReadGltfMeshFromMemory(bytes, "", "in.glb", choice, out, error);
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

TEST(GltfMesh, ReadsATriangleInTheLevelsAxes) {
    GltfMeshData mesh;
    std::string error;
    ASSERT_TRUE(Read(Triangle().Glb(), mesh, error)) << error;
    EXPECT_EQ(mesh.meshName, "Tri");
    ASSERT_EQ(mesh.parts.size(), 1u);
    const GltfMeshPart& part = mesh.parts[0];
    EXPECT_EQ(part.material, -1);
    EXPECT_EQ(part.positions, (std::vector<Vec3>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}));
    EXPECT_EQ(part.normals, (std::vector<Vec3>(3, Vec3{0, 0, 1})));
    EXPECT_FALSE(part.hasUvs);
    EXPECT_EQ(part.uvs, std::vector<float>(6, 0.0f));
    EXPECT_EQ(part.triangles, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_FALSE(mesh.fromNode);
    EXPECT_TRUE(mesh.notes.empty());
}

// Each broken or hostile file is refused with the file's name and the reason.
TEST(GltfMesh, RefusesBrokenAndHostileFiles) {
    const auto withAccessor = [](int index, std::function<void(Json&)> change) {
        return [index, change](HandMade& f) { change(f.doc["accessors"][index]); };
    };
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> bytes;
        const char* reason;
    };
    const auto edited = [](std::function<void(HandMade&)> change) {
        return [change] {
            HandMade file = Triangle();
            change(file);
            return file.Glb();
        };
    };
    const auto raw = [](std::vector<uint8_t> bytes) { return [bytes] { return bytes; }; };
    std::vector<uint8_t> truncated = Triangle().Glb();
    truncated.resize(truncated.size() - 6);
    std::vector<uint8_t> shortChunk = Triangle().Glb();
    shortChunk.resize(shortChunk.size() - 4);  // the header's length too, so only the chunk's is wrong
    shortChunk[8] = static_cast<uint8_t>(shortChunk.size());
    shortChunk[9] = static_cast<uint8_t>(shortChunk.size() >> 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"truncated .glb", raw(truncated), "the .glb file is truncated"},
        {"binary chunk past the end", raw(shortChunk), "binary chunk reaches past its end"},
        {"empty", raw({}), "the file is empty"},
        {"not glTF", raw(Bytes("solid cube\nfacet normal 0 0 1\n")), "not a glTF file"},
        {"JSON nested too deep", edited([](HandMade& f) {
             Json deep = 1;
             for (int i = 0; i < 200; ++i) deep = Json::array({std::move(deep)});
             f.doc["extras"] = std::move(deep);
         }),
         "its JSON nests deeper than 100 levels"},
        {"JSON garbage", raw(Bytes("{\"asset\": {\"version\": \"2.0\"}, \"meshes\": [")), "not valid JSON"},
        {"huge accessor count", edited(withAccessor(0, [](Json& a) { a["count"] = 1ull << 40; })),
         "its POSITION accessor 0 reaches past the end of buffer view 0"},
        {"count over the limit",
         edited(withAccessor(0,
                             [](Json& a) {
                                 a.erase("bufferView");
                                 a["count"] = 70000;
                             })),
         "the mesh 'Tri' has 70000 points, more than the 65535"},
        {"indices over the limit in one primitive", edited([](HandMade& f) {
             const std::vector<uint8_t> zeros(3 * 65536);
             f.doc["meshes"][0]["primitives"][0]["indices"] =
                 f.Accessor(f.View(zeros.data(), zeros.size()), kUnsignedByte, "SCALAR", zeros.size());
         }),
         "the mesh 'Tri' has 65536 triangles, more than the 65535"},
        {"triangles over the limit in all primitives", edited([](HandMade& f) {
             const std::vector<uint8_t> zeros(3 * 40000);
             Json primitive = f.doc["meshes"][0]["primitives"][0];
             primitive["indices"] =
                 f.Accessor(f.View(zeros.data(), zeros.size()), kUnsignedByte, "SCALAR", zeros.size());
             f.doc["meshes"][0]["primitives"] = {primitive, primitive};
         }),
         "the mesh 'Tri' has 80000 triangles, more than the 65535"},
        {"view past the buffer", edited([](HandMade& f) { f.doc["bufferViews"][1]["byteLength"] = 400; }),
         "buffer view 1 reaches past the end of its buffer"},
        {"stride overflow", edited([](HandMade& f) {
             f.doc["bufferViews"][0]["byteStride"] = 252;
             f.doc["accessors"][0]["count"] = (1ull << 62) + 1;
         }),
         "reaches past the end of buffer view 0"},
        {"stride below the element", edited([](HandMade& f) { f.doc["bufferViews"][0]["byteStride"] = 8; }),
         "a stride of 8 bytes"},
        {"offset past the view", edited(withAccessor(2, [](Json& a) { a["byteOffset"] = ~0ull - 2; })),
         "its indices accessor 2 reaches past the end of buffer view 2"},
        {"index out of range", edited([](HandMade& f) {
             f.doc["meshes"][0]["primitives"][0]["indices"] = f.Indices({0, 1, 3});
         }),
         "the mesh 'Tri' has an index out of range (primitive 0: index 3 of 3 points)"},
        {"NaN position", edited([nan](HandMade& f) {
             f.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"] =
                 f.Floats({0, 0, 0, 0, nan, 0, 1, 0, 0}, "VEC3");
         }),
         "the mesh 'Tri' has a position that is not a finite number (primitive 0, point "
         "1)"},
        {"infinite texture coordinate", edited([](HandMade& f) {
             f.doc["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] =
                 f.Floats({0, 0, 1, std::numeric_limits<float>::infinity(), 0, 1}, "VEC2");
         }),
         "the mesh 'Tri' has a texture coordinate that is not a finite number"},
        {"sparse accessor",
         edited(withAccessor(0,
                             [](Json& a) {
                                 a["sparse"] = {
                                     {"count", 1},
                                     {"indices", {{"bufferView", 2}, {"componentType", kUnsignedInt}}},
                                     {"values", {{"bufferView", 0}}}};
                             })),
         "its POSITION accessor 0 is sparse, which the import does not read"},
        {"wrong component type",
         edited(withAccessor(0, [](Json& a) { a["componentType"] = kUnsignedShort; })),
         "holds the wrong type of elements (POSITION needs float VEC3)"},
        {"signed indices", edited(withAccessor(2, [](Json& a) { a["componentType"] = 5122; })),
         "indices needs unsigned byte, short or int SCALAR"},
        {"texture coordinates of integers not normalised", edited([](HandMade& f) {
             const uint8_t uv[] = {0, 0, 255, 0, 0, 255};
             f.doc["meshes"][0]["primitives"][0]["attributes"]["TEXCOORD_0"] =
                 f.Accessor(f.View(uv, sizeof uv), kUnsignedByte, "VEC2", 3);
         }),
         "TEXCOORD_0 needs float VEC2 or normalised unsigned byte or short VEC2"},
        {"normals fewer than positions", edited(withAccessor(1, [](Json& a) { a["count"] = 2; })),
         "primitive 0 of mesh 'Tri' has 2 NORMAL elements for 3 positions"},
        {"accessor not in the file",
         edited([](HandMade& f) { f.doc["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = 9; }),
         "its NORMAL accessor 9 is not in the file"},
        {"material not in the file",
         edited([](HandMade& f) { f.doc["meshes"][0]["primitives"][0]["material"] = 0; }),
         "primitive 0 of mesh 'Tri' names material 0, which is not in the file"},
        {"no triangles", edited([](HandMade& f) { f.doc["meshes"][0]["primitives"][0]["mode"] = 1; }),
         "the mesh 'Tri' has no triangles"},
        {"no mesh", edited([](HandMade& f) { f.doc["meshes"] = Json::array(); }), "the file holds no mesh"},
        {"a node with two parents", edited([](HandMade& f) {
             f.Node("A", {{"children", {1}}, {"mesh", 0}});
             f.Node("B", {{"children", {2}}});
             f.Node("C", {{"children", {1}}});
         }),
         "node 1 has two parents"},
        {"a cycle without a root", edited([](HandMade& f) {
             f.Node("A", {{"children", {1}}, {"mesh", 0}});
             f.Node("B", {{"children", {0}}});
         }),
         "the node hierarchy has a cycle"},
        {"a node its own child", edited([](HandMade& f) {
             f.Node("A", {{"children", {0}}});
         }),
         "node 0 is its own child"},
        {"several meshes without a choice", edited([](HandMade& f) {
             f.doc["meshes"][0]["name"] = "Rock";
             f.Mesh("Hut", {f.doc["meshes"][0]["primitives"][0]});
             f.Mesh("", {f.doc["meshes"][0]["primitives"][0]});
         }),
         "in.glb holds 3 meshes; choose one with --mesh: Rock, Hut, mesh 2"},
    };
    for (const Case& c : cases) {
        GltfMeshData mesh;
        std::string error;
        EXPECT_FALSE(Read(c.bytes(), mesh, error)) << c.what;
        EXPECT_EQ(error.rfind("in.glb", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_TRUE(mesh.parts.empty()) << c.what;
    }
}

TEST(GltfMesh, ChoosesAMeshByNameOrNode) {
    HandMade file = Triangle();
    file.doc["meshes"][0]["name"] = "Fels_\xC3\xBC";  // "Fels_ü" in UTF-8
    const Json primitive = file.doc["meshes"][0]["primitives"][0];
    file.Mesh("", {primitive});
    file.Mesh("Hut", {primitive, primitive});
    file.Node("Empty", Json::object());
    file.Node("Placed", {{"mesh", 2}});
    const std::vector<uint8_t> bytes = file.Glb();
    struct Case {
        GltfMeshChoice choice;
        std::string meshName;  // empty: refused with this error
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"Hut", ""}, "Hut", ""},
        {{"mesh 1", ""}, "mesh 1", ""},
        {{"Fels_\xFC", ""}, "Fels_\xFC", ""},      // the level's Latin-1 text
        {{"Fels_\xC3\xBC", ""}, "Fels_\xFC", ""},  // as typed in UTF-8
        {{"", "Placed"}, "Hut", ""},
        {{"Stone", ""}, "", "in.glb: no mesh is named 'Stone' (its meshes: Fels_\xFC, mesh 1, Hut)"},
        {{"mesh 2", ""}, "", "in.glb: no mesh is named 'mesh 2' (its meshes: Fels_\xFC, mesh 1, Hut)"},
        {{"", "Nowhere"}, "", "in.glb: no node is named 'Nowhere'"},
        {{"", "Empty"}, "", "in.glb: the node 'Empty' has no mesh"},
        {{"Hut", "Placed"}, "", "in.glb: choose either a mesh or a node, not both"},
    };
    for (const Case& c : cases) {
        GltfMeshData mesh;
        std::string error;
        const bool ok = Read(bytes, mesh, error, c.choice);
        EXPECT_EQ(ok, !c.meshName.empty()) << c.choice.mesh << c.choice.node << ": " << error;
        EXPECT_EQ(mesh.meshName, c.meshName);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(mesh.fromNode, !c.choice.node.empty() && ok);
    }
    GltfMeshData hut;
    std::string error;
    ASSERT_TRUE(Read(bytes, hut, error, {"Hut", ""}));
    EXPECT_EQ(hut.parts.size(), 2u);

    test::TempDir dir;
    test::WriteBytes(dir.File("three.glb"), bytes);
    std::vector<std::string> names;
    ASSERT_TRUE(ListGltfMeshes(dir.File("three.glb"), names, error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"Fels_\xFC", "mesh 1", "Hut"}));
    EXPECT_FALSE(ListGltfMeshes(dir.File("none.glb"), names, error));
    EXPECT_EQ(error.rfind(dir.File("none.glb") + ": ", 0), 0u) << error;
}

// Strips and fans become glTF's triangles, those with a repeated index left out; triangles stay
// as they are, degenerate ones too; points and lines are left out with a note.
TEST(GltfMesh, TurnsStripsAndFansIntoTriangles) {
    struct Case {
        int mode;
        std::vector<uint32_t> indices;  // empty: none, 0..count-1
        std::vector<uint32_t> triangles;
    };
    const std::vector<Case> cases = {
        {4, {2, 1, 0, 0, 0, 3}, {2, 1, 0, 0, 0, 3}},
        {4, {}, {0, 1, 2, 3, 4, 5}},
        {5, {0, 1, 2, 3, 4}, {0, 1, 2, 2, 1, 3, 2, 3, 4}},
        {5, {}, {0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}},
        {5, {0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}},
        {6, {0, 1, 2, 3, 4}, {1, 2, 0, 2, 3, 0, 3, 4, 0}},
        {6, {5, 1, 1, 2}, {1, 2, 5}},
    };
    const std::vector<float> six = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 2, 0, 1, 2, 0};
    for (const Case& c : cases) {
        HandMade file;
        file.Mesh("M", {file.Primitive({0, 0, 0, 1, 0, 0}, {0, 1}, {}, 1),
                        file.Primitive(six, c.indices, {}, c.mode), file.Primitive(six, {}, {}, 0)});
        GltfMeshData mesh;
        std::string error;
        ASSERT_TRUE(Read(file.Glb(), mesh, error)) << error;
        ASSERT_EQ(mesh.parts.size(), 1u);
        EXPECT_EQ(mesh.parts[0].triangles, c.triangles) << "mode " << c.mode;
        EXPECT_EQ(mesh.notes, (std::vector<std::string>{"primitive 0 of mesh 'M' draws lines: left out",
                                                        "primitive 2 of mesh 'M' draws points: left out"}));
    }
}

// Missing, zero and non-finite normals become the area-weighted sum of the primitive's face
// normals at the point; a point only on degenerate faces gets straight up; good ones stay.
TEST(GltfMesh, MakesSmoothNormalsWhereTheFileHasNone) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // glTF axes: a big face up (+Y) and a smaller one facing +X share points 0 and 1; point 4
    // lies only on a degenerate face.
    const std::vector<float> positions = {0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 1, 1, 7, 7, 7};
    const std::vector<uint32_t> indices = {0, 1, 2, 1, 0, 3, 4, 4, 4};
    const Vec3 big{0, 0, 4}, small{2, 0, 0};  // the faces' normals, twice their areas, level axes
    const auto unit = [](Vec3 v) { return Scale(v, 1.0f / Length(v)); };
    const Vec3 shared = unit(Add(big, small));
    struct Case {
        std::vector<float> normals;
        std::vector<Vec3> expected;
    };
    const std::vector<Case> cases = {
        {{}, {shared, shared, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}}},
        {{0, 0, 0, nan, 0, 0, 0, 1, 0, 0.5f, 0, 0, 0, 0, 1},
         {shared, shared, {0, 0, 1}, {0.5f, 0, 0}, {0, -1, 0}}},
    };
    for (const Case& c : cases) {
        HandMade file;
        file.Mesh("M", {file.Primitive(positions, indices, c.normals)});
        GltfMeshData mesh;
        std::string error;
        ASSERT_TRUE(Read(file.Glb(), mesh, error)) << error;
        ASSERT_EQ(mesh.parts.size(), 1u);
        ASSERT_EQ(mesh.parts[0].normals.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_NEAR(mesh.parts[0].normals[i].x, c.expected[i].x, 1e-6f) << i;
            EXPECT_NEAR(mesh.parts[0].normals[i].y, c.expected[i].y, 1e-6f) << i;
            EXPECT_NEAR(mesh.parts[0].normals[i].z, c.expected[i].z, 1e-6f) << i;
        }
    }
}

TEST(GltfMesh, ReadsTextureCoordinatesAndMaterials) {
    HandMade file;
    Json primitive = file.Primitive({0, 0, 0, 0, 0, -1, 1, 0, 0}, {0, 1, 2});
    const uint16_t uv[] = {0, 0, 65535, 0, 0, 32768};
    const int uvs = file.Accessor(file.View(uv, sizeof uv), kUnsignedShort, "VEC2", 3);
    file.doc["accessors"][uvs]["normalized"] = true;
    primitive["attributes"]["TEXCOORD_0"] = uvs;
    primitive["material"] = 1;
    Json second = file.Primitive({0, 0, 0, 0, 0, -1, 1, 0, 0}, {0, 1, 2});
    second["attributes"]["TEXCOORD_0"] = file.Floats({0.25f, -3.5f, 1, 0, 0, 1e6f}, "VEC2");
    file.Mesh("M", {primitive, second});
    file.doc["materials"] = {
        {{"name", "rock\xE2\x82\xAC"},  // "rock€": no Latin-1 for it, the bytes stay
         {"pbrMetallicRoughness", {{"baseColorFactor", {2.0, -1.0, 0.5, 1.0}}}}},
        {{"name", "Gr\xC3\xBCn"},
         {"extras", {{"texture", "gr\xC3\xBCn.bmp"}, {"opacity", "grass_a.bmp"}, {"bump", ""}}},
         {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 0}}}}}},
        {{"extras", {{"texture", 3}}}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}},
    };
    file.doc["textures"] = {{{"source", 0}}, {{"source", 1}}};
    file.doc["images"] = {{{"name", "Grass image"}, {"uri", "textures/gr%C3%BCn%20one.png"}},
                          {{"uri", "data:image/png;base64,iVBORw0KGgo="}}};
    GltfMeshData mesh;
    std::string error;
    ASSERT_TRUE(Read(file.Glb(), mesh, error)) << error;
    ASSERT_EQ(mesh.parts.size(), 2u);
    EXPECT_EQ(mesh.parts[0].material, 1);
    EXPECT_TRUE(mesh.parts[0].hasUvs);
    EXPECT_EQ(mesh.parts[0].uvs, (std::vector<float>{0, 0, 1, 0, 0, 32768 / 65535.0f}));
    EXPECT_EQ(mesh.parts[1].uvs, (std::vector<float>{0.25f, -3.5f, 1, 0, 0, 1e6f}));

    ASSERT_EQ(mesh.materials.size(), 3u);
    const GltfMaterialInfo& rock = mesh.materials[0];
    EXPECT_EQ(rock.name, "rock\xE2\x82\xAC");
    EXPECT_FALSE(rock.hasLevelNames);
    EXPECT_FALSE(rock.hasBaseColourTexture);
    EXPECT_EQ(std::vector<float>(rock.baseColour, rock.baseColour + 4), (std::vector<float>{1, 0, 0.5f, 1}));
    const GltfMaterialInfo& grass = mesh.materials[1];
    EXPECT_EQ(grass.name, "Gr\xFCn");
    EXPECT_TRUE(grass.hasLevelNames);
    EXPECT_EQ(grass.texture, "gr\xFCn.bmp");
    EXPECT_EQ(grass.opacity, "grass_a.bmp");
    EXPECT_EQ(grass.bump, "");
    EXPECT_TRUE(grass.hasBaseColourTexture);
    EXPECT_EQ(grass.imageName, "Grass image");
    EXPECT_EQ(grass.imageFile, "gr\xFCn one.png");
    const GltfMaterialInfo& embedded = mesh.materials[2];
    EXPECT_FALSE(embedded.hasLevelNames);
    EXPECT_TRUE(embedded.hasBaseColourTexture);
    EXPECT_EQ(embedded.imageFile, "");
}

// A point p of the mesh (the level's axes) placed in the world by the glTF matrix m.
Vec3 WorldPoint(const std::array<double, 16>& m, const Vec3& p) {
    const double g[3] = {p.x, p.z, -p.y};  // to glTF's axes
    double w[3];
    for (int r = 0; r < 3; ++r) w[r] = m[r] * g[0] + m[4 + r] * g[1] + m[8 + r] * g[2] + m[12 + r];
    return Vec3{static_cast<float>(w[0]), static_cast<float>(-w[2]), static_cast<float>(w[1])};
}

Vec3 Placed(const GltfPlacement& placement, const Vec3& p) {
    return Add(placement.position, Scale(QuatRotate(placement.rotation, p), placement.scale));
}

// The node's world transform from the scene's root down puts every point where the file puts it:
// the placement keeps rotation and a uniform scale, the vertices take the rest, and the faces
// keep their fronts (and their normals point out of them).
TEST(GltfMesh, PlacesTheNodesMeshAsTheFileDoes) {
    const double h = std::sqrt(0.5);
    struct Case {
        const char* what;
        Json parent, child;
        std::array<double, 16> world;  // column-major, as glTF
        bool baked;
        float scale;
    };
    const std::vector<Case> cases = {
        {"parent turns and moves, child moves and scales",
         {{"translation", {10, 2, 0}}, {"rotation", {0, h, 0, h}}},
         {{"translation", {0, 0, 5}}, {"scale", {2, 2, 2}}},
         {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 15, 2, 0, 1},
         false,
         2.0f},
        {"non-uniform scale",
         Json::object(),
         {{"scale", {2, 3, 4}}, {"translation", {1, 1, 1}}},
         {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 1, 1, 1},
         true,
         1.0f},
        {"non-uniform scale under a turn",
         {{"rotation", {h, 0, 0, h}}},
         {{"scale", {1, 5, 1}}},
         {1, 0, 0, 0, 0, 0, 5, 0, 0, -1, 0, 0, 0, 0, 0, 1},
         true,
         1.0f},
        {"mirror",
         Json::object(),
         {{"scale", {-1, 1, 1}}},
         {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         true,
         1.0f},
        {"shear",
         Json::object(),
         {{"matrix", {1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1}}},
         {1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1},
         true,
         1.0f},
    };
    // A tetrahedron's faces, each wound with its front outwards, one normal per face corner.
    const Vec3 corner[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};  // level axes
    const uint32_t faces[4][3] = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    std::vector<float> positions, normals;
    for (const auto& face : faces) {
        const Vec3 n =
            Cross(Subtract(corner[face[1]], corner[face[0]]), Subtract(corner[face[2]], corner[face[0]]));
        for (uint32_t v : face) {
            const Vec3& p = corner[v];
            positions.insert(positions.end(), {p.x, p.z, -p.y});
            const Vec3 u = Scale(n, 1.0f / Length(n));
            normals.insert(normals.end(), {u.x, u.z, -u.y});
        }
    }
    for (const Case& c : cases) {
        HandMade file;
        file.Mesh("Tet", {file.Primitive(positions, {}, normals)});
        Json parent = c.parent;
        parent["children"] = {1};
        file.Node("Parent", parent);
        Json child = c.child;
        child["mesh"] = 0;
        file.Node("Child", child);
        GltfMeshData mesh;
        std::string error;
        ASSERT_TRUE(Read(file.Glb(), mesh, error, {"", "Child"})) << c.what << ": " << error;
        EXPECT_TRUE(mesh.fromNode);
        EXPECT_FLOAT_EQ(mesh.placement.scale, c.scale) << c.what;
        ASSERT_EQ(mesh.parts.size(), 1u);
        const GltfMeshPart& part = mesh.parts[0];
        bool unchanged = true;
        for (size_t i = 0; i < 12; ++i) {
            const Vec3 original = corner[faces[i / 3][i % 3]];
            unchanged = unchanged && part.positions[i] == original;
            const Vec3 want = WorldPoint(c.world, original);
            const Vec3 got = Placed(mesh.placement, part.positions[i]);
            EXPECT_NEAR(got.x, want.x, 1e-5f) << c.what << " point " << i;
            EXPECT_NEAR(got.y, want.y, 1e-5f) << c.what << " point " << i;
            EXPECT_NEAR(got.z, want.z, 1e-5f) << c.what << " point " << i;
        }
        EXPECT_EQ(unchanged, !c.baked) << c.what;
        for (size_t t = 0; t < 12; t += 3) {
            const uint32_t* v = &part.triangles[t];
            Vec3 world[3];
            for (int k = 0; k < 3; ++k) world[k] = Placed(mesh.placement, part.positions[v[k]]);
            Vec3 front = Cross(Subtract(world[1], world[0]), Subtract(world[2], world[0]));
            front = Scale(front, 1.0f / Length(front));
            // Outwards: away from the tetrahedron's middle.
            Vec3 middle{};
            for (const Vec3& p : corner) middle = Add(middle, Scale(WorldPoint(c.world, p), 0.25f));
            EXPECT_GT(Dot(front, Subtract(world[0], middle)), 0.0f) << c.what << " face " << t / 3;
            for (int k = 0; k < 3; ++k) {
                const Vec3 n = QuatRotate(mesh.placement.rotation, part.normals[v[k]]);
                EXPECT_NEAR(Dot(n, front), 1.0f, 1e-5f) << c.what << " face " << t / 3;
            }
        }
    }
}

// The export's own files read back with the exact numbers of every model.
TEST(GltfMesh, ReadsTheExportsFilesBackExactly) {
    test::DebugCapture quiet;
    test::ScriptedUi ui;
    Session session(ui, Settings("unused.ini"));
    ASSERT_TRUE(test::LoadSmallDemo(session));
    const LevelDatabase& level = session.level;
    test::TempDir dir;
    size_t models = 0, withUvs = 0;
    for (GltfContainer container : {GltfContainer::Binary, GltfContainer::Json}) {
        std::vector<uint8_t> bytes;
        std::string error;
        ASSERT_TRUE(MakeGltf(level, AllInstanceIds(level), GltfExportOptions{}, container, bytes, &error))
            << error;
        const std::string path = dir.File(container == GltfContainer::Binary ? "demo.glb" : "demo.gltf");
        test::WriteBytes(path, bytes);
        std::vector<std::string> names;
        ASSERT_TRUE(ListGltfMeshes(path, names, error)) << error;
        ASSERT_FALSE(names.empty());
        for (const std::string& name : names) {
            const Model* model = nullptr;
            for (const auto& m : level.models)
                if (m->name == name) model = m.get();
            ASSERT_NE(model, nullptr) << name;
            GltfMeshData mesh;
            ASSERT_TRUE(ReadGltfMesh(path, {name, ""}, mesh, error)) << error;
            ++models;

            // Triangles as three corners (position, normal, uv) and whether the file has their
            // uvs (untextured faces have none), sorted by position.
            using Corner = std::tuple<std::array<float, 3>, std::array<float, 3>, std::array<float, 2>>;
            using Tri = std::pair<std::array<Corner, 3>, bool>;
            const auto corner = [](const Vec3& p, const Vec3& n, float u, float v) {
                return Corner{{p.x, p.y, p.z}, {n.x, n.y, n.z}, {u, v}};
            };
            std::vector<Tri> got, want;
            for (const GltfMeshPart& part : mesh.parts) {
                for (size_t t = 0; t < part.triangles.size(); t += 3) {
                    Tri tri{{}, part.hasUvs};
                    for (size_t k = 0; k < 3; ++k) {
                        const uint32_t i = part.triangles[t + k];
                        tri.first[k] =
                            corner(part.positions[i], part.normals[i], part.uvs[2 * i], part.uvs[2 * i + 1]);
                    }
                    got.push_back(tri);
                }
                withUvs += part.hasUvs ? 1 : 0;
            }
            const bool drawAll = model->materials.size() == 1 && model->materials[0].hidden;
            for (const Face& face : model->faces) {
                const size_t m =
                    face.material >= 0 && static_cast<size_t>(face.material) < model->materials.size()
                        ? static_cast<size_t>(face.material)
                        : 0;
                if (!model->materials.empty() && model->materials[m].hidden && !drawAll) continue;
                Tri tri{{}, true};
                for (size_t k = 0; k < 3; ++k) {
                    const Vertex& v = model->vertices[face.v[k]];
                    tri.first[k] =
                        corner(v.position, Scale(v.normal, 1.0f / Length(v.normal)), v.uv[0], v.uv[1]);
                }
                want.push_back(tri);
            }
            const auto byPosition = [](const Tri& a, const Tri& b) {
                for (size_t k = 0; k < 3; ++k)
                    if (std::get<0>(a.first[k]) != std::get<0>(b.first[k]))
                        return std::get<0>(a.first[k]) < std::get<0>(b.first[k]);
                return false;
            };
            std::stable_sort(got.begin(), got.end(), byPosition);
            std::stable_sort(want.begin(), want.end(), byPosition);
            ASSERT_EQ(got.size(), want.size()) << name;
            for (size_t t = 0; t < got.size(); ++t) {
                for (size_t k = 0; k < 3; ++k) {
                    EXPECT_EQ(std::get<0>(got[t].first[k]), std::get<0>(want[t].first[k]))
                        << name << " triangle " << t;
                    EXPECT_EQ(std::get<1>(got[t].first[k]), std::get<1>(want[t].first[k]))
                        << name << " triangle " << t;
                    if (got[t].second) {
                        EXPECT_EQ(std::get<2>(got[t].first[k]), std::get<2>(want[t].first[k]))
                            << name << " triangle " << t;
                    }
                }
            }
        }
    }
    EXPECT_GT(models, 2u);
    EXPECT_GT(withUvs, 0u);
}

// Outside files: only those in the file's own folder, reached without "..", links out, URLs or
// absolute paths, and none at all for bytes read from memory.
TEST(GltfMesh, ReadsOutsideFilesOnlyFromItsOwnFolder) {
    test::TempDir dir;
    const std::string folder = dir.File("model");
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0777), 0);
    const HandMade file = Triangle();
    test::WriteBytes(dir.File("x.bin"), file.bin);
    test::WriteBytes(folder + "/mesh.bin", file.bin);
    test::WriteBytes(folder + "/sub/x.bin", file.bin);
    ASSERT_EQ(::symlink("../x.bin", (folder + "/link.bin").c_str()), 0);
    ASSERT_EQ(::symlink("sub/x.bin", (folder + "/inside.bin").c_str()), 0);

    struct Case {
        std::string uri;
        const char* reason;  // empty: read
    };
    const std::vector<Case> cases = {
        {"mesh.bin", ""},
        {"sub/x.bin", ""},
        {"sub%2Fx.bin", ""},
        {"inside.bin", ""},
        {"../x.bin", "only files in its own folder are read (no \"..\")"},
        {"%2e%2e/x.bin", "only files in its own folder are read (no \"..\")"},
        {"sub/../../x.bin", "no \"..\""},
        {"/etc/passwd", "no absolute paths"},
        {dir.File("x.bin"), "no absolute paths"},
        {"http://example.com/x.bin", "no URLs"},
        {"file:///etc/passwd", "no URLs"},
        {"sub\\x.bin", "no backslashes"},
        {"link.bin", "it leads out of the folder through a link"},
        {"sub", "it names 'sub', which is not a regular file"},
        {"missing.bin", "File not found"},
        {"", "a buffer or image of it has neither data nor a file name"},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/in.gltf";
        test::WriteBytes(path, file.Gltf(c.uri));
        GltfMeshData mesh;
        std::string error;
        const bool ok = ReadGltfMesh(path, {}, mesh, error);
        EXPECT_EQ(ok, *c.reason == '\0') << c.uri << ": " << error;
        if (!ok) {
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << c.uri << ": " << error;
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.uri << ": " << error;
        } else {
            EXPECT_EQ(mesh.parts.size(), 1u);
        }
    }
    // The loader also tries the current directory; from there nothing is read either.
    char here[4096];
    ASSERT_NE(::getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    GltfMeshData mesh;
    std::string error;
    const bool fromHere = ReadGltfMeshFromMemory(file.Gltf("x.bin"), folder, "in.gltf", {}, mesh, error);
    const bool fromMemory = ReadGltfMeshFromMemory(file.Gltf("x.bin"), "", "in.gltf", {}, mesh, error);
    ASSERT_EQ(::chdir(here), 0);
    EXPECT_FALSE(fromHere);
    EXPECT_FALSE(fromMemory);
    EXPECT_EQ(error, "in.gltf: it names the outside file 'x.bin', and only embedded data is read here");
}

}  // namespace
}  // namespace korvex
