/*
 * Writes RGBA pictures as PNG files into a temporary folder, reads them back and checks what each
 * side refuses. The round trip also looks at raw file bytes, so the format is checked apart from
 * the reader.
 */
#include <gtest/gtest.h>

#include <vector>

#include "export/PngFile.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

TEST(PngFile, RoundTripKeepsEveryTexelWithTheFirstRowOnTop) {
    test::TempDir tmp;
    const int w = 3;
    const int h = 2;
    std::vector<uint8_t> rgba(4 * w * h);
    // The 24 bytes run from 1 to 254 without a repeat, so swapped rows or channels would show.
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 11 + 1);
    rgba[3] = 0;  // a fully transparent texel keeps its colour
    ASSERT_TRUE(WritePngRgba(tmp.File("a.png"), w, h, rgba.data()));

    const std::vector<uint8_t> file = test::ReadBytes(tmp.File("a.png"));
    ASSERT_GE(file.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // Byte 24 follows the 8-byte signature, the chunk length and type (4 each) and the width and
    // height (4 each).
    EXPECT_EQ(file[24], 8) << "bit depth";
    EXPECT_EQ(file[25], 6) << "colour type RGBA";

    int rw = 0;
    int rh = 0;
    std::vector<uint8_t> back;
    ASSERT_TRUE(ReadPngRgba(tmp.File("a.png"), rw, rh, back));
    EXPECT_EQ(rw, w);
    EXPECT_EQ(rh, h);
    EXPECT_EQ(back, rgba);

    // Replacing an existing file.
    std::vector<uint8_t> one = {1, 2, 3, 4};
    ASSERT_TRUE(WritePngRgba(tmp.File("a.png"), 1, 1, one.data()));
    ASSERT_TRUE(ReadPngRgba(tmp.File("a.png"), rw, rh, back));
    EXPECT_EQ(back, one);
}

TEST(PngFile, WritingRefusesEmptyPicturesAndUnwritablePaths) {
    test::TempDir tmp;
    // Enough data for 2 x 2 texels, so the refusals come from the size, the null pointer or the
    // missing folder.
    std::vector<uint8_t> rgba(16, 7);
    EXPECT_FALSE(WritePngRgba(tmp.File("z.png"), 0, 2, rgba.data()));
    EXPECT_FALSE(WritePngRgba(tmp.File("z.png"), 2, -1, rgba.data()));
    EXPECT_FALSE(WritePngRgba(tmp.File("z.png"), 2, 2, nullptr));
    EXPECT_FALSE(WritePngRgba(tmp.File("no/such/dir/z.png"), 2, 2, rgba.data()));
}

TEST(PngFile, ReadingFailsCleanlyOnBrokenFiles) {
    test::TempDir tmp;
    std::vector<uint8_t> rgba(4 * 16 * 16, 200);
    ASSERT_TRUE(WritePngRgba(tmp.File("good.png"), 16, 16, rgba.data()));
    const std::vector<uint8_t> good = test::ReadBytes(tmp.File("good.png"));

    std::vector<uint8_t> badCrc = good;
    // The header chunk's data ends at byte 28 and its checksum fills 29 to 32, so this flips one
    // checksum byte.
    badCrc[30] ^= 0xFF;  // inside the header chunk
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"not a PNG", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"signature only", std::vector<uint8_t>(good.begin(), good.begin() + 8)},
        {"cut inside the image data", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2)},
        {"damaged header chunk", badCrc},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::WriteBytes(tmp.File("bad.png"), c.bytes);
        // Nonzero starting values show that a failed read resets the size and empties the buffer
        // instead of leaving them alone.
        int w = 5;
        int h = 5;
        std::vector<uint8_t> out(3, 1);
        EXPECT_FALSE(ReadPngRgba(tmp.File("bad.png"), w, h, out));
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_TRUE(out.empty());
    }
    int w = 0;
    int h = 0;
    std::vector<uint8_t> out;
    EXPECT_FALSE(ReadPngRgba(tmp.File("absent.png"), w, h, out));
}

}  // namespace
}  // namespace korvex
