#pragma once
// 8-bit RGBA PNG files (rows from the top of the picture down).

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

// Writes width * height texels of R, G, B, A, first row at the top. The file is replaced only
// once the whole picture is encoded and on disk. On failure *why (when given) says why.
bool WritePngRgba(const std::string& path, int width, int height, const uint8_t* rgba,
                  std::string* why = nullptr);

// The same picture as the bytes of a PNG file; false (out emptied) when it cannot be encoded.
bool EncodePngRgba(int width, int height, const uint8_t* rgba, std::vector<uint8_t>& out);

// Reads any PNG as 8-bit RGBA; false (width, height and rgba cleared) when it cannot.
bool ReadPngRgba(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba);

}  // namespace korvex
