/*
 * Times the decoding of a single 256 x 256 image, once as 8-bit texels with transparency and once
 * as 16-bit texels. A common builder writes the texel rows and the directory bytes into two
 * separate buffers and hands both to a texture directory owned by the benchmark. That set-up
 * happens before the timed loop, which then decodes image 0 again and again.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "formats/ByteWriter.h"
#include "formats/TextureDirectory.h"

namespace korvex {
namespace {

constexpr uint32_t kSide = 256;

// A directory of one kSide x kSide image whose texels come from texel(x, y).
template <typename TexelFn>
void MakeDirectory(TextureDirectory& dir, uint32_t bits, bool transparent, TexelFn texel) {
    ByteWriter swp;
    // Each row carries 8 bytes of zero padding, so stride and width differ: 264 bytes a row at 8
    // bits, 520 at 16.
    const uint32_t stride = kSide * bits / 8 + 8;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            if (bits == 8) {
                swp.U8(static_cast<uint8_t>(texel(x, y)));
            } else {
                swp.U16(static_cast<uint16_t>(texel(x, y)));
            }
        }
        swp.Zeros(stride - kSide * bits / 8);
    }
    ByteWriter pid;
    pid.U32(kPidMagic);
    pid.U32(0);
    // Equals the bytes written ahead of the image entry: 32 + 12 + 1024 + 4 = 1072. Adding a word
    // before the entry means changing this sum too.
    pid.U32(32 + 16 + 4 * 256);
    pid.U32(1);
    pid.U32(0);
    pid.U32(1);
    pid.Zeros(8);
    pid.U32(0);
    pid.U32(256);
    pid.U32(0);
    for (uint32_t i = 0; i < 256; ++i) pid.U32(i * 0x010203u);
    pid.U32(0);
    const uint32_t entry[14] = {
        0, 0, kSide, kSide, stride, bits, 0, transparent ? 1u : 0u, bits == 16 ? 1u : 0u, 0, 0, 0, 1, 0};
    for (uint32_t word : entry) pid.U32(word);
    const std::vector<uint8_t>& bytes = pid.Bytes();
    dir.LoadTextureDirectoryFromBytes(bytes.data(), bytes.size());
    dir.SetSwpBytes(swp.Take());
}

void BM_DecodeTransparent8Bit(benchmark::State& state) {
    TextureDirectory dir;
    // Opaque discs on a transparent ground: many edges for the colour fill.
    MakeDirectory(dir, 8, true, [](uint32_t x, uint32_t y) {
        // Each 32 x 32 cell holds a disc of radius 10 about its middle, 64 discs in all. Inside,
        // the index is 1 to 255 and so never the transparent 0; the cell corner has 256 + 256 =
        // 512, not below 100, and gets 0.
        const int dx = static_cast<int>(x % 32) - 16;
        const int dy = static_cast<int>(y % 32) - 16;
        return dx * dx + dy * dy < 100 ? 1 + (x ^ y) % 255 : 0u;
    });
    for (auto _ : state) benchmark::DoNotOptimize(dir.DecodeImage(0, false));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_DecodeTransparent8Bit)->Unit(benchmark::kMicrosecond);

void BM_Decode16BitWithNormals(benchmark::State& state) {
    TextureDirectory dir;
    // The product wraps at 32 bits and the builder keeps the low 16 bits of the shifted result, so
    // neighbouring texels differ strongly: x = 1, y = 0 gives 0x6EF3.
    MakeDirectory(dir, 16, false, [](uint32_t x, uint32_t y) { return (x * 2654435761u + y * 40503u) >> 7; });
    for (auto _ : state) benchmark::DoNotOptimize(dir.DecodeImage(0, true));
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_Decode16BitWithNormals)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvex
