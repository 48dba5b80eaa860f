/*
 * Compresses a buffer in one greedy pass into a 14-byte header followed by groups of one control
 * byte and up to eight items, each a literal or a two-byte back-reference. Candidates come from
 * hash chains over three-byte prefixes: head holds the newest position per hash, prev links to
 * older ones. A position is searched before it is inserted, so candidates lie strictly behind it.
 * Empty input yields the header alone.
 */
#include "testdata/SzddWriter.h"

#include <algorithm>

#include "formats/ByteWriter.h"

namespace korvex {

namespace {

constexpr size_t kWindowSize = 4096;
constexpr size_t kWindowStart = kWindowSize - 16;
constexpr size_t kMaxDistance = kWindowSize - 1;  // further back the decoder has overwritten it
constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 18;
constexpr size_t kHashBits = 14;
constexpr int kMaxChainSteps = 64;
constexpr int64_t kNone = -1;

uint32_t Hash3(const uint8_t* p) {
    const uint32_t v = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
}

}  // namespace

std::vector<uint8_t> SzddCompress(const std::vector<uint8_t>& plain, char missingChar) {
    ByteWriter out;
    // Worst case is all literals: one control byte per eight, rounded up.
    out.Reserve(14 + plain.size() + plain.size() / 8 + 1);
    out.Raw("SZDD\x88\xF0\x27\x33", 8);
    out.U8('A');
    out.U8(static_cast<uint8_t>(missingChar));
    out.U32(static_cast<uint32_t>(plain.size()));

    const size_t n = plain.size();
    const uint8_t* p = plain.data();
    std::vector<int64_t> head(size_t{1} << kHashBits, kNone);
    std::vector<int64_t> prev(kWindowSize, kNone);  // ring: the chain link of each recent position
    auto insert = [&](size_t i) {
        // Hash3 reads three bytes, so the last two positions are never inserted.
        if (i + kMinMatch > n) return;
        const uint32_t h = Hash3(p + i);
        prev[i & (kWindowSize - 1)] = head[h];
        head[h] = static_cast<int64_t>(i);
    };

    size_t pos = 0;
    std::vector<uint8_t> group;
    while (pos < n) {
        uint8_t control = 0;
        group.clear();
        for (int bit = 0; bit < 8 && pos < n; ++bit) {
            size_t bestLength = 0, bestFrom = 0;
            const size_t maxLength = std::min(kMaxMatch, n - pos);
            if (maxLength >= kMinMatch) {
                int64_t cand = head[Hash3(p + pos)];
                for (int step = 0; step < kMaxChainSteps && cand != kNone; ++step) {
                    const size_t from = static_cast<size_t>(cand);
                    // Must precede the prev lookup: a slot is reused after 4096 positions, so
                    // links are intact only within this distance.
                    if (pos - from > kMaxDistance) break;
                    size_t length = 0;
                    while (length < maxLength && p[from + length] == p[pos + length]) ++length;
                    // Strictly greater, so the nearest candidate wins ties.
                    if (length > bestLength) {
                        bestLength = length;
                        bestFrom = from;
                        if (length == maxLength) break;
                    }
                    cand = prev[from & (kWindowSize - 1)];
                }
            }
            if (bestLength >= kMinMatch) {
                // The decoder put plain byte j at window position (kWindowStart + j) mod 4096.
                const size_t offset = (bestFrom + kWindowStart) & (kWindowSize - 1);
                // A match of 5 from plain position 0 has offset 4080 (0xFF0) and is stored as F0
                // F2.
                group.push_back(static_cast<uint8_t>(offset & 0xFF));
                group.push_back(static_cast<uint8_t>(((offset >> 8) << 4) | (bestLength - kMinMatch)));
                // Covered positions are inserted too, so later matches can start inside this one.
                for (size_t k = 0; k < bestLength; ++k) insert(pos + k);
                pos += bestLength;
            } else {
                // A set bit marks a literal, a clear one a back-reference, lowest bit first.
                control |= static_cast<uint8_t>(1u << bit);
                group.push_back(p[pos]);
                insert(pos);
                ++pos;
            }
        }
        out.U8(control);
        out.Raw(group);
    }
    return out.Take();
}

}  // namespace korvex
