#pragma once
// Uncompressed 8-bit Windows bitmaps for exported textures: one palette index per pixel, the
// buffer's rows written in buffer order (bitmaps store the bottom row first, so the buffer's
// first row becomes the picture's last).

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

constexpr uint32_t kBmpPixelOffset = 1078;  // file header, information header, 256-entry palette

// The file's bytes. pixels holds width * height indices, row after row; palette holds
// 4-byte entries (blue, green, red, reserved) of which the first min(colourCount, 256) are
// used and the rest of the 256 are zero. colourCount goes into the colours-important field,
// clamped to 0..256. Empty when a size is negative or a buffer is too short.
std::vector<uint8_t> EncodeBmp8(int width, int height, const std::vector<uint8_t>& pixels,
                                const std::vector<uint8_t>& palette, int colourCount);

// EncodeBmp8 with the grey-scale palette (entry i is i, i, i), colours important 256.
std::vector<uint8_t> EncodeBmp8Grey(int width, int height, const std::vector<uint8_t>& pixels);

// Grey-scale palette (entry i is i, i, i), colours important 256.
bool WriteBmp8(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels);
// The first colourCount entries of palette, the rest zero.
bool WriteBmp8Palette(const std::string& path, int width, int height, int colourCount,
                      const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette);

}  // namespace korvex
