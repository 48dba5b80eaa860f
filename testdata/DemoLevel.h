#pragma once
// A generated demo level: the four files of a small but complete level (terrain, sky, light, fog,
// player start, scripted objects of every class the loader treats specially, sub-object
// assemblies, magnets, joints, triggers, textures of every stored form), or a large stress level
// (15,000 instances), or a huge one (the large level's area with 60,000 instances).
// The content depends only on the options, so a seed always gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

// Not one of the level names the loader treats specially.
constexpr const char* kDemoLevelName = "korvexdemo";

struct DemoOptions {
    uint32_t seed = 1;
    // Huge: the large level's ground with four times its bulk placements.
    enum class Scale { Small, Large, Huge } scale = Scale::Small;
};

struct DemoLevelStats {
    size_t placements = 0;    // records of the ".region" block
    size_t objectBlocks = 0;  // blocks of the object type
    size_t triangles = 0;     // triangles of all object blocks' meshes, as the model build makes them
    size_t images = 0;        // directory entries, reduced copies included
    size_t textures = 0;      // directory entries of size level 0
    size_t valueEntries = 0;  // entries of the ".valuetable" block
};

struct DemoLevelFiles {
    std::string levelName;
    std::vector<uint8_t> grf, scn, pid, swp;
    DemoLevelStats stats;
};

// The file names of a level in a directory: name.grf, name.scn, name-130.pid, name-130.swp.
struct DemoLevelPaths {
    std::string grf, scn, pid, swp;
};
DemoLevelPaths DemoLevelPathsIn(const std::string& dir, const std::string& levelName = kDemoLevelName);

// The demo's files in memory.
DemoLevelFiles MakeDemoLevelFiles(const DemoOptions& options);

// Writes the four files into dir (created when missing). On failure returns false with a
// message in *error (when error is given); files written before the failure stay.
bool WriteDemoLevel(const std::string& dir, const DemoOptions& options, std::string* error);

}  // namespace korvex
