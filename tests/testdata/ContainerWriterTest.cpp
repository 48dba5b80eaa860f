#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "formats/BlockContainer.h"
#include "testdata/LevelWriter.h"

namespace korvex {
namespace {

using test::U32At;

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> list) {
    return list;
}

writer::ContainerDesc ThreeBlocks() {
    writer::ContainerDesc d;
    d.blocks = {
        {7, 0x80000000u, 32, Bytes({1, 2, 3})}, {4, 1, 16, {}}, {9, 0x20000002u, 48, Bytes({4, 5, 6, 7, 8})}};
    // Unsorted on purpose: the writer keeps the given order.
    d.names = {{48, 2, "zeta"}, {16, 1, "alpha"}, {32, 5, ""}};
    return d;
}

TEST(ContainerWriter, HeaderRecordsDataAndNamesLieAtTheirOffsets) {
    const std::vector<uint8_t> f = writer::EncodeContainer(ThreeBlocks());
    const size_t dataAt = 48 + 3 * 32;
    const size_t namesAt = dataAt + 3 + 0 + 5;
    const size_t end = namesAt + (12 + 5) + (12 + 6) + (12 + 1);
    ASSERT_EQ(f.size(), end);

    EXPECT_EQ(U32At(f, 0), 0x0ACEBABEu);
    EXPECT_EQ(U32At(f, 4), end);
    EXPECT_EQ(U32At(f, 8), 3u);
    EXPECT_EQ(U32At(f, 12), 3u);
    EXPECT_EQ(U32At(f, 16), end - namesAt);
    EXPECT_EQ(U32At(f, 20), namesAt);
    const uint32_t reserved[6] = {0, 12, 10, 0, 0, 0};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(U32At(f, 24 + 4 * k), reserved[k]) << k;

    // Records: name id, 0, offset, size, 0, 0, type, handle; a size-0 block's offset is the next one's.
    const uint32_t offsets[3] = {uint32_t(dataAt), uint32_t(dataAt + 3), uint32_t(dataAt + 3)};
    const uint32_t sizes[3] = {3, 0, 5}, types[3] = {7, 4, 9}, ids[3] = {32, 16, 48};
    const uint32_t handles[3] = {0x80000000u, 1, 0x20000002u};
    for (size_t i = 0; i < 3; ++i) {
        size_t r = 48 + 32 * i;
        EXPECT_EQ(U32At(f, r + 0), ids[i]);
        EXPECT_EQ(U32At(f, r + 4), 0u);
        EXPECT_EQ(U32At(f, r + 8), offsets[i]);
        EXPECT_EQ(U32At(f, r + 12), sizes[i]);
        EXPECT_EQ(U32At(f, r + 16), 0u);
        EXPECT_EQ(U32At(f, r + 20), 0u);
        EXPECT_EQ(U32At(f, r + 24), types[i]);
        EXPECT_EQ(U32At(f, r + 28), handles[i]);
    }
    EXPECT_EQ(f[dataAt], 1);
    EXPECT_EQ(f[dataAt + 3], 4);

    // Name records: id, length with NUL, count, text.
    EXPECT_EQ(U32At(f, namesAt), 48u);
    EXPECT_EQ(U32At(f, namesAt + 4), 5u);
    EXPECT_EQ(U32At(f, namesAt + 8), 2u);
    EXPECT_EQ(std::memcmp(&f[namesAt + 12], "zeta", 5), 0);
    const size_t last = namesAt + 17 + 18;
    EXPECT_EQ(U32At(f, last), 32u);
    EXPECT_EQ(U32At(f, last + 4), 1u);
    EXPECT_EQ(f[last + 12], 0);
}

TEST(ContainerWriter, EmptyContainerIsAHeaderOnly) {
    const std::vector<uint8_t> f = writer::EncodeContainer({});
    ASSERT_EQ(f.size(), 48u);
    EXPECT_EQ(U32At(f, 4), 48u);
    EXPECT_EQ(U32At(f, 20), 48u);
}

TEST(ContainerWriter, LayoutOptionsMoveDataButOffsetsStillFindIt) {
    struct Case {
        const char* what;
        writer::ContainerOptions options;
    };
    std::vector<Case> cases(5);
    cases[0].what = "reversed";
    cases[0].options.dataOrder = writer::DataOrder::Reversed;
    cases[1].what = "shuffled";
    cases[1].options.dataOrder = writer::DataOrder::Shuffled;
    cases[1].options.shuffleSeed = 3;
    cases[2].what = "gaps";
    cases[2].options.gapBytes = 7;
    cases[3].what = "names first";
    cases[3].options.namesBeforeData = true;
    cases[4].what = "garbage";
    cases[4].options.garbageReserved = true;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writer::ContainerDesc d = ThreeBlocks();
        for (int i = 0; i < 5; ++i)
            d.blocks.push_back({1, uint32_t(3 + i), 16, std::vector<uint8_t>(size_t(i + 1), uint8_t(i))});
        d.options = c.options;
        const std::vector<uint8_t> f = writer::EncodeContainer(d);

        for (size_t i = 0; i < d.blocks.size(); ++i) {
            const uint32_t at = U32At(f, 48 + 32 * i + 8);
            ASSERT_LE(at + d.blocks[i].data.size(), f.size());
            EXPECT_TRUE(std::equal(d.blocks[i].data.begin(), d.blocks[i].data.end(), f.begin() + at)) << i;
        }
        const uint32_t namesAt = U32At(f, 20);
        EXPECT_EQ(U32At(f, namesAt), 48u);

        if (c.options.dataOrder == writer::DataOrder::Reversed) {
            EXPECT_GT(U32At(f, 56), U32At(f, 120));
        }
        if (c.options.namesBeforeData) {
            EXPECT_EQ(namesAt, 48u + 32u * 8u);
        }
        if (c.options.garbageReserved) {
            for (size_t at : {size_t(4), size_t(16), size_t(24), size_t(36), size_t(48 + 4), size_t(48 + 20)})
                EXPECT_NE(U32At(f, at), 0u) << at;
            EXPECT_NE(U32At(f, 28), 12u);
        }

        // The reader ignores all of it.
        BlockContainer read;
        ASSERT_TRUE(read.LoadFromMemory(f.data(), f.size())) << read.LastError();
        ASSERT_EQ(read.BlockCount(), d.blocks.size());
        for (uint32_t i = 0; i < read.BlockCount(); ++i) {
            EXPECT_EQ(read.GetBlock(i)->Data(), d.blocks[i].data);
            EXPECT_EQ(read.GetBlock(i)->handle, d.blocks[i].handle);
        }
        ASSERT_EQ(read.NameCount(), 3u);
        EXPECT_EQ(*read.NameAt(0), "zeta");
    }
}

TEST(ContainerWriter, ShuffleDependsOnItsSeed) {
    writer::ContainerDesc d;
    for (uint32_t i = 0; i < 12; ++i) d.blocks.push_back({0, i, 0, {uint8_t(i)}});
    d.options.dataOrder = writer::DataOrder::Shuffled;
    d.options.shuffleSeed = 1;
    const std::vector<uint8_t> a = writer::EncodeContainer(d);
    d.options.shuffleSeed = 2;
    const std::vector<uint8_t> b = writer::EncodeContainer(d);
    EXPECT_NE(a, b);
    std::vector<uint8_t> data(a.begin() + 48 + 12 * 32, a.begin() + 48 + 12 * 32 + 12);
    std::vector<uint8_t> sorted = data;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NE(data, sorted);
}

TEST(ContainerWriter, HandlesAreWrittenAsGivenEvenWhenTheyMismatch) {
    writer::ContainerDesc d;
    d.blocks = {{0, 6 | 0x80000000u, 0, {}}};
    const std::vector<uint8_t> f = writer::EncodeContainer(d);
    EXPECT_EQ(U32At(f, 48 + 28), 0x80000006u);
    BlockContainer read;
    EXPECT_FALSE(read.LoadFromMemory(f.data(), f.size()));
}

TEST(ContainerBuilder, InternsLikeTheProgramAndKeepsNamesSorted) {
    writer::ContainerBuilder b;
    EXPECT_EQ(b.InternName("beta"), 16u);
    EXPECT_EQ(b.InternName("Alpha"), 32u);
    EXPECT_EQ(b.InternName("beta"), 16u);
    const uint32_t h0 = b.AddBlock(".region", 1, {9});
    const uint32_t h1 = b.AddBlock("alpha", 4, {}, 0x80000000u);
    EXPECT_EQ(h0, 0u);
    EXPECT_EQ(h1, 0x80000001u);
    EXPECT_EQ(b.IdOf("alpha"), 64u);
    EXPECT_EQ(b.IdOf("missing"), 0xFFFFFFFFu);
    b.SetData(h1, {1, 2});
    EXPECT_EQ(b.Block(1).data.size(), 2u);

    const writer::ContainerDesc d = b.Build();
    ASSERT_EQ(d.names.size(), 4u);
    EXPECT_EQ(d.names[0].text, ".region");  // byte order: '.' < 'A' < 'a' < 'b'
    EXPECT_EQ(d.names[1].text, "Alpha");
    EXPECT_EQ(d.names[2].text, "alpha");
    EXPECT_EQ(d.names[3].text, "beta");
    EXPECT_EQ(d.names[3].refCount, 2u);
    EXPECT_EQ(d.blocks[1].nameId, 64u);

    // Released contents equal the built ones and leave the builder empty.
    writer::ContainerDesc moved = b.Release();
    EXPECT_EQ(writer::EncodeContainer(moved), writer::EncodeContainer(d));
    EXPECT_EQ(b.BlockCount(), 0u);
    EXPECT_EQ(b.InternName("again"), 16u);
}

}  // namespace
}  // namespace korvex
