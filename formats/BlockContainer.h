#pragma once
// The block container of the .grf and .scn files: a table of opaque typed blocks with handles
// and names, and a table of names the blocks share. Read whole, edited in place, written whole.
//
// Lookups by text or id give the first match in table order. Hash indexes keep them fast;
// they are updated by every operation that changes a name or a block's name id, which is why
// name ids and name entries can only be changed through the container.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvex {

using BlockHandle = uint32_t;

constexpr uint32_t kContainerMagic = 0x0ACEBABE;
constexpr uint32_t kBlockHandleIndexMask = 0x0FFFFFFF;
constexpr uint32_t kAddedBlockFlag = 0x80000000;
constexpr uint32_t kObjectBlockType = 4;
constexpr uint32_t kDeletedBlockType = 0xFFFFFFFF;
constexpr BlockHandle kNoBlockHandle = 0xFFFFFFFF;
constexpr uint32_t kNoNameId = 0xFFFFFFFF;

constexpr size_t kContainerHeaderSize = 48;
constexpr size_t kBlockRecordSize = 32;
constexpr size_t kNameRecordHeaderSize = 12;

class BlockContainer;

struct NameEntry {
    uint32_t id = 0;
    uint32_t refCount = 0;
    std::string text;  // without its NUL; never contains one
};

class Block {
public:
    uint32_t type = 0;
    BlockHandle handle = 0;
    uint32_t fileOffset = 0;

    Block() = default;
    // A block belongs to its table; a copy would desynchronise the name indexes.
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    uint32_t Size() const { return static_cast<uint32_t>(data_.size()); }
    const std::vector<uint8_t>& Data() const { return data_; }
    void SetData(std::vector<uint8_t> data) { data_ = std::move(data); }

    uint32_t NameId() const { return nameId_; }
    // The owner's text for NameId(); none when the id is not in the name table.
    const std::string* BlockName() const;
    void RenameBlock(std::string_view text);

private:
    friend class BlockContainer;

    std::vector<uint8_t> data_;
    uint32_t nameId_ = 0;
    uint32_t index_ = 0;  // position in the owner's table (the handle is the caller's to change)
    BlockContainer* owner_ = nullptr;
};

class BlockContainer {
public:
    // Counter from which new name ids are made: each new name takes nextNameId + 16.
    uint32_t nextNameId = 0;

    BlockContainer() = default;
    ~BlockContainer();
    BlockContainer(const BlockContainer&) = delete;
    BlockContainer& operator=(const BlockContainer&) = delete;
    BlockContainer(BlockContainer&& other) noexcept;
    BlockContainer& operator=(BlockContainer&& other) noexcept;

    // Replaces the contents with the file's; the file may be SZDD-compressed. A failed load
    // keeps what was read before the failure, and LastError() says what went wrong. Paths
    // have no length limit.
    bool Load(const std::string& path);
    // The same for a file image in memory (compressed or not); Path() becomes empty.
    bool LoadFromMemory(const uint8_t* data, size_t size);
    // Writes the contents through a temporary file, so a failed save leaves the old file.
    bool Save(const std::string& path);
    // The file image; empty (with LastError()) when it would not fit 32-bit offsets. Sets each
    // block's fileOffset.
    std::vector<uint8_t> SaveToMemory();
    void Clear();

    uint32_t BlockCount() const { return static_cast<uint32_t>(blocks_.size()); }
    Block* GetBlock(BlockHandle handle);
    const Block* GetBlock(BlockHandle handle) const;
    Block* FindBlock(std::string_view text);
    const Block* FindBlock(std::string_view text) const;
    BlockHandle FindHandle(std::string_view text) const;
    // The returned reference is good until the next AddBlock only by contract; blocks do in
    // fact keep their addresses, but callers should fetch them again by handle.
    Block& AddBlock(std::string_view name);
    void RemoveBlock(BlockHandle handle);

    uint32_t InternName(std::string_view text);
    uint32_t IdOf(std::string_view text) const;
    const std::string* NameOf(uint32_t id) const;
    const std::string* NameAt(uint32_t position) const;
    uint32_t NameCount() const { return static_cast<uint32_t>(names_.size()); }
    // position must be below NameCount().
    const NameEntry& NameEntryAt(uint32_t position) const { return nameStore_[names_[position]]; }

    const std::string& Path() const { return path_; }
    const std::string& LastError() const { return lastError_; }

private:
    friend class Block;

    // A few numbers, nearly always one: the first inline, any others in order behind it.
    class SmallList {
    public:
        uint32_t Front() const { return first_; }
        bool Empty() const { return !filled_; }
        void PushBack(uint32_t v);
        void InsertSorted(uint32_t v);  // for lists kept in ascending order
        void Erase(uint32_t v);
        void Clear() { filled_ = false, more_.clear(); }

    private:
        uint32_t first_ = 0;
        bool filled_ = false;
        std::vector<uint32_t> more_;
    };

    bool Parse(const uint8_t* data, size_t size);
    // Empties the half-read container and says why.
    void OutOfMemory();
    void FixOwners();

    void RenameBlock(Block& block, std::string_view text);
    void SetBlockNameId(Block& block, uint32_t id);
    const NameEntry* FirstEntryWithText(std::string_view text) const;
    const NameEntry* FirstEntryWithId(uint32_t id) const;
    uint32_t NewSlot();
    void AppendName(uint32_t id, uint32_t refCount, std::string_view text);
    size_t InsertionPoint(std::string_view text) const;
    void RemoveNameAt(size_t position);
    void IndexBlockName(uint32_t id, uint32_t index);
    void UnindexBlockName(uint32_t id, uint32_t index);

    std::string path_;
    std::string lastError_;
    std::deque<Block> blocks_;  // a deque: blocks keep their addresses as the table grows

    // Entries live in slots that never move; the name table is a list of slot numbers, so
    // that an insertion in the middle only shifts small integers.
    std::deque<NameEntry> nameStore_;
    std::vector<uint32_t> freeSlots_;
    std::vector<uint32_t> names_;

    // Slots of each text and of each id, in table order. A new entry is only made for a text
    // not yet present and RenameBlock removes the first entry of a text, so the text lists
    // only ever grow at the back and shrink at the front. The keys view the text of the
    // list's front entry.
    std::unordered_map<std::string_view, SmallList> byText_;
    std::unordered_map<uint32_t, SmallList> byId_;
    // Indexes of the blocks with each name id, ascending.
    std::unordered_map<uint32_t, SmallList> blocksByNameId_;
    // The name table is in byte order (as InternName keeps it): insertion by binary search.
    bool namesSorted_ = true;
};

}  // namespace korvex
