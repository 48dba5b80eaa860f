#pragma once
// The later action that the terrain renderer answers: "Re-generate terrain" (the heights walking
// mode and the move tools ask for are the session's own). Everything else keeps the defaults.

#include "app/Commands.h"
#include "render/Renderer.h"

namespace korvex::shell {

class TerrainActions : public LaterActions {
public:
    explicit TerrainActions(Renderer& renderer) : renderer_(renderer) {}

    void Run(Action action) override {
        if (action == Action::RegenerateTerrain) renderer_.terrain.RegenerateTerrain();
    }

private:
    Renderer& renderer_;
};

}  // namespace korvex::shell
