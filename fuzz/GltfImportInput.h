#pragma once
// The binary chunk that fuzz_gltf_import puts after an input read as a .glb's JSON chunk, so
// that JSON made by hand (the seeds of fuzz/MakeCorpus.cpp) and its mutations have data to
// point their accessors at: 32 points of a small grid as float VEC3 (bytes 0 to 383), 64 index
// values below 32 as unsigned short (bytes 384 to 511), the same as unsigned byte (512 to
// 575) and 32 texture coordinates as float VEC2 (576 to 831).

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace korvex::fuzzing {

constexpr size_t kGltfBinLength = 832;

inline std::vector<uint8_t> GltfImportBinChunk() {
    std::vector<uint8_t> bin(kGltfBinLength, 0);
    for (uint32_t i = 0; i < 32; ++i) {
        const float p[3] = {static_cast<float>(i % 4), static_cast<float>(i / 4 % 4),
                            static_cast<float>(i / 16)};
        std::memcpy(&bin[i * 12], p, sizeof p);
        const float uv[2] = {p[0] * 0.25f, p[1] * 0.25f};
        std::memcpy(&bin[576 + i * 8], uv, sizeof uv);
    }
    for (uint32_t i = 0; i < 64; ++i) {
        const uint16_t index = static_cast<uint16_t>((i * 5) % 32);
        std::memcpy(&bin[384 + i * 2], &index, sizeof index);
        bin[512 + i] = static_cast<uint8_t>(index);
    }
    return bin;
}

// A .glb of json (padded to four bytes) and the chunk above.
inline std::vector<uint8_t> GlbWithImportBin(const uint8_t* json, size_t size) {
    const std::vector<uint8_t> bin = GltfImportBinChunk();
    const size_t padded = (size + 3) / 4 * 4;
    std::vector<uint8_t> out;
    out.reserve(28 + padded + bin.size());
    const auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    u32(0x46546C67u);  // "glTF"
    u32(2);
    u32(static_cast<uint32_t>(28 + padded + bin.size()));
    u32(static_cast<uint32_t>(padded));
    u32(0x4E4F534Au);  // JSON
    out.insert(out.end(), json, json + size);
    out.resize(20 + padded, ' ');
    u32(static_cast<uint32_t>(bin.size()));
    u32(0x004E4942u);  // BIN
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

}  // namespace korvex::fuzzing
