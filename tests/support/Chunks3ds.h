#pragma once
// A reader of .3ds chunk trees for the tests: every chunk's length must reach exactly to its
// end inside its parent, and the chunks that hold others must be tiled by them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace korvex::test {

struct Chunk3ds {
    uint16_t id = 0;
    size_t start = 0;  // of the header
    uint32_t length = 0;
    size_t dataStart = 0;  // after the header
    std::vector<Chunk3ds> children;

    // The children with that id, in order.
    std::vector<const Chunk3ds*> All(uint16_t childId) const {
        std::vector<const Chunk3ds*> out;
        for (const Chunk3ds& c : children)
            if (c.id == childId) out.push_back(&c);
        return out;
    }
    const Chunk3ds* First(uint16_t childId) const {
        for (const Chunk3ds& c : children)
            if (c.id == childId) return &c;
        return nullptr;
    }
    std::vector<uint16_t> Ids() const {
        std::vector<uint16_t> out;
        for (const Chunk3ds& c : children) out.push_back(c.id);
        return out;
    }
};

// The bytes a chunk of this id holds in front of its sub-chunks; -1 for a chunk without
// sub-chunks. Names (NUL-terminated) are measured in the data.
inline long Chunk3dsPrefix(uint16_t id, const std::vector<uint8_t>& bytes, size_t dataStart, size_t end) {
    switch (id) {
        case 0x4D4D:
        case 0x3D3D:
        case 0xAFFF:
        case 0x4100:
        case 0xB000:
        case 0xB002:
        case 0xA010:
        case 0xA020:
        case 0xA030:
        case 0xA200:
        case 0xA210:
        case 0xA230:
            return 0;
        case 0x4000: {  // the object's name
            size_t at = dataStart;
            while (at < end && bytes[at] != 0) ++at;
            return static_cast<long>(at + 1 - dataStart);
        }
        case 0x4120: {  // the face count and the faces
            if (dataStart + 2 > end) return static_cast<long>(end - dataStart) + 1;
            const size_t m = bytes[dataStart] | (bytes[dataStart + 1] << 8);
            return static_cast<long>(2 + m * 8);
        }
        default:
            return -1;
    }
}

inline void ParseChunks3ds(const std::vector<uint8_t>& bytes, size_t from, size_t to,
                           std::vector<Chunk3ds>& out) {
    size_t at = from;
    while (at < to) {
        if (at + 6 > to) {
            ADD_FAILURE() << "a chunk header runs past its parent's end at " << at;
            return;
        }
        Chunk3ds c;
        c.id = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        c.start = at;
        c.length = static_cast<uint32_t>(bytes[at + 2] | (bytes[at + 3] << 8) | (bytes[at + 4] << 16) |
                                         (static_cast<uint32_t>(bytes[at + 5]) << 24));
        c.dataStart = at + 6;
        if (c.length < 6 || at + c.length > to) {
            ADD_FAILURE() << "chunk 0x" << std::hex << c.id << " at " << std::dec << at << " has length "
                          << c.length << " but its parent ends at " << to;
            return;
        }
        const size_t end = at + c.length;
        const long prefix = Chunk3dsPrefix(c.id, bytes, c.dataStart, end);
        if (prefix >= 0) {
            if (c.dataStart + static_cast<size_t>(prefix) > end) {
                ADD_FAILURE() << "chunk 0x" << std::hex << c.id << " is shorter than its own data";
                return;
            }
            ParseChunks3ds(bytes, c.dataStart + static_cast<size_t>(prefix), end, c.children);
        }
        out.push_back(std::move(c));
        at = end;
    }
}

// The whole file as one main chunk; the main chunk's length must be the file's size.
inline Chunk3ds ParseFile3ds(const std::vector<uint8_t>& bytes) {
    std::vector<Chunk3ds> top;
    ParseChunks3ds(bytes, 0, bytes.size(), top);
    EXPECT_EQ(top.size(), 1u) << "a .3ds file is one main chunk";
    if (top.empty()) return {};
    EXPECT_EQ(top[0].id, 0x4D4D);
    EXPECT_EQ(top[0].length, bytes.size());
    return top[0];
}

// The NUL-terminated text at a position.
inline std::string CString3ds(const std::vector<uint8_t>& bytes, size_t at) {
    std::string s;
    while (at < bytes.size() && bytes[at] != 0) s += static_cast<char>(bytes[at++]);
    return s;
}

}  // namespace korvex::test
