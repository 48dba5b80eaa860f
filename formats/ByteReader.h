#pragma once
// Bounds-checked little-endian reading over a byte buffer. Every read of a level file goes
// through this class: a read that would pass the end yields zero, reads nothing and makes
// the reader fail for good, so callers can read a whole record and check Ok() once.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "math/Vec3.h"

namespace korvex {

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    explicit ByteReader(const std::vector<uint8_t>& bytes) : data_(bytes.data()), size_(bytes.size()) {}

    bool Ok() const { return ok_; }
    void Fail() { ok_ = false; }
    size_t Position() const { return pos_; }
    size_t Size() const { return size_; }
    size_t Remaining() const { return size_ - pos_; }
    const uint8_t* Data() const { return data_; }

    // Whether count items of itemSize bytes can still be read (overflow-safe).
    bool CanRead(uint64_t count, uint64_t itemSize = 1) const {
        if (!ok_) return false;
        if (itemSize != 0 && count > Remaining() / itemSize) return false;
        return true;
    }

    bool Seek(size_t position) {
        if (!ok_ || position > size_) return ok_ = false;
        pos_ = position;
        return true;
    }
    bool Skip(size_t n) {
        if (!CanRead(n)) return ok_ = false;
        pos_ += n;
        return true;
    }

    bool Bytes(void* out, size_t n) {
        if (!CanRead(n)) {
            ok_ = false;
            return false;
        }
        if (n) std::memcpy(out, data_ + pos_, n);
        pos_ += n;
        return true;
    }

    uint8_t U8() { return Scalar<uint8_t>(); }
    uint16_t U16() { return Scalar<uint16_t>(); }
    int16_t I16() { return static_cast<int16_t>(Scalar<uint16_t>()); }
    uint32_t U32() { return Scalar<uint32_t>(); }
    int32_t I32() { return static_cast<int32_t>(Scalar<uint32_t>()); }
    float F32() {
        uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

    // Text up to the next NUL; the NUL is consumed. Fails when no NUL comes before the end.
    std::string CString() {
        if (!ok_) return {};
        const void* nul = std::memchr(data_ + pos_, 0, Remaining());
        if (!nul) {
            ok_ = false;
            return {};
        }
        size_t len = static_cast<const uint8_t*>(nul) - (data_ + pos_);
        std::string s(reinterpret_cast<const char*>(data_ + pos_), len);
        pos_ += len + 1;
        return s;
    }

private:
    template <typename T>
    T Scalar() {
        if (!CanRead(sizeof(T))) {
            ok_ = false;
            return 0;
        }
        T v = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            v |= static_cast<T>(static_cast<T>(data_[pos_ + i]) << (8 * i));
        pos_ += sizeof(T);
        return v;
    }

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Three floats x, y, z (read in that order).
inline Vec3 ReadVec3(ByteReader& r) {
    const float x = r.F32();
    const float y = r.F32();
    const float z = r.F32();
    return {x, y, z};
}

}  // namespace korvex
