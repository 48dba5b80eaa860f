/*
 * Exercises the glTF exporter from end to end: a fixture builds a small level in memory, writes it
 * to a temporary folder, and loads the result back through tinygltf to compare it with the level.
 * Two free helpers restate the expected geometry independently of the exporter, one turning game
 * axes into glTF axes and the other applying a node's transform to a point. Tests add models first
 * and then instances that point at them, and node indices in the checks follow the order of
 * placement, with the sunlight node last. Refusals, in-memory output and the selection command are
 * called directly, since the fixture's export helper expects success.
 */
#include "edit/Selection.h"
#include "export/GltfExport.h"
#include "level/Settings.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "formats/ValueTable.h"
#include "level/LevelDatabase.h"
#include "level/ViewState.h"
#include "math/Quat.h"
#include "support/TestSupport.h"
#include "testdata/LevelWriter.h"

namespace korvex {
namespace {

constexpr float kPi = 3.14159265358979f;

// Z-up game axes to Y-up glTF axes.
Vec3 YUp(const Vec3& v) {
    // This is a quarter turn about X and not a mirror, so the winding of faces survives it. Game
    // up (0, 0, 1) becomes (0, 1, 0), and a normal of (0, -1, 0) becomes (0, 0, 1).
    return {v.x, v.z, -v.y};
}

// A point of a node's mesh placed by the node's translation, rotation and scale.
Vec3 PlaceByNode(const tinygltf::Node& node, const Vec3& p) {
    // An absent array means the glTF default: scale 1, no rotation, no translation. Only the first
    // scale component is read, because an instance has one uniform scale.
    double s = node.scale.empty() ? 1.0 : node.scale[0];
    double q[4] = {0, 0, 0, 1};
    if (!node.rotation.empty())
        for (int i = 0; i < 4; ++i) q[i] = node.rotation[static_cast<size_t>(i)];
    // The order is fixed by glTF: scale first, then rotate, then translate. The quaternion is
    // stored x, y, z, w, so q[3] is the scalar part.
    const double v[3] = {s * p.x, s * p.y, s * p.z};
    // v + 2 w (u x v) + 2 u x (u x v), u the vector part
    const double t[3] = {2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]),
                         2 * (q[0] * v[1] - q[1] * v[0])};
    // The formula holds for unit quaternions only; the node placement test checks the length of
    // each rotation before it relies on this result.
    double r[3] = {v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]),
                   v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]),
                   v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0])};
    if (!node.translation.empty())
        for (int i = 0; i < 3; ++i) r[i] += node.translation[static_cast<size_t>(i)];
    return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
}

// Copies an accessor's elements out of its buffer as one flat array, so three-component data of 4
// vertices gives 12 values. T has to match the accessor's stored component type, since the bytes
// are copied without conversion, and elements are taken to lie next to each other with no stride.
template <typename T>
std::vector<T> AccessorData(const tinygltf::Model& doc, int accessorIndex) {
    const tinygltf::Accessor& accessor = doc.accessors[static_cast<size_t>(accessorIndex)];
    const tinygltf::BufferView& view = doc.bufferViews[static_cast<size_t>(accessor.bufferView)];
    const std::vector<unsigned char>& data = doc.buffers[static_cast<size_t>(view.buffer)].data;
    const size_t components =
        static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)));
    std::vector<T> out(accessor.count * components);
    const size_t at = view.byteOffset + accessor.byteOffset;
    // EXPECT records a failure but lets the function run on, and ASSERT cannot be used in a
    // function that returns a value. The check is therefore repeated as a condition, so that a bad
    // offset yields zeros and a failed test instead of a read past the buffer.
    EXPECT_LE(at + out.size() * sizeof(T), data.size());
    if (at + out.size() * sizeof(T) <= data.size())
        std::memcpy(out.data(), data.data() + at, out.size() * sizeof(T));
    return out;
}

std::vector<Vec3> Positions(const tinygltf::Model& doc, const tinygltf::Primitive& primitive) {
    const std::vector<float> p = AccessorData<float>(doc, primitive.attributes.at("POSITION"));
    std::vector<Vec3> out;
    // The bound i + 2 < size drops an incomplete last triple instead of reading beyond the end.
    for (size_t i = 0; i + 2 < p.size(); i += 3) out.push_back({p[i], p[i + 1], p[i + 2]});
    return out;
}

// A hand-made level: a two-image texture directory and models built directly.
class GltfExport : public ::testing::Test {
protected:
    // Leaves three images that tests address by index: 0 is opaque and 2x2, 1 is see-through and
    // 4x4, 2 is the 2x2 copy of image 1. The different sizes of 0 and 1 let a test tell them apart
    // by width, so changing a size here affects checks further down.
    void SetUp() override {
        writer::TextureSetDesc set;
        set.palettes.push_back({{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}});
        writer::ImageDesc opaque;
        opaque.width = opaque.height = 2;
        opaque.texels = {1, 2, 3, 1};
        set.images.push_back(opaque);
        writer::ImageDesc seeThrough;
        seeThrough.width = seeThrough.height = 4;
        seeThrough.transparent = true;
        seeThrough.key = 1;
        seeThrough.texels = {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0};
        set.images.push_back(seeThrough);
        // The see-through image's half-size copy, as a load at low detail finds it.
        writer::ImageDesc half;
        half.width = half.height = 2;
        half.transparent = true;
        half.key = 1;
        half.sizeLevel = 2;
        half.texels = {0, 2, 2, 0};
        set.images.push_back(half);
        const writer::TextureFiles files = writer::EncodeTextures(set);
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a level
        // without textures.
        ASSERT_TRUE(level.textures.LoadTextureDirectoryFromBytes(files.pid.data(), files.pid.size()));
        level.textures.SetSwpBytes(files.swp);
        level.levelName = "fixture";
        level.FogColour[0] = 0.25f;
        level.FogColour[1] = 0.5f;
        level.FogColour[2] = 0.75f;
        // The length is sqrt(1.44 + 2.56) = 2, so the unit direction is (0, 0.6, -0.8). A length
        // other than 1 shows whether the export normalises it.
        level.lightDir = Vec3{0.0f, 1.2f, -1.6f};  // made unit length
    }

    // A unit upright quad in the XZ plane (facing -Y), its top edge at z = 1, two faces of the
    // given materials.
    Model& AddQuad(const std::string& name, std::vector<Material> materials, int32_t material0 = 0,
                   int32_t material1 = 0) {
        // The level owns the model on the heap, so the returned reference stays good when further
        // models are added. Tests use that to hold several models at once and to edit vertices or
        // faces after the call.
        Model& model = level.models.Append(std::make_unique<Model>());
        model.name = name;
        const Vec3 corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
        // V runs downwards: the bottom corners have v = 1 and the top corners v = 0.
        const float uvs[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            Vertex v;
            v.position = corners[i];
            v.normal = Vec3{0, -2, 0};  // not unit length: GL normalises it
            v.uv[0] = uvs[i][0];
            v.uv[1] = uvs[i][1];
            model.vertices.push_back(v);
        }
        // Both faces wind counter-clockwise as seen from -Y: the edges (1, 0, 0) and (1, 0, 1)
        // have the cross product (0, -1, 0), which agrees with the direction of the vertex
        // normals.
        model.faces.push_back(Face{{0, 1, 2}, material0});
        model.faces.push_back(Face{{0, 2, 3}, material1});
        model.materials = std::move(materials);
        return model;
    }

    // Builds a material around an image that SetUp has loaded, with the texture fetched through
    // the level's cache. Calls with the same index differ only in the flags passed, which is how
    // tests get two materials over one image.
    Material Textured(int pidIndex, bool transparent, bool clamp = false) {
        Material m;
        m.hasTexture = true;
        m.pidIndex = pidIndex;
        m.texture =
            level.textureCaches.ColourTextureFor(pidIndex, transparent, level.textures, session.counters);
        m.clamp = clamp;
        m.textureName = "textures\\image" + std::to_string(pidIndex) + ".tga";
        return m;
    }

    // Leaves the texture fields at their defaults, so that the colour is what the export has to go
    // by.
    static Material Untextured(float r, float g, float b) {
        Material m;
        m.colour[0] = r;
        m.colour[1] = g;
        m.colour[2] = b;
        return m;
    }

    // The instance keeps a plain pointer to the model, which must stay in the level for as long as
    // the instance does. The returned reference lets a test set category, light or values after
    // placing.
    Instance& Place(const std::string& name, Model& model, const Vec3& position,
                    const Quat& rotation = Quat(), float scale = 1.0f) {
        Instance& instance = level.instances.Append(std::make_unique<Instance>());
        instance.name = name;
        instance.model = &model;
        instance.position = position;
        instance.rotation = rotation;
        instance.scale = scale;
        return instance;
    }

    // Exports ids (every instance when empty) and reads the file back.
    tinygltf::Model Export(std::vector<InstanceId> ids = {}, const std::string& fileName = "out.glb",
                           const GltfExportOptions& options = {}, GltfExportCounts* counts = nullptr) {
        // An empty list is replaced by every instance, so this helper cannot be used to test an
        // export of nothing; the refusal test calls ExportGltf itself.
        if (ids.empty()) ids = AllInstanceIds(level);
        const std::string path = dir.File(fileName);
        std::string error;
        // A failed export does not stop the helper. It goes on to load, records a second failure
        // if there is nothing to read, and returns a document the caller's size checks will
        // reject.
        EXPECT_TRUE(ExportGltf(level, ids, path, options, &error, counts)) << error;
        tinygltf::Model doc;
        tinygltf::TinyGLTF loader;
        std::string err, warn;
        // The length is tested first because size() - 4 would wrap round for a shorter name and
        // substr would throw. Names that do not end in ".glb" are read as JSON text.
        const bool loaded = fileName.size() > 4 && fileName.substr(fileName.size() - 4) == ".glb"
                                ? loader.LoadBinaryFromFile(&doc, &err, &warn, path)
                                : loader.LoadASCIIFromFile(&doc, &err, &warn, path);
        EXPECT_TRUE(loaded) << err;
        return doc;
    }

    // The two-model fixture: two crates of one model and a fence of three materials, one of them
    // the crate's image sampled another way.
    void AddCratesAndFence() {
        // The resulting indices are relied on by many tests: instances 0 and 1 are the crates and
        // 2 is the fence. The fence's faces use materials 1, 2 and 0 in that order, so all three
        // of its materials are in use.
        Model& crate = AddQuad("Crate", {Textured(0, false)});
        Model& fence = AddQuad(
            "Fence", {Untextured(0.3f, 0.4f, 0.5f), Textured(1, true), Textured(0, false, true)}, 1, 2);
        fence.faces.push_back(Face{{1, 2, 3}, 0});
        Place("Crate-01", crate, {1, 2, 3});
        Place("Crate-02", crate, {-4, 5, 0}, QuatFromEuler(0, 0, kPi / 2), 2.0f);
        Place("Fence-01", fence, {10, 0, 0});
    }

    // Declaration order matters here: session is built with a reference to ui, and level is a
    // reference into session, so each must come after what it refers to.
    test::ScriptedUi ui;
    Session session{ui, Settings("")};
    LevelDatabase& level = session.level;
    test::TempDir dir;
};

// Runs the same checks on the binary and the text container, since both must describe the same
// scene.
TEST_F(GltfExport, OneMeshPerModelOneNodePerInstanceAndEachImageOnce) {
    AddCratesAndFence();
    for (const char* file : {"out.glb", "out.gltf"}) {
        SCOPED_TRACE(file);
        const tinygltf::Model doc = Export({}, file);
        // Three placed instances and the sunlight make four nodes. The crates share one mesh,
        // which leaves two meshes for the two models.
        ASSERT_EQ(doc.nodes.size(), 4u);
        ASSERT_EQ(doc.meshes.size(), 2u);
        EXPECT_EQ(doc.nodes[0].name, "Crate-01");
        EXPECT_EQ(doc.nodes[0].mesh, doc.nodes[1].mesh);
        EXPECT_NE(doc.nodes[2].mesh, doc.nodes[0].mesh);
        EXPECT_EQ(doc.meshes[static_cast<size_t>(doc.nodes[0].mesh)].primitives.size(), 1u);
        // A mesh has one primitive for each material its faces use: one for the crate, whose two
        // faces share a material, and three for the fence.
        EXPECT_EQ(doc.meshes[static_cast<size_t>(doc.nodes[2].mesh)].primitives.size(), 3u);
        // Crate's image, fence's colour, fence's see-through image, crate's image clamped.
        EXPECT_EQ(doc.materials.size(), 4u);
        ASSERT_EQ(doc.images.size(), 2u);
        // A glTF texture pairs an image with a sampler. Image 0 is used both repeating and clamped
        // and image 1 once, so two images give three textures.
        EXPECT_EQ(doc.textures.size(), 3u);
        ASSERT_EQ(doc.scenes.size(), 1u);
        // The instances, then the sun.
        EXPECT_EQ(doc.scenes[0].nodes, (std::vector<int>{0, 1, 2, 3}));
    }
}

// Groups the materials by the image they finally sample, following material to texture to image,
// and then compares each picture with the level's own decoding of it.
TEST_F(GltfExport, ImagesAreTheDecodedPicturesAndSharedByTheMaterialsThatUseThem) {
    AddCratesAndFence();
    const tinygltf::Model doc = Export();
    std::map<int, std::vector<int>> materialsByImage;
    for (size_t m = 0; m < doc.materials.size(); ++m) {
        // The index is -1 for a material without a texture, so the fence's plain colour material
        // is not counted under an image.
        const int texture = doc.materials[m].pbrMetallicRoughness.baseColorTexture.index;
        if (texture >= 0)
            materialsByImage[doc.textures[static_cast<size_t>(texture)].source].push_back(
                static_cast<int>(m));
    }
    ASSERT_EQ(materialsByImage.size(), 2u);
    for (const auto& [image, materials] : materialsByImage) {
        const tinygltf::Image& picture = doc.images[static_cast<size_t>(image)];
        EXPECT_EQ(picture.mimeType, "image/png");
        // The width tells which level image this is, as 0 is 2 pixels wide and 1 is 4. The order
        // of images in the file is thus left open.
        const std::optional<DecodedImage> decoded =
            level.textures.DecodeImage(picture.width == 2 ? 0 : 1, false);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(picture.width, decoded->width);
        EXPECT_EQ(picture.component, 4);
        EXPECT_EQ(picture.image, decoded->rgba);
        // Image 0 serves the crate's material and the fence's clamped one, image 1 only the
        // fence's see-through one.
        EXPECT_EQ(materials.size(), picture.width == 2 ? 2u : 1u);
    }
    // Palette art keeps its texels; the clamped material samples without repeating.
    std::set<int> wraps;
    for (const tinygltf::Texture& texture : doc.textures) {
        const tinygltf::Sampler& sampler = doc.samplers[static_cast<size_t>(texture.sampler)];
        EXPECT_EQ(sampler.magFilter, TINYGLTF_TEXTURE_FILTER_NEAREST);
        EXPECT_EQ(sampler.wrapS, sampler.wrapT);
        // Each sampler is checked to wrap alike in both directions, so one value for each is
        // enough; the set then shows that both modes occur.
        wraps.insert(sampler.wrapS);
    }
    EXPECT_EQ(wraps, (std::set<int>{TINYGLTF_TEXTURE_WRAP_REPEAT, TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE}));
}

TEST_F(GltfExport, MaterialsFollowTheRenderer) {
    Material named = Textured(1, true);
    named.opacityName = "textures\\image1o.tga";
    named.bumpName = "b\xe9";
    // The third material has a colour of its own, 0.9, that must not turn up in the file. The
    // faces use materials 1, 2 and 0, so one face is textured and two are untextured.
    Model& fence =
        AddQuad("Fence", {Untextured(0.3f, 0.4f, 0.5f), named, Untextured(0.9f, 0.9f, 0.9f)}, 1, 2);
    fence.faces.push_back(Face{{1, 2, 3}, 0});
    Place("Fence-01", fence, {0, 0, 0});
    const tinygltf::Model doc = Export();
    ASSERT_EQ(doc.meshes.size(), 1u);
    size_t masked = 0, coloured = 0;
    for (const tinygltf::Primitive& primitive : doc.meshes[0].primitives) {
        const tinygltf::Material& material = doc.materials[static_cast<size_t>(primitive.material)];
        EXPECT_FALSE(material.doubleSided);
        EXPECT_EQ(material.pbrMetallicRoughness.metallicFactor, 0.0);
        if (material.pbrMetallicRoughness.baseColorTexture.index >= 0) {
            ++masked;
            EXPECT_EQ(material.alphaMode, "MASK");
            EXPECT_EQ(material.alphaCutoff, 0.5);
            EXPECT_EQ(primitive.attributes.count("TEXCOORD_0"), 1u);
            // The level's names of the image, Latin-1 as UTF-8, for an import to find it by.
            ASSERT_TRUE(material.extras.IsObject());
            EXPECT_EQ(material.extras.Get("texture").Get<std::string>(), "textures\\image1.tga");
            EXPECT_EQ(material.extras.Get("opacity").Get<std::string>(), "textures\\image1o.tga");
            EXPECT_EQ(material.extras.Get("bump").Get<std::string>(), "b\xc3\xa9");
        } else {
            EXPECT_FALSE(material.extras.IsObject());
            // Every untextured face is drawn in the first material's colour, so materials 0 and
            // 2 are one glTF material.
            ++coloured;
            EXPECT_EQ(material.alphaMode, "OPAQUE");
            const std::vector<double>& c = material.pbrMetallicRoughness.baseColorFactor;
            ASSERT_EQ(c.size(), 4u);
            EXPECT_FLOAT_EQ(static_cast<float>(c[0]), 0.3f);
            EXPECT_FLOAT_EQ(static_cast<float>(c[1]), 0.4f);
            EXPECT_FLOAT_EQ(static_cast<float>(c[2]), 0.5f);
            EXPECT_EQ(c[3], 1.0);
            // Without a texture there is nothing to look up, so the primitive carries no texture
            // coordinates. Its 6 indices are the two untextured faces merged, at 3 indices each.
            EXPECT_EQ(primitive.attributes.count("TEXCOORD_0"), 0u);
            EXPECT_EQ(
                primitive.indices >= 0 ? doc.accessors[static_cast<size_t>(primitive.indices)].count : 0u,
                6u);
        }
    }
    EXPECT_EQ(masked, 1u);
    EXPECT_EQ(coloured, 1u);
    EXPECT_EQ(doc.materials.size(), 2u);
}

// Both models use the same texture and differ in the category of their instance. That gives them
// separate materials, since sidedness is a material property in glTF, while the image is still
// stored once.
TEST_F(GltfExport, TerrainObjectsAreDoubleSidedAsTheRendererDrawsThem) {
    Model& ground = AddQuad("Ground", {Textured(0, false)});
    Model& crate = AddQuad("Crate", {Textured(0, false)});
    Place("Ground-01", ground, {0, 0, 0}).category = category::kTerrain;
    Place("Crate-01", crate, {0, 0, 0});
    const tinygltf::Model doc = Export();
    ASSERT_EQ(doc.nodes.size(), 3u);  // and the sun
    auto sided = [&](const tinygltf::Node& node) {
        const tinygltf::Primitive& p = doc.meshes[static_cast<size_t>(node.mesh)].primitives.at(0);
        return doc.materials[static_cast<size_t>(p.material)].doubleSided;
    };
    EXPECT_TRUE(sided(doc.nodes[0]));
    EXPECT_FALSE(sided(doc.nodes[1]));
    EXPECT_EQ(doc.images.size(), 1u);
}

TEST_F(GltfExport, FacesOfHiddenMaterialsAreLeftOutUnlessTheModelIsAnOccluder) {
    Material hidden = Textured(0, false);
    hidden.hidden = true;
    // One face is hidden and one visible, so exactly one face of this model should be left.
    Model& wall = AddQuad("Wall", {hidden, Textured(1, true)}, 0, 1);
    Model& occluder = AddQuad("Occluder", {hidden});
    // Both faces use material 0 here as well; the model differs from the occluder in its name and
    // in holding the hidden material twice.
    Model& onlyHidden = AddQuad("Gone", {hidden, hidden});
    Place("Wall", wall, {0, 0, 0});
    Place("Occluder", occluder, {0, 0, 0});
    Place("Gone", onlyHidden, {0, 0, 0});
    const tinygltf::Model doc = Export();
    ASSERT_EQ(doc.nodes.size(), 4u);
    const auto faces = [&](const tinygltf::Node& node) {
        size_t n = 0;
        for (const tinygltf::Primitive& p : doc.meshes[static_cast<size_t>(node.mesh)].primitives)
            n += doc.accessors[static_cast<size_t>(p.indices)].count / 3;
        return n;
    };
    EXPECT_EQ(faces(doc.nodes[0]), 1u);
    EXPECT_EQ(faces(doc.nodes[1]), 2u);
    // Nothing of it is drawn: the node stays, without a mesh.
    EXPECT_EQ(doc.nodes[2].mesh, -1);
    EXPECT_EQ(doc.meshes.size(), 2u);
}

// Checks placement by two routes that must meet: the exported vertex moved by its node, and the
// game's own transform of the original vertex turned to Y-up. The mesh itself is stored unplaced,
// shared by all five instances.
TEST_F(GltfExport, NodesPlaceTheMeshWhereTheGameDoesInYUpAxes) {
    Model& quad = AddQuad("Quad", {Textured(0, false)});
    struct Case {
        Vec3 position, euler;
        float scale;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 0}, 1},
        {{1, 2, 3}, {0, 0, kPi / 2}, 2},
        {{-5, 7.5f, 0.25f}, {0.3f, -1.1f, 2.5f}, 0.5f},
        {{100, -200, 30}, {kPi, 0, 0}, 1},
    };
    for (const Case& c : cases) Place("Quad", quad, c.position, QuatFromEuler(c.euler), c.scale);
    // A quaternion a little off unit length, turned as the renderer turns it.
    Place("Quad", quad, {0, 0, 0}, Quat{0, 0, 0.8f, 0.8f});
    const tinygltf::Model doc = Export();
    ASSERT_EQ(doc.nodes.size(), 6u);
    const std::vector<Vec3> mesh = Positions(doc, doc.meshes[0].primitives[0]);
    ASSERT_EQ(mesh.size(), 4u);
    for (size_t n = 0; n + 1 < doc.nodes.size(); ++n) {  // the last is the sun
        SCOPED_TRACE(n);
        const tinygltf::Node& node = doc.nodes[n];
        if (!node.rotation.empty()) {
            // glTF requires unit rotations, so even the instance whose quaternion is off unit
            // length has to come out normalised.
            double length = 0;
            for (double q : node.rotation) length += q * q;
            EXPECT_NEAR(length, 1.0, 1e-9);
        }
        // A copy is changed, not the level's instance. For the fifth one it gets the unit
        // quaternion of the 73.7 degree turn, roughly (0, 0, 0.6, 0.8), so that the comparison
        // does not depend on how a non-unit one is applied.
        Instance probe = *level.instances[n];
        if (n == 4) probe.rotation = QuatFromAxisAngle({0, 0, 1}, 2.0f * std::acos(0.8f));
        for (size_t v = 0; v < 4; ++v)
            test::ExpectNear(PlaceByNode(node, mesh[v]),
                             YUp(InstanceTransformPoint(probe, quad.vertices[v].position)), 1e-4f);
    }
    // The unturned quad stands upright: its top edge is up along +Y, its normal (-Y in the
    // game) points along +Z.
    EXPECT_EQ(mesh[2].y, 1.0f);
    EXPECT_EQ(mesh[3].y, 1.0f);
    const std::vector<float> normals =
        AccessorData<float>(doc, doc.meshes[0].primitives[0].attributes.at("NORMAL"));
    // Four vertices of three components each. The model's normal (0, -2, 0) is made unit length
    // and turned to (0, 0, 1).
    ASSERT_EQ(normals.size(), 12u);
    EXPECT_EQ(normals[0], 0.0f);
    EXPECT_EQ(normals[1], 0.0f);
    EXPECT_EQ(normals[2], 1.0f);
}

TEST_F(GltfExport, PositionAccessorsCarryTheirExactBounds) {
    Model& quad = AddQuad("Quad", {Textured(0, false)});
    // In Y-up axes this corner is (0.1, 1e-7, 0.3), which makes it the source of the largest z.
    // The values have no exact decimal form, so bounds that were rounded when written would miss
    // the stored floats.
    quad.vertices[1].position = Vec3{0.1f, -0.3f, 1e-7f};
    Place("Quad", quad, {0, 0, 0});
    const tinygltf::Model doc = Export();
    const tinygltf::Accessor& accessor =
        doc.accessors[static_cast<size_t>(doc.meshes[0].primitives[0].attributes.at("POSITION"))];
    const std::vector<Vec3> p = Positions(doc, doc.meshes[0].primitives[0]);
    ASSERT_EQ(accessor.minValues.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        float lo = 1e30f, hi = -1e30f;
        for (const Vec3& v : p) {
            const float x = c == 0 ? v.x : c == 1 ? v.y : v.z;
            lo = std::min(lo, x);
            hi = std::max(hi, x);
        }
        // The JSON number is narrowed back to float and compared exactly, not within a tolerance:
        // a viewer may use the bounds for culling, and they must match the data in the buffer.
        EXPECT_EQ(static_cast<float>(accessor.minValues[static_cast<size_t>(c)]), lo);
        EXPECT_EQ(static_cast<float>(accessor.maxValues[static_cast<size_t>(c)]), hi);
    }
}

TEST_F(GltfExport, ScriptValuesAreTheNodesExtrasAndTheLevelsLightTheScenes) {
    Model& crate = AddQuad("Crate", {Textured(0, false)});
    // The tree holds one value of each kind the test covers, with a nested group, a repeated name,
    // an empty value and a NaN, so that each rule of the conversion to JSON is met once.
    auto root = std::make_unique<ValueNode>(ValueKind::Group, "Crate");
    // Children are held by unique_ptr, so a returned reference such as the "Joint" group stays
    // valid while the parent's list grows.
    auto add = [](ValueNode& group, int32_t kind, const std::string& name) -> ValueNode& {
        group.children.push_back(std::make_unique<ValueNode>(kind, name));
        return *group.children.back();
    };
    add(*root, ValueKind::String, "Class").text = "CInstance";
    add(*root, ValueKind::Bool, "Visible").SetBool(true);
    add(*root, ValueKind::Int, "Count").SetInt(-7);
    add(*root, ValueKind::Float, "Mass").SetFloat(2.5f);
    add(*root, ValueKind::Float, "Whole").SetFloat(3.0f);
    add(*root, ValueKind::Float, "Tenth").SetFloat(0.1f);
    add(*root, ValueKind::String, "Sign").text = "Caf\xE9";
    ValueNode& group = add(*root, ValueKind::Group, "Joint");
    add(group, ValueKind::Int, "N").SetInt(3);
    add(group, ValueKind::String, "Link").text = "Rope-00";
    add(group, ValueKind::String, "Link").text = "Rope-01";
    add(*root, ValueKind::Empty, "Nothing");
    add(*root, ValueKind::Float, "NotANumber").SetFloat(std::nanf(""));
    // Ownership of the tree passes to the level here; the instance only receives the plain pointer
    // that comes back.
    ValueNode* table = level.valueTable.AddRoot(std::move(root));
    Instance& a = Place("Crate-01", crate, {0, 0, 0});
    a.valueTable = table;
    Place("Crate-02", crate, {1, 0, 0});

    // The text container is used because the file itself is searched further down for what the
    // reader drops.
    const tinygltf::Model doc = Export({}, "out.gltf");
    ASSERT_EQ(doc.nodes.size(), 3u);
    const tinygltf::Value& extras = doc.nodes[0].extras;
    ASSERT_TRUE(extras.IsObject());
    EXPECT_EQ(extras.Get("Class").Get<std::string>(), "CInstance");
    EXPECT_TRUE(extras.Get("Visible").IsBool());
    EXPECT_TRUE(extras.Get("Visible").Get<bool>());
    ASSERT_TRUE(extras.Get("Count").IsInt());
    EXPECT_EQ(extras.Get("Count").Get<int>(), -7);
    ASSERT_TRUE(extras.Get("Mass").IsReal());
    EXPECT_EQ(extras.Get("Mass").Get<double>(), 2.5);
    EXPECT_TRUE(extras.Get("Whole").IsReal());  // a float stays a float when it is whole
    // 0.1f widened to double is about 0.1000000015, which would not equal 0.1. The test passes
    // only if the float is written as its short decimal form.
    EXPECT_EQ(extras.Get("Tenth").Get<double>(), 0.1);
    EXPECT_EQ(extras.Get("Sign").Get<std::string>(), "Caf\xC3\xA9");
    const tinygltf::Value& joint = extras.Get("Joint");
    ASSERT_TRUE(joint.IsObject());
    EXPECT_EQ(joint.Get("N").Get<int>(), 3);
    // JSON keys should be unique, so the two "Link" values are gathered into one array in their
    // original order, with "Rope-00" at 0 and "Rope-01" at 1.
    ASSERT_TRUE(joint.Get("Link").IsArray());
    ASSERT_EQ(joint.Get("Link").ArrayLen(), 2u);
    EXPECT_EQ(joint.Get("Link").Get(1).Get<std::string>(), "Rope-01");
    // JSON has no value for these; the reader leaves nulls out, the file has them.
    const std::string text = test::ReadText(dir.File("out.gltf"));
    EXPECT_NE(text.find("\"Nothing\": null"), std::string::npos);
    EXPECT_NE(text.find("\"NotANumber\": null"), std::string::npos);
    EXPECT_NE(text.find("\"Whole\": 3.0"), std::string::npos);
    // An instance without values has no extras.
    EXPECT_FALSE(doc.nodes[1].extras.IsObject());

    const tinygltf::Value& scene = doc.scenes[0].extras;
    ASSERT_TRUE(scene.IsObject());
    const tinygltf::Value& fog = scene.Get("fogColour");
    // The fixture sets three fog components; the fourth comes out as 1.
    ASSERT_EQ(fog.ArrayLen(), 4u);
    EXPECT_EQ(fog.Get(0).GetNumberAsDouble(), 0.25);
    EXPECT_EQ(fog.Get(2).GetNumberAsDouble(), 0.75);
    EXPECT_EQ(fog.Get(3).GetNumberAsDouble(), 1.0);
    const tinygltf::Value& light = scene.Get("lightDirection");
    ASSERT_EQ(light.ArrayLen(), 3u);
    // (0, 0.6, -0.8) in the game's axes, falling, so pointing down along -Y in glTF's.
    EXPECT_FLOAT_EQ(static_cast<float>(light.Get(0).GetNumberAsDouble()), 0.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(light.Get(1).GetNumberAsDouble()), -0.8f);
    EXPECT_FLOAT_EQ(static_cast<float>(light.Get(2).GetNumberAsDouble()), -0.6f);
}

TEST_F(GltfExport, AnUnnamedInstanceAtTheOriginWithoutAModelIsStillANode) {
    Instance& bare = level.instances.Append(std::make_unique<Instance>());
    (void)bare;
    const tinygltf::Model doc = Export();
    ASSERT_EQ(doc.nodes.size(), 2u);
    EXPECT_EQ(doc.nodes[0].mesh, -1);
    EXPECT_TRUE(doc.meshes.empty());
    // With no mesh and no image there is no binary data, so the document has no buffer at all, not
    // an empty one.
    EXPECT_TRUE(doc.buffers.empty());
}

TEST_F(GltfExport, ASelectionExportsItsInstancesInOrderOnce) {
    AddCratesAndFence();
    const InstanceId crate2 = level.instances[1]->id;
    const InstanceId fence = level.instances[2]->id;
    // The list holds the fence twice and an id that no instance has. The repeat and the unknown id
    // are dropped without an error, and the first appearances set the order: two objects and the
    // sun.
    const tinygltf::Model doc = Export({fence, crate2, fence, InstanceId{999}});
    ASSERT_EQ(doc.nodes.size(), 3u);
    EXPECT_EQ(doc.nodes[0].name, "Fence-01");
    EXPECT_EQ(doc.nodes[1].name, "Crate-02");
    EXPECT_EQ(doc.meshes.size(), 2u);
}

TEST_F(GltfExport, RefusalsNameTheFileAndLeaveItAsItWas) {
    AddCratesAndFence();
    const std::vector<InstanceId> all = AllInstanceIds(level);
    const std::string kept = dir.File("kept.glb");
    // Three bytes that are no glTF file stand in for earlier contents, so the last checks can show
    // that a refused export did not touch them.
    test::WriteBytes(kept, {1, 2, 3});
    struct Case {
        std::string path;
        std::vector<InstanceId> ids;
        const char* reason;
    };
    // The empty reason matches any text, as find("") returns 0. For the missing folder only the
    // common start of the message is checked, because the rest depends on the system.
    const Case cases[] = {
        {dir.File("model.obj"), all, "must end in .glb or .gltf"},
        {dir.File("missing/model.glb"), all, ""},
        {kept, {}, "no objects to export"},
        {kept, {InstanceId{12345}}, "no objects to export"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        EXPECT_FALSE(ExportGltf(level, c.ids, c.path, {}, &error));
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix.
        EXPECT_EQ(error.rfind("Could not write glTF file '" + c.path + "': ", 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_EQ(test::ReadBytes(kept), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(std::ifstream(dir.File("model.obj")).good());
}

TEST_F(GltfExport, ANumberThatIsNotFiniteIsRefusedWithItsObjectNeverWrittenAsAnother) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string kept = dir.File("kept.glb");
    test::WriteBytes(kept, {1, 2, 3});
    struct Case {
        const char* what;
        std::function<void(Instance&)> damage;
        const char* error;
    };
    // Each case damages one value of the level through the second crate. The vertex and texture
    // coordinate belong to the model both crates share, so those errors name the model, not the
    // object.
    const Case cases[] = {
        {"position", [&](Instance& i) { i.position.x = -inf; },
         "the object 'Crate-02' has a position that is not"},
        {"rotation", [&](Instance& i) { i.rotation.x = nan; },
         "the object 'Crate-02' has a rotation that is not"},
        {"scale", [&](Instance& i) { i.scale = inf; }, "the object 'Crate-02' has a scale that is not"},
        {"vertex", [&](Instance& i) { i.model->vertices[3].position.x = nan; },
         "the model 'Crate' has a vertex position that is not"},
        {"uv", [&](Instance& i) { i.model->vertices[0].uv[0] = nan; },
         "the model 'Crate' has a texture coordinate that is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Instances go first, since they point into the models. Building the level anew for each
        // case keeps one case's damage from causing the next one's error.
        level.instances.Clear();
        level.models.Clear();
        AddCratesAndFence();
        c.damage(*level.instances[1]);
        std::string error;
        EXPECT_FALSE(ExportGltf(level, AllInstanceIds(level), kept, {}, &error));
        // The leading "': " ties the text to the place straight after the quoted path, so the
        // reason has to begin with the object or model concerned.
        EXPECT_NE(error.find("': " + std::string(c.error)), std::string::npos) << error;
        EXPECT_EQ(test::ReadBytes(kept), (std::vector<uint8_t>{1, 2, 3}));
    }
    // The level's light direction is no object: one that is not finite is null in the extras.
    level.instances.Clear();
    level.models.Clear();
    AddCratesAndFence();
    level.lightDir = Vec3{nan, 0, 1};
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(MakeGltf(level, AllInstanceIds(level), {}, GltfContainer::Json, bytes, &error)) << error;
    const std::string json(bytes.begin(), bytes.end());
    EXPECT_NE(json.find("\"lightDirection\": null"), std::string::npos)
        << json.substr(json.find("lightDirection"), 40);
}

TEST_F(GltfExport, SelectionCommandAsksForTheFileAndRemembersItsFolder) {
    AddCratesAndFence();
    // Settings backed by a file in the temporary folder replace the fixture's, so the remembered
    // path belongs to this test alone.
    session.settings = Settings(dir.File("korvex.ini"));
    EXPECT_FALSE(ExportSelectionGltf(session)) << "nothing selected";
    EXPECT_TRUE(ui.saveFileRequests.empty());

    // The fence is selected before the crate. The suggested name further down, "Fence.glb",
    // matches the name of the fence's model and not that of its instance, "Fence-01".
    SelectOnly(session, level.instances[2]->id);
    AddToSelection(session, level.instances[0]->id, false);
    // The scripted dialog hands out these answers in order, and an empty one stands for cancel.
    // Cancelling returns false, just like a failure.
    ui.saveFiles.push_back("");  // cancelled
    level.grfPath = dir.File("levels/crates.grf");
    EXPECT_FALSE(ExportSelectionGltf(session));
    // No export yet: the dialog opens in the level's folder.
    EXPECT_EQ(ui.saveFileRequests.at(0).initialDirectory, dir.File("levels/"));
    // The name has no extension, so the command adds ".glb"; the file is then read, and remembered
    // in the settings, under the completed name.
    ui.saveFiles.push_back(dir.File("fence"));
    ASSERT_TRUE(ExportSelectionGltf(session));
    ASSERT_EQ(ui.saveFileRequests.size(), 2u);
    EXPECT_EQ(ui.saveFileRequests[1].title, "Export glTF file");
    EXPECT_EQ(ui.saveFileRequests[1].defaultName, "Fence.glb");
    EXPECT_EQ(ui.saveFileRequests[1].filter.pattern, "*.glb;*.gltf");
    tinygltf::Model doc;
    std::string err, warn;
    ASSERT_TRUE(tinygltf::TinyGLTF().LoadBinaryFromFile(&doc, &err, &warn, dir.File("fence.glb"))) << err;
    EXPECT_EQ(doc.nodes.size(), 3u);
    EXPECT_EQ(session.settings.Get(setting::kRecentGLTF), dir.File("fence.glb"));

    // The next dialog opens in that folder; a ".gltf" name is kept; a failure is shown.
    ui.saveFiles.push_back(dir.File("missing/x.gltf"));
    EXPECT_FALSE(ExportSelectionGltf(session));
    EXPECT_EQ(ui.saveFileRequests[2].initialDirectory, dir.Path() + "/");
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages.back().caption, "ERROR");
    EXPECT_EQ(
        ui.messages.back().text.rfind("Could not write glTF file '" + dir.File("missing/x.gltf") + "'", 0),
        0u);
    session.selection.Clear();
}

TEST_F(GltfExport, HelpersAreLeftOutUnlessAskedForAndThenStandUnderOneParent) {
    Model& crate = AddQuad("Crate", {Textured(0, false)});
    // Builds the smallest value tree that gives an object a class: a group with one "Class"
    // string. The level owns the tree and the pointer is for the instance.
    auto classed = [&](const std::string& cls) {
        auto root = std::make_unique<ValueNode>(ValueKind::Group, "values");
        root->children.push_back(std::make_unique<ValueNode>(ValueKind::String, "Class"));
        root->children.back()->text = cls;
        return level.valueTable.AddRoot(std::move(root));
    };
    struct Case {
        const char* name;
        int category;
        const char* cls;  // null: an object without values
        const char* categoryText;
    };
    // The order matters: the first two are ordinary objects and the other five are helpers, and
    // case i is compared with node i when helpers are exported.
    const Case cases[] = {
        {"Crate-01", category::kNormal, "CInstance", nullptr},
        {"Tile-01", category::kTerrain, "CTerrainObj", nullptr},
        {"$Marker", category::kDollar, "CInstance", "dollar"},
        {"Trigger-01", category::kClass, "CTrigger", "class"},
        {"Ghost-01", category::kInvisible, "CInstance", "invisible"},
        {"Occluder-01", category::kOcclusion, nullptr, "(occlusion)"},
        {"Fence-01", category::kOther, nullptr, "other"},
    };
    for (const Case& c : cases) {
        Instance& instance = Place(c.name, crate, {1, 2, 3});
        instance.category = c.category;
        // The occluder is a helper although this flag stays false for it, so the flag alone does
        // not decide what is left out.
        instance.NonVisual = c.category != category::kNormal && c.category != category::kOcclusion;
        if (c.cls) {
            instance.valueTable = classed(c.cls);
            instance.valueGroup = 0;
        }
    }

    GltfExportCounts counts;
    tinygltf::Model doc = Export({}, "out.glb", {}, &counts);
    // Two ordinary objects and the sun remain; the other five cases appear only in the count of
    // those left out.
    ASSERT_EQ(doc.nodes.size(), 3u);
    EXPECT_EQ(doc.nodes[0].name, "Crate-01");
    EXPECT_EQ(doc.nodes[1].name, "Tile-01");
    EXPECT_EQ(counts.helpers, 0u);
    EXPECT_EQ(counts.helpersLeftOut, 5u);
    EXPECT_FALSE(doc.nodes[0].extras.Has("category"));  // only helpers say what they are

    GltfExportOptions withHelpers;
    withHelpers.helpers = true;
    doc = Export({}, "out.glb", withHelpers, &counts);
    EXPECT_EQ(counts.helpers, 5u);
    EXPECT_EQ(counts.helpersLeftOut, 0u);
    ASSERT_EQ(doc.nodes.size(), 9u);  // seven objects, their parent and the sun
    const tinygltf::Node& parent = doc.nodes[7];
    EXPECT_EQ(parent.name, "Helpers");
    EXPECT_EQ(parent.mesh, -1);
    EXPECT_TRUE(parent.translation.empty() && parent.rotation.empty() && parent.scale.empty());
    // Helpers keep their places among the nodes but are listed under the parent and not in the
    // scene. glTF allows a node only one place in the hierarchy, so the scene lists 0, 1, the
    // parent 7 and the sun 8.
    EXPECT_EQ(parent.children, (std::vector<int>{2, 3, 4, 5, 6}));
    EXPECT_EQ(doc.scenes[0].nodes, (std::vector<int>{0, 1, 7, 8}));
    for (size_t i = 2; i < 7; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const tinygltf::Node& node = doc.nodes[i];
        EXPECT_EQ(node.name, c.name);
        EXPECT_EQ(node.extras.Get("category").Get<std::string>(), c.categoryText);
        // An object without values is a CInstance, as the load classes it.
        EXPECT_EQ(node.extras.Get("class").Get<std::string>(), c.cls ? c.cls : "CInstance");
        // The position (1, 2, 3) becomes (1, 3, -2) in Y-up axes. The parent has no transform, so
        // a helper's local position is also its position in the scene.
        EXPECT_EQ(node.translation, (std::vector<double>{1, 3, -2}));  // the parent does not move it
        EXPECT_EQ(node.mesh, doc.nodes[0].mesh);
    }

    // Helpers alone are nothing to export; the reason says so.
    std::string error;
    // These are "$Marker" and "Fence-01", two different kinds of helper. The counts are filled in
    // even though the export is refused.
    const std::vector<InstanceId> onlyHelpers = {level.instances[2]->id, level.instances[6]->id};
    EXPECT_FALSE(ExportGltf(level, onlyHelpers, dir.File("helpers.glb"), {}, &error, &counts));
    EXPECT_NE(error.find("helpers"), std::string::npos) << error;
    EXPECT_EQ(counts.helpersLeftOut, 2u);
    EXPECT_FALSE(std::ifstream(dir.File("helpers.glb")).good());
}

TEST_F(GltfExport, UnlitObjectsGetUnlitMaterialsOfTheirOwn) {
    Model& lamp = AddQuad("Lamp", {Textured(0, false), Untextured(1, 1, 0)}, 0, 1);
    Place("Lamp-00", lamp, {0, 0, 0});
    Place("Lamp-01", lamp, {1, 0, 0}).unlit = true;
    Place("Lamp-02", lamp, {2, 0, 0}).unlit = true;
    tinygltf::Model doc = Export();
    ASSERT_EQ(doc.nodes.size(), 4u);
    // Unlit is a property of the instance, but in glTF it belongs to the material, which the mesh
    // refers to. One model therefore needs two meshes here, and the two unlit lamps share the
    // second.
    EXPECT_NE(doc.nodes[0].mesh, doc.nodes[1].mesh);
    EXPECT_EQ(doc.nodes[1].mesh, doc.nodes[2].mesh);
    auto unlit = [&](const tinygltf::Node& node) {
        size_t n = 0;
        for (const tinygltf::Primitive& p : doc.meshes[static_cast<size_t>(node.mesh)].primitives)
            n += doc.materials[static_cast<size_t>(p.material)].extensions.count("KHR_materials_unlit");
        return n;
    };
    EXPECT_EQ(unlit(doc.nodes[0]), 0u);
    EXPECT_EQ(unlit(doc.nodes[1]), 2u);
    // Two materials in a lit and an unlit form make four, while the one image is shared by both
    // forms.
    EXPECT_EQ(doc.materials.size(), 4u);
    EXPECT_EQ(doc.images.size(), 1u);
    EXPECT_NE(std::find(doc.extensionsUsed.begin(), doc.extensionsUsed.end(), "KHR_materials_unlit"),
              doc.extensionsUsed.end());

    // A file without unlit objects does not name the extension.
    doc = Export({level.instances[0]->id});
    EXPECT_EQ(doc.extensionsUsed, (std::vector<std::string>{"KHR_lights_punctual"}));
}

TEST_F(GltfExport, TheSunlightShinesAlongTheLevelsLightDirection) {
    Model& crate = AddQuad("Crate", {Textured(0, false)});
    Place("Crate-01", crate, {0, 0, 0});
    // Two of these are edge cases for a rotation from -Z. (0, 1, 0) is (0, 0, -1) in glTF axes and
    // needs no turn; (0, -1, 0) is exactly opposite, where the shortest turn has no single axis.
    const Vec3 directions[] = {{0, 1.2f, -1.6f}, {0, 1, 0}, {0, -1, 0},
                               {3, -4, 0},       {1, 1, 1}, {-0.2f, 0.1f, -5}};
    for (const Vec3& d : directions) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        level.lightDir = d;
        const tinygltf::Model doc = Export();
        ASSERT_EQ(doc.nodes.size(), 2u);
        const tinygltf::Node& node = doc.nodes[1];
        EXPECT_EQ(node.name, "Sunlight");
        EXPECT_EQ(node.extensions.at("KHR_lights_punctual").Get("light").Get<int>(), 0);
        ASSERT_EQ(doc.lights.size(), 1u);
        EXPECT_EQ(doc.lights[0].type, "directional");
        // The light travels along the node's -Z.
        const Vec3 travel = PlaceByNode(node, {0, 0, -1});
        // The expected value is the level's direction at unit length: (3, -4, 0) has length 5 and
        // becomes (0.6, -0.8, 0), which is (0.6, 0, 0.8) in glTF axes.
        test::ExpectNear(travel, YUp(Scale(d, 1.0f / Length(d))), 1e-6f);
    }
    const tinygltf::Light grey = Export().lights.at(0);
    EXPECT_EQ(grey.color, (std::vector<double>{1, 1, 1}));
    EXPECT_NEAR(grey.intensity, 0.8 * 683, 1e-9);  // the viewer's 0.8, in lux

    // Where the sun takes its colour from the fog, the light has that colour.
    level.levelName = "sum";
    // Fog (0.25, 0.5, 0.75) gives the sun 0.7 of it plus 0.07 in red and green.
    const tinygltf::Light tinted = Export().lights.at(0);
    ASSERT_EQ(tinted.color.size(), 3u);
    // The sun's colour is (0.245, 0.42, 0.525). It is divided by its largest component to give
    // about (0.467, 0.8, 1), and that component goes into the intensity instead, 0.525 * 683 =
    // 358.575.
    EXPECT_NEAR(tinted.color[0], 0.245 / 0.525, 1e-6);
    EXPECT_NEAR(tinted.color[1], 0.42 / 0.525, 1e-6);
    EXPECT_NEAR(tinted.color[2], 1.0, 1e-6);
    EXPECT_NEAR(tinted.intensity, 0.525 * 683, 1e-3);
}

TEST_F(GltfExport, ImagesAreFullSizeUnlessADetailIsChosen) {
    // The material holds the half-size copy, as after a load at low detail.
    Model& fence = AddQuad("Fence", {Textured(2, true)});
    Place("Fence-01", fence, {0, 0, 0});
    struct Case {
        int maxTexDim;
        int size;
    };
    // A limit of 0 means none, and 64 or 4 do not cut a 4 pixel image, so those three give full
    // size. Only the limit of 2 selects the smaller copy, although the material refers to that
    // copy throughout.
    for (const Case& c : {Case{0, 4}, Case{64, 4}, Case{4, 4}, Case{2, 2}}) {
        SCOPED_TRACE(c.maxTexDim);
        GltfExportOptions options;
        options.maxTexDim = c.maxTexDim;
        const tinygltf::Model doc = Export({}, "out.glb", options);
        ASSERT_EQ(doc.images.size(), 1u);
        EXPECT_EQ(doc.images[0].width, c.size);
        EXPECT_EQ(doc.images[0].height, c.size);
        // The pixels are compared with the level's image 1 or its stored half-size copy, image 2,
        // so a picture scaled down during export would not be enough.
        EXPECT_EQ(doc.images[0].image, level.textures.DecodeImage(c.size == 4 ? 1 : 2, false)->rgba);
    }
}

// Walks the bytes by hand instead of through the reader, which could accept a file with wrong
// lengths or padding.
TEST_F(GltfExport, TheGlbIsAHeaderAJsonChunkAndOneBinaryChunk) {
    AddCratesAndFence();
    std::vector<uint8_t> bytes;
    GltfExportCounts counts;
    ASSERT_TRUE(MakeGltf(level, AllInstanceIds(level), {}, GltfContainer::Binary, bytes, nullptr, &counts));
    // GLB numbers are little-endian, so they are put together byte by byte, whatever the byte
    // order of the machine.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                     bytes[at + 3] << 24);
    };
    // A 12 byte file header and two 8 byte chunk headers make 28, the least a file with both
    // chunks can have. The JSON text therefore starts at 12 + 8 = 20.
    ASSERT_GT(bytes.size(), 28u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "glTF");
    EXPECT_EQ(u32(4), 2u);
    EXPECT_EQ(u32(8), bytes.size());
    const uint32_t jsonLength = u32(12);
    EXPECT_EQ(jsonLength % 4, 0u);
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 20), "JSON");
    const size_t bin = 20 + jsonLength;
    // Makes sure that the second chunk's header lies inside the data before its length and type
    // are read.
    ASSERT_LE(bin + 8, bytes.size());
    EXPECT_EQ(u32(bin) % 4, 0u);
    // The type is padded to four characters with a zero byte. The expected string is given its
    // length, because it would otherwise end before that byte.
    EXPECT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(bin) + 4,
                          bytes.begin() + static_cast<std::ptrdiff_t>(bin) + 8),
              std::string("BIN\0", 4));
    // The binary chunk has to reach exactly to the end of the file, with nothing after it.
    EXPECT_EQ(bin + 8 + u32(bin), bytes.size());
    const std::string json(bytes.begin() + 20, bytes.begin() + static_cast<std::ptrdiff_t>(bin));
    // The buffer's length in the JSON equals the length of the binary chunk, padding included, and
    // the brace shows that it is the last entry of its object.
    EXPECT_NE(json.find("\"byteLength\":" + std::to_string(u32(bin)) + "}"), std::string::npos);
    EXPECT_EQ(counts.nodes, 4u);
    EXPECT_EQ(counts.images, 2u);
}

// The result is an optional, empty for any other extension. Only the last extension counts, so
// "c.glb.bak" is refused, and so is "glb", which has no dot.
TEST(GltfContainer, ChosenByTheExtensionInAnyCase) {
    EXPECT_EQ(GltfContainerForPath("a/b.glb"), GltfContainer::Binary);
    EXPECT_EQ(GltfContainerForPath("B.GLB"), GltfContainer::Binary);
    EXPECT_EQ(GltfContainerForPath("c.gltf"), GltfContainer::Json);
    EXPECT_EQ(GltfContainerForPath("c.GlTf"), GltfContainer::Json);
    EXPECT_FALSE(GltfContainerForPath("c.glb.bak"));
    EXPECT_FALSE(GltfContainerForPath("glb"));
    EXPECT_FALSE(GltfContainerForPath("c.3ds"));
}

}  // namespace
}  // namespace korvex
