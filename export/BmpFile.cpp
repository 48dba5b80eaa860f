/*
 * Encodes 8-bit indexed images as complete bitmap files in memory and writes them to disk.
 * EncodeBmp8 checks sizes and lays out headers, palette and padded rows; the grey variant feeds it
 * a generated palette. An empty result is the encoder's refusal, which the writing functions turn
 * into a logged failure.
 */
#include "export/BmpFile.h"

#include <algorithm>
#include <cstdio>

#include "formats/ByteWriter.h"
#include "formats/FileIo.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMetre = 2834;
constexpr int kPaletteEntries = 256;

bool WriteBmpFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Empty bytes mean that the encoder refused its input, so no file is written for them.
    if (!bytes.empty() && WriteFileAtomically(path, bytes)) return true;
    LogWrite("\nFailure opening file!");
    return false;
}

}  // namespace

std::vector<uint8_t> EncodeBmp8(int width, int height, const std::vector<uint8_t>& pixels,
                                const std::vector<uint8_t>& palette, int colourCount) {
    if (width < 0 || height < 0) return {};
    // Both sizes are below 2^31, so in 64 bits their product cannot wrap and the checks below can
    // be relied on.
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    // Bitmap rows are padded to a multiple of four bytes: width 5 takes 8, width 8 stays 8.
    const uint64_t rowBytes = (w + 3) / 4 * 4;
    const uint64_t imageSize = rowBytes * h;
    // The file size is a 32-bit field that also counts the headers and palette, hence the
    // subtraction from the maximum.
    if (imageSize > UINT32_MAX - kBmpPixelOffset || pixels.size() < w * h) return {};
    const int used = std::clamp(colourCount, 0, kPaletteEntries);
    if (palette.size() < static_cast<size_t>(used) * 4) return {};

    ByteWriter out;
    out.Reserve(kBmpPixelOffset + static_cast<size_t>(imageSize));
    out.Raw("BM", 2);
    out.U32(kBmpPixelOffset + static_cast<uint32_t>(imageSize));
    out.U32(0);
    out.U32(kBmpPixelOffset);
    out.U32(kInfoHeaderSize);
    out.I32(width);
    out.I32(height);
    out.U16(1);
    out.U16(8);
    out.U32(0);
    out.U32(static_cast<uint32_t>(imageSize));
    out.U32(kPixelsPerMetre);
    out.U32(kPixelsPerMetre);
    out.U32(kPaletteEntries);
    out.U32(static_cast<uint32_t>(used));
    out.Raw(palette.data(), static_cast<size_t>(used) * 4);
    // The palette is filled up to 256 entries whatever its used count, because the pixel offset is
    // fixed: 14 + 40 + 1024 = 1078.
    out.Zeros(static_cast<size_t>(kPaletteEntries - used) * 4);
    for (uint64_t y = 0; y < h; ++y) {
        out.Raw(pixels.data() + y * w, static_cast<size_t>(w));
        // Width 5 adds three zero bytes here.
        out.Zeros(static_cast<size_t>(rowBytes - w));
    }
    return out.Take();
}

std::vector<uint8_t> EncodeBmp8Grey(int width, int height, const std::vector<uint8_t>& pixels) {
    std::vector<uint8_t> grey(kPaletteEntries * 4);
    for (int i = 0; i < kPaletteEntries; ++i) {
        grey[i * 4 + 0] = grey[i * 4 + 1] = grey[i * 4 + 2] = static_cast<uint8_t>(i);
        grey[i * 4 + 3] = 0;
    }
    return EncodeBmp8(width, height, pixels, grey, kPaletteEntries);
}

bool WriteBmp8(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels) {
    return WriteBmpFile(path, EncodeBmp8Grey(width, height, pixels));
}

bool WriteBmp8Palette(const std::string& path, int width, int height, int colourCount,
                      const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& palette) {
    return WriteBmpFile(path, EncodeBmp8(width, height, pixels, palette, colourCount));
}

}  // namespace korvex
