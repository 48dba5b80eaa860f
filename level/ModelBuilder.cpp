#include "level/ModelBuilder.h"

#include <algorithm>
#include <memory>
#include <string>

#include "formats/BlockContainer.h"
#include "formats/ByteReader.h"
#include "formats/TextureDirectory.h"
#include "level/LevelDatabase.h"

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
constexpr int kMaxBumpLookupDim = 256;
constexpr float kDefaultMaterialColour[4] = {1.0f, 0.0f, 0.5f, 1.0f};

const std::vector<uint8_t>* BlockData(const BlockContainer& grf, BlockHandle handle) {
    if (handle == 0) return nullptr;
    const Block* block = grf.GetBlock(handle);
    return block ? &block->Data() : nullptr;
}

Vec3 ReadVec3(ByteReader& r) {
    float x = r.F32();
    float y = r.F32();
    float z = r.F32();
    return {x, y, z};
}

struct Mapping1 {
    BlockHandle materialHandle = 0;
    std::vector<float> uvs;         // u, v of each coordinate
    std::vector<uint32_t> faceUvs;  // three coordinate indices per face
    std::vector<int32_t> faceMaterials;
    uint32_t FaceCount() const { return static_cast<uint32_t>(faceMaterials.size()); }
};

std::optional<Mapping1> ReadMapping1(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    Mapping1 m;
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

struct Geometry1 {
    std::vector<Vec3> positions;
    std::vector<uint32_t> faces;  // three vertex indices per face
    std::vector<Vec3> normals;    // three per face
    uint32_t FaceCount() const { return static_cast<uint32_t>(faces.size() / 3); }
};

std::optional<Geometry1> ReadGeometry1(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    r.Seek(kGeometry1CountsOffset);
    const uint32_t vertexCount = r.U32();
    const uint32_t faceCount = r.U32();
    r.Seek(kGeometry1DataOffset);
    if (!r.Ok() || 12ull * vertexCount + 60ull * faceCount > r.Remaining()) return std::nullopt;
    Geometry1 g;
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

struct Geometry2 {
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

std::optional<Geometry2> ReadGeometry2(const std::vector<uint8_t>& data) {
    ByteReader r(data);
    Geometry2 g;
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
    for (Geometry2::VertexRecord& v : g.vertices) {
        v.position = r.U32();
        v.normal = ReadVec3(r);
        v.u = r.F32();
        v.v = r.F32();
        r.Skip(8);
    }
    g.corners.resize(cornerCount);
    for (uint32_t& c : g.corners) c = r.U32();
    g.polygons.resize(polygonCount);
    for (Geometry2::Polygon& p : g.polygons) {
        p.cornerCount = r.U32();
        p.firstCorner = r.U32();
        r.Skip(16);
        p.material = r.I32();
        r.Skip(12);
    }
    if (!r.Ok()) return std::nullopt;
    return g;
}

// The material block handle of the mapping, when the mapping can be read.
struct MappingInfo {
    bool present = false;
    BlockHandle materialHandle = 0;
    std::optional<Mapping1> type1;  // the type-1 mapping's data
};

MappingInfo ReadMapping(const std::vector<uint8_t>* mappingBytes, int geometryType) {
    MappingInfo info;
    if (!mappingBytes) return info;
    if (geometryType == 2) {
        ByteReader r(*mappingBytes);
        info.materialHandle = r.U32();
        info.present = r.Ok();
        return info;
    }
    info.type1 = ReadMapping1(*mappingBytes);
    if (info.type1) {
        info.present = true;
        info.materialHandle = info.type1->materialHandle;
    }
    return info;
}

const std::string& NameText(const BlockContainer& grf, uint32_t id) {
    static const std::string kEmpty;
    const std::string* text = grf.NameOf(id);
    return text ? *text : kEmpty;
}

void BuildType1(Model& model, const std::optional<Mapping1>& mapping,
                const std::vector<uint8_t>* geometryBytes) {
    std::optional<Geometry1> g;
    if (geometryBytes) g = ReadGeometry1(*geometryBytes);

    if (mapping) {
        const uint32_t faceCount = mapping->FaceCount();
        const size_t uvCount = mapping->uvs.size() / 2;
        model.vertices.resize(size_t{faceCount} * 3);
        model.faces.resize(faceCount);
        for (uint32_t j = 0; j < faceCount; ++j) {
            Face& face = model.faces[j];
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t c = 3 * j + k;
                face.v[k] = c;
                const uint32_t t = mapping->faceUvs[c];
                // A coordinate index past the coordinates keeps (0, 0).
                if (t < uvCount) {
                    model.vertices[c].uv[0] = mapping->uvs[2 * size_t{t}];
                    model.vertices[c].uv[1] = mapping->uvs[2 * size_t{t} + 1];
                }
            }
            face.material = mapping->faceMaterials[j];
        }
        if (!g || g->FaceCount() != faceCount) return;
        for (uint32_t c = 0; c < 3 * faceCount; ++c) {
            const uint32_t index = g->faces[c];
            if (index < g->positions.size()) model.vertices[c].position = g->positions[index];
            model.vertices[c].normal = g->normals[c];
        }
        return;
    }

    if (!g) return;
    // Corners are shared by vertex index. Faces naming a vertex the block does not hold are
    // dropped; the array grows to hold every index the other faces use.
    const uint32_t faceCount = g->FaceCount();
    const size_t vertexCount = g->positions.size();
    size_t slots = size_t{faceCount} * 3;
    std::vector<bool> kept(faceCount);
    for (uint32_t j = 0; j < faceCount; ++j) {
        const uint32_t* v = &g->faces[3 * size_t{j}];
        kept[j] = v[0] < vertexCount && v[1] < vertexCount && v[2] < vertexCount;
        if (kept[j]) slots = std::max<size_t>(slots, size_t{std::max({v[0], v[1], v[2]})} + 1);
    }
    model.vertices.resize(slots);
    model.faces.reserve(faceCount);
    for (uint32_t j = 0; j < faceCount; ++j) {
        if (!kept[j]) continue;
        Face face;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t s = g->faces[3 * size_t{j} + k];
            face.v[k] = s;
            model.vertices[s].position = g->positions[s];
            model.vertices[s].normal = g->normals[3 * size_t{j} + k];
        }
        model.faces.push_back(face);
    }
}

void BuildType2(Model& model, const std::vector<uint8_t>* geometryBytes, size_t materialCount) {
    if (!geometryBytes) return;
    const std::optional<Geometry2> g = ReadGeometry2(*geometryBytes);
    if (!g) return;
    model.pivotOffset = g->pivot;

    const size_t vertexCount = g->vertices.size();
    model.vertices.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        const Geometry2::VertexRecord& rec = g->vertices[i];
        Vertex& v = model.vertices[i];
        if (rec.position < g->positions.size()) v.position = g->positions[rec.position];
        v.normal = rec.normal;
        v.uv[0] = rec.u;
        v.uv[1] = rec.v;
    }

    // Corners naming a vertex past the records, counted up to each position, so that a
    // polygon's corners are checked in constant time however the polygons overlap.
    const std::vector<uint32_t>& corners = g->corners;
    std::vector<uint32_t> badBefore(corners.size() + 1, 0);
    for (size_t i = 0; i < corners.size(); ++i) badBefore[i + 1] = badBefore[i] + (corners[i] >= vertexCount);

    // Polygons grouped by material, in polygon order within a material (a stable bucket sort);
    // with materials, polygons of other indices give no triangles.
    std::vector<uint32_t> order;
    const size_t polygonCount = g->polygons.size();
    if (materialCount == 0) {
        order.resize(polygonCount);
        for (size_t p = 0; p < polygonCount; ++p) order[p] = static_cast<uint32_t>(p);
    } else {
        std::vector<uint32_t> start(materialCount + 1, 0);
        for (const Geometry2::Polygon& p : g->polygons)
            if (p.material >= 0 && static_cast<size_t>(p.material) < materialCount)
                ++start[size_t(p.material) + 1];
        for (size_t m = 0; m < materialCount; ++m) start[m + 1] += start[m];
        order.resize(start[materialCount]);
        for (size_t p = 0; p < polygonCount; ++p) {
            const int32_t m = g->polygons[p].material;
            if (m >= 0 && static_cast<size_t>(m) < materialCount)
                order[start[size_t(m)]++] = static_cast<uint32_t>(p);
        }
    }

    // Polygons that share corners could ask for far more triangles than the block holds; the
    // triangles of a mesh are kept to the length of its corner list (disjoint polygons always are).
    const uint64_t budget = corners.size();
    uint64_t emitted = 0;
    for (uint32_t p : order) {
        const Geometry2::Polygon& poly = g->polygons[p];
        const uint64_t k = poly.cornerCount;
        const uint64_t first = poly.firstCorner;
        if (k < 3 || first + k > corners.size()) continue;
        if (badBefore[first + k] != badBefore[first]) continue;
        if (emitted + (k - 2) > budget) continue;
        emitted += k - 2;
        const uint32_t* c = &corners[first];
        ForEachPolygonTriangle(static_cast<uint32_t>(k), [&](uint32_t a, uint32_t b, uint32_t d) {
            Face face;
            face.v[0] = c[a];
            face.v[1] = c[b];
            face.v[2] = c[d];
            face.material = poly.material;
            model.faces.push_back(face);
        });
    }
}

void BuildMaterials(Session& session, Model& model, const MaterialBlock& block, float diffuse) {
    LevelDatabase& level = session.level;
    if (block.materials.empty()) {
        Material m;
        std::copy(std::begin(kDefaultMaterialColour), std::end(kDefaultMaterialColour), m.colour);
        model.materials.push_back(std::move(m));
        return;
    }
    TextureDirectory& directory = level.textures;
    const LoadOptions& options = session.loadOptions;
    model.materials.reserve(block.materials.size());
    for (const MaterialNameIds& ids : block.materials) {
        Material m;
        const std::string& a = NameText(level.grf, ids.texture);
        const std::string& b = NameText(level.grf, ids.opacity);
        const std::string& c = NameText(level.grf, ids.bump);
        const bool untextured = a.empty() && ids.texture == ids.opacity && ids.opacity == ids.bump;
        const int r1 = session.materialRandom.Next();
        const int r2 = session.materialRandom.Next();
        const int r3 = session.materialRandom.Next();
        m.colour[0] = static_cast<float>(0.2 + 0.6 * r2 / 32767);
        m.colour[1] = static_cast<float>(0.2 + 0.6 * r1 / 32767);
        m.colour[2] = static_cast<float>(0.2 + 0.6 * r3 / 32767);
        m.colour[3] = 1.0f;
        if (!untextured) {
            std::optional<ResolvedImage> image = ResolveMaterialImage(directory, diffuse, a, b, c);
            if (image && options.LoadBumpmaps) {
                const TextureEntry* entry = directory.Entry(image->index);
                if (entry && entry->hasBump) {
                    ScopedLookupMaxDim raised(directory, std::min(2 * options.MaxTexDim, kMaxBumpLookupDim));
                    if (std::optional<ResolvedImage> larger =
                            ResolveMaterialImage(directory, diffuse, a, b, c))
                        image = larger;
                }
            }
            const TextureEntry* entry = image ? directory.Entry(image->index) : nullptr;
            if (entry) {
                m.hasTexture = true;
                m.texture = level.textureCaches.ColourTextureFor(image->index, image->transparent, directory,
                                                                 session.textureFactory, session.counters);
                m.pidIndex = image->index;
                m.textureName = a;
                m.bumpName = c;
                m.opacityName = b;
                if (options.LoadBumpmaps && entry->hasBump) {
                    m.hasBump = true;
                    m.bump = level.textureCaches.BumpTextureFor(image->index, session.textureFactory);
                }
                m.hidden = entry->IsHidden();
            }
        }
        model.materials.push_back(std::move(m));
    }
}

}  // namespace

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

std::optional<MaterialBlock> MaterialBlockOfObject(const BlockContainer& grf, BlockHandle objectHandle) {
    const Block* object = grf.GetBlock(objectHandle);
    if (!object) return std::nullopt;
    const std::optional<ObjectBlockHeader> header = ReadObjectBlockHeader(object->Data());
    if (!header) return std::nullopt;
    const std::vector<uint8_t>* mappingBytes = BlockData(grf, header->mappingHandle);
    const int type = GeometryTypeOf(*header, mappingBytes, BlockData(grf, header->geometryHandle));
    const MappingInfo mapping = ReadMapping(mappingBytes, type);
    if (!mapping.present) return std::nullopt;
    const std::vector<uint8_t>* materialBytes = BlockData(grf, mapping.materialHandle);
    if (!materialBytes) return std::nullopt;
    return ReadMaterialBlock(*materialBytes);
}

std::optional<ResolvedImage> ResolveMaterialImage(const TextureDirectory& directory, float diffuse,
                                                  std::string_view a, std::string_view b,
                                                  std::string_view c) {
    auto withFlag = [&](int index) -> ResolvedImage {
        const TextureEntry* entry = directory.Entry(index);
        return {index, entry && entry->transparent};
    };
    if (std::optional<int> e = directory.FindTexture(TextureDirectory::TextureKey(diffuse, a, c)))
        return withFlag(*e);
    if (std::optional<int> e = directory.FindTexture(TextureDirectory::TextureKey(diffuse, a, b)))
        return withFlag(*e);
    if (a.empty()) return std::nullopt;
    if (std::optional<int> e = directory.FindTexture(directory.FindTextureAnyDiffuse(a, c)))
        return ResolvedImage{*e, false};
    if (std::optional<int> e = directory.FindTexture(directory.FindTextureAnyDiffuse(a, b)))
        return ResolvedImage{*e, true};
    return std::nullopt;
}

void AnalyseMaterials(Model& model) {
    model.alphaTextured = false;
    model.hasBumpMaps = false;
    for (Material& m : model.materials) {
        if (m.hasTexture && m.texture && m.texture->transparent) model.alphaTextured = true;
        if (m.hasBump) model.hasBumpMaps = true;
        m.clamp = true;
    }
    const size_t materialCount = model.materials.size();
    const size_t vertexCount = model.vertices.size();
    for (const Face& face : model.faces) {
        if (face.material < 0 || static_cast<size_t>(face.material) >= materialCount) continue;
        Material& m = model.materials[size_t(face.material)];
        if (!m.hasTexture || !m.clamp) continue;
        for (uint32_t v : face.v) {
            if (v >= vertexCount) continue;
            const float u = model.vertices[v].uv[0];
            const float t = model.vertices[v].uv[1];
            if (u > 1.01 || u < -0.01 || t > 1.01 || t < -0.01) {
                m.clamp = false;
                break;
            }
        }
    }
}

void BuildModel(Session& session, Model& model, BlockHandle handle, float diffuse) {
    const BlockContainer& grf = session.level.grf;
    model.handle = handle;
    ObjectBlockHeader header;  // an object block too short for its header points nowhere
    if (const Block* object = grf.GetBlock(handle)) {
        if (const std::string* name = object->BlockName()) model.name = name->substr(0, kModelNameMax);
        if (std::optional<ObjectBlockHeader> h = ReadObjectBlockHeader(object->Data())) header = *h;
    }
    const std::vector<uint8_t>* geometryBytes = BlockData(grf, header.geometryHandle);
    const std::vector<uint8_t>* mappingBytes = BlockData(grf, header.mappingHandle);
    model.geometryType = GeometryTypeOf(header, mappingBytes, geometryBytes);

    MappingInfo mapping = ReadMapping(mappingBytes, model.geometryType);
    MaterialBlock materials;
    if (mapping.present) {
        if (const std::vector<uint8_t>* bytes = BlockData(grf, mapping.materialHandle))
            if (std::optional<MaterialBlock> read = ReadMaterialBlock(*bytes)) materials = std::move(*read);
    }
    const size_t n = materials.materials.size();

    if (model.geometryType == 1)
        BuildType1(model, mapping.type1, geometryBytes);
    else
        BuildType2(model, geometryBytes, n);

    StatCounters& counters = session.counters;
    for (size_t i = 0; i < model.faces.size(); ++i) {
        Face& face = model.faces[i];
        if (n == 0 || face.material < 0 || static_cast<size_t>(face.material) >= n) face.material = 0;
        if (i > 0 && face.material == model.faces[i - 1].material) ++counters.gNeighbourTriTex.value;
    }
    const int faceCount = static_cast<int>(model.faces.size());
    counters.gTotalTris.value += faceCount;
    counters.gVisibleTris.value += faceCount;

    std::copy(std::begin(materials.lighting), std::end(materials.lighting), model.lighting);
    BuildMaterials(session, model, materials, diffuse);
    AnalyseMaterials(model);
}

Model* LoadModel(Session& session, BlockHandle handle, float diffuse) {
    LevelDatabase& level = session.level;
    if (auto it = level.modelCache.find(handle); it != level.modelCache.end()) return it->second;
    const Block* block = level.grf.GetBlock(handle);
    if (!block || block->type != kObjectBlockType) return nullptr;
    auto model = std::make_unique<Model>();
    BuildModel(session, *model, handle, diffuse);
    Model* built = model.get();
    level.models.push_back(std::move(model));
    level.modelCache.emplace(handle, built);
    return built;
}

}  // namespace korvex
