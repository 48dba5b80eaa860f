#include <gtest/gtest.h>

#include "formats/TextureDirectory.h"
#include "level/StatCounters.h"
#include "level/Texture.h"
#include "support/TestSupport.h"
#include "testdata/LevelWriter.h"

namespace korvex {
namespace {

// Directory entries are the file's words: a width no image can have must not make the texel
// counters wrap (or overflow, which the compiler may take as impossible).
TEST(TextureCaches, ImagesOfImpossibleSizeAreNotCountedAsTexels) {
    writer::TextureSetDesc set;
    set.palettes = {{{{1, 2, 3}}}};
    writer::ImageDesc image;
    image.width = image.height = 4;
    image.texels.assign(16, 0);
    set.images = {image, image, image};
    writer::TextureFiles files = writer::EncodeTextures(set);
    const uint32_t entries = test::U32At(files.pid, 8);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) files.pid[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(entries + writer::kPidEntryBytes + 8, 0x0FFFFFFF);  // width
    put(entries + writer::kPidEntryBytes + 12, 0x10);       // height
    put(entries + 2 * writer::kPidEntryBytes + 8, 0x00010000);
    put(entries + 2 * writer::kPidEntryBytes + 12, 0x00010000);
    TextureDirectory directory;
    ASSERT_TRUE(directory.LoadTextureDirectoryFromBytes(files.pid.data(), files.pid.size()));
    ASSERT_EQ(directory.Entry(1)->width, 0x0FFFFFFFu);

    StatCounters counters;
    TextureCaches caches;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(caches.ColourTextureFor(i, false, directory, counters), nullptr);
    }
    EXPECT_EQ(counters.gRawRGBTexMem.value, 16);
}

}  // namespace
}  // namespace korvex
