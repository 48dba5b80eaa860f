#pragma once
// The game's own levels that are read or drawn in a way of their own, gathered in one table so
// that no other file compares level or object names. Each field says what differs and why.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

struct LevelQuirks {
    std::string_view name;  // the level name, exactly (the game's levels are lower case)
    // The start trigger stores the fog colour as R, G, B; the other levels store B, G, R.
    bool fogInRgbOrder = false;
    // A dusk level: the sun takes its colour from the fog and the sky dome is tinted.
    bool sunFromFog = false;
    // The level's ground lies high up: its terrain objects are drawn at groundZ and the camera
    // starts at startViewerZ.
    bool raisedGround = false;
    float groundZ = 0.0f;
    float startViewerZ = 0.0f;
    // One terrain block of the test level is a layer above its "Height" value says.
    uint32_t raisedTerrainBlock = 0;  // low 24 bits of the object handle; 0: none
    int raisedTerrainLayers = 0;
    // Objects standing on the ground that would spoil the terrain heights if stamped into it:
    // object block numbers (bit 31 is added) and placement record indices.
    std::vector<uint32_t> offTerrainModelBlocks;
    std::vector<uint32_t> offTerrainRegionIndices;
    int offTerrainRow = 0;  // the row's number in the table (0: the row of every other level)
    // One face of one sea object dips into the land beside it; it is left out of the ground.
    int seaFaceLeftOutRegionIndex = -1;  // placement record index; -1: none
    int seaFaceLeftOut = -1;             // face number in the sea object's model
};

// The table's row for the level, or a row of no quirks for any other name.
const LevelQuirks& QuirksOf(std::string_view levelName);

// An object the game places at the player's side that never counts as ground, on any level.
constexpr std::string_view kNeverOnTerrainInstance = "Imke";

}  // namespace korvex
