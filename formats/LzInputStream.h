#pragma once
// Reader of files that may be stored in the LZ file-expansion ("SZDD") format: a compressed
// file reads expanded, any other file reads as it is. The file is read and expanded whole on
// Open, so Read and Seek work on memory.
//
// SZDD layout: "SZDD" 0x88 0xF0 0x27 0x33, the method byte 'A', the last character of the
// original name, the expanded size (u32 LE), then LZSS data over a 4096-byte window filled
// with blanks whose write position starts at 4096 - 16. Each control byte covers eight items,
// low bit first: a set bit is one literal byte, a clear bit a two-byte back-reference
// (offset = b0 | (b1 & 0xF0) << 4, length = (b1 & 0x0F) + 3).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

constexpr size_t kSzddHeaderSize = 14;

// Whether data starts with the SZDD signature (the eight bytes in front of the method byte).
bool HasSzddSignature(const uint8_t* data, size_t size);

struct LzExpansion {
    bool ok = false;          // false: a signature but an unusable header (error says why)
    bool compressed = false;  // the input was an SZDD file
    // The data ended before the declared size was reached. What was expanded is kept: a
    // hostile or damaged size field therefore never makes us produce (or allocate) more
    // than the data can really hold, which is at most 144 bytes per 17 of input.
    bool truncated = false;
    uint32_t declaredSize = 0;
    std::string error;
};

// Expands an SZDD image into out; input without the signature is copied unchanged. Output
// never exceeds the declared size.
LzExpansion LzExpand(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

class LzInputStream {
public:
    enum SeekOrigin { kSeekBegin = 0, kSeekCurrent = 1, kSeekEnd = 2 };

    LzInputStream() = default;
    LzInputStream(const LzInputStream&) = delete;
    LzInputStream& operator=(const LzInputStream&) = delete;

    // Opens and expands the file; only a mode containing 'r' is accepted.
    bool Open(const std::string& path, std::string_view mode);
    // The same for a file image already in memory.
    bool OpenMemory(const uint8_t* data, size_t size);

    // Copies up to n bytes from the current position; the count read (short at the end), or
    // -1 when the stream is not open.
    int64_t Read(void* buffer, size_t n);
    // From the current position or the end for those origins, from the beginning for any
    // other. The new position, or -1 (position unchanged) when not open or when the target
    // lies before the beginning or past the end.
    int64_t Seek(int64_t offset, int origin);
    void Close();

    bool IsOpen() const { return open_; }
    bool WasCompressed() const { return info_.compressed; }
    bool Truncated() const { return info_.truncated; }
    uint64_t Size() const { return contents_.size(); }
    const std::vector<uint8_t>& Contents() const { return contents_; }
    // Hands over the expanded contents and closes the stream (saves a copy of a big file).
    std::vector<uint8_t> TakeContents();
    // Why the last Open failed.
    const std::string& Error() const { return error_; }

private:
    bool Adopt(std::vector<uint8_t> raw);

    std::vector<uint8_t> contents_;
    size_t pos_ = 0;
    bool open_ = false;
    LzExpansion info_;
    std::string error_;
};

}  // namespace korvex
