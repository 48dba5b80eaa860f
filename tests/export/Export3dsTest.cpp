/*
 * Exports hand-made levels to .3ds and checks the result by parsing the chunks back and by reading
 * the images, the name list and the values text that go with it. The base fixture encodes a small
 * texture directory in memory and has helpers that append models and instances; Export then runs
 * the writer into a temporary directory, whose listing shows which files were left. A derived
 * fixture selects crates and drives the export commands through scripted dialogs. Tests that loop
 * over cases often empty the directory in between, because leftovers would spoil the next listing.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>

#include "export/Export3ds.h"
#include "formats/ValueTable.h"
#include "level/LevelDatabase.h"
#include "support/Chunks3ds.h"
#include "support/TestSupport.h"
#include "testdata/LevelWriter.h"
#include "ui/Log.h"

namespace korvex {
namespace {

using test::Crlf;

using test::Chunk3ds;
using test::CString3ds;
using test::F32At;
using test::U32At;

// Directory entries of the fixture: twelve fillers, then the crate image with a reduced copy
// that shares its key, a transparent image, a 16-bit bump image.
constexpr int kCrate = 12;
// The copy follows the full-size crate directly and has the same key, which is how an export that
// is given 13 comes to write entry 12.
constexpr int kCrateCopy = 13;
constexpr int kLeaves = 14;
constexpr int kRock = 15;
constexpr int kMissing = 99;

// A level made by hand: its textures from the level writer, its models and instances direct.
class Export3ds : public ::testing::Test {
protected:
    void SetUp() override {
        writer::TextureSetDesc set;
        set.palettes.push_back({{{10, 20, 30}, {200, 100, 50}, {0, 255, 0}, {255, 255, 255}}});
        set.palettes.push_back({{{1, 2, 3}, {4, 5, 6}}});
        // The fillers move the crate to entry 12, so the numbered file names have a number that is
        // neither zero nor a single digit. Their keys differ from each other and from those of the
        // real images, so none passes for a reduced copy.
        for (uint32_t i = 0; i < 12; ++i) {
            writer::ImageDesc filler;
            filler.width = filler.height = 2;
            filler.key = 1000 + i;
            filler.texels.assign(4, 1);
            set.images.push_back(filler);
        }
        writer::ImageDesc crate;
        crate.width = 4;
        crate.height = 2;
        crate.key = 77;
        crate.texels = {0, 1, 2, 3, 3, 2, 1, 0};
        writer::AddImageWithReducedCopies(set, crate, 1);
        writer::ImageDesc leaves;
        leaves.width = 3;
        leaves.height = 2;
        // Three texels wide on purpose: the rows of its images need a byte of padding, which an
        // image four wide would not show.
        leaves.key = 78;
        leaves.palette = 1;
        leaves.transparent = true;
        leaves.texels = {0, 1, 0, 1, 1, 0};
        set.images.push_back(leaves);
        writer::ImageDesc rock;
        rock.width = 2;
        rock.height = 2;
        rock.bits = 16;
        rock.hasBump = true;
        rock.key = 79;
        // A 16-bit image brings no palette of its own from the set; its colours come from a
        // built-in one with 256 entries.
        rock.palette = -1;
        rock.texels = {writer::Texel16(3, 0, 0), writer::Texel16(0, 16, 15), writer::Texel16(63, 63, 7),
                       writer::Texel16(1, 48, 2)};
        set.images.push_back(rock);
        const writer::TextureFiles files = writer::EncodeTextures(set);
        ASSERT_TRUE(level.textures.LoadTextureDirectoryFromBytes(files.pid.data(), files.pid.size()));
        level.textures.SetSwpBytes(files.swp);
        // Twelve fillers, the crate, its copy, the leaves and the rock make 16. If this count or
        // the key below were off, the index constants would point at the wrong images.
        ASSERT_EQ(level.textures.EntryCount(), 16);
        ASSERT_EQ(level.textures.Entries()[kCrateCopy].key, 77u);
    }

    // A model of one triangle per material.
    Model& AddModel(const std::string& name, BlockHandle handle, std::vector<Material> materials) {
        // Triangles share no vertices: the one for material j uses 3j, 3j + 1 and 3j + 2. Each
        // material thus has just one face, and the exported mesh gets one face group for each.
        Model& m = level.models.Append(std::make_unique<Model>());
        m.name = name;
        m.handle = handle;
        // The values test expects this 2 as the geometry type added to a table that has none.
        m.geometryType = 2;
        m.materials = std::move(materials);
        for (size_t j = 0; j < m.materials.size(); ++j) {
            for (int k = 0; k < 3; ++k) {
                Vertex v;
                v.position = Vec3{static_cast<float>(j), static_cast<float>(k), 1.0f};
                v.uv[0] = 0.5f * static_cast<float>(k);
                m.vertices.push_back(v);
            }
            Face f;
            f.v[0] = static_cast<uint32_t>(j * 3);
            f.v[1] = f.v[0] + 1;
            f.v[2] = f.v[0] + 2;
            f.material = static_cast<int32_t>(j);
            m.faces.push_back(f);
        }
        return m;
    }

    Instance& AddInstance(const std::string& name, int regionIndex, Model& model, Vec3 position = {}) {
        Instance& i = level.instances.Append(std::make_unique<Instance>());
        // The region index gives the short node name in hexadecimal: 5 becomes i0005 and 0x104
        // becomes i0104.
        i.name = name;
        i.regionIndex = regionIndex;
        i.model = &model;
        i.position = position;
        return i;
    }

    static Material Textured(int pidIndex, std::string name, std::string opacity = "",
                             std::string bump = "") {
        Material m;
        m.hasTexture = true;
        m.pidIndex = pidIndex;
        m.textureName = std::move(name);
        m.opacityName = std::move(opacity);
        m.bumpName = std::move(bump);
        return m;
    }

    bool Export(const std::vector<const Instance*>& instances, const Export3dsOptions& options) {
        // Emptied first, so that a message found after the call comes from this export and not
        // from an earlier one.
        error.clear();
        return Write3ds(session, out, instances, options, &error);
    }

    std::set<std::string> FilesInDir() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.insert(e.path().filename().string());
        return names;
    }

    // The names the materials of the file give their maps, by chunk id.
    static std::vector<std::string> MapNames(const std::vector<uint8_t>& bytes, const Chunk3ds& material,
                                             uint16_t id) {
        std::vector<std::string> out;
        // The file name of a map sits in a sub-chunk of its own, 0xA300, as text that ends at a
        // NUL.
        for (const Chunk3ds* map : material.All(id))
            out.push_back(CString3ds(bytes, map->First(0xA300)->dataStart));
        return out;
    }

    // The directory comes first because the settings path and the output path are made from it,
    // and members are destroyed in reverse order, so it outlives the session that uses it.
    test::TempDir dir;
    test::ScriptedUi ui;
    Session session{ui, Settings(dir.File("korvex.ini"))};
    LevelDatabase& level = session.level;
    std::string out = dir.File("out.3ds");
    std::string error;
};

TEST_F(Export3ds, ThreeInstancesOfOneModelGiveOneMeshObjectAndThreeNodes) {
    Model& crate = AddModel("Crate-00", 0x12, {Textured(kCrate, "textures\\Crate.tga")});
    Instance& a = AddInstance("Crate-00", 5, crate, {1, 2, 3});
    Instance& b = AddInstance("Crate-01", 6, crate, {3, 2, 1});
    Instance& c = AddInstance("Crate-02", 7, crate, {5, 5, 5});
    b.rotation = QuatFromAxisAngle(Vec3{0, 0, 1}, 1.5f);
    c.scale = 2.5f;
    Export3dsOptions options;
    // Without this the positions would be shifted by their mean, and the keys could not be
    // compared with the numbers given above.
    options.centerObjects = false;
    ASSERT_TRUE(Export({&a, &b, &c}, options)) << error;

    const std::vector<uint8_t> bytes = test::ReadBytes(out);
    const Chunk3ds main = test::ParseFile3ds(bytes);
    const Chunk3ds& mesh = *main.First(0x3D3D);
    // The three instances share the model, so its geometry and its material are written once and
    // each node refers to the object by name.
    ASSERT_EQ(mesh.All(0x4000).size(), 1u);
    EXPECT_EQ(mesh.All(0xAFFF).size(), 1u);
    const std::vector<const Chunk3ds*> nodes = main.First(0xB000)->All(0xB002);
    ASSERT_EQ(nodes.size(), 3u);
    const char* instanceNames[] = {"i0005", "i0006", "i0007"};
    for (size_t n = 0; n < 3; ++n) {
        EXPECT_EQ(CString3ds(bytes, nodes[n]->First(0xB010)->dataStart), "o0012");
        EXPECT_EQ(CString3ds(bytes, nodes[n]->First(0xB011)->dataStart), instanceNames[n]);
    }
    // The values of the first key begin 20 bytes into the data of a track chunk, after the headers
    // of the track and of the key. The same offset serves for the rotation and scale tracks below.
    const size_t position = nodes[0]->First(0xB020)->dataStart + 20;
    EXPECT_EQ(F32At(bytes, position), 1.0f);
    EXPECT_EQ(F32At(bytes, position + 8), 3.0f);
    // A rotation key is the angle followed by the axis, so the z component is 12 bytes on. The
    // angle comes out as -1.5 for a turn of 1.5 about z, because the format counts it the other
    // way round.
    const size_t rotation = nodes[1]->First(0xB021)->dataStart + 20;
    EXPECT_NEAR(F32At(bytes, rotation), -1.5f, 1e-5f);  // the angle turned round
    EXPECT_NEAR(F32At(bytes, rotation + 12), 1.0f, 1e-5f);
    EXPECT_EQ(F32At(bytes, nodes[2]->First(0xB022)->dataStart + 20 + 4), 2.5f);

    // The short name is padded to 16 columns and the full name follows. Lines end in CR LF, which
    // Crlf puts into the expected text.
    EXPECT_EQ(test::ReadText(dir.File("out.names.txt")), Crlf("00012t2.bmp     textures\\Crate.tga\n"
                                                              "i0005           Crate-00\n"
                                                              "i0006           Crate-01\n"
                                                              "i0007           Crate-02\n"
                                                              "o0012           Crate-00\n"));
}

TEST_F(Export3ds, NamesFollowTheShortNamesSwitch) {
    struct Case {
        bool shortNames;
        const char* object;
        const char* materials[2];
        const char* node;
        const char* textureMap;
    };
    // The short object name keeps the low 16 bits of the handle in hexadecimal, so 0x70000012
    // gives o0012. With short names off, the names of the level are used, and materials are named
    // after the model and their index.
    const Case cases[] = {
        {true, "o0012", {"m0012-00", "m0012-01"}, "i0104", "00012t2.bmp"},
        {false, "Crate-00", {"mat_Crate-00_00", "mat_Crate-00_01"}, "Crate-03", "textures\\Crate.tga"},
    };
    Model& crate = AddModel("Crate-00", 0x70000012, {Textured(kCrate, "textures\\Crate.tga"), Material{}});
    const Instance& instance = AddInstance("Crate-03", 0x104, crate);
    for (const Case& c : cases) {
        Export3dsOptions options;
        options.shortNames = c.shortNames;
        ASSERT_TRUE(Export({&instance}, options)) << error;
        const std::vector<uint8_t> bytes = test::ReadBytes(out);
        const Chunk3ds main = test::ParseFile3ds(bytes);
        const Chunk3ds& mesh = *main.First(0x3D3D);
        EXPECT_EQ(CString3ds(bytes, mesh.First(0x4000)->dataStart), c.object);
        const std::vector<const Chunk3ds*> materials = mesh.All(0xAFFF);
        ASSERT_EQ(materials.size(), 2u);
        // Each child of the face list is the group of one material and begins with that material's
        // name, which must match the name in the material chunk for the two to be linked.
        const Chunk3ds& faces = *mesh.First(0x4000)->First(0x4100)->First(0x4120);
        for (size_t j = 0; j < 2; ++j) {
            EXPECT_EQ(CString3ds(bytes, materials[j]->First(0xA000)->dataStart), c.materials[j]);
            EXPECT_EQ(CString3ds(bytes, faces.children[j].dataStart), c.materials[j]);  // one group each
        }
        EXPECT_EQ(MapNames(bytes, *materials[0], 0xA200), std::vector<std::string>{c.textureMap});
        // The second material has no texture, so it must get no map at all, not one with an empty
        // name.
        EXPECT_TRUE(materials[1]->All(0xA200).empty());
        const Chunk3ds& node = *main.First(0xB000)->First(0xB002);
        EXPECT_EQ(CString3ds(bytes, node.First(0xB010)->dataStart), c.object);
        EXPECT_EQ(CString3ds(bytes, node.First(0xB011)->dataStart), c.node);
        EXPECT_EQ(std::filesystem::exists(dir.File("out.names.txt")), c.shortNames);
        // The first case leaves this list behind; if it stayed, the second case would find a file
        // that its own export never wrote.
        std::filesystem::remove(dir.File("out.names.txt"));
    }
}

TEST_F(Export3ds, CentredExportPutsTheMeanPositionAtTheOrigin) {
    Model& crate = AddModel("Crate-00", 0x12, {Material{}});
    const Instance& a = AddInstance("Crate-00", 1, crate, {10, 20, 30});
    const Instance& b = AddInstance("Crate-01", 2, crate, {14, 20, 36});
    struct Case {
        bool centre;
        std::vector<const Instance*> instances;
        std::vector<Vec3> keys;
    };
    // For the pair the mean is (10 + 14) / 2 = 12, 20 and (30 + 36) / 2 = 33, so the first crate
    // lands at {-2, 0, -3} and the second at {2, 0, 3}. A single instance is its own mean and ends
    // at the origin.
    const Case cases[] = {
        {true, {&a}, {{0, 0, 0}}},
        {true, {&a, &b}, {{-2, 0, -3}, {2, 0, 3}}},
        {false, {&a}, {{10, 20, 30}}},
    };
    for (const Case& c : cases) {
        Export3dsOptions options;
        options.centerObjects = c.centre;
        ASSERT_TRUE(Export(c.instances, options)) << error;
        const std::vector<uint8_t> bytes = test::ReadBytes(out);
        const Chunk3ds file3ds = test::ParseFile3ds(bytes);
        const std::vector<const Chunk3ds*> nodes = file3ds.First(0xB000)->All(0xB002);
        ASSERT_EQ(nodes.size(), c.keys.size());
        for (size_t n = 0; n < nodes.size(); ++n) {
            // The position key is three floats in x, y, z order.
            const size_t at = nodes[n]->First(0xB020)->dataStart + 20;
            test::ExpectNear(Vec3{F32At(bytes, at), F32At(bytes, at + 4), F32At(bytes, at + 8)}, c.keys[n]);
        }
    }
}

TEST_F(Export3ds, TextureNamesGiveTheImagesTheTexturesOwnNames) {
    // The material names the reduced copy; the images come from the full-size entry before it.
    Model& crate = AddModel("Crate-00", 0x12, {Textured(kCrateCopy, "textures\\Crate.tga")});
    const Instance& instance = AddInstance("Crate-00", 1, crate);
    struct Case {
        bool shortNames, textureNames;
        const char* reference;
        const char* file;
        bool namesLine;
    };
    // The name inside the .3ds depends on short names alone. The texture names option changes the
    // image file only while short names are on; with long names the image has the texture's own
    // name either way, so the last two cases expect the same files.
    const Case cases[] = {
        {true, true, "00012t2.bmp", "Crate.tga", true},
        {true, false, "00012t2.bmp", "00012t2.bmp", false},
        {false, true, "textures\\Crate.tga", "Crate.tga", false},
        {false, false, "textures\\Crate.tga", "Crate.tga", false},
    };
    for (const Case& c : cases) {
        Export3dsOptions options;
        options.shortNames = c.shortNames;
        options.textureNames = c.textureNames;
        ASSERT_TRUE(Export({&instance}, options)) << error;
        const std::vector<uint8_t> bytes = test::ReadBytes(out);
        const Chunk3ds main = test::ParseFile3ds(bytes);
        EXPECT_EQ(MapNames(bytes, *main.First(0x3D3D)->First(0xAFFF), 0xA200),
                  std::vector<std::string>{c.reference});
        std::set<std::string> expected = {"out.3ds", c.file};
        if (c.shortNames) expected.insert("out.names.txt");
        EXPECT_EQ(FilesInDir(), expected) << c.shortNames << c.textureNames;
        if (c.shortNames) {
            // The names list needs the texture's line when the image file has another name than
            // the reference in the .3ds, and it must then be the first line. With numbered image
            // files the two agree and the line is left out.
            EXPECT_EQ(
                test::ReadText(dir.File("out.names.txt")).find("00012t2.bmp     textures\\Crate.tga\r\n") ==
                    0,
                c.namesLine);
        }
        // Emptied for the next case, whose listing is compared as a whole.
        for (const std::string& f : FilesInDir()) std::filesystem::remove(dir.File(f));
    }
}

// The colour image's pixels, through its palette, are the decoder's colours.
void ExpectImageMatchesDecoder(const std::vector<uint8_t>& bmp, const DecodedImage& decoded) {
    // A failed ASSERT returns from this helper alone; it keeps a file that is too short from being
    // read past its end.
    ASSERT_GE(bmp.size(), 1078u);
    EXPECT_EQ(U32At(bmp, 18), static_cast<uint32_t>(decoded.width));
    EXPECT_EQ(U32At(bmp, 22), static_cast<uint32_t>(decoded.height));
    // Rows are padded to a multiple of four bytes: widths 2, 3 and 4 all take 4.
    const size_t rowBytes = (static_cast<size_t>(decoded.width) + 3) / 4 * 4;
    for (int y = 0; y < decoded.height; ++y)
        for (int x = 0; x < decoded.width; ++x) {
            const uint8_t index = bmp[1078 + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x)];
            const size_t p = 54 + 4 * size_t{index};
            const uint8_t* rgba = &decoded.rgba[(static_cast<size_t>(y) * decoded.width + x) * 4];
            // The palette stores blue, green, red and the decoder gives red, green, blue, so the
            // three bytes are read backwards. Row y of the file is compared with row y of the
            // decoder: neither is flipped.
            EXPECT_EQ((std::vector<int>{bmp[p + 2], bmp[p + 1], bmp[p]}),
                      (std::vector<int>{rgba[0], rgba[1], rgba[2]}))
                << "at " << x << "," << y;
        }
}

TEST_F(Export3ds, ColourImagesHoldThePaletteIndicesOfTheTexelsAlsoForBumpTextures) {
    Model& crate = AddModel("Crate-00", 0x12,
                            {Textured(kCrate, "textures\\Crate.tga"),
                             Textured(kRock, "textures\\Rock.tga", "", "textures\\Rock_bump.tga")});
    const Instance& instance = AddInstance("Crate-00", 1, crate);
    Export3dsOptions options;  // Bumpmaps off
    ASSERT_TRUE(Export({&instance}, options)) << error;
    // The material names a bump texture, but with the option off there is no Rock_bump.tga in the
    // listing.
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{"out.3ds", "out.names.txt", "Crate.tga", "Rock.tga"}));

    ExpectImageMatchesDecoder(test::ReadBytes(dir.File("Crate.tga")),
                              *level.textures.DecodeImage(kCrate, false));
    const std::vector<uint8_t> rock = test::ReadBytes(dir.File("Rock.tga"));
    ExpectImageMatchesDecoder(rock, *level.textures.DecodeImage(kRock, false));
    const std::vector<uint16_t> texels = *level.textures.ReadTexels(kRock);
    // The top six bits of a 16-bit texel are its palette index. Two texels make up the first row,
    // so they stand side by side at the start of the pixels.
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(rock[1078 + i], texels[i] >> 10);
    // Offset 50 is the header's count of important colours. The crate below has 4 there, the size
    // of its palette in the set.
    EXPECT_EQ(U32At(rock, 50), 256u);  // the built-in palette's colour count
    const std::vector<uint8_t> crateImage = test::ReadBytes(dir.File("Crate.tga"));
    EXPECT_EQ(U32At(crateImage, 50), 4u);
    const Chunk3ds file3ds = test::ParseFile3ds(test::ReadBytes(out));
    // Materials come in the model's order, so the one at index 1 is the rock; it must have no bump
    // map either.
    EXPECT_TRUE(file3ds.First(0x3D3D)->All(0xAFFF)[1]->All(0xA230).empty());
}

TEST_F(Export3ds, TransparentTexturesGetAnOpacityImageAlsoWithoutAnOpacityName) {
    struct Case {
        const char* opacityName;
        const char* file;
        bool mapInFile;
    };
    // Without an opacity name the mask is still written, under a numbered name, but the material
    // in the .3ds gets no opacity map that refers to it.
    const Case cases[] = {
        {"textures\\Leaves_a.tga", "Leaves_a.tga", true},
        {"", "00014o8.bmp", false},  // the name would leave only the directory
    };
    for (const Case& c : cases) {
        // Removes the instance of the previous case. The texture set stays, so the same image is
        // exported again under a new material.
        level.instances.Clear();
        Model& leaves =
            AddModel("Leaves-00", 0x20, {Textured(kLeaves, "textures\\Leaves.tga", c.opacityName)});
        const Instance& instance = AddInstance("Leaves-00", 1, leaves);
        ASSERT_TRUE(Export({&instance}, Export3dsOptions{})) << error;
        EXPECT_EQ(FilesInDir(), (std::set<std::string>{"out.3ds", "out.names.txt", "Leaves.tga", c.file}));
        const std::vector<uint8_t> mask = test::ReadBytes(dir.File(c.file));
        ASSERT_EQ(mask.size(), 1078u + 4 * 2);
        // Texel 0 gives 0 and texel 1 gives 255. The texels 0, 1, 0 and 1, 1, 0 become two rows of
        // three, each with one zero byte of padding.
        EXPECT_EQ((std::vector<uint8_t>(mask.begin() + 1078, mask.end())),
                  (std::vector<uint8_t>{0, 255, 0, 0, 255, 255, 0, 0}));
        EXPECT_EQ(mask[54 + 4 * 200], 200);  // the grey ramp
        const std::vector<uint8_t> bytes = test::ReadBytes(out);
        const Chunk3ds file3ds = test::ParseFile3ds(bytes);
        const Chunk3ds& material = *file3ds.First(0x3D3D)->First(0xAFFF);
        EXPECT_EQ(MapNames(bytes, material, 0xA210),
                  c.mapInFile ? std::vector<std::string>{"00014o8.bmp"} : std::vector<std::string>{});
        for (const std::string& f : FilesInDir()) std::filesystem::remove(dir.File(f));
    }
}

TEST_F(Export3ds, BumpmapsAddBumpMapsAndHeightImages) {
    struct Case {
        const char* bumpName;
        const char* file;
    };
    // The same rule as for opacity: without a bump name the height image is written under its
    // numbered name, and the material gets no bump map.
    for (const Case& c : {Case{"textures\\Rock_bump.tga", "Rock_bump.tga"}, Case{"", "00015b8.bmp"}}) {
        level.instances.Clear();
        Model& rock = AddModel("Rock-00", 0x30, {Textured(kRock, "textures\\Rock.tga", "", c.bumpName)});
        const Instance& instance = AddInstance("Rock-00", 1, rock);
        Export3dsOptions options;
        options.bumpmaps = true;
        ASSERT_TRUE(Export({&instance}, options)) << error;
        EXPECT_EQ(FilesInDir(), (std::set<std::string>{"out.3ds", "out.names.txt", "Rock.tga", c.file}));
        const std::vector<uint16_t> texels = *level.textures.ReadTexels(kRock);
        std::vector<BumpPair> pairs;
        // The low four bits and the six bits above them are widened to the scale that BumpToHeight
        // works in. For 0x010F that is 15 << 4 = 240 and 16 << 2 = 64.
        for (uint16_t v : texels) pairs.push_back({(v & 0x0F) << 4, ((v >> 4) & 0x3F) << 2});
        const std::vector<uint8_t> heights = BumpToHeight(2, 2, pairs);
        const std::vector<uint8_t> image = test::ReadBytes(dir.File(c.file));
        ASSERT_EQ(image.size(), 1078u + 2 * 4);
        // The rows are two pixels and two bytes of padding, so the second row starts at 1082.
        EXPECT_EQ((std::vector<uint8_t>{image[1078], image[1079], image[1082], image[1083]}), heights);
        const std::vector<uint8_t> bytes = test::ReadBytes(out);
        const Chunk3ds file3ds = test::ParseFile3ds(bytes);
        const Chunk3ds& material = *file3ds.First(0x3D3D)->First(0xAFFF);
        EXPECT_EQ(MapNames(bytes, material, 0xA230).size(), *c.bumpName ? 1u : 0u);
        for (const std::string& f : FilesInDir()) std::filesystem::remove(dir.File(f));
    }
}

TEST(BumpToHeight, AveragesTheHeightsFromTheLeftAndFromAbove) {
    struct Case {
        const char* what;
        int width, height;
        std::vector<BumpPair> pairs;
        std::vector<uint8_t> expected;
    };
    // In the last case the expected 66 needs a full turn of 255 steps: 192 steps are then 271
    // degrees and give (256 - 122.2) / 2 = 66.9, where 256 steps would give 68. The 36 beside it
    // shows that heights are carried on as fractions, (66.9 + 128 - 122.2) / 2 = 36.3; from a
    // truncated 66 it would be 35. Truncation happens when the byte is stored.
    const std::vector<Case> cases = {
        {"flat (m = 240) stays at 128",
         2,
         2,
         {{240, 0}, {240, 100}, {240, 200}, {240, 17}},
         {128, 128, 128, 128}},
        // (128 - 120 + 128) / 2 = 68, then (128 - 120 + 68) / 2 = 38 along the row
        {"a slope along the row", 2, 1, {{0, 0}, {0, 0}}, {68, 38}},
        // below the first: (68 - 120 + 128) / 2 = 38
        {"a slope down the column", 1, 2, {{0, 0}, {0, 0}}, {68, 38}},
        // theta = 64 steps: (128 - 120 cos + 120 sin + 128) / 2, truncated
        {"a quarter turn", 1, 1, {{0, 64}}, {188}},
        // (128 - 120 cos + 120 sin + 128) / 2 = 66.9 falls along the row and the column until
        // the last texel's (36.3 - 122.2 + 36.3) / 2 would be negative
        {"clamped at 0", 2, 2, {{0, 192}, {0, 192}, {0, 192}, {0, 192}}, {66, 36, 36, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(BumpToHeight(c.width, c.height, c.pairs), c.expected) << c.what;
}

TEST_F(Export3ds, ATextureSharedByTwoMaterialsIsWrittenOnceUnderTheFirstMaterialsNames) {
    Model& a = AddModel("Crate-00", 0x12, {Textured(kCrate, "textures\\Crate.tga")});
    // Entry 13 shares its key with entry 12 and so leads to the same image. Neither Box.tga nor
    // Third.tga may appear, since the crate's material came first and has named the file.
    Model& b =
        AddModel("Box-00", 0x13, {Textured(kCrateCopy, "other\\Box.tga"), Textured(kCrate, "x\\Third.tga")});
    const Instance& ia = AddInstance("Crate-00", 1, a);
    const Instance& ib = AddInstance("Box-00", 2, b);
    ASSERT_TRUE(Export({&ia, &ib}, Export3dsOptions{})) << error;
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{"out.3ds", "out.names.txt", "Crate.tga"}));
    const std::string names = test::ReadText(dir.File("out.names.txt"));
    EXPECT_EQ(names.find("00012t2.bmp     textures\\Crate.tga\r\n"), 0u);
    EXPECT_EQ(names.find("Box.tga"), std::string::npos);
}

TEST_F(Export3ds, TextureNamesWithoutAFileNameFallBackToTheNumberedName) {
    // None of these leaves a usable last part: the first ends in a separator, and the others end
    // in a dot name that stands for a directory.
    for (const char* name : {"textures\\", "textures\\..", ".", "a/b/.."}) {
        level.instances.Clear();
        Model& crate = AddModel("Crate-00", 0x12, {Textured(kCrate, name)});
        const Instance& instance = AddInstance("Crate-00", 1, crate);
        ASSERT_TRUE(Export({&instance}, Export3dsOptions{})) << error;
        EXPECT_EQ(FilesInDir(), (std::set<std::string>{"out.3ds", "out.names.txt", "00012t2.bmp"})) << name;
        for (const std::string& f : FilesInDir()) std::filesystem::remove(dir.File(f));
    }
}

// Names from the level are outside input: only a plain name of an image of its own will do.
TEST(TextureFileName, GivesOnlyAPlainNameOfAnImage) {
    // An empty result has two meanings, told apart by the reason: a name with no file part gives
    // none, while a refused one does. The length 22 keeps what follows the NUL, and a null file
    // means the name must come back unchanged. The limit is 255 bytes, so 251 + 4 passes and 252 +
    // 4 does not. Level extensions count in either case, and also in the middle of a name, as in
    // lvl.grf.orig.
    const struct {
        std::string name;
        const char* file;
        bool refused;
    } cases[] = {
        {"textures\\Crate.tga", "Crate.tga", false},
        {"a/b\\Rock.bmp", "Rock.bmp", false},
        {std::string("x\\Leaf.tga\0\\..\\lvl.grf", 22), "Leaf.tga", false},  // as a C string reads it
        {std::string(251, 'n') + ".tga", nullptr, false},                    // 255 bytes
        {"textures\\", "", false},
        {"", "", false},
        {"textures\\..", "", true},
        {"res\\.profile", "", true},
        {"x\\a\nb.tga", "", true},
        {"x\\a\x7f.tga", "", true},
        {std::string(252, 'n') + ".tga", "", true},
        {"res\\korvexdemo.grf", "", true},
        {"x\\out.3ds", "", true},
        {"LEVEL.SCN", "", true},
        {"lvl-130.pid", "", true},
        {"lvl-130.Swp", "", true},
        {"lvl.grf.orig", "", true},
        {"out.names.txt", "", true},
        {"scene.glb", "", true},
        {"scene.gltf", "", true},
        {"korvex.ini", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(TextureFileName(c.name, &why), c.file ? std::string(c.file) : c.name);
        EXPECT_EQ(!why.empty(), c.refused) << why;
    }
}

TEST_F(Export3ds, AnImageNeverTakesTheNameOfALevelFileOrOfAnotherFileOfTheExport) {
    // These three bytes stand for level data; the comparison further down shows that the export
    // left them alone.
    test::WriteBytes(dir.File("Crate.tga"), {1, 2, 3});
    level.pidPath = dir.File("Crate.tga");  // a level file under the image's own name
    // The crate's name belongs to the level, so it falls back to 00012t2.bmp. The leaves ask for
    // the name of a .3ds and become 00014t2.bmp. The rock asks for 00012t2.bmp, which the crate
    // has just taken, and becomes 00015t2.bmp. Entry 3 gets Same.tga; entry 4 differs from it in
    // case alone, which counts as the same name, and becomes 00004t2.bmp.
    Model& m =
        AddModel("Crate-00", 0x12,
                 {Textured(kCrate, "textures\\Crate.tga"), Textured(kLeaves, "x\\OUT.3DS"),
                  Textured(kRock, "00012t2.bmp"), Textured(3, "a\\Same.tga"), Textured(4, "b\\same.TGA")});
    const Instance& instance = AddInstance("Crate-00", 1, m);
    // The log goes into a directory of its own, so it does not turn up in the listing of the
    // export.
    test::TempDir logDir;
    ASSERT_TRUE(LogOpen(logDir.File("debuglog.txt")));
    ASSERT_TRUE(Export({&instance}, Export3dsOptions{})) << error;
    LogClose();
    EXPECT_EQ(FilesInDir(),
              (std::set<std::string>{"out.3ds", "out.names.txt", "Crate.tga", "00012t2.bmp", "00014t2.bmp",
                                     "00014o8.bmp", "00015t2.bmp", "Same.tga", "00004t2.bmp"}));
    EXPECT_EQ(test::ReadBytes(dir.File("Crate.tga")), (std::vector<uint8_t>{1, 2, 3}));
    // The fallback names must not damage the chunks, so the file is parsed once more.
    EXPECT_NO_FATAL_FAILURE(test::ParseFile3ds(test::ReadBytes(out)));
    const std::string log = test::ReadText(logDir.File("debuglog.txt"));
    for (const std::string& line :
         {"texture 12: the image name 'textures\\Crate.tga' is not used (it is the level's file '" +
              dir.File("Crate.tga") + "'); writing '00012t2.bmp' instead",
          std::string("texture 14: the image name 'x\\OUT.3DS' is not used (it is not the name of an image)"),
          std::string(
              "texture 15: the image name '00012t2.bmp' is not used (another file of the export has that "
              "name); writing '00015t2.bmp' instead"),
          std::string("texture 4: the image name 'b\\same.TGA' is not used (another file")})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A kill during the renames leaves either the old .3ds or one with all its files beside it.
TEST_F(Export3ds, TheThreeDsFileIsRenamedIntoPlaceLast) {
    Model& m =
        AddModel("Crate-00", 0x12, {Textured(kCrate, "textures\\Crate.tga"), Textured(kLeaves, "Leaf.tga")});
    const Instance& instance = AddInstance("Crate-00", 1, m);
    // The watch has to be in place before the export starts, or the renames would be missed. It
    // does not block, so the read loop below ends once the queue is empty instead of waiting for
    // more events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_MOVED_TO), 0);
    ASSERT_TRUE(Export({&instance}, Export3dsOptions{})) << error;
    std::vector<std::string> renamed;
    // The kernel fills the buffer with event structures, so it must be aligned like one.
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            renamed.push_back(event->name);
            // Events vary in size: each is followed by a name field of event->len bytes, and
            // stepping by the structure alone would land inside that name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    ::close(watch);
    ASSERT_EQ(renamed.size(), 5u);  // the .3ds, the names, two colour images and an opacity image
    EXPECT_EQ(renamed.back(), "out.3ds");
}

TEST_F(Export3ds, ATextureOutsideTheDirectoryIsLoggedAndTheOthersAreStillWritten) {
    // The directory has 16 entries, so index 99 is outside it. It stands first in the list, which
    // shows that the crate after it is still reached.
    Model& crate =
        AddModel("Crate-00", 0x12,
                 {Textured(kMissing, "textures\\Gone.tga"), Textured(kCrate, "textures\\Crate.tga")});
    const Instance& instance = AddInstance("Crate-00", 1, crate);
    ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
    ASSERT_TRUE(Export({&instance}, Export3dsOptions{})) << error;
    LogClose();
    EXPECT_NE(test::ReadText(dir.File("debuglog.txt")).find("Write3ds: texture 99 not found"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.File("Crate.tga")));
    // A missing texture does not make the export fail: Export returned true and the closing status
    // is the usual one.
    EXPECT_EQ(ui.statusTexts.back(), "done.");
}

TEST_F(Export3ds, AFailedExportWritesNoFileAndSaysWhichFileFailed) {
    Model& crate = AddModel("Crate-00", 0x12, {Textured(kCrate, "textures\\Crate.tga")});
    const Instance& instance = AddInstance("Crate-00", 1, crate);

    // The parent directory does not exist, so the .3ds itself cannot be created and the message
    // must quote its path.
    out = dir.File("missing/out.3ds");
    EXPECT_FALSE(Export({&instance}, Export3dsOptions{}));
    EXPECT_NE(error.find("'" + out + "'"), std::string::npos) << error;
    EXPECT_TRUE(FilesInDir().empty());

    // The image cannot replace a directory of its name: the .3ds before it is not written either.
    out = dir.File("out.3ds");
    std::filesystem::create_directory(dir.File("Crate.tga"));
    EXPECT_FALSE(Export({&instance}, Export3dsOptions{}));
    EXPECT_NE(error.find("'" + dir.File("Crate.tga") + "'"), std::string::npos) << error;
    // The listing holds the directory made above and nothing else, so no temporary file is left
    // behind either.
    EXPECT_EQ(FilesInDir(), std::set<std::string>{"Crate.tga"});
}

TEST_F(Export3ds, AModelTheFormatCannotHoldIsRefusedWithItsName) {
    Model& big = AddModel("Big-00", 0x12, {Material{}});
    // The format counts points in 16 bits, so 70000 cannot be stored. Cutting it short would give
    // a broken mesh, and the refusal comes before a file appears in the directory.
    big.vertices.resize(70000);
    const Instance& instance = AddInstance("Big-00", 1, big);
    EXPECT_FALSE(Export({&instance}, Export3dsOptions{}));
    EXPECT_EQ(error, "the model 'Big-00' has 70000 points; a .3ds mesh holds at most 65535");
    EXPECT_TRUE(FilesInDir().empty());
}

TEST_F(Export3ds, ANumberThatIsNotFiniteIsRefusedWithItsObjectNeverWrittenAsAnother) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(Instance&)> damage;
        const char* error;
    };
    // The first three cases damage the instance and are blamed on the object Crate-01. The last
    // two damage the model that both instances share, so the message names the model instead.
    const Case cases[] = {
        {"position", [&](Instance& i) { i.position.y = inf; },
         "the object 'Crate-01' has a position that is not"},
        {"rotation", [&](Instance& i) { i.rotation.w = nan; },
         "the object 'Crate-01' has a rotation that is not"},
        {"scale", [&](Instance& i) { i.scale = -inf; }, "the object 'Crate-01' has a scale that is not"},
        {"vertex", [&](Instance& i) { i.model->vertices[1].position.z = nan; },
         "the model 'Crate-00' has a vertex position that is not"},
        {"uv", [&](Instance& i) { i.model->vertices[2].uv[1] = inf; },
         "the model 'Crate-00' has a texture coordinate that is not"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both lists are emptied so that the damage of one case does not reach the next. The model
        // is made anew as well, because two of the cases change its vertices.
        level.instances.Clear();
        level.models.Clear();
        Model& crate = AddModel("Crate-00", 0x12, {Material{}});
        const Instance& fine = AddInstance("Crate-00", 1, crate, {1, 2, 3});
        Instance& damaged = AddInstance("Crate-01", 2, crate, {4, 5, 6});
        c.damage(damaged);
        EXPECT_FALSE(Export({&fine, &damaged}, Export3dsOptions{}));
        // Searching with rfind from position 0 checks that the message begins with the expected
        // text; what follows it is left open.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_TRUE(FilesInDir().count("out.3ds") == 0);
    }
}

// A value table root for an instance: a group with one value.
ValueNode& AddTable(LevelDatabase& level, const std::string& name) {
    // The level takes ownership of the root, and the reference returned stays usable because the
    // level holds on to the table.
    auto root = std::make_unique<ValueNode>(ValueKind::Group, name);
    auto value = std::make_unique<ValueNode>(ValueKind::Int, "Health");
    value->SetInt(40);
    root->AddChild(std::move(value));
    return *level.valueTable.AddRoot(std::move(root));
}

TEST_F(Export3ds, TheValuesFileListsEachTableOnceAndLeavesTheTablesAsTheyWere) {
    Model& crate = AddModel("Crate-00", 0x12, {Material{}});
    Instance& a = AddInstance("Crate-00", 1, crate);
    Instance& b = AddInstance("Crate-01", 2, crate);
    Instance& c = AddInstance("Crate-02", 3, crate);
    // Two instances with one table must give one group in the output, so three instances make two
    // groups.
    a.valueTable = b.valueTable = &AddTable(level, "Crate-00");
    ValueNode& own = AddTable(level, "Crate-02");
    auto type = std::make_unique<ValueNode>(ValueKind::Int, "ext_GeometryType");
    // This table brings its own geometry type. The 7 has to survive with the option on, where the
    // other table gets the model's 2.
    type->SetInt(7);
    own.AddChild(std::move(type));
    c.valueTable = &own;

    struct Case {
        bool geomType;
        const char* text;
    };
    const Case cases[] = {
        {false,
         "\ngroup Crate-00 = {\n    int Health = 40\n}\n"
         "\ngroup Crate-02 = {\n    int Health = 40\n    int ext_GeometryType = 7\n}\n"},
        {true,
         "\ngroup Crate-00 = {\n    int Health = 40\n    int ext_GeometryType = 2\n}\n"
         "\ngroup Crate-02 = {\n    int Health = 40\n    int ext_GeometryType = 7\n}\n"},
    };
    for (const Case& k : cases) {
        Export3dsOptions options;
        options.values = true;
        options.extractGeomType = k.geomType;
        // The path is made from that of the .3ds by putting .values.txt in place of its extension.
        const ExportFile file = MakeValuesFile(dir.File("crates.3ds"), {&a, &b, &c}, options);
        EXPECT_EQ(file.path, dir.File("crates.values.txt"));
        EXPECT_EQ(std::string(file.bytes.begin(), file.bytes.end()), Crlf(k.text));
        // The added geometry type goes into the text alone. If it were left in the table, this
        // count would be 2 and the level would have been changed by an export.
        EXPECT_EQ(a.valueTable->children.size(), 1u);
        EXPECT_EQ(own.children.size(), 2u);
    }
}

class Export3dsCommand : public Export3ds {
protected:
    Instance* SelectCrates() {
        Model& crate = AddModel("Crate-00", 0x12, {Textured(kCrate, "textures\\Crate.tga")});
        Instance& a = AddInstance("Crate-00", 1, crate, {2, 0, 0});
        Instance& b = AddInstance("Crate-01", 2, crate, {4, 0, 0});
        // The selection is set directly, with the second crate as the primary one. That lets a
        // test tell what follows the order of the set from what follows the primary selection.
        session.selection.SelectionSet = {a.id, b.id};
        session.selection.PrimarySelection = b.id;
        return &b;
    }
};

TEST_F(Export3dsCommand, ShowsTheStoredOptionsAndTheSaveDialogThenWritesWhereTheUserChose) {
    SelectCrates();
    session.settings.Set(setting::kTextureNames, false);
    // The directory part of the last export path is where the save dialog is expected to open; the
    // file part is dropped.
    session.settings.Set(setting::kRecent3DS, dir.File("old/") + "before.3DS");
    // The function plays the user: it changes the choices in the dialog and returns true for OK or
    // false for cancel.
    ui.export3dsOptions.push_back([](Export3dsOptionsChoice& c) {
        c.values = true;
        c.centerObjects = false;
        return true;
    });
    // Chosen without an extension; .3ds is added before the path is stored and the files are
    // written.
    ui.saveFiles.push_back(dir.File("Crates"));
    EXPECT_EQ(ExportSelection3ds(session), Export3dsResult::Written);

    ASSERT_EQ(ui.export3dsOptionsShown.size(), 1u);
    // The recorded choices are those the dialog opened with, before the function above changed
    // them. Centring is therefore still on here and off in the settings below.
    EXPECT_TRUE(ui.export3dsOptionsShown[0].shortNames);
    EXPECT_FALSE(ui.export3dsOptionsShown[0].textureNames);
    EXPECT_TRUE(ui.export3dsOptionsShown[0].centerObjects);
    EXPECT_FALSE(session.settings.Get(setting::kCenterObjects));  // stored on OK
    EXPECT_TRUE(session.settings.Get(setting::kValues));
    ASSERT_EQ(ui.saveFileRequests.size(), 1u);
    const test::ScriptedUi::FileRequest& request = ui.saveFileRequests[0];
    EXPECT_EQ(request.title, "Export .3DS file");
    EXPECT_EQ(request.filter.name, "3D Studio files");
    EXPECT_EQ(request.filter.pattern, "*.3ds");
    // The suggested name is Crate-00 although Crate-01 is the primary selection.
    EXPECT_EQ(request.defaultName, "Crate-00.3ds");
    EXPECT_EQ(request.initialDirectory, dir.File("old/"));
    EXPECT_EQ(session.settings.Get(setting::kRecent3DS), dir.File("Crates.3ds"));
    // The image has its numbered name because texture names were switched off in the settings.
    // korvex.ini is there because the settings live in the same directory.
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{"korvex.ini", "Crates.3ds", "Crates.names.txt",
                                                   "00012t2.bmp", "Crates.values.txt"}));
    // The selection in set order: Crate-00 first.
    const std::vector<uint8_t> bytes = test::ReadBytes(dir.File("Crates.3ds"));
    const Chunk3ds file3ds = test::ParseFile3ds(bytes);
    const std::vector<const Chunk3ds*> nodes = file3ds.First(0xB000)->All(0xB002);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(CString3ds(bytes, nodes[0]->First(0xB011)->dataStart), "i0001");
}

TEST_F(Export3dsCommand, CancellingEitherDialogWritesNothing) {
    SelectCrates();
    // Cancelling the options ends the command, so the save dialog must not have been asked for.
    ui.export3dsOptions.push_back([](Export3dsOptionsChoice&) { return false; });
    EXPECT_EQ(ExportSelection3ds(session), Export3dsResult::Cancelled);
    EXPECT_TRUE(ui.saveFileRequests.empty());

    ui.export3dsOptions.push_back([](Export3dsOptionsChoice&) { return true; });
    // An empty path is how the scripted save dialog reports that the user cancelled.
    ui.saveFiles.push_back("");
    level.grfPath = dir.File("levels/crates.grf");
    EXPECT_EQ(ExportSelection3ds(session), Export3dsResult::Cancelled);
    EXPECT_EQ(FilesInDir(), std::set<std::string>{"korvex.ini"});  // the options were stored
    // A cancelled export must not be remembered as the last one, so this is still the value from
    // before the first export.
    EXPECT_EQ(session.settings.Get(setting::kRecent3DS), "\\");
    // No export yet: the save dialog opens in the level's folder, not at the root.
    ASSERT_EQ(ui.saveFileRequests.size(), 1u);
    EXPECT_EQ(ui.saveFileRequests[0].initialDirectory, dir.File("levels/"));

    session.selection.Clear();
    EXPECT_EQ(ExportSelection3ds(session), Export3dsResult::Cancelled);  // no dialog without a selection
    // Two is the count from the two runs above; the third call ended before it came to a dialog.
    EXPECT_EQ(ui.export3dsOptionsShown.size(), 2u);
}

TEST_F(Export3dsCommand, AFailureIsShownWithTheFileAndTheReason) {
    SelectCrates();
    ui.export3dsOptions.push_back([](Export3dsOptionsChoice&) { return true; });
    // The directory is missing, so the failure comes from the writing itself, after both dialogs
    // were answered.
    ui.saveFiles.push_back(dir.File("missing/x.3ds"));
    EXPECT_EQ(ExportSelection3ds(session), Export3dsResult::Failed);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "ERROR");
    // The message is compared up to the colon. The reason after it is not pinned, but the failed
    // check would print the whole text.
    EXPECT_EQ(ui.messages[0].text.rfind(
                  "Could not export the 3DS file: could not write '" + dir.File("missing/x.3ds") + "': ", 0),
              0u)
        << ui.messages[0].text;
}

TEST_F(Export3dsCommand, ADirectoryChosenAsTheFileIsRefused) {
    SelectCrates();
    std::filesystem::create_directory(dir.File("sub"));
    // Three spellings that lead to a directory: plain, with a trailing slash, and through its
    // parent. The message must quote the path as it was chosen, with no .3ds added to it.
    for (const std::string& chosen : {dir.File("sub"), dir.File("sub/"), dir.File("sub/..")}) {
        SCOPED_TRACE(chosen);
        // Messages pile up over the loop, so they are cleared to let each round expect exactly
        // one.
        ui.messages.clear();
        ui.export3dsOptions.push_back([](Export3dsOptionsChoice&) { return true; });
        ui.saveFiles.push_back(chosen);
        EXPECT_EQ(ExportSelection3ds(session), Export3dsResult::Failed);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text,
                  "Could not export the 3DS file: could not write '" + chosen + "': it is a directory");
    }
    EXPECT_EQ(FilesInDir(), (std::set<std::string>{"korvex.ini", "sub"}));
    // With no file inside it either, nothing was written under a made-up name such as sub/.3ds.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("sub")));
}

TEST_F(Export3dsCommand, FullObjectExportsTheBaseWithItsSubObjectsAndSelectsTheFormerPrimaryAgain) {
    Model& crate = AddModel("Crate-00", 0x12, {Material{}});
    Model& lid = AddModel("Lid-00", 0x13, {Material{}});
    // Both crates share the model, but the one named Crate-00 has the value table. The lid belongs
    // to the model as a sub-object and is not selected by the user.
    Instance& base = AddInstance("Crate-00", 1, crate);
    Instance& copy = AddInstance("Crate-01", 2, crate);
    Instance& sub = AddInstance("Lid-00", 3, lid);
    base.valueTable = &AddTable(level, "Crate-00");
    crate.subInstances = {sub.id};
    // The index is filled in by hand and marked as built, so that names can be looked up in a
    // level that was never loaded from files.
    level.NameIndex = {{"Crate-00", base.id}, {"Crate-01", copy.id}, {"Lid-00", sub.id}};
    level.nameIndexBuilt = true;
    // The user has selected the copy. The command must go from there to the base and its
    // sub-object, and the copy itself must not be in the file.
    session.selection.SelectionSet = {copy.id};
    session.selection.PrimarySelection = copy.id;
    ui.export3dsOptions.push_back([](Export3dsOptionsChoice&) { return true; });
    ui.saveFiles.push_back(dir.File("full.3ds"));
    EXPECT_EQ(ExportFullObject3ds(session), Export3dsResult::Written);

    EXPECT_EQ(ui.saveFileRequests[0].defaultName, "Crate-00.3ds");
    const std::vector<uint8_t> bytes = test::ReadBytes(dir.File("full.3ds"));
    const Chunk3ds file3ds = test::ParseFile3ds(bytes);
    const std::vector<const Chunk3ds*> nodes = file3ds.First(0xB000)->All(0xB002);
    ASSERT_EQ(nodes.size(), 2u);
    // The base comes first and its sub-object second: region indices 1 and 3, while the 2 of the
    // copy is absent.
    EXPECT_EQ(CString3ds(bytes, nodes[0]->First(0xB011)->dataStart), "i0001");
    EXPECT_EQ(CString3ds(bytes, nodes[1]->First(0xB011)->dataStart), "i0003");
    // The export works on another set of instances than the user chose, so the selection has to be
    // as before once it is done.
    EXPECT_EQ(session.selection.SelectionSet, std::set<InstanceId>{copy.id});
    EXPECT_EQ(session.selection.PrimarySelection, copy.id);
}

}  // namespace
}  // namespace korvex
