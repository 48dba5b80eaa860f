/*
 * Checks the value table writer at two levels. EncodeValueTable turns a flat description of names
 * and entries into bytes, and can also write odd or inconsistent tables on request.
 * LayOutValueTable builds such a description from a forest of nodes, choosing entry order and name
 * ids. Results are compared with hand-computed offsets and then read back through ValueEntryList
 * or ValueTable, so layout and reader are tested against the same bytes.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cstring>
#include <string>
#include <vector>

#include "formats/ValueTable.h"
#include "testdata/LevelWriter.h"

namespace korvex {
namespace {

using test::U16At;
using test::U32At;

using V = writer::ValueNodeDesc;

writer::ValueEntryDesc Entry(int32_t kind, uint32_t nameId) {
    writer::ValueEntryDesc e;
    e.kind = kind;
    e.nameId = nameId;
    return e;
}

// Names start at 20 as NUL-terminated text followed by id and use count, 16 bytes for "Visible"
// and 12 for "Obj". The entry list follows at 48, unaligned, with its count at +5 and again at
// +14, and the first entry at +18.
TEST(ValueTableWriter, EntriesOfEveryKindHaveTheirSizesAndFieldOffsets) {
    writer::ValueTableDesc d;
    d.names = {{"Visible", 0, 2}, {"Obj", 1, 1}};
    writer::ValueEntryDesc b = Entry(writer::kBool, 0), e = Entry(writer::kEmpty, 0),
                           i = Entry(writer::kInt, 0);
    writer::ValueEntryDesc f = Entry(writer::kFloat, 0), s = Entry(writer::kString, 0),
                           g = Entry(writer::kGroup, 1);
    // A bool is stored as the raw byte, so 5 stays 5 and is not reduced to 1.
    b.boolValue = 5;
    i.intValue = -3;
    f.floatValue = 2.5f;
    s.text = "abc";
    g.children = {0, 1, 2, 3, 4};
    d.entries = {b, e, i, f, s, g};
    const std::vector<uint8_t> v = writer::EncodeValueTable(d);

    EXPECT_EQ(U32At(v, 6), 2u);
    EXPECT_EQ(U32At(v, 16), 2u);
    EXPECT_EQ(std::memcmp(&v[20], "Visible", 8), 0);
    EXPECT_EQ(U32At(v, 28), 0u);
    EXPECT_EQ(U32At(v, 32), 2u);
    const size_t list = 20 + (8 + 8) + (4 + 8);
    EXPECT_EQ(U32At(v, list + 5), 6u);
    EXPECT_EQ(U32At(v, list + 14), 6u);

    // An entry is 27 bytes of header, its value and 8 closing bytes that begin with the entry's
    // index again. The value is 1 byte for a bool, none for an empty entry, 4 for int and float,
    // text plus NUL for a string, and for a group a 4-byte count plus 8 bytes per child.
    const size_t sizes[6] = {36, 35, 39, 39, 36 + 3, 39 + 8 * 5};
    size_t at = list + 18;
    for (uint32_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(U16At(v, at), uint16_t(d.entries[k].kind));
        EXPECT_EQ(v[at + 2], 0);
        EXPECT_EQ(U32At(v, at + 3), k);
        EXPECT_EQ(U32At(v, at + 7), 1u);
        EXPECT_EQ(U32At(v, at + 11), d.entries[k].nameId);
        EXPECT_EQ(U32At(v, at + sizes[k] - 8), k);
        EXPECT_EQ(U32At(v, at + sizes[k] - 4), 0u);
        if (k == 0) {
            EXPECT_EQ(v[at + 27], 5);
        }
        if (k == 2) {
            EXPECT_EQ(U32At(v, at + 27), uint32_t(-3));
        }
        if (k == 4) {
            EXPECT_EQ(std::memcmp(&v[at + 27], "abc", 4), 0);
        }
        if (k == 5) {
            EXPECT_EQ(U32At(v, at + 27), 5u);
            EXPECT_EQ(U32At(v, at + 31 + 8 * 4), 4u);
            EXPECT_EQ(U32At(v, at + 35 + 8 * 4), 1u);
        }
        at += sizes[k];
    }
    // The sizes have to add up to the end of the block, so stray bytes after the last entry fail
    // too.
    EXPECT_EQ(at, v.size());
}

TEST(ValueTableWriter, OddEntriesAreWrittenAsDescribed) {
    writer::ValueTableDesc d;
    d.names = {{"b", 9, 1}, {"a", 9, 1}};  // duplicate id: the later record wins in the reader
    writer::ValueEntryDesc child = Entry(writer::kInt, 9), unknown = Entry(300, 9),
                           group = Entry(writer::kGroup, 9);
    child.index = 42;
    child.intValue = 7;
    group.children = {2, 0};  // a group before one of its children, and one after
    d.entries = {group, unknown, child};
    d.garbageReserved = true;
    const std::vector<uint8_t> v = writer::EncodeValueTable(d);

    const size_t list = 20 + 10 + 10;
    EXPECT_NE(U32At(v, 16), 2u);         // repeated name count is garbage
    EXPECT_NE(U32At(v, list + 14), 3u);  // and so is the repeated entry count
    // The group at the front has two children and takes 39 + 2 * 8 = 55 bytes, so nothing behind
    // it can be found without its child count.
    const size_t unknownAt = list + 18 + 39 + 16;
    EXPECT_EQ(U16At(v, unknownAt), 300);
    const size_t childAt = unknownAt + 35;  // unknown kinds carry no value bytes
    EXPECT_EQ(U32At(v, childAt + 3), 42u);
    EXPECT_EQ(U32At(v, childAt + 27), 7u);
    EXPECT_EQ(childAt + 39, v.size());

    ValueEntryList list2;
    ASSERT_TRUE(list2.Read(v));
    ASSERT_EQ(list2.Entries().size(), 3u);
    EXPECT_EQ(list2.Entries()[2].name, "a");
    EXPECT_EQ(list2.Entries()[1].kind, 300);
    // The entry was written with index 42 but is found at position 2: Entries() keeps file order.
    EXPECT_EQ(list2.Entries()[2].intValue, 7);

    // Counts that promise more than the block holds.
    d.garbageReserved = false;
    // Only the count word changes to 9; the block still holds three entries. Such a table lets a
    // reader's bounds checks be exercised.
    d.entryCountOverride = 9;
    EXPECT_EQ(U32At(writer::EncodeValueTable(d), list + 5), 9u);
}

// Children are numbered before their parent: B, AB and A become 0 to 2 and "Obj" 3, then the float
// 4, the inner group 5 and "Two" 6. Name ids follow the sorted order of the distinct names, and
// the dropped "Loose" leaves no name behind.
TEST(ValueTableLayout, RootGroupIsWrittenAfterItsChildrenWithSortedNameIds) {
    std::vector<V> roots;
    roots.push_back(V::Group("Obj", {V::Int("B", 1), V::Bool("AB", true), V::String("A", "")}));
    roots.push_back(V::Int("Loose", 3));  // not a group: dropped
    roots.push_back(V::Group("Two", {V::Group("AB", {V::Float("B", 0.5f)})}));
    std::vector<uint32_t> at;
    const writer::ValueTableDesc d = writer::LayOutValueTable(roots, &at);

    ASSERT_EQ(d.names.size(), 5u);
    const char* order[] = {"A", "AB", "B", "Obj", "Two"};
    const uint32_t uses[] = {1, 2, 2, 1, 1};
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(d.names[k].text, order[k]);
        EXPECT_EQ(d.names[k].id, k);
        EXPECT_EQ(d.names[k].useCount, uses[k]) << order[k];
    }
    ASSERT_EQ(d.entries.size(), 7u);
    // One result per root, in input order; 0xFFFFFFFF marks the dropped one, so positions still
    // match the roots passed in.
    EXPECT_EQ((std::vector<uint32_t>{3, 0xFFFFFFFFu, 6}), at);
    EXPECT_EQ((std::vector<uint32_t>{0, 1, 2}), d.entries[3].children);
    EXPECT_EQ(d.entries[3].nameId, 3u);
    EXPECT_EQ(d.entries[0].nameId, 2u);
    EXPECT_EQ((std::vector<uint32_t>{4}), d.entries[5].children);
    EXPECT_EQ((std::vector<uint32_t>{5}), d.entries[6].children);

    // Read back: two roots with their children in order; an empty string is a lone NUL.
    const std::vector<uint8_t> bytes = writer::EncodeValueTable(d);
    ValueTable table;
    ASSERT_TRUE(table.ReadValueTable(bytes));
    ASSERT_EQ(table.Roots().size(), 2u);
    const ValueNode& obj = *table.Roots()[0];
    EXPECT_EQ(obj.name, "Obj");
    EXPECT_EQ(obj.fileIndex, 3);
    ASSERT_EQ(obj.children.size(), 3u);
    EXPECT_EQ(obj.children[0]->name, "B");
    EXPECT_EQ(obj.children[1]->BoolValue(), true);
    EXPECT_EQ(obj.children[2]->kind, ValueKind::String);
    EXPECT_EQ(obj.children[2]->text, "");
    EXPECT_FLOAT_EQ(table.Roots()[1]->children[0]->children[0]->FloatValue(), 0.5f);

    // The program's own writer lays the same forest out byte for byte the same.
    EXPECT_EQ(table.WriteValueTable(), bytes);
}

}  // namespace
}  // namespace korvex
