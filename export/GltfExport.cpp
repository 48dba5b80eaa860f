#include "export/GltfExport.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "export/ExportFiles.h"
#include "export/PngFile.h"
#include "formats/AsciiText.h"
#include "formats/FileIo.h"
#include "formats/ValueTable.h"
#include "level/LevelDatabase.h"
#include "level/LevelQuirks.h"
#include "level/Settings.h"
#include "level/SubObjects.h"
#include "level/Texture.h"
#include "level/ViewState.h"
#include "math/Quat.h"
#include "ui/Log.h"
#include "ui/Version.h"

namespace korvex {

namespace {

using Json = nlohmann::json;

// glTF's numbers for the parts it names by GL enumerants.
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kNearest = 9728;
constexpr int kNearestMipmapLinear = 9986;
constexpr int kRepeat = 10497;
constexpr int kClampToEdge = 33071;
// glTF's unit of a directional light is the lux; 683 lx make one W/m^2, the unit of the sun's
// strength in Blender, whose glTF importer and exporter convert by it.
constexpr double kLuxPerUnit = 683.0;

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
Json ValueOf(const ValueNode& node);

Json GroupOf(const ValueNode& group) {
    std::map<std::string, std::vector<Json>> members;
    for (const auto& child : group.children) members[Utf8FromLatin1(child->name)].push_back(ValueOf(*child));
    Json object = Json::object();
    for (auto& [name, values] : members) {
        if (values.size() == 1)
            object.emplace(name, std::move(values.front()));
        else
            object.emplace(name, Json(std::move(values)));
    }
    return object;
}

Json ValueOf(const ValueNode& node) {
    switch (node.kind) {
        case ValueKind::Bool:
            return node.BoolValue();
        case ValueKind::Int:
            return static_cast<int64_t>(node.IntValue());
        case ValueKind::Float: {
            const float f = node.FloatValue();
            if (!std::isfinite(f)) return nullptr;
            return Shortest(f);
        }
        case ValueKind::String:
            return Utf8FromLatin1(node.text);
        case ValueKind::Group:
            return GroupOf(node);
        default:
            return nullptr;
    }
}

// One JSON element as text: compact, or for a ".gltf" file indented to stand at the given
// depth. Texts are UTF-8 already; a byte that is not is replaced, never thrown about.
std::string Dump(const Json& json, bool pretty, int depth) {
    if (!pretty) return json.dump(-1, ' ', false, Json::error_handler_t::replace);
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace);
    const std::string indent(static_cast<size_t>(2 * depth), ' ');
    std::string out;
    out.reserve(text.size());
    // A newline only ever stands between tokens: inside strings it is escaped.
    for (char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

// One of the document's top-level arrays, its elements written as text as they are made, so
// the document never stands in memory as a tree.
class JsonList {
public:
    explicit JsonList(bool pretty) : pretty_(pretty) {}

    int Add(const Json& element) {
        if (count_ > 0) text_ += pretty_ ? ",\n    " : ",";
        text_ += Dump(element, pretty_, 2);
        return static_cast<int>(count_++);
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // "[...]" at depth 1; the list is empty afterwards.
    std::string Take() {
        std::string out = pretty_ ? "[\n    " : "[";
        out += text_;
        out += pretty_ ? "\n  ]" : "]";
        std::string().swap(text_);
        count_ = 0;
        return out;
    }

private:
    bool pretty_;
    std::string text_;
    size_t count_ = 0;
};

// The document's top-level object, member by member.
class JsonObjectText {
public:
    explicit JsonObjectText(bool pretty) : pretty_(pretty), text_(pretty ? "{\n  " : "{") {}

    void Member(const char* name, const std::string& value) {
        if (members_++ > 0) text_ += pretty_ ? ",\n  " : ",";
        text_ += '"';
        text_ += name;
        text_ += pretty_ ? "\": " : "\":";
        text_ += value;
    }
    void Member(const char* name, const Json& value) { Member(name, Dump(value, pretty_, 1)); }
    void List(const char* name, JsonList& list) {
        if (!list.empty()) Member(name, list.Take());
    }
    // A member whose value the caller writes into the returned text.
    std::string& OpenMember(const char* name) {
        Member(name, std::string());
        return text_;
    }
    std::string Close() {
        text_ += pretty_ ? "\n}\n" : "}";
        return std::move(text_);
    }

private:
    bool pretty_;
    std::string text_;
    size_t members_ = 0;
};

void AppendBase64(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            out.push_back(static_cast<uint8_t>(kDigits[(v >> shift) & 63]));
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const uint32_t v = (uint32_t{data[i]} << 16) | (two ? uint32_t{data[i + 1]} << 8 : 0u);
        out.push_back(static_cast<uint8_t>(kDigits[(v >> 18) & 63]));
        out.push_back(static_cast<uint8_t>(kDigits[(v >> 12) & 63]));
        out.push_back(static_cast<uint8_t>(two ? kDigits[(v >> 6) & 63] : '='));
        out.push_back('=');
    }
}

void AppendText(std::vector<uint8_t>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
}

void PutU32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The directory entry whose image the export writes for a material's colour image: the
// texture's full-size image, or the one the detail limit chooses.
int ImageEntryFor(const TextureDirectory& textures, int pidIndex, int maxTexDim) {
    const TextureEntry* entry = textures.Entry(pidIndex);
    if (!entry) return pidIndex;
    const int limit = maxTexDim > 0 ? maxTexDim : static_cast<int>(kMaxImageDim);
    return textures.FindTexture(entry->key, limit).value_or(pidIndex);
}

// What one glTF material stands for. Textured: the image, how it is sampled and whether its
// colour 0 is see-through; untextured: the colour the renderer gives every untextured face of
// a model (its first material's).
struct MaterialKey {
    int imageEntry = -1;  // -1: untextured
    bool transparent = false;
    bool clamp = false;
    bool doubleSided = false;
    bool unlit = false;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    auto Tie() const {
        return std::make_tuple(imageEntry, transparent, clamp, doubleSided, unlit, colour[0], colour[1],
                               colour[2], colour[3]);
    }
    bool operator<(const MaterialKey& o) const { return Tie() < o.Tie(); }
};

// How one model is drawn: a mesh is made once for each way an instance draws its model.
struct MeshKey {
    const Model* model = nullptr;
    bool doubleSided = false;
    bool unlit = false;

    bool operator<(const MeshKey& o) const {
        return std::tie(model, doubleSided, unlit) < std::tie(o.model, o.doubleSided, o.unlit);
    }
};

MeshKey MeshKeyOf(const Instance& instance) {
    // Terrain objects are drawn without face culling; unlit objects without lighting.
    return MeshKey{instance.model, instance.category == category::kTerrain, instance.unlit};
}

// The file is made in one pass: the binary data goes straight into the output bytes (later
// moved up once behind the JSON of a ".glb"), the JSON is written as text element by element.
class GltfBuilder {
public:
    GltfBuilder(const LevelDatabase& level, const GltfExportOptions& options, bool pretty,
                std::vector<uint8_t>& bin)
        : level_(level),
          options_(options),
          pretty_(pretty),
          bin_(bin),
          accessors_(pretty),
          bufferViews_(pretty),
          images_(pretty),
          materials_(pretty),
          meshes_(pretty),
          nodes_(pretty),
          samplers_(pretty),
          textures_(pretty) {}

    // Room for the binary data and the JSON in front of it, so that neither growing nor the
    // final move copies the data: an upper bound of what the meshes and images can take. Only
    // reserved, so the pages the file does not use are never touched.
    void Reserve(const std::vector<const Instance*>& instances) {
        std::set<MeshKey> meshes;
        std::set<int> images;
        size_t bound = 1 << 20;
        for (const Instance* instance : instances) {
            if (!instance->model || !meshes.insert(MeshKeyOf(*instance)).second) continue;
            const Model& model = *instance->model;
            const size_t faces = model.faces.size();
            const size_t primitives = std::max<size_t>(model.materials.size(), 1);
            bound +=
                12 * faces + 32 * std::min(primitives * model.vertices.size(), 3 * faces) + 40 * primitives;
            for (const Material& m : model.materials)
                if (m.hasTexture)
                    images.insert(ImageEntryFor(level_.textures, m.pidIndex, options_.maxTexDim));
        }
        for (int index : images) {
            if (const TextureEntry* entry = level_.textures.Entry(index)) {
                const size_t raw = size_t{entry->width} * entry->height * 4 + entry->height;
                bound += raw + raw / 100 + 1024;
            }
        }
        bound += bound / 4 + 256 * instances.size();
        if (bound < (size_t{1} << 33)) bin_.reserve(bound);
    }

    // The first number of the export that the file could not hold as it is; empty when none.
    const std::string& Problem() const { return problem_; }

    void AddInstance(const Instance& instance, bool helper) {
        if (const char* part = NonFinitePlacementPart(instance))
            NoteProblem(FormatText("the object '%s' has a %s that is not a finite number",
                                   instance.name.c_str(), part));
        Json node = Json::object();
        node["name"] = Utf8FromLatin1(instance.name);
        if (instance.model) {
            const int mesh = MeshFor(MeshKeyOf(instance));
            if (mesh >= 0) node["mesh"] = mesh;
        }
        SetTransform(instance, node);
        Json extras = instance.valueTable && !instance.valueTable->children.empty()
                          ? GroupOf(*instance.valueTable)
                          : Json::object();
        if (helper) {
            // A value of the same name keeps its place: the level's data is never dropped.
            extras.emplace("category", instance.category == category::kOcclusion
                                           ? "(occlusion)"
                                           : category::Word(instance.category));
            extras.emplace("class", Utf8FromLatin1(instance.valueGroup < 0 ? std::string("CInstance")
                                                                           : InstanceClass(instance)));
        }
        if (!extras.empty()) node["extras"] = std::move(extras);
        const int index = nodes_.Add(node);
        (helper ? helperNodes_ : sceneNodes_).push_back(index);
    }

    // The JSON of the whole document, and the binary data padded in bin.
    std::string Finish(GltfContainer container, GltfExportCounts& counts) {
        if (!helperNodes_.empty()) {
            Json helpers = {{"name", "Helpers"}, {"children", helperNodes_}};
            sceneNodes_.push_back(nodes_.Add(helpers));
        }
        Json scene = {{"name", Utf8FromLatin1(level_.levelName)}, {"nodes", sceneNodes_}};
        const float* fog = level_.FogColour;
        Json extras = Json::object();
        extras["fogColour"] = {Shortest(fog[0]), Shortest(fog[1]), Shortest(fog[2]), Shortest(fog[3])};
        // The direction the sunlight travels, unit length as the renderer makes it each frame.
        Vec3 light = ToYUp(level_.lightDir);
        const float length = Length(light);
        const bool haveSun = length > 0.0f && std::isfinite(length);
        if (haveSun) light = Scale(light, 1.0f / length);
        // A direction that is not finite (a damaged level) is null, as JSON has no such number.
        if (Finite(light))
            extras["lightDirection"] = {Shortest(light.x), Shortest(light.y), Shortest(light.z)};
        else
            extras["lightDirection"] = nullptr;
        scene["extras"] = std::move(extras);
        Json sun;
        if (haveSun) {
            sun = SunLight();
            Json node = {{"name", "Sunlight"}, {"extensions", {{"KHR_lights_punctual", {{"light", 0}}}}}};
            const std::vector<double> rotation = SunRotation(light);
            if (!rotation.empty()) node["rotation"] = rotation;
            scene["nodes"].push_back(nodes_.Add(node));
        }

        while (bin_.size() % 4 != 0) bin_.push_back(0);
        counts.meshes = meshes_.size();
        counts.nodes = nodes_.size();
        counts.materials = materials_.size();
        counts.images = images_.size();
        counts.helpers = helperNodes_.size();

        JsonObjectText doc(pretty_);
        doc.Member("asset", Json{{"generator", std::string("Korvex ") + kVersionNumber}, {"version", "2.0"}});
        std::vector<std::string> used;
        if (haveSun) used.push_back("KHR_lights_punctual");
        if (unlitUsed_) used.push_back("KHR_materials_unlit");
        if (!used.empty()) doc.Member("extensionsUsed", Json(used));
        if (haveSun)
            doc.Member("extensions", Json{{"KHR_lights_punctual", {{"lights", Json::array({sun})}}}});
        doc.Member("scene", Json(0));
        doc.Member("scenes", Json::array({scene}));
        doc.List("nodes", nodes_);
        doc.List("meshes", meshes_);
        doc.List("materials", materials_);
        doc.List("textures", textures_);
        doc.List("samplers", samplers_);
        doc.List("images", images_);
        doc.List("accessors", accessors_);
        doc.List("bufferViews", bufferViews_);
        if (!bin_.empty()) {
            // A buffer may not be empty: without data there is none. A ".gltf" names its data
            // by a data URI whose base64 digits the caller appends.
            const std::string size = std::to_string(bin_.size());
            if (container == GltfContainer::Binary) {
                doc.Member("buffers", pretty_ ? "[\n    {\n      \"byteLength\": " + size + "\n    }\n  ]"
                                              : "[{\"byteLength\":" + size + "}]");
            } else {
                std::string& text = doc.OpenMember("buffers");
                text += pretty_ ? "[\n    {\n      \"byteLength\": " + size + ",\n      \"uri\": \""
                                : "[{\"byteLength\":" + size + ",\"uri\":\"";
                text += "data:application/octet-stream;base64,";
                uriAt_ = text.size();
                text += pretty_ ? "\"\n    }\n  ]" : "\"}]";
            }
        }
        return doc.Close();
    }

    // Where the buffer's base64 digits go in the JSON of a ".gltf" (0: no buffer).
    size_t UriAt() const { return uriAt_; }

private:
    void NoteProblem(std::string text) {
        if (problem_.empty()) problem_ = std::move(text);
    }

    // Appends bytes to the binary data on a 4-byte boundary and makes a view of them.
    int AddView(const void* bytes, size_t size, int target) {
        while (bin_.size() % 4 != 0) bin_.push_back(0);
        Json view = {{"buffer", 0}, {"byteOffset", bin_.size()}, {"byteLength", size}};
        if (target != 0) view["target"] = target;
        const auto* p = static_cast<const uint8_t*>(bytes);
        bin_.insert(bin_.end(), p, p + size);
        return bufferViews_.Add(view);
    }

    int AddFloatAccessor(const std::vector<float>& values, int components, bool withBounds) {
        Json accessor = {{"bufferView", AddView(values.data(), values.size() * sizeof(float), kArrayBuffer)},
                         {"componentType", kFloat},
                         {"count", values.size() / static_cast<size_t>(components)},
                         {"type", components == 3 ? "VEC3" : "VEC2"}};
        if (withBounds) {
            // The exact floats of the data: the validator compares them bit for bit.
            std::vector<double> lo(static_cast<size_t>(components)), hi(static_cast<size_t>(components));
            for (int c = 0; c < components; ++c) {
                float a = values[static_cast<size_t>(c)], b = a;
                for (size_t i = static_cast<size_t>(c); i < values.size();
                     i += static_cast<size_t>(components)) {
                    if (values[i] < a) a = values[i];
                    if (values[i] > b) b = values[i];
                }
                lo[static_cast<size_t>(c)] = a;
                hi[static_cast<size_t>(c)] = b;
            }
            accessor["min"] = lo;
            accessor["max"] = hi;
        }
        return accessors_.Add(accessor);
    }

    int AddIndexAccessor(const std::vector<uint32_t>& indices) {
        Json accessor = {
            {"bufferView", AddView(indices.data(), indices.size() * sizeof(uint32_t), kElementArrayBuffer)},
            {"componentType", kUnsignedInt},
            {"count", indices.size()},
            {"type", "SCALAR"}};
        return accessors_.Add(accessor);
    }

    // The image of a directory entry, decoded and embedded once; -1 when it cannot be decoded.
    int ImageFor(int entry) {
        auto found = imageIndex_.find(entry);
        if (found != imageIndex_.end()) return found->second;
        int index = -1;
        const std::optional<DecodedImage> decoded = level_.textures.DecodeImage(entry, false);
        std::vector<uint8_t> png;
        if (decoded && EncodePngRgba(decoded->width, decoded->height, decoded->rgba.data(), png)) {
            const int view = AddView(png.data(), png.size(), 0);
            index = images_.Add(Json{
                {"name", "pid-" + std::to_string(entry)}, {"mimeType", "image/png"}, {"bufferView", view}});
        } else {
            LogPrintf("\n *** glTF export: texture directory image %d could not be decoded ***", entry);
        }
        imageIndex_.emplace(entry, index);
        return index;
    }

    int SamplerFor(bool clamp) {
        int& index = clamp ? clampSampler_ : repeatSampler_;
        if (index >= 0) return index;
        // The game's art is palette art: nearest texels keep its pixels sharp up close.
        const int wrap = clamp ? kClampToEdge : kRepeat;
        index = samplers_.Add(Json{
            {"magFilter", kNearest}, {"minFilter", kNearestMipmapLinear}, {"wrapS", wrap}, {"wrapT", wrap}});
        return index;
    }

    int TextureFor(int image, bool clamp) {
        const int sampler = SamplerFor(clamp);
        const auto key = std::make_pair(image, sampler);
        auto found = textureIndex_.find(key);
        if (found != textureIndex_.end()) return found->second;
        const int index = textures_.Add(Json{{"sampler", sampler}, {"source", image}});
        textureIndex_.emplace(key, index);
        return index;
    }

    // The glTF material of a model's material; a textured one whose image cannot be decoded is
    // drawn as untextured.
    MaterialKey KeyFor(const Model& model, const Material& material, const MeshKey& mesh) {
        MaterialKey key;
        key.doubleSided = mesh.doubleSided;
        key.unlit = mesh.unlit;
        if (material.hasTexture && material.pidIndex >= 0) {
            const int entry = ImageEntryFor(level_.textures, material.pidIndex, options_.maxTexDim);
            if (ImageFor(entry) >= 0) {
                key.imageEntry = entry;
                key.transparent = material.texture && material.texture->transparent;
                key.clamp = material.clamp;
                return key;
            }
        }
        // The renderer draws every untextured face in the colour of the model's first material.
        const float* colour = model.materials.empty() ? material.colour : model.materials[0].colour;
        for (int i = 0; i < 4; ++i) key.colour[i] = colour[i];
        return key;
    }

    int MaterialFor(const MaterialKey& key, const Material& source) {
        auto found = materialIndex_.find(key);
        if (found != materialIndex_.end()) return found->second;
        Json material = Json::object();
        Json pbr = {{"metallicFactor", 0.0}, {"roughnessFactor", 1.0}};
        if (key.imageEntry >= 0) {
            material["name"] = Utf8FromLatin1(source.textureName);
            // The level's own names of the image, by which an import finds it again.
            material["extras"] = {{"texture", Utf8FromLatin1(source.textureName)},
                                  {"opacity", Utf8FromLatin1(source.opacityName)},
                                  {"bump", Utf8FromLatin1(source.bumpName)}};
            pbr["baseColorTexture"] = {{"index", TextureFor(ImageFor(key.imageEntry), key.clamp)}};
            if (key.transparent) {
                material["alphaMode"] = "MASK";
                material["alphaCutoff"] = 0.5;
            }
        } else {
            material["name"] = "untextured";
            pbr["baseColorFactor"] = {Shortest(key.colour[0]), Shortest(key.colour[1]),
                                      Shortest(key.colour[2]), Shortest(key.colour[3])};
        }
        material["pbrMetallicRoughness"] = std::move(pbr);
        if (key.doubleSided) material["doubleSided"] = true;
        if (key.unlit) {
            material["extensions"] = {{"KHR_materials_unlit", Json::object()}};
            unlitUsed_ = true;
        }
        const int index = materials_.Add(material);
        materialTextured_.push_back(key.imageEntry >= 0);
        materialIndex_.emplace(key, index);
        return index;
    }

    // The model's mesh, made the first time (-1 when the model has no face the renderer draws).
    int MeshFor(const MeshKey& key) {
        auto found = meshIndex_.find(key);
        if (found != meshIndex_.end()) return found->second;
        const int index = BuildMesh(*key.model, key);
        meshIndex_.emplace(key, index);
        return index;
    }

    struct PrimitiveFaces {
        bool textured = false;
        std::vector<const Face*> faces;
    };

    int BuildMesh(const Model& model, const MeshKey& key) {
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
                gltfMaterial = MaterialFor(KeyFor(model, fallback, key), fallback);
            } else {
                const Material& material = model.materials[m];
                if (material.hidden && !drawAllFaces) continue;
                if (gltfMaterialOf[m] == -2)
                    gltfMaterialOf[m] = MaterialFor(KeyFor(model, material, key), material);
                gltfMaterial = gltfMaterialOf[m];
            }
            PrimitiveFaces& group = byMaterial[gltfMaterial];
            group.textured = materialTextured_[static_cast<size_t>(gltfMaterial)];
            group.faces.push_back(&face);
        }
        if (byMaterial.empty()) return -1;

        Json primitives = Json::array();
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

            Json attributes = {{"POSITION", AddFloatAccessor(positions, 3, true)}};
            // A model without usable normals (zero ones, as a mesh without geometry has) leaves
            // them to the importer, which makes flat ones.
            if (haveNormals) attributes["NORMAL"] = AddFloatAccessor(normals, 3, false);
            if (group.textured) attributes["TEXCOORD_0"] = AddFloatAccessor(uvs, 2, false);
            primitives.push_back(Json{{"attributes", std::move(attributes)},
                                      {"indices", AddIndexAccessor(indices)},
                                      {"material", gltfMaterial}});
        }
        return meshes_.Add(Json{{"name", Utf8FromLatin1(model.name)}, {"primitives", std::move(primitives)}});
    }

    // position + scale * R * p in Z-up becomes C position + scale * (C R C^-1) (C p) with C the
    // axis change: the rotation keeps its angle about the turned axis. The axis and angle are the
    // ones the renderer turns the model by, so a rotation that is not quite unit length places
    // the object where the viewer shows it.
    static void SetTransform(const Instance& instance, Json& node) {
        // Always written, also at the origin, so that no node is an empty object.
        Vec3 t = ToYUp(instance.position);
        if (!Finite(t)) t = Vec3{};
        node["translation"] = {Shortest(t.x) + 0.0, Shortest(t.y) + 0.0, Shortest(t.z) + 0.0};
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
                node["rotation"] = {q[0], q[1], q[2], q[3]};
            }
        }
        const float scale = instance.scale;
        if (std::isfinite(scale) && scale != 1.0f)
            node["scale"] = {Shortest(scale), Shortest(scale), Shortest(scale)};
    }

    // A light shines along its node's -Z: the turn that takes -Z to the unit direction d (none
    // when d is -Z itself).
    static std::vector<double> SunRotation(const Vec3& d) {
        const double x = d.x, y = d.y, z = d.z;
        // The half-way quaternion (a x d, 1 + a . d) for a = (0, 0, -1), made unit length.
        double q[4] = {y, -x, 0.0, 1.0 - z};
        if (q[3] < 1e-9) {
            // d is +Z: half a turn about X.
            q[0] = 1.0;
            q[1] = q[2] = q[3] = 0.0;
        }
        const double length = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        if (q[0] == 0.0 && q[1] == 0.0) return {};
        return {q[0] / length + 0.0, q[1] / length + 0.0, 0.0, q[3] / length + 0.0};
    }

    // The renderer's sun: its diffuse colour (grey 0.8, or on levels whose sun takes its colour
    // from the fog, that colour's), as a colour of which the brightest part is 1 and a strength.
    Json SunLight() const {
        float c[3] = {0.8f, 0.8f, 0.8f};
        if (QuirksOf(level_.levelName).sunFromFog) {
            const float* fog = level_.FogColour;
            c[0] = 0.7f * fog[0] + 0.07f;
            c[1] = 0.7f * fog[1] + 0.07f;
            c[2] = 0.7f * fog[2];
        }
        float strength = 0.0f;
        for (float& v : c) {
            if (!std::isfinite(v) || v < 0.0f) v = 0.0f;
            strength = std::max(strength, v);
        }
        std::vector<double> colour(3, 1.0);
        if (strength > 0.0f)
            for (int i = 0; i < 3; ++i)
                colour[static_cast<size_t>(i)] = Shortest(std::min(c[i] / strength, 1.0f));
        return Json{{"type", "directional"},
                    {"name", "Sunlight"},
                    {"color", colour},
                    {"intensity", Shortest(strength) * kLuxPerUnit}};
    }

    const LevelDatabase& level_;
    const GltfExportOptions& options_;
    const bool pretty_;
    std::vector<uint8_t>& bin_;
    JsonList accessors_, bufferViews_, images_, materials_, meshes_, nodes_, samplers_, textures_;
    std::vector<bool> materialTextured_;
    std::vector<int> sceneNodes_, helperNodes_;
    std::string problem_;
    std::map<MeshKey, int> meshIndex_;
    std::map<MaterialKey, int> materialIndex_;
    std::unordered_map<int, int> imageIndex_;
    std::map<std::pair<int, int>, int> textureIndex_;
    int clampSampler_ = -1, repeatSampler_ = -1;
    bool unlitUsed_ = false;
    size_t uriAt_ = 0;
};

// Puts the JSON in front of the binary data that bytes holds, as a ".glb" file: the 12-byte
// header, the JSON chunk padded with blanks and the binary chunk. The data is moved up once,
// inside the room reserved for it.
void MakeGlb(const std::string& json, std::vector<uint8_t>& bytes) {
    const size_t binSize = bytes.size();  // a multiple of 4
    const size_t jsonPadded = (json.size() + 3) / 4 * 4;
    const size_t prefix = 12 + 8 + jsonPadded + (binSize > 0 ? 8 : 0);
    bytes.resize(prefix + binSize);
    std::memmove(bytes.data() + prefix, bytes.data(), binSize);
    uint8_t* out = bytes.data();
    std::memcpy(out, "glTF", 4);
    PutU32(out + 4, 2);
    PutU32(out + 8, static_cast<uint32_t>(prefix + binSize));
    PutU32(out + 12, static_cast<uint32_t>(jsonPadded));
    std::memcpy(out + 16, "JSON", 4);
    std::memcpy(out + 20, json.data(), json.size());
    std::memset(out + 20 + json.size(), ' ', jsonPadded - json.size());
    if (binSize > 0) {
        PutU32(out + prefix - 8, static_cast<uint32_t>(binSize));
        std::memcpy(out + prefix - 4, "BIN\0", 4);
    }
}

}  // namespace

bool IsGltfHelper(const Instance& instance) {
    return (instance.category & (category::kNormal | category::kTerrain)) == 0;
}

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

bool MakeGltf(const LevelDatabase& level, const std::vector<InstanceId>& instances,
              const GltfExportOptions& options, GltfContainer container, std::vector<uint8_t>& bytes,
              std::string* error, GltfExportCounts* counts) {
    std::vector<uint8_t>().swap(bytes);
    LogPrintf("\n\n    MakeGltf (glTF export)\n    ==========");
    GltfExportCounts made;
    std::vector<const Instance*> written;
    std::vector<bool> helper;
    std::unordered_set<InstanceId> seen;
    for (InstanceId id : instances) {
        const Instance* instance = level.Find(id);
        if (!instance || !seen.insert(id).second) continue;
        const bool isHelper = IsGltfHelper(*instance);
        if (isHelper && !options.helpers) {
            ++made.helpersLeftOut;
            continue;
        }
        written.push_back(instance);
        helper.push_back(isHelper);
    }
    if (written.empty()) {
        if (error)
            *error = made.helpersLeftOut == 0
                         ? "there are no objects to export"
                         : FormatText(
                               "there are no objects to export, only helpers (%zu), which are left "
                               "out unless asked for",
                               made.helpersLeftOut);
        if (counts) *counts = made;
        return false;
    }
    const bool binary = container == GltfContainer::Binary;
    try {
        GltfBuilder builder(level, options, !binary, bytes);
        builder.Reserve(written);
        for (size_t i = 0; i < written.size(); ++i) builder.AddInstance(*written[i], helper[i]);
        // A number that a glTF file cannot hold is never written as some other one.
        if (!builder.Problem().empty()) {
            std::vector<uint8_t>().swap(bytes);
            if (error)
                *error = builder.Problem() +
                         ", which a glTF file cannot hold (the level may be damaged; leave the object out of "
                         "the export)";
            return false;
        }
        const std::string json = builder.Finish(container, made);
        if (binary) {
            MakeGlb(json, bytes);
        } else {
            std::vector<uint8_t> text;
            const size_t uriAt = builder.UriAt();
            text.reserve(json.size() + (bytes.size() + 2) / 3 * 4);
            if (uriAt == 0) {
                AppendText(text, json);
            } else {
                text.insert(text.end(), json.begin(), json.begin() + static_cast<std::ptrdiff_t>(uriAt));
                AppendBase64(bytes.data(), bytes.size(), text);
                text.insert(text.end(), json.begin() + static_cast<std::ptrdiff_t>(uriAt), json.end());
            }
            bytes.swap(text);
        }
    } catch (const std::bad_alloc&) {
        std::vector<uint8_t>().swap(bytes);
        if (error) *error = "there is not enough memory for the glTF document";
        return false;
    } catch (const std::exception& e) {
        std::vector<uint8_t>().swap(bytes);
        if (error) *error = std::string("the glTF document could not be made: ") + e.what();
        return false;
    }
    LogPrintf(
        "\n%zu nodes (%zu helpers, %zu helpers left out), %zu meshes, %zu materials, %zu images, %zu bytes",
        made.nodes, made.helpers, made.helpersLeftOut, made.meshes, made.materials, made.images,
        bytes.size());
    if (counts) *counts = made;
    return true;
}

bool ExportGltf(const LevelDatabase& level, const std::vector<InstanceId>& instances, const std::string& path,
                const GltfExportOptions& options, std::string* error, GltfExportCounts* counts) {
    const std::optional<GltfContainer> container = GltfContainerForPath(path);
    std::string why;
    std::vector<uint8_t> bytes;
    if (!container) {
        why = "the file name must end in .glb or .gltf";
    } else if (const std::string kept = SameFileIn(path, LevelFilesToKeep(level)); !kept.empty()) {
        why = "it is the same file as '" + kept + "', a file of the level";
    } else if (MakeGltf(level, instances, options, *container, bytes, &why, counts) &&
               WriteFileAtomically(path, bytes, &why)) {
        return true;
    }
    LogPrintf("\n *** Could not write glTF file '%s': %s ***", path.c_str(), why.c_str());
    if (error) *error = "Could not write glTF file '" + path + "': " + why;
    return false;
}

bool ExportSelectionGltf(Session& session, bool helpers) {
    const Selection& selection = session.selection;
    const Instance* primary = session.level.Find(selection.PrimarySelection);
    if (!primary) return false;
    const std::vector<InstanceId> ids(selection.SelectionSet.begin(), selection.SelectionSet.end());

    UiServices& ui = session.ui;
    const std::string initialDirectory = ExportDialogFolder(
        session.level, session.settings.Get(setting::kRecentGLTF), setting::kRecentGLTF.defaultValue);
    const std::string proposed = (primary->model ? primary->model->name : primary->name) + ".glb";
    std::string path = ui.ChooseSaveFile(initialDirectory, proposed,
                                         helpers ? "Export glTF file with helpers" : "Export glTF file",
                                         FileFilter{"glTF files", "*.glb;*.gltf"});
    if (path.empty()) return false;
    if (!EndsWithNoCase(path, ".glb") && !EndsWithNoCase(path, ".gltf")) path += ".glb";
    session.settings.Set(setting::kRecentGLTF, path);

    session.status.Flash(FormatText("Exporting glTF file '%s'", path.c_str()));
    std::string error;
    GltfExportCounts counts;
    GltfExportOptions options;
    options.helpers = helpers;
    if (!ExportGltf(session.level, ids, path, options, &error, &counts)) {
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
