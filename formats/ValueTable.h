#pragma once
// Script values of a level: the ".valuetable" block of the .grf container, read as a flat
// entry list (for classifying objects during the load) and as a live forest of nodes (what
// instances point into, what the script editor changes and what the save writes back).
//
// Both readers take the block's bytes, never throw, and are all-or-nothing: a block that
// ends before its counts say fails the read and leaves the list or forest empty. Links
// between entries are cleaned the same way by both readers so that they always describe a
// forest (see ReadValueTable).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace korvex {

// Kind codes; any other code is carried as a kind without a value.
namespace ValueKind {
constexpr int32_t Bool = 257;
constexpr int32_t Empty = 258;
constexpr int32_t Int = 259;
constexpr int32_t Float = 260;
constexpr int32_t String = 261;
constexpr int32_t Group = 262;
}  // namespace ValueKind

struct ValueNode {
    int32_t kind = ValueKind::Int;  // as the editor resets a node before filling it
    std::string name;
    std::string text;     // a String node's value
    uint32_t scalar = 0;  // a Bool (low byte), Int or Float node's value, kept as raw bits
    std::vector<std::unique_ptr<ValueNode>> children;
    int32_t fileIndex = -1;  // position in the block last read or written; -1 when never saved

    ValueNode() = default;
    ValueNode(int32_t nodeKind, std::string nodeName) : kind(nodeKind), name(std::move(nodeName)) {}
    ValueNode(ValueNode&&) = default;
    ValueNode& operator=(ValueNode&&) = default;
    // Iterative, so that a very deep chain of groups does not exhaust the stack.
    ~ValueNode();

    bool BoolValue() const { return (scalar & 0xFFu) != 0; }
    void SetBool(bool value) { scalar = value ? 1u : 0u; }
    int32_t IntValue() const { return static_cast<int32_t>(scalar); }
    void SetInt(int32_t value) { scalar = static_cast<uint32_t>(value); }
    float FloatValue() const {
        float f;
        std::memcpy(&f, &scalar, sizeof f);
        return f;
    }
    void SetFloat(float value) { std::memcpy(&scalar, &value, sizeof scalar); }

    // The first child, in child order, whose name equals name byte for byte.
    ValueNode* FindChild(std::string_view childName);
    const ValueNode* FindChild(std::string_view childName) const;
    ValueNode* AddChild(std::unique_ptr<ValueNode> child);
};

// A copy of node and its subtree, made here and so not yet saved (fileIndex -1 throughout).
// Iterative, as the destructor.
std::unique_ptr<ValueNode> CopyValueTree(const ValueNode& node);

// The level's live script values: a forest whose roots are the objects' value tables.
class ValueTable {
public:
    ValueTable() = default;
    ValueTable(const ValueTable&) = delete;
    ValueTable& operator=(const ValueTable&) = delete;
    ValueTable(ValueTable&&) = default;
    ValueTable& operator=(ValueTable&&) = default;

    // Destroys all roots and builds the forest from a ".valuetable" block. Entries may come
    // in any order. Group links are taken in entry order, each group's in child order; a
    // link is dropped when its position is at or past the entry count, when the entry
    // already has a parent (the first group to claim it keeps it) or when it would close a
    // cycle (a group listing itself or an ancestor). Every entry left without a parent is a
    // root, in entry order. False (and no roots) when the block is corrupt.
    // byPosition, when given, receives the node of every entry at the entry's position in the
    // block, which is what a placement record's value link names (fileIndex holds the entry's
    // index field, which a file the game did not write may give otherwise). The pointers stay
    // valid until the forest changes.
    bool ReadValueTable(const uint8_t* data, size_t size, std::vector<ValueNode*>* byPosition = nullptr);
    bool ReadValueTable(const std::vector<uint8_t>& block, std::vector<ValueNode*>* byPosition = nullptr) {
        return ReadValueTable(block.data(), block.size(), byPosition);
    }

    // Serialises the group roots and their subtrees (post-order, names in ascending byte
    // order). Every written node gets its new position as fileIndex; roots that are not
    // groups are not written and get fileIndex -1, as they have no position in the block.
    std::vector<uint8_t> WriteValueTable();

    void Clear();

    // The first root whose fileIndex equals index, or null. Only roots are searched.
    ValueNode* RootByIndex(int32_t index) const;

    const std::vector<std::unique_ptr<ValueNode>>& Roots() const { return roots_; }
    ValueNode* AddRoot(std::unique_ptr<ValueNode> root);
    // Takes root out of the roots (the others keep their order); null when it is not one.
    std::unique_ptr<ValueNode> TakeRoot(const ValueNode* root);
    // RootByIndex keeps an index of the roots' fileIndex values; code that changes a
    // root's fileIndex by hand calls this.
    void RootIndexChanged() { indexValid_ = false; }

private:
    std::vector<std::unique_ptr<ValueNode>> roots_;
    mutable std::unordered_map<int32_t, ValueNode*> rootIndex_;
    mutable bool indexValid_ = false;
};

struct ValueEntry {
    int32_t kind = ValueKind::Empty;
    std::string name;  // empty when no name record gives its id
    bool boolValue = false;
    int32_t intValue = 0;
    float floatValue = 0.0f;
    std::string textValue;
    std::vector<uint32_t> children;  // entry positions, cleaned as ValueTable::ReadValueTable does
};

// The flat, read-only copy of the entries in file order, with lookups by group position.
class ValueEntryList {
public:
    // Clears the list and fills it from a ".valuetable" block; false (and empty) when the
    // block is corrupt. Links are cleaned exactly as ValueTable::ReadValueTable cleans them,
    // so both forms agree on which entry belongs to which group.
    bool Read(const uint8_t* data, size_t size);
    bool Read(const std::vector<uint8_t>& block) { return Read(block.data(), block.size()); }
    void Clear();

    const std::vector<ValueEntry>& Entries() const { return entries_; }
    const std::unordered_map<uint32_t, std::string>& Names() const { return names_; }

    // The first child of entry g, in child order, whose name equals name byte for byte;
    // none when g is not a position in the list.
    std::optional<size_t> FindEntry(int64_t g, std::string_view name) const;
    bool HasEntry(int64_t g, std::string_view name) const { return FindEntry(g, name).has_value(); }
    // A String entry's text; "CInstance" for a missing "Class", else empty.
    std::string GetText(int64_t g, std::string_view name) const;
    // A Float entry's value or an Int entry's converted; 1.0 for a missing "Diffuse", else 0.
    float GetNumber(int64_t g, std::string_view name) const;
    int32_t GetInt(int64_t g, std::string_view name) const;
    // A Bool entry's value; true for a missing "Visible" or "Shadow", else false.
    bool GetFlag(int64_t g, std::string_view name) const;

private:
    const ValueEntry* Find(int64_t g, std::string_view name) const;

    std::unordered_map<uint32_t, std::string> names_;
    std::vector<ValueEntry> entries_;
};

}  // namespace korvex
