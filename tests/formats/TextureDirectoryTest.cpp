/*
 * Tests the texture directory by building small .pid and .swp data in memory, loading it and
 * comparing entries, lookups and decoded texels with values worked out by hand. LevelTextures is
 * the shared builder: a test adds palettes, images and entries, adjusts the entry it gets back,
 * then loads the result. The lookup tests go from names to a key and from a key to an entry, the
 * decoding tests follow texels through palettes and normals, and the last group runs the colour
 * fill directly on images.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "formats/ByteWriter.h"
#include "formats/TextureDirectory.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

constexpr uint32_t kJunk = 0xDEADBEEF;  // fills the words the reader must not use

// Builds .pid and .swp bytes: palettes, entries, and the texels the entries point at.
class LevelTextures {
public:
    // An entry names a palette by its place in this list. The number just past the last one means
    // the built-in palette, which the directory appends when it loads.
    std::vector<std::vector<PaletteColour>> palettes;
    // Kept in table order, so the position here is the index that Entry, DecodeImage and
    // FindTexture work with.
    std::vector<TextureEntry> entries;
    ByteWriter swp;

    // Appends an image's rows to the .swp data, each padded with 0xEE bytes to the stride
    // (0: no padding), and an entry for it.
    TextureEntry& AddImage(uint32_t width, uint32_t height, uint32_t bits,
                           const std::vector<uint16_t>& texels, uint32_t stride = 0) {
        // A row of two 16-bit texels takes 2 * 16 / 8 = 4 bytes. A stride given by the test has to
        // be at least this large, because the padding loop below can only add bytes.
        const uint32_t rowBytes = width * bits / 8;
        if (stride == 0) stride = rowBytes;
        TextureEntry e;
        // Taken before the rows are written, so it marks the image's first byte, whatever images
        // or filler bytes came earlier.
        e.offset = static_cast<uint32_t>(swp.Position());
        e.width = width;
        e.height = height;
        e.stride = stride;
        e.bits = bits;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                uint16_t t = texels[y * width + x];
                if (bits == 8) {
                    // Only the low byte is stored, so values for 8-bit images have to stay below
                    // 256.
                    swp.U8(static_cast<uint8_t>(t));
                } else {
                    swp.U16(t);
                }
            }
            for (uint32_t i = rowBytes; i < stride; ++i) swp.U8(0xEE);
        }
        entries.push_back(e);
        // The reference holds until the next AddImage or AddEntry, because a growing vector may
        // move its elements. Tests therefore finish changing an entry before they add another.
        return entries.back();
    }

    // Adds an entry without writing texels for it. That is enough for tests that look only at the
    // table, where key, size and size level decide the result.
    TextureEntry& AddEntry(uint32_t width, uint32_t height, uint32_t key, uint32_t sizeLevel = 0) {
        TextureEntry e;
        e.width = width;
        e.height = height;
        e.stride = width;
        e.bits = 8;
        e.key = key;
        e.sizeLevel = sizeLevel;
        entries.push_back(e);
        return entries.back();
    }

    // Writes a header of eight words, then each palette as 16 bytes plus 4 per colour, then 14
    // words for each entry. The damage tests patch fixed byte positions, such as 12 for the entry
    // count, so a change of layout here has to be carried over to them.
    std::vector<uint8_t> Pid() const {
        ByteWriter w;
        w.U32(kPidMagic);
        w.U32(kJunk);
        const size_t tableOffsetAt = w.Position();
        w.U32(0);
        w.U32(static_cast<uint32_t>(entries.size()));
        w.U32(kJunk);
        w.U32(static_cast<uint32_t>(palettes.size()));
        w.U32(kJunk);
        w.U32(kJunk);
        for (const auto& p : palettes) {
            w.U32(kJunk);
            w.U32(static_cast<uint32_t>(p.size()));
            w.U32(kJunk);
            for (const PaletteColour& c : p) {
                w.U8(c.blue);
                w.U8(c.green);
                w.U8(c.red);
                w.U8(c.unused);
            }
            w.U32(kJunk);
        }
        // The table starts after the palettes, whose total length is known only now, so the zero
        // written into the header is replaced. With one palette of one colour the offset is 32 +
        // 16 + 4 = 52.
        w.PatchU32(tableOffsetAt, static_cast<uint32_t>(w.Position()));
        for (const TextureEntry& e : entries) {
            w.U32(kJunk);
            w.U32(e.offset);
            w.U32(e.width);
            w.U32(e.height);
            w.U32(e.stride);
            w.U32(e.bits);
            w.U32(kJunk);
            w.U32(e.transparent ? 1 : 0);
            // Uses 7 instead of 1 so that a reader testing for exactly 1 would fail: the flag
            // counts as set for a nonzero word.
            w.U32(e.hasBump ? 7 : 0);
            w.U32(e.flags);
            w.I32(e.palette);
            w.U32(kJunk);
            w.U32(e.key);
            w.U32(e.sizeLevel);
        }
        return w.Take();
    }

    // Has to return void because ASSERT_TRUE leaves the function with a plain return. A failure
    // ends only this helper; the calling test is marked as failed but carries on.
    void LoadInto(TextureDirectory& dir) const {
        std::vector<uint8_t> pid = Pid();
        ASSERT_TRUE(dir.LoadTextureDirectoryFromBytes(pid.data(), pid.size()));
        // Has to follow the load, which drops the .swp data the directory had before.
        dir.SetSwpBytes(swp.Bytes());
    }
};

std::array<uint8_t, 4> Texel(const std::vector<uint8_t>& rgba, int width, int x, int y) {
    // Rows follow each other without padding, four bytes per texel. In a 4-wide image, column 2 of
    // row 1 starts at byte 4 * (1 * 4 + 2) = 24.
    const uint8_t* p = &rgba[4 * (static_cast<size_t>(y) * width + x)];
    return {p[0], p[1], p[2], p[3]};
}

using Rgba = std::array<uint8_t, 4>;

// ---- Loading

TEST(TextureDirectoryLoad, ReadsEntriesAndPalettesAndAppendsTheBuiltInPalette) {
    LevelTextures level;
    level.palettes.push_back({{1, 2, 3, 4}, {5, 6, 7, 8}});
    // An empty palette still takes up a number. If the reader skipped it, the entry's palette 1
    // would mean the built-in one.
    level.palettes.push_back({});
    TextureEntry& e = level.AddImage(2, 1, 16, {0, 0}, 8);
    e.transparent = true;
    e.hasBump = true;
    e.flags = kHiddenTextureFlags;
    e.palette = 1;
    e.key = 0x12345678;
    e.sizeLevel = 0;
    TextureDirectory dir;
    level.LoadInto(dir);

    ASSERT_EQ(dir.EntryCount(), 1);
    const TextureEntry* got = dir.Entry(0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->offset, 0u);
    EXPECT_EQ(got->width, 2u);
    EXPECT_EQ(got->height, 1u);
    EXPECT_EQ(got->stride, 8u);
    EXPECT_EQ(got->bits, 16u);
    EXPECT_TRUE(got->transparent);
    EXPECT_TRUE(got->hasBump);
    EXPECT_TRUE(got->IsHidden());
    EXPECT_EQ(got->palette, 1);
    EXPECT_EQ(got->key, 0x12345678u);
    // Index 1 is one past the only entry and -1 lies below the table; both have to give null.
    EXPECT_EQ(dir.Entry(1), nullptr);
    EXPECT_EQ(dir.Entry(-1), nullptr);

    ASSERT_EQ(dir.Palettes().size(), 3u);
    ASSERT_EQ(dir.Palettes()[0].colours.size(), 2u);
    const PaletteColour& c = dir.Palettes()[0].colours[1];
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ((std::array<uint8_t, 4>{c.blue, c.green, c.red, c.unused}),
              (std::array<uint8_t, 4>{5, 6, 7, 8}));
    EXPECT_TRUE(dir.Palettes()[1].colours.empty());
    // Follows the file's two palettes, hence number 2. It has 256 entries, so every 8-bit index
    // finds a colour in it.
    const Palette& builtIn = dir.Palettes()[2];
    ASSERT_EQ(builtIn.colours.size(), 256u);
    for (const PaletteColour& b : builtIn.colours) {
        EXPECT_EQ(b.blue, 210);
        EXPECT_EQ(b.green, 255);
        EXPECT_EQ(b.red, 0);
    }
}

TEST(TextureDirectoryLoad, MissingFileOrOtherMagicFails) {
    test::TempDir tmp;
    TextureDirectory dir;
    EXPECT_FALSE(dir.LoadTextureDirectory(tmp.File("absent.pid")));

    LevelTextures level;
    level.AddEntry(4, 4, 1);
    std::vector<uint8_t> pid = level.Pid();
    test::WriteBytes(tmp.File("level-130.pid"), pid);
    ASSERT_TRUE(dir.LoadTextureDirectory(tmp.File("level-130.pid")));
    EXPECT_EQ(dir.EntryCount(), 1);

    // Replaces the two low bytes of the magic with 0x31 and 0x01, the halves of 305, and leaves
    // the rest of the data as it was.
    pid[0] = 305 & 0xFF;
    pid[1] = 305 >> 8;
    test::WriteBytes(tmp.File("other.pid"), pid);
    EXPECT_FALSE(dir.LoadTextureDirectory(tmp.File("other.pid")));
    // The directory held one entry from the load before. A failed load empties it instead of
    // keeping the earlier contents.
    EXPECT_EQ(dir.EntryCount(), 0);
    EXPECT_TRUE(dir.Palettes().empty());
}

TEST(TextureDirectoryLoad, TablesRunningPastTheEndFailAndLeaveTheDirectoryEmpty) {
    // Takes the bytes by value, so each case changes its own copy and the good data stays good.
    // The number is written lowest byte first, as the file stores it.
    auto patch = [](std::vector<uint8_t> bytes, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        return bytes;
    };
    LevelTextures withEntries;
    withEntries.palettes.push_back({{1, 1, 1, 0}});
    withEntries.AddEntry(8, 8, 1);
    withEntries.AddEntry(8, 8, 2);
    const std::vector<uint8_t> good = withEntries.Pid();

    // Palettes last: nothing after them covers a cut.
    LevelTextures paletteOnly;
    paletteOnly.palettes.push_back({{1, 1, 1, 0}, {2, 2, 2, 0}});
    const std::vector<uint8_t> palettes = paletteOnly.Pid();
    // Header, one palette's fixed words and two colours make 56 bytes. The check guards the patch
    // position used below: the colour count sits at 32 + 4 = 36.
    ASSERT_EQ(palettes.size(), 32u + 16u + 8u);

    struct Case {
        const char* what;
        std::vector<uint8_t> pid;
    };
    // Patched positions are 8 for the table offset, 12 for the entry count, 20 for the palette
    // count and 36 for the first palette's colour count. Three entries would need 52 + 3 * 56 =
    // 220 bytes where the good data has 164. A third colour would need 60 where the palette data
    // has 56.
    const Case cases[] = {
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 23)},
        {"one entry more than the table holds", patch(good, 12, 3)},
        {"entry count too large for any file", patch(good, 12, 0xFFFFFFFF)},
        {"entry table offset past the end", patch(good, 8, 0xFFFFFFF0)},
        {"entry table cut by one byte", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"palette count too large for any file", patch(good, 20, 0xFFFFFFFF)},
        {"palette colour count past the end", patch(palettes, 36, 3)},
        {"palette colour count too large", patch(palettes, 36, 0x7FFFFFFF)},
        {"palette's last word cut", std::vector<uint8_t>(palettes.begin(), palettes.end() - 1)},
        {"palette's colours cut", std::vector<uint8_t>(palettes.begin(), palettes.end() - 6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextureDirectory dir;
        // Starts from a loaded directory with .swp data attached. On an empty one the checks below
        // would pass even if a failed load cleared nothing.
        ASSERT_TRUE(dir.LoadTextureDirectoryFromBytes(good.data(), good.size()));
        dir.SetSwpBytes({1, 2, 3});
        EXPECT_FALSE(dir.LoadTextureDirectoryFromBytes(c.pid.data(), c.pid.size()));
        EXPECT_EQ(dir.EntryCount(), 0);
        EXPECT_TRUE(dir.Palettes().empty());
        EXPECT_TRUE(dir.KeyMap().empty());
        EXPECT_FALSE(dir.HasSwp());
    }
}

TEST(TextureDirectoryLoad, KeyMapHoldsFullSizeEntriesAndALaterEqualKeyWins) {
    LevelTextures level;
    level.AddEntry(64, 64, 7);      // 0
    level.AddEntry(32, 32, 7, 32);  // 1: a copy, not mapped
    level.AddEntry(16, 16, 9, 16);  // 2: a copy without full-size image
    level.AddEntry(64, 64, 7);      // 3: replaces entry 0
    TextureDirectory dir;
    level.LoadInto(dir);
    EXPECT_EQ(dir.KeyMap().size(), 1u);
    EXPECT_EQ(dir.FindTexture(7), 3);
    EXPECT_EQ(dir.FindTexture(9), std::nullopt);
}

TEST(TextureDirectoryLoad, LoadAndClearCloseTheSwpData) {
    LevelTextures level;
    level.AddImage(1, 1, 8, {0});
    TextureDirectory dir;
    level.LoadInto(dir);
    EXPECT_TRUE(dir.HasSwp());
    EXPECT_TRUE(dir.DecodeImage(0, false).has_value());
    dir.ClearTextureDirectory();
    EXPECT_FALSE(dir.HasSwp());
    EXPECT_EQ(dir.EntryCount(), 0);
    EXPECT_EQ(dir.LookupMaxDim(), kDefaultLookupMaxDim);

    // Attached ahead of the load this time, so the load itself has to drop it. Otherwise the new
    // table's entries would be decoded from texels that belong to another level.
    dir.SetSwpBytes(level.swp.Bytes());
    std::vector<uint8_t> pid = level.Pid();
    ASSERT_TRUE(dir.LoadTextureDirectoryFromBytes(pid.data(), pid.size()));
    EXPECT_FALSE(dir.HasSwp());
    EXPECT_EQ(dir.DecodeImage(0, false), std::nullopt);
}

// ---- Lookups

struct LookupCase {
    const char* what;
    std::vector<std::array<uint32_t, 4>> entries;  // width, height, key, size level
    // Limit for both sides of the image. A negative one can't be met by halving, so the lookup
    // then has to end at the full-size entry.
    int lookupMaxDim;
    uint32_t key;
    std::optional<int> expected;
};

// The cases follow one rule. The lookup starts at the full-size entry and halves both sides until
// they fit the limit; the width reached is the size level wanted. It is searched for among the
// entries that directly follow with the same key, and if none has it the full-size entry is the
// answer. So 64 x 256 with limit 64 becomes 32 x 128, then 16 x 64, and the copy of level 16 is
// found at index 2.
TEST(FindTexture, ResolvesTheCopyThatFitsTheLookupLimit) {
    const LookupCase cases[] = {
        {"256x128 with copies 128 and 64", {{256, 128, 5, 0}, {128, 64, 5, 128}, {64, 32, 5, 64}}, 64, 5, 2},
        {"256x128 without a copy of width 64", {{256, 128, 5, 0}, {128, 64, 5, 128}}, 64, 5, 0},
        {"a higher limit picks the larger copy",
         {{256, 128, 5, 0}, {128, 64, 5, 128}, {64, 32, 5, 64}},
         128,
         5,
         1},
        {"64x64 is taken without scanning", {{64, 64, 5, 0}, {64, 64, 5, 64}}, 64, 5, 0},
        {"height alone forces halving", {{64, 256, 5, 0}, {32, 128, 5, 32}, {16, 64, 5, 16}}, 64, 5, 2},
        {"only the size level's low byte counts", {{256, 256, 5, 0}, {64, 64, 5, 0x1240}}, 64, 5, 1},
        {"the scan stops at another key", {{256, 256, 5, 0}, {64, 64, 6, 64}, {64, 64, 5, 64}}, 64, 5, 0},
        {"copies stored before the full image are not found", {{64, 64, 5, 64}, {256, 256, 5, 0}}, 64, 5, 1},
        {"a negative limit ends at the entry", {{256, 256, 5, 0}, {64, 64, 5, 64}}, -1, 5, 0},
        {"a key without full-size entry", {{64, 64, 5, 64}}, 64, 5, std::nullopt},
        {"an unknown key", {{64, 64, 5, 0}}, 64, 6, std::nullopt},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.what);
        LevelTextures level;
        for (const auto& e : c.entries) level.AddEntry(e[0], e[1], e[2], e[3]);
        TextureDirectory dir;
        level.LoadInto(dir);
        // Needs a name: an unnamed temporary would end at the semicolon and put the old limit back
        // before the lookup runs.
        ScopedLookupMaxDim limit(dir, c.lookupMaxDim);
        EXPECT_EQ(dir.FindTexture(c.key), c.expected);
    }
}

TEST(FindTexture, ScopedLimitRestoresThePreviousOne) {
    TextureDirectory dir;
    EXPECT_EQ(dir.LookupMaxDim(), 64);
    {
        ScopedLookupMaxDim outer(dir, 256);
        {
            // Nested limits end in reverse order, so each has to restore the value it found, here
            // 256, and not the default of 64.
            ScopedLookupMaxDim inner(dir, 32);
            EXPECT_EQ(dir.LookupMaxDim(), 32);
        }
        EXPECT_EQ(dir.LookupMaxDim(), 256);
    }
    EXPECT_EQ(dir.LookupMaxDim(), 64);
}

// Computes the checksum one bit at a time, apart from the directory's own Crc32, so that the key
// test does not compare a routine with itself.
uint32_t BitwiseCrc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        // When the low bit is set, 0 - 1 wraps to all ones and lets the polynomial through; when
        // it is clear the mask is 0 and only the shift remains.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

TEST(TextureKey, IsTheCrcOfTheFoldedNamesFollowedByTheDiffuseBytes) {
    // This is the standard check value for CRC-32, so it pins down the polynomial, the bit order
    // and the final inversion together.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32("", 0), 0u);

    // 1.0f is 0x3F800000, little-endian 00 00 80 3F.
    std::string text = "textures/wall_a.bmpbump/wall_a.bmp";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    // Added as separate bytes because they begin with two zeros, and a string built from a plain
    // literal stops at the first zero.
    bytes.insert(bytes.end(), {0x00, 0x00, 0x80, 0x3F});
    EXPECT_EQ(TextureDirectory::TextureKey(1.0f, "Textures\\Wall_A.BMP", "BUMP/wall_a.bmp"),
              BitwiseCrc32(bytes));
}

TEST(TextureKey, IgnoresCaseSlashDirectionAndWhereTheNamesMeet) {
    const uint32_t key = TextureDirectory::TextureKey(1.0f, "Data\\Tex\\Rock.bmp", "rock_b.bmp");
    EXPECT_EQ(TextureDirectory::TextureKey(1.0f, "data/tex/rock.bmp", "ROCK_B.BMP"), key);
    // The first name already contains both texts and the second is empty. The key is the same
    // because the names are joined without a separator.
    EXPECT_EQ(TextureDirectory::TextureKey(1.0f, "DATA/TEX\\ROCK.BMProck_b.bmp", ""), key);
    EXPECT_NE(TextureDirectory::TextureKey(0.9f, "data/tex/rock.bmp", "rock_b.bmp"), key);
    EXPECT_NE(TextureDirectory::TextureKey(1.0f, "data/tex/rock.bmp", "rock_c.bmp"), key);
    // Only A-Z fold: the byte after 'Z' keeps its value.
    EXPECT_NE(TextureDirectory::TextureKey(1.0f, "[", ""), TextureDirectory::TextureKey(1.0f, "{", ""));
}

TEST(TextureKey, TextBeyond511CharactersIsCutOff) {
    const std::string a511(511, 'a');
    const std::string a510(510, 'a');
    // The limit applies to the joined names. The first fills all 511 places, so nothing of the
    // second is left in the key.
    EXPECT_EQ(TextureDirectory::TextureKey(1.0f, a511, "x"), TextureDirectory::TextureKey(1.0f, a511, ""));
    EXPECT_EQ(TextureDirectory::TextureKey(1.0f, a511 + "yz", "x"),
              TextureDirectory::TextureKey(1.0f, a511, ""));
    // One place is free after 510 characters, so the x counts and the y is dropped.
    EXPECT_EQ(TextureDirectory::TextureKey(1.0f, a510, "xy"),
              TextureDirectory::TextureKey(1.0f, a510 + "x", ""));
    // Here the joined text has exactly 511 characters, and the last one still has to count.
    EXPECT_NE(TextureDirectory::TextureKey(1.0f, a510, "x"), TextureDirectory::TextureKey(1.0f, a510, ""));
    // The diffuse bytes still count after a cut.
    EXPECT_NE(TextureDirectory::TextureKey(1.0f, a511 + "x", ""),
              TextureDirectory::TextureKey(0.5f, a511, ""));
}

TEST(FindTextureAnyDiffuse, TakesTheFirstHeldDiffuseInListOrder) {
    // Hashes the same two names with varying diffuse values, so the entries differ only in the
    // part of the key that the search has to try out.
    const auto key = [](float d) { return TextureDirectory::TextureKey(d, "grass.bmp", "grass_o.bmp"); };
    struct Case {
        std::vector<float> held;
        float expected;
    };
    // Preference follows the search's own list, not the order of the entries: 1.0 is chosen
    // although 1.2 is stored first, and 1.2 wins over 0.0 and 0.9 stored ahead of it.
    const Case cases[] = {
        {{0.1f, 0.5f}, 0.5f}, {{1.2f, 1.0f}, 1.0f}, {{0.0f, 0.9f, 1.2f}, 1.2f}, {{0.1f}, 0.1f}};
    for (const Case& c : cases) {
        LevelTextures level;
        for (float d : c.held) level.AddEntry(8, 8, key(d));
        TextureDirectory dir;
        level.LoadInto(dir);
        EXPECT_EQ(dir.FindTextureAnyDiffuse("grass.bmp", "grass_o.bmp"), key(c.expected));
    }
}

TEST(FindTextureAnyDiffuse, AMissReturnsAKeyTheDirectoryDoesNotHold) {
    LevelTextures level;
    // Occupies 0 to 4, and 0xFFFFFFFF below, so that a fixed return value such as 0 or all ones
    // would collide with a held key. The caller can then pass the result to FindTexture and get no
    // entry.
    for (uint32_t k = 0; k < 5; ++k) level.AddEntry(8, 8, k);
    level.AddEntry(8, 8, 0xFFFFFFFF);
    TextureDirectory dir;
    level.LoadInto(dir);
    const uint32_t miss = dir.FindTextureAnyDiffuse("nothing.bmp", "");
    EXPECT_EQ(dir.KeyMap().count(miss), 0u);
    EXPECT_EQ(dir.FindTexture(miss), std::nullopt);
}

// ---- Decoding

TEST(DecodeImage, EightBitTexelsIndexThePaletteAndSkipTheRowPadding) {
    // Palette bytes are stored blue, green, red, while the image wants red first: {10, 20, 30, 99}
    // becomes 30, 20, 10. The fourth palette byte is set to 99 to show that it does not end up as
    // alpha, which is 255 here.
    LevelTextures level;
    level.palettes.push_back({{10, 20, 30, 99}, {40, 50, 60, 99}, {70, 80, 90, 99}});
    // 3 x 2, stride 5: two padding bytes after each row.
    level.AddImage(3, 2, 8, {0, 1, 2, 2, 1, 0}, 5).palette = 0;
    TextureDirectory dir;
    level.LoadInto(dir);
    auto image = dir.DecodeImage(0, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    const std::vector<uint8_t> expected = {30, 20, 10, 255, 60, 50, 40, 255, 90, 80, 70, 255,
                                           90, 80, 70, 255, 60, 50, 40, 255, 30, 20, 10, 255};
    EXPECT_EQ(image->rgba, expected);
    EXPECT_TRUE(image->normals.empty());
    // The texels come back closely packed: six values, although each row of three takes five bytes
    // in the data.
    EXPECT_EQ(dir.ReadTexels(0), (std::vector<uint16_t>{0, 1, 2, 2, 1, 0}));
}

TEST(DecodeImage, TheBuiltInPaletteGivesEveryTexelOneColour) {
    LevelTextures level;
    level.palettes.push_back({{1, 2, 3, 0}});
    level.AddImage(2, 2, 8, {0, 7, 128, 255}).palette = kBuiltInPalette;
    level.AddImage(1, 1, 8, {0}).palette = 1;  // numbered by its place after the file's palettes
    TextureDirectory dir;
    level.LoadInto(dir);
    // Both ways of naming the built-in palette have to give the same result. Its blue 210, green
    // 255 and red 0 come out as 0, 255, 210 with full alpha.
    for (int index : {0, 1}) {
        auto image = dir.DecodeImage(index, false);
        ASSERT_TRUE(image);
        for (int i = 0; i < image->width * image->height; ++i) {
            EXPECT_EQ(Texel(image->rgba, image->width, i % image->width, i / image->width),
                      (Rgba{0, 255, 210, 255}));
        }
    }
}

TEST(DecodeImage, SixteenBitTexelsTakeTheirColourFromTheTopSixBits) {
    LevelTextures level;
    // Colour i is blue i, green 2i and red 3i, so a result tells which index was used. A texel
    // shifted right by 10 gives that index: 0x03FF gives 0, 0x0400 gives 1 and 0xFFFF gives 63,
    // whose red is 189.
    std::vector<PaletteColour> ramp(64);
    for (int i = 0; i < 64; ++i)
        ramp[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i), 0};
    level.palettes.push_back(ramp);
    level.AddImage(4, 1, 16, {0x0000, 0x03FF, 0x0400, 0xFFFF}, 12).palette = 0;
    TextureDirectory dir;
    level.LoadInto(dir);
    auto image = dir.DecodeImage(0, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(Texel(image->rgba, 4, 0, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(Texel(image->rgba, 4, 1, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(Texel(image->rgba, 4, 2, 0), (Rgba{3, 2, 1, 255}));
    EXPECT_EQ(Texel(image->rgba, 4, 3, 0), (Rgba{189, 126, 63, 255}));
}

// Turns the two angles into a unit vector and maps each component from -1..1 to a byte: -1 gives
// 0, 0 gives 127 because the fraction is cut off, and 1 gives 255.
Rgba NormalTexel(double heading, double tilt) {
    auto byte = [](double c) { return static_cast<uint8_t>((c + 1) * 127.5); };
    return {byte(std::sin(tilt) * std::cos(heading)), byte(std::sin(tilt) * std::sin(heading)),
            byte(std::cos(tilt)), 255};
}

TEST(DecodeImage, SixteenBitTexelsGiveTheNormalOfTheirHeadingAndTilt) {
    constexpr double kHeadingStep = 0.024639942381090196;
    constexpr double kTiltStep = 0.006159985595272549;
    struct Case {
        uint16_t texel;
        double heading;
        double tilt;
    };
    const double pi = std::acos(-1.0);
    // Below the colour bits lie six heading bits h and four tilt bits t. The heading is 4h - 64
    // steps, so h = 40 gives 96. The tilt is 255 - 16t steps, halved, so t = 3 gives 207 and t = 0
    // gives pi / 4.
    const Case cases[] = {
        {0x0000, -64 * kHeadingStep, pi / 4},
        {0xFC00, -64 * kHeadingStep, pi / 4},  // colour bits do not move the normal
        {(16 << 4) | 15, 0.0, 15 * kTiltStep * 0.5},
        {(40 << 4) | 3, 96 * kHeadingStep, 207 * kTiltStep * 0.5},
        {(63 << 4) | 8, 188 * kHeadingStep, 127 * kTiltStep * 0.5},
    };
    LevelTextures level;
    std::vector<uint16_t> texels;
    for (const Case& c : cases) texels.push_back(c.texel);
    TextureEntry& e = level.AddImage(static_cast<uint32_t>(texels.size()), 1, 16, texels);
    e.hasBump = true;
    TextureDirectory dir;
    level.LoadInto(dir);
    auto image = dir.DecodeImage(0, true);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->normals.size(), image->rgba.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        Rgba got = Texel(image->normals, image->width, static_cast<int>(i), 0);
        Rgba want = NormalTexel(cases[i].heading, cases[i].tilt);
        // A difference of 1 is allowed because the fraction is cut off: a tiny deviation in the
        // angles can move a value across a whole number.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1);
        EXPECT_EQ(got[3], 255);
    }
    // Texel 0: heading just past -pi/2 and tilt pi/4 point along -y, tipped by 45 degrees.
    EXPECT_EQ(Texel(image->normals, image->width, 0, 0)[1], 37);
}

TEST(DecodeImage, EightBitImagesAskedForANormalMapGetAFlatOne) {
    LevelTextures level;
    level.AddImage(2, 1, 8, {0, 200}).hasBump = true;
    TextureDirectory dir;
    level.LoadInto(dir);
    auto image = dir.DecodeImage(0, true);
    ASSERT_TRUE(image);
    // A flat normal is (0, 0, 1): the zeros become 127 and the 1 becomes 255. Even texel 200 has
    // no effect on it.
    EXPECT_EQ(image->normals, (std::vector<uint8_t>{127, 127, 255, 255, 127, 127, 255, 255}));
}

TEST(DecodeImage, ColourIndicesPastThePaletteAreBlack) {
    LevelTextures level;
    level.palettes.push_back({{9, 9, 9, 0}, {8, 8, 8, 0}});
    level.palettes.push_back({});
    // The palette has two colours, so index 1 is the last valid one, while 2 and 255 lie past it.
    // Such texels become black but stay opaque.
    level.AddImage(3, 1, 8, {1, 2, 255}).palette = 0;
    // Index 1 from the top six bits meets a palette without colours, which has to give black as
    // well.
    level.AddImage(1, 1, 16, {0x0400}).palette = 1;
    TextureDirectory dir;
    level.LoadInto(dir);
    auto image = dir.DecodeImage(0, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, (std::vector<uint8_t>{8, 8, 8, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
    image = dir.DecodeImage(1, false);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, (std::vector<uint8_t>{0, 0, 0, 255}));
}

TEST(DecodeImage, TransparentIndexZeroTakesTheColourOfNearbyOpaqueTexels) {
    LevelTextures level;
    level.palettes.push_back({{0, 0, 0, 0}, {0, 0, 255, 0}});
    std::vector<uint16_t> texels(64, 0);
    // The only opaque texel, at column 1 of row 1. Its palette colour is red, while index 0 is
    // black, so a colour left unfilled would be noticed.
    texels[1 * 8 + 1] = 1;
    TextureEntry& e = level.AddImage(8, 8, 8, texels);
    e.palette = 0;
    e.transparent = true;
    TextureDirectory dir;
    level.LoadInto(dir);
    auto image = dir.DecodeImage(0, false);
    ASSERT_TRUE(image);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(testing::Message() << "row " << y << " column " << x);
            // The fill works in blocks of 4 x 4. The block with the opaque texel takes its red and
            // keeps alpha 0; the other three have no colour to take and turn grey. The 8 x 8 image
            // shrinks to 2 x 2, which is too small for another round that could spread the red.
            Rgba want = (x == 1 && y == 1) ? Rgba{255, 0, 0, 255}
                        : (x < 4 && y < 4) ? Rgba{255, 0, 0, 0}
                                           : Rgba{128, 128, 128, 0};
            EXPECT_EQ(Texel(image->rgba, 8, x, y), want);
        }
    }
}

TEST(DecodeImage, FileAndMemoryDataDecodeAlike) {
    LevelTextures level;
    level.AddImage(3, 1, 8, {9, 9, 9});  // leading data so the image sits at an offset
    // Starts at offset 3, so its two-byte texels lie at odd addresses. A row takes 8 bytes and the
    // stride adds two more to skip.
    level.AddImage(4, 3, 16, {0x1234, 0x5678, 0x9ABC, 0xDEF0, 1, 2, 3, 4, 5, 6, 7, 8}, 10);
    test::TempDir tmp;
    test::WriteBytes(tmp.File("level-130.swp"), level.swp.Bytes());
    TextureDirectory fromMemory;
    level.LoadInto(fromMemory);
    TextureDirectory fromFile;
    // Attaches the data in memory first, so the failed open below also has to show that it closes
    // what was there.
    level.LoadInto(fromFile);
    EXPECT_FALSE(fromFile.OpenSwp(tmp.File("absent.swp")));
    EXPECT_FALSE(fromFile.HasSwp());
    EXPECT_FALSE(fromFile.OpenSwp(tmp.Path()));  // a directory is no data file
    ASSERT_TRUE(fromFile.OpenSwp(tmp.File("level-130.swp")));
    auto a = fromMemory.DecodeImage(1, true);
    auto b = fromFile.DecodeImage(1, true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->rgba, b->rgba);
    EXPECT_EQ(a->normals, b->normals);
}

TEST(DecodeImage, RefusesEntriesItCannotDecodeSafely) {
    // Texels end at offset + (height - 1) * stride + row length, for the base entry 2 + 3 * 6 + 4
    // = 24 of 26 bytes. Offset 5 and stride 7 both reach 27. With offset and stride at 0xFFFFFFFF
    // the sum wraps to 0 in 32 bits, so it has to be computed in a wider type.
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each one spoils
        // a single aspect of the base entry.
        void (*change)(TextureEntry&);
        const char* reason;  // what the refusal says
    };
    // Base entry: 4 x 4 8-bit texels, stride 6, at offset 2 of 2 + 4 * 6 bytes of data.
    const Case cases[] = {
        {"offset past the data", [](TextureEntry& e) { e.offset = 1000; },
         "past the end of the .swp data (26 bytes)"},
        {"last row one byte past the data", [](TextureEntry& e) { e.offset = 5; }, "lie past the end"},
        {"stride reaching past the data", [](TextureEntry& e) { e.stride = 7; }, "lie past the end"},
        {"height past the data", [](TextureEntry& e) { e.height = 5; }, "lie past the end"},
        {"16-bit texels past the data", [](TextureEntry& e) { e.bits = 16, e.stride = 8; },
         "lie past the end"},
        {"stride smaller than a row", [](TextureEntry& e) { e.stride = 3; },
         "row stride 3 is shorter than a row of 4 bytes"},
        {"zero width", [](TextureEntry& e) { e.width = 0; }, "size 0 x 4 is outside"},
        {"zero height", [](TextureEntry& e) { e.height = 0; }, "size 4 x 0 is outside"},
        {"100000 x 100000", [](TextureEntry& e) { e.width = e.height = e.stride = 100000; },
         "size 100000 x 100000 is outside 1 to 8192"},
        {"offset and stride near 2^32", [](TextureEntry& e) { e.offset = e.stride = 0xFFFFFFFF; },
         "lie past the end"},
        {"4 bits per texel", [](TextureEntry& e) { e.bits = 4; }, "4 bits wide, not 8 or 16"},
        {"24 bits per texel", [](TextureEntry& e) { e.bits = 24; }, "24 bits wide"},
        {"0 bits per texel", [](TextureEntry& e) { e.bits = 0; }, "0 bits wide"},
        {"palette number past the palettes", [](TextureEntry& e) { e.palette = 2; },
         "palette 2 is not in the directory"},
        {"negative palette number", [](TextureEntry& e) { e.palette = -2; },
         "palette -2 is not in the directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelTextures level;
        level.palettes.push_back({{1, 2, 3, 0}});
        level.swp.U16(0);
        TextureEntry& e = level.AddImage(4, 4, 8, std::vector<uint16_t>(16, 0), 6);
        // Changes the entry before LoadInto writes the table, so the bad value reaches the
        // directory through the file format. The load itself still has to succeed, because the
        // refusal comes only when the image is decoded.
        c.change(e);
        TextureDirectory dir;
        level.LoadInto(dir);
        std::string why;
        EXPECT_EQ(dir.DecodeImage(0, true, &why), std::nullopt);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        // Asks again without a place for the reason and without normals: the refusal may depend on
        // neither.
        EXPECT_EQ(dir.DecodeImage(0, false), std::nullopt);
    }

    LevelTextures level;
    level.AddImage(1, 1, 8, {0});
    TextureDirectory dir;
    std::vector<uint8_t> pid = level.Pid();
    // Loads the table directly instead of through LoadInto, which would attach the .swp data that
    // has to be absent for the first message.
    ASSERT_TRUE(dir.LoadTextureDirectoryFromBytes(pid.data(), pid.size()));
    std::string why;
    EXPECT_EQ(dir.DecodeImage(0, false, &why), std::nullopt);
    EXPECT_EQ(why, "no .swp data is open");
    dir.SetSwpBytes(level.swp.Bytes());
    EXPECT_EQ(dir.DecodeImage(1, false, &why), std::nullopt);
    EXPECT_EQ(why, "there is no image 1");
    EXPECT_EQ(dir.DecodeImage(-1, false), std::nullopt);
    EXPECT_TRUE(dir.DecodeImage(0, false).has_value());
}

TEST(ImagesPastSwpEnd, CountsTheImagesAShortOrEmptySwpLacks) {
    LevelTextures level;
    level.AddImage(2, 2, 8, {0, 1, 2, 3});  // bytes 0 to 4
    level.AddImage(2, 2, 8, {0, 1, 2, 3});  // bytes 4 to 8
    TextureEntry& unreadable = level.AddImage(2, 2, 8, {0, 1, 2, 3});
    unreadable.bits = 4;  // refused for its layout, not counted as missing
    TextureDirectory dir;
    std::vector<uint8_t> pid = level.Pid();
    ASSERT_TRUE(dir.LoadTextureDirectoryFromBytes(pid.data(), pid.size()));
    EXPECT_EQ(dir.ImagesPastSwpEnd(), 2) << "no .swp data";
    const std::vector<uint8_t> swp = level.swp.Bytes();
    // With 5 bytes the first image is complete and the second, which needs 8, is not. The 4-bit
    // image would begin at byte 8 and stays out of the count at each size.
    for (const auto& [size, missing] : std::vector<std::pair<size_t, int>>{{0, 2}, {5, 1}, {8, 0}}) {
        dir.SetSwpBytes(std::vector<uint8_t>(swp.begin(), swp.begin() + size));
        EXPECT_EQ(dir.ImagesPastSwpEnd(), missing) << size << " bytes";
    }
}

TEST(DecodeImage, SidesAreLimitedTo8192Texels) {
    // The data is there in full: only the size limit refuses.
    LevelTextures level;
    // One image at the limit for each direction, then one a single texel over, because width and
    // height have to be checked separately.
    level.AddImage(kMaxImageDim, 1, 8, std::vector<uint16_t>(kMaxImageDim, 1));
    level.AddImage(1, kMaxImageDim, 8, std::vector<uint16_t>(kMaxImageDim, 1));
    level.AddImage(kMaxImageDim + 1, 1, 8, std::vector<uint16_t>(kMaxImageDim + 1, 1));
    level.AddImage(1, kMaxImageDim + 1, 8, std::vector<uint16_t>(kMaxImageDim + 1, 1));
    TextureDirectory dir;
    level.LoadInto(dir);
    EXPECT_TRUE(dir.DecodeImage(0, false).has_value());
    EXPECT_TRUE(dir.DecodeImage(1, false).has_value());
    EXPECT_EQ(dir.DecodeImage(2, false), std::nullopt);
    EXPECT_EQ(dir.DecodeImage(3, false), std::nullopt);
}

TEST(DecodeImage, TheLastRowNeedsNoPaddingAfterIt) {
    LevelTextures level;
    level.AddImage(2, 3, 16, {1, 2, 3, 4, 5, 6}, 16);
    std::vector<uint8_t> swp = level.swp.Bytes();
    // Cuts the data after the last row's two texels: two full strides of 16 and 4 bytes make 36.
    // The padding that AddImage wrote behind that row is gone, and reading still works, but one
    // byte less fails.
    swp.resize(2 * 16 + 4);
    TextureDirectory dir;
    std::vector<uint8_t> pid = level.Pid();
    ASSERT_TRUE(dir.LoadTextureDirectoryFromBytes(pid.data(), pid.size()));
    dir.SetSwpBytes(swp);
    EXPECT_EQ(dir.ReadTexels(0), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    swp.pop_back();
    dir.SetSwpBytes(swp);
    EXPECT_EQ(dir.ReadTexels(0), std::nullopt);
}

// ---- Transparent colours

DecodedImage Transparent(int w, int h) {
    // Starts the fill tests from black with alpha 0 everywhere, so that every colour seen
    // afterwards comes from a texel set with Put or from the fill.
    DecodedImage image;
    image.width = w;
    image.height = h;
    image.rgba.assign(4 * static_cast<size_t>(w) * h, 0);
    return image;
}

void Put(DecodedImage& image, int x, int y, Rgba c) {
    // Copies all four bytes, alpha included, which is how a test makes a texel opaque. Nothing
    // checks the position, so it has to lie inside the image.
    std::memcpy(&image.rgba[4 * (static_cast<size_t>(y) * image.width + x)], c.data(), 4);
}

TEST(FillTransparentColours, ImagesUnderFourTexelsAcrossStayAsTheyAre) {
    // One side below four is enough to stop the fill, since no whole 4 x 4 block fits. The
    // transparent texels then keep their black and do not turn grey.
    for (auto [w, h] : {std::pair{3, 8}, std::pair{8, 3}, std::pair{1, 1}}) {
        DecodedImage image = Transparent(w, h);
        Put(image, 0, 0, {200, 100, 50, 255});
        const std::vector<uint8_t> before = image.rgba;
        TextureDirectory::FillTransparentColours(image);
        EXPECT_EQ(image.rgba, before);
    }
}

TEST(FillTransparentColours, TheLastOpaqueTexelOfABlockGivesItsColour) {
    DecodedImage image = Transparent(4, 4);
    Put(image, 0, 0, {255, 0, 0, 255});
    // Alpha 10 already counts as opaque. This texel comes later in row order than the red one, so
    // its blue is what the transparent texels receive.
    Put(image, 3, 3, {0, 0, 255, 10});
    TextureDirectory::FillTransparentColours(image);
    EXPECT_EQ(Texel(image.rgba, 4, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(Texel(image.rgba, 4, 3, 3), (Rgba{0, 0, 255, 10}));
    EXPECT_EQ(Texel(image.rgba, 4, 1, 2), (Rgba{0, 0, 255, 0}));
}

TEST(FillTransparentColours, ColoursSpreadThroughEveryReduction) {
    DecodedImage image = Transparent(16, 16);
    // The image shrinks from 16 to 4 and then to 1 texel across, so one colour in the far corner
    // reaches every block on the way back. The opaque texel itself keeps alpha 255 and the filled
    // ones stay at 0.
    Put(image, 15, 15, {1, 2, 3, 255});
    TextureDirectory::FillTransparentColours(image);
    EXPECT_EQ(Texel(image.rgba, 16, 0, 0), (Rgba{1, 2, 3, 0}));
    EXPECT_EQ(Texel(image.rgba, 16, 8, 3), (Rgba{1, 2, 3, 0}));
    EXPECT_EQ(Texel(image.rgba, 16, 15, 15), (Rgba{1, 2, 3, 255}));
}

TEST(FillTransparentColours, TexelsPastTheLastWholeBlockJoinTheBlockBeside) {
    // 7 x 5: one 1 x 1 reduction; the opaque texel lies outside every whole 4 x 4 block.
    DecodedImage image = Transparent(7, 5);
    // Only columns 0 to 3 and rows 0 to 3 form a whole block, so column 6 of row 4 has to be
    // counted for that block. Without this its colour would be lost and the image would turn grey.
    Put(image, 6, 4, {9, 8, 7, 255});
    TextureDirectory::FillTransparentColours(image);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            if (x == 6 && y == 4) continue;
            EXPECT_EQ(Texel(image.rgba, 7, x, y), (Rgba{9, 8, 7, 0}));
        }
    }
    // 9 x 9 with a 2 x 2 reduction: a texel of the last column counts for the right-hand block.
    image = Transparent(9, 9);
    // Column 8 divided by 4 gives block 2, but only blocks 0 and 1 exist, so the texel counts for
    // block 1. That colours column 4, while column 0 belongs to a block without a colour and turns
    // grey.
    Put(image, 8, 0, {5, 5, 5, 255});
    TextureDirectory::FillTransparentColours(image);
    EXPECT_EQ(Texel(image.rgba, 9, 4, 0), (Rgba{5, 5, 5, 0}));
    EXPECT_EQ(Texel(image.rgba, 9, 0, 0), (Rgba{128, 128, 128, 0}));
}

TEST(FillTransparentColours, AnImageWithoutOpaqueTexelsTurnsGrey) {
    // Shrinks to 2 x 1 without finding a colour at all, so the neutral 128 has to replace the
    // black throughout while alpha stays 0.
    DecodedImage image = Transparent(8, 4);
    TextureDirectory::FillTransparentColours(image);
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        EXPECT_EQ((Rgba{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]}),
                  (Rgba{128, 128, 128, 0}));
    }
}

}  // namespace
}  // namespace korvex
