/*
 * Gives plain and SZDD-compressed files the same read and seek interface by expanding everything
 * into memory when opened. Open and OpenMemory both end in Adopt, which moves plain bytes in as
 * they are and sends signed ones through LzExpand. Read and Seek then only move pos_ within
 * contents_, keeping it between 0 and the size. A failed open leaves the stream closed, with the
 * reason in error_.
 */
#include "formats/LzInputStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "formats/ByteReader.h"
#include "formats/FileIo.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr uint8_t kSzddSignature[8] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr uint8_t kSzddMethod = 'A';
constexpr size_t kWindowSize = 4096;
// Decoding starts writing 16 bytes before the end of the window, at 4080. References are absolute
// window positions, so another start would make them fetch the wrong bytes.
constexpr size_t kWindowStart = kWindowSize - 16;

// Most output one input byte can yield: a control byte and eight 2-byte references give
// 8 * 18 bytes for 17 bytes.
uint64_t ExpansionBound(uint64_t payload) {
    // Dividing first keeps the product small, and the extra 144 covers an incomplete last group:
    // 100 bytes give 5 * 144 + 144 = 864.
    return payload / 17 * 144 + 144;
}

}  // namespace

bool HasSzddSignature(const uint8_t* data, size_t size) {
    return size >= sizeof kSzddSignature && std::memcmp(data, kSzddSignature, sizeof kSzddSignature) == 0;
}

LzExpansion LzExpand(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    LzExpansion result;
    out.clear();
    if (!HasSzddSignature(data, size)) {
        out.assign(data, data + size);
        result.ok = true;
        return result;
    }
    result.compressed = true;
    ByteReader reader(data, size);
    reader.Skip(sizeof kSzddSignature);
    const uint8_t method = reader.U8();
    reader.U8();  // the missing last character of the name: of no use to us
    result.declaredSize = reader.U32();
    // Tested before the method is judged, so that a short header is reported as cut rather than as
    // an unknown method.
    if (!reader.Ok()) {
        result.error =
            FormatText("the compressed file's header is cut short (%zu of %zu bytes)", size, kSzddHeaderSize);
        return result;
    }
    if (method != kSzddMethod) {
        result.error = FormatText("the file is compressed with an unknown method (0x%02X)", method);
        return result;
    }

    const uint64_t limit = result.declaredSize;
    // The declared size comes from the file and may be far too large, so the reservation is also
    // bounded by what the payload can yield.
    out.reserve(static_cast<size_t>(std::min(limit, ExpansionBound(reader.Remaining()))));
    uint8_t window[kWindowSize];
    // References may point at places not written yet, which must then read as spaces.
    std::memset(window, ' ', sizeof window);
    size_t pos = kWindowStart;

    while (out.size() < limit && reader.Remaining() > 0) {
        const uint8_t control = reader.U8();
        for (int bit = 0; bit < 8 && out.size() < limit && reader.Remaining() > 0; ++bit) {
            // The control byte describes up to eight items, lowest bit first: a set bit is a
            // literal byte, a clear one a two-byte reference.
            if (control & (1u << bit)) {
                const uint8_t c = reader.U8();
                out.push_back(c);
                window[pos] = c;
                pos = (pos + 1) & (kWindowSize - 1);
                continue;
            }
            if (reader.Remaining() < 2) {
                // A single leftover byte cannot form a reference. It is consumed so that the outer
                // loop does not take it for a control byte.
                reader.Skip(reader.Remaining());
                break;
            }
            const uint8_t b0 = reader.U8();
            const uint8_t b1 = reader.U8();
            // The high four bits of b1 extend b0 to a 12-bit position, and the low four hold the
            // length less 3, so 3 to 18 bytes. F0 F3 means position 0xFF0 = 4080 and length 6;
            // after one literal "A" at the start it yields six more.
            size_t from = b0 | (static_cast<size_t>(b1 & 0xF0) << 4);
            const size_t length = (b1 & 0x0F) + 3u;
            // Byte by byte: a reference may overlap the bytes it is producing.
            for (size_t k = 0; k < length && out.size() < limit; ++k) {
                const uint8_t c = window[from];
                out.push_back(c);
                window[pos] = c;
                pos = (pos + 1) & (kWindowSize - 1);
                from = (from + 1) & (kWindowSize - 1);
            }
        }
    }
    // Input that ends early is not an error: what was expanded is kept, and the flag tells the
    // caller.
    result.truncated = out.size() < limit;
    result.ok = true;
    return result;
}

bool LzInputStream::Open(const std::string& path, std::string_view mode) {
    Close();
    error_.clear();
    if (mode.find('r') == std::string_view::npos) {
        error_ = "the file can only be opened for reading";
        return false;
    }
    std::vector<uint8_t> raw;
    if (!ReadWholeFile(path, raw, &error_)) return false;
    return Adopt(std::move(raw));
}

bool LzInputStream::OpenMemory(const uint8_t* data, size_t size) {
    Close();
    error_.clear();
    return Adopt(std::vector<uint8_t>(data, data + size));
}

bool LzInputStream::Adopt(std::vector<uint8_t> raw) {
    // Plain bytes are moved here, which spares the copy LzExpand would make.
    if (!HasSzddSignature(raw.data(), raw.size())) {
        info_ = LzExpansion{};
        info_.ok = true;
        contents_ = std::move(raw);
    } else {
        info_ = LzExpand(raw.data(), raw.size(), contents_);
        if (!info_.ok) {
            error_ = info_.error;
            contents_.clear();
            return false;
        }
    }
    pos_ = 0;
    open_ = true;
    return true;
}

int64_t LzInputStream::Read(void* buffer, size_t n) {
    if (!open_) return -1;
    // Cannot wrap, since pos_ never passes the size. At the end count is 0, which differs from the
    // -1 of a closed stream.
    const size_t count = std::min(n, contents_.size() - pos_);
    if (count) std::memcpy(buffer, contents_.data() + pos_, count);
    pos_ += count;
    return static_cast<int64_t>(count);
}

int64_t LzInputStream::Seek(int64_t offset, int origin) {
    if (!open_) return -1;
    const int64_t size = static_cast<int64_t>(contents_.size());
    int64_t base = 0;
    if (origin == kSeekCurrent) {
        base = static_cast<int64_t>(pos_);
    } else if (origin == kSeekEnd) {
        base = size;
    }
    // Compare before adding so that no offset can overflow.
    if (offset < -base || offset > size - base) return -1;
    pos_ = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(pos_);
}

// Leaves error_ and info_ as they are, so they can still be asked for afterwards.
void LzInputStream::Close() {
    contents_.clear();
    contents_.shrink_to_fit();
    pos_ = 0;
    open_ = false;
}

// Hands over the whole contents, wherever pos_ stands, and leaves the stream closed.
std::vector<uint8_t> LzInputStream::TakeContents() {
    std::vector<uint8_t> out = std::move(contents_);
    Close();
    return out;
}

}  // namespace korvex
