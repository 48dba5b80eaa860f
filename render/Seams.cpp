// The steps of the terrain and the shadows inside the frame and the scene. Until those exist,
// the terrain objects are drawn as meshes and nothing is shadowed.
#include "render/Renderer.h"

namespace korvex {

void Renderer::UpdateTerrain() {}

void Renderer::UpdateNearInstances() {}

void Renderer::DrawTerrain() {
    DrawTerrainObjects();
}

void Renderer::DrawShadowedInstance(Instance& instance) {
    if (instance.model) DrawModelCached(*instance.model);
}

}  // namespace korvex
