#pragma once
// Building a Model from an object block and the ".geometry", ".mapping" and ".material"
// blocks it points to, with its materials resolved against the level's texture directory.
//
// Blocks shorter than their counts say are never read past. Such a block counts as missing:
// a short ".material" block gives the one default material, a short ".mapping" block counts
// as no mapping (so also no materials), a short ".geometry" block gives no geometry. Faces
// never name a vertex outside the model's vertex array, and material indices always name
// one of the model's materials.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/MeshBlocks.h"
#include "level/Scene.h"

namespace korvex {

struct Session;
class BlockContainer;
class TextureDirectory;

// The model of the object block, built on the first call and shared afterwards (a later
// diffuse value does not matter). Null when the handle names no object block.
Model* LoadModel(Session& session, BlockHandle handle, float diffuse);

// Fills an empty model from the object block at handle. Always completes.
void BuildModel(Session& session, Model& model, BlockHandle handle, float diffuse);

// The triangles of a polygon with corners 0 .. k-1, as k - 2 triples of corner positions
// (none for k < 3): for k = 4 (0, 1, 3), (1, 2, 3); for k = 5 (0, 1, 4), (1, 3, 4), (1, 2, 3).
template <typename Emit>
void ForEachPolygonTriangle(uint32_t k, Emit&& emit) {
    if (k < 3) return;
    const uint32_t h = (k - 1) / 2;
    for (uint32_t m = 0;; ++m) {
        emit(m, m + 1, k - 1 - m);
        if (m + 1 < h || k % 2 == 0) emit(m + 1, k - 2 - m, k - 1 - m);
        if (m + 1 >= h) break;
    }
}

// The material block that the object block's mapping names; none without a mapping, or
// when a block on the way is missing or short.
std::optional<MaterialBlock> MaterialBlockOfObject(const BlockContainer& grf, BlockHandle objectHandle);

struct ResolvedImage {
    int index = -1;
    bool transparent = false;
};
// The directory image of a material with texture name a, opacity name b and bump name c,
// under the directory's lookup limit in force: keys with the diffuse value first (bump name,
// then opacity name), then any diffuse value. Without the bump-map retry.
std::optional<ResolvedImage> ResolveMaterialImage(const TextureDirectory& directory, float diffuse,
                                                  std::string_view a, std::string_view b, std::string_view c);

// Sets alphaTextured, hasBumpMaps and every material's clamp from the built faces.
void AnalyseMaterials(Model& model);

}  // namespace korvex
