/*
 * Checks that a block of named, typed values survives reading and writing, both as a tree of nodes
 * (ValueTable) and as a flat list of entries (ValueEntryList). Blocks come from two sources: trees
 * made in memory and passed to the writer, and bytes laid down by hand through BlockBuilder, which
 * can hold things the writer does not produce. The bytes then go to one or both readers, and the
 * results are compared by tree shape, by entry position or byte for byte. Two numberings run
 * through the tests: an entry's position in the block, which child lists refer to, and its stored
 * index field, which becomes a node's fileIndex. A write makes the two agree again by renumbering
 * the nodes, so checks on fileIndex depend on whether a write came before them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/ValueTable.h"
#include "support/TestSupport.h"
#include "ui/Log.h"

namespace korvex {
namespace {

// Lays a ".valuetable" block out field by field, independently of the writer under test, so
// that tests can make blocks the writer never would (any order, any ids, broken links).
class BlockBuilder {
public:
    // Appends one record: the text, its closing NUL, the id and the use count. The use count is
    // simply what the caller passes; it is not derived from the entries added later.
    BlockBuilder& Name(const std::string& text, uint32_t id, uint32_t uses = 1) {
        names_.insert(names_.end(), text.begin(), text.end());
        names_.push_back(0);
        Put32(names_, id);
        Put32(names_, uses);
        ++nameCount_;
        return *this;
    }
    // Appends 27 bytes of head (2 kind, 1 zero, 4 index, 4 holding 1, 4 name id, 12 zeros), then
    // the value, then 8 bytes of tail that repeat the index and end in a zero word. An entry
    // without a value is therefore 35 bytes long. The value is not checked against the kind, so
    // the caller must pass the matching helper's bytes.
    BlockBuilder& Entry(int16_t kind, int32_t index, uint32_t nameId,
                        const std::vector<uint8_t>& value = {}) {
        Put16(entries_, static_cast<uint16_t>(kind));
        entries_.push_back(0);
        Put32(entries_, static_cast<uint32_t>(index));
        Put32(entries_, 1);
        Put32(entries_, nameId);
        entries_.insert(entries_.end(), 12, 0);
        entries_.insert(entries_.end(), value.begin(), value.end());
        Put32(entries_, static_cast<uint32_t>(index));
        Put32(entries_, 0);
        ++entryCount_;
        return *this;
    }
    // Overrides the counts written in the headers.
    BlockBuilder& NameCount(uint32_t n) {
        // Call this after the last Name(), since Name() goes on counting from whatever is stored
        // here. The same holds for EntryCount() and Entry().
        nameCount_ = n;
        return *this;
    }
    BlockBuilder& EntryCount(uint32_t m) {
        entryCount_ = m;
        return *this;
    }
    // Puts a 20-byte header before the names and an 18-byte one before the entries, with each
    // count written twice. The first name count lands at offset 6 and the first name record at
    // offset 20, which NameRecords() relies on.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> b(6, 0);
        Put32(b, nameCount_);
        b.insert(b.end(), 6, 0);
        Put32(b, nameCount_);
        b.insert(b.end(), names_.begin(), names_.end());
        b.insert(b.end(), 5, 0);
        Put32(b, entryCount_);
        b.insert(b.end(), 5, 0);
        Put32(b, entryCount_);
        b.insert(b.end(), entries_.begin(), entries_.end());
        return b;
    }

    // Public so that the value helpers below can share the byte order: lowest byte first, so
    // 0x0103 becomes 03 01.
    static void Put16(std::vector<uint8_t>& b, uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    }
    static void Put32(std::vector<uint8_t>& b, uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

private:
    // The records are kept already encoded and the counts separately, which is what lets a test
    // make a header disagree with its contents.
    std::vector<uint8_t> names_, entries_;
    uint32_t nameCount_ = 0, entryCount_ = 0;
};

std::vector<uint8_t> BoolValue(uint8_t v) {
    // The braces make a vector of one byte with the value v, not a vector of v zeros.
    return {v};
}
std::vector<uint8_t> IntValue(int32_t v) {
    std::vector<uint8_t> b;
    BlockBuilder::Put32(b, static_cast<uint32_t>(v));
    return b;
}
std::vector<uint8_t> FloatValue(float f) {
    uint32_t bits;
    // Copies the bit pattern rather than converting the number, so 2.5f is stored as its four IEEE
    // bytes and not as the integer 2.
    std::memcpy(&bits, &f, sizeof bits);
    return IntValue(static_cast<int32_t>(bits));
}
std::vector<uint8_t> TextValue(const std::string& s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}
// Writes the child count, then 8 bytes per child: its position in the block and a word holding 1.
// {2, 3, 1} gives 4 + 3 * 8 = 28 bytes. The positions are not checked, so tests can point past the
// end or back at a parent.
std::vector<uint8_t> GroupValue(const std::vector<uint32_t>& children) {
    std::vector<uint8_t> b;
    BlockBuilder::Put32(b, static_cast<uint32_t>(children.size()));
    for (uint32_t c : children) {
        BlockBuilder::Put32(b, c);
        BlockBuilder::Put32(b, 1);
    }
    return b;
}

std::unique_ptr<ValueNode> Node(int32_t kind, const std::string& name) {
    return std::make_unique<ValueNode>(kind, name);
}
std::unique_ptr<ValueNode> IntNode(const std::string& name, int32_t v) {
    auto n = Node(ValueKind::Int, name);
    n->SetInt(v);
    return n;
}

// Compares kind, name, value and children; ignores fileIndex.
void ExpectSameTree(const ValueNode& a, const ValueNode& b) {
    // An explicit stack replaces recursion because one test compares chains 100000 groups deep. A
    // failed ASSERT leaves only this function, so the calling test carries on with its own checks.
    std::vector<std::pair<const ValueNode*, const ValueNode*>> todo{{&a, &b}};
    while (!todo.empty()) {
        // The pair is copied out, not bound by reference, because pop_back() destroys the element
        // it came from.
        auto [x, y] = todo.back();
        todo.pop_back();
        ASSERT_EQ(x->kind, y->kind) << x->name;
        ASSERT_EQ(x->name, y->name);
        ASSERT_EQ(x->text, y->text) << x->name;
        ASSERT_EQ(x->scalar, y->scalar) << x->name;
        // The sizes must match before the loop below, which indexes both child lists with the same
        // i.
        ASSERT_EQ(x->children.size(), y->children.size()) << x->name;
        for (size_t i = 0; i < x->children.size(); ++i)
            todo.push_back({x->children[i].get(), y->children[i].get()});
    }
}

// Keeps child order and repeated names, so a comparison with the result also checks the order.
std::vector<std::string> ChildNames(const ValueNode& n) {
    std::vector<std::string> names;
    for (const auto& c : n.children) names.push_back(c->name);
    return names;
}

// The name records of a written block, in file order, as (text, id, uses).
struct NameRecord {
    std::string text;
    uint32_t id, uses;
    bool operator==(const NameRecord& o) const { return text == o.text && id == o.id && uses == o.uses; }
};
// Walks the records from offset 20, using the name count at offset 6. A record takes the text
// length + 1 + 8 bytes, so "B" moves on by 10. Nothing is checked against the end of the block, so
// pass only complete blocks.
std::vector<NameRecord> NameRecords(const std::vector<uint8_t>& b) {
    auto u32 = [&b](size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    };
    std::vector<NameRecord> records;
    size_t at = 20;
    for (uint32_t i = 0, n = u32(6); i < n; ++i) {
        std::string text(reinterpret_cast<const char*>(&b[at]));
        at += text.size() + 1;
        records.push_back({text, u32(at), u32(at + 4)});
        at += 8;
    }
    return records;
}

// A small level's values, made in memory.
ValueTable TwoObjects() {
    // Gives 8 nodes but only 7 distinct names, because "Visible" occurs under both roots; that
    // makes its use count 2 in a written block. Sub adds a nested group, so post-order numbering
    // differs from plain top-down order.
    ValueTable t;
    ValueNode* box = t.AddRoot(Node(ValueKind::Group, "Box-00"));
    auto cls = Node(ValueKind::String, "Class");
    cls->text = "CInstance";
    box->AddChild(std::move(cls));
    // AddChild() hands back the node just added, still owned by its parent, so its value can be
    // set in the same expression.
    box->AddChild(Node(ValueKind::Bool, "Visible"))->SetBool(true);
    ValueNode* sub = box->AddChild(Node(ValueKind::Group, "Sub"));
    sub->AddChild(IntNode("N", 3));
    ValueNode* lamp = t.AddRoot(Node(ValueKind::Group, "Lamp"));
    lamp->AddChild(Node(ValueKind::Bool, "Visible"));
    lamp->AddChild(Node(ValueKind::Float, "Diffuse"))->SetFloat(0.5f);
    return t;
}

TEST(WriteValueTable, SmallBlockHasTheExactLayout) {
    ValueTable t;
    ValueNode* g = t.AddRoot(Node(ValueKind::Group, "G"));
    g->AddChild(Node(ValueKind::Bool, "B"))->SetBool(true);
    g->AddChild(IntNode("I", -2));
    g->AddChild(Node(ValueKind::String, "S"));  // empty text: a single NUL

    // The block is spelled out by hand so that a mistake shared by writer and reader cannot cancel
    // itself out. Names are sorted, so the group "G" has name id 1, yet it is entry 3 because its
    // children are written before it. -2 appears as FE FF FF FF, lowest byte first.
    const std::vector<uint8_t> expected = {
        0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,  // header, N = 4 twice
        'B', 0, 0, 0, 0, 0, 1, 0, 0, 0,                              // "B" id 0, used once
        'G', 0, 1, 0, 0, 0, 1, 0, 0, 0,                              // "G" id 1
        'I', 0, 2, 0, 0, 0, 1, 0, 0, 0,                              // "I" id 2
        'S', 0, 3, 0, 0, 0, 1, 0, 0, 0,                              // "S" id 3
        0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0,        // list header, M = 4 twice
        // entry 0: Bool B = 1 (kind, 0, index, 1, name id, 12 zeros; value; index, 0)
        0x01, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
        1, 0, 0, 0, 0, 0, 0, 0, 0,
        // entry 1: Int I = -2
        0x03, 0x01, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0,
        // entry 2: String S = ""
        0x05, 0x01, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0, 2, 0, 0, 0, 0, 0, 0, 0,
        // entry 3: Group G = {0, 1, 2}
        0x06, 0x01, 0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
        3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,     //
        3, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(t.WriteValueTable(), expected);
    // These numbers are set by the WriteValueTable() call above, so the order of the checks
    // matters.
    EXPECT_EQ(g->fileIndex, 3);
    EXPECT_EQ(g->children[2]->fileIndex, 2);

    ValueTable back;
    ASSERT_TRUE(back.ReadValueTable(expected));
    ASSERT_EQ(back.Roots().size(), 1u);
    ExpectSameTree(*back.Roots()[0], *g);
}

TEST(WriteValueTable, NamesAreSortedByUnsignedBytesAndCountUses) {
    ValueTable t = TwoObjects();
    // \xE9 is byte 233, or -23 as a signed char. Comparing signed chars would put this name ahead
    // of "A" instead of last. The letter after the escape has to be a non-hex digit such as 't',
    // or it would be read as part of the escape.
    ValueNode* odd = t.AddRoot(Node(ValueKind::Group, "\xE9t\xE9"));
    // Added in reverse of the expected order: "A" sorts before "AB" because it is a prefix of it,
    // and "AB" before "B" by its first byte.
    for (const char* name : {"B", "AB", "A"}) odd->AddChild(IntNode(name, 1));
    std::vector<uint8_t> block = t.WriteValueTable();
    std::vector<NameRecord> expected = {{"A", 0, 1},       {"AB", 1, 1},        {"B", 2, 1},
                                        {"Box-00", 3, 1},  {"Class", 4, 1},     {"Diffuse", 5, 1},
                                        {"Lamp", 6, 1},    {"N", 7, 1},         {"Sub", 8, 1},
                                        {"Visible", 9, 2}, {"\xE9t\xE9", 10, 1}};
    EXPECT_EQ(NameRecords(block), expected);
}

TEST(WriteValueTable, WritesPostOrderAndRenumbersEveryWrittenNode) {
    ValueTable t = TwoObjects();
    ValueNode* box = t.Roots()[0].get();
    ValueNode* lamp = t.Roots()[1].get();
    t.WriteValueTable();
    // Box-00: Class 0, Visible 1, N 2, Sub 3, Box-00 4; Lamp: Visible 5, Diffuse 6, Lamp 7.
    EXPECT_EQ(box->children[0]->fileIndex, 0);
    EXPECT_EQ(box->children[2]->children[0]->fileIndex, 2);
    EXPECT_EQ(box->children[2]->fileIndex, 3);
    EXPECT_EQ(box->fileIndex, 4);
    EXPECT_EQ(lamp->fileIndex, 7);
    // The lookup works with the new numbers straight after the write, without a call to
    // RootIndexChanged().
    EXPECT_EQ(t.RootByIndex(4), box);
    EXPECT_EQ(t.RootByIndex(7), lamp);
    EXPECT_EQ(t.RootByIndex(3), nullptr);  // a nested group is not a root

    ValueEntryList list;
    // Writing again yields the same positions, so the list can be checked against the numbers
    // traced above.
    ASSERT_TRUE(list.Read(t.WriteValueTable()));
    ASSERT_EQ(list.Entries().size(), 8u);
    // Position 2 is absent because N belongs to Sub, at position 3; a group lists its direct
    // children only.
    EXPECT_EQ(list.Entries()[4].children, (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(list.Entries()[3].children, (std::vector<uint32_t>{2}));
    EXPECT_EQ(list.GetInt(3, "N"), 3);
}

TEST(WriteValueTable, DropsRootsThatAreNotGroups) {
    ValueTable t;
    ValueNode* stray = t.AddRoot(IntNode("Stray", 9));
    // In the written block N takes position 0 and Box position 1. Stray is given that same 1
    // beforehand and stands first among the roots, so if it kept the number, RootByIndex(1) would
    // find Stray.
    stray->fileIndex = 1;
    ValueNode* box = t.AddRoot(Node(ValueKind::Group, "Box"));
    box->AddChild(IntNode("N", 1));
    std::vector<uint8_t> block = t.WriteValueTable();
    // Not in the block, so it has no position there and cannot shadow Box's new position.
    EXPECT_EQ(stray->fileIndex, -1);
    EXPECT_EQ(t.RootByIndex(1), box);

    ValueTable back;
    ASSERT_TRUE(back.ReadValueTable(block));
    ASSERT_EQ(back.Roots().size(), 1u);
    EXPECT_EQ(back.Roots()[0]->name, "Box");
    // The dropped root leaves no name record either: only "Box" and "N" remain.
    EXPECT_EQ(NameRecords(block).size(), 2u);
}

TEST(WriteValueTable, BoolIsWrittenFromTheLowByteOnly) {
    ValueTable t;
    ValueNode* g = t.AddRoot(Node(ValueKind::Group, "G"));
    // The low bytes are 00, 00, 02 and FF. Testing the whole scalar would turn the first two into
    // true; with the low byte alone they read back as 0, 0, 1, 1.
    for (uint32_t scalar : {0x100u, 0x7F00u, 0x2u, 0x1FFu})
        g->AddChild(Node(ValueKind::Bool, "B"))->scalar = scalar;
    ValueTable back;
    ASSERT_TRUE(back.ReadValueTable(t.WriteValueTable()));
    std::vector<uint32_t> read;
    for (const auto& c : back.Roots()[0]->children) read.push_back(c->scalar);
    EXPECT_EQ(read, (std::vector<uint32_t>{0, 0, 1, 1}));
}

TEST(WriteValueTable, TextsEndAtTheirFirstNul) {
    // The file's texts are NUL-terminated: writing an inner NUL would misplace every later field.
    ValueTable t;
    // The explicit lengths are needed: a std::string built from the bare literal would itself stop
    // at the NUL, and nothing would be left to test.
    ValueNode* g = t.AddRoot(Node(ValueKind::Group, std::string("G\0x", 3)));
    g->AddChild(Node(ValueKind::String, "S"))->text = std::string("ab\0cd", 5);
    // This value comes after the shortened text, so it reads back as 7 only if the writer left no
    // stray bytes behind the NUL.
    g->AddChild(IntNode("After", 7));
    ValueTable back;
    ASSERT_TRUE(back.ReadValueTable(t.WriteValueTable()));
    const ValueNode& r = *back.Roots()[0];
    EXPECT_EQ(r.name, "G");
    EXPECT_EQ(r.children[0]->text, "ab");
    EXPECT_EQ(r.children[1]->IntValue(), 7);
}

TEST(ValueTableRoundTrip, ReadWriteReadKeepsEverythingAndSecondWriteIsIdentical) {
    std::vector<uint8_t> block = TwoObjects().WriteValueTable();
    ValueTable first;
    ASSERT_TRUE(first.ReadValueTable(block));
    std::vector<uint8_t> again = first.WriteValueTable();
    // Byte equality can be expected here because the first block came from the writer and so
    // already has sorted names and post-order entries.
    EXPECT_EQ(again, block);
    ValueTable second;
    ASSERT_TRUE(second.ReadValueTable(again));
    ValueTable original = TwoObjects();
    ASSERT_EQ(second.Roots().size(), 2u);
    for (size_t i = 0; i < 2; ++i) ExpectSameTree(*second.Roots()[i], *original.Roots()[i]);
    EXPECT_EQ(second.Roots()[0]->children[2]->children[0]->IntValue(), 3);
    EXPECT_FLOAT_EQ(second.Roots()[1]->children[1]->FloatValue(), 0.5f);
}

// Group before its children, roots anywhere, index fields unlike positions, ids unsorted and
// sparse, a name id no record gives, and a non-group entry that nothing claims.
std::vector<uint8_t> ForeignBlock() {
    // Child lists hold positions: {2, 3, 1} on the first group means Class, Mass, Visible, in that
    // order. The number 7 is used both as the name id of "Visible" and as the index field of the
    // second group, whose own name id 9 has no record. A reader that mixes up positions, index
    // fields and name ids will therefore give wrong results in the tests below.
    return BlockBuilder()
        .Name("Visible", 7)
        .Name("Box-01", 3)
        .Name("Class", 42)
        .Name("Mass", 5)
        .Entry(ValueKind::Group, 100, 3, GroupValue({2, 3, 1}))
        .Entry(ValueKind::Bool, 101, 7, BoolValue(5))
        .Entry(ValueKind::String, 102, 42, TextValue("CAnimal"))
        .Entry(ValueKind::Float, 103, 5, FloatValue(2.5f))
        .Entry(ValueKind::Group, 7, 9, GroupValue({5}))
        .Entry(ValueKind::Int, 104, 5, IntValue(-4))
        .Entry(ValueKind::Int, -1, 5, IntValue(8))
        .Build();
}

TEST(ReadValueTable, ReadsEntriesInAnyOrder) {
    ValueTable t;
    ASSERT_TRUE(t.ReadValueTable(ForeignBlock()));
    // The roots are the entries no group claims, in block order: positions 0, 4 and 6.
    ASSERT_EQ(t.Roots().size(), 3u);
    const ValueNode& box = *t.Roots()[0];
    EXPECT_EQ(box.name, "Box-01");
    EXPECT_EQ(box.kind, ValueKind::Group);
    EXPECT_EQ(box.fileIndex, 100);
    // The order is that of the group's child list, not that of the entries in the block, where
    // Visible comes first.
    EXPECT_EQ(ChildNames(box), (std::vector<std::string>{"Class", "Mass", "Visible"}));
    EXPECT_EQ(box.FindChild("Class")->text, "CAnimal");
    EXPECT_EQ(box.FindChild("Visible")->scalar, 1u);  // any nonzero byte reads as 1
    EXPECT_FLOAT_EQ(box.FindChild("Mass")->FloatValue(), 2.5f);
    EXPECT_EQ(box.FindChild("Visible")->fileIndex, 101);

    const ValueNode& unnamed = *t.Roots()[1];
    EXPECT_EQ(unnamed.name, "");
    EXPECT_EQ(unnamed.fileIndex, 7);
    EXPECT_EQ(unnamed.children[0]->IntValue(), -4);
    // Reading keeps an unclaimed entry that is not a group as a root, although writing leaves such
    // roots out.
    EXPECT_EQ(t.Roots()[2]->kind, ValueKind::Int);

    EXPECT_EQ(t.RootByIndex(100), &box);
    EXPECT_EQ(t.RootByIndex(7), &unnamed);
    EXPECT_EQ(t.RootByIndex(0), nullptr);    // positions are not what it looks up
    EXPECT_EQ(t.RootByIndex(102), nullptr);  // children are not searched
}

// A placement record's value link is an entry position, whatever the entry's index field says.
TEST(ReadValueTable, GivesEveryEntrysNodeByItsPosition) {
    ValueTable t;
    // Starts with one element to show that the read replaces what was in the vector instead of
    // appending: seven entries must give exactly seven pointers.
    std::vector<ValueNode*> byPosition{nullptr};
    ASSERT_TRUE(t.ReadValueTable(ForeignBlock(), &byPosition));
    ASSERT_EQ(byPosition.size(), 7u);
    const ValueNode& box = *t.Roots()[0];
    EXPECT_EQ(byPosition[0], &box);
    EXPECT_EQ(byPosition[1], box.FindChild("Visible"));
    EXPECT_EQ(byPosition[4], t.Roots()[1].get());
    EXPECT_EQ(byPosition[5], t.Roots()[1]->children[0].get());
    EXPECT_EQ(byPosition[6], t.Roots()[2].get());

    // A copy has no position of its own until it is saved.
    const std::unique_ptr<ValueNode> copy = CopyValueTree(box);
    ExpectSameTree(*copy, box);
    EXPECT_EQ(copy->fileIndex, -1);
    EXPECT_EQ(copy->FindChild("Visible")->fileIndex, -1);

    // Ten bytes do not even fill the 20-byte header. The failed read empties the table that owns
    // the nodes, so the pointer list must be emptied with it or it would hold dangling pointers.
    // For the same reason box may not be used after this call.
    EXPECT_FALSE(t.ReadValueTable(std::vector<uint8_t>(10, 0), &byPosition));
    EXPECT_TRUE(byPosition.empty());
}

TEST(ValueEntryList, ReadsEntriesInAnyOrder) {
    ValueEntryList list;
    ASSERT_TRUE(list.Read(ForeignBlock()));
    ASSERT_EQ(list.Entries().size(), 7u);
    EXPECT_EQ(list.Entries()[0].children, (std::vector<uint32_t>{2, 3, 1}));
    EXPECT_EQ(list.Entries()[4].name, "");
    // Results and arguments are positions here: group 0 has "Mass" at entry 3, whose index field
    // is 103.
    EXPECT_EQ(list.FindEntry(0, "Mass"), 3u);
    EXPECT_EQ(list.GetText(0, "Class"), "CAnimal");
    EXPECT_TRUE(list.GetFlag(0, "Visible"));
    EXPECT_FLOAT_EQ(list.GetNumber(0, "Mass"), 2.5f);
    EXPECT_EQ(list.GetInt(4, "Mass"), -4);
    // The entry is an Int, and GetNumber() converts its value instead of reading the integer's
    // bits as a float.
    EXPECT_FLOAT_EQ(list.GetNumber(4, "Mass"), -4.0f);
    EXPECT_EQ(list.Names().at(42), "Class");
}

TEST(ValueEntryList, LookupsOnMissingEntriesGiveTheDefaults) {
    ValueEntryList list;
    ASSERT_TRUE(list.Read(ForeignBlock()));
    // Group 4 holds only "Mass"; -1, 99 and a non-group position find nothing at all.
    for (int64_t g : {int64_t(4), int64_t(-1), int64_t(99), int64_t(1)}) {
        SCOPED_TRACE(g);
        EXPECT_EQ(list.GetText(g, "Class"), "CInstance");
        EXPECT_EQ(list.GetText(g, "Mesh"), "");
        EXPECT_EQ(list.GetNumber(g, "Diffuse"), 1.0f);
        EXPECT_EQ(list.GetNumber(g, "DeltaX"), 0.0f);
        EXPECT_EQ(list.GetInt(g, "Height"), 0);
        EXPECT_TRUE(list.GetFlag(g, "Shadow"));
        EXPECT_TRUE(list.GetFlag(g, "Visible"));
        for (const char* name : {"Tangible", "AlwaysFace", "Unlit", "Other"})
            EXPECT_FALSE(list.GetFlag(g, name));
        // The way to tell a default from a stored value: GetNumber() has just returned 1.0 for
        // this same missing name.
        EXPECT_FALSE(list.HasEntry(g, "Diffuse"));
    }
    // Group 0 does hold "Visible", so only the difference in case can make this fail.
    EXPECT_FALSE(list.HasEntry(0, "visible"));  // byte for byte

    // A list that has not read anything answers with the same defaults.
    ValueEntryList empty;
    EXPECT_EQ(empty.GetText(0, "Class"), "CInstance");
    EXPECT_TRUE(empty.GetFlag(0, "Visible"));
}

TEST(ValueEntryList, FoundEntriesGiveTheirValuesByKind) {
    std::vector<uint8_t> block = BlockBuilder()
                                     .Name("N", 0)
                                     .Name("S", 1)
                                     .Name("V", 2)
                                     .Name("G", 3)
                                     .Entry(ValueKind::Int, 0, 0, IntValue(3))
                                     .Entry(ValueKind::String, 1, 1, TextValue("txt"))
                                     .Entry(ValueKind::Bool, 2, 2, BoolValue(0))
                                     .Entry(ValueKind::Int, 3, 2, IntValue(5))
                                     .Entry(ValueKind::Group, 4, 3, GroupValue({0, 1, 2, 3}))
                                     .Build();
    ValueEntryList list;
    ASSERT_TRUE(list.Read(block));
    EXPECT_EQ(list.GetNumber(4, "N"), 3.0f);
    // An entry that is found but has the wrong kind for the call gives zero or an empty text;
    // "txt" is not parsed as a number.
    EXPECT_EQ(list.GetNumber(4, "S"), 0.0f);
    EXPECT_EQ(list.GetText(4, "N"), "");
    EXPECT_EQ(list.GetInt(4, "S"), 0);
    EXPECT_FALSE(list.GetFlag(4, "V"));     // found false beats the default true
    EXPECT_EQ(list.FindEntry(4, "V"), 2u);  // the first of two children named "V"
}

TEST(ReadValueTable, NameRecordsKeepTheLastTextPerIdAndUnknownKindsAreCarried) {
    // Id 3 is given twice, and the later text "Box-02" wins. Kind 300 is not among the named
    // kinds; it is stored without value bytes, so the entries after it stay in step only if the
    // reader takes its length to be 35 bytes.
    std::vector<uint8_t> block = BlockBuilder()
                                     .Name("Box-01", 3)
                                     .Name("Keep", 4)
                                     .Name("Box-02", 3)
                                     .Entry(300, 0, 4)
                                     .Entry(ValueKind::Empty, 1, 4)
                                     .Entry(ValueKind::Group, 2, 3, GroupValue({0, 1}))
                                     .Build();
    ValueTable t;
    ASSERT_TRUE(t.ReadValueTable(block));
    ASSERT_EQ(t.Roots().size(), 1u);
    EXPECT_EQ(t.Roots()[0]->name, "Box-02");
    EXPECT_EQ(t.Roots()[0]->children[0]->kind, 300);
    EXPECT_EQ(t.Roots()[0]->children[1]->kind, ValueKind::Empty);

    ValueTable back;
    // A second trip shows that the writer too carries kind 300 and its name unchanged.
    ASSERT_TRUE(back.ReadValueTable(t.WriteValueTable()));
    ExpectSameTree(*back.Roots()[0], *t.Roots()[0]);
}

struct LinkCase {
    const char* what;
    std::vector<std::vector<uint32_t>> groups;  // child lists; an empty list marks a Bool entry
    // The child lists expected once bad links are gone. An empty list here can also be a group
    // that lost its last child.
    std::vector<std::vector<uint32_t>> kept;
    // Expected roots by position, which equals fileIndex because the test gives entry i the index
    // i.
    std::vector<int32_t> roots;
};

TEST(ReadValueTable, LinksThatWouldNotMakeAForestAreDropped) {
    // In these cases the link met first in position order is the one that stays. With {{2}, {2},
    // {}}, group 0 claims entry 2, so group 1 loses its link and becomes a root of its own. With
    // {{}, {2}, {1}}, entry 1 claims 2, the link back to 1 would close a cycle and is dropped, and
    // 1 remains the root. A parent may still come last: in {{1}, {}, {0}} entry 2 takes over 0
    // together with its child.
    const std::vector<LinkCase> cases = {
        {"position at or past the entry count", {{1, 2, 5}, {}}, {{1}, {}}, {0}},
        {"group lists itself", {{0, 1}, {}}, {{1}, {}}, {0}},
        {"group lists its parent", {{1}, {0}}, {{1}, {}}, {0}},
        {"group lists a far ancestor", {{1}, {2}, {3}, {1, 4}, {}}, {{1}, {2}, {3}, {4}, {}}, {0}},
        {"cycle away from the first entry", {{}, {2}, {1}}, {{}, {2}, {}}, {0, 1}},
        {"two groups claim one entry", {{2}, {2}, {}}, {{2}, {}, {}}, {0, 1}},
        {"group lists a child twice", {{1, 1}, {}}, {{1}, {}}, {0}},
        {"parent after its subtree", {{1}, {}, {0}}, {{1}, {}, {0}}, {2}},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.what);
        BlockBuilder b;
        b.Name("x", 0);
        for (size_t i = 0; i < c.groups.size(); ++i) {
            if (c.groups[i].empty())
                b.Entry(ValueKind::Bool, int32_t(i), 0, BoolValue(1));
            else
                b.Entry(ValueKind::Group, int32_t(i), 0, GroupValue(c.groups[i]));
        }
        std::vector<uint8_t> block = b.Build();

        ValueEntryList list;
        ASSERT_TRUE(list.Read(block));
        // The flat list must show the same surviving links as the tree walked below, so that both
        // forms agree on one structure.
        for (size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(list.Entries()[i].children, c.kept[i]) << i;

        ValueTable t;
        ASSERT_TRUE(t.ReadValueTable(block));
        std::vector<int32_t> roots;
        size_t nodes = 0;
        std::vector<const ValueNode*> todo;
        for (const auto& r : t.Roots()) {
            roots.push_back(r->fileIndex);
            todo.push_back(r.get());
        }
        // Walks down from the roots and counts nodes. An entry in a cycle cut off from the roots
        // would be missing from the count, and one with two parents would be counted twice.
        while (!todo.empty()) {
            const ValueNode* n = todo.back();
            todo.pop_back();
            ++nodes;
            std::vector<uint32_t> children;
            for (const auto& ch : n->children) {
                children.push_back(uint32_t(ch->fileIndex));
                todo.push_back(ch.get());
            }
            EXPECT_EQ(children, c.kept[size_t(n->fileIndex)]) << n->fileIndex;
        }
        EXPECT_EQ(roots, c.roots);
        EXPECT_EQ(nodes, c.groups.size());  // every entry exactly once
    }
}

TEST(ReadValueTable, BlockCutShortAnywhereFailsAndLeavesBothFormsEmpty) {
    std::vector<uint8_t> block = ForeignBlock();
    // Has to exist before the first failing read, because the messages it collects are searched
    // after the loop.
    test::DebugCapture trace;
    // Tries all 402 proper prefixes of the block, so a cut falls inside each header, name, entry
    // head, value and tail.
    for (size_t size = 0; size < block.size(); ++size) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> cut(block.begin(), block.begin() + size);
        // Table and list are filled before the short read; finding them empty afterwards shows
        // that the failure cleared the old contents, not merely that nothing was added.
        ValueTable t = TwoObjects();
        EXPECT_FALSE(t.ReadValueTable(cut));
        EXPECT_TRUE(t.Roots().empty());
        EXPECT_EQ(t.RootByIndex(4), nullptr);
        ValueEntryList list;
        ASSERT_TRUE(list.Read(block));
        EXPECT_FALSE(list.Read(cut));
        EXPECT_TRUE(list.Entries().empty());
        EXPECT_TRUE(list.Names().empty());
    }
    // Only the fixed part of the message is matched, as the byte number after it depends on the
    // cut.
    EXPECT_NE(trace.text.find("\nValuetable corrupt: entry cut short at byte "), std::string::npos);
    EXPECT_NE(trace.text.find("\nValuetable corrupt: block header cut short"), std::string::npos);

    // Bytes after the last entry are not the table's and do not matter.
    std::vector<uint8_t> longer = block;
    longer.push_back(0xAA);
    ValueTable t;
    EXPECT_TRUE(t.ReadValueTable(longer));
    // A null pointer with size 0 is refused like any other block that is too short.
    EXPECT_FALSE(t.ReadValueTable(nullptr, 0));
}

TEST(ReadValueTable, HugeCountsFailBeforeAnythingIsAllocated) {
    std::vector<std::vector<uint8_t>> blocks = {
        BlockBuilder().NameCount(0xFFFFFFFF).Build(),
        BlockBuilder().EntryCount(0xFFFFFFFF).Build(),
        BlockBuilder().Name("g", 0).Entry(ValueKind::Group, 0, 0, GroupValue({})).Build(),
    };
    // The third entry claims 0xFFFFFFFF children: patch its child count.
    std::vector<uint8_t>& group = blocks[2];
    // The entry ends in the 4-byte child count followed by the 8-byte tail. The block is 87 bytes
    // long, so the count starts at 75. At 8 bytes per child, the patched count would call for
    // about 32 GiB of child records.
    size_t countAt = group.size() - 8 - 4;
    for (int i = 0; i < 4; ++i) group[countAt + i] = 0xFF;
    for (const auto& block : blocks) {
        ValueTable t;
        EXPECT_FALSE(t.ReadValueTable(block));
        ValueEntryList list;
        EXPECT_FALSE(list.Read(block));
    }
}

TEST(ReadValueTable, LongNameSharedByManyEntriesIsRefused) {
    // Entries refer to the name by id, so a small block can ask for a great many copies. Ten
    // entries make 655,360 bytes of names from a block of 65,933 bytes, about 10 times its size,
    // and must pass. A hundred make 6,553,600 bytes from 69,083, about 95 times, and must fail.
    // The exact limit between the two is not tested.
    const std::string longName(64 * 1024, 'n');
    auto blockWith = [&](int entries) {
        BlockBuilder b;
        b.Name(longName, 0);
        for (int i = 0; i < entries; ++i) b.Entry(ValueKind::Empty, i, 0);
        return b.Build();
    };
    ValueTable t;
    EXPECT_TRUE(t.ReadValueTable(blockWith(10)));
    // 100 copies of the name come to far more than the block itself.
    EXPECT_FALSE(t.ReadValueTable(blockWith(100)));
    ValueEntryList list;
    EXPECT_FALSE(list.Read(blockWith(100)));
}

TEST(ValueTable, ChainOfHundredThousandGroupsNeedsNoDeepStack) {
    constexpr uint32_t kDepth = 100000;
    BlockBuilder b;
    b.Name("g", 0);
    // The last group lists the first, closing a cycle as long as the chain.
    for (uint32_t i = 0; i < kDepth; ++i)
        b.Entry(ValueKind::Group, int32_t(i), 0, GroupValue({(i + 1) % kDepth}));
    std::vector<uint8_t> block = b.Build();

    ValueEntryList list;
    ASSERT_TRUE(list.Read(block));
    EXPECT_TRUE(list.Entries()[kDepth - 1].children.empty());

    // Held by pointer so that the destruction can be made to happen at a chosen point, at the end
    // of the test.
    auto t = std::make_unique<ValueTable>();
    ASSERT_TRUE(t->ReadValueTable(block));
    ASSERT_EQ(t->Roots().size(), 1u);
    std::vector<uint8_t> written = t->WriteValueTable();
    EXPECT_EQ(t->Roots()[0]->fileIndex, int32_t(kDepth - 1));  // post-order: the root comes last
    ValueTable back;
    ASSERT_TRUE(back.ReadValueTable(written));
    ExpectSameTree(*back.Roots()[0], *t->Roots()[0]);
    t.reset();  // destroying the chain must not recurse either
}

TEST(ValueTable, RootByIndexFindsTheFirstRootAndFollowsRootChanges) {
    ValueTable t;
    ValueNode* a = t.AddRoot(Node(ValueKind::Group, "A"));
    ValueNode* b = t.AddRoot(Node(ValueKind::Group, "B"));
    // Setting fileIndex directly goes unnoticed by the table, so RootIndexChanged() has to follow
    // before lookups are relied on. With two roots sharing 5, the earlier one is found.
    a->fileIndex = b->fileIndex = 5;
    t.RootIndexChanged();
    EXPECT_EQ(t.RootByIndex(5), a);

    ValueNode* c = t.AddRoot(Node(ValueKind::Group, "C"));
    c->fileIndex = -1;
    EXPECT_EQ(t.RootByIndex(5), a);
    ValueNode* d = t.AddRoot(IntNode("D", 0));
    d->fileIndex = 9;
    t.RootIndexChanged();
    EXPECT_EQ(t.RootByIndex(9), d);

    // Ownership moves to the caller, so the node stays alive in taken. The second TakeRoot(a)
    // below therefore passes a valid pointer that is simply no longer a root, and gets null. With
    // a gone, 5 leads to b without a call to RootIndexChanged().
    std::unique_ptr<ValueNode> taken = t.TakeRoot(a);
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(t.RootByIndex(5), b);
    EXPECT_EQ(t.TakeRoot(a), nullptr);
    // The remaining roots move up and keep their order.
    EXPECT_EQ(t.Roots()[0].get(), b);
    EXPECT_EQ(t.Roots()[1].get(), c);

    // A root renumbered without telling the table is not returned under its old number.
    b->fileIndex = 6;
    EXPECT_EQ(t.RootByIndex(5), nullptr);
    EXPECT_EQ(t.RootByIndex(6), b);

    // Destroys the remaining roots, so b, c and d must not be used from here on; a survives
    // because taken owns it.
    t.Clear();
    EXPECT_EQ(t.RootByIndex(6), nullptr);
}

TEST(ValueNode, FindChildGivesTheFirstWithThatExactName) {
    ValueNode g(ValueKind::Group, "G");
    ValueNode* first = g.AddChild(IntNode("N", 1));
    g.AddChild(IntNode("N", 2));
    EXPECT_EQ(g.FindChild("N"), first);
    EXPECT_EQ(g.FindChild("n"), nullptr);
    // The cast selects the const overload, which must find the same node.
    EXPECT_EQ(static_cast<const ValueNode&>(g).FindChild("N"), first);
    g.children[1]->SetFloat(-1.5f);
    EXPECT_EQ(g.children[1]->FloatValue(), -1.5f);
    // -1.5 is -1.5 * 2^0: sign bit 1, exponent field 127 and only the top fraction bit set, which
    // gives 0xBFC00000. The scalar thus holds the float's bit pattern, and since -1.5 is exact in
    // binary, plain equality is enough above.
    EXPECT_EQ(g.children[1]->scalar, 0xBFC00000u);
}

}  // namespace
}  // namespace korvex
