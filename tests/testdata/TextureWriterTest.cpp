/*
 * Checks the texture writer, which turns a set of palettes and images into two byte blocks: a
 * directory (pid) and the texels it points to (swp). The checksum and the texture key come first,
 * then exact directory offsets for the set built by TwoImages, then a round trip through
 * TextureDirectory with unusual strides and data order. The last test covers reduced copies, which
 * share the full image's key and are told apart by size.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "formats/TextureDirectory.h"
#include "testdata/LevelWriter.h"

namespace korvex {
namespace {

using test::U32At;

TEST(TextureWriter, Crc32IsTheStandardOne) {
    const char* check = "123456789";
    EXPECT_EQ(writer::Crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
    EXPECT_EQ(writer::Crc32(nullptr, 0), 0u);
    // Continuing a CRC over a second piece gives the CRC of the whole.
    uint32_t part = writer::Crc32(reinterpret_cast<const uint8_t*>(check), 4);
    EXPECT_EQ(writer::Crc32(reinterpret_cast<const uint8_t*>(check) + 4, 5, part), 0xCBF43926u);
}

TEST(TextureWriter, KeyFoldsCaseAndSlashesAndAppendsTheDiffuseBytes) {
    const uint32_t key = writer::TextureKeyOf(1.0f, "Textures\\Rock.TGA", "b");
    EXPECT_EQ(key, writer::TextureKeyOf(1.0f, "textures/rock.tga", "B"));
    EXPECT_NE(key, writer::TextureKeyOf(0.5f, "textures/rock.tga", "b"));
    // The hashed bytes are the lowercased path with forward slashes, the lowercased second string,
    // and 1.0f as four little-endian bytes (00 00 80 3F). Nothing separates the parts, not even a
    // NUL.
    const uint8_t bytes[] = {'t', 'e', 'x', 't', 'u', 'r', 'e', 's',  '/',  'r',  'o',
                             'c', 'k', '.', 't', 'g', 'a', 'b', 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(key, writer::Crc32(bytes, sizeof bytes));
    EXPECT_EQ(key, TextureDirectory::TextureKey(1.0f, "Textures\\Rock.TGA", "b"));
}

// The two images differ on purpose: one is 8-bit with an odd width, so its rows need padding, the
// other 16-bit, hidden and without a palette (-1).
writer::TextureSetDesc TwoImages() {
    writer::TextureSetDesc set;
    set.palettes = {{{{10, 20, 30}, {40, 50, 60}}}, {{{1, 2, 3}}}};
    writer::ImageDesc a;
    a.width = 3;
    a.height = 2;
    a.transparent = true;
    a.palette = 1;
    a.key = 0x1234;
    a.texels = {1, 2, 3, 4, 5, 6};
    writer::ImageDesc b;
    b.width = 2;
    b.height = 2;
    b.bits = 16;
    b.hasBump = true;
    b.flags = writer::kHiddenImage;
    b.palette = -1;
    b.key = 0x5678;
    b.texels = {writer::Texel16(63, 0, 15), 0x0102, 0x0304, 0xFFFF};
    set.images = {a, b};
    return set;
}

TEST(TextureWriter, DirectoryAndTexelsLieAtTheirOffsets) {
    const writer::TextureFiles f = writer::EncodeTextures(TwoImages());
    const std::vector<uint8_t>& pid = f.pid;
    EXPECT_EQ(U32At(pid, 0), 304u);
    EXPECT_EQ(U32At(pid, 12), 2u);
    EXPECT_EQ(U32At(pid, 20), 2u);
    // Palettes from 32: word, count, 4 bytes, colours as blue, green, red, unused, 4 bytes.
    EXPECT_EQ(U32At(pid, 36), 2u);
    EXPECT_EQ(pid[44], 30);
    EXPECT_EQ(pid[45], 20);
    EXPECT_EQ(pid[46], 10);
    // The first palette takes 12 bytes of header, two 4-byte colours and 4 closing bytes, so the
    // second starts at 56. That one has a single colour, which puts the image table at 76.
    const size_t second = 32 + 12 + 8 + 4;
    EXPECT_EQ(U32At(pid, second + 4), 1u);
    const size_t table = second + 12 + 4 + 4;
    EXPECT_EQ(U32At(pid, 8), table);
    ASSERT_EQ(pid.size(), table + 2 * 56);

    const size_t e1 = table + 56;
    EXPECT_EQ(U32At(pid, table + 4), 0u);
    EXPECT_EQ(U32At(pid, table + 16), 4u);  // 3 bytes rounded up to 4
    EXPECT_EQ(U32At(pid, table + 28), 1u);
    EXPECT_EQ(U32At(pid, table + 40), 1u);
    EXPECT_EQ(U32At(pid, table + 48), 0x1234u);
    // The second image starts right behind the first, which fills two rows of 4 bytes.
    EXPECT_EQ(U32At(pid, e1 + 4), 8u);
    EXPECT_EQ(U32At(pid, e1 + 8), 2u);
    EXPECT_EQ(U32At(pid, e1 + 16), 4u);
    EXPECT_EQ(U32At(pid, e1 + 20), 16u);
    EXPECT_EQ(U32At(pid, e1 + 32), 1u);
    EXPECT_EQ(U32At(pid, e1 + 36), 0x2000000u);
    EXPECT_EQ(U32At(pid, e1 + 40), 0xFFFFFFFFu);
    EXPECT_EQ(U32At(pid, e1 + 52), 0u);

    // The first image's 3-byte rows end in a zero padding byte. 16-bit texels are little-endian:
    // Texel16(63, 0, 15) has 63 in the top six bits and 15 in the low four, 0xFC0F, stored as 0F
    // FC.
    const std::vector<uint8_t> expectSwp = {1,    2,    3,    0,    4,    5,    6,    0,
                                            0x0F, 0xFC, 0x02, 0x01, 0x04, 0x03, 0xFF, 0xFF};
    EXPECT_EQ(f.swp, expectSwp);
}

TEST(TextureWriter, OddLayoutsStillReadBack) {
    writer::TextureSetDesc set = TwoImages();
    // A stride of 9 makes the 3-wide image 2 * 9 = 18 bytes, and the reversed order puts the
    // 8-byte second image in front of it. Its offset becomes 8, and its first padding byte lies at
    // 8 + 3.
    set.images[0].stride = 9;
    set.swpOrder = writer::DataOrder::Reversed;
    set.garbageUnread = true;
    const writer::TextureFiles f = writer::EncodeTextures(set);
    EXPECT_EQ(f.swp.size(), 8u + 18u);
    EXPECT_EQ(f.swp[8 + 3], 0xEE);  // row padding

    TextureDirectory dir;
    ASSERT_TRUE(dir.LoadTextureDirectoryFromBytes(f.pid.data(), f.pid.size()));
    dir.SetSwpBytes(f.swp);
    ASSERT_EQ(dir.EntryCount(), 2);
    EXPECT_EQ(dir.Entries()[0].offset, 8u);
    EXPECT_TRUE(dir.Entries()[1].IsHidden());
    auto a = dir.ReadTexels(0);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(*a, set.images[0].texels);
    auto b = dir.ReadTexels(1);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(*b, set.images[1].texels);
    // The reader holds one palette more than the two written, yet index 0 is still the first
    // written one. Red 40 also shows that the blue, green, red file order is undone.
    ASSERT_EQ(dir.Palettes().size(), 3u);
    EXPECT_EQ(dir.Palettes()[0].colours[1].red, 40);
}

TEST(TextureWriter, ReducedCopiesFollowTheFullImageWithItsKey) {
    writer::TextureSetDesc set;
    set.palettes.resize(1);
    writer::ImageDesc full;
    full.width = 256;
    full.height = 128;
    full.key = 77;
    // A texel's value is its column, so a copy's texel tells which column it was taken from: texel
    // 1 of the half-size copy comes from column 2.
    for (uint32_t i = 0; i < 256u * 128u; ++i) full.texels.push_back(uint16_t(i % 256));
    EXPECT_EQ(writer::AddImageWithReducedCopies(set, full, 2), 0u);
    ASSERT_EQ(set.images.size(), 3u);
    EXPECT_EQ(set.images[0].sizeLevel, 0u);
    EXPECT_EQ(set.images[1].width, 128u);
    EXPECT_EQ(set.images[1].height, 64u);
    EXPECT_EQ(set.images[1].sizeLevel, 128u);
    EXPECT_EQ(set.images[2].sizeLevel, 64u);
    EXPECT_EQ(set.images[2].key, 77u);
    EXPECT_EQ(set.images[1].texels[1], 2u);  // point-sampled

    const writer::TextureFiles f = writer::EncodeTextures(set);
    TextureDirectory dir;
    ASSERT_TRUE(dir.LoadTextureDirectoryFromBytes(f.pid.data(), f.pid.size()));
    dir.SetLookupMaxDim(64);
    // All three images answer to key 77; the size limit picks among them. 64 leaves only the
    // smallest, while 256 admits the full image.
    EXPECT_EQ(dir.FindTexture(77), 2);
    dir.SetLookupMaxDim(256);
    EXPECT_EQ(dir.FindTexture(77), 0);
}

}  // namespace
}  // namespace korvex
