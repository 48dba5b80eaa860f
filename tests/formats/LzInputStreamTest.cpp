/*
 * Exercises the expansion of SZDD-compressed data in memory, through LzInputStream and through
 * BlockContainer, which has to read packed and plain files alike. Inputs are either a header
 * joined to a hand-written or random payload, or the output of the test compressor, which is
 * expanded and compared with the original. The damage tests separate two cases: a bad header fails
 * the open, while payload that ends early yields what could be expanded, bounded by the declared
 * size.
 */
#include <gtest/gtest.h>

#include <random>

#include "formats/BlockContainer.h"
#include "formats/LzInputStream.h"
#include "support/TestSupport.h"
#include "testdata/SzddWriter.h"

namespace korvex {
namespace {

// Builds eight signature bytes, the method, one more character and the size, lowest byte first: 5
// becomes 05 00 00 00.
std::vector<uint8_t> SzddHeader(uint32_t declaredSize, uint8_t method = 'A') {
    std::vector<uint8_t> h = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, method, 'X'};
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(declaredSize >> (8 * i)));
    return h;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

std::vector<uint8_t> Expand(const std::vector<uint8_t>& file, LzExpansion* info = nullptr) {
    std::vector<uint8_t> out;
    LzExpansion result = LzExpand(file.data(), file.size(), out);
    if (info) *info = result;
    return out;
}

TEST(LzInputStream, ExpandsLiteralsAndReferencesIntoTheBlankFilledWindow) {
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
        std::string expected;
    };
    // A set control bit, taken from the lowest up, means a literal. A clear one means two bytes:
    // the low offset byte, then the offset's high four bits and the length minus 3. F0 F2 is
    // offset 0xFF0 and length 5, so one x grows to six.
    const Case cases[] = {
        // Bits 0-2 literals; then the first written byte (window 0xFF0: high nibble in b1) and
        // window 0, which nothing has written yet and so still holds blanks.
        {"window start and blanks", {0x07, 'a', 'b', 'c', 0xF0, 0xF0, 0x00, 0x01}, "abcabc    "},
        // A reference overlapping the bytes it produces repeats them.
        {"overlap", {0x01, 'x', 0xF0, 0xF2}, "xxxxxx"},
        // Longest reference, 18 bytes, and a control byte used across all eight items.
        {"full group",
         {0xFE, 0x00, 0x0F, 'a', 'b', 'c', 'd', 'e', 'f', 'g'},
         std::string(18, ' ') + "abcdefg"},
    };
    for (const Case& c : cases) {
        LzExpansion info;
        // The header declares exactly the expected length. With a larger size, the unused clear
        // control bits would ask for references the payload lacks, and the result would count as
        // truncated.
        const auto file = Concat(SzddHeader(static_cast<uint32_t>(c.expected.size())), c.payload);
        EXPECT_EQ(Expand(file, &info), Bytes(c.expected)) << c.what;
        EXPECT_TRUE(info.ok && info.compressed && !info.truncated) << c.what;
    }
}

TEST(LzInputStream, CompressorRoundTripsAndReallyCompresses) {
    // The fixed seed gives the same bytes in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::vector<uint8_t> random(70000);
    for (auto& b : random) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> text;
    for (int i = 0; i < 3000; ++i) {
        // The text repeats after 97 lines, or 2900 bytes, which lies within the 4096 bytes a
        // twelve-bit offset can reach. The size check at the end relies on that.
        const std::string line = "object_" + std::to_string(i % 97) + " = { 1.0, 2.0, 3.0 }\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    std::vector<uint8_t> mixed = text;
    mixed.insert(mixed.end(), random.begin(), random.begin() + 5000);
    mixed.insert(mixed.end(), 9000, 0x20);

    const std::vector<std::vector<uint8_t>> inputs = {
        {}, {'q'}, Bytes("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), random, text, mixed};
    for (const auto& plain : inputs) {
        const auto file = SzddCompress(plain, 'x');
        // Ends the test before file[9] could index past a result that is too short.
        ASSERT_GE(file.size(), kSzddHeaderSize);
        EXPECT_EQ(file[9], 'x');
        LzExpansion info;
        EXPECT_EQ(Expand(file, &info), plain) << "size " << plain.size();
        EXPECT_FALSE(info.truncated);
        EXPECT_EQ(info.declaredSize, plain.size());
    }
    EXPECT_LT(SzddCompress(text).size(), text.size() / 4);
}

TEST(LzInputStream, PlainFilesReadUnchangedWithSeekAndShortReads) {
    test::TempDir dir;
    const std::string path = dir.File("plain.bin");
    test::WriteBytes(path, Bytes("0123456789"));

    LzInputStream s;
    EXPECT_FALSE(s.Open(path, "wb"));
    EXPECT_FALSE(s.IsOpen());
    ASSERT_TRUE(s.Open(path, "rb"));
    EXPECT_FALSE(s.WasCompressed());

    char buf[16] = {};
    EXPECT_EQ(s.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    // Position 3 plus 2 is 5, and the end, 10, minus 1 is 9. Targets past the end or below zero
    // are refused further down.
    EXPECT_EQ(s.Seek(2, LzInputStream::kSeekCurrent), 5);
    EXPECT_EQ(s.Seek(-1, LzInputStream::kSeekEnd), 9);
    EXPECT_EQ(s.Seek(4, 7), 4);  // an unknown origin counts from the beginning
    EXPECT_EQ(s.Seek(11, LzInputStream::kSeekBegin), -1);
    EXPECT_EQ(s.Seek(-5, LzInputStream::kSeekCurrent), -1);
    // INT64_MIN has no positive counterpart, so an offset negated before its range check would
    // overflow.
    EXPECT_EQ(s.Seek(INT64_MIN, LzInputStream::kSeekEnd), -1);
    EXPECT_EQ(s.Read(buf, 16), 6);  // position unchanged by the failed seeks
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(s.Read(buf, 16), 0);
    s.Close();
    // A closed stream answers -1, which keeps it apart from the 0 read at the end of the data.
    EXPECT_EQ(s.Read(buf, 1), -1);
    EXPECT_EQ(s.Seek(0, LzInputStream::kSeekBegin), -1);

    EXPECT_FALSE(s.Open(dir.File("missing.bin"), "rb"));
    EXPECT_NE(s.Error().find("cannot open"), std::string::npos);
}

TEST(LzInputStream, DamagedCompressedFilesNeverOverrunOrOverAllocate) {
    // An unusable header fails the open.
    auto cutHeader = SzddHeader(5);
    // Twelve bytes end inside the size field, which takes up bytes 10 to 13.
    cutHeader.resize(12);
    for (const auto& file : {cutHeader, Concat(SzddHeader(5, 'B'), {0xFF, 'a'})}) {
        LzInputStream s;
        EXPECT_FALSE(s.OpenMemory(file.data(), file.size()));
        EXPECT_FALSE(s.Error().empty());
    }

    LzExpansion info;
    // Data ends early: what there is is kept.
    EXPECT_EQ(Expand(Concat(SzddHeader(100), {0x03, 'a', 'b', 0xF0}), &info), Bytes("ab"));
    EXPECT_TRUE(info.ok && info.truncated);
    // A declared size below the data's stops the expansion there.
    EXPECT_EQ(Expand(Concat(SzddHeader(4), {0x01, 'z', 0xF0, 0xFF}), &info), Bytes("zzzz"));
    EXPECT_FALSE(info.truncated);
    // A hostile size field: the output and its allocation follow the data, not the field.
    std::vector<uint8_t> out;
    // Each zero control byte calls for eight two-byte references, so a group takes 17 bytes; 170
    // bytes hold ten groups and expand to 240.
    const auto huge = Concat(SzddHeader(0xFFFFFFFF), std::vector<uint8_t>(170, 0x00));
    info = LzExpand(huge.data(), huge.size(), out);
    EXPECT_TRUE(info.truncated);
    EXPECT_EQ(out.size(), 10u * 8 * 3);  // ten groups of eight 3-byte references
    EXPECT_LT(out.capacity(), 4096u);

    std::mt19937 rng(11);
    for (int round = 0; round < 300; ++round) {
        auto file = SzddHeader(rng() % 5000);
        file.resize(kSzddHeaderSize + rng() % 600);
        for (size_t i = kSzddHeaderSize; i < file.size(); ++i) file[i] = static_cast<uint8_t>(rng());
        // The vector still holds the previous round's bytes. Expansion has to replace them, since
        // appending would soon exceed the declared size.
        info = LzExpand(file.data(), file.size(), out);
        EXPECT_TRUE(info.ok);
        EXPECT_LE(out.size(), info.declaredSize);
    }
}

class CompressedContainer : public ::testing::Test {
protected:
    void SetUp() override {
        BlockContainer c;
        for (int i = 0; i < 40; ++i) {
            // Names repeat every 13 blocks and block i holds i * 37 bytes of value i. That gives
            // duplicate names, one empty block and long runs that pack well.
            Block& b = c.AddBlock("block" + std::to_string(i % 13));
            b.type = static_cast<uint32_t>(i);
            b.SetData(std::vector<uint8_t>(static_cast<size_t>(i) * 37, static_cast<uint8_t>(i)));
        }
        plain_ = c.SaveToMemory();
    }
    std::vector<uint8_t> plain_;
};

TEST_F(CompressedContainer, ReadsIdenticalToThePlainFile) {
    test::TempDir dir;
    const auto packed = SzddCompress(plain_, 'f');
    ASSERT_LT(packed.size(), plain_.size());
    test::WriteBytes(dir.File("level.gr_"), packed);

    BlockContainer fromFile, fromMemory;
    ASSERT_TRUE(fromFile.Load(dir.File("level.gr_"))) << fromFile.LastError();
    ASSERT_TRUE(fromMemory.LoadFromMemory(packed.data(), packed.size())) << fromMemory.LastError();
    EXPECT_EQ(fromFile.SaveToMemory(), plain_);
    EXPECT_EQ(fromMemory.SaveToMemory(), plain_);
    EXPECT_EQ(fromFile.Path(), dir.File("level.gr_"));
}

TEST_F(CompressedContainer, CutCompressedFileFailsAndSaysTheDataEndsEarly) {
    auto packed = SzddCompress(plain_);
    // The header stays whole, so only the expansion comes up short. LzExpand reports that as
    // truncated with ok still set, but the container has to fail.
    packed.resize(packed.size() - 40);
    BlockContainer c;
    EXPECT_FALSE(c.LoadFromMemory(packed.data(), packed.size()));
    EXPECT_NE(c.LastError().find("ends before its declared size"), std::string::npos) << c.LastError();
}

}  // namespace
}  // namespace korvex
