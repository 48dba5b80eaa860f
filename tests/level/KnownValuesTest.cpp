/*
 * Checks the table of known names that restores letter case in a value tree. Lines from a file or
 * from Add fill a map of lower-cased names and a list of scanf-style patterns;
 * RestoreValueNameCase uses them to rename nodes, and ScanFormatMatches tests a name against one
 * format. The file tests also compare the debug log, which the fixture opens in its own temporary
 * directory.
 */
#include <gtest/gtest.h>

#include "level/KnownValues.h"
#include "support/TestSupport.h"
#include "ui/Log.h"

namespace korvex {
namespace {

void WriteText(const std::string& path, const std::string& text) {
    test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

class KnownValuesFile : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test goes on without its log.
    void SetUp() override { ASSERT_TRUE(LogOpen(dir.File("debuglog.txt"))); }
    void TearDown() override { LogClose(); }
    // Read while the log is still open, so what Load logs has to be in the file by the time it
    // returns.
    std::string Log() const { return test::ReadText(dir.File("debuglog.txt")); }

    test::TempDir dir;
    test::ScriptedUi ui;
    KnownValues known;
};

TEST_F(KnownValuesFile, FirstWrittenFormWinsAndPatternsAreKept) {
    const std::string path = dir.File("Fendral.knownvalues.txt");
    // Blanks around a line are trimmed, and empty lines and the one starting with % are dropped.
    // The repeats shapename and MODEL%D are logged but stay out of the tables, because their
    // lower-cased keys are already taken.
    WriteText(path, "ShapeName\r\n  shapename\n\tModel%d \t\n%comment\n\n   \nSound%d\nMODEL%D\n");
    ASSERT_TRUE(known.Load(path, ui));
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(Log(),
              "Found \"" + path +
                  "\":\n  \"ShapeName\"\n  \"shapename\"\n  \"Model%d\"\n  \"Sound%d\"\n  \"MODEL%D\"\n");
    // Patterns are entered here as well as in the pattern list, under the lower-cased form of
    // their text.
    const std::map<std::string, std::string> names{
        {"shapename", "ShapeName"}, {"model%d", "Model%d"}, {"sound%d", "Sound%d"}};
    EXPECT_EQ(known.KnownValueNames(), names);
    const std::vector<std::pair<std::string, std::string>> patterns{{"model%d", "Model%d"},
                                                                    {"sound%d", "Sound%d"}};
    EXPECT_EQ(known.KnownValuePatterns(), patterns);
}

TEST_F(KnownValuesFile, MissingFileIsReportedAndLeavesTheTablesEmpty) {
    // Load must discard earlier entries even when it then fails, so this one has to be gone
    // afterwards.
    known.Add("Stale");
    const std::string path = dir.File("missing.txt");
    EXPECT_FALSE(known.Load(path, ui));
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Couldn't locate file \"" + path + "\"\n");
    EXPECT_EQ(ui.messages[0].caption, "Message");
    EXPECT_EQ(ui.messages[0].buttons, MessageButtons::Ok);
    EXPECT_FALSE(ui.messages[0].owned);  // the note stands on its own, not on the main window
    EXPECT_EQ(Log(), "Couldn't find \"" + path + "\"\n\n");
    EXPECT_TRUE(known.KnownValueNames().empty());
    EXPECT_TRUE(known.KnownValuePatterns().empty());
}

// A piece holds at most 1023 characters, so 1030 b's come back as 1023 and 7. The 1023 a's fill a
// piece exactly, and the line break left over must not add an empty line. The explicit length 4
// keeps the characters after the NUL in the input.
TEST(KnownValueLines, LongLinesAreReadInPiecesOfTheLineBuffer) {
    // A NUL ends the piece it is in.
    std::string text =
        std::string(1023, 'a') + "\n" + std::string(1030, 'b') + "\n" + std::string("c\0d\n", 4);
    auto lines = KnownValueLines(text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], std::string(1023, 'a'));
    EXPECT_EQ(lines[1], std::string(1023, 'b'));
    EXPECT_EQ(lines[2], std::string(7, 'b'));
    EXPECT_EQ(lines[3], "c");
}

TEST(KnownValues, RestoresNameCaseThroughTheTree) {
    KnownValues known;
    for (const char* line : {"ShapeName", "shapename", "Model%d", "Sound%d", "Tex_%x", "Light%[a-z]"})
        known.Add(line);

    auto root = std::make_unique<ValueNode>(ValueKind::Group, "SHAPENAME");
    root->AddChild(std::make_unique<ValueNode>(ValueKind::String, "MODEL12"));
    root->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "sound12"));
    root->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "model"));
    root->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "unknown"));
    root->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "TEX_FF"));
    // LIGHTRED fits the set a-z only because names are compared in lower case. AddChild hands back
    // a plain pointer to a node that the tree owns.
    ValueNode* inner = root->AddChild(std::make_unique<ValueNode>(ValueKind::Group, "LIGHTRED"));
    inner->AddChild(std::make_unique<ValueNode>(ValueKind::Float, "MoDeL7X"));
    // Only groups are descended into.
    ValueNode* notGroup = root->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "sound1"));
    notGroup->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "SHAPENAME"));

    known.RestoreValueNameCase(root.get());
    // A null root is accepted and does nothing.
    known.RestoreValueNameCase(nullptr);
    EXPECT_EQ(root->name, "ShapeName");
    // A pattern restores only the text before its conversion and leaves the rest alone: LIGHTRED
    // becomes LightRED and MoDeL7X becomes Model7X. The plain name model stays as it is, since
    // Model%d needs a number.
    const char* expected[] = {"Model12", "Sound12", "model", "unknown", "Tex_FF", "LightRED", "Sound1"};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(root->children[i]->name, expected[i]);
    EXPECT_EQ(inner->children[0]->name, "Model7X");
    EXPECT_EQ(notGroup->children[0]->name, "SHAPENAME");
}

// The answer is true once a conversion has stored a value, whatever follows. A format without
// conversions is therefore false even on equal text, and %*2c uses up input without counting: ab12
// succeeds through the %d after it, while ab has nothing left for it.
TEST(ScanFormatMatches, FollowsTheScanRulesUpToTheFirstAssignment) {
    // A number cut short still counts once it has a digit, so tex_0x fits tex_%x and x1e fits x%e,
    // but "x." fails. A blank in the format also matches no blank at all. A ] right after the
    // opening bracket belongs to the set, and a set left open matches nothing.
    struct Case {
        const char *input, *format;
        bool expected;
    } cases[] = {
        {"model12", "model%d", true},
        {"model", "model%d", false},
        {"modelx", "model%d", false},
        {"model 12", "model%d", true},
        {"model-3", "model%d", true},
        {"mode12", "model%d", false},
        {"model12", "model %d", true},
        {"model", "model", false},
        {"", "%d", false},
        {"ab12", "%*2c%d", true},
        {"ab", "%*2c%d", false},
        {"abc", "%*d%d", false},
        {"x1.5", "x%f", true},
        {"x.5", "x%f", true},
        {"x.", "x%f", false},
        {"xinf", "x%f", true},
        {"x0x1p3", "x%a", true},
        {"x1e", "x%e", true},
        {"tex_ff", "tex_%x", true},
        {"tex_0x", "tex_%x", true},
        {"tex_g", "tex_%x", false},
        {"n017", "n%o", true},
        {"n8", "n%o", false},
        {"n0x1f", "n%i", true},
        {"lightred", "light%[a-z]", true},
        {"light7", "light%[a-z]", false},
        {"a]", "a%[]]", true},
        {"ab", "a%[^b]", false},
        {"ac", "a%[^b]", true},
        {"a", "a%[b", false},
        {"name", "name%s", false},
        {"name x", "name%s", true},
        {"q", "%c", true},
        {"", "%c", false},
        {"mesh%3", "mesh%%%d", true},
        {"mesh3", "mesh%%%d", false},
        {"w12", "w%n%d", true},
        {"w12", "w%ld", true},
        {"w12", "w%2lld", true},
        {"name12", "name%1$d", false},
        {"name12", "name%md", false},
        {"name12", "name%y", false},
        {"name12", "name%", false},
        {"x12345", "x%3d", true},
        {"x+", "x%d", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScanFormatMatches(c.input, c.format), c.expected) << c.input << " / " << c.format;
}

}  // namespace
}  // namespace korvex
