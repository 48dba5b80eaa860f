/*
 * Turns an object block into a drawable Model and keeps it in the level's cache. LoadModel answers
 * from the cache or calls BuildModel, which follows the object header to the geometry and mapping
 * blocks and the mapping to its material block. One of two builders then fills vertices and faces
 * according to the geometry type. Material indices are repaired next, materials are matched to
 * directory images, and a last pass over the finished faces sets the flags that depend on both.
 * Blocks that cannot be read leave their part of the model empty or at its defaults, so the build
 * goes on.
 */
#include "level/ModelBuilder.h"

#include <algorithm>
#include <memory>
#include <string>

#include "formats/BlockContainer.h"
#include "formats/MeshBlocks.h"
#include "formats/TextureDirectory.h"
#include "level/LevelDatabase.h"

namespace korvex {

namespace {

constexpr int kMaxBumpLookupDim = 256;
constexpr float kDefaultMaterialColour[4] = {1.0f, 0.0f, 0.5f, 1.0f};

// Handle 0 means "no block" and gives null, as does a handle the container does not know. The
// result points at the block's own data, not at a copy, so it must not outlive the block.
const std::vector<uint8_t>* BlockData(const BlockContainer& grf, BlockHandle handle) {
    if (handle == 0) return nullptr;
    const Block* block = grf.GetBlock(handle);
    return block ? &block->Data() : nullptr;
}

// The material block handle of the mapping, when the mapping can be read.
struct MappingInfo {
    bool present = false;
    BlockHandle materialHandle = 0;
    std::optional<Mapping1Block> type1;  // the type-1 mapping's data
};

// A type 2 mapping yields just the material handle, while other types are read as type 1, which
// also carries texture coordinates and face materials. A mapping can be present with material
// handle 0; BlockData then gives null and the model gets the default material.
MappingInfo ReadMapping(const std::vector<uint8_t>* mappingBytes, int geometryType) {
    MappingInfo info;
    if (!mappingBytes) return info;
    if (geometryType == 2) {
        const std::optional<BlockHandle> materialHandle = ReadMapping2Block(*mappingBytes);
        info.present = materialHandle.has_value();
        info.materialHandle = materialHandle.value_or(0);
        return info;
    }
    info.type1 = ReadMapping1Block(*mappingBytes);
    if (info.type1) {
        info.present = true;
        info.materialHandle = info.type1->materialHandle;
    }
    return info;
}

// An unknown id gives a reference to one shared empty string, so callers can hold the result by
// reference without a null check.
const std::string& NameText(const BlockContainer& grf, uint32_t id) {
    static const std::string kEmpty;
    const std::string* text = grf.NameOf(id);
    return text ? *text : kEmpty;
}

// Builds one of two vertex layouts. With a mapping, each face corner gets a vertex of its own,
// because corners at the same position may have different texture coordinates. Without one,
// corners that use the same position index share a vertex.
void BuildType1(Model& model, const std::optional<Mapping1Block>& mapping,
                const std::vector<uint8_t>* geometryBytes) {
    std::optional<Geometry1Block> g;
    if (geometryBytes) g = ReadGeometry1Block(*geometryBytes);

    if (mapping) {
        const uint32_t faceCount = mapping->FaceCount();
        const size_t uvCount = mapping->uvs.size() / 2;
        model.vertices.resize(size_t{faceCount} * 3);
        model.faces.resize(faceCount);
        for (uint32_t j = 0; j < faceCount; ++j) {
            Face& face = model.faces[j];
            for (uint32_t k = 0; k < 3; ++k) {
                // Corner k of face j owns vertex 3 * j + k, so face 2 uses vertices 6, 7 and 8.
                // The geometry pass below fills the same slots by the same numbering.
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
        // Corners can be paired with the geometry only when both blocks have the same number of
        // faces. Otherwise the faces and texture coordinates stay, and positions and normals keep
        // their initial values.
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
    // Starts at three slots per face and grows for higher indices: two faces give 6 slots, and a
    // kept face using vertex 9 raises that to 10. Dropped faces are left out, so a wild index
    // cannot enlarge the array.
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
            // Normals are stored per corner but the vertex is shared, so the last kept face that
            // uses a vertex decides its normal.
            model.vertices[s].normal = g->normals[3 * size_t{j} + k];
        }
        model.faces.push_back(face);
    }
}

// Fills vertices straight from the block's records, then turns its polygons into triangles grouped
// by material. materialCount must be the size of the material list that was read, with 0 meaning
// that no list is available.
void BuildType2(Model& model, const std::vector<uint8_t>* geometryBytes, size_t materialCount) {
    if (!geometryBytes) return;
    const std::optional<Geometry2Block> g = ReadGeometry2Block(*geometryBytes);
    if (!g) return;
    model.pivotOffset = g->pivot;

    const size_t vertexCount = g->vertices.size();
    model.vertices.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        const Geometry2Block::VertexRecord& rec = g->vertices[i];
        Vertex& v = model.vertices[i];
        // A position index past the positions leaves the vertex at its initial position; the
        // vertex itself stays, so the corner numbering does not shift.
        if (rec.position < g->positions.size()) v.position = g->positions[rec.position];
        v.normal = rec.normal;
        v.uv[0] = rec.u;
        v.uv[1] = rec.v;
    }

    // Corners naming a vertex past the records, counted up to each position, so that a
    // polygon's corners are checked in constant time however the polygons overlap.
    const std::vector<uint32_t>& corners = g->corners;
    std::vector<uint32_t> badBefore(corners.size() + 1, 0);
    // With 4 vertices, corners 0, 5, 2 give badBefore 0, 0, 1, 1. A run of corners holds no bad
    // one exactly when the entries at its two ends are equal.
    for (size_t i = 0; i < corners.size(); ++i) badBefore[i + 1] = badBefore[i] + (corners[i] >= vertexCount);

    // Polygons grouped by material, in polygon order within a material (a stable bucket sort);
    // with materials, polygons of other indices give no triangles.
    std::vector<uint32_t> order;
    const size_t polygonCount = g->polygons.size();
    // Without materials the polygons keep their own order whatever index they carry; BuildModel
    // later sets those indices to 0.
    if (materialCount == 0) {
        order.resize(polygonCount);
        for (size_t p = 0; p < polygonCount; ++p) order[p] = static_cast<uint32_t>(p);
    } else {
        // Counts go one place up, so that the running sum turns start[m] into the first slot of
        // material m and the last entry into the total. For polygon materials 1, 0, 1 and two
        // materials, start becomes 0, 1, 3 and order becomes 1, 0, 2.
        std::vector<uint32_t> start(materialCount + 1, 0);
        for (const Geometry2Block::Polygon& p : g->polygons)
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
        const Geometry2Block::Polygon& poly = g->polygons[p];
        const uint64_t k = poly.cornerCount;
        const uint64_t first = poly.firstCorner;
        // The range must be checked before badBefore is read at first + k below. The sum is made
        // in 64 bits so that large stored values do not wrap round.
        if (k < 3 || first + k > corners.size()) continue;
        if (badBefore[first + k] != badBefore[first]) continue;
        // A polygon that would pass the budget is skipped whole, and a smaller one after it may
        // still fit. With 8 corners in the list, two separate quads use 4 of the 8 triangles
        // allowed.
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

// Appends one material per entry of the block, in block order, or a single default one when the
// block has none. Either way index 0 exists, which the repair of face indices in BuildModel relies
// on.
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
        // An empty texture name alone does not make a material untextured: the three ids must also
        // be equal. Otherwise the lookup is still tried with the opacity and bump names.
        const bool untextured = a.empty() && ids.texture == ids.opacity && ids.opacity == ids.bump;
        // The three draws are made before the texture is looked up, so the random sequence moves
        // on equally for textured and untextured materials. Moving them into a branch would change
        // the colours of later materials.
        const int r1 = session.materialRandom.Next();
        const int r2 = session.materialRandom.Next();
        const int r3 = session.materialRandom.Next();
        // A draw of 0 gives 0.2 and one of 32767 gives 0.8. The first draw goes to green and the
        // second to red, so swapping the calls changes the colours.
        m.colour[0] = static_cast<float>(0.2 + 0.6 * r2 / 32767);
        m.colour[1] = static_cast<float>(0.2 + 0.6 * r1 / 32767);
        m.colour[2] = static_cast<float>(0.2 + 0.6 * r3 / 32767);
        m.colour[3] = 1.0f;
        if (!untextured) {
            std::optional<ResolvedImage> image = ResolveMaterialImage(directory, diffuse, a, b, c);
            // Whether the image has a bump map is known only after a first lookup. If it has one,
            // the lookup is repeated with a higher size limit, and the first image stays when the
            // repeat finds nothing.
            if (image && options.LoadBumpmaps) {
                const TextureEntry* entry = directory.Entry(image->index);
                if (entry && entry->hasBump) {
                    // Clamping before doubling keeps the limit at 256 or below: a MaxTexDim of 64
                    // looks up with 128, while 128 and 256 both look up with 256.
                    ScopedLookupMaxDim raised(directory,
                                              std::clamp(options.MaxTexDim, 0, kMaxBumpLookupDim / 2) * 2);
                    if (std::optional<ResolvedImage> larger =
                            ResolveMaterialImage(directory, diffuse, a, b, c))
                        image = larger;
                }
            }
            // The entry is fetched again because the retry may have changed the image index. The
            // texture, names and hidden flag below are set only when it exists.
            const TextureEntry* entry = image ? directory.Entry(image->index) : nullptr;
            if (entry) {
                m.hasTexture = true;
                m.texture = level.textureCaches.ColourTextureFor(image->index, image->transparent, directory,
                                                                 session.counters);
                m.pidIndex = image->index;
                m.textureName = a;
                m.bumpName = c;
                m.opacityName = b;
                if (options.LoadBumpmaps && entry->hasBump) {
                    m.hasBump = true;
                    m.bump = level.textureCaches.BumpTextureFor(image->index);
                }
                m.hidden = entry->IsHidden();
            }
        }
        // Appended even when no image was found, since faces refer to materials by position and a
        // gap would shift the later ones.
        model.materials.push_back(std::move(m));
    }
}

}  // namespace

std::optional<MaterialBlock> MaterialBlockOfObject(const BlockContainer& grf, BlockHandle objectHandle) {
    const Block* object = grf.GetBlock(objectHandle);
    if (!object) return std::nullopt;
    const std::optional<ObjectBlockHeader> header = ReadObjectBlockHeader(object->Data());
    if (!header) return std::nullopt;
    const std::vector<uint8_t>* mappingBytes = BlockData(grf, header->mappingHandle);
    // The geometry type has to be settled first, because it decides how the mapping bytes are read
    // and so where the material handle is found.
    const int type = GeometryTypeOf(*header, mappingBytes, BlockData(grf, header->geometryHandle));
    const MappingInfo mapping = ReadMapping(mappingBytes, type);
    if (!mapping.present) return std::nullopt;
    const std::vector<uint8_t>* materialBytes = BlockData(grf, mapping.materialHandle);
    if (!materialBytes) return std::nullopt;
    return ReadMaterialBlock(*materialBytes);
}

// The first key that matches wins, so the order of the four tries matters. An exact diffuse match
// takes its transparency from the directory entry; a match under another diffuse value takes it
// from the key, opaque for the bump name and transparent for the opacity name.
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
    // The search across diffuse values needs a texture name; without one, only the two exact keys
    // above can match.
    if (a.empty()) return std::nullopt;
    if (std::optional<int> e = directory.FindTexture(directory.FindTextureAnyDiffuse(a, c)))
        return ResolvedImage{*e, false};
    if (std::optional<int> e = directory.FindTexture(directory.FindTextureAnyDiffuse(a, b)))
        return ResolvedImage{*e, true};
    return std::nullopt;
}

// Needs the finished faces, texture coordinates and materials, so it has to run last in a build.
// It resets what it sets and can therefore be run again after a change to the model.
void AnalyseMaterials(Model& model) {
    model.alphaTextured = false;
    model.hasBumpMaps = false;
    for (Material& m : model.materials) {
        if (m.hasTexture && m.texture && m.texture->transparent) model.alphaTextured = true;
        if (m.hasBump) model.hasBumpMaps = true;
        // Clamping is assumed until a face disproves it, so a material without a texture or
        // without faces keeps it.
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
            // The margin of 0.01 lets rounding at the image edge pass: 1.005 keeps clamping, while
            // 1.5 needs the image to repeat and turns it off for the whole material.
            if (u > 1.01 || u < -0.01 || t > 1.01 || t < -0.01) {
                m.clamp = false;
                break;
            }
        }
    }
}

// The steps depend on each other: the type selects the mapping reader, the mapping leads to the
// materials, and their count n steers the type 2 grouping. The model should arrive empty, because
// faces and materials are appended.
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
    // Taken from the block before BuildMaterials adds the default material, so 0 here still tells
    // that the block gave none.
    const size_t n = materials.materials.size();

    if (model.geometryType == 1)
        BuildType1(model, mapping.type1, geometryBytes);
    else
        BuildType2(model, geometryBytes, n);

    StatCounters& counters = session.counters;
    for (size_t i = 0; i < model.faces.size(); ++i) {
        Face& face = model.faces[i];
        // Out-of-range indices fall back to material 0. Going front to back means the previous
        // face is already repaired when the two are compared; materials 0, 0, 1, 1 add 2 to the
        // neighbour counter.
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

// A handle that names no object block gives null without a cache entry, so it is looked up again
// on the next call.
Model* LoadModel(Session& session, BlockHandle handle, float diffuse) {
    LevelDatabase& level = session.level;
    if (auto it = level.modelCache.find(handle); it != level.modelCache.end()) return it->second;
    const Block* block = level.grf.GetBlock(handle);
    if (!block || block->type != kObjectBlockType) return nullptr;
    auto model = std::make_unique<Model>();
    BuildModel(session, *model, handle, diffuse);
    // The model list takes over the unique_ptr, while the cache and the callers hold plain
    // pointers. A model that is destroyed must therefore leave the cache as well.
    Model& built = level.models.Append(std::move(model));
    level.modelCache.emplace(handle, &built);
    return &built;
}

}  // namespace korvex
