/*
 * Writes small 8-bit BMP images and checks them byte by byte: the header fields, the 256-entry
 * palette and the rows. A helper reads the header back field by field, while the palette and
 * pixels are compared at fixed offsets, since the pixels begin at 54 + 256 * 4 = 1078. Bad sizes
 * and files that cannot be created are covered at the end.
 */
#include <gtest/gtest.h>

#include "export/BmpFile.h"
#include "formats/ByteReader.h"
#include "support/TestSupport.h"
#include "ui/Log.h"

namespace korvex {
namespace {

struct BmpHeader {
    std::string signature;
    uint32_t fileSize, reserved, pixelOffset, headerSize;
    int32_t width, height;
    uint16_t planes, bits;
    uint32_t compression, imageSize, xRes, yRes, used, important;
};

// Reads 2 + 12 + 40 = 54 bytes in file order, so the order of these calls is the layout. The check
// at the end fails if the data was shorter than that.
BmpHeader ReadHeader(const std::vector<uint8_t>& bytes) {
    ByteReader r(bytes);
    BmpHeader h;
    char sig[2] = {};
    r.Bytes(sig, 2);
    h.signature.assign(sig, 2);
    h.fileSize = r.U32();
    h.reserved = r.U32();
    h.pixelOffset = r.U32();
    h.headerSize = r.U32();
    h.width = r.I32();
    h.height = r.I32();
    h.planes = r.U16();
    h.bits = r.U16();
    h.compression = r.U32();
    h.imageSize = r.U32();
    h.xRes = r.U32();
    h.yRes = r.U32();
    h.used = r.U32();
    h.important = r.U32();
    EXPECT_TRUE(r.Ok());
    return h;
}

TEST(Bmp, RowsArePaddedToFourBytesInBufferOrder) {
    test::TempDir dir;
    const std::string path = dir.File("t.bmp");
    const std::vector<uint8_t> pixels{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(WriteBmp8(path, 3, 2, pixels));
    auto bytes = test::ReadBytes(path);
    // 1078 bytes before the pixels and two rows of three pixels, each padded to four: 1078 + 2 * 4
    // = 1086.
    ASSERT_EQ(bytes.size(), 1086u);
    BmpHeader h = ReadHeader(bytes);
    EXPECT_EQ(h.signature, "BM");
    EXPECT_EQ(h.fileSize, 1086u);
    EXPECT_EQ(h.reserved, 0u);
    EXPECT_EQ(h.pixelOffset, 1078u);
    EXPECT_EQ(h.headerSize, 40u);
    EXPECT_EQ(h.width, 3);
    // A positive height means that a BMP stores its bottom row first, and the buffer's first row
    // is the one written first.
    EXPECT_EQ(h.height, 2);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.bits, 8);
    EXPECT_EQ(h.compression, 0u);
    EXPECT_EQ(h.imageSize, 8u);
    EXPECT_EQ(h.xRes, 2834u);
    EXPECT_EQ(h.yRes, 2834u);
    EXPECT_EQ(h.used, 256u);
    EXPECT_EQ(h.important, 256u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1078, bytes.end()),
              (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
}

TEST(Bmp, GreyImagesKeepTheFullRamp) {
    test::TempDir dir;
    const std::string path = dir.File("opacity.bmp");
    ASSERT_TRUE(WriteBmp8(path, 4, 1, {0, 255, 255, 0}));
    auto bytes = test::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 1082u);
    for (int i = 0; i < 256; ++i) {
        // Palette entries are four bytes each, blue, green, red and a zero, and a grey one has the
        // same value in the first three.
        const uint8_t* e = &bytes[54 + 4 * i];
        EXPECT_TRUE(e[0] == i && e[1] == i && e[2] == i && e[3] == 0) << i;
    }
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 1078, bytes.end()),
              (std::vector<uint8_t>{0, 255, 255, 0}));
}

TEST(Bmp, PaletteEntriesBeyondTheCountAreZero) {
    test::TempDir dir;
    std::vector<uint8_t> palette;
    for (int i = 0; i < 16; ++i)
        palette.insert(palette.end(), {uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 9});
    const std::string path = dir.File("colour.bmp");
    ASSERT_TRUE(WriteBmp8Palette(path, 1, 1, 16, {7}, palette));
    auto bytes = test::ReadBytes(path);
    ASSERT_EQ(bytes.size(), 1082u);
    // The colour count goes into the important field, while used stays at 256 because the palette
    // is written in full: 16 * 4 = 64 bytes given and 960 zero bytes after them.
    EXPECT_EQ(ReadHeader(bytes).important, 16u);
    EXPECT_EQ(ReadHeader(bytes).used, 256u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54, bytes.begin() + 54 + 64), palette);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 54 + 64, bytes.begin() + 1078),
              std::vector<uint8_t>(960, 0));

    // The count is clamped to the range 0 to 256: -3 counts as 0 and 300 as 256. The file size
    // does not depend on it.
    struct Case {
        int count;
        uint32_t important;
        size_t entries;
    } cases[] = {{0, 0, 0}, {-3, 0, 0}, {1, 1, 1}, {256, 256, 256}, {300, 256, 256}};
    std::vector<uint8_t> full(1024, 0xAB);
    for (const Case& c : cases) {
        auto enc = EncodeBmp8(1, 1, {0}, full, c.count);
        ASSERT_EQ(enc.size(), 1082u) << c.count;
        EXPECT_EQ(ReadHeader(enc).important, c.important) << c.count;
        for (size_t i = 0; i < 1024; ++i)
            ASSERT_EQ(enc[54 + i], i < 4 * c.entries ? 0xAB : 0) << c.count << " at " << i;
    }
}

TEST(Bmp, BadInputAndUncreatableFilesFail) {
    // Three pixels are too few for 2 by 2, a negative width has no meaning, and three palette
    // bytes do not make one colour. An empty image is valid, though, and is just header and
    // palette.
    EXPECT_TRUE(EncodeBmp8(2, 2, {1, 2, 3}, {}, 0).empty());
    EXPECT_TRUE(EncodeBmp8(-1, 2, {1, 2}, {}, 0).empty());
    EXPECT_TRUE(EncodeBmp8(1, 1, {1}, {1, 2, 3}, 1).empty());
    EXPECT_EQ(EncodeBmp8(0, 0, {}, {}, 0).size(), 1078u);

    test::TempDir dir;
    ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
    // The failure belongs in the log and not on standard output, so both are looked at. The log is
    // closed before it is read.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteBmp8(dir.File("missing/dir/t.bmp"), 1, 1, {0}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    LogClose();
    EXPECT_EQ(test::ReadText(dir.File("debuglog.txt")), "\nFailure opening file!");
}

}  // namespace
}  // namespace korvex
