/*
 * Builds five small levels in memory, as container bytes, and the one set of texture images that
 * their materials name. A TinyLevelBuilder gathers blocks, placements and script values, and its
 * Build lays out the values, links the placements to them and encodes the container. Each level
 * function fills its own builder, taking object handles from Object or Empty and passing them to
 * Place. Parts refer to each other by name inside the script values, so a part may be placed after
 * the object that names it. The images are encoded once for the process and shared, apart from the
 * levels.
 */
#include "fuzz/TinyLevels.h"

#include <cmath>
#include <optional>
#include <utility>

#include "ui/Log.h"

namespace korvex::fuzzing {

namespace {

using V = writer::ValueNodeDesc;
using writer::Float3;

constexpr uint32_t kFlags = writer::kAddedFlag;
// Type codes given to AddBlock along with the block name; object blocks take writer::kObjectType
// instead.
constexpr uint32_t kRegionType = 1, kValueTableType = 2, kGeometryType = 5, kMappingType = 6,
                   kMaterialType = 7;

// Material names of the shared images; each is found along another path of the lookup.
struct TextureName {
    // An unused name is the empty string, which is interned like the others; the constants below
    // leave no member null.
    const char* texture;
    const char* opacity;
    const char* bump;
};
constexpr TextureName kStone{"tex\\stone.tga", "", ""};                 // by texture and bump name
constexpr TextureName kLeaf{"tex\\leaf.tga", "tex\\leafmask.tga", ""};  // by opacity, transparent
constexpr TextureName kRock{"tex\\rock.tga", "", "tex\\rockbump.tga"};  // 16-bit with a bump map
constexpr TextureName kMarble{"tex\\marble.tga", "", ""};               // stored for diffuse 0.5 only
constexpr TextureName kHidden{"tex\\occluder.tga", "", ""};             // a hidden image
// The image is stored with palette -1, and the sky is its one user.
constexpr TextureName kClouds{"tex\\clouds.tga", "", ""};
constexpr TextureName kMissing{"tex\\nowhere.tga", "", ""};  // no image at all

// Chooses the geometry encoding and whether a material is attached. Type1 and Type2 get a material
// block and a mapping block; the other two make neither and leave the object's mapping handle at
// 0, so the texture names passed with them are not written.
enum class Form { Type1, Type1NoMapping, Type2, Type2NoMaterial };

// Collects one level. Object and Empty add blocks at once and return the handle that Place needs,
// while placements and values wait in the vectors below until Build. Build comes last, as whatever
// is placed after it is not in the returned level.
class TinyLevelBuilder {
public:
    // Both blocks start without data, because the placements and values are known only in Build;
    // their handles are kept to fill them there. The empty name is interned here, before Material
    // asks for its id for an untextured entry.
    TinyLevelBuilder() {
        region_ = grf_.AddBlock(".region", kRegionType, {}, kFlags);
        values_ = grf_.AddBlock(".valuetable", kValueTableType, {}, kFlags);
        grf_.InternName("");
    }

    // A flat polygon of `corners` corners (a triangle fan for type 1), one material per entry
    // of textures (nullopt: untextured).
    uint32_t Object(const std::string& name, Form form, std::vector<std::optional<TextureName>> textures = {},
                    uint32_t corners = 4, float size = 1.0f);
    // An object block without vertices.
    uint32_t Empty(const std::string& name);

    // Several placements may share one object handle, and the placement's name need not be the
    // object's. Without values the record stays unlinked.
    void Place(const std::string& name, uint32_t object, Float3 position = {}, std::optional<V> values = {},
               Float3 rotation = {}, float scale = 1.0f);

    TinyLevel Build(std::string levelName);

private:
    // Adds a new block on each call, even for texture names already used by another object.
    uint32_t Material(const std::vector<std::optional<TextureName>>& textures);

    writer::ContainerBuilder grf_;
    // Handles of the two blocks whose data Build sets.
    uint32_t region_ = 0, values_ = 0;
    std::vector<writer::PlacementDesc> records_;
    // Runs parallel to records_: the index into roots_ of each placement's values, or -1 for none.
    // Place must push to both vectors together.
    std::vector<int> rootOf_;
    std::vector<V> roots_;
};

// Writes one material per entry, in the order given, so that the material numbers in the faces and
// polygons of Object are indices into textures.
uint32_t TinyLevelBuilder::Material(const std::vector<std::optional<TextureName>>& textures) {
    writer::MaterialBlockDesc desc;
    for (const std::optional<TextureName>& t : textures) {
        if (t)
            desc.materials.push_back(
                {grf_.InternName(t->texture), grf_.InternName(t->opacity), grf_.InternName(t->bump)});
        else
            desc.materials.push_back({grf_.IdOf(""), grf_.IdOf(""), grf_.IdOf("")});
    }
    return grf_.AddBlock(".material", kMaterialType, writer::EncodeMaterial(desc), kFlags);
}

uint32_t TinyLevelBuilder::Object(const std::string& name, Form form,
                                  std::vector<std::optional<TextureName>> textures, uint32_t corners,
                                  float size) {
    // At least one entry must exist: materialCount is a divisor below, and a mapped form without
    // textures still needs a material to point at.
    if (textures.empty()) textures.push_back(std::nullopt);
    // The object block is added empty and gets its data at the end, when the geometry and mapping
    // handles exist.
    const uint32_t object = grf_.AddBlock(name, writer::kObjectType, {}, kFlags);
    std::vector<Float3> ring;
    for (uint32_t k = 0; k < corners; ++k) {
        const float t = 6.2831853f * static_cast<float>(k) / static_cast<float>(corners);
        // The corners lie on a circle of radius size, with z alternating between 0 and 0.1
        // whatever the size. Four corners of size 1 give about (1, 0, 0), (0, 1, 0.1), (-1, 0, 0)
        // and (0, -1, 0.1).
        ring.push_back({size * std::cos(t), size * std::sin(t), 0.1f * static_cast<float>(k % 2)});
    }
    // 0 stands for no mapping and is what the forms without a material write.
    uint32_t geometry = 0, mapping = 0;
    const auto materialCount = static_cast<uint32_t>(textures.size());
    if (form == Form::Type1 || form == Form::Type1NoMapping) {
        writer::Geometry1Desc g;
        writer::Mapping1Desc map;
        g.positions = ring;
        // A fan around corner 0: four corners give the faces 0 1 2 and 0 2 3. Comparing k + 1
        // rather than subtracting from the unsigned corners keeps a count of 0 or 1 from wrapping
        // round.
        for (uint32_t k = 1; k + 1 < corners; ++k) {
            g.faces.push_back({0, k, k + 1});
            map.faceUvs.push_back({0, k, k + 1});
            // The materials take turns, starting from 1 because k does: seven corners and three
            // materials give 1, 2, 0, 1, 2. With a single material the remainder is 0 throughout.
            map.faceMaterials.push_back(k % materialCount);
        }
        for (uint32_t k = 0; k < corners; ++k)
            map.uvs.push_back({static_cast<float>(k) * 0.25f, static_cast<float>(k % 2)});
        geometry = grf_.AddBlock(".geometry", kGeometryType, writer::EncodeGeometry1(g), kFlags);
        // Type1NoMapping drops the filled map here; only its positions and faces reach the
        // container.
        if (form == Form::Type1) {
            map.materialHandle = Material(textures);
            mapping = grf_.AddBlock(".mapping", kMappingType, writer::EncodeMapping1(map), kFlags);
        }
    } else {
        writer::Geometry2Desc g;
        g.positions = ring;
        std::vector<uint32_t> records;
        for (uint32_t k = 0; k < corners; ++k) {
            writer::Vertex2Desc v;
            // One vertex per corner, so vertex k, position k and polygon record k are the same
            // corner.
            v.position = k;
            v.u = static_cast<float>(k) * 0.5f;
            v.v = static_cast<float>(k % 3) * 0.5f;
            g.vertices.push_back(v);
            records.push_back(k);
        }
        // A polygon of more than four corners carries the flag the game gives such polygons.
        g.AddPolygon(records, 0, corners > 4 ? 0x10 : 0);
        // A second polygon over the first three corners puts material 1 to use; further entries of
        // textures would be written but used by no polygon. It needs at least three corners.
        if (materialCount > 1) g.AddPolygon({0, 1, 2}, 1);
        if (form == Form::Type2) {
            // The handle must be set before the geometry is encoded below, as this form stores it
            // in the geometry as well as in the mapping.
            g.materialHandle = Material(textures);
            mapping =
                grf_.AddBlock(".mapping", kMappingType, writer::EncodeMapping2(g.materialHandle), kFlags);
        } else {
            g.noMaterial = 1;
        }
        geometry = grf_.AddBlock(".geometry", kGeometryType, writer::EncodeGeometry2(g), kFlags);
    }
    grf_.SetData(object, writer::EncodeObjectBlock(grf_.IdOf(name), geometry, mapping));
    return object;
}

// Uses the second geometry form with no positions, vertices or polygons, marked as having no
// material and with mapping 0. The block is otherwise a complete object and can be placed like
// one.
uint32_t TinyLevelBuilder::Empty(const std::string& name) {
    const uint32_t object = grf_.AddBlock(name, writer::kObjectType, {}, kFlags);
    writer::Geometry2Desc g;
    g.noMaterial = 1;
    const uint32_t geometry = grf_.AddBlock(".geometry", kGeometryType, writer::EncodeGeometry2(g), kFlags);
    grf_.SetData(object, writer::EncodeObjectBlock(grf_.IdOf(name), geometry, 0));
    return object;
}

void TinyLevelBuilder::Place(const std::string& name, uint32_t object, Float3 position,
                             std::optional<V> values, Float3 rotation, float scale) {
    writer::PlacementDesc p;
    p.objectHandle = object;
    p.nameId = grf_.InternName(name);
    p.position = position;
    p.rotation = rotation;
    p.scale = scale;
    records_.push_back(p);
    if (values) {
        V root = std::move(*values);
        // The root takes the placement's name, replacing the empty one that Values gives it.
        root.name = name;
        roots_.push_back(std::move(root));
        rootOf_.push_back(static_cast<int>(roots_.size() - 1));
    } else {
        // Pushed even without values, so that rootOf_ keeps the same length as records_.
        rootOf_.push_back(-1);
    }
}

TinyLevel TinyLevelBuilder::Build(std::string levelName) {
    // Receives the position of each root in the laid-out table. That differs from the root's index
    // in roots_, since child entries take up positions too.
    std::vector<uint32_t> rootAt;
    const writer::ValueTableDesc table = writer::LayOutValueTable(roots_, &rootAt);
    for (size_t i = 0; i < records_.size(); ++i) {
        // Skipping -1 also keeps it from the cast below, which would turn it into a huge index.
        if (rootOf_[i] < 0) continue;
        records_[i].valueGroup = rootAt[static_cast<size_t>(rootOf_[i])];
        records_[i].hasValues = 1;
    }
    grf_.SetData(values_, writer::EncodeValueTable(table));
    // Encoded after the loop, because the records carry the value positions set there.
    grf_.SetData(region_, writer::EncodeRegion(records_, values_));
    return {std::move(levelName), writer::EncodeContainer(grf_.Release())};
}

// The script values of an object of class cls.
V Values(const std::string& cls, std::vector<V> more = {}) {
    // "Class" goes in as the first child, ahead of the entries in more. The group's name stays
    // empty until Place sets it.
    V root = V::Group("", {V::String("Class", cls)});
    for (V& m : more) root.Add(std::move(m));
    return root;
}

// Player start, sun, sky, fog and terrain of both kinds.
TinyLevel Scenery() {
    TinyLevelBuilder b;
    // The values name the body, foot and "$PlayerA1" placements that follow, and between them the
    // four objects cover all four forms.
    b.Place("Player", b.Object("Player", Form::Type1, {kStone}, 3), {0, -4, 2},
            Values("Player", {V::String("Body", "PlayerBody"), V::String("Foot", "PlayerFoot"),
                              V::String("A1", "$PlayerA1"), V::Float("Speed", 4.5f)}),
            {0, 0, 0.7f});
    b.Place("PlayerBody", b.Object("PlayerBody", Form::Type2, {kRock}), {0, -4, 2});
    b.Place("PlayerFoot", b.Object("PlayerFoot", Form::Type1NoMapping, {}, 3), {0, -4, 1});
    b.Place("$PlayerA1", b.Object("$PlayerA1", Form::Type2NoMaterial, {}, 3), {0, -4, 3});
    b.Place("Sun", b.Object("Sun", Form::Type1, {kStone}, 3), {-60, 120, 90},
            Values("CLightDirectional", {V::Float("Intensity", 1.0f)}), {0.9f, 0.1f, 0.6f});
    b.Place("Sky", b.Object("Sky", Form::Type1, {kClouds}, 4, 50), {0, 0, 100},
            Values("CSky", {V::Float("Diffuse", 1.0f)}));
    b.Place("StartTrigger", b.Object("StartTrigger", Form::Type2NoMaterial), {0, -6, 1},
            Values("CStartTrigger", {V::Float("FogPower", 0.85f), V::Float("FogHalf", 420.0f),
                                     V::Int("R", 215), V::Int("G", 200), V::Int("B", 180)}));
    // One object serves two terrain placements. With size 40 the first reaches from x -40 to 40
    // and the second from 0 to 80, so they overlap.
    const uint32_t ground = b.Object("Ground00", Form::Type2, {kStone}, 4, 40);
    b.Place("Ground00", ground, {0, 0, 0}, Values("CTerrainObj", {V::Int("Height", 1)}));
    b.Place("Ground01", ground, {40, 0, 0}, Values("CTerrainObj", {V::Int("Height", 1)}));
    b.Place("Path00", b.Object("Path00", Form::Type1, {kLeaf}, 5, 20), {0, 0, 0.1f},
            Values("CTerrainObj", {V::Int("Height", 2)}));
    // A terrain class on an object that has no vertices.
    b.Place("Hole", b.Empty("Hole"), {}, Values("CTerrainObj", {V::Int("Height", 1)}));
    // Placed without values, so its record gets no value link.
    b.Place("Imke", b.Object("Imke", Form::Type2, {kStone}), {3, 3, 0});
    return b.Build("scenery");
}

// An assembly of parts named by "Model%d", "Detail%d", "ext_Model%d" and "DetailShadow", a chain
// of parts, a second copy of the model, an occluder and the display flags of CInstance.
TinyLevel House() {
    TinyLevelBuilder b;
    // Six corners and two textures: the main polygon carries the flag for more than four corners,
    // and the extra triangle uses the second material.
    const uint32_t house = b.Object("House-00", Form::Type2, {kStone, kRock}, 6, 4);
    b.Place("House-00", house, {0, 0, 1},
            Values("CInstance", {V::String("Model1", "Chimney-00"), V::String("Detail1", "Sign-00"),
                                 V::String("Details", "Rock"), V::String("ext_Model1", "Porch-00"),
                                 V::String("DetailShadow", "HouseShadow-00"), V::Bool("Visible", true),
                                 V::Bool("Shadow", true)}),
            {0, 0, 0.4f});
    // Shares the mesh of the first house but names no parts, and is turned the other way and
    // scaled by 1.5.
    b.Place("House-01", house, {20, 5, 1}, Values("CInstance", {V::Bool("Visible", true)}), {0, 0, -1.2f},
            1.5f);
    // The middle of the chain: House-00 names this part as its "Model1", and this names Smoke-00
    // as its own.
    b.Place("Chimney-00", b.Object("Chimney-00", Form::Type1, {kStone}), {1, 0, 4},
            Values("CInstance", {V::String("Model1", "Smoke-00"), V::Bool("Visible", true)}));
    b.Place("Smoke-00", b.Object("Smoke-00", Form::Type1, {kLeaf}), {1, 0, 6},
            Values("CInstance", {V::Bool("Visible", false), V::Float("DeltaX", 0.0f)}));
    b.Place("Sign-00", b.Object("Sign-00", Form::Type2, {kMissing}), {2, 1, 1});
    // Diffuse 0.8 differs from the 0.5 in the key of the one marble image.
    b.Place("Porch-00", b.Object("Porch-00", Form::Type2, {kMarble}), {0, 2, 0},
            Values("CInstance", {V::Float("Diffuse", 0.8f), V::Bool("_IsOnTerrain", true)}));
    b.Place("HouseShadow-00", b.Object("HouseShadow-00", Form::Type1NoMapping), {0, 0, 0},
            Values("CInstance", {V::Bool("Visible", false)}));
    b.Place("Occluder-00", b.Object("Occluder-00", Form::Type2, {kHidden}), {0, 0, 1});
    // Five corners make three triangles with materials 1, 0, 1, so the untextured entry covers the
    // outer two and the stone one the middle.
    b.Place("Lamp-00", b.Object("Lamp-00", Form::Type1, {kStone, std::nullopt}, 5), {3, 0, 2},
            Values("CInstance",
                   {V::Bool("Unlit", true), V::Bool("AlwaysFace", true), V::Float("Diffuse", 1.2f)}));
    return b.Build("house");
}

// Guns and animals with their part names, a mesh named by "Mesh" (present and missing).
TinyLevel Creatures() {
    TinyLevelBuilder b;
    b.Place("Gun-00", b.Object("Gun-00", Form::Type2, {kRock}), {0, 0, 1},
            Values("CGun", {V::String("Barrel", "GunBarrel-00"), V::String("MFlashOrg", "$GunFlash-00"),
                            V::String("RecoilOrg", "$GunRecoil-00"), V::String("Detail1", "GunShield-00")}));
    b.Place("GunBarrel-00", b.Object("GunBarrel-00", Form::Type1, {kStone}), {0, 1, 1});
    // One mesh is placed under two names, the second of which is not the name of its object block.
    const uint32_t flash = b.Object("$GunFlash-00", Form::Type1NoMapping, {}, 3);
    b.Place("$GunFlash-00", flash, {0, 2, 1});
    b.Place("$GunRecoil-00", flash, {0, 1.5f, 1});
    b.Place("GunShield-00", b.Object("GunShield-00", Form::Type2, {kStone}), {0.5f, 0, 1});
    // "Barrel" is an Int here although the other gun gives a String, and the part is named through
    // "RecoilOrg" instead.
    b.Place("Cannon", b.Object("Cannon", Form::Type2, {kStone}), {5, 0, 0},
            Values("CGun", {V::Int("Barrel", 3), V::String("RecoilOrg", "CannonBarrel")}));
    b.Place("CannonBarrel", b.Object("CannonBarrel", Form::Type1, {kRock}), {5, 1, 0});
    // An empty texture list still yields a material block, with one entry of three empty names.
    const uint32_t raptor = b.Object("Raptor-00", Form::Type2, {});
    // The handle is dropped because this object is not placed; only the "Mesh" values of the two
    // raptors refer to it.
    b.Object("RaptorMesh", Form::Type2, {kLeaf}, 5);
    b.Place(
        "Raptor-00", raptor, {-5, 0, 0},
        Values("CAnimal", {V::String("Mesh", "RaptorMesh"), V::String("Head", "RaptorHead-00"),
                           V::String("Tail", "RaptorTail-00"), V::String("DetailShadow", "RaptorShadow-00")}),
        {0, 0, -0.4f});
    b.Place("Raptor-01", raptor, {-8, 2, 0}, Values("CAnimal", {V::String("Mesh", "RaptorMesh")}), {}, 1.1f);
    b.Place("RaptorHead-00", b.Object("RaptorHead-00", Form::Type2, {kLeaf}), {-5, 1, 1});
    b.Place("RaptorTail-00", b.Object("RaptorTail-00", Form::Type1, {kLeaf}), {-5, -1, 1});
    b.Place("RaptorShadow-00", b.Object("RaptorShadow-00", Form::Type1, {}), {-5, 0, 0});
    // No object in this level has the name given as "Mesh".
    b.Place("Boar", b.Object("Boar", Form::Type2, {kMarble}), {-3, 4, 0},
            Values("CAnimal", {V::String("Mesh", "BoarMeshMissing")}));
    return b.Build("creatures");
}

// Magnets, joints, triggers, a sound, and the objects that only a load of everything keeps.
TinyLevel Physics() {
    TinyLevelBuilder b;
    const uint32_t crate = b.Object("Crate-00", Form::Type2, {kStone});
    b.Place("Crate-00", crate, {0, 0, 0.5f}, Values("CInstance", {V::Bool("Tangible", true)}));
    b.Place("Crate-01", crate, {1.5f, 0, 0.5f}, Values("CInstance", {V::Bool("Tangible", true)}),
            {0, 0, 0.9f});
    // Same object as the other two crates, but without any values.
    b.Place("Crate-02", crate, {0.8f, 0.1f, 1.2f});
    b.Place("Rope-00", b.Object("Rope-00", Form::Type1, {}), {-1.5f, 0, 1},
            Values("CInstance", {V::Bool("Shadow", false)}));
    const uint32_t magnet = b.Object("Magnet-00", Form::Type2, {kRock});
    // Names both objects. Scaled by 0.4 it spans x -1.2 to -0.4, which overlaps the extents of
    // both the crate and the rope.
    b.Place("Magnet-00", magnet, {-0.8f, 0, 1.4f},
            Values("CMagnet", {V::String("MasterObject", "Crate-00"), V::String("SlaveObject", "Rope-00")}),
            {}, 0.4f);
    // Gives a slave only, with no "MasterObject" entry.
    b.Place("Magnet-01", magnet, {-1.5f, 0, 4}, Values("CMagnet", {V::String("SlaveObject", "Rope-00")}), {},
            0.4f);
    b.Place("Drawbridge", b.Object("Drawbridge", Form::Type2, {kStone}, 4, 6), {10, 0, 0},
            Values("CInstance", {V::Int("NumJoints", 2), V::Bool("_IsOnTerrain", false)}));
    const uint32_t joint = b.Object("$JDrawbridge1", Form::Type1NoMapping, {}, 3);
    // The joints stand at y -6 and 6 from the drawbridge, level with two corners of its ring of
    // size 6. Their names are the drawbridge's with "$J" in front and a number after, and
    // "NumJoints" gives their count.
    b.Place("$JDrawbridge1", joint, {10, -6, 0.2f});
    b.Place("$JDrawbridge2", joint, {10, 6, 0.2f});
    b.Place("Trigger-00", b.Object("Trigger-00", Form::Type1NoMapping, {}, 6), {4, 4, 1},
            Values("CLocationTrigger", {V::Int("ActionType", 2), V::String("Target", "Drawbridge")}));
    b.Place("$Trigger01", b.Object("$Trigger01", Form::Type2NoMaterial), {-4, 4, 1},
            Values("CInstance", {V::Bool("Visible", true)}));
    b.Place("Birdsong", b.Object("Birdsong", Form::Type1, {kMissing}, 3), {3, -3, 4},
            Values("CSound", {V::String("Sample", "birds01.wav"), V::Bool("Loop", true)}));
    b.Place("Fence01", b.Object("Fence01", Form::Type2, {kStone}), {6, 6, 0});
    return b.Build("physics");
}

// Mesh forms side by side: several materials per mesh, polygons with many corners, scrolling
// water, an image that needs the lookup for any diffuse value, and one without mapping.
TinyLevel Meshes() {
    TinyLevelBuilder b;
    b.Place("Fan-00", b.Object("Fan-00", Form::Type1, {kStone, kLeaf, kRock}, 7), {0, 0, 1},
            Values("CInstance", {V::Bool("Visible", true), V::Bool("Shadow", true)}));
    // The empty braces for the values are an empty optional, not an empty group. This placement
    // turns about all three axes and doubles the size.
    b.Place("Star-00", b.Object("Star-00", Form::Type2, {kRock, kLeaf}, 8), {3, 0, 1}, {}, {0.3f, 0.2f, 0.1f},
            2);
    b.Place("Plain-00", b.Object("Plain-00", Form::Type2NoMaterial, {}, 5), {6, 0, 1});
    b.Place("Wire-00", b.Object("Wire-00", Form::Type1NoMapping, {}, 4), {9, 0, 1});
    b.Place("tocean-00", b.Object("tocean-00", Form::Type1, {kLeaf}, 4, 10), {0, 10, 0.4f},
            Values("CInstance",
                   {V::Float("DeltaX", 0.05f), V::Float("DeltaY", 0.02f), V::Bool("Shadow", false)}));
    const uint32_t statue = b.Object("Statue-00", Form::Type2, {kMarble});
    // Both statues share one mesh and material and differ in diffuse: 0.5 equals the value in the
    // marble image's key, 0.8 does not.
    b.Place("Statue-00", statue, {-3, 4, 0}, Values("CInstance", {V::Float("Diffuse", 0.8f)}));
    b.Place("Statue-01", statue, {-4, 5, 0}, Values("CInstance", {V::Float("Diffuse", 0.5f)}), {0, 0, -0.3f});
    b.Place("Ghost", b.Object("Ghost", Form::Type2, {kMarble}), {1, -5, 0},
            Values("CInstance", {V::Bool("Visible", false)}));
    return b.Build("meshes");
}

}  // namespace

writer::TextureFiles TinyLevelTextures() {
    writer::TextureSetDesc set;
    writer::PaletteDesc palette;
    for (int i = 0; i < 16; ++i)
        palette.colours.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(200 - i * 8), 60});
    set.palettes.push_back(palette);

    // Makes a square image whose texels stay below 16, the number of colours in the palette above.
    // The key holds either the opacity or the bump name beside the texture name, as byOpacity
    // says.
    auto image = [](uint32_t size, float diffuse, const TextureName& name, bool byOpacity) {
        writer::ImageDesc d;
        d.width = d.height = size;
        d.key = writer::TextureKeyOf(diffuse, name.texture, byOpacity ? name.opacity : name.bump);
        for (uint32_t i = 0; i < size * size; ++i) d.texels.push_back(static_cast<uint16_t>((i * 5) % 16));
        return d;
    };
    writer::AddImageWithReducedCopies(set, image(8, 1.0f, kStone, false), 2);
    writer::ImageDesc leaf = image(4, 1.0f, kLeaf, true);
    leaf.transparent = true;
    set.images.push_back(leaf);
    writer::ImageDesc rock = image(4, 1.0f, kRock, false);
    rock.bits = 16;
    rock.hasBump = true;
    rock.palette = -1;
    // Overwrites the palette indices from the helper with 16-bit texels. The count of 16 must
    // match the 4 by 4 size.
    for (uint32_t i = 0; i < 16; ++i) rock.texels[i] = writer::Texel16(i * 3, i * 4, i % 16);
    set.images.push_back(rock);
    set.images.push_back(image(4, 0.5f, kMarble, false));
    writer::ImageDesc hidden = image(4, 1.0f, kHidden, false);
    hidden.flags = writer::kHiddenImage;
    set.images.push_back(hidden);
    writer::ImageDesc clouds = image(8, 1.0f, kClouds, false);
    // Unlike rock, this image keeps the default bit depth while giving up the palette number.
    clouds.palette = -1;
    set.images.push_back(clouds);
    return writer::EncodeTextures(set);
}

const writer::TextureFiles& SharedTinyLevelTextures() {
    // Initialised on the first call only, and once even if threads race for it; the reference then
    // holds until the program exits. That first call also installs a debug sink that discards its
    // text, and the sink stays in place afterwards.
    static const writer::TextureFiles files = [] {
        SetDebugSink([](std::string_view) {});
        return TinyLevelTextures();
    }();
    return files;
}

std::vector<TinyLevel> TinyLevels() {
    // Builds all levels anew on each call. The order matters to the corpus writer, which takes the
    // first and last for its recovery seeds, and the level names must differ because they become
    // file names there.
    return {Scenery(), House(), Creatures(), Physics(), Meshes()};
}

}  // namespace korvex::fuzzing
