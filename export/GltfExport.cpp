#include "export/GltfExport.h"

#include <tiny_gltf.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "export/PngFile.h"
#include "formats/AsciiText.h"
#include "formats/FileIo.h"
#include "formats/ValueTable.h"
#include "level/LevelDatabase.h"
#include "level/Settings.h"
#include "level/Texture.h"
#include "level/ViewState.h"
#include "math/Quat.h"
#include "ui/Log.h"
#include "ui/Version.h"

namespace korvex {

namespace {

// glTF's numbers for the parts it names by GL enumerants.
constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
constexpr int kUnsignedInt = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
constexpr int kArrayBuffer = TINYGLTF_TARGET_ARRAY_BUFFER;
constexpr int kElementArrayBuffer = TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER;
constexpr int kNearest = TINYGLTF_TEXTURE_FILTER_NEAREST;
constexpr int kNearestMipmapLinear = TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR;
constexpr int kRepeat = TINYGLTF_TEXTURE_WRAP_REPEAT;
constexpr int kClampToEdge = TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE;

// The rotation from the game's Z-up axes to glTF's Y-up axes: a quarter turn about X.
Vec3 ToYUp(const Vec3& v) {
    return {v.x, v.z, -v.y};
}

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The shortest decimal that reads back as the same 32-bit float, as a double: 0.1f is written
// as 0.1, not as 0.10000000149011612.
double Shortest(float f) {
    if (!std::isfinite(f)) return 0.0;
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text - 1, f);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

// The level's texts are 8-bit bytes; JSON wants UTF-8. Read as Latin-1, as the other JSON
// output of the program does, so every name survives.
std::string Utf8FromLatin1(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A value table as JSON. Bool, Int and String are JSON's own kinds; a Float is a number written
// so that it reads back as the same 32-bit float (a whole one keeps its ".0"), a non-finite
// one, which JSON cannot hold, and an Empty entry are null; a group is an object. A name that
// occurs more than once in a group (the table has no lists, so this is the one case) gives an
// array of its values in table order.
tinygltf::Value ValueOf(const ValueNode& node);

tinygltf::Value GroupOf(const ValueNode& group) {
    std::map<std::string, std::vector<tinygltf::Value>> members;
    for (const auto& child : group.children) members[Utf8FromLatin1(child->name)].push_back(ValueOf(*child));
    tinygltf::Value::Object object;
    for (auto& [name, values] : members) {
        if (values.size() == 1)
            object.emplace(name, std::move(values.front()));
        else
            object.emplace(name, tinygltf::Value(std::move(values)));
    }
    return tinygltf::Value(std::move(object));
}

tinygltf::Value ValueOf(const ValueNode& node) {
    switch (node.kind) {
        case ValueKind::Bool:
            return tinygltf::Value(node.BoolValue());
        case ValueKind::Int:
            return tinygltf::Value(static_cast<int>(node.IntValue()));
        case ValueKind::Float: {
            const float f = node.FloatValue();
            // An empty object is how the library writes a JSON null.
            if (!std::isfinite(f)) return tinygltf::Value(tinygltf::Value::Object{});
            return tinygltf::Value(Shortest(f));
        }
        case ValueKind::String:
            return tinygltf::Value(Utf8FromLatin1(node.text));
        case ValueKind::Group:
            return GroupOf(node);
        default:
            return tinygltf::Value(tinygltf::Value::Object{});
    }
}

tinygltf::Value NumberArray(std::initializer_list<double> numbers) {
    tinygltf::Value::Array array;
    for (double n : numbers) array.emplace_back(n);
    return tinygltf::Value(std::move(array));
}

// What one glTF material stands for. Textured: the image, how it is sampled and whether its
// colour 0 is see-through; untextured: the colour the renderer gives every untextured face of
// a model (its first material's).
struct MaterialKey {
    int pidIndex = -1;  // -1: untextured
    bool transparent = false;
    bool clamp = false;
    bool doubleSided = false;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    auto Tie() const {
        return std::make_tuple(pidIndex, transparent, clamp, doubleSided, colour[0], colour[1], colour[2],
                               colour[3]);
    }
    bool operator<(const MaterialKey& o) const { return Tie() < o.Tie(); }
};

class GltfBuilder {
public:
    explicit GltfBuilder(const LevelDatabase& level) : level_(level) {
        doc_.asset.version = "2.0";
        doc_.asset.generator = std::string("Korvex ") + kVersionNumber;
        doc_.buffers.emplace_back();
    }

    // The first number of the export that the file could not hold as it is; empty when none.
    const std::string& Problem() const { return problem_; }

    void AddInstance(const Instance& instance) {
        tinygltf::Node node;
        node.name = Utf8FromLatin1(instance.name);
        if (instance.model) {
            const bool doubleSided = instance.category == category::kTerrain;
            node.mesh = MeshFor(*instance.model, doubleSided);
        }
        if (const char* part = NonFinitePlacementPart(instance))
            NoteProblem(FormatText("the object '%s' has a %s that is not a finite number",
                                   instance.name.c_str(), part));
        SetTransform(instance, node);
        if (instance.valueTable && !instance.valueTable->children.empty())
            node.extras = ExtrasOf(*instance.valueTable);
        sceneNodes_.push_back(static_cast<int>(doc_.nodes.size()));
        doc_.nodes.push_back(std::move(node));
    }

    void Finish() {
        tinygltf::Scene scene;
        scene.name = Utf8FromLatin1(level_.levelName);
        scene.nodes = std::move(sceneNodes_);
        const float* fog = level_.FogColour;
        // The direction the sunlight travels, unit length as the renderer makes it each frame.
        Vec3 light = ToYUp(level_.lightDir);
        const float length = Length(light);
        if (length > 0.0f && std::isfinite(length)) light = Scale(light, 1.0f / length);
        tinygltf::Value::Object extras;
        extras.emplace("fogColour",
                       NumberArray({Shortest(fog[0]), Shortest(fog[1]), Shortest(fog[2]), Shortest(fog[3])}));
        // A direction that is not finite (a damaged level) is null, as JSON has no such number.
        extras.emplace("lightDirection",
                       Finite(light) ? NumberArray({Shortest(light.x), Shortest(light.y), Shortest(light.z)})
                                     : tinygltf::Value(tinygltf::Value::Object{}));
        scene.extras = tinygltf::Value(std::move(extras));
        doc_.scenes.push_back(std::move(scene));
        doc_.defaultScene = 0;
        if (data_.empty())
            doc_.buffers.clear();  // a buffer may not be empty
        else
            doc_.buffers[0].data = std::move(data_);
    }

    tinygltf::Model& Document() { return doc_; }

private:
    // Appends bytes to the buffer on a 4-byte boundary and makes a view of them.
    int AddView(const void* bytes, size_t size, int target) {
        while (data_.size() % 4 != 0) data_.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = data_.size();
        view.byteLength = size;
        view.target = target;
        const auto* p = static_cast<const uint8_t*>(bytes);
        data_.insert(data_.end(), p, p + size);
        doc_.bufferViews.push_back(view);
        return static_cast<int>(doc_.bufferViews.size() - 1);
    }

    int AddFloatAccessor(const std::vector<float>& values, int components, bool withBounds) {
        tinygltf::Accessor accessor;
        accessor.bufferView = AddView(values.data(), values.size() * sizeof(float), kArrayBuffer);
        accessor.componentType = kFloat;
        accessor.count = values.size() / static_cast<size_t>(components);
        accessor.type = components == 3 ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_VEC2;
        if (withBounds) {
            // The exact floats of the data: the validator compares them bit for bit.
            accessor.minValues.assign(static_cast<size_t>(components), 0.0);
            accessor.maxValues.assign(static_cast<size_t>(components), 0.0);
            for (int c = 0; c < components; ++c) {
                float lo = values[static_cast<size_t>(c)], hi = lo;
                for (size_t i = static_cast<size_t>(c); i < values.size();
                     i += static_cast<size_t>(components)) {
                    if (values[i] < lo) lo = values[i];
                    if (values[i] > hi) hi = values[i];
                }
                accessor.minValues[static_cast<size_t>(c)] = lo;
                accessor.maxValues[static_cast<size_t>(c)] = hi;
            }
        }
        doc_.accessors.push_back(std::move(accessor));
        return static_cast<int>(doc_.accessors.size() - 1);
    }

    int AddIndexAccessor(const std::vector<uint32_t>& indices) {
        tinygltf::Accessor accessor;
        accessor.bufferView = AddView(indices.data(), indices.size() * sizeof(uint32_t), kElementArrayBuffer);
        accessor.componentType = kUnsignedInt;
        accessor.count = indices.size();
        accessor.type = TINYGLTF_TYPE_SCALAR;
        doc_.accessors.push_back(std::move(accessor));
        return static_cast<int>(doc_.accessors.size() - 1);
    }

    // The image of a directory entry, decoded and embedded once; -1 when it cannot be decoded.
    int ImageFor(int pidIndex) {
        auto found = images_.find(pidIndex);
        if (found != images_.end()) return found->second;
        int index = -1;
        const std::optional<DecodedImage> decoded = level_.textures.DecodeImage(pidIndex, false);
        std::vector<uint8_t> png;
        if (decoded && EncodePngRgba(decoded->width, decoded->height, decoded->rgba.data(), png)) {
            tinygltf::Image image;
            image.name = "pid-" + std::to_string(pidIndex);
            image.mimeType = "image/png";
            image.bufferView = AddView(png.data(), png.size(), 0);
            doc_.images.push_back(std::move(image));
            index = static_cast<int>(doc_.images.size() - 1);
        } else {
            LogPrintf("\n *** glTF export: texture directory image %d could not be decoded ***", pidIndex);
        }
        images_.emplace(pidIndex, index);
        return index;
    }

    int SamplerFor(bool clamp) {
        int& index = clamp ? clampSampler_ : repeatSampler_;
        if (index >= 0) return index;
        tinygltf::Sampler sampler;
        // The game's art is palette art: nearest texels keep its pixels sharp up close.
        sampler.magFilter = kNearest;
        sampler.minFilter = kNearestMipmapLinear;
        sampler.wrapS = sampler.wrapT = clamp ? kClampToEdge : kRepeat;
        doc_.samplers.push_back(sampler);
        index = static_cast<int>(doc_.samplers.size() - 1);
        return index;
    }

    int TextureFor(int image, bool clamp) {
        const int sampler = SamplerFor(clamp);
        const auto key = std::make_pair(image, sampler);
        auto found = textures_.find(key);
        if (found != textures_.end()) return found->second;
        tinygltf::Texture texture;
        texture.source = image;
        texture.sampler = sampler;
        doc_.textures.push_back(texture);
        const int index = static_cast<int>(doc_.textures.size() - 1);
        textures_.emplace(key, index);
        return index;
    }

    // The glTF material of a model's material (-1 for a textured one whose image could not be
    // decoded: it is drawn as untextured then). Textured iff the result has a texture.
    MaterialKey KeyFor(const Model& model, const Material& material, bool doubleSided) {
        MaterialKey key;
        key.doubleSided = doubleSided;
        if (material.hasTexture && material.pidIndex >= 0 && ImageFor(material.pidIndex) >= 0) {
            key.pidIndex = material.pidIndex;
            key.transparent = material.texture && material.texture->transparent;
            key.clamp = material.clamp;
            return key;
        }
        // The renderer draws every untextured face in the colour of the model's first material.
        const float* colour = model.materials.empty() ? material.colour : model.materials[0].colour;
        for (int i = 0; i < 4; ++i) key.colour[i] = colour[i];
        return key;
    }

    int MaterialFor(const MaterialKey& key, const Material& source) {
        auto found = materials_.find(key);
        if (found != materials_.end()) return found->second;
        tinygltf::Material material;
        material.doubleSided = key.doubleSided;
        material.pbrMetallicRoughness.metallicFactor = 0.0;
        material.pbrMetallicRoughness.roughnessFactor = 1.0;
        if (key.pidIndex >= 0) {
            material.name = Utf8FromLatin1(source.textureName);
            material.pbrMetallicRoughness.baseColorTexture.index =
                TextureFor(ImageFor(key.pidIndex), key.clamp);
            if (key.transparent) {
                material.alphaMode = "MASK";
                material.alphaCutoff = 0.5;
            }
        } else {
            material.name = "untextured";
            material.pbrMetallicRoughness.baseColorFactor = {Shortest(key.colour[0]), Shortest(key.colour[1]),
                                                             Shortest(key.colour[2]),
                                                             Shortest(key.colour[3])};
        }
        doc_.materials.push_back(std::move(material));
        const int index = static_cast<int>(doc_.materials.size() - 1);
        materials_.emplace(key, index);
        return index;
    }

    // The model's mesh, made the first time (-1 when the model has no face the renderer draws).
    int MeshFor(const Model& model, bool doubleSided) {
        const auto cacheKey = std::make_pair(&model, doubleSided);
        auto found = meshes_.find(cacheKey);
        if (found != meshes_.end()) return found->second;
        const int index = BuildMesh(model, doubleSided);
        meshes_.emplace(cacheKey, index);
        return index;
    }

    struct PrimitiveFaces {
        bool textured = false;
        std::vector<const Face*> faces;
    };

    int BuildMesh(const Model& model, bool doubleSided) {
        const size_t materialCount = model.materials.size();
        // Faces of a hidden material are not drawn, except in a model whose only material is
        // hidden (then all are).
        const bool drawAllFaces = materialCount == 1 && model.materials[0].hidden;
        std::map<int, PrimitiveFaces> byMaterial;  // glTF material -> its faces, in face order
        std::vector<int> gltfMaterialOf(materialCount, -2);
        const size_t vertexCount = model.vertices.size();
        for (const Face& face : model.faces) {
            if (face.v[0] >= vertexCount || face.v[1] >= vertexCount || face.v[2] >= vertexCount) continue;
            if (!Finite(model.vertices[face.v[0]].position) || !Finite(model.vertices[face.v[1]].position) ||
                !Finite(model.vertices[face.v[2]].position)) {
                NoteProblem(FormatText("the model '%s' has a vertex position that is not a finite number",
                                       model.name.c_str()));
                continue;
            }
            const size_t m = face.material >= 0 && static_cast<size_t>(face.material) < materialCount
                                 ? static_cast<size_t>(face.material)
                                 : 0;
            int gltfMaterial = -1;
            if (materialCount == 0) {
                // No material at all: the default material of a model without mapping.
                Material fallback;
                fallback.colour[0] = 1.0f;
                fallback.colour[1] = 0.0f;
                fallback.colour[2] = 0.5f;
                gltfMaterial = MaterialFor(KeyFor(model, fallback, doubleSided), fallback);
            } else {
                const Material& material = model.materials[m];
                if (material.hidden && !drawAllFaces) continue;
                if (gltfMaterialOf[m] == -2)
                    gltfMaterialOf[m] = MaterialFor(KeyFor(model, material, doubleSided), material);
                gltfMaterial = gltfMaterialOf[m];
            }
            PrimitiveFaces& group = byMaterial[gltfMaterial];
            group.textured = doc_.materials[static_cast<size_t>(gltfMaterial)]
                                 .pbrMetallicRoughness.baseColorTexture.index >= 0;
            group.faces.push_back(&face);
        }
        if (byMaterial.empty()) return -1;

        tinygltf::Mesh mesh;
        mesh.name = Utf8FromLatin1(model.name);
        std::vector<uint32_t> remap(vertexCount, UINT32_MAX);
        for (auto& [gltfMaterial, group] : byMaterial) {
            std::vector<uint32_t> used;
            std::vector<uint32_t> indices;
            indices.reserve(group.faces.size() * 3);
            for (const Face* face : group.faces) {
                for (uint32_t v : face->v) {
                    if (remap[v] == UINT32_MAX) {
                        remap[v] = static_cast<uint32_t>(used.size());
                        used.push_back(v);
                    }
                    indices.push_back(remap[v]);
                }
            }
            std::vector<float> positions, normals, uvs;
            positions.reserve(used.size() * 3);
            bool haveNormals = true;
            for (uint32_t v : used) {
                const Vertex& vertex = model.vertices[v];
                const Vec3 p = ToYUp(vertex.position);
                positions.insert(positions.end(), {p.x, p.y, p.z});
                const float length = Length(vertex.normal);
                if (!(length > 1e-6f) || !std::isfinite(length)) haveNormals = false;
                if (haveNormals) {
                    // The renderer lets GL normalise them; glTF wants them unit length.
                    const Vec3 n = ToYUp(Scale(vertex.normal, 1.0f / length));
                    normals.insert(normals.end(), {n.x, n.y, n.z});
                }
                if (group.textured) {
                    if (!std::isfinite(vertex.uv[0]) || !std::isfinite(vertex.uv[1]))
                        NoteProblem(
                            FormatText("the model '%s' has a texture coordinate that is not a finite number",
                                       model.name.c_str()));
                    uvs.insert(uvs.end(), {vertex.uv[0], vertex.uv[1]});
                }
            }
            for (uint32_t v : used) remap[v] = UINT32_MAX;

            tinygltf::Primitive primitive;
            primitive.mode = TINYGLTF_MODE_TRIANGLES;
            primitive.material = gltfMaterial;
            primitive.attributes["POSITION"] = AddFloatAccessor(positions, 3, true);
            // A model without usable normals (zero ones, as a mesh without geometry has) leaves
            // them to the importer, which makes flat ones.
            if (haveNormals) primitive.attributes["NORMAL"] = AddFloatAccessor(normals, 3, false);
            if (group.textured) primitive.attributes["TEXCOORD_0"] = AddFloatAccessor(uvs, 2, false);
            primitive.indices = AddIndexAccessor(indices);
            mesh.primitives.push_back(std::move(primitive));
        }
        doc_.meshes.push_back(std::move(mesh));
        return static_cast<int>(doc_.meshes.size() - 1);
    }

    // position + scale * R * p in Z-up becomes C position + scale * (C R C^-1) (C p) with C the
    // axis change: the rotation keeps its angle about the turned axis. The axis and angle are the
    // ones the renderer turns the model by, so a rotation that is not quite unit length places
    // the object where the viewer shows it.
    static void SetTransform(const Instance& instance, tinygltf::Node& node) {
        // Always written, also at the origin: a node with no member at all would be written as
        // null, which no reader accepts.
        Vec3 t = ToYUp(instance.position);
        if (!Finite(t)) t = Vec3{};
        node.translation = {Shortest(t.x) + 0.0, Shortest(t.y) + 0.0, Shortest(t.z) + 0.0};
        const AxisAngle turn = QuatToAxisAngle(instance.rotation);
        const Vec3 axis = ToYUp(turn.axis);
        if (turn.angle != 0.0f && std::isfinite(turn.angle) && Finite(axis)) {
            const double half = 0.5 * static_cast<double>(turn.angle);
            const double s = std::sin(half);
            double q[4] = {s * axis.x, s * axis.y, s * axis.z, std::cos(half)};
            const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            if (length > 0.0) {
                // q and -q are the same turn; the one with w >= 0 reads better (and + 0.0
                // writes a negative zero as 0).
                const double sign = q[3] < 0.0 ? -1.0 : 1.0;
                for (double& c : q) c = sign * c / length + 0.0;
                node.rotation = {q[0], q[1], q[2], q[3]};
            }
        }
        const float scale = instance.scale;
        if (std::isfinite(scale) && scale != 1.0f)
            node.scale = {Shortest(scale), Shortest(scale), Shortest(scale)};
    }

    tinygltf::Value ExtrasOf(const ValueNode& root) {
        auto found = extras_.find(&root);
        if (found != extras_.end()) return found->second;
        tinygltf::Value value = GroupOf(root);
        extras_.emplace(&root, value);
        return value;
    }

    void NoteProblem(std::string text) {
        if (problem_.empty()) problem_ = std::move(text);
    }

    const LevelDatabase& level_;
    std::string problem_;
    tinygltf::Model doc_;
    std::vector<uint8_t> data_;
    std::vector<int> sceneNodes_;
    std::map<std::pair<const Model*, bool>, int> meshes_;
    std::map<MaterialKey, int> materials_;
    std::unordered_map<int, int> images_;
    std::map<std::pair<int, int>, int> textures_;
    std::unordered_map<const ValueNode*, tinygltf::Value> extras_;
    int clampSampler_ = -1, repeatSampler_ = -1;
};

}  // namespace

std::optional<GltfContainer> GltfContainerForPath(const std::string& path) {
    if (EndsWithNoCase(path, ".glb")) return GltfContainer::Binary;
    if (EndsWithNoCase(path, ".gltf")) return GltfContainer::Json;
    return std::nullopt;
}

std::vector<InstanceId> AllInstanceIds(const LevelDatabase& level) {
    std::vector<InstanceId> ids;
    ids.reserve(level.instances.size());
    for (const auto& instance : level.instances) ids.push_back(instance->id);
    return ids;
}

bool MakeGltf(const LevelDatabase& level, const std::vector<InstanceId>& instances, GltfContainer container,
              std::vector<uint8_t>& bytes, std::string* error, GltfExportCounts* counts) {
    bytes.clear();
    LogPrintf("\n\n    MakeGltf (glTF export)\n    ==========");
    GltfBuilder builder(level);
    std::unordered_set<InstanceId> seen;
    for (InstanceId id : instances) {
        const Instance* instance = level.Find(id);
        if (!instance || !seen.insert(id).second) continue;
        builder.AddInstance(*instance);
    }
    if (seen.empty()) {
        if (error) *error = "there are no objects to export";
        return false;
    }
    // A number that a glTF file cannot hold is never written as some other one.
    if (!builder.Problem().empty()) {
        if (error)
            *error = builder.Problem() +
                     ", which a glTF file cannot hold (the level may be damaged; leave the object "
                     "out of the export)";
        return false;
    }
    builder.Finish();
    tinygltf::Model& doc = builder.Document();
    std::ostringstream out;
    tinygltf::TinyGLTF gltf;
    const bool binary = container == GltfContainer::Binary;
    if (!gltf.WriteGltfSceneToStream(&doc, out, !binary, binary) || !out) {
        if (error) *error = "the glTF document could not be made";
        return false;
    }
    const std::string text = out.str();
    bytes.assign(text.begin(), text.end());
    LogPrintf("\n%zu nodes, %zu meshes, %zu materials, %zu images, %zu bytes", doc.nodes.size(),
              doc.meshes.size(), doc.materials.size(), doc.images.size(), bytes.size());
    if (counts) {
        counts->meshes = doc.meshes.size();
        counts->nodes = doc.nodes.size();
        counts->materials = doc.materials.size();
        counts->images = doc.images.size();
    }
    return true;
}

bool ExportGltf(const LevelDatabase& level, const std::vector<InstanceId>& instances, const std::string& path,
                std::string* error, GltfExportCounts* counts) {
    const std::optional<GltfContainer> container = GltfContainerForPath(path);
    std::string why;
    std::vector<uint8_t> bytes;
    if (!container) {
        why = "the file name must end in .glb or .gltf";
    } else if (MakeGltf(level, instances, *container, bytes, &why, counts) &&
               WriteFileAtomically(path, bytes, &why)) {
        return true;
    }
    LogPrintf("\n *** Could not write glTF file '%s': %s ***", path.c_str(), why.c_str());
    if (error) *error = "Could not write glTF file '" + path + "': " + why;
    return false;
}

bool ExportSelectionGltf(Session& session) {
    const Selection& selection = session.selection;
    const Instance* primary = session.level.Find(selection.PrimarySelection);
    if (!primary) return false;
    const std::vector<InstanceId> ids(selection.SelectionSet.begin(), selection.SelectionSet.end());

    UiServices& ui = session.ui;
    const std::string recent = session.settings.Get(setting::kRecentGLTF);
    const size_t cut = recent.find_last_of('/');
    const std::string initialDirectory = cut == std::string::npos ? std::string() : recent.substr(0, cut + 1);
    const std::string proposed = (primary->model ? primary->model->name : primary->name) + ".glb";
    std::string path = ui.ChooseSaveFile(initialDirectory, proposed, "Export glTF file",
                                         FileFilter{"glTF files", "*.glb;*.gltf"});
    if (path.empty()) return false;
    if (!EndsWithNoCase(path, ".glb") && !EndsWithNoCase(path, ".gltf")) path += ".glb";
    session.settings.Set(setting::kRecentGLTF, path);

    session.status.Flash(FormatText("Exporting glTF file '%s'", path.c_str()));
    std::string error;
    GltfExportCounts counts;
    if (!ExportGltf(session.level, ids, path, &error, &counts)) {
        session.status.Flash("");
        ui.ShowMessageBox(error, "ERROR", MessageButtons::Ok);
        return false;
    }
    LogPrintf("\nWrote '%s': %zu nodes, %zu meshes, %zu materials, %zu images", path.c_str(), counts.nodes,
              counts.meshes, counts.materials, counts.images);
    session.status.Flash("done.");
    return true;
}

}  // namespace korvex
