#pragma once
// Small levels for the level-load fuzzer, made by our level writer: a few objects and a few
// kilobytes each, so that a run spends its time on mutations rather than on one large level.
// Together they reach the classes, value names, name rules and mesh forms the load and the
// sub-object set-up treat specially. They share one small texture directory.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testdata/LevelWriter.h"

namespace korvex::fuzzing {

struct TinyLevel {
    std::string name;
    std::vector<uint8_t> grf;
};

// The .pid and .swp that every tiny level's materials find their images in.
writer::TextureFiles TinyLevelTextures();
// The same, made once per run (with the developer traces silenced).
const writer::TextureFiles& SharedTinyLevelTextures();

// Ends the run as a found fault when ok is false.
inline void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<TinyLevel> TinyLevels();

}  // namespace korvex::fuzzing
