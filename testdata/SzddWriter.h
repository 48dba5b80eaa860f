#pragma once
// Writes files in the SZDD format that LzInputStream expands (see there for the layout).

#include <cstdint>
#include <vector>

namespace korvex {

// A complete SZDD file holding plain. Greedy LZSS with hash chains: repeats within the last
// 4095 bytes become back-references of 3 to 18 bytes.
std::vector<uint8_t> SzddCompress(const std::vector<uint8_t>& plain, char missingChar = '_');

}  // namespace korvex
