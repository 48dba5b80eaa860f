// A .pid file into the loader; a loaded directory must answer lookups of its own keys.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/TextureDirectory.h"
#include "ui/Log.h"

using namespace korvex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetDebugSink([](std::string_view) {}), true);
    (void)quiet;

    TextureDirectory dir;
    if (!dir.LoadTextureDirectoryFromBytes(data, size)) return 0;
    if (dir.Palettes().empty()) __builtin_trap();
    // Lookups run under each limit while the scope object lives; the final lookup below runs after
    // the last scope has ended.
    for (int limit : {-1, 0, 64, 256}) {
        ScopedLookupMaxDim scope(dir, limit);
        for (const TextureEntry& e : dir.Entries()) {
            std::optional<int> found = dir.FindTexture(e.key);
            if (found && (!dir.Entry(*found) || dir.Entry(*found)->key != e.key)) __builtin_trap();
            // An entry at sizeLevel 0 must be found under all four limits; other entries may be
            // missing, but a hit must lead to an entry with the same key.
            if (e.sizeLevel == 0 && !found) __builtin_trap();
        }
    }
    uint32_t miss = dir.FindTextureAnyDiffuse("a.bmp", "b.bmp");
    if (!dir.KeyMap().count(miss) && dir.FindTexture(miss)) __builtin_trap();
    return 0;
}
