// Bytes are a glTF file that the import reads from memory, with no folder for outside files:
// once as they are (a .glb or a .gltf), and once as the JSON chunk of a .glb whose binary chunk
// is the fixed one of fuzz/GltfImportInput.h, with no choice and with the node "node". A read
// either fails with a message that names the file, or gives a mesh within the limits: every
// index inside its part, one normal and one uv pair per point, every number finite, a finite
// placement of positive scale.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/GltfImportInput.h"
#include "fuzz/TinyLevels.h"
#include "import/GltfMesh.h"

using namespace korvex;

namespace {

using fuzzing::Check;

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void ReadAndCheck(const std::vector<uint8_t>& bytes, const GltfMeshChoice& choice) {
    GltfMeshData mesh;
    std::string error;
    if (!ReadGltfMeshFromMemory(bytes, "", "fuzz.glb", choice, mesh, error)) {
        Check(error.compare(0, 8, "fuzz.glb") == 0 && error.size() > 9);
        Check(mesh.parts.empty());
        return;
    }
    Check(error.empty() && !mesh.parts.empty());
    size_t points = 0, triangles = 0;
    for (const GltfMeshPart& part : mesh.parts) {
        const size_t count = part.positions.size();
        points += count;
        triangles += part.triangles.size() / 3;
        Check(part.normals.size() == count && part.uvs.size() == 2 * count);
        Check(!part.triangles.empty() && part.triangles.size() % 3 == 0);
        Check(part.material >= -1 && part.material < static_cast<int>(mesh.materials.size()));
        for (uint32_t index : part.triangles) Check(index < count);
        for (size_t i = 0; i < count; ++i) {
            Check(Finite(part.positions[i]) && Finite(part.normals[i]));
            Check(Length(part.normals[i]) > 0.0f);
            Check(std::isfinite(part.uvs[2 * i]) && std::isfinite(part.uvs[2 * i + 1]));
        }
    }
    Check(points <= kMaxImportPoints && triangles <= kMaxImportTriangles);
    const GltfPlacement& p = mesh.placement;
    Check(Finite(p.position) && std::isfinite(p.rotation.x) && std::isfinite(p.rotation.y) &&
          std::isfinite(p.rotation.z) && std::isfinite(p.rotation.w));
    Check(std::isfinite(p.scale) && p.scale > 0.0f);
    for (const GltfMaterialInfo& material : mesh.materials)
        for (float c : material.baseColour) Check(c >= 0.0f && c <= 1.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAndCheck(std::vector<uint8_t>(data, data + size), {});
    const std::vector<uint8_t> glb = fuzzing::GlbWithImportBin(data, size);
    ReadAndCheck(glb, {});
    ReadAndCheck(glb, {"", "node"});
    return 0;
}
