// Every model of the demo level exported alone as glTF, imported under a new name, the level
// saved and loaded again: the new models have the source's triangles and textures.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "edit/EditController.h"
#include "edit/ImportMesh.h"
#include "export/GltfExport.h"
#include "import/GltfMesh.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

bool Near(const Vec3& a, const Vec3& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

// The faces the export writes of a model: all but those of a hidden material (unless every
// face is), grouped as the export groups them by glTF material, in face order within a group.
std::vector<const Face*> ExportedFaces(const Model& model) {
    const bool drawAll = model.materials.size() == 1 && model.materials[0].hidden;
    std::vector<const Face*> out;
    for (const Face& face : model.faces) {
        const Material& m = model.materials[static_cast<size_t>(face.material)];
        if (m.hidden && !drawAll) continue;
        out.push_back(&face);
    }
    return out;
}

class ImportRoundTrip : public test::DemoEditing {};

TEST_F(ImportRoundTrip, EveryModelExportedAndImportedComesBackWithItsTrianglesAndTextures) {
    // One instance of each model, and what its import is called.
    std::map<std::string, std::string> importedAs;  // source model -> new name
    std::vector<std::pair<std::string, InstanceId>> sources;
    for (const auto& model : level.models) {
        for (const auto& instance : level.instances) {
            if (instance->model != model.get() || model->faces.empty()) continue;
            sources.emplace_back(model->name, instance->id);
            break;
        }
    }
    ASSERT_GT(sources.size(), 50u);
    GltfExportOptions options;
    options.helpers = true;
    size_t n = 0;
    for (const auto& [modelName, id] : sources) {
        SCOPED_TRACE(modelName);
        std::vector<uint8_t> bytes;
        std::string error;
        if (!MakeGltf(level, {id}, options, GltfContainer::Binary, bytes, &error)) {
            // Only a model of which no face is drawn has nothing to export.
            EXPECT_TRUE(ExportedFaces(*level.Find(id)->model).empty()) << error;
            continue;
        }
        GltfMeshData mesh;
        ASSERT_TRUE(ReadGltfMeshFromMemory(bytes, "", modelName + ".glb", {}, mesh, error)) << error;
        ImportRequest request;
        request.file = modelName + ".glb";
        request.name = "Imported" + std::to_string(n++);
        request.haveAt = true;
        const EditResult result = edits.Apply([&] {
            return ImportMesh(session, edits.history(), request, mesh, edits.context().height, nullptr);
        });
        ASSERT_EQ(result.status, EditResult::Status::Done) << result.refusal.text;
        importedAs[modelName] = request.name;
    }

    test::ScriptedUi otherUi;
    Session reloaded{otherUi, Settings("unused.ini")};
    ASSERT_TRUE(test::ReloadSmallDemo(level, reloaded));

    for (const auto& [modelName, newName] : importedAs) {
        SCOPED_TRACE(modelName);
        Model* sourceModel = nullptr;
        for (const auto& m : level.models)
            if (m->name == modelName) sourceModel = m.get();
        ASSERT_NE(sourceModel, nullptr);
        const Instance* imported = FindInstanceByName(reloaded.level, newName);
        ASSERT_NE(imported, nullptr);
        ASSERT_NE(imported->model, nullptr);
        const Model& copy = *imported->model;
        const std::vector<const Face*> faces = ExportedFaces(*sourceModel);
        ASSERT_EQ(copy.faces.size(), faces.size());
        for (size_t f = 0; f < faces.size(); ++f) {
            const Material& from = sourceModel->materials[static_cast<size_t>(faces[f]->material)];
            const Material& to = copy.materials[static_cast<size_t>(copy.faces[f].material)];
            EXPECT_EQ(to.hasTexture, from.hasTexture) << "face " << f;
            if (from.hasTexture) {
                EXPECT_EQ(to.textureName, from.textureName) << "face " << f;
            }
            for (int k = 0; k < 3; ++k) {
                const Vertex& a = sourceModel->vertices[faces[f]->v[k]];
                const Vertex& b = copy.vertices[copy.faces[f].v[k]];
                EXPECT_TRUE(Near(a.position, b.position, 1e-5f)) << "face " << f << " corner " << k;
                Vec3 na = a.normal;
                Normalize(na);
                EXPECT_TRUE(Near(na, b.normal, 1e-5f)) << "face " << f << " corner " << k;
                if (from.hasTexture) {
                    EXPECT_NEAR(a.uv[0], b.uv[0], 1e-6f) << "face " << f << " corner " << k;
                    EXPECT_NEAR(a.uv[1], b.uv[1], 1e-6f) << "face " << f << " corner " << k;
                }
            }
        }
        // The source is untouched.
        const Model* reloadedSource = nullptr;
        for (const auto& m : reloaded.level.models)
            if (m->name == modelName) reloadedSource = m.get();
        ASSERT_NE(reloadedSource, nullptr);
        ASSERT_EQ(reloadedSource->faces.size(), sourceModel->faces.size());
        for (size_t v = 0; v < sourceModel->vertices.size(); ++v)
            EXPECT_EQ(reloadedSource->vertices[v].position, sourceModel->vertices[v].position);
    }
}

}  // namespace
}  // namespace korvex
