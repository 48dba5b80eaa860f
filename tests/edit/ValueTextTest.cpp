/*
 * Pins the exact text that the value printer produces, character by character, for hand-built
 * trees. Small helpers make the nodes and collect the output in a string; the tests then vary the
 * file index, the depth, the raw value bits and the names. The last test builds a very deep chain
 * to show that the size of the output stays in proportion to the number of nodes.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <sstream>
#include <string>

#include "edit/ValueText.h"
#include "formats/ValueTable.h"

namespace korvex {
namespace {

std::unique_ptr<ValueNode> Node(int32_t kind, const std::string& name) {
    return std::make_unique<ValueNode>(kind, name);
}

// One child of each printable kind, with an int one level further down, so that both the indent
// and the closing braces of nested groups are exercised.
std::unique_ptr<ValueNode> Box00() {
    auto box = Node(ValueKind::Group, "Box-00");
    box->AddChild(Node(ValueKind::String, "Class"))->text = "CInstance";
    box->AddChild(Node(ValueKind::Bool, "Visible"))->SetBool(true);
    box->AddChild(Node(ValueKind::Float, "Mass"))->SetFloat(2.5f);
    box->AddChild(Node(ValueKind::Group, "Sub"))->AddChild(Node(ValueKind::Int, "N"))->SetInt(3);
    return box;
}

// Every printed line begins with a newline and the last one has none after it, which is why the
// expected texts start with a line break.
std::string Print(const ValueNode& node, bool withIndex = false, int depth = 0) {
    std::string out;
    PrintValueNode(node, withIndex, depth, out);
    return out;
}

TEST(PrintValueNode, PrintsTheBoxExample) {
    EXPECT_EQ(Print(*Box00()),
              "\ngroup Box-00 = {"
              "\n    string Class = \"CInstance\""
              "\n    bool Visible = true"
              "\n    float Mass = 2.500000"
              "\n    group Sub = {"
              "\n        int N = 3"
              "\n    }"
              "\n}");
}

// The index is right-aligned in six columns and a longer one is not cut: 1234567 takes seven and
// pushes its line to the right. Closing braces carry no index and no filler in its place.
TEST(PrintValueNode, WithIndexPutsTheFileIndexBeforeTheIndent) {
    auto box = Box00();
    box->fileIndex = 4;
    box->children[0]->fileIndex = 0;
    box->children[1]->fileIndex = 123456;
    box->children[2]->fileIndex = -1;
    box->children[3]->fileIndex = 1234567;
    box->children[3]->children[0]->fileIndex = 2;
    EXPECT_EQ(Print(*box, true),
              "\n     4group Box-00 = {"
              "\n     0    string Class = \"CInstance\""
              "\n123456    bool Visible = true"
              "\n    -1    float Mass = 2.500000"
              "\n1234567    group Sub = {"
              "\n     2        int N = 3"
              "\n    }"
              "\n}");
}

TEST(PrintValueNode, ValuesByKind) {
    // The scalar holds the raw 32 bits, which the kind decides how to read: 0xBF000000 is -0.5 as
    // a float. The largest float needs 39 digits before the point, so the printer cannot count on
    // short numbers. Kinds without a keyword print the name and an empty value.
    struct Case {
        int32_t kind;
        uint32_t scalar;
        const char* text;
        const char* printed;
    };
    const Case cases[] = {
        {ValueKind::Bool, 0, "", "\nbool V = false"},
        {ValueKind::Bool, 0x100, "", "\nbool V = false"},  // only the low byte counts
        {ValueKind::Bool, 0x7F, "", "\nbool V = true"},
        {ValueKind::Int, uint32_t(INT_MIN), "", "\nint V = -2147483648"},
        {ValueKind::Float, 0x33D6BF95, "", "\nfloat V = 0.000000"},  // 1e-7
        {ValueKind::Float, 0xBF000000, "", "\nfloat V = -0.500000"},
        {ValueKind::Float, 0x7F7FFFFF, "", "\nfloat V = 340282346638528859811704183484516925440.000000"},
        {ValueKind::String, 0, "", "\nstring V = \"\""},
        {ValueKind::String, 0, "%s%n \\", "\nstring V = \"%s%n \\\""},
        {ValueKind::Empty, 7, "x", "\nV = "},
        {300, 7, "x", "\nV = "},
    };
    for (const Case& c : cases) {
        ValueNode n(c.kind, "V");
        n.scalar = c.scalar;
        n.text = c.text;
        EXPECT_EQ(Print(n), c.printed) << c.kind << " " << c.scalar;
    }
}

TEST(PrintValueNode, NamesAreDataAndDepthIndentsEveryLine) {
    // Percent signs in a name must come out as they are; used as a format string, such a name
    // would read arguments that do not exist.
    ValueNode g(ValueKind::Group, "%d%s");
    g.AddChild(Node(258, "%n"));
    g.AddChild(Node(ValueKind::Group, "E"));
    EXPECT_EQ(Print(g, false, 1),
              "\n    group %d%s = {"
              "\n        %n = "
              "\n        group E = {"
              "\n        }"
              "\n    }");
    // The explicit length keeps the NUL and the letter after it in the string, and printing stops
    // at the NUL.
    ValueNode s(ValueKind::String, std::string("a\0b", 3));
    s.text = std::string("c\0d", 3);
    EXPECT_EQ(Print(s, false, 2), "\n        string a = \"c\"");  // as "%s" shows them
}

TEST(PrintValueNode, AppendsToTextAndWritesToStreamsAlike) {
    auto box = Box00();
    std::string text = "header";
    PrintValueNode(*box, true, 0, text);
    std::ostringstream stream;
    stream << "header";
    // The string overload must add to what is already there, not replace it, and the stream
    // overload must give the same characters.
    PrintValueNode(*box, true, 0, stream);
    EXPECT_EQ(stream.str(), text);
    EXPECT_EQ(text, "header" + Print(*box, true));
}

TEST(PrintValueNode, IndentStopsGrowingBeyondTheLimitSoDeepChainsStayLinear) {
    constexpr int kDepth = 100000;
    ValueNode root(ValueKind::Group, "g");
    ValueNode* deepest = &root;
    // The root counts as the first group, so the loop adds 99999 more. With an indent that kept
    // growing by four spaces, the opening lines alone would take about 20 billion characters.
    for (int i = 1; i < kDepth; ++i) deepest = deepest->AddChild(Node(ValueKind::Group, "g"));
    deepest->AddChild(Node(ValueKind::Int, "N"));
    std::string out = Print(root);

    const std::string maxIndent(4 * kMaxValueIndentDepth, ' ');
    EXPECT_EQ(out.substr(0, 12), "\ngroup g = {");
    // Looks for the turning point: the indent grows once more up to the limit, and the next group
    // down stays at the same column.
    EXPECT_NE(out.find("\n" + std::string(4 * (kMaxValueIndentDepth - 1), ' ') + "group g = {\n" + maxIndent +
                       "group g = {\n" + maxIndent + "group g = {"),
              std::string::npos);
    EXPECT_NE(out.find("\n" + maxIndent + "int N = 0\n" + maxIndent + "}"), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 8), "\n    }\n}");
    // Two lines per group, each no longer than the largest indent and a few characters of text.
    EXPECT_LT(out.size(), size_t(kDepth) * 2 * (maxIndent.size() + 16));
}

}  // namespace
}  // namespace korvex
