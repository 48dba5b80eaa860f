#pragma once
// The later actions that the terrain answers: "Re-generate terrain" and the ground height that
// walking mode (and the move tools) ask for. Everything else keeps the defaults.

#include <optional>

#include "app/Commands.h"
#include "render/Renderer.h"

namespace korvex::shell {

class TerrainActions : public LaterActions {
public:
    explicit TerrainActions(Renderer& renderer) : renderer_(renderer) {}

    void Run(Action action) override {
        if (action == Action::RegenerateTerrain) renderer_.terrain.RegenerateTerrain();
    }
    std::optional<float> TerrainHeightAt(float x, float y) override {
        if (!renderer_.terrain.Exists()) return std::nullopt;
        return renderer_.terrain.TerrainHeightAt(x, y);
    }

private:
    Renderer& renderer_;
};

}  // namespace korvex::shell
