/*
 * Imports small hand-built glTF meshes into the demo level and checks what the level then holds.
 * The mesh data is made in memory, so the tests cover the step from parsed mesh to level blocks,
 * model and instance, and not the reading of a .glb file. Imports go through the edit controller,
 * as other edits do, and geometry is compared as a flat list of triangle corners on both sides.
 * Further tests cover refusals, the matching of materials to the level's textures, value tables
 * from a text file and the parsing of the script line's words.
 */
#include "edit/ImportMesh.h"

#include <gtest/gtest.h>

#include "edit/EditController.h"
#include "formats/BlockContainer.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// A square of two triangles in the XY plane, lifted by z, with its own normals and uvs.
GltfMeshPart Square(int material, float z) {
    GltfMeshPart part;
    part.material = material;
    part.positions = {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}};
    // The tilted normals have unit length (0.36 + 0.64 = 1), so normalising them should change
    // nothing of note, and they differ between corners so that a mix-up shows.
    part.normals = {{0, 0, 1}, {0, 0.6f, 0.8f}, {0, 0, 1}, {0.6f, 0, 0.8f}};
    // Two floats per vertex: vertex i has its u at 2i and its v at 2i + 1. The last pair, (0.25,
    // 0.75), is off the square's corner so that swapped or flipped uvs are noticed.
    part.uvs = {0, 0, 1, 0, 1, 1, 0.25f, 0.75f};
    part.hasUvs = true;
    // Both triangles use the diagonal 0-2, so four vertices make six corners.
    part.triangles = {0, 1, 2, 0, 2, 3};
    return part;
}

// One corner of a triangle with its values resolved. Comparing corners leaves the import free to
// split, merge or reorder vertices, as long as the triangles look the same.
struct Corner {
    Vec3 position, normal;
    float u, v;
};

// The model's triangles, corner by corner, in face order.
std::vector<Corner> Corners(const Model& model) {
    std::vector<Corner> out;
    for (const Face& face : model.faces)
        for (uint32_t v : face.v) {
            const Vertex& vertex = model.vertices[v];
            out.push_back({vertex.position, vertex.normal, vertex.uv[0], vertex.uv[1]});
        }
    return out;
}

// The same list for the source mesh. A part's indices count from its own first vertex, so they are
// resolved part by part; two squares give twelve corners. Each part needs normals and uvs for the
// vertices it uses.
std::vector<Corner> Corners(const GltfMeshData& mesh) {
    std::vector<Corner> out;
    for (const GltfMeshPart& part : mesh.parts)
        for (uint32_t i : part.triangles)
            out.push_back({part.positions[i], part.normals[i], part.uvs[2 * i], part.uvs[2 * i + 1]});
    return out;
}

void ExpectSameCorners(const std::vector<Corner>& a, const std::vector<Corner>& b) {
    // Ends this helper before the loop could read past the shorter list; the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        // Exact comparison, with no tolerance: neither the import nor a save and load may change a
        // float.
        EXPECT_EQ(a[i].position, b[i].position) << i;
        EXPECT_EQ(a[i].normal, b[i].normal) << i;
        EXPECT_EQ(a[i].u, b[i].u) << i;
        EXPECT_EQ(a[i].v, b[i].v) << i;
    }
}

class ImportMesh : public test::DemoEditing {
protected:
    // The crate's own level names, as the export writes them into its material's extras.
    GltfMaterialInfo CrateByLevelNames() {
        // The material's name is made useless on purpose, so a match can come only from the level
        // names.
        const Material& crate = Named("Crate-01").model->materials[0];
        GltfMaterialInfo info;
        info.name = "whatever Blender calls it";
        info.hasLevelNames = true;
        info.texture = crate.textureName;
        info.opacity = crate.opacityName;
        info.bump = crate.bumpName;
        return info;
    }

    // One part finds a texture of the level, the other has just a colour. The colour's parts are
    // exact in binary, so they can be compared with ==. The second square lies at z = 2, which
    // tells the parts apart.
    GltfMeshData TwoSquares() {
        GltfMeshData mesh;
        mesh.meshName = "Hut";
        mesh.materials.push_back(CrateByLevelNames());
        GltfMaterialInfo plain;
        plain.name = "Plaster";
        plain.baseColour[0] = 0.25f;
        plain.baseColour[1] = 0.5f;
        plain.baseColour[2] = 0.75f;
        mesh.materials.push_back(plain);
        mesh.parts.push_back(Square(0, 0.0f));
        mesh.parts.push_back(Square(1, 2.0f));
        return mesh;
    }

    // Runs the import inside the controller's Apply, as a command would run. The request is taken
    // by value, so the default file name stays in here.
    EditResult Import(const GltfMeshData& mesh, ImportRequest request) {
        if (request.file.empty()) request.file = "hut.glb";
        return edits.Apply([&] {
            // The namespace is needed: inside this fixture the plain name ImportMesh means the
            // class.
            return korvex::ImportMesh(session, edits.history(), request, mesh, edits.context().height,
                                      nullptr);
        });
    }

    static ImportRequest As(const std::string& name) {
        ImportRequest request;
        request.name = name;
        return request;
    }
};

TEST_F(ImportMesh, ANewModelInTheLevelsOwnBlocksThatLoadsBackWithTheSameTriangles) {
    const GltfMeshData mesh = TwoSquares();
    // Both are taken before the import, to show afterwards that blocks were only appended.
    const uint32_t blocksBefore = level.grf.BlockCount();
    const BlockHandle crateHandle = Named("Crate-01").objectHandle;
    ImportRequest request = As("Hut");
    request.haveAt = true;
    request.at = {3, 4, 5};
    const EditResult result = Import(mesh, request);
    ASSERT_EQ(result.status, EditResult::Status::Done) << result.refusal.text;

    // Four blocks added behind the others: every earlier handle finds what it found.
    EXPECT_EQ(level.grf.BlockCount(), blocksBefore + 4);
    EXPECT_EQ(Named("Crate-01").objectHandle, crateHandle);
    Instance& hut = Named("Hut");
    ASSERT_NE(hut.model, nullptr);
    EXPECT_EQ(hut.model->name, "Hut");
    EXPECT_EQ(hut.model->geometryType, 2);
    EXPECT_EQ(hut.position, (Vec3{3, 4, 5}));
    // The new object becomes the primary selection.
    EXPECT_EQ(session.selection.PrimarySelection, hut.id);
    ExpectSameCorners(Corners(*hut.model), Corners(mesh));
    ASSERT_EQ(hut.model->materials.size(), 2u);
    EXPECT_TRUE(hut.model->materials[0].hasTexture);
    // The same index as the crate's: the import refers to the level's texture and does not add
    // one.
    EXPECT_EQ(hut.model->materials[0].pidIndex, Named("Crate-01").model->materials[0].pidIndex);
    EXPECT_FALSE(hut.model->materials[1].hasTexture);
    EXPECT_EQ(hut.model->materials[1].colour[2], 0.75f);
    // Not undoable, as Copy mesh is not; the level is to be saved.
    EXPECT_TRUE(level.LevelModified);
    EXPECT_FALSE(edits.history().CanUndo());
    // Only the material without a texture earns a note; the one that found the crate's texture is
    // not mentioned.
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].text.find("'Plaster'"), std::string::npos) << result.notes[0].text;

    // Saved and loaded again: the same triangles and textures, and the crate as it was.
    test::ScriptedUi otherUi;
    // A second session with its own UI, so what is checked below comes from the saved data and not
    // from the first session's objects.
    Session reloaded{otherUi, Settings("unused.ini")};
    ASSERT_TRUE(test::ReloadSmallDemo(level, reloaded));
    Instance* again = FindInstanceByName(reloaded.level, "Hut");
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->model, nullptr);
    EXPECT_EQ(again->position, (Vec3{3, 4, 5}));
    // Compared with the source mesh itself, so the whole way through import, save and load must
    // keep the floats.
    ExpectSameCorners(Corners(*again->model), Corners(mesh));
    EXPECT_TRUE(again->model->materials[0].hasTexture);
    EXPECT_EQ(again->model->materials[0].textureName, hut.model->materials[0].textureName);
    EXPECT_FALSE(again->model->materials[1].hasTexture);
    const Instance* crate = FindInstanceByName(reloaded.level, "Crate-01");
    ASSERT_NE(crate, nullptr);
    ExpectSameCorners(Corners(*crate->model), Corners(*Named("Crate-01").model));
}

TEST_F(ImportMesh, WithoutAPlaceTheObjectStandsInFrontOfTheCameraAsAWarpPutsIt) {
    const EditResult result = Import(TwoSquares(), As("Hut"));
    ASSERT_EQ(result.status, EditResult::Status::Done) << result.refusal.text;
    const Instance& hut = Named("Hut");
    const Vec3& eye = session.viewer.ViewerPosition;
    // Shows only that the object is not put on top of the camera; the exact place is left open.
    EXPECT_GT(Distance(hut.position, eye), 0.5f);
    // The warp is the history's running move: it can be undone, the mesh cannot.
    edits.CommitPending();
    EXPECT_TRUE(edits.history().CanUndo());
}

TEST_F(ImportMesh, RefusalsChangeNothing) {
    GltfMeshData tooBig;
    tooBig.meshName = "Mountain";
    GltfMeshPart part;
    // One point over the limit: 65535 + 1 gives the 65536 in the expected text. The one triangle
    // uses just three of them, so it is the points present that count, not those used.
    part.positions.resize(kMaxImportPoints + 1);
    for (size_t i = 0; i < part.positions.size(); ++i) part.positions[i] = {static_cast<float>(i), 0, 0};
    // Normals and uvs are filled to the same length, so the part is consistent apart from its
    // size.
    part.normals.assign(part.positions.size(), Vec3{0, 0, 1});
    part.uvs.assign(2 * part.positions.size(), 0.0f);
    part.triangles = {0, 1, 2};
    tooBig.parts.push_back(part);

    struct Case {
        const char* what;
        GltfMeshData mesh;
        std::string name;
        std::string valuesFile;
        const char* refusal;
        // True where another name could help, so the caller may prompt again; false for a mesh
        // that is too big or a bad values file, which no name would cure.
        bool askAgain;
    };
    test::TempDir dir;
    test::WriteBytes(dir.File("bad.txt"), {'n', 'o', ' ', 'b', 'r', 'a', 'c', 'e'});
    // The long name has 65 characters, one more than the 64 allowed. Fence is refused here for
    // lack of values; with a value table the same name is accepted, as the values test further
    // down shows.
    const Case cases[] = {
        {"an instance's name", TwoSquares(), "Crate-01", "", "Instance with that name already exists", true},
        {"a mesh's name", TwoSquares(), "Crate-00x", "", "", true},
        {"a hidden name", TwoSquares(), "$Hut", "", "does not draw", true},
        {"no name", TwoSquares(), "", "", "needs a name", true},
        {"a name longer than a mesh's", TwoSquares(), std::string(65, 'h'), "", "at most 64 characters",
         true},
        {"a physics name without values", TwoSquares(), "Fence", "", "does not draw", true},
        {"too many points", tooBig, "Mountain", "", "'Mountain' has 65536 points", false},
        {"values that are not a table", TwoSquares(), "Hut", dir.File("bad.txt"), "is not a value table",
         false},
        {"values that are not there", TwoSquares(), "Hut", dir.File("none.txt"), "Cannot read", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = c.name;
        // This row's name is read from the level: it is that of Crate-01's model, which shows that
        // mesh names are taken as well as instance names.
        if (name == "Crate-00x") name = Named("Crate-01").model->name;
        // Counted anew for each row. Blocks, instances and models are all compared, since an
        // import that stopped halfway could leave one of them behind.
        const uint32_t blocks = level.grf.BlockCount();
        const size_t instances = level.instances.size(), models = level.models.size();
        ImportRequest request = As(name);
        request.valuesFile = c.valuesFile;
        const EditResult result = Import(c.mesh, request);
        ASSERT_TRUE(result.Refused());
        EXPECT_NE(result.refusal.text.find(c.refusal), std::string::npos) << result.refusal.text;
        EXPECT_EQ(result.askAgain, c.askAgain);
        EXPECT_EQ(level.grf.BlockCount(), blocks);
        EXPECT_EQ(level.instances.size(), instances);
        EXPECT_EQ(level.models.size(), models);
        // The flag is not reset between rows, so a row that set it would make the later ones fail
        // too.
        EXPECT_FALSE(level.LevelModified);
    }
}

TEST_F(ImportMesh, MaterialsFindTheLevelsTexturesByTheirNames) {
    // Built once from the level and then asked about each material.
    const LevelTextureCatalogue catalogue(level);
    const Material& crate = Named("Crate-01").model->materials[0];
    auto named = [](std::string name, std::string image = {}, std::string file = {}) {
        GltfMaterialInfo info;
        info.name = std::move(name);
        info.imageName = std::move(image);
        info.imageFile = std::move(file);
        return info;
    };
    // The level names come first but lead to a texture the level does not have, so the material's
    // own name must find it.
    GltfMaterialInfo staleNames = named("textures\\crate.TGA");
    staleNames.hasLevelNames = true;
    staleNames.texture = "textures\\gone.tga";
    struct Case {
        const char* what;
        GltfMaterialInfo material;
        bool found;
    };
    // The rows that match show that case, folder and extension do not count: Crate and Crate.png
    // both find the crate's texture. An image called pid- and a number is looked up by that index
    // instead.
    const Case cases[] = {
        {"the export's extras", CrateByLevelNames(), true},
        {"the whole name in another case", named("TEXTURES\\CRATE.TGA"), true},
        {"the bare name of the material", named("Crate"), true},
        {"the image's name", named("Material.001", "crate"), true},
        {"the image file's name", named("", "", "Crate.png"), true},
        {"the export's image name", named("", "pid-" + std::to_string(crate.pidIndex)), true},
        {"extras that find nothing fall back on the names", staleNames, true},
        {"nothing alike", named("Obsidian", "obsidian", "obsidian.png"), false},
        {"a pid number past the directory", named("", "pid-99999"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<LevelTextureNames> names = catalogue.Match(c.material);
        // Stops at the first wrong row, found or not.
        ASSERT_EQ(names.has_value(), c.found);
        if (names) {
            // Finding some texture is not enough; it must be the crate's.
            EXPECT_EQ(names->texture, crate.textureName);
        }
    }
}

TEST_F(ImportMesh, ValuesComeFromTheirTextAndNameTheNewModel) {
    test::TempDir dir;
    // The group has another name than the object, to show that the import renames the table after
    // the new instance.
    const std::string text =
        "group Whatever = {\n    string Class = \"CInstance\"\n    bool Visible = true\n}\n";
    test::WriteBytes(dir.File("values.txt"), std::vector<uint8_t>(text.begin(), text.end()));
    ImportRequest request = As("Fence");
    request.valuesFile = dir.File("values.txt");
    const EditResult result = Import(TwoSquares(), request);
    ASSERT_EQ(result.status, EditResult::Status::Done) << result.refusal.text;
    const Instance& fence = Named("Fence");
    ASSERT_NE(fence.valueTable, nullptr);
    EXPECT_EQ(fence.valueTable->name, "Fence");
    // The value itself has to arrive too, not just a table with the right name.
    const ValueNode* visible = fence.valueTable->FindChild("Visible");
    ASSERT_NE(visible, nullptr);
    EXPECT_TRUE(visible->BoolValue());
}

TEST(ImportWords, ReadAsTheScriptLineGivesThem) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
        const char* error;
    };
    // The accepted lines come first. For the others, error is a part of the message and not the
    // whole of it, and --at is tried with too few numbers, too many and none.
    const Case cases[] = {
        {{"hut.glb", "Hut"}, true, ""},
        {{"hut.glb", "Hut", "--mesh", "Roof", "--at", "1,-2.5,3", "--values", "v.txt"}, true, ""},
        {{"hut.glb"}, false, "takes the file and the new object's name"},
        {{"hut.glb", "Hut", "--mesh", "A", "--node", "B"}, false, "not both"},
        {{"hut.glb", "Hut", "--at", "1,2"}, false, "--at must be X,Y,Z"},
        {{"hut.glb", "Hut", "--at", "1,2,3,4"}, false, "--at must be X,Y,Z"},
        {{"hut.glb", "Hut", "--at"}, false, "needs a value"},
        {{"hut.glb", "Hut", "extra"}, false, "is not an import option"},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so no option or message is carried over from the line before.
        ImportRequest request;
        std::string error;
        EXPECT_EQ(ParseImportWords(c.words, request, error), c.ok) << c.words.size();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    ImportRequest request;
    std::string error;
    // The loop sees only success and messages; this parse checks where the words end up. The minus
    // in 1,-2.5,3 belongs to the number and does not start an option.
    ASSERT_TRUE(ParseImportWords({"hut.glb", "Hut", "--mesh", "Roof", "--at", "1,-2.5,3"}, request, error));
    EXPECT_EQ(request.file, "hut.glb");
    EXPECT_EQ(request.name, "Hut");
    EXPECT_EQ(request.choice.mesh, "Roof");
    EXPECT_TRUE(request.haveAt);
    EXPECT_EQ(request.at, (Vec3{1, -2.5f, 3}));
}

}  // namespace
}  // namespace korvex
