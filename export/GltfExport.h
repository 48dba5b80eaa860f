#pragma once
// GLTF 2.0 export of placed objects, for today's modelling tools: one mesh per model (one
// primitive per material), one node per instance, the colour images embedded as PNG, the
// instances' script values in the nodes' extras and the level's fog colour and light direction
// in the scene's extras. The game's Z-up coordinates become GLTF's Y-up by the rotation
// (x, y, z) -> (x, z, -y), applied to vertex positions, normals and node transforms alike, so
// every node carries the instance's own placement and importers that turn Y-up back into Z-up
// (Blender) show the level's numbers unchanged.

#include <optional>
#include <string>
#include <vector>

#include "level/Scene.h"

namespace korvex {

struct LevelDatabase;
struct Session;

// A ".glb" file holds the JSON and one binary chunk; a ".gltf" file is JSON alone, its buffer
// embedded as a base64 data URI, so either export is one self-contained file.
enum class GltfContainer { Binary, Json };

// By the path's extension (".glb" or ".gltf", in any letter case); none for any other.
std::optional<GltfContainer> GltfContainerForPath(const std::string& path);

struct GltfExportCounts {
    size_t meshes = 0, nodes = 0, materials = 0, images = 0;
};

// The whole file for the instances in the given order (ids that name no instance, and repeats,
// are left out). False with *error (when given) when there is nothing to export.
bool MakeGltf(const LevelDatabase& level, const std::vector<InstanceId>& instances, GltfContainer container,
              std::vector<uint8_t>& bytes, std::string* error = nullptr, GltfExportCounts* counts = nullptr);

// Writes the instances to path, a ".glb" or ".gltf" file by its extension, replacing it only
// once the whole file is on disk. False with *error (when given) naming the file and the reason;
// nothing is then written.
bool ExportGltf(const LevelDatabase& level, const std::vector<InstanceId>& instances, const std::string& path,
                std::string* error = nullptr, GltfExportCounts* counts = nullptr);

// "Export selection as glTF...": the save-file dialog (proposed name: the primary's model name
// + ".glb"; ".glb" added unless the name ends in ".glb" or ".gltf"), the "RecentGLTF" path,
// then the file. Nothing without a primary instance; false when cancelled or after the failure
// box that names the file and the reason.
bool ExportSelectionGltf(Session& session);

// Every instance of the level, in list order.
std::vector<InstanceId> AllInstanceIds(const LevelDatabase& level);

}  // namespace korvex
