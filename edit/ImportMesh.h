#pragma once
// Importing a mesh from a glTF file as a new model of the level: an object block with its own
// ".geometry", ".mapping" and ".material" blocks, laid out as the level load reads a textured
// type-2 mesh and added to the container (every earlier handle stays good), and one base
// instance of it. The level's textures live in its own image files, which an import cannot add
// to: each glTF material takes the level texture that its names find, or stays untextured.
// Like Copy mesh, an import is not undoable; it marks the level modified.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "edit/EditResult.h"
#include "edit/TransformTools.h"
#include "formats/MeshBlocks.h"
#include "import/GltfMesh.h"

namespace korvex {

class KnownValues;
class TextureDirectory;
struct LevelDatabase;
struct Session;

// The level's names (texture, opacity, bump) of one material's image.
struct LevelTextureNames {
    std::string texture, opacity, bump;
};

// The texture names the level's materials use that find an image in its texture directory.
class LevelTextureCatalogue {
public:
    explicit LevelTextureCatalogue(const LevelDatabase& level);
    // The level names a glTF material takes: the ones the export wrote into its extras when
    // they still find an image of the level; else those of the level texture whose name, case
    // aside, is the material's, its image's or its image file's, first as a whole, then without
    // folder and extension; else those whose image is the "pid-N" image the export named it by.
    // None when nothing matches.
    std::optional<LevelTextureNames> Match(const GltfMaterialInfo& material) const;

private:
    struct Known {
        LevelTextureNames names;
        uint32_t imageKey = 0;
    };
    const LevelDatabase& level_;
    std::vector<Known> known_;
};

// What the import of one mesh would add: the three mesh blocks' contents (their handles are
// filled in as the blocks are added), one level material per part.
struct ImportedMeshBlocks {
    Geometry2Block geometry;
    std::vector<LevelTextureNames> materials;  // texture empty: untextured
    std::vector<int> untexturedFrom;           // the glTF material each untextured one came from, or -1
};
// Fails with error (naming the mesh) when the mesh has more points or faces than a level's mesh
// may have.
bool MakeImportedMeshBlocks(const LevelTextureCatalogue& textures, const GltfMeshData& mesh,
                            ImportedMeshBlocks& out, std::string& error);

// What an import is asked for.
struct ImportRequest {
    std::string file;
    std::string name;
    GltfMeshChoice choice;
    bool haveAt = false;
    Vec3 at;
    std::string valuesFile;  // the value text of the new object, or empty for none
};
// The words of a script line after "import-gltf": FILE NAME [--mesh MESH | --node NODE]
// [--at X,Y,Z] [--values FILE]. False with the refusal's text.
bool ParseImportWords(const std::vector<std::string>& words, ImportRequest& request, std::string& error);

// Runs the import: the file read and checked, the name refused as Copy mesh refuses it (asked
// again), the value text read, then the blocks, the model and its base instance made and
// selected. The instance stands where the node places it or at the point asked for, else in
// front of the camera as a warp puts it (the history's running move). Nothing changes when any
// step before the blocks refuses.
EditResult ImportGltfMesh(Session& session, UndoHistory& history, const ImportRequest& request,
                          const TerrainHeightQuery& height, const KnownValues* knownValues);
// The same for a mesh read already (the request's file only names it in messages).
EditResult ImportMesh(Session& session, UndoHistory& history, const ImportRequest& request,
                      const GltfMeshData& mesh, const TerrainHeightQuery& height,
                      const KnownValues* knownValues);

}  // namespace korvex
