#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "formats/BlockContainer.h"
#include "formats/FileIo.h"
#include "formats/ObjectRecords.h"
#include "formats/TextureDirectory.h"
#include "formats/ValueTable.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"

namespace korvex {
namespace {

using test::U32At;

struct Mesh {
    int type = 0;
    size_t triangles = 0;
    std::vector<uint32_t> materialNames;  // name ids A, B, C per material
};

// Reads the level back through the readers and checks its cross references on the way.
struct Level {
    BlockContainer grf, scn;
    ValueEntryList values;
    std::vector<PlacementRecord> records;
    TextureDirectory textures;
    std::map<uint32_t, Mesh> meshes;  // by object block index
    size_t triangles = 0;

    explicit Level(const DemoLevelFiles& f) {
        EXPECT_TRUE(grf.LoadFromMemory(f.grf.data(), f.grf.size())) << grf.LastError();
        EXPECT_TRUE(scn.LoadFromMemory(f.scn.data(), f.scn.size())) << scn.LastError();
        EXPECT_TRUE(textures.LoadTextureDirectoryFromBytes(f.pid.data(), f.pid.size()));
        textures.SetSwpBytes(f.swp);
        const Block* region = grf.FindBlock(".region");
        const Block* table = grf.FindBlock(".valuetable");
        if (!region || !table) {
            ADD_FAILURE() << "no .region or .valuetable";
            return;
        }
        EXPECT_TRUE(values.Read(table->Data()));
        auto read = ReadRegionBlock(region->Data());
        EXPECT_TRUE(read.has_value());
        if (read) records = *read;
        EXPECT_EQ(U32At(region->Data(), 4 + 44 * uint32_t(records.size())), grf.FindHandle(".valuetable"));

        for (uint32_t i = 0; i < grf.BlockCount(); ++i) {
            const Block* b = grf.GetBlock(i);
            if (b->type != kObjectBlockType) continue;
            meshes[i] = DecodeMesh(*b);
            triangles += meshes[i].triangles;
        }
    }

    const Block* Named(uint32_t handle, const char* expected) {
        const Block* b = handle ? grf.GetBlock(handle) : nullptr;
        EXPECT_TRUE(b && b->BlockName() && *b->BlockName() == expected) << expected << " " << handle;
        return b && b->BlockName() && *b->BlockName() == expected ? b : nullptr;
    }

    Mesh DecodeMesh(const Block& object) {
        Mesh m;
        auto header = ReadObjectBlockHeader(object.Data());
        EXPECT_TRUE(header && header->nameId == object.NameId());
        if (!header) return m;
        const Block* geometry = Named(header->geometryHandle, ".geometry");
        const Block* mapping = header->mappingHandle ? Named(header->mappingHandle, ".mapping") : nullptr;
        if (!geometry) return m;
        m.type = GeometryTypeOf(*header, mapping ? &mapping->Data() : nullptr, &geometry->Data());
        const std::vector<uint8_t>& g = geometry->Data();
        if (m.type == 1) {
            m.triangles = U32At(g, 16);
            EXPECT_EQ(g.size(), 40 + 12 * size_t(U32At(g, 12)) + 60 * m.triangles);
            if (mapping) {
                EXPECT_EQ(U32At(mapping->Data(), 8), m.triangles);
            }
        } else {
            const size_t p = U32At(g, 24), v = U32At(g, 28), l = U32At(g, 32), q = U32At(g, 40);
            const size_t polys = 44 + 12 * p + 32 * v + 4 * l;
            EXPECT_EQ(g.size(), polys + 40 * q);
            for (size_t k = 0; k < q; ++k) {
                uint32_t corners = U32At(g, polys + 40 * k);
                if (corners >= 3) m.triangles += corners - 2;
            }
        }
        if (mapping) {
            const Block* material = Named(U32At(mapping->Data(), 0), ".material");
            if (material) {
                const std::vector<uint8_t>& t = material->Data();
                const uint32_t n = U32At(t, 0);
                EXPECT_EQ(t.size(), 4 + 24 * size_t(n) + 20);
                for (uint32_t k = 0; k < n; ++k)
                    for (uint32_t part = 0; part < 3; ++part)
                        m.materialNames.push_back(U32At(t, 4 + 4 * (part * n + k)));
            }
        }
        return m;
    }

    std::string NameOf(uint32_t id) const {
        const std::string* s = grf.NameOf(id);
        return s ? *s : std::string("<none>");
    }
    int64_t Group(const PlacementRecord& r) const { return r.hasValues ? int64_t(r.valueGroupPosition) : -1; }
    const Mesh& MeshOf(const PlacementRecord& r) const { return meshes.at(r.handle & kBlockHandleIndexMask); }
};

TEST(DemoLevel, SameSeedGivesTheSameBytesAndAnotherSeedOtherBytes) {
    const DemoLevelFiles a = MakeDemoLevelFiles({});
    const DemoLevelFiles b = MakeDemoLevelFiles({});
    EXPECT_EQ(a.grf, b.grf);
    EXPECT_EQ(a.scn, b.scn);
    EXPECT_EQ(a.pid, b.pid);
    EXPECT_EQ(a.swp, b.swp);
    DemoOptions other;
    other.seed = 2;
    const DemoLevelFiles c = MakeDemoLevelFiles(other);
    EXPECT_NE(a.grf, c.grf);
    EXPECT_NE(a.scn, c.scn);
    EXPECT_NE(a.swp, c.swp);
    EXPECT_EQ(a.levelName, "korvexdemo");
}

TEST(DemoLevel, SmallLevelIsCompleteAndUnderTwoMegabytes) {
    const DemoLevelFiles f = MakeDemoLevelFiles({});
    EXPECT_LT(f.grf.size() + f.scn.size() + f.pid.size() + f.swp.size(), size_t(2) << 20);
    Level level(f);
    ASSERT_FALSE(level.records.empty());
    EXPECT_EQ(level.records.size(), f.stats.placements);
    EXPECT_EQ(level.meshes.size(), f.stats.objectBlocks);
    EXPECT_EQ(level.triangles, f.stats.triangles);
    EXPECT_EQ(size_t(level.textures.EntryCount()), f.stats.images);
    EXPECT_EQ(level.values.Entries().size(), f.stats.valueEntries);

    std::set<std::string> classes, names;
    std::set<int32_t> heights;
    std::set<int> geometryTypes;
    bool fog = false, animalMesh = false, animalMissingMesh = false, magnetPair = false, magnetSlave = false;
    std::string jointMaster;
    bool diamond = false, sphere = false, cube = false, scrolling = false, terrainFlag = false;
    bool fNamedWithoutValues = false, baseInstance = false, dollar = false, barrel = false;
    for (const PlacementRecord& r : level.records) {
        const std::string name = level.NameOf(r.nameId);
        ASSERT_NE(name, "<none>");
        names.insert(name);
        const Mesh& mesh = level.MeshOf(r);
        geometryTypes.insert(mesh.type);
        const Block* block = level.grf.GetBlock(r.handle);
        if (block->BlockName() && *block->BlockName() == name) baseInstance = true;
        if (name[0] == '$') dollar = true;
        const int64_t g = level.Group(r);
        if (g < 0) {
            if (name[0] == 'F') fNamedWithoutValues = true;
            continue;
        }
        ASSERT_LT(size_t(g), level.values.Entries().size());
        EXPECT_EQ(level.values.Entries()[size_t(g)].kind, ValueKind::Group);
        EXPECT_EQ(level.values.Entries()[size_t(g)].name, name);
        const std::string cls = level.values.GetText(g, "Class");
        classes.insert(cls);
        if (cls == "CTerrainObj") heights.insert(level.values.GetInt(g, "Height"));
        if (cls == "CStartTrigger")
            fog = level.values.HasEntry(g, "FogPower") && level.values.HasEntry(g, "FogHalf") &&
                  level.values.HasEntry(g, "R") && level.values.HasEntry(g, "G") &&
                  level.values.HasEntry(g, "B");
        if (cls == "CAnimal" && level.values.HasEntry(g, "Mesh")) {
            const BlockHandle h = level.grf.FindHandle(level.values.GetText(g, "Mesh"));
            (h == kNoBlockHandle ? animalMissingMesh : animalMesh) = true;
            if (h != kNoBlockHandle) {
                EXPECT_EQ(level.grf.GetBlock(h)->type, kObjectBlockType);
            }
        }
        if (cls == "CGun" && level.values.HasEntry(g, "Barrel")) barrel = true;
        if (cls == "CMagnet") {
            if (level.values.HasEntry(g, "MasterObject") && level.values.HasEntry(g, "SlaveObject"))
                magnetPair = true;
            if (!level.values.HasEntry(g, "MasterObject") && level.values.HasEntry(g, "SlaveObject"))
                magnetSlave = true;
            if (mesh.triangles >= 10 && mesh.triangles <= 15) cube = true;
        }
        if (cls == "CLocationTrigger") {
            if (mesh.triangles < 10) diamond = true;
            if (mesh.triangles > 16) sphere = true;
        }
        if (level.values.HasEntry(g, "NumJoints")) jointMaster = name;
        if (level.values.HasEntry(g, "DeltaX") && level.values.HasEntry(g, "DeltaY")) scrolling = true;
        if (level.values.HasEntry(g, "_IsOnTerrain")) terrainFlag = true;
    }
    for (const char* c : {"Player", "CLightDirectional", "CSky", "CStartTrigger", "CAnimal", "CGun",
                          "CInstance", "CTerrainObj", "CMagnet", "CLocationTrigger", "CSound"})
        EXPECT_TRUE(classes.count(c)) << c;
    EXPECT_EQ(heights, (std::set<int32_t>{1, 2, 3}));
    EXPECT_EQ(geometryTypes, (std::set<int>{1, 2}));
    EXPECT_TRUE(fog && animalMesh && animalMissingMesh && magnetPair && magnetSlave);
    EXPECT_TRUE(names.count("$J" + jointMaster + "1") && names.count("$J" + jointMaster + "2"))
        << jointMaster;
    EXPECT_TRUE(diamond && sphere && cube && scrolling && terrainFlag && fNamedWithoutValues);
    EXPECT_TRUE(baseInstance && dollar && barrel);
    for (const char* n :
         {"Tree-00", "Tree-01", "Tree-02", "$JDrawbridge1", "$JDrawbridge2", "Chimney-00", "Smoke-00",
          "Crate-00", "Rope-00", "RaptorHead-00", "GunBarrel-00", "Occluder-00", "Rock", "Rock-01"})
        EXPECT_TRUE(names.count(n)) << n;

    // Every textured material finds its image by one of the loader's routes.
    for (const auto& [index, mesh] : level.meshes) {
        for (size_t k = 0; k + 2 < mesh.materialNames.size(); k += 3) {
            const std::string a = level.NameOf(mesh.materialNames[k]),
                              b = level.NameOf(mesh.materialNames[k + 1]);
            const std::string c = level.NameOf(mesh.materialNames[k + 2]);
            if (a.empty()) continue;
            std::optional<int> e;
            for (float diffuse : {1.0f, 1.2f})
                for (const std::string* second : {&c, &b})
                    if (!e) e = level.textures.FindTexture(TextureDirectory::TextureKey(diffuse, a, *second));
            if (!e) e = level.textures.FindTexture(level.textures.FindTextureAnyDiffuse(a, c));
            if (!e) e = level.textures.FindTexture(level.textures.FindTextureAnyDiffuse(a, b));
            EXPECT_TRUE(e.has_value()) << a;
        }
    }

    // The directory holds 8- and 16-bit images, transparent and bump ones, reduced copies, a hidden
    // image and one on the built-in palette, and every image decodes.
    std::set<uint32_t> bits;
    bool transparent = false, bump = false, copies = false, hidden = false, builtIn = false;
    for (int i = 0; i < level.textures.EntryCount(); ++i) {
        const TextureEntry& e = level.textures.Entries()[size_t(i)];
        bits.insert(e.bits);
        transparent |= e.transparent;
        bump |= e.hasBump;
        copies |= e.sizeLevel != 0;
        hidden |= e.IsHidden();
        builtIn |= e.palette == kBuiltInPalette;
        EXPECT_TRUE(level.textures.DecodeImage(i, e.hasBump).has_value()) << i;
    }
    EXPECT_EQ(bits, (std::set<uint32_t>{8, 16}));
    EXPECT_TRUE(transparent && bump && copies && hidden && builtIn);

    // The .scn container holds names the save drops and names it keeps.
    std::set<char> initials;
    for (uint32_t i = 0; i < level.scn.BlockCount(); ++i)
        initials.insert((*level.scn.GetBlock(i)->BlockName())[0]);
    EXPECT_TRUE(initials.count('0') && initials.count('T') && initials.count('F') && initials.count('G'));
}

TEST(DemoLevel, LargeLevelMeetsItsCountsOnDisk) {
    test::TempDir dir;
    DemoOptions options;
    options.scale = DemoOptions::Scale::Large;
    std::string error;
    ASSERT_TRUE(WriteDemoLevel(dir.File("large"), options, &error)) << error;
    const DemoLevelPaths paths = DemoLevelPathsIn(dir.File("large"));
    EXPECT_EQ(std::filesystem::path(paths.pid).filename(), "korvexdemo-130.pid");
    EXPECT_EQ(std::filesystem::path(paths.swp).filename(), "korvexdemo-130.swp");
    DemoLevelFiles f;
    ASSERT_TRUE(ReadWholeFile(paths.grf, f.grf) && ReadWholeFile(paths.scn, f.scn));
    ASSERT_TRUE(ReadWholeFile(paths.pid, f.pid) && ReadWholeFile(paths.swp, f.swp));

    Level level(f);
    EXPECT_NEAR(double(level.records.size()), 15000, 750);
    EXPECT_NEAR(double(level.meshes.size()), 3000, 150);
    EXPECT_NEAR(double(level.triangles), 300000, 15000);
    EXPECT_NEAR(double(level.textures.EntryCount()), 600, 30);
}

// Four times the large level's placements on the same ground, blocks and textures.
TEST(DemoLevel, HugeLevelIsFourTimesAsDense) {
    const DemoLevelFiles f = MakeDemoLevelFiles(DemoOptions{1, DemoOptions::Scale::Huge});
    Level level(f);
    EXPECT_NEAR(double(level.records.size()), 60000, 3000);
    EXPECT_NEAR(double(level.meshes.size()), 3000, 150);
    EXPECT_NEAR(double(level.triangles), 300000, 15000);
    EXPECT_NEAR(double(level.textures.EntryCount()), 600, 30);
}

TEST(DemoLevel, WritingIntoAnUnusableDirectoryFailsWithAMessage) {
    test::TempDir dir;
    test::WriteBytes(dir.File("plain"), {1});
    std::string error;
    EXPECT_FALSE(WriteDemoLevel(dir.File("plain") + "/level", {}, &error));
    EXPECT_NE(error.find("plain"), std::string::npos) << error;
    EXPECT_FALSE(WriteDemoLevel(dir.File("plain") + "/level", {}, nullptr));
}

}  // namespace
}  // namespace korvex
