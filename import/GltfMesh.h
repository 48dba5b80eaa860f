#pragma once
// Reading one mesh out of a glTF 2.0 file for the import: its triangles in the level's axes, the
// materials they use as the file names them, and, when a node was asked for, where that node
// places the mesh. A glTF file is outside input: only its own embedded data and files in its
// own folder are read (no other paths, no "..", no URLs), images are never decoded, and every
// count and index is checked against the data before it is used. A file that fails any check
// gives an error naming the file and the reason, and nothing else.
//
// glTF's Y-up axes become the level's Z-up ones by (x, y, z) -> (x, -z, y), the inverse of the
// export's turn; texture coordinates are taken as they are, as the export writes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "math/Quat.h"
#include "math/Vec3.h"

namespace korvex {

// The most points, and the most triangles, one imported mesh may have: the level's meshes are
// exported to formats whose counts are 16-bit.
constexpr size_t kMaxImportPoints = 65535;
constexpr size_t kMaxImportTriangles = 65535;

// A material of the file, as the import matches it against the level's textures.
struct GltfMaterialInfo {
    std::string name;  // the material's own name; empty when it has none
    // The level's material names the export writes into the material's extras ("texture",
    // "opacity", "bump"); hasLevelNames when "texture" is there as a text.
    bool hasLevelNames = false;
    std::string texture, opacity, bump;
    // The base colour texture's image: its name, and the file name of its URI (without the
    // folder, URI escapes decoded) when it is an outside file; empty when there is none.
    bool hasBaseColourTexture = false;
    std::string imageName, imageFile;
    float baseColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// One primitive of the mesh as triangles, in the level's axes.
struct GltfMeshPart {
    int material = -1;  // index into GltfMeshData::materials; -1 for glTF's default material
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;  // one per position; smooth ones made when the file has none
    std::vector<float> uvs;     // u, v per position; zeros when the file has none
    bool hasUvs = false;
    std::vector<uint32_t> triangles;  // three position indices per triangle, in the file's order
};

// Where a node puts the mesh: the instance's placement, in the level's axes. A scale that is
// not the same along all three axes (or a shear, or a mirror) is baked into the part's
// vertices instead, so the placement keeps a rotation and one uniform scale.
struct GltfPlacement {
    Vec3 position;
    Quat rotation;
    float scale = 1.0f;
};

struct GltfMeshData {
    std::string meshName;
    std::vector<GltfMeshPart> parts;          // one per primitive drawn as triangles, file order
    std::vector<GltfMaterialInfo> materials;  // every material of the file, in file order
    bool fromNode = false;                    // placement holds the node's
    GltfPlacement placement;
    std::vector<std::string> notes;  // what was left out (points, lines), for the user
};

// Which mesh to read: by mesh name, by node name (the node's mesh, placed as the node's
// transform from the scene's root places it), or, with neither, the file's only mesh.
struct GltfMeshChoice {
    std::string mesh;
    std::string node;
};

// Reads the chosen mesh from a ".glb" or ".gltf" file (told apart by their first bytes, not the
// name). False with error ("FILE: reason") when the file cannot be read, is not glTF, breaks a
// rule above, names no such mesh or node, holds several meshes and none was chosen (the error
// lists their names), has no triangles, or has more points or triangles than the limits.
bool ReadGltfMesh(const std::string& path, const GltfMeshChoice& choice, GltfMeshData& out,
                  std::string& error);

// The same for a file's bytes; outside files are looked for in folder (none when empty).
// displayName names the file in errors.
bool ReadGltfMeshFromMemory(const std::vector<uint8_t>& bytes, const std::string& folder,
                            const std::string& displayName, const GltfMeshChoice& choice, GltfMeshData& out,
                            std::string& error);

// The names of the file's meshes in file order (an unnamed one as "mesh N", N from 0), for a
// choice; false with error as above.
bool ListGltfMeshes(const std::string& path, std::vector<std::string>& names, std::string& error);

}  // namespace korvex
