/*
 * Converts between a byte block of named, typed entries and two in-memory forms: a table of owned
 * node trees, and a flat list whose groups refer to children by entry position. Both readers go
 * through ParseForest, which checks counts against the block, collects raw entries and drops links
 * until what remains is a forest. Only then are nodes linked or child lists copied, so later code
 * can follow links without range or cycle checks. Writing walks the trees twice, first to collect
 * names and sizes, then to number and emit entries children first. That numbering overwrites each
 * written node's fileIndex and invalidates the lookup of roots by index.
 */
#include "formats/ValueTable.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

#include "formats/ByteReader.h"
#include "formats/ByteWriter.h"
#include "ui/Log.h"

namespace korvex {

namespace {

// Block header: reserved 6, name count, reserved 6, name count again.
constexpr size_t kNameCountOffset = 6;
constexpr size_t kBlockHeaderSize = 20;
constexpr size_t kBlockReservedSize = 6;
// Name record: text, NUL, id, use count.
constexpr size_t kMinNameRecordSize = 1 + 4 + 4;
// Entry list header: reserved 5, entry count, reserved 5, entry count again.
constexpr size_t kEntryCountOffset = 5;
constexpr size_t kListHeaderSize = 18;
constexpr size_t kListReservedSize = 5;
// Entry: kind, reserved byte, index, reserved word, name id, 12 reserved, value, index, reserved.
constexpr size_t kEntryIndexOffset = 3;
constexpr size_t kEntryNameIdOffset = 11;
constexpr size_t kEntryValueOffset = 27;
constexpr size_t kEntryTrailerSize = 8;
// 27 + 8 = 35 bytes, the size of an entry without a value. The entry count is tested against it
// before the entry vector is sized: with 100 bytes left at most 2 entries fit, since 3 would need
// 105.
constexpr size_t kMinEntrySize = kEntryValueOffset + kEntryTrailerSize;
constexpr size_t kChildLinkSize = 8;

// Every entry copies its name, so one long name shared by many entries could make a small
// block expand into gigabytes. Real names are short; a block whose names add up to more than
// this is taken as corrupt.
constexpr uint64_t kNameBytesBase = 1u << 20;
constexpr uint64_t kNameBytesPerBlockByte = 16;

// One entry as read, before it becomes a node or a list item. The name points into
// RawBlock::names, so that map must outlive the entry's use; scalar keeps the raw bits of a Bool,
// Int or Float, and firstLink with linkCount marks the group's slice of RawBlock::links.
struct RawEntry {
    int32_t kind = 0;
    int32_t index = 0;
    const std::string* name = nullptr;
    uint32_t scalar = 0;
    std::string text;
    uint32_t firstLink = 0;
    uint32_t linkCount = 0;
};

struct RawBlock {
    std::unordered_map<uint32_t, std::string> names;
    std::vector<RawEntry> entries;
    std::vector<uint32_t> links;  // child positions of all groups, in entry order
};

// The result is false in every case, so a parser can log the reason and fail in one return
// statement.
bool Corrupt(const char* why, size_t where) {
    DebugPrintf("\nValuetable corrupt: %s at byte %zu", why, where);
    return false;
}

// Reads names first because entries refer to them by id. The second copy of each count is skipped,
// not compared. On failure out may be partly filled, and both readers then discard it.
bool ParseBlock(const uint8_t* data, size_t size, RawBlock& out) {
    ByteReader r(data, size);
    r.Skip(kNameCountOffset);
    uint32_t nameCount = r.U32();
    r.Skip(kBlockHeaderSize - kNameCountOffset - 4);
    if (!r.Ok()) return Corrupt("block header cut short", r.Position());
    // Tested before the reserve, so a count that the block cannot hold never decides how much
    // memory is requested.
    if (!r.CanRead(nameCount, kMinNameRecordSize))
        return Corrupt("name count past the block's end", kNameCountOffset);
    out.names.reserve(nameCount);
    for (uint32_t i = 0; i < nameCount; ++i) {
        std::string text = r.CString();
        uint32_t id = r.U32();
        r.Skip(4);
        if (!r.Ok()) return Corrupt("name record cut short", r.Position());
        out.names[id] = std::move(text);  // a later record with the same id wins
    }

    size_t listStart = r.Position();
    r.Skip(kEntryCountOffset);
    uint32_t entryCount = r.U32();
    r.Skip(kListHeaderSize - kEntryCountOffset - 4);
    if (!r.Ok()) return Corrupt("entry list header cut short", r.Position());
    if (!r.CanRead(entryCount, kMinEntrySize))
        return Corrupt("entry count past the block's end", listStart + kEntryCountOffset);

    // A block of 1,000 bytes may expand to 1,048,576 + 16,000 = 1,064,576 name bytes. The sum
    // counts a name again for each entry that uses it, because each entry later gets its own copy.
    const uint64_t nameBudget = kNameBytesBase + kNameBytesPerBlockByte * uint64_t(size);
    uint64_t nameBytes = 0;
    out.entries.resize(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i) {
        RawEntry& e = out.entries[i];
        size_t start = r.Position();
        e.kind = r.I16();
        // Each skip is the distance to the next field's offset less the bytes just read: 3 - 2 = 1
        // here, then 11 - 3 - 4 = 4 and 27 - 11 - 4 = 12. Changing the width of a read means
        // changing the skip after it.
        r.Skip(kEntryIndexOffset - 2);
        e.index = r.I32();
        r.Skip(kEntryNameIdOffset - kEntryIndexOffset - 4);
        uint32_t nameId = r.U32();
        r.Skip(kEntryValueOffset - kEntryNameIdOffset - 4);
        if (!r.Ok()) return Corrupt("entry cut short", start);
        auto found = out.names.find(nameId);
        if (found != out.names.end()) {
            // The map is complete by now and gains no more elements, so this address stays good.
            // An id without a record leaves the pointer null, and the readers then keep the
            // default name.
            e.name = &found->second;
            nameBytes += e.name->size();
            if (nameBytes > nameBudget) return Corrupt("names too large for the block", start);
        }
        switch (e.kind) {
            case ValueKind::Bool:
                e.scalar = r.U8();
                break;
            case ValueKind::Int:
            case ValueKind::Float:
                e.scalar = r.U32();
                break;
            case ValueKind::String:
                e.text = r.CString();
                break;
            case ValueKind::Group: {
                uint32_t childCount = r.U32();
                // Checked before the loop, so the child count cannot make links grow past what the
                // block's remaining bytes could describe.
                if (!r.CanRead(childCount, kChildLinkSize))
                    return Corrupt("child count past the block's end", start);
                e.firstLink = static_cast<uint32_t>(out.links.size());
                e.linkCount = childCount;
                for (uint32_t c = 0; c < childCount; ++c) {
                    // The value is the child's position in the entry list, not its index field. It
                    // may name a later entry, so it cannot be judged until all entries are read.
                    out.links.push_back(r.U32());
                    r.Skip(4);
                }
                break;
            }
            default:
                break;  // Empty and unknown kinds carry no value
        }
        r.Skip(kEntryTrailerSize);
        if (!r.Ok()) return Corrupt("entry cut short", start);
    }
    return true;
}

// Drops the links that would not make a forest: positions at or past the entry count, a
// second parent for an entry, and links that close a cycle. Links are judged in entry order,
// each group's in child order. A child without a parent is the root of its tree, so a link
// p -> c closes a cycle exactly when c is the root of p's tree; a union-find over the trees
// answers that without walking up long chains.
void KeepForestLinks(RawBlock& block) {
    // Example with links 0 -> 1, 1 -> 2 and 2 -> 0: the first two are kept and make one tree with
    // root 0. For the third, the root of 2's tree is 0, the proposed child, so it is dropped. A
    // link from an entry to itself falls to the same test, or to the parent test if the entry
    // already has a parent.
    const uint32_t count = static_cast<uint32_t>(block.entries.size());
    std::vector<uint8_t> hasParent(count, 0);
    // A set's representative is picked by size and need not be the tree's root, so treeRoot
    // records the real root. Its value, like that of setSize, counts only at a representative.
    std::vector<uint32_t> set(count), setSize(count, 1), treeRoot(count);
    std::iota(set.begin(), set.end(), 0u);
    std::iota(treeRoot.begin(), treeRoot.end(), 0u);
    // The first loop finds the representative, the second points every entry on the path straight
    // at it, which keeps later searches short. Both are loops, so a long chain does not deepen the
    // call stack.
    auto find = [&set](uint32_t x) {
        uint32_t rep = x;
        while (set[rep] != rep) rep = set[rep];
        while (set[x] != rep) x = std::exchange(set[x], rep);
        return rep;
    };

    size_t kept = 0;
    for (uint32_t p = 0; p < count; ++p) {
        RawEntry& e = block.entries[p];
        size_t first = kept;
        for (uint32_t k = 0; k < e.linkCount; ++k) {
            uint32_t c = block.links[size_t(e.firstLink) + k];
            if (c >= count || hasParent[c]) continue;
            uint32_t parentSet = find(p);
            if (treeRoot[parentSet] == c) continue;
            uint32_t childSet = find(c);
            // Taken before the swap: the joined tree keeps the parent's root, even when the
            // child's set is larger and supplies the representative.
            uint32_t root = treeRoot[parentSet];
            if (setSize[parentSet] < setSize[childSet]) std::swap(parentSet, childSet);
            set[childSet] = parentSet;
            setSize[parentSet] += setSize[childSet];
            treeRoot[parentSet] = root;
            hasParent[c] = 1;
            // Links are compacted in place. Slices lie in entry order and kept grows by at most
            // one per link read, so a write never lands on a link still to be read.
            block.links[kept++] = c;
        }
        e.firstLink = static_cast<uint32_t>(first);
        e.linkCount = static_cast<uint32_t>(kept - first);
    }
    block.links.resize(kept);
}

bool ParseForest(const uint8_t* data, size_t size, RawBlock& block) {
    if (!data && size) return Corrupt("no data", 0);
    if (!ParseBlock(data, size, block)) return false;
    KeepForestLinks(block);
    return true;
}

// The file holds 16-bit kinds. A kind outside that range (only code can make one) is
// written as Empty, so its cut-down code cannot pose as a kind with a value.
int16_t FileKind(const ValueNode& node) {
    if (node.kind < std::numeric_limits<int16_t>::min() || node.kind > std::numeric_limits<int16_t>::max())
        return static_cast<int16_t>(ValueKind::Empty);
    return static_cast<int16_t>(node.kind);
}

// Texts are written NUL-terminated, so a text holding a NUL is written up to it.
std::string_view UpToNul(const std::string& s) {
    return std::string_view(s).substr(0, s.find('\0'));
}

// Judges by the kind that will be written, so the counting walk and the writing walk agree on
// whose children to follow.
bool WrittenAsGroup(const ValueNode& node) {
    return FileKind(node) == ValueKind::Group;
}

// Must mirror WriteEntry byte for byte, since the sum sizes the output reservation. A String "ab"
// takes 35 + 2 + 1 = 38 bytes, a Group with 3 children 35 + 4 + 24 = 63.
size_t EntrySize(const ValueNode& node) {
    switch (FileKind(node)) {
        case ValueKind::Bool:
            return kMinEntrySize + 1;
        case ValueKind::Int:
        case ValueKind::Float:
            return kMinEntrySize + 4;
        case ValueKind::String:
            return kMinEntrySize + UpToNul(node.text).size() + 1;
        case ValueKind::Group:
            return kMinEntrySize + 4 + kChildLinkSize * node.children.size();
        default:
            return kMinEntrySize;
    }
}

// Low byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The fixed fields are laid out in small buffers and handed over whole: writing them byte
// by byte took most of the save's time.
void WriteEntry(ByteWriter& w, const ValueNode& node, uint32_t nameId) {
    const int16_t kind = FileKind(node);
    const uint32_t index = static_cast<uint32_t>(node.fileIndex);
    uint8_t head[kEntryValueOffset] = {};
    head[0] = static_cast<uint8_t>(kind);
    head[1] = static_cast<uint8_t>(static_cast<uint16_t>(kind) >> 8);
    Put32(head + kEntryIndexOffset, index);
    Put32(head + kEntryIndexOffset + 4, 1);
    Put32(head + kEntryNameIdOffset, nameId);
    w.Raw(head, sizeof head);
    switch (kind) {
        case ValueKind::Bool:
            w.U8(node.BoolValue() ? 1 : 0);
            break;
        case ValueKind::Int:
        case ValueKind::Float:
            w.U32(node.scalar);
            break;
        case ValueKind::String:
            w.CString(UpToNul(node.text));
            break;
        case ValueKind::Group: {
            w.U32(static_cast<uint32_t>(node.children.size()));
            uint8_t link[kChildLinkSize];
            Put32(link + 4, 1);
            for (const auto& child : node.children) {
                Put32(link, static_cast<uint32_t>(child->fileIndex));
                w.Raw(link, sizeof link);
            }
            break;
        }
        default:
            break;
    }
    uint8_t tail[kEntryTrailerSize] = {};
    Put32(tail, index);
    w.Raw(tail, sizeof tail);
}

}  // namespace

// Takes the tree apart with a list instead of recursion, so a very deep tree cannot exhaust the
// call stack. Each node's children are moved out and its vector cleared before the node dies, so
// the nested destructor returns at the first line.
ValueNode::~ValueNode() {
    if (children.empty()) return;
    std::vector<std::unique_ptr<ValueNode>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<ValueNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->children) pending.push_back(std::move(child));
        node->children.clear();
    }
}

// With several children of the same name the first one wins, and later ones can be reached only
// through children.
ValueNode* ValueNode::FindChild(std::string_view childName) {
    for (auto& child : children)
        if (child->name == childName) return child.get();
    return nullptr;
}

const ValueNode* ValueNode::FindChild(std::string_view childName) const {
    return const_cast<ValueNode*>(this)->FindChild(childName);
}

// The returned pointer survives later additions: growing the vector moves the owning pointers, not
// the nodes. The child must not be null, as searches and the writer dereference it.
ValueNode* ValueNode::AddChild(std::unique_ptr<ValueNode> child) {
    children.push_back(std::move(child));
    return children.back().get();
}

// Copies through a work list, so depth costs heap memory rather than stack. Children are added in
// source order even though the list is worked from its end. The fileIndex is not copied, so the
// new nodes keep its default.
std::unique_ptr<ValueNode> CopyValueTree(const ValueNode& node) {
    auto copy = std::make_unique<ValueNode>();
    std::vector<std::pair<const ValueNode*, ValueNode*>> pending{{&node, copy.get()}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        to->kind = from->kind;
        to->name = from->name;
        to->text = from->text;
        to->scalar = from->scalar;
        to->children.reserve(from->children.size());
        for (const auto& child : from->children)
            pending.emplace_back(child.get(), to->AddChild(std::make_unique<ValueNode>()));
    }
    return copy;
}

// The old content goes first, so a failed read leaves the table empty and byPosition, when given,
// empty too. On success byPosition maps entry positions to nodes that the table still owns; the
// pointers last only as long as those nodes.
bool ValueTable::ReadValueTable(const uint8_t* data, size_t size, std::vector<ValueNode*>* byPosition) {
    Clear();
    if (byPosition) byPosition->clear();
    RawBlock block;
    if (!ParseForest(data, size, block)) return false;

    const size_t count = block.entries.size();
    std::vector<std::unique_ptr<ValueNode>> owned(count);
    for (size_t i = 0; i < count; ++i) {
        RawEntry& e = block.entries[i];
        auto node = std::make_unique<ValueNode>();
        node->kind = e.kind;
        if (e.name) node->name = *e.name;
        node->fileIndex = e.index;
        // Any nonzero byte becomes 1, so a stored 7 reads as 1.
        if (e.kind == ValueKind::Bool)
            node->scalar = e.scalar ? 1u : 0u;
        else
            node->scalar = e.scalar;
        node->text = std::move(e.text);
        node->children.reserve(e.linkCount);
        owned[i] = std::move(node);
    }
    // Plain pointers are collected before linking, because moving a child to its parent empties
    // its slot in owned. Linking waits until every node exists, since a child may stand before or
    // after its parent.
    std::vector<ValueNode*> nodes(count);
    for (size_t i = 0; i < count; ++i) nodes[i] = owned[i].get();
    for (size_t p = 0; p < count; ++p) {
        const RawEntry& e = block.entries[p];
        for (uint32_t k = 0; k < e.linkCount; ++k)
            nodes[p]->children.push_back(std::move(owned[block.links[size_t(e.firstLink) + k]]));
    }
    // KeepForestLinks left each entry at most one parent, so no slot was moved twice, and without
    // cycles every tree still has its root here. Roots keep their order in the file.
    for (auto& node : owned)
        if (node) roots_.push_back(std::move(node));
    indexValid_ = false;
    if (byPosition) *byPosition = std::move(nodes);
    return true;
}

// Roots that are not groups are left out of the block and get fileIndex -1. With no group roots
// the result is just the two headers, 20 + 18 = 38 bytes with zero counts.
std::vector<uint8_t> ValueTable::WriteValueTable() {
    // Names and the entry count, over the group roots' subtrees.
    std::unordered_map<std::string_view, uint32_t> nameMap;
    uint64_t entryCount = 0;
    size_t totalSize = kBlockHeaderSize + kListHeaderSize;
    std::vector<const ValueNode*> walk;
    for (const auto& root : roots_) {
        if (!WrittenAsGroup(*root)) continue;
        walk.push_back(root.get());
        while (!walk.empty()) {
            const ValueNode* node = walk.back();
            walk.pop_back();
            // The keys are views into the nodes' own names, so no name may change until the last
            // entry is written. The value is a use count for now and becomes the name's id further
            // down.
            ++nameMap[UpToNul(node->name)];
            ++entryCount;
            totalSize += EntrySize(*node);
            if (WrittenAsGroup(*node))
                for (const auto& child : node->children) walk.push_back(child.get());
        }
    }

    // string_view orders by unsigned bytes, so a prefix comes before its extensions.
    std::vector<std::pair<std::string_view, uint32_t>> sorted(nameMap.begin(), nameMap.end());
    std::sort(sorted.begin(), sorted.end());
    // Names "b", "a", "a" give "a" id 0 with 2 uses and "b" id 1 with 1 use. Each distinct name is
    // stored once, at its length plus 9 bytes.
    for (const auto& [name, uses] : sorted) totalSize += name.size() + kMinNameRecordSize;

    ByteWriter w;
    w.Reserve(totalSize);
    w.Zeros(kBlockReservedSize);
    w.U32(static_cast<uint32_t>(sorted.size()));
    w.Zeros(kBlockReservedSize);
    w.U32(static_cast<uint32_t>(sorted.size()));
    for (size_t id = 0; id < sorted.size(); ++id) {
        w.CString(sorted[id].first);
        w.U32(static_cast<uint32_t>(id));
        w.U32(sorted[id].second);
        // The use count is already in the sorted copy, so the map can be reused to turn a name
        // into its id for WriteEntry.
        nameMap[sorted[id].first] = static_cast<uint32_t>(id);
    }
    w.Zeros(kListReservedSize);
    w.U32(static_cast<uint32_t>(entryCount));
    w.Zeros(kListReservedSize);
    w.U32(static_cast<uint32_t>(entryCount));

    // Post-order: children first, so each group's child list holds their new positions.
    struct Frame {
        ValueNode* node;
        size_t next;
    };
    std::vector<Frame> stack;
    int32_t counter = 0;
    for (const auto& root : roots_) {
        if (!WrittenAsGroup(*root)) {
            root->fileIndex = -1;
            continue;
        }
        stack.push_back({root.get(), 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (WrittenAsGroup(*top.node) && top.next < top.node->children.size()) {
                ValueNode* child = top.node->children[top.next++].get();
                // The push may move the stack's storage and leave top dangling, so next was
                // advanced beforehand and the loop restarts without touching top again.
                stack.push_back({child, 0});
                continue;
            }
            ValueNode* node = top.node;
            stack.pop_back();
            // Numbers are given in the order entries are written, so fileIndex equals the position
            // that child links need. A root with children A and B, where B holds C, yields A 0, C
            // 1, B 2 and the root 3.
            node->fileIndex = counter++;
            WriteEntry(w, *node, nameMap[UpToNul(node->name)]);
        }
    }
    indexValid_ = false;
    return w.Take();
}

void ValueTable::Clear() {
    roots_.clear();
    rootIndex_.clear();
    indexValid_ = false;
}

// The index is built on the first lookup after a change, even though the method is const, so calls
// count as writes if threads share the table. When roots share a fileIndex, the earliest one is
// returned.
ValueNode* ValueTable::RootByIndex(int32_t index) const {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!indexValid_) {
            rootIndex_.clear();
            rootIndex_.reserve(roots_.size());
            for (const auto& root : roots_)
                rootIndex_.emplace(root->fileIndex, root.get());  // first one stays
            indexValid_ = true;
        }
        auto found = rootIndex_.find(index);
        if (found == rootIndex_.end()) return nullptr;
        // Code outside can change a node's fileIndex directly, so a hit is checked against the
        // node. A mismatch leads to one rebuild and a second try, which sees current numbers.
        if (found->second->fileIndex == index) return found->second;
        indexValid_ = false;  // a root was renumbered behind our back
    }
    return nullptr;
}

// The root must not be null, since its fileIndex is read when the index is valid. The returned
// pointer stays good while the table owns the node, however many roots follow.
ValueNode* ValueTable::AddRoot(std::unique_ptr<ValueNode> root) {
    roots_.push_back(std::move(root));
    ValueNode* added = roots_.back().get();
    if (indexValid_) rootIndex_.emplace(added->fileIndex, added);  // appended last: never the first match
    return added;
}

// Matches by address among the roots only; a nested node or an unknown pointer gives null and
// changes nothing. The others keep their order.
std::unique_ptr<ValueNode> ValueTable::TakeRoot(const ValueNode* root) {
    auto found =
        std::find_if(roots_.begin(), roots_.end(), [root](const auto& r) { return r.get() == root; });
    if (found == roots_.end()) return nullptr;
    std::unique_ptr<ValueNode> taken = std::move(*found);
    roots_.erase(found);
    // The index may still point at the removed root, which the caller can now destroy, and another
    // root with the same fileIndex may have become the first match.
    indexValid_ = false;
    return taken;
}

// Keeps every entry at its position in the block, so child lists stay plain numbers into entries_.
// Only the field that fits the kind is filled; the others keep their defaults. A failed read
// leaves the list empty.
bool ValueEntryList::Read(const uint8_t* data, size_t size) {
    Clear();
    RawBlock block;
    if (!ParseForest(data, size, block)) return false;

    entries_.resize(block.entries.size());
    for (size_t i = 0; i < block.entries.size(); ++i) {
        RawEntry& raw = block.entries[i];
        ValueEntry& e = entries_[i];
        e.kind = raw.kind;
        if (raw.name) e.name = *raw.name;
        switch (raw.kind) {
            case ValueKind::Bool:
                e.boolValue = raw.scalar != 0;
                break;
            case ValueKind::Int:
                e.intValue = static_cast<int32_t>(raw.scalar);
                break;
            case ValueKind::Float:
                // Copies the bits instead of converting the number: 0x3F800000 becomes 1.0, where
                // a cast would give 1065353216.
                std::memcpy(&e.floatValue, &raw.scalar, sizeof e.floatValue);
                break;
            case ValueKind::String:
                e.textValue = std::move(raw.text);
                break;
            case ValueKind::Group: {
                auto first = block.links.begin() + raw.firstLink;
                e.children.assign(first, first + raw.linkCount);
                break;
            }
            default:
                break;
        }
    }
    names_ = std::move(block.names);
    return true;
}

void ValueEntryList::Clear() {
    names_.clear();
    entries_.clear();
}

// The group position is signed and may be out of range; both cases give null, as does an entry
// without children. The child positions need no check, because KeepForestLinks dropped those past
// the entry count.
const ValueEntry* ValueEntryList::Find(int64_t g, std::string_view name) const {
    if (g < 0 || uint64_t(g) >= entries_.size()) return nullptr;
    for (uint32_t c : entries_[size_t(g)].children)
        if (entries_[c].name == name) return &entries_[c];
    return nullptr;
}

// The position can serve as g in the next lookup, which is how to descend through nested groups.
// The optional keeps position 0 apart from a missing entry.
std::optional<size_t> ValueEntryList::FindEntry(int64_t g, std::string_view name) const {
    const ValueEntry* e = Find(g, name);
    if (!e) return std::nullopt;
    return static_cast<size_t>(e - entries_.data());
}

// The fallback applies only when the entry or its group is missing. An entry that exists returns
// its textValue whatever its kind, even for "Class".
std::string ValueEntryList::GetText(int64_t g, std::string_view name) const {
    if (const ValueEntry* e = Find(g, name)) return e->textValue;
    return name == "Class" ? "CInstance" : "";
}

// Int entries are converted, so a stored 2 reads as 2.0. An entry of another kind gives 0, even
// for "Diffuse", whose 1.0 stands only for a missing entry.
float ValueEntryList::GetNumber(int64_t g, std::string_view name) const {
    if (const ValueEntry* e = Find(g, name)) {
        if (e->kind == ValueKind::Float) return e->floatValue;
        if (e->kind == ValueKind::Int) return static_cast<float>(e->intValue);
        return 0.0f;
    }
    return name == "Diffuse" ? 1.0f : 0.0f;
}

// Unlike GetNumber this does not convert between kinds: a Float entry yields its untouched
// intValue, not its rounded number.
int32_t ValueEntryList::GetInt(int64_t g, std::string_view name) const {
    const ValueEntry* e = Find(g, name);
    return e ? e->intValue : 0;
}

// A missing "Visible" or "Shadow" counts as on and any other missing flag as off, so absence and a
// stored false differ for those two names.
bool ValueEntryList::GetFlag(int64_t g, std::string_view name) const {
    if (const ValueEntry* e = Find(g, name)) return e->boolValue;
    return name == "Visible" || name == "Shadow";
}

}  // namespace korvex
