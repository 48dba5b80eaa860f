/*
 * Turns a parsed glTF mesh into four linked container blocks and one placed instance, with the
 * refusals over the request's input done before the container is touched. A script's words become
 * a request, the file becomes mesh data, and ImportMesh checks the name and values, matches
 * materials to level textures, builds the geometry in memory and then writes the blocks. The part
 * index ties the stages together: a polygon's material number, the level material list and the
 * list of untextured sources all count the mesh's parts in the same order. That lets the last step
 * give each untextured material the file's colour after the model exists.
 */
#include "edit/ImportMesh.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "edit/EditCommands.h"
#include "edit/ObjectOperations.h"
#include "edit/Selection.h"
#include "edit/ValueEditor.h"
#include "formats/BlockContainer.h"
#include "formats/FileIo.h"
#include "formats/ObjectRecords.h"
#include "level/KnownValues.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/ModelBuilder.h"
#include "level/SubObjects.h"
#include "math/Quat.h"

namespace korvex {

namespace {

// The lighting words of a mesh that names none (the load's own default).
constexpr int kDefaultLighting[5] = {50, 50, 50, 100, 0};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char holds for bytes above 127 where char is signed.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A texture name without its folder (either slash) and its extension, in lower case.
std::string BareName(std::string_view name) {
    // The folder goes first, so that a dot in a folder name is not taken for the start of the
    // extension. "Maps\Wall.Old.TGA" gives "wall.old": just the last extension is cut. A name that
    // begins with its sole dot, such as ".tga", is kept whole.
    const size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
    return Lower(name);
}

// The directory entry N of a "pid-N" image name, or -1.
int PidImageNumber(const std::string& name) {
    // The length limits allow one to nine digits after "pid-", so n stays at or below 999999999
    // and cannot overflow a long. "pid-42" gives 42; "pid-" and "pid-42b" give -1. The prefix is
    // matched with its case.
    if (name.size() < 5 || name.compare(0, 4, "pid-") != 0 || name.size() > 13) return -1;
    long n = 0;
    for (size_t i = 4; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
        n = 10 * n + (name[i] - '0');
    }
    return n <= 0x7FFFFFFF ? static_cast<int>(n) : -1;
}

// Resolves the three names as a material's image is resolved and gives the key of the entry found,
// so that two sets of names can be compared by the image they lead to. Empty when the names find
// no image or its index has no entry.
std::optional<uint32_t> ImageKeyOf(const TextureDirectory& directory, const LevelTextureNames& names) {
    const std::optional<ResolvedImage> image =
        ResolveMaterialImage(directory, 1.0f, names.texture, names.opacity, names.bump);
    if (!image) return std::nullopt;
    const TextureEntry* entry = directory.Entry(image->index);
    if (!entry) return std::nullopt;
    return entry->key;
}

// The type the level gives blocks of that name (the first one that is not removed), or 0 as
// the container gives a new block.
uint32_t BlockTypeOf(const BlockContainer& grf, std::string_view name) {
    for (uint32_t i = 0; i < grf.BlockCount(); ++i) {
        const Block* block = grf.GetBlock(i);
        if (!block || block->type == kDeletedBlockType) continue;
        const std::string* text = block->BlockName();
        if (text && *text == name) return block->type;
    }
    return 0;
}

// Gives back the handle and not the block, because ImportMesh adds further blocks before it fills
// some of the earlier ones and looks those up again by handle.
BlockHandle AddBlockWith(BlockContainer& grf, std::string_view name, uint32_t type,
                         std::vector<uint8_t> data) {
    Block& block = grf.AddBlock(name);
    block.type = type;
    block.SetData(std::move(data));
    return block.handle;
}

// Names the level keeps for objects it does not draw: physics objects start with F (when they
// have no values), hidden ones with $.
bool HiddenByName(const std::string& name, bool hasValues) {
    // "$crate" is hidden with or without values, while "Fence" is hidden just when it has none.
    // The test minds case, so "fence" passes either way.
    return (!name.empty() && name[0] == '$') || (!hasValues && !name.empty() && name[0] == 'F');
}

std::string Quoted(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += ", ";
        out += "'" + name + "'";
    }
    return out;
}

}  // namespace

// Keeps a reference to the level, which must outlive the catalogue because Match looks images up
// in its texture directory. The known textures stand in block order, and Match returns the first
// hit, so the earliest material in the container wins a tie.
LevelTextureCatalogue::LevelTextureCatalogue(const LevelDatabase& level) : level_(level) {
    const BlockContainer& grf = level.grf;
    std::unordered_map<std::string, bool> seen;
    for (uint32_t i = 0; i < grf.BlockCount(); ++i) {
        const Block* block = grf.GetBlock(i);
        if (!block || block->type == kDeletedBlockType) continue;
        const std::string* blockName = block->BlockName();
        if (!blockName || *blockName != ".material") continue;
        const std::optional<MaterialBlock> materials = ReadMaterialBlock(block->Data());
        if (!materials) continue;
        for (const MaterialNameIds& ids : materials->materials) {
            const std::string* a = grf.NameOf(ids.texture);
            if (!a || a->empty() || seen.count(*a)) continue;
            // Marked before the image is looked up, so a texture name is resolved at most once and
            // its first material decides the opacity and bump names that go with it. Names that
            // differ in case count as different here.
            seen.emplace(*a, true);
            const std::string* b = grf.NameOf(ids.opacity);
            const std::string* c = grf.NameOf(ids.bump);
            Known known{{*a, b ? *b : std::string(), c ? *c : std::string()}, 0};
            const std::optional<uint32_t> key = ImageKeyOf(level.textures, known.names);
            if (!key) continue;
            known.imageKey = *key;
            known_.push_back(std::move(known));
        }
    }
}

std::optional<LevelTextureNames> LevelTextureCatalogue::Match(const GltfMaterialInfo& material) const {
    // Names carried by the file itself are returned as they are written there, without a look at
    // the known list; the sole condition is that together they still lead to an image.
    if (material.hasLevelNames && !material.texture.empty()) {
        LevelTextureNames names{material.texture, material.opacity, material.bump};
        if (ImageKeyOf(level_.textures, names)) return names;
    }
    // Each pass tries all three names before the next, looser pass begins, so an exact match on a
    // later name beats a loose one on an earlier name. With level textures "Wall.tga" and "Brick",
    // a material "wall.png" whose image is "brick" takes "Brick", although "wall.png" would match
    // "Wall.tga" once the extensions are gone.
    const std::string* candidates[] = {&material.name, &material.imageName, &material.imageFile};
    for (const std::string* candidate : candidates) {
        if (candidate->empty()) continue;
        const std::string whole = Lower(*candidate);
        for (const Known& known : known_)
            if (Lower(known.names.texture) == whole) return known.names;
    }
    for (const std::string* candidate : candidates) {
        const std::string bare = BareName(*candidate);
        // A name that ends in a slash has nothing left once its folder is cut, and must not match
        // a texture whose bare name is empty too.
        if (bare.empty()) continue;
        for (const Known& known : known_)
            if (BareName(known.names.texture) == bare) return known.names;
    }
    for (const std::string* candidate : candidates) {
        const TextureEntry* entry = level_.textures.Entry(PidImageNumber(*candidate));
        if (!entry) continue;
        // The comparison is by image key and not by entry number, because the known list holds
        // names and their keys. An entry that no known material shows gives no match.
        for (const Known& known : known_)
            if (known.imageKey == entry->key) return known.names;
    }
    return std::nullopt;
}

bool MakeImportedMeshBlocks(const LevelTextureCatalogue& textures, const GltfMeshData& mesh,
                            ImportedMeshBlocks& out, std::string& error) {
    out = ImportedMeshBlocks{};
    Geometry2Block& g = out.geometry;
    // Vertices are counted before equal points are merged, so the limit applies to the file's
    // vertices and not to the smaller number of positions that may remain. The check comes before
    // the reserves, so an oversized mesh costs no memory here.
    size_t vertexCount = 0, triangleCount = 0;
    for (const GltfMeshPart& part : mesh.parts) {
        vertexCount += part.positions.size();
        triangleCount += part.triangles.size() / 3;
    }
    if (vertexCount > kMaxImportPoints || triangleCount > kMaxImportTriangles) {
        error = "the mesh '" + mesh.meshName + "' has " + std::to_string(vertexCount) + " points and " +
                std::to_string(triangleCount) + " faces; a level's mesh holds at most " +
                std::to_string(kMaxImportPoints) + " of each";
        return false;
    }
    // Vertices that stand at the same point share it, as the level's meshes do.
    struct PointKey {
        // The coordinates' raw bits, not their values: points merge when they are bit for bit the
        // same, with no tolerance. Thus 0.0 and -0.0 stay two points, and the equality agrees with
        // the hash, which works on the same bits.
        uint32_t x, y, z;
        bool operator==(const PointKey& o) const { return x == o.x && y == o.y && z == o.z; }
    };
    struct PointHash {
        size_t operator()(const PointKey& k) const {
            // The hash merely spreads the keys over buckets; operator== decides whether two points
            // are the same, so a collision costs time and never merges different points.
            return (size_t{k.x} * 73856093u) ^ (size_t{k.y} * 19349663u) ^ (size_t{k.z} * 83492791u);
        }
    };
    std::unordered_map<PointKey, uint32_t, PointHash> points;
    g.vertices.reserve(vertexCount);
    g.corners.reserve(3 * triangleCount);
    g.polygons.reserve(triangleCount);
    for (size_t p = 0; p < mesh.parts.size(); ++p) {
        const GltfMeshPart& part = mesh.parts[p];
        // The part's triangle indices count from its own first vertex, while the corners index the
        // vertices of the whole mesh. When the first part has 4 vertices, index 2 of the second
        // part becomes corner value 6.
        const uint32_t first = static_cast<uint32_t>(g.vertices.size());
        for (size_t v = 0; v < part.positions.size(); ++v) {
            const Vec3& position = part.positions[v];
            PointKey key{};
            std::memcpy(&key.x, &position.x, 4);
            std::memcpy(&key.y, &position.y, 4);
            std::memcpy(&key.z, &position.z, 4);
            // The number offered is the next free position; emplace ignores it when the point is
            // known and gives back the earlier entry. Points A, B, A, C get the numbers 0, 1, 0, 2
            // and leave three positions. The vertex records are not merged, so corners that share
            // a point keep their own normals and texture coordinates.
            const auto found = points.emplace(key, static_cast<uint32_t>(g.positions.size()));
            if (found.second) g.positions.push_back(position);
            Geometry2Block::VertexRecord record;
            record.position = found.first->second;
            record.normal = v < part.normals.size() ? part.normals[v] : Vec3{0.0f, 0.0f, 1.0f};
            // Both coordinates of the pair must be there; otherwise the record keeps its default u
            // and v.
            if (part.hasUvs && 2 * v + 1 < part.uvs.size()) {
                record.u = part.uvs[2 * v];
                record.v = part.uvs[2 * v + 1];
            }
            g.vertices.push_back(record);
        }
        // One level material per part, so the load's grouping of faces by material keeps
        // the file's order.
        for (size_t t = 0; t + 2 < part.triangles.size(); t += 3) {
            // Three corners are added per polygon, so firstCorner must be read before they are
            // pushed. Indices left over after the last full triple are dropped: 7 indices make two
            // triangles.
            Geometry2Block::Polygon polygon;
            polygon.cornerCount = 3;
            polygon.firstCorner = static_cast<uint32_t>(g.corners.size());
            polygon.material = static_cast<int32_t>(p);
            for (size_t k = 0; k < 3; ++k) g.corners.push_back(first + part.triangles[t + k]);
            g.polygons.push_back(polygon);
        }
        const GltfMaterialInfo* material =
            part.material >= 0 && static_cast<size_t>(part.material) < mesh.materials.size()
                ? &mesh.materials[static_cast<size_t>(part.material)]
                : nullptr;
        std::optional<LevelTextureNames> names = material ? textures.Match(*material) : std::nullopt;
        // Both lists get one entry per part, matched or not, because the polygons refer to their
        // material by part number. In untexturedFrom, -2 marks a part that did find a level
        // texture, which keeps it apart from -1, a part without a material.
        out.materials.push_back(names ? *names : LevelTextureNames{});
        out.untexturedFrom.push_back(names ? -2 : part.material);
    }
    return true;
}

// Options may stand before, between or after the two plain words, and a repeated option overrides
// the earlier one. The request may be partly filled when this returns false, so it is meant for
// use on success.
bool ParseImportWords(const std::vector<std::string>& words, ImportRequest& request, std::string& error) {
    request = ImportRequest{};
    size_t positional = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool option = word == "--mesh" || word == "--node" || word == "--at" || word == "--values";
        if (option) {
            if (i + 1 >= words.size()) {
                error = "'" + word + "' needs a value";
                return false;
            }
            // The word after an option is taken as its value whatever it looks like, so "--at
            // -1,0,2" works although the value starts with a dash.
            const std::string& value = words[++i];
            if (word == "--mesh") {
                request.choice.mesh = value;
            } else if (word == "--node") {
                request.choice.node = value;
            } else if (word == "--values") {
                request.valuesFile = value;
            } else {
                float xyz[3];
                // The start of the next number moves to one past the end of the text when no comma
                // is left, which tells a finished list from one with more to come. "1,2,3" moves
                // it through 0, 2, 4 and 6, and 6 is the length plus one. "1,2" stops with n at 2,
                // and "1,2,3,4" stops after three numbers at 6 where 8 is needed; both are
                // refused. A word that is not a number leaves n below 3.
                size_t from = 0, n = 0;
                for (; n < 3 && from <= value.size(); ++n) {
                    const size_t comma = value.find(',', from);
                    const std::string part =
                        value.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
                    if (!ParseFloatWord(part, xyz[n])) break;
                    from = comma == std::string::npos ? value.size() + 1 : comma + 1;
                }
                if (n != 3 || from != value.size() + 1) {
                    error = "--at must be X,Y,Z, not '" + value + "'";
                    return false;
                }
                request.haveAt = true;
                request.at = {xyz[0], xyz[1], xyz[2]};
            }
        } else if (positional == 0) {
            request.file = word;
            ++positional;
        } else if (positional == 1) {
            request.name = word;
            ++positional;
        } else {
            error = "'" + word + "' is not an import option (--mesh, --node, --at, --values)";
            return false;
        }
    }
    if (positional < 2) {
        error = "'import-gltf' takes the file and the new object's name (import-gltf FILE NAME [...])";
        return false;
    }
    if (!request.choice.mesh.empty() && !request.choice.node.empty()) {
        error = "give --mesh or --node, not both";
        return false;
    }
    return true;
}

EditResult ImportGltfMesh(Session& session, UndoHistory& history, const ImportRequest& request,
                          const TerrainHeightQuery& height, const KnownValues* knownValues) {
    GltfMeshData mesh;
    std::string error;
    // The file is read before the name is checked, so an unreadable file is refused outright, and
    // a question to enter another name comes up just for a mesh that can be read.
    if (!ReadGltfMesh(request.file, request.choice, mesh, error)) return EditResult::Refuse(error);
    return ImportMesh(session, history, request, mesh, height, knownValues);
}

EditResult ImportMesh(Session& session, UndoHistory& history, const ImportRequest& request,
                      const GltfMeshData& mesh, const TerrainHeightQuery& height,
                      const KnownValues* knownValues) {
    LevelDatabase& level = session.level;
    std::string error;
    const std::string& name = request.name;
    // The refusals over the name set askAgain, so that the user can be prompted for another; those
    // over the values file and the mesh do not, since a new name would not cure them.
    if (name.empty()) return EditResult::RefuseInput("The imported object needs a name: please enter one");
    // The model takes the name too, and a model's name is cut to its length.
    if (name.size() > kModelNameMax)
        return EditResult::RefuseInput("A mesh's name has at most " + std::to_string(kModelNameMax) +
                                       " characters: please enter a shorter name");
    const std::string inUse = NewMeshNameRefusal(level, name);
    if (!inUse.empty()) return EditResult::RefuseInput(inUse);
    if (HiddenByName(name, !request.valuesFile.empty()))
        return EditResult::RefuseInput(
            "The level does not draw an object whose name starts with $, or with F when it has no values: "
            "please enter another name");

    // The table stays owned here until the instance exists, so a refusal on the way frees it and
    // leaves nothing in the level's value table.
    std::unique_ptr<ValueNode> values;
    if (!request.valuesFile.empty()) {
        std::vector<uint8_t> bytes;
        std::string why;
        if (!ReadWholeFile(request.valuesFile, bytes, &why))
            return EditResult::Refuse("Cannot read the values file '" + request.valuesFile + "': " + why);
        const std::string text(bytes.begin(), bytes.end());
        values = std::make_unique<ValueNode>();
        const ValueTextResult read = ReadValueText(text, *values);
        if (read.status != ValueTextResult::Status::Updated)
            return EditResult::Refuse("The values file '" + request.valuesFile +
                                      "' is not a value table: " + ValueTextRefusal(read, text));
        if (knownValues) knownValues->RestoreValueNameCase(values.get());
        // The table is the new model's, named after it.
        values->name = name;
    }

    // Built before the new material block is added, so the matches come from the materials the
    // level already has.
    const LevelTextureCatalogue catalogue(level);
    ImportedMeshBlocks blocks;
    if (!MakeImportedMeshBlocks(catalogue, mesh, blocks, error))
        return EditResult::Refuse("Cannot import from '" + request.file + "': " + error);

    // The blocks, each of the type the level gives blocks of its name.
    BlockContainer& grf = level.grf;
    const uint32_t geometryType = BlockTypeOf(grf, ".geometry");
    const uint32_t mappingType = BlockTypeOf(grf, ".mapping");
    const uint32_t materialType = BlockTypeOf(grf, ".material");
    // The blocks refer to each other by handle: the object names the geometry and the mapping, and
    // both of those name the material. The first three are therefore added empty and filled once
    // the handles they need are known.
    const BlockHandle object = AddBlockWith(grf, name, kObjectBlockType, {});
    const BlockHandle geometry = AddBlockWith(grf, ".geometry", geometryType, {});
    const BlockHandle mapping = AddBlockWith(grf, ".mapping", mappingType, {});
    MaterialBlock materials;
    std::copy(std::begin(kDefaultLighting), std::end(kDefaultLighting), materials.lighting);
    // The ids go in part order, which is what the polygons' material numbers count.
    for (const LevelTextureNames& names : blocks.materials) {
        MaterialNameIds ids;
        if (names.texture.empty()) {
            // Untextured: no texture name, and all three ids the same.
            ids.texture = ids.opacity = ids.bump = grf.InternName("");
        } else {
            ids.texture = grf.InternName(names.texture);
            ids.opacity = grf.InternName(names.opacity);
            ids.bump = grf.InternName(names.bump);
        }
        materials.materials.push_back(ids);
    }
    const BlockHandle material = AddBlockWith(grf, ".material", materialType, EncodeMaterialBlock(materials));
    grf.GetBlock(mapping)->SetData(EncodeMapping2Block(material));
    grf.GetBlock(geometry)->SetData(EncodeGeometry2Block(blocks.geometry, material));
    {
        Block& o = *grf.GetBlock(object);
        std::vector<uint8_t> head(kObjectBlockHeaderSize);
        WriteObjectBlockHeader(head, ObjectBlockHeader{o.NameId(), geometry, mapping});
        o.SetData(std::move(head));
    }

    PlacementRecord record;
    record.handle = object;
    record.nameId = grf.InternName(name);
    // A node gives the whole placement, and a point asked for then replaces its position alone:
    // the node's rotation and scale still apply.
    if (mesh.fromNode) {
        record.position = mesh.placement.position;
        record.rotation = QuatToEuler(mesh.placement.rotation);
        record.scale = mesh.placement.scale;
    }
    if (request.haveAt) record.position = request.at;
    Instance* instance = CreateInstance(session, record, 0, 0);
    if (!instance || !instance->model) {
        // Takes back the four blocks added above. The value table has not been handed to the level
        // yet, so it needs no undoing.
        for (BlockHandle handle : {object, geometry, mapping, material}) grf.RemoveBlock(handle);
        return EditResult::Refuse("The imported mesh '" + name + "' could not be made.");
    }
    level.nameNumbers.Added(level, instance->name);
    session.observers.InstancesAdded({instance->id});
    Model& model = *instance->model;
    if (values) {
        // The level's value table takes ownership, and the instance keeps a plain pointer into it.
        // This comes before RegisterInstance, so that the instance has its values by the time it
        // is registered.
        ValueNode* table = level.valueTable.AddRoot(std::move(values));
        instance->valueTable = table;
    }
    RegisterInstance(session, *instance);

    // The level's format keeps no colour for an untextured material; for as long as the level
    // is loaded it shows the file's.
    std::vector<std::string> untextured;
    for (size_t i = 0; i < blocks.untexturedFrom.size() && i < model.materials.size(); ++i) {
        const int from = blocks.untexturedFrom[i];
        // A part without a glTF material (-1) has no colour to copy and is left out of the note. A
        // material without a name is listed by its index, as "material 3", and one used by two
        // untextured parts is listed twice.
        if (from == -2 || model.materials[i].hasTexture) continue;
        if (from >= 0) {
            const GltfMaterialInfo& info = mesh.materials[static_cast<size_t>(from)];
            std::copy(std::begin(info.baseColour), std::end(info.baseColour), model.materials[i].colour);
            untextured.push_back(info.name.empty() ? "material " + std::to_string(from) : info.name);
        }
    }

    // Warp is not told which object to place, so the new instance is selected first. It runs just
    // when neither a node nor the request gives a position.
    SelectOnly(session, instance->id);
    if (!mesh.fromNode && !request.haveAt) Warp(session, history, height);

    // The status stays Done even when materials found no texture; that, like what the glTF reader
    // noted, reaches the user as a note and not as a refusal.
    EditResult result = EditResult::Changed();
    for (const std::string& note : mesh.notes) result.Note(note);
    if (!untextured.empty())
        result.Note("No texture of the level matches these materials, so they are untextured: " +
                    Quoted(untextured) + ".");
    return result;
}

}  // namespace korvex
