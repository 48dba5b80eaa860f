// Input: a 4-byte little-endian length L, L bytes of .pid, then the .swp data. Every entry of
// a loaded directory is decoded with and without its normal map.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/ByteReader.h"
#include "formats/TextureDirectory.h"
#include "ui/Log.h"

using namespace korvex;

namespace {
// 1 << 20 texels is one 1024 x 1024 image, and the limit per input equals four of those.
constexpr uint64_t kMaxTexelsPerImage = uint64_t{1} << 20;
constexpr uint64_t kMaxTexelsPerInput = uint64_t{1} << 22;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetDebugSink([](std::string_view) {}), true);
    (void)quiet;

    ByteReader r(data, size);
    uint32_t pidSize = r.U32();
    // Checking the length against the bytes left keeps pid and the later .swp range inside the
    // input.
    if (!r.Ok() || !r.CanRead(pidSize)) return 0;
    const uint8_t* pid = data + r.Position();
    r.Skip(pidSize);

    TextureDirectory dir;
    if (!dir.LoadTextureDirectoryFromBytes(pid, pidSize)) return 0;
    dir.SetSwpBytes(std::vector<uint8_t>(data + r.Position(), data + size));

    uint64_t work = 0;
    for (int i = 0; i < dir.EntryCount(); ++i) {
        const TextureEntry& e = *dir.Entry(i);
        // Widening before the multiplication keeps a large width and height from wrapping below
        // the limits.
        const uint64_t texels = uint64_t{e.width} * e.height;
        // An entry over either limit is skipped without adding to work, so smaller entries after
        // it still get decoded.
        if (texels > kMaxTexelsPerImage || work + texels > kMaxTexelsPerInput) continue;
        work += texels;
        for (bool wantBump : {false, true}) {
            std::optional<DecodedImage> image = dir.DecodeImage(i, wantBump);
            if (!image) continue;
            const size_t bytes = 4 * static_cast<size_t>(image->width) * static_cast<size_t>(image->height);
            if (image->rgba.size() != bytes) __builtin_trap();
            // With wantBump, normals must be as long as rgba, so a 2 x 2 image needs 16 bytes in
            // each; without it, normals must be empty.
            if (image->normals.size() != (wantBump ? bytes : 0)) __builtin_trap();
        }
        std::optional<std::vector<uint16_t>> raw = dir.ReadTexels(i);
        // The raw texel count is held to the directory entry's size, not the decoded image's.
        if (raw && raw->size() != texels) __builtin_trap();
    }
    return 0;
}
