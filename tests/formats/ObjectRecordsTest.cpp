/*
 * Checks the readers and writers for placement records, object headers and mesh words against byte
 * offsets worked out by hand. The region tests write sample records, compare single words, read
 * the block back and write it again, so a mistake shared by reader and writer still shows in the
 * offsets. The object tests use blocks that may end inside a word and state what is then read,
 * left alone or refused.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "formats/ByteWriter.h"
#include "formats/MeshBlocks.h"
#include "formats/ObjectRecords.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::F32At;
using test::U32At;

// The second record leaves its rotation and value fields at their defaults, so a round trip covers
// both filled and untouched fields.
std::vector<PlacementRecord> SampleRecords() {
    PlacementRecord a;
    a.handle = 0x80000012;  // flag bits are kept as they are
    a.nameId = 7;
    a.position = {1.5f, -2.25f, 100};
    a.rotation = {0.1f, -0.2f, 3.0f};
    a.scale = 0.5f;
    a.valueGroupPosition = 42;
    a.hasValues = 1;
    PlacementRecord b;
    b.handle = 3;
    b.nameId = 0xFFFFFFFF;
    b.position = {-1e6f, 0, 1e-3f};
    b.scale = 2;
    return {a, b};
}

TEST(RegionBlock, WrittenBlockHasTheRecordLayoutAndReadsBack) {
    const std::vector<PlacementRecord> records = SampleRecords();
    std::vector<uint8_t> bytes = WriteRegionBlock(records, 0x1234);
    // Four bytes of count, 44 for each record and four trailing bytes: 96 for the two records.
    ASSERT_EQ(bytes.size(), 8u + 44u * records.size());

    EXPECT_EQ(U32At(bytes, 0), 2u);
    EXPECT_EQ(U32At(bytes, 4 + 0), 0x80000012u);
    EXPECT_EQ(U32At(bytes, 4 + 4), 7u);
    EXPECT_EQ(F32At(bytes, 4 + 8), 1.5f);
    EXPECT_EQ(F32At(bytes, 4 + 16), 100.0f);
    EXPECT_EQ(F32At(bytes, 4 + 20), 0.1f);
    EXPECT_EQ(F32At(bytes, 4 + 28), 3.0f);
    EXPECT_EQ(F32At(bytes, 4 + 32), 0.5f);
    EXPECT_EQ(U32At(bytes, 4 + 36), 42u);
    EXPECT_EQ(U32At(bytes, 4 + 40), 1u);
    // The second record starts at 4 + 44 = 48, so this word checks the record length as well.
    EXPECT_EQ(U32At(bytes, 4 + 44), 3u);
    EXPECT_EQ(U32At(bytes, bytes.size() - 4), 0x1234u);

    std::optional<std::vector<PlacementRecord>> back = ReadRegionBlock(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, records);
    // Writing the records again catches a difference that comparing them as numbers could miss,
    // such as the sign of a zero.
    EXPECT_EQ(WriteRegionBlock(*back, 0x1234), bytes);
}

TEST(RegionBlock, TrailingValueTableHandleIsNotRead) {
    std::vector<uint8_t> bytes = WriteRegionBlock(SampleRecords(), 99);
    // Removes the trailing word. Only the count and the records themselves have to be present for
    // a successful read.
    bytes.resize(bytes.size() - 4);
    std::optional<std::vector<PlacementRecord>> back = ReadRegionBlock(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, SampleRecords());

    std::optional<std::vector<PlacementRecord>> none = ReadRegionBlock(WriteRegionBlock({}, 0));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(RegionBlock, BlockShorterThanItsCountFails) {
    std::vector<uint8_t> full = WriteRegionBlock(SampleRecords(), 0);
    // Removes the four trailing bytes and one byte of the last record, leaving 91 bytes where the
    // count and records need 92.
    std::vector<uint8_t> oneByteShort(full.begin(), full.end() - 5);
    ByteWriter hugeCount;
    // Claims 4294967295 records with room for one, so the count has to be checked against the data
    // before it sizes anything.
    hugeCount.U32(0xFFFFFFFF);
    hugeCount.Zeros(44);
    const std::vector<std::vector<uint8_t>> blocks = {{}, {1, 0, 0}, oneByteShort, hugeCount.Take()};
    for (const std::vector<uint8_t>& block : blocks) EXPECT_FALSE(ReadRegionBlock(block)) << block.size();
}

TEST(ObjectBlock, HeaderIsThreeWordsAndShorterDataFails) {
    ByteWriter w;
    w.U32(5);
    w.U32(0x80000010);
    w.U32(0);
    std::vector<uint8_t> data = w.Take();
    std::optional<ObjectBlockHeader> h = ReadObjectBlockHeader(data);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nameId, 5u);
    EXPECT_EQ(h->geometryHandle, 0x80000010u);
    EXPECT_EQ(h->mappingHandle, 0u);

    // With 11 bytes the header is refused as a whole, unlike the word accessors tested below,
    // which read a cut word as 0.
    data.pop_back();
    EXPECT_FALSE(ReadObjectBlockHeader(data));
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    ByteWriter w;
    for (uint32_t v : words) w.U32(v);
    return w.Take();
}

TEST(ObjectBlock, GeometryTypeFollowsMappingSizeOrGeometryWordOne) {
    const std::vector<uint8_t> word1One = Words({0, 1, 0});
    const std::vector<uint8_t> word1Zero = Words({0, 0, 0});
    const std::vector<uint8_t> word1Other = Words({0, 0x101, 0});
    const std::vector<uint8_t> justWord1One = Words({0, 1});
    const std::vector<uint8_t> cutWord1 = {0, 0, 0, 0, 1, 0};
    const std::vector<uint8_t> mapping4 = Words({9});
    const std::vector<uint8_t> mapping12 = Words({9, 0, 0});
    const std::vector<uint8_t> mapping3 = {9, 0, 0};
    // Without a mapping handle the geometry's word 1 decides: exactly 1 gives type 2, while 0,
    // 0x101 or a cut word gives 1. With a mapping handle the geometry has no say: a mapping of
    // exactly four bytes gives 2, and another size or no block gives 1.
    struct Case {
        const char* what;
        uint32_t mappingHandle;
        const std::vector<uint8_t>* mapping;
        const std::vector<uint8_t>* geometry;
        int type;
    } cases[] = {
        {"no mapping, word 1 is 1", 0, nullptr, &word1One, 2},
        {"no mapping, word 1 is 0", 0, nullptr, &word1Zero, 1},
        {"no mapping, word 1 is 0x101", 0, nullptr, &word1Other, 1},
        {"no mapping, geometry ends after word 1", 0, nullptr, &justWord1One, 2},
        {"no mapping, geometry too short for word 1", 0, nullptr, &cutWord1, 1},
        {"no mapping, no geometry", 0, nullptr, nullptr, 1},
        {"4-byte mapping overrides word 1", 8, &mapping4, &word1Zero, 2},
        {"4-byte mapping without geometry", 8, &mapping4, nullptr, 2},
        {"longer mapping overrides word 1", 8, &mapping12, &word1One, 1},
        {"3-byte mapping", 8, &mapping3, &word1One, 1},
        {"mapping handle without a block", 8, nullptr, &word1One, 1},
    };
    for (const Case& c : cases) {
        ObjectBlockHeader h;
        h.geometryHandle = 6;
        h.mappingHandle = c.mappingHandle;
        EXPECT_EQ(GeometryTypeOf(h, c.mapping, c.geometry), c.type) << c.what;
    }
}

// The words a mesh copy rewrites in place, on blocks that may end inside them: what the data
// ends before reads 0 and is never written, and nothing else changes.
TEST(ObjectBlock, HeadAndMaterialWordsInPlaceStopWhereTheDataEnds) {
    // The sizes fall on each word's end and one byte before it, which exposes a length check that
    // is off by one.
    for (size_t size : {0u, 3u, 4u, 7u, 8u, 11u, 12u, 16u}) {
        std::vector<uint8_t> data(size);
        // Every byte differs from its neighbours, so a shifted or stray write is visible.
        for (size_t i = 0; i < size; ++i) data[i] = uint8_t(0xA0 + i);
        const std::vector<uint8_t> before = data;
        EXPECT_EQ(ObjectGeometryHandle(data), size >= 8 ? U32At(before, 4) : 0u) << size;
        EXPECT_EQ(ObjectMappingHandle(data), size >= 12 ? U32At(before, 8) : 0u) << size;
        EXPECT_EQ(MappingMaterialHandle(data), size >= 4 ? U32At(before, 0) : 0u) << size;

        WriteObjectBlockHeader(data, ObjectBlockHeader{5, 0x80000010, 7});
        ASSERT_EQ(data.size(), size);
        const uint32_t written[3] = {5, 0x80000010, 7};
        for (size_t i = 0; i < size; ++i) {
            const size_t word = i / 4;
            // A word changes only if all four of its bytes are present: at size 7, bytes 0 to 3
            // are rewritten and 4 to 6 stay.
            const bool inWord = word < 3 && size >= (word + 1) * 4;
            // Words are stored lowest byte first, so byte 7 is expected to be 0x80000010 >> 24 =
            // 0x80.
            const uint8_t expected = inWord ? uint8_t(written[word] >> (8 * (i % 4))) : before[i];
            EXPECT_EQ(data[i], expected) << size << " " << i;
        }

        // Without a material word 1 says so; with one it is 0.
        std::vector<uint8_t> geometry = before;
        SetGeometry2Material(geometry, 0);
        if (size >= 8) {
            EXPECT_EQ(U32At(geometry, 4), 1u);
        }
        // Works on the same bytes as the call before, so it also has to clear the 1 just stored in
        // word 1.
        SetGeometry2Material(geometry, 9);
        EXPECT_EQ(Geometry2MaterialHandle(geometry), size >= 4 ? 9u : 0u) << size;
        if (size >= 8) {
            EXPECT_EQ(U32At(geometry, 4), 0u);
        }
        // Whole words among the first two may change and the rest may not: a 7-byte block is
        // compared from byte 4 on.
        const size_t firstKept = size >= 8 ? 8 : size >= 4 ? 4 : 0;
        for (size_t i = firstKept; i < size; ++i) EXPECT_EQ(geometry[i], before[i]) << size;
    }
}

}  // namespace
}  // namespace korvex
