#pragma once
// Little-endian writing into a growing byte buffer, with back-patching of words written
// earlier (for counts and offsets known only at the end).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "math/Vec3.h"

namespace korvex {

class ByteWriter {
public:
    size_t Position() const { return bytes_.size(); }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    std::vector<uint8_t> Take() { return std::move(bytes_); }
    void Reserve(size_t n) { bytes_.reserve(n); }

    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { Scalar(v); }
    void I16(int16_t v) { Scalar(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) { Scalar(v); }
    void I32(int32_t v) { Scalar(static_cast<uint32_t>(v)); }
    void F32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        U32(bits);
    }
    void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void Raw(const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + n);
    }
    void Raw(const std::vector<uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    // The text's bytes followed by a NUL.
    void CString(std::string_view s) {
        Raw(s.data(), s.size());
        U8(0);
    }
    // Overwrites a word written earlier at position pos.
    void PatchU32(size_t pos, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) bytes_[pos + i] = static_cast<uint8_t>(v >> (8 * i));
    }

private:
    template <typename T>
    void Scalar(T v) {
        uint8_t b[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
        bytes_.insert(bytes_.end(), b, b + sizeof(T));
    }

    std::vector<uint8_t> bytes_;
};

// Overwrites the word at pos of bytes that hold it; bytes that end before it stay as they are.
inline void OverwriteU32(std::vector<uint8_t>& bytes, size_t pos, uint32_t v) {
    if (bytes.size() < pos || bytes.size() - pos < 4) return;
    for (size_t i = 0; i < 4; ++i) bytes[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Three floats x, y, z (written in that order).
inline void WriteVec3(ByteWriter& w, const Vec3& v) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

}  // namespace korvex
