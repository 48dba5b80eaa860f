/*
 * Checks BlockContainer against exact bytes, hand-built files and a plain model of its rules. Most
 * tests build a file image with MakeFile, OddFile or a ByteWriter, pass it to LoadFromMemory
 * through LoadBytes, then look at blocks, names, ids and the image that SaveToMemory gives back.
 * The later tests edit a container through AddBlock, RemoveBlock, RenameBlock and InternName and
 * watch reference counts, id allocation and lookup. At the end a random run makes the same edits
 * to a container and to Reference and compares the two after each step.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <filesystem>
#include <random>

#include "formats/BlockContainer.h"
#include "formats/ByteWriter.h"
#include "support/TestSupport.h"
#include "ui/Log.h"

namespace korvex {
namespace {

void Words(ByteWriter& w, std::initializer_list<uint32_t> words) {
    for (uint32_t v : words) w.U32(v);
}

std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// The count goes into the file as given and is not derived from the blocks, so a test can write a
// count that is too low, too high or zero.
struct FileName {
    uint32_t id, refCount;
    std::string text;
};
// nameId need not match any name, and handle need not match the block's position, so files that
// break those rules can be built too.
struct FileBlock {
    uint32_t nameId, type, handle;
    std::string data;
};

// A file as our writer lays it out, but with chosen ids, handles and name order.
std::vector<uint8_t> MakeFile(const std::vector<FileBlock>& blocks, const std::vector<FileName>& names) {
    // Both totals are worked out before anything is written, because the header comes first and
    // holds them. One block with 4 bytes of data and one name "a" give a name table at 48 + 32 + 4
    // = 84 and an end at 84 + 12 + 2 = 98.
    uint32_t nameTable = static_cast<uint32_t>(kContainerHeaderSize + kBlockRecordSize * blocks.size());
    for (const FileBlock& b : blocks) nameTable += static_cast<uint32_t>(b.data.size());
    uint32_t end = nameTable;
    for (const FileName& n : names) end += static_cast<uint32_t>(kNameRecordHeaderSize + n.text.size() + 1);

    ByteWriter w;
    Words(w,
          {kContainerMagic, end, static_cast<uint32_t>(blocks.size()), static_cast<uint32_t>(names.size())});
    Words(w, {end - nameTable, nameTable, 0, 12, 10, 0, 0, 0});
    // Data starts right behind the last block record and follows in table order. An empty block
    // does not advance the offset, so it shares the offset of the block after it.
    uint32_t offset = static_cast<uint32_t>(kContainerHeaderSize + kBlockRecordSize * blocks.size());
    for (const FileBlock& b : blocks) {
        Words(w, {b.nameId, 0, offset, static_cast<uint32_t>(b.data.size()), 0, 0, b.type, b.handle});
        offset += static_cast<uint32_t>(b.data.size());
    }
    for (const FileBlock& b : blocks) w.Raw(b.data.data(), b.data.size());
    for (const FileName& n : names) {
        // The stored length counts the closing NUL, so it is one more than the text's size.
        Words(w, {n.id, static_cast<uint32_t>(n.text.size() + 1), n.refCount});
        w.CString(n.text);
    }
    // Ties the sizes summed up beforehand to the bytes really written; if the two drift apart, the
    // offsets in the header are wrong and the tests built on them mean nothing.
    EXPECT_EQ(w.Position(), end);
    return w.Take();
}

bool LoadBytes(BlockContainer& c, const std::vector<uint8_t>& bytes) {
    return c.LoadFromMemory(bytes.data(), bytes.size());
}

// Legal but unlike anything our writer makes: junk in ignored and reserved words, the name
// table in front of the data, data in reverse table order, flag bits in handles, names out of
// order with a text twice.
std::vector<uint8_t> OddFile() {
    // The name table starts at 48 + 3 * 32 = 144. Its records take 12 bytes plus text and NUL,
    // that is 17 + 20 + 18 + 20 = 75, so the data starts at 219. There "xy" belongs to the third
    // block and "abc", at 221, to the first. Changing a name's length moves both offsets.
    ByteWriter w;
    Words(w, {kContainerMagic, 0xDEAD, 3, 4, 7, 144, 1, 2, 3, 4, 5, 6});
    Words(w, {0x30, 0x11, 221, 3, 0x22, 0x33, 4, 0x40000000});
    Words(w, {0x10, 0x11, 0, 0, 0x22, 0x33, 7, 1});
    Words(w, {0x20, 0x11, 219, 2, 0x22, 0x33, 9, 0x80000002});
    for (const FileName& n : std::vector<FileName>{
             {0x30, 1, "zeta"}, {0x10, 1, ".region"}, {0x20, 1, "alpha"}, {0x40, 2, ".region"}}) {
        Words(w, {n.id, static_cast<uint32_t>(n.text.size() + 1), n.refCount});
        w.CString(n.text);
    }
    EXPECT_EQ(w.Position(), 219u);
    w.Raw(Bytes("xyabc"));
    return w.Take();
}

TEST(BlockContainer, EmptyContainerIsWrittenAsA48ByteHeader) {
    BlockContainer c;
    const auto bytes = c.SaveToMemory();
    ByteWriter expected;
    // With no blocks and no names the file size and the name table offset are both the header's
    // own 48 bytes.
    Words(expected, {kContainerMagic, 48, 0, 0, 0, 48, 0, 12, 10, 0, 0, 0});
    EXPECT_EQ(bytes, expected.Bytes());

    BlockContainer back;
    ASSERT_TRUE(LoadBytes(back, bytes)) << back.LastError();
    EXPECT_EQ(back.BlockCount(), 0u);
    EXPECT_EQ(back.NameCount(), 0u);
    EXPECT_EQ(back.nextNameId, 0u);
}

TEST(BlockContainer, OddButLegalFileLoadsAsWritten) {
    BlockContainer c;
    ASSERT_TRUE(LoadBytes(c, OddFile())) << c.LastError();
    ASSERT_EQ(c.BlockCount(), 3u);
    EXPECT_EQ(c.GetBlock(0)->Data(), Bytes("abc"));
    // The handle comes back with its flag bits. Only its low 28 bits have to equal the position,
    // here 0.
    EXPECT_EQ(c.GetBlock(0)->handle, 0x40000000u);
    EXPECT_EQ(c.GetBlock(0)->type, kObjectBlockType);
    EXPECT_EQ(c.GetBlock(0)->fileOffset, 221u);
    EXPECT_EQ(c.GetBlock(1)->Size(), 0u);
    EXPECT_EQ(c.GetBlock(2)->Data(), Bytes("xy"));
    EXPECT_EQ(*c.GetBlock(2)->BlockName(), "alpha");

    ASSERT_EQ(c.NameCount(), 4u);
    EXPECT_EQ(*c.NameAt(0), "zeta");
    EXPECT_EQ(c.NameAt(4), nullptr);
    EXPECT_EQ(c.NameEntryAt(3).refCount, 2u);
    // The first of the two ".region" entries decides.
    EXPECT_EQ(c.IdOf(".region"), 0x10u);
    EXPECT_EQ(c.FindBlock(".region"), c.GetBlock(1));
    // A lookup by name yields the handle as stored, flag bits included, and not the bare index.
    EXPECT_EQ(c.FindHandle("zeta"), 0x40000000u);
    // Loading sets the counter to the greatest id plus 16, here 0x40 + 0x10, wherever that id
    // stands in the table.
    EXPECT_EQ(c.nextNameId, 0x50u);
}

TEST(BlockContainer, SaveLaysOutDataInTableOrderAndNormalisesReservedWords) {
    BlockContainer c;
    ASSERT_TRUE(LoadBytes(c, OddFile()));
    ByteWriter expected;
    // The stale 0xDEAD becomes the true size: 144 bytes of header and records, 5 of data and 75 of
    // names make 224. The name table now follows the data, at 149.
    Words(expected, {kContainerMagic, 224, 3, 4, 75, 149, 0, 12, 10, 0, 0, 0});
    Words(expected, {0x30, 0, 144, 3, 0, 0, 4, 0x40000000});
    Words(expected, {0x10, 0, 147, 0, 0, 0, 7, 1});  // empty: the next block's offset
    Words(expected, {0x20, 0, 147, 2, 0, 0, 9, 0x80000002});
    expected.Raw(Bytes("abcxy"));
    for (const FileName& n : std::vector<FileName>{
             {0x30, 1, "zeta"}, {0x10, 1, ".region"}, {0x20, 1, "alpha"}, {0x40, 2, ".region"}}) {
        Words(expected, {n.id, static_cast<uint32_t>(n.text.size() + 1), n.refCount});
        expected.CString(n.text);
    }
    EXPECT_EQ(c.SaveToMemory(), expected.Bytes());
    // Saving also updates the offsets held by the blocks in memory: the first one was loaded with
    // 221 and now has 144.
    EXPECT_EQ(c.GetBlock(0)->fileOffset, 144u);
    EXPECT_EQ(c.GetBlock(2)->fileOffset, 147u);
}

TEST(BlockContainer, FileRoundTripKeepsEverything) {
    test::TempDir dir;
    BlockContainer c;
    // The five blocks cover a shared name ("odd" twice), an empty block (i = 0) and sizes from 3
    // to 12 bytes.
    for (int i = 0; i < 5; ++i) {
        Block& b = c.AddBlock(i % 2 ? "odd" : "block" + std::to_string(i));
        b.type = 100u + i;
        b.SetData(std::vector<uint8_t>(static_cast<size_t>(i) * 3, static_cast<uint8_t>(0xA0 + i)));
    }
    // Removing a block leaves its record in place as a deleted one, so five blocks are still
    // expected after loading. The entry "block2" also stays in the name table without a user and
    // has to survive the round trip.
    c.RemoveBlock(2);
    const auto image = c.SaveToMemory();
    ASSERT_TRUE(c.Save(dir.File("a.grf"))) << c.LastError();
    EXPECT_EQ(test::ReadBytes(dir.File("a.grf")), image);

    BlockContainer back;
    ASSERT_TRUE(back.Load(dir.File("a.grf"))) << back.LastError();
    EXPECT_EQ(back.Path(), dir.File("a.grf"));
    ASSERT_EQ(back.BlockCount(), 5u);
    ASSERT_EQ(back.NameCount(), c.NameCount());
    for (uint32_t i = 0; i < 5; ++i) {
        const Block *a = c.GetBlock(i), *b = back.GetBlock(i);
        EXPECT_EQ(a->type, b->type);
        EXPECT_EQ(a->handle, b->handle);
        EXPECT_EQ(a->NameId(), b->NameId());
        EXPECT_EQ(a->Data(), b->Data());
    }
    for (uint32_t i = 0; i < c.NameCount(); ++i) {
        EXPECT_EQ(c.NameEntryAt(i).id, back.NameEntryAt(i).id);
        EXPECT_EQ(c.NameEntryAt(i).refCount, back.NameEntryAt(i).refCount);
        EXPECT_EQ(c.NameEntryAt(i).text, back.NameEntryAt(i).text);
    }
    EXPECT_EQ(back.SaveToMemory(), image);
}

TEST(BlockContainer, PathsLongerThan255CharactersWork) {
    test::TempDir dir;
    // Each directory added has a name of 60 characters, so it is the whole path that passes 255
    // and not a single component.
    std::string path = dir.Path();
    while (path.size() < 300) path += "/" + std::string(60, 'd');
    std::filesystem::create_directories(path);
    path += "/level.grf";
    BlockContainer c;
    c.AddBlock("x");
    ASSERT_TRUE(c.Save(path)) << c.LastError();
    BlockContainer back;
    ASSERT_TRUE(back.Load(path)) << back.LastError();
    EXPECT_EQ(back.Path(), path);
}

TEST(BlockContainer, FailedSaveReportsAndLeavesNoFile) {
    test::TempDir dir;
    BlockContainer c;
    EXPECT_FALSE(c.Save(dir.File("missing/level.grf")));
    EXPECT_NE(c.LastError().find("cannot write"), std::string::npos);
    // The directory "missing" does not exist, so the save must fail, and it must neither create
    // that directory nor leave a temporary file behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

TEST(BlockContainer, NameRecordTextEndsAtItsNulOrItsLength) {
    ByteWriter w;
    // Only the name count (4) and the name table offset (48) describe the records here; the size
    // words are left at 0, which loading accepts.
    Words(w, {kContainerMagic, 0, 0, 4, 0, 48, 0, 12, 10, 0, 0, 0});
    Words(w, {0x10, 3, 1});
    w.Raw(Bytes("abc"));  // no NUL
    Words(w, {0x20, 6, 1});
    w.Raw("de\0fgh", 6);     // NUL inside
    Words(w, {0x30, 0, 1});  // nothing at all
    Words(w, {0x40, 2, 1});
    w.Raw("z\0", 2);
    BlockContainer c;
    ASSERT_TRUE(LoadBytes(c, w.Bytes())) << c.LastError();
    EXPECT_EQ(*c.NameAt(0), "abc");
    EXPECT_EQ(*c.NameAt(1), "de");
    EXPECT_EQ(*c.NameAt(2), "");
    EXPECT_EQ(*c.NameAt(3), "z");
    EXPECT_EQ(c.IdOf(""), 0x30u);

    // Written back with the length of what was kept.
    BlockContainer back;
    ASSERT_TRUE(LoadBytes(back, c.SaveToMemory()));
    EXPECT_EQ(back.SaveToMemory(), c.SaveToMemory());
    // Each kept text is written with one NUL: "abc" takes 4 bytes, "de" 3, the empty text 1 and
    // "z" 2. The bytes behind the inner NUL of "de" are gone for good.
    EXPECT_EQ(back.SaveToMemory().size(), 48u + 4 * 12 + 4 + 3 + 1 + 2);
}

TEST(BlockContainer, BadFilesFailWithAClearReason) {
    const auto good = MakeFile({{0x10, 1, 0, "data"}}, {{0x10, 1, "a"}});
    // Overwrites one word in a fresh copy of the good file, so the cases do not affect each other.
    // In that file the block record starts at 48, its data at 80, the name record at 84 and the
    // name's text at 96; the file ends at 98.
    auto patched = [&](size_t at, uint32_t v) {
        ByteWriter w;
        w.Raw(good);
        w.PatchU32(at, v);
        return w.Take();
    };
    struct Case {
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // The huge values are chosen so that a 32-bit sum would wrap back into the file: offset
    // 0xFFFFFFFE plus size 4 gives 2, and text offset 96 plus length 0xFFFFFFFF gives 95. A range
    // check that adds in 32 bits would let them pass. With a huge record count, record 0 still
    // fits and record 1 is the one reported.
    const Case cases[] = {
        {{}, "too short for a container header (0 of 48 bytes)"},
        {std::vector<uint8_t>(good.begin(), good.begin() + 47), "too short for a container header"},
        {patched(0, 0x0ACEBABF), "not a block container (magic 0x0ACEBABF"},
        {patched(8, 0xFFFFFFFF), "block record 1 of 4294967295 lies past the end of the file"},
        {patched(48 + 8, 1000), "block 0 data (offset 1000, size 4) lies past the end of the file"},
        {patched(48 + 8, 0xFFFFFFFE), "block 0 data (offset 4294967294, size 4) lies past"},
        {patched(48 + 12, 0xFFFFFFFF), "block 0 data (offset 80, size 4294967295) lies past"},
        {patched(20, 0x7FFFFFFF), "name table offset 2147483647 lies past the end"},
        {patched(12, 0xFFFFFFFF), "name record 1 of 4294967295 lies past the end of the file"},
        {patched(84 + 4, 0xFFFFFFFF), "name 0 text (offset 96, length 4294967295) lies past the end"},
    };
    for (const Case& c : cases) {
        BlockContainer container;
        EXPECT_FALSE(LoadBytes(container, c.bytes)) << c.error;
        EXPECT_NE(container.LastError().find(c.error), std::string::npos)
            << "expected: " << c.error << "\n     got: " << container.LastError();
    }

    BlockContainer container;
    EXPECT_FALSE(container.Load("/nonexistent/dir/level.grf"));
    EXPECT_NE(container.LastError().find("cannot open"), std::string::npos);
    // The path is kept even when the file could not be opened.
    EXPECT_EQ(container.Path(), "/nonexistent/dir/level.grf");
}

TEST(BlockContainer, FileCutAtAnyPointFailsWithoutReadingPastItsEnd) {
    const auto made = MakeFile({{0x10, 4, 0, "abcdef"}, {0x20, 0, 1, ""}, {0x10, 2, 2, "gh"}},
                               {{0x10, 2, ".region"}, {0x20, 1, "b"}});
    for (const auto& file : {made, OddFile()}) {
        // No cut can go unnoticed, since the last bytes of both files are needed: in the first
        // they are the text of the last name, in OddFile the data of block 0.
        for (size_t cut = 0; cut < file.size(); ++cut) {
            // An exactly sized copy, so that the sanitizers see any read past the cut.
            const std::vector<uint8_t> part(file.begin(), file.begin() + cut);
            BlockContainer c;
            EXPECT_FALSE(LoadBytes(c, part)) << "cut at " << cut;
            EXPECT_FALSE(c.LastError().empty()) << "cut at " << cut;
        }
        BlockContainer c;
        EXPECT_TRUE(LoadBytes(c, file));
    }
}

// The allocator of a sanitizer build does not keep to an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(BlockContainer, AFileTooBigForTheMemoryLeftFailsWithAReason) {
    // The skip is decided at run time, so the body below is still compiled in a sanitizer build.
    if (kSanitized) GTEST_SKIP() << "needs the plain allocator";
    // One 384 MB block in a sparse file: the file fits in memory, the container's copy of the
    // block does not.
    constexpr uint32_t kBlockSize = 384u << 20;
    test::TempDir dir;
    const std::string path = dir.File("big.grf");
    ByteWriter w;
    // There are no names, and the name table offset equals the end of the file, so the one block
    // has to be accepted as valid before memory runs out.
    Words(w, {kContainerMagic, 0, 1, 0, 0,
              static_cast<uint32_t>(kContainerHeaderSize + kBlockRecordSize) + kBlockSize, 0, 0, 0, 0, 0, 0});
    Words(w, {kNoNameId, 0, static_cast<uint32_t>(kContainerHeaderSize + kBlockRecordSize), kBlockSize, 0, 0,
              7, 0});
    test::WriteBytes(path, w.Bytes());
    std::filesystem::resize_file(path, kContainerHeaderSize + kBlockRecordSize + kBlockSize);

    // The address-space limit must not hit the test process itself, so it is set in a child. The
    // child leaves through _exit, which runs no exit handlers and does not flush output buffers
    // copied from the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // What the test process maps already, and room for the file but not for a second copy.
        long pages = 0;
        if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
            std::fclose(f);
        }
        // With 576 MB of room the first 384 MB fit and a further 384 MB do not. If the block size
        // changes, this number has to stay between one and two times that size.
        const rlim_t limit = static_cast<rlim_t>(pages) * ::sysconf(_SC_PAGESIZE) + (576u << 20);
        const rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_AS, &rl) != 0) ::_exit(3);
        BlockContainer c;
        const bool loaded = c.Load(path);
        ::_exit(!loaded && c.LastError() == "there is not enough memory to read the file" ? 0 : 1);
    }
    // A child killed by a signal, for example after an uncaught exception, is told apart from one
    // that ended by itself. Exit code 1 means the load succeeded or gave another message, 3 that
    // the limit could not be set.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the load died (signal " << WTERMSIG(status) << ")";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the load did not fail with the memory reason";
}

TEST(BlockContainer, HandleLow28BitsMustMatchTheRecordPosition) {
    std::vector<FileBlock> blocks;
    for (uint32_t i = 0; i < 7; ++i) blocks.push_back({0x10, 0, i, "x"});
    blocks[5].handle = 5 | kAddedBlockFlag;
    {
        BlockContainer c;
        ASSERT_TRUE(LoadBytes(c, MakeFile(blocks, {{0x10, 7, "n"}})));
        // GetBlock looks only at the low 28 bits: 0x70000000 leads to index 0, while 7 is one past
        // the last of the seven blocks.
        EXPECT_EQ(c.GetBlock(5), c.GetBlock(5 | kAddedBlockFlag));
        EXPECT_EQ(c.GetBlock(5)->handle, 5 | kAddedBlockFlag);
        EXPECT_EQ(c.GetBlock(0x70000000), c.GetBlock(0));
        EXPECT_EQ(c.GetBlock(7), nullptr);
    }
    // The last record now repeats the handle of the one before it. The flag is no excuse: the low
    // bits say 5 at position 6.
    blocks[6].handle = 5 | kAddedBlockFlag;
    BlockContainer c;
    test::TempDir dir;
    ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(LoadBytes(c, MakeFile(blocks, {{0x10, 7, "n"}})));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "standard output is the command line's data";
    // The log is closed before it is read back, so that the whole message is in the file.
    LogClose();
    EXPECT_EQ(test::ReadText(dir.File("debuglog.txt")),
              "ERROR: block handle 80000005 does not match in block number 6\n");
    EXPECT_EQ(c.LastError(), "block handle 80000005 does not match in block number 6");
    EXPECT_EQ(c.BlockCount(), 6u);  // what came before stays
}

// Starts each test with three blocks: the first is the only user of ".region", the other two share
// "obj". "zz" is in the table with a count of 0 and no user. Loading sets the id counter to 0x60,
// and a new name takes the counter plus 16.
class Editing : public ::testing::Test {
protected:
    // Greatest id 0x50: the first new name gets 0x70.
    void SetUp() override {
        ASSERT_TRUE(LoadBytes(c, MakeFile({{0x10, 4, 0, "aaa"}, {0x20, 4, 1, "bb"}, {0x20, 4, 2, "c"}},
                                          {{0x10, 1, ".region"}, {0x20, 2, "obj"}, {0x50, 0, "zz"}})));
    }
    BlockContainer c;
};

TEST_F(Editing, AddedBlocksAreEmptyWithTheFlaggedIndexAsHandle) {
    Block& b = c.AddBlock("new");
    EXPECT_EQ(b.handle, 3 | kAddedBlockFlag);
    EXPECT_EQ(b.type, 0u);
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.fileOffset, 0u);
    EXPECT_EQ(b.NameId(), 0x70u);
    EXPECT_EQ(c.InternName("newer"), 0x80u);
    EXPECT_EQ(c.FindBlock("new"), c.GetBlock(3));
    // Blocks do not move as the table grows.
    Block* first = c.GetBlock(0);
    for (int i = 0; i < 1000; ++i) c.AddBlock("many");
    EXPECT_EQ(first, c.GetBlock(0));
}

TEST_F(Editing, RemovedBlocksKeepTheirHandleAndShareOneDeletedName) {
    // RemoveBlock masks the handle as GetBlock does, so the flagged 1 hits block 1. Unlike a
    // rename, a removal does not give back the old name's count.
    c.RemoveBlock(1 | kAddedBlockFlag);
    c.RemoveBlock(0);
    c.RemoveBlock(99);  // no such block: nothing happens
    ASSERT_EQ(c.BlockCount(), 3u);
    for (uint32_t i : {0u, 1u}) {
        const Block* b = c.GetBlock(i);
        EXPECT_EQ(b->handle, i);
        EXPECT_EQ(b->type, kDeletedBlockType);
        EXPECT_EQ(b->Size(), 0u);
        // The data's storage must be released, not just cleared, so a removed block holds no
        // memory.
        EXPECT_EQ(b->Data().capacity(), 0u);
        EXPECT_EQ(*b->BlockName(), "deleted");
    }
    ASSERT_EQ(c.NameCount(), 4u);
    // "deleted" is put in at its sorted place, before "obj", which moves "obj" from index 1 to 2.
    EXPECT_EQ(c.NameEntryAt(1).text, "deleted");
    EXPECT_EQ(c.NameEntryAt(1).refCount, 2u);
    // The old names keep their counts; a name no block uses any more finds nothing.
    EXPECT_EQ(c.NameEntryAt(0).refCount, 1u);
    EXPECT_EQ(c.NameEntryAt(2).refCount, 2u);
    EXPECT_EQ(c.FindBlock(".region"), nullptr);
    EXPECT_EQ(c.FindHandle(".region"), kNoBlockHandle);
    EXPECT_EQ(c.FindBlock("obj"), c.GetBlock(2));
    // Block 1 was removed first, but the search goes in table order and so finds block 0.
    EXPECT_EQ(c.FindBlock("deleted"), c.GetBlock(0));

    const auto image = c.SaveToMemory();
    BlockContainer back;
    ASSERT_TRUE(LoadBytes(back, image));
    EXPECT_EQ(back.GetBlock(1)->type, kDeletedBlockType);
    EXPECT_EQ(*back.GetBlock(1)->BlockName(), "deleted");
}

TEST_F(Editing, RenamingGivesBackTheOldNameAndDropsItWhenUnused) {
    const auto before = c.SaveToMemory();
    c.GetBlock(1)->RenameBlock("obj");  // its current name: nothing changes
    EXPECT_EQ(c.SaveToMemory(), before);

    // "obj" goes from 2 to 1 and "zz" from 0 to 1. The id becomes that of the existing entry, and
    // no new one is handed out.
    c.GetBlock(1)->RenameBlock("zz");  // shared name: count down; existing name: count up
    EXPECT_EQ(c.NameEntryAt(1).refCount, 1u);
    EXPECT_EQ(c.NameEntryAt(2).refCount, 1u);
    EXPECT_EQ(c.GetBlock(1)->NameId(), 0x50u);

    c.GetBlock(0)->RenameBlock("alpha");  // only user of ".region": that entry goes
    EXPECT_EQ(c.IdOf(".region"), kNoNameId);
    EXPECT_EQ(c.NameOf(0x10), nullptr);
    EXPECT_EQ(*c.NameAt(0), "alpha");
    EXPECT_EQ(c.FindBlock("alpha"), c.GetBlock(0));

    // Block 2 is the last user of "obj", so its count goes from 1 to 0 and the entry is dropped.
    c.GetBlock(2)->RenameBlock(std::string_view("zz\0tail", 7));  // texts end at a NUL
    EXPECT_EQ(*c.GetBlock(2)->BlockName(), "zz");
    EXPECT_EQ(c.IdOf("obj"), kNoNameId);  // its count of 2 is spent
}

TEST(BlockContainer, RenamingCopesWithCountsAndIdsAFileGotWrong) {
    BlockContainer c;
    ASSERT_TRUE(
        LoadBytes(c, MakeFile({{0x999, 0, 0, ""}, {0x20, 0, 1, ""}}, {{0x10, 1, "a"}, {0x20, 0, "b"}})));
    // An id that names nothing: there is no count to give back, the new name is just taken.
    EXPECT_EQ(c.GetBlock(0)->BlockName(), nullptr);
    c.GetBlock(0)->RenameBlock("a");
    EXPECT_EQ(c.NameEntryAt(0).refCount, 2u);
    EXPECT_EQ(c.FindBlock("a"), c.GetBlock(0));
    // A count of zero wraps around rather than dropping a name that is in use.
    c.GetBlock(1)->RenameBlock("a");
    ASSERT_EQ(c.NameCount(), 2u);
    // The entry "b" is dropped only when its count reaches exactly 0. Here 0 - 1 gives 0xFFFFFFFF,
    // so it stays although its block has left it.
    EXPECT_EQ(c.NameEntryAt(1).refCount, 0xFFFFFFFFu);
}

TEST(BlockContainer, NameIdCounterWrapsAndAnIdOfAllOnesIsNeverFound) {
    BlockContainer c;
    // Adding 16 gives 0xFFFFFFFF for "a", and the next step wraps to 0x0F for "b". The first id
    // can still be resolved to its text, but looking up the text reports no id, and so no block.
    c.nextNameId = 0xFFFFFFEF;
    c.AddBlock("a");
    EXPECT_EQ(c.NameEntryAt(0).id, 0xFFFFFFFFu);
    EXPECT_EQ(*c.NameOf(0xFFFFFFFF), "a");
    EXPECT_EQ(c.IdOf("a"), kNoNameId);
    EXPECT_EQ(c.FindBlock("a"), nullptr);
    EXPECT_EQ(c.InternName("b"), 0x0Fu);
}

TEST_F(Editing, InterningKeepsASortedTableSorted) {
    BlockContainer sorted;
    // Order is by unsigned byte: "B" comes before "a", and the text starting with 0xE9 comes last,
    // where a signed comparison would put it first. The second "m" only raises a count and uses up
    // no id, so ".region", the eighth new text, gets 8 * 16.
    for (const char* t : {"m", "b", "\xE9t\xE9", "zz", "a", "B", "", ".region", "m"}) sorted.InternName(t);
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < sorted.NameCount(); ++i) texts.push_back(*sorted.NameAt(i));
    EXPECT_EQ(texts, (std::vector<std::string>{"", ".region", "B", "a", "b", "m", "zz", "\xE9t\xE9"}));
    EXPECT_EQ(sorted.NameEntryAt(5).refCount, 2u);
    EXPECT_EQ(sorted.IdOf("m"), 16u);  // counting from zero
    EXPECT_EQ(sorted.IdOf(".region"), 8u * 16);

    // Into a table in file order a new name goes before the first greater text.
    BlockContainer file;
    ASSERT_TRUE(LoadBytes(file, OddFile()));
    // "beta" is less than "zeta", the very first entry, so it goes to the front even though
    // smaller texts stand further down. "zzz" has no greater text and is appended.
    EXPECT_EQ(file.InternName("beta"), 0x60u);
    EXPECT_EQ(*file.NameAt(0), "beta");
    EXPECT_EQ(file.InternName("zzz"), 0x70u);
    EXPECT_EQ(*file.NameAt(file.NameCount() - 1), "zzz");
}

TEST_F(Editing, MovedContainerOwnsItsBlocks) {
    BlockContainer moved(std::move(c));
    EXPECT_EQ(c.BlockCount(), 0u);
    // The rename goes through the block and has to reach the names of the container that holds it
    // now, so a move must not leave blocks tied to the container they came from.
    moved.GetBlock(0)->RenameBlock("renamed");
    EXPECT_EQ(moved.FindBlock("renamed"), moved.GetBlock(0));
    BlockContainer assigned;
    assigned = std::move(moved);
    EXPECT_EQ(*assigned.GetBlock(0)->BlockName(), "renamed");
    EXPECT_EQ(moved.FindBlock("renamed"), nullptr);
}

// The container's rules written the plain way, with linear scans: its indexes
// must give exactly the same answers.
struct Reference {
    struct Name {
        uint32_t id, count;
        std::string text;
    };
    struct Blk {
        uint32_t nameId, handle, type, size;
    };
    uint32_t next = 0;
    std::vector<Name> names;
    std::vector<Blk> blocks;

    // With the same text in the table twice, the first entry stands for it in every lookup by
    // text.
    int FirstText(const std::string& t) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i].text == t) return static_cast<int>(i);
        return -1;
    }
    const std::string* NameOf(uint32_t id) const {
        for (const Name& n : names)
            if (n.id == id) return &n.text;
        return nullptr;
    }
    uint32_t IdOf(const std::string& t) const {
        const int i = FirstText(t);
        return i < 0 ? kNoNameId : names[i].id;
    }
    // Goes from the text to one id and from there to the first block with that id. A block that
    // uses the id of a later entry with the same text is not found this way.
    uint32_t FindHandle(const std::string& t) const {
        const uint32_t id = IdOf(t);
        if (id == kNoNameId) return kNoBlockHandle;
        for (const Blk& b : blocks)
            if (b.nameId == id) return b.handle;
        return kNoBlockHandle;
    }
    // A known text only gains a count. A new one takes the next id, wrapping at 32 bits without
    // checking whether the id is in use, and goes before the first greater text, or to the end. In
    // a sorted table this keeps the order.
    uint32_t Intern(const std::string& t) {
        if (int i = FirstText(t); i >= 0) return ++names[i].count, names[i].id;
        next += 16;
        size_t at = names.size();
        for (size_t k = 0; k < names.size(); ++k) {
            if (std::lexicographical_compare(t.begin(), t.end(), names[k].text.begin(), names[k].text.end(),
                                             [](char a, char b) { return uint8_t(a) < uint8_t(b); })) {
                at = k;
                break;
            }
        }
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(at), Name{next, 1, t});
        return next;
    }
    void Add(const std::string& t) {
        const uint32_t index = static_cast<uint32_t>(blocks.size());
        const uint32_t id = Intern(t);
        blocks.push_back({id, index | kAddedBlockFlag, 0, 0});
    }
    // The handle stays as it was and the old name keeps its count. Removing the same block twice
    // counts "deleted" twice.
    void Remove(uint32_t handle) {
        const uint32_t i = handle & kBlockHandleIndexMask;
        if (i >= blocks.size()) return;
        blocks[i].size = 0;
        blocks[i].type = kDeletedBlockType;
        blocks[i].nameId = Intern("deleted");
    }
    void Rename(uint32_t i, const std::string& t) {
        const std::string* cur = NameOf(blocks[i].nameId);
        if (cur && *cur == t) return;
        if (cur) {
            // The count given back is that of the first entry with this text, which need not be
            // the entry whose id the block holds. For a block with id 0x80 in a table where "a"
            // has ids 0x30 and 0x80, the entry 0x30 pays. The text is copied because cur points
            // into the table that may lose the entry.
            const int k = FirstText(std::string(*cur));
            if (--names[k].count == 0) names.erase(names.begin() + k);
        }
        blocks[i].nameId = Intern(t);
    }
};

void ExpectSame(const BlockContainer& c, const Reference& ref, const std::vector<std::string>& pool,
                int step) {
    // The ASSERT macros leave only this function, so a caller that wants to stop has to check for
    // a fatal failure itself.
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(c.nextNameId, ref.next);
    ASSERT_EQ(c.NameCount(), ref.names.size());
    for (uint32_t i = 0; i < c.NameCount(); ++i) {
        ASSERT_EQ(c.NameEntryAt(i).id, ref.names[i].id);
        ASSERT_EQ(c.NameEntryAt(i).refCount, ref.names[i].count);
        ASSERT_EQ(c.NameEntryAt(i).text, ref.names[i].text);
    }
    ASSERT_EQ(c.BlockCount(), ref.blocks.size());
    for (uint32_t i = 0; i < c.BlockCount(); ++i) {
        const Block* b = c.GetBlock(i);
        ASSERT_EQ(b->NameId(), ref.blocks[i].nameId);
        ASSERT_EQ(b->type, ref.blocks[i].type);
        ASSERT_EQ(b->Size(), ref.blocks[i].size);
        const std::string* name = ref.NameOf(ref.blocks[i].nameId);
        ASSERT_EQ(b->BlockName() ? *b->BlockName() : "<none>", name ? *name : "<none>");
    }
    for (const std::string& t : pool) {
        ASSERT_EQ(c.IdOf(t), ref.IdOf(t)) << t;
        const uint32_t h = ref.FindHandle(t);
        ASSERT_EQ(c.FindHandle(t), h) << t;
        ASSERT_EQ(c.FindBlock(t), h == kNoBlockHandle ? nullptr : c.GetBlock(h)) << t;
    }
    // Besides the ids in use, this asks for ones that should miss: the id to be handed out next
    // and, 8 above each entry, values between the steps of 16. Zero is asked for because it
    // becomes an ordinary id once the counter has wrapped.
    std::vector<uint32_t> ids = {0, ref.next + 16};
    for (const Reference::Name& n : ref.names) ids.insert(ids.end(), {n.id, n.id + 8});
    for (uint32_t id : ids) {
        const std::string* want = ref.NameOf(id);
        const std::string* got = c.NameOf(id);
        ASSERT_EQ(got ? *got : "<none>", want ? *want : "<none>") << id;
    }
}

TEST(BlockContainerIndex, StaysExactThroughMixedEdits) {
    const std::vector<std::string> pool = {"a",     "b", "c",    ".region", "deleted", "zeta",
                                           "alpha", "",  "\xFF", "\x80x",   "aa",      "m"};
    // Start in file order: duplicate texts, duplicate ids, an id just below the wrap-around point
    // (new ids then run into the file's), a block whose id names nothing, and a zero count.
    const std::vector<FileName> fileNames = {
        {0x10, 1, "zeta"},        {0x30, 2, "a"},     {0x30, 1, "m"},       {0x80, 1, "a"},
        {0xFFFFFFE0, 1, "alpha"}, {0x90, 0, "\x80x"}, {0x50, 3, "deleted"}, {0xC0, 1, "q"}};
    const std::vector<FileBlock> fileBlocks = {{0x30, 1, 0, "x"},   {0x10, 2, 1, "yy"}, {0x777, 3, 2, ""},
                                               {0x80, 4, 3, "zzz"}, {0x30, 5, 4, "w"},  {0x50, 6, 5, ""}};
    for (const bool fromFile : {true, false}) {
        SCOPED_TRACE(fromFile ? "table in file order" : "table built sorted");
        BlockContainer c;
        Reference ref;
        if (fromFile) {
            ASSERT_TRUE(LoadBytes(c, MakeFile(fileBlocks, fileNames)));
            for (const FileName& n : fileNames) ref.names.push_back({n.id, n.refCount, n.text});
            for (const FileBlock& b : fileBlocks)
                ref.blocks.push_back({b.nameId, b.handle, b.type, static_cast<uint32_t>(b.data.size())});
            ref.next = 0xFFFFFFF0;  // the next new id wraps to 0 and runs into the file's ids
        }
        ExpectSame(c, ref, pool, -1);
        if (fromFile) {
            // Scripted first: the earlier of the two "a" entries loses both its users and goes.
            for (const uint32_t i : {0u, 4u}) {
                c.GetBlock(i)->RenameBlock("b");
                ref.Rename(i, "b");
                ExpectSame(c, ref, pool, -1);
            }
            ASSERT_EQ(c.IdOf("a"), 0x80u);
        }

        // Fixed seeds make the run repeatable, so a failing step number can be reached again. Both
        // sides must be given the same drawn values, which is why each draw is stored or made once
        // per step.
        std::mt19937 rng(fromFile ? 1 : 2);
        for (int step = 0; step < 3000; ++step) {
            const std::string& t = pool[rng() % pool.size()];
            const uint32_t count = c.BlockCount();
            switch (rng() % 4) {
                case 0:
                    c.AddBlock(t);
                    ref.Add(t);
                    break;
                case 1:
                    // An empty table has no block to rename, and the remainder by 0 must be
                    // avoided.
                    if (count) {
                        const uint32_t i = rng() % count;
                        c.GetBlock(i)->RenameBlock(t);
                        ref.Rename(i, t);
                    }
                    break;
                case 2: {
                    // Indexes up to count + 1 are drawn, so some removals name a block that does
                    // not exist and must do nothing. The flag is set at random because it must
                    // make no difference.
                    const uint32_t h = (rng() % (count + 2)) | (rng() % 2 ? kAddedBlockFlag : 0);
                    c.RemoveBlock(h);
                    ref.Remove(h);
                    break;
                }
                default:
                    EXPECT_EQ(c.InternName(t), ref.Intern(t));
                    break;
            }
            ExpectSame(c, ref, pool, step);
            if (HasFatalFailure()) return;
        }
        // Only the table built from nothing is sure to be sorted; one loaded in file order keeps
        // the disorder it came with. std::string compares characters as unsigned, which is the
        // order used for inserting.
        if (!fromFile) {
            for (uint32_t i = 1; i < c.NameCount(); ++i) EXPECT_LE(*c.NameAt(i - 1), *c.NameAt(i));
        }
        BlockContainer back;
        ASSERT_TRUE(LoadBytes(back, c.SaveToMemory()));
        // Reading starts the counter afresh from the ids.
        ref.next = 0;
        // The saved image holds no counter, so the reloaded one can be lower than before the save
        // if the newest names were dropped. The rest, counts and duplicate entries included, has
        // to come back unchanged.
        for (const Reference::Name& n : ref.names) ref.next = std::max(ref.next, n.id + 16);
        ExpectSame(back, ref, pool, 3000);
    }
}

}  // namespace
}  // namespace korvex
