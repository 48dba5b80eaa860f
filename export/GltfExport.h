#pragma once
// GLTF 2.0 export of placed objects, for today's modelling tools: one mesh per model (one
// primitive per material, whose extras give the level's texture, opacity and bump names of its
// image), one node per instance, the colour images embedded as PNG, the
// instances' script values in the nodes' extras, the level's sun as a directional light and its
// fog colour and light direction in the scene's extras. What the viewer draws is written as the
// viewer draws it (unlit objects unlit, terrain two-sided); the objects it leaves out (triggers,
// sounds, markers, invisible instances, fences, occluders) only when asked for, under one node
// "Helpers". The game's Z-up coordinates become GLTF's Y-up by the rotation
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

struct GltfExportOptions {
    // Also the helpers (see IsGltfHelper), each a child of one node "Helpers" with its category
    // and class in its extras; without it they are left out.
    bool helpers = false;
    // The longest image side, as the load's texture detail limits it (32 to 256); 0 writes
    // every image at its full size.
    int maxTexDim = 0;
};

struct GltfExportCounts {
    size_t meshes = 0, nodes = 0, materials = 0, images = 0;
    size_t helpers = 0;         // helper nodes written
    size_t helpersLeftOut = 0;  // helpers among the instances, not written without the option
};

// The objects that the viewer does not draw as it starts (its Visibility menu shows only the
// normal objects and the terrain): the load's non-visual objects and the occluders.
bool IsGltfHelper(const Instance& instance);

// The whole file for the instances in the given order (ids that name no instance, and repeats,
// are left out). False with *error (when given) when there is nothing to export.
bool MakeGltf(const LevelDatabase& level, const std::vector<InstanceId>& instances,
              const GltfExportOptions& options, GltfContainer container, std::vector<uint8_t>& bytes,
              std::string* error = nullptr, GltfExportCounts* counts = nullptr);

// Writes the instances to path, a ".glb" or ".gltf" file by its extension, replacing it only
// once the whole file is on disk. False with *error (when given) naming the file and the reason;
// nothing is then written.
bool ExportGltf(const LevelDatabase& level, const std::vector<InstanceId>& instances, const std::string& path,
                const GltfExportOptions& options, std::string* error = nullptr,
                GltfExportCounts* counts = nullptr);

// "Export selection as glTF..." (helpers false) and "Export selection with helpers as glTF..."
// (true): the save-file dialog (proposed name: the primary's model name + ".glb"; ".glb" added
// unless the name ends in ".glb" or ".gltf"), the "RecentGLTF" path, then the file with its
// images at full size. Nothing without a primary instance; false when cancelled or after the
// failure box that names the file and the reason.
bool ExportSelectionGltf(Session& session, bool helpers = false);

// Every instance of the level, in list order.
std::vector<InstanceId> AllInstanceIds(const LevelDatabase& level);

}  // namespace korvex
