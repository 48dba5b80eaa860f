/*
 * Turns a container image into editable blocks and shared names, and turns them back into an
 * image. Loading expands the bytes if they are compressed, then Parse copies block records, block
 * data and name records out of them; saving lays the same sections out again with fresh offsets
 * and counts. Blocks carry a name id rather than a text, so a lookup by text goes from text to
 * name entry to id to block. Three hash indexes serve those steps and must change together with
 * the name table and the blocks' ids, which is why edits pass through InternName, RenameBlock,
 * SetBlockNameId and RemoveNameAt.
 */
#include "formats/BlockContainer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "formats/ByteReader.h"
#include "formats/ByteWriter.h"
#include "formats/FileIo.h"
#include "formats/LzInputStream.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// RemoveBlock interns this text, so removed blocks share one name entry and its count grows with
// each removal.
const char kDeletedName[] = "deleted";

// Header words by offset. The reserved words are always written with these values.
constexpr size_t kMagicAt = 0;
constexpr size_t kFileSizeAt = 4;
constexpr size_t kBlockCountAt = 8;
constexpr size_t kNameCountAt = 12;
// Counts the bytes from the first name record to the end of the file, record headers and NULs
// included.
constexpr size_t kNameTableSizeAt = 16;
constexpr size_t kNameTableOffsetAt = 20;
constexpr size_t kReservedAt = 24;
// These fill offsets 24 to 47. Parse skips that range without checking it, so other values in a
// loaded file are replaced by these on save.
constexpr uint32_t kHeaderReserved[6] = {0, 12, 10, 0, 0, 0};

// Texts are NUL-terminated in the file and for the game: nothing after a NUL belongs to them.
std::string_view CText(std::string_view text) {
    const size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

}  // namespace

// Null for a block that no container owns, as well as for an id without a name entry.
const std::string* Block::BlockName() const {
    return owner_ ? owner_->NameOf(nameId_) : nullptr;
}

void Block::RenameBlock(std::string_view text) {
    if (owner_) owner_->RenameBlock(*this, text);
}

BlockContainer::~BlockContainer() = default;

BlockContainer::BlockContainer(BlockContainer&& other) noexcept
    : nextNameId(other.nextNameId),
      path_(std::move(other.path_)),
      lastError_(std::move(other.lastError_)),
      blocks_(std::move(other.blocks_)),
      nameStore_(std::move(other.nameStore_)),
      freeSlots_(std::move(other.freeSlots_)),
      names_(std::move(other.names_)),
      byText_(std::move(other.byText_)),
      byId_(std::move(other.byId_)),
      blocksByNameId_(std::move(other.blocksByNameId_)),
      namesSorted_(other.namesSorted_) {
    // The deque hands over the same Block objects, so their owner_ still points at the other
    // container until this runs. The name entries keep their addresses too, which keeps the text
    // keys in byText_ valid.
    FixOwners();
    // Moved-from members are only guaranteed to be valid, not empty; clearing them leaves the
    // other container usable as an empty one.
    other.Clear();
}

BlockContainer& BlockContainer::operator=(BlockContainer&& other) noexcept {
    // Without this check a self-move would end in Clear and lose the contents.
    if (this == &other) return *this;
    nextNameId = other.nextNameId;
    path_ = std::move(other.path_);
    lastError_ = std::move(other.lastError_);
    blocks_ = std::move(other.blocks_);
    nameStore_ = std::move(other.nameStore_);
    freeSlots_ = std::move(other.freeSlots_);
    names_ = std::move(other.names_);
    byText_ = std::move(other.byText_);
    byId_ = std::move(other.byId_);
    blocksByNameId_ = std::move(other.blocksByNameId_);
    namesSorted_ = other.namesSorted_;
    FixOwners();
    other.Clear();
    return *this;
}

void BlockContainer::FixOwners() {
    for (Block& block : blocks_) block.owner_ = this;
}

// Empties blocks, names and indexes but leaves nextNameId, path_ and lastError_ alone; a
// successful Parse recomputes the counter.
void BlockContainer::Clear() {
    blocks_.clear();
    names_.clear();
    nameStore_.clear();
    freeSlots_.clear();
    byText_.clear();
    byId_.clear();
    blocksByNameId_.clear();
    namesSorted_ = true;
}

// ---- Reading

bool BlockContainer::Load(const std::string& path) {
    Clear();
    // Set before the file is opened, so Path() names the requested file even when the load fails.
    path_ = path;
    // A file too big for the memory left fails like any unreadable file: the container's
    // copies of the blocks take as much again as the file.
    try {
        LzInputStream stream;
        if (!stream.Open(path, "rb")) {
            lastError_ = stream.Error();
            return false;
        }
        // A stream that ends early is still parsed, and the load succeeds if all the container
        // needs is there. The flag only adds an explanation when Parse fails.
        const bool truncated = stream.Truncated();
        const std::vector<uint8_t> bytes = stream.TakeContents();
        if (Parse(bytes.data(), bytes.size())) return true;
        if (truncated) lastError_ += " (the compressed data ends before its declared size)";
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
    return false;
}

// Parse copies block data and texts out of the image, so the caller's buffer is not needed after
// the return.
bool BlockContainer::LoadFromMemory(const uint8_t* data, size_t size) {
    Clear();
    path_.clear();
    try {
        // The same expansion the stream does, without copying an image that needs none.
        if (!HasSzddSignature(data, size)) return Parse(data, size);
        std::vector<uint8_t> bytes;
        const LzExpansion lz = LzExpand(data, size, bytes);
        if (!lz.ok) {
            lastError_ = lz.error;
            return false;
        }
        if (Parse(bytes.data(), bytes.size())) return true;
        if (lz.truncated) lastError_ += " (the compressed data ends before its declared size)";
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    }
    return false;
}

// Unlike a format error, which keeps the blocks read so far, running out of memory drops them, and
// that also gives their memory back.
void BlockContainer::OutOfMemory() {
    Clear();
    lastError_ = "there is not enough memory to read the file";
}

// Appends to the tables, so both loaders call Clear first. It clears lastError_ at the start,
// which is why callers add their notes only after it returns.
bool BlockContainer::Parse(const uint8_t* data, size_t size) {
    lastError_.clear();
    ByteReader reader(data, size);
    const uint32_t magic = reader.U32();
    reader.U32();  // file size: recomputed on save
    const uint32_t blockCount = reader.U32();
    const uint32_t nameCount = reader.U32();
    reader.U32();  // name table size: recomputed on save
    const uint32_t nameTableOffset = reader.U32();
    // Passes over the 24 reserved bytes, from offset 24 to 48, leaving the reader at the first
    // block record. One Ok() check then covers the whole header, because a failed read makes the
    // reader fail for good.
    reader.Skip(kContainerHeaderSize - kReservedAt);
    if (!reader.Ok()) {
        lastError_ = FormatText("the file is too short for a container header (%zu of %zu bytes)", size,
                                kContainerHeaderSize);
        return false;
    }
    if (magic != kContainerMagic) {
        lastError_ = FormatText("the file is not a block container (magic 0x%08X instead of 0x%08X)", magic,
                                kContainerMagic);
        return false;
    }

    // Records one at a time, so that a handle mismatch is reported where it occurs and a
    // huge count fails at the end of the data rather than on allocation.
    std::vector<uint32_t> sizes;
    // The reservation is bounded by what the data can hold: a count of 1000000 with 1024 bytes
    // left reserves 32 records, and the loop then fails at record 32.
    sizes.reserve(std::min<size_t>(blockCount, reader.Remaining() / kBlockRecordSize));
    blocksByNameId_.reserve(sizes.capacity());
    for (uint32_t i = 0; i < blockCount; ++i) {
        // A record is eight words: name id, an unused word, data offset, data size, two unused
        // words, type and handle. The unused words are not kept, and SaveToMemory writes zeros for
        // them.
        const uint32_t nameId = reader.U32();
        reader.U32();
        const uint32_t dataOffset = reader.U32();
        const uint32_t dataSize = reader.U32();
        reader.U32();
        reader.U32();
        const uint32_t type = reader.U32();
        const uint32_t handle = reader.U32();
        if (!reader.Ok()) {
            lastError_ = FormatText("block record %u of %u lies past the end of the file", i, blockCount);
            return false;
        }
        // Only the low 28 bits must equal the record's position; the top four are kept as they
        // are. Record 5 may thus have the handle 5 or 0x80000005. GetBlock relies on this match to
        // use a handle as an index.
        if ((handle & kBlockHandleIndexMask) != i) {
            // In the debug log, where the user of the viewer can find it; standard output is the
            // command line's data.
            LogPrintf("ERROR: block handle %x does not match in block number %x\n", handle, i);
            lastError_ = FormatText("block handle %x does not match in block number %x", handle, i);
            return false;
        }
        Block& block = blocks_.emplace_back();
        block.type = type;
        block.handle = handle;
        block.fileOffset = dataOffset;
        block.nameId_ = nameId;
        block.index_ = i;
        block.owner_ = this;
        IndexBlockName(nameId, i);
        // Sizes wait here because the data is copied in a second pass, once every record has been
        // accepted.
        sizes.push_back(dataSize);
    }
    for (Block& block : blocks_) {
        ByteReader dataReader(data, size);
        const uint32_t dataSize = sizes[block.index_];
        // Each range is checked on its own against the whole image, so blocks may lie in any
        // order, overlap or leave gaps. An empty block may sit exactly at the end of the file.
        if (!dataReader.Seek(block.fileOffset) || !dataReader.CanRead(dataSize)) {
            lastError_ =
                FormatText("block %u data (offset %u, size %u) lies past the end of the file (%zu bytes)",
                           block.index_, block.fileOffset, dataSize, size);
            return false;
        }
        const uint8_t* from = dataReader.Data() + dataReader.Position();
        block.data_.assign(from, from + dataSize);
    }

    // The table is found by the header's offset alone; it need not follow the block data.
    if (!reader.Seek(nameTableOffset)) {
        lastError_ = FormatText("the name table offset %u lies past the end of the file (%zu bytes)",
                                nameTableOffset, size);
        return false;
    }
    // A name record takes at least its 12-byte header, which bounds the reservations in the same
    // way as for blocks.
    const size_t fitting = std::min<size_t>(nameCount, reader.Remaining() / kNameRecordHeaderSize);
    names_.reserve(fitting);
    byText_.reserve(fitting);
    byId_.reserve(fitting);
    for (uint32_t i = 0; i < nameCount; ++i) {
        const uint32_t id = reader.U32();
        const uint32_t length = reader.U32();
        const uint32_t refCount = reader.U32();
        if (!reader.Ok()) {
            lastError_ = FormatText("name record %u of %u lies past the end of the file", i, nameCount);
            return false;
        }
        // Must come before the text is viewed, since the view below is made straight over the
        // image bytes.
        if (!reader.CanRead(length)) {
            lastError_ = FormatText("name %u text (offset %zu, length %u) lies past the end of the file", i,
                                    reader.Position(), length);
            return false;
        }
        // The text ends at its NUL, or at the length when a record has none.
        const char* text = reinterpret_cast<const char*>(reader.Data() + reader.Position());
        AppendName(id, refCount, CText(std::string_view(text, length)));
        // Moves by the stored length, not by the length of the text kept: a record of length 6
        // holding "abc", a NUL and two more bytes gives "abc" but still advances 6.
        reader.Skip(length);
    }

    nextNameId = 0;
    // The counter ends 16 above the highest id in the file, and InternName adds another 16 before
    // using it. With a highest id of 32 it becomes 48, and the first new name gets 64.
    for (const NameEntry& entry : nameStore_) nextNameId = std::max<uint32_t>(nextNameId, entry.id + 16);
    return true;
}

// ---- Writing

std::vector<uint8_t> BlockContainer::SaveToMemory() {
    lastError_.clear();
    // Summed in 64 bits so that the limit check itself cannot wrap. Two blocks of 10 and 6 bytes
    // and the name "abc" take 48 + 64 + 16 + (12 + 3 + 1) = 144 bytes.
    uint64_t total = kContainerHeaderSize + uint64_t{kBlockRecordSize} * blocks_.size();
    for (const Block& block : blocks_) total += block.data_.size();
    for (uint32_t slot : names_) total += kNameRecordHeaderSize + nameStore_[slot].text.size() + 1;
    if (total > UINT32_MAX) {
        lastError_ =
            FormatText("the container would take %llu bytes, more than its 32-bit offsets can address",
                       static_cast<unsigned long long>(total));
        // An empty result can only mean failure, because even an empty container yields its
        // 48-byte header.
        return {};
    }

    ByteWriter out;
    out.Reserve(static_cast<size_t>(total));
    // Holds the place of the header and the records, whose offsets are known only after the data
    // is written. In the example above the blocks land at 112 and 122 and the name table at 128.
    out.Zeros(kContainerHeaderSize + kBlockRecordSize * blocks_.size());
    for (Block& block : blocks_) {
        block.fileOffset = static_cast<uint32_t>(out.Position());
        out.Raw(block.data_);
    }
    const uint32_t nameTableOffset = static_cast<uint32_t>(out.Position());
    for (uint32_t slot : names_) {
        const NameEntry& entry = nameStore_[slot];
        out.U32(entry.id);
        // The stored length counts the NUL, so "abc" is written with length 4.
        out.U32(static_cast<uint32_t>(entry.text.size() + 1));
        out.U32(entry.refCount);
        out.CString(entry.text);
    }
    const uint32_t fileSize = static_cast<uint32_t>(out.Position());

    size_t at = kContainerHeaderSize;
    for (const Block& block : blocks_) {
        // The word order must match the one Parse reads.
        const uint32_t record[8] = {block.nameId_, 0,           block.fileOffset, block.Size(), 0, 0,
                                    block.type,    block.handle};
        for (uint32_t word : record) {
            out.PatchU32(at, word);
            at += 4;
        }
    }
    out.PatchU32(kMagicAt, kContainerMagic);
    out.PatchU32(kFileSizeAt, fileSize);
    out.PatchU32(kBlockCountAt, BlockCount());
    out.PatchU32(kNameCountAt, NameCount());
    out.PatchU32(kNameTableSizeAt, fileSize - nameTableOffset);
    out.PatchU32(kNameTableOffsetAt, nameTableOffset);
    for (size_t i = 0; i < 6; ++i) out.PatchU32(kReservedAt + 4 * i, kHeaderReserved[i]);
    return out.Take();
}

bool BlockContainer::Save(const std::string& path) {
    // Takes effect even if the save then fails.
    path_ = path;
    const std::vector<uint8_t> bytes = SaveToMemory();
    if (bytes.empty()) return false;
    std::string why;
    if (!WriteFileAtomically(path, bytes, &why)) {
        lastError_ = why;
        return false;
    }
    return true;
}

// ---- Blocks

Block* BlockContainer::GetBlock(BlockHandle handle) {
    // Masking drops the flag bits, so 0x80000005 and 5 both give block 5. An index past the table
    // gives null.
    const uint32_t index = handle & kBlockHandleIndexMask;
    return index < blocks_.size() ? &blocks_[index] : nullptr;
}

const Block* BlockContainer::GetBlock(BlockHandle handle) const {
    // Casting const away is sound here because the other overload changes nothing in the
    // container.
    return const_cast<BlockContainer*>(this)->GetBlock(handle);
}

// Goes from the text to the id of the first entry with it, then to the lowest-indexed block with
// that id. A name that no block uses gives kNoBlockHandle, just like an unknown one.
BlockHandle BlockContainer::FindHandle(std::string_view text) const {
    const uint32_t id = IdOf(text);
    if (id == kNoNameId) return kNoBlockHandle;
    const auto it = blocksByNameId_.find(id);
    return it == blocksByNameId_.end() ? kNoBlockHandle : blocks_[it->second.Front()].handle;
}

Block* BlockContainer::FindBlock(std::string_view text) {
    const BlockHandle handle = FindHandle(text);
    return handle == kNoBlockHandle ? nullptr : GetBlock(handle);
}

const Block* BlockContainer::FindBlock(std::string_view text) const {
    return const_cast<BlockContainer*>(this)->FindBlock(text);
}

// The new block has type 0 and no data until the caller sets them.
Block& BlockContainer::AddBlock(std::string_view name) {
    const uint32_t index = BlockCount();
    const uint32_t nameId = InternName(name);
    Block& block = blocks_.emplace_back();
    // The index is the count before the append, so the low bits meet the check in Parse after a
    // save and reload. The sixth block gets 0x80000005.
    block.handle = index | kAddedBlockFlag;
    block.index_ = index;
    block.owner_ = this;
    block.nameId_ = nameId;
    IndexBlockName(nameId, index);
    return block;
}

// The block keeps its place in the table as a deleted one: taking it out would shift the later
// blocks and break the tie between handle and index. An unknown handle is ignored.
void BlockContainer::RemoveBlock(BlockHandle handle) {
    Block* block = GetBlock(handle);
    if (!block) return;
    // Swapping with a temporary releases the memory, which clear() would keep as capacity.
    std::vector<uint8_t>().swap(block->data_);
    block->type = kDeletedBlockType;
    SetBlockNameId(*block, InternName(kDeletedName));
}

void BlockContainer::RenameBlock(Block& block, std::string_view newText) {
    // A copy: the new text may view the entry about to go.
    const std::string text(CText(newText));
    const std::string* current = NameOf(block.nameId_);
    // Without this return, a name with a single use would be dropped and made again under a new
    // id.
    if (current && *current == text) return;
    // A block whose id has no name has no count to give back; it just takes the new name.
    if (current) {
        // Gives the use back to the first entry with this text, the same one InternName counts on,
        // even if a table with repeated texts has the block's id on another entry.
        const uint32_t slot = byText_.find(*current)->second.Front();
        if (--nameStore_[slot].refCount == 0) {
            // The slot has to be turned into a table position by a scan. The removal empties the
            // text that current points at, so current must not be read after this.
            RemoveNameAt(static_cast<size_t>(std::find(names_.begin(), names_.end(), slot) - names_.begin()));
        }
    }
    SetBlockNameId(block, InternName(text));
}

void BlockContainer::SetBlockNameId(Block& block, uint32_t id) {
    if (block.nameId_ == id) return;
    // Has to run while nameId_ still holds the old id, as that is the list the block is in.
    UnindexBlockName(block.nameId_, block.index_);
    block.nameId_ = id;
    IndexBlockName(id, block.index_);
}

// Creates the list if the id is new. The id need not have a name entry, since Parse indexes blocks
// before it reads the names.
void BlockContainer::IndexBlockName(uint32_t id, uint32_t index) {
    blocksByNameId_[id].InsertSorted(index);
}

void BlockContainer::UnindexBlockName(uint32_t id, uint32_t index) {
    const auto it = blocksByNameId_.find(id);
    if (it == blocksByNameId_.end()) return;
    it->second.Erase(index);
    // Empty lists are dropped so that any list found can be asked for Front(), which does not
    // check whether it holds a value.
    if (it->second.Empty()) blocksByNameId_.erase(it);
}

// ---- Names

void BlockContainer::SmallList::PushBack(uint32_t v) {
    // While first_ is unfilled, more_ is empty too; the other methods keep that rule and depend on
    // it.
    if (!filled_) {
        first_ = v;
        filled_ = true;
    } else {
        more_.push_back(v);
    }
}

void BlockContainer::SmallList::InsertSorted(uint32_t v) {
    if (!filled_ || v < first_) {
        // The old first value becomes the head of the rest: adding 1 to 3, 7 leaves 1 in front
        // with 3, 7 behind.
        if (filled_) more_.insert(more_.begin(), first_);
        first_ = v;
        filled_ = true;
    } else if (more_.empty() || more_.back() < v) {
        more_.push_back(v);  // loading and AddBlock append in index order
    } else {
        more_.insert(std::lower_bound(more_.begin(), more_.end(), v), v);
    }
}

void BlockContainer::SmallList::Erase(uint32_t v) {
    if (filled_ && first_ == v) {
        if (more_.empty()) {
            filled_ = false;
        } else {
            // The next value moves up, so the order is kept. A value that is not in the list is
            // ignored.
            first_ = more_.front();
            more_.erase(more_.begin());
        }
        return;
    }
    const auto it = std::find(more_.begin(), more_.end(), v);
    if (it != more_.end()) more_.erase(it);
}

// Expects text already cut at its NUL, as IdOf does; entries never contain one, so an uncut text
// would not match.
const NameEntry* BlockContainer::FirstEntryWithText(std::string_view text) const {
    const auto it = byText_.find(text);
    return it == byText_.end() ? nullptr : &nameStore_[it->second.Front()];
}

const NameEntry* BlockContainer::FirstEntryWithId(uint32_t id) const {
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : &nameStore_[it->second.Front()];
}

uint32_t BlockContainer::IdOf(std::string_view text) const {
    const NameEntry* entry = FirstEntryWithText(CText(text));
    return entry ? entry->id : kNoNameId;
}

const std::string* BlockContainer::NameOf(uint32_t id) const {
    const NameEntry* entry = FirstEntryWithId(id);
    return entry ? &entry->text : nullptr;
}

// Takes a position in table order, not an id; positions shift when names are inserted or removed.
const std::string* BlockContainer::NameAt(uint32_t position) const {
    return position < names_.size() ? &nameStore_[names_[position]].text : nullptr;
}

// A reused slot still has the id and count of its former entry, so callers set every field.
// Growing the deque at its end moves no entry, which keeps the views in byText_ valid.
uint32_t BlockContainer::NewSlot() {
    if (!freeSlots_.empty()) {
        const uint32_t slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    nameStore_.emplace_back();
    return static_cast<uint32_t>(nameStore_.size() - 1);
}

void BlockContainer::AppendName(uint32_t id, uint32_t refCount, std::string_view text) {
    // Comparing with the last entry is enough to detect disorder, and equal neighbours count as
    // sorted. Once false, the flag stays so until Clear.
    if (!names_.empty() && std::string_view(nameStore_[names_.back()].text) > text) namesSorted_ = false;
    const uint32_t slot = NewSlot();
    NameEntry& entry = nameStore_[slot];
    entry.id = id;
    entry.refCount = refCount;
    entry.text.assign(text);
    names_.push_back(slot);
    // The key is made from the entry's own text, not from the argument, which views the file image
    // and goes away after loading. For a repeated text the existing key stays, viewing the first
    // entry.
    byText_[entry.text].PushBack(slot);
    byId_[id].PushBack(slot);
}

// Gives the position of the first entry with a greater text, or the end. In a, c, e the text d
// gets position 2; in the unsorted c, a, e the text b gets 0.
size_t BlockContainer::InsertionPoint(std::string_view text) const {
    const auto greater = [this](std::string_view t, uint32_t slot) {
        return t < std::string_view(nameStore_[slot].text);
    };
    if (namesSorted_) return std::upper_bound(names_.begin(), names_.end(), text, greater) - names_.begin();
    // A table read from a file in some other order: only a scan finds the first greater text.
    for (size_t i = 0; i < names_.size(); ++i) {
        if (greater(text, names_[i])) return i;
    }
    return names_.size();
}

// Each call counts one more use of the name, so it is not a plain lookup; IdOf finds an id without
// counting.
uint32_t BlockContainer::InternName(std::string_view newText) {
    const std::string_view text = CText(newText);
    if (const auto it = byText_.find(text); it != byText_.end()) {
        NameEntry& entry = nameStore_[it->second.Front()];
        ++entry.refCount;
        return entry.id;
    }
    // Stepping first means that an empty container gives its first two names the ids 16 and 32.
    nextNameId += 16;
    const size_t position = InsertionPoint(text);
    const uint32_t slot = NewSlot();
    NameEntry& entry = nameStore_[slot];
    entry.id = nextNameId;
    entry.refCount = 1;
    entry.text.assign(text);
    // Later entries change position but not slot, and the indexes hold slots, so they need no
    // update for the shift.
    names_.insert(names_.begin() + static_cast<std::ptrdiff_t>(position), slot);
    byText_[entry.text].PushBack(slot);

    SmallList& sameId = byId_[entry.id];
    if (sameId.Empty()) {
        sameId.PushBack(slot);
    } else {
        // The counter wrapped and met an id from the file: order this id's entries afresh.
        sameId.Clear();
        for (uint32_t s : names_) {
            if (nameStore_[s].id == entry.id) sameId.PushBack(s);
        }
    }
    return entry.id;
}

// The position must be below NameCount(). The indexes are updated while the entry still has its
// text, because a key in byText_ may view it.
void BlockContainer::RemoveNameAt(size_t position) {
    const uint32_t slot = names_[position];
    NameEntry& entry = nameStore_[slot];

    const auto textIt = byText_.find(entry.text);
    textIt->second.Erase(slot);
    if (textIt->second.Empty()) {
        byText_.erase(textIt);
    } else {
        // The key views the removed entry's text: rekey it to the new front entry.
        auto node = byText_.extract(textIt);
        // The new key has the same characters in other storage, so lookups give the same list as
        // before.
        node.key() = nameStore_[node.mapped().Front()].text;
        byText_.insert(std::move(node));
    }

    const auto idIt = byId_.find(entry.id);
    idIt->second.Erase(slot);
    if (idIt->second.Empty()) byId_.erase(idIt);

    names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(position));
    std::string().swap(entry.text);
    // The entry stays in nameStore_ as an empty slot, so code that wants the current names must
    // walk names_, as SaveToMemory does.
    freeSlots_.push_back(slot);
}

}  // namespace korvex
