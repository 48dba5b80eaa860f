/*
 * Covers the text form of value tables from two sides: parsing it into nodes and printing it back,
 * and editing it in the console of a running session. The parser tests feed strings straight to
 * the parser and look at the result, the stop position and the reprinted text. The editing fixture
 * shows the selected instance's table in a scripted console, where a test replaces a piece of the
 * text and presses the button. The press goes through the edit controller, which either changes
 * the table and records an undo action or hands back a refusal to show.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "edit/EditController.h"
#include "edit/Selection.h"
#include "edit/ValueEditor.h"
#include "edit/ValueText.h"
#include "level/LevelDatabase.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// The node comes back even when parsing fails, so a caller must look at ok before trusting its
// children. The stop position is where the parser left pos, which after a failure marks the place
// of the error.
std::unique_ptr<ValueNode> Parse(const std::string& text, bool* ok = nullptr, size_t* stop = nullptr) {
    auto node = std::make_unique<ValueNode>();
    size_t pos = 0;
    const bool parsed = ParseValueNode(text, pos, *node);
    if (ok) *ok = parsed;
    if (stop) *stop = pos;
    return node;
}

std::string Print(const ValueNode& node) {
    std::string text;
    PrintValueNode(node, false, 0, text);
    return text;
}

TEST(ValueText, ThePrintedFormParsesBackToTheSameTable) {
    auto box = std::make_unique<ValueNode>(ValueKind::Group, "Box-00");
    // AddChild takes ownership and returns the child it added, which is why the value can be set
    // in the same expression.
    box->AddChild(std::make_unique<ValueNode>(ValueKind::String, "Class"))->text = "CInstance";
    box->AddChild(std::make_unique<ValueNode>(ValueKind::Bool, "Visible"))->SetBool(true);
    box->AddChild(std::make_unique<ValueNode>(ValueKind::Float, "Mass"))->SetFloat(2.5f);
    // A string left without text prints as a pair of quotes, and must come back as a child with
    // empty text and not vanish.
    box->AddChild(std::make_unique<ValueNode>(ValueKind::String, "Empty"));
    ValueNode* sub = box->AddChild(std::make_unique<ValueNode>(ValueKind::Group, "Sub"));
    sub->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "N"))->SetInt(-3);
    const std::string text = Print(*box);
    bool ok = false;
    auto back = Parse(text, &ok);
    ASSERT_TRUE(ok) << text;
    // Comparing the two printed texts covers names, kinds, order and values at once, as far as the
    // printed form shows them.
    EXPECT_EQ(Print(*back), text);
    EXPECT_EQ(back->FindChild("Empty")->text, "");
}

TEST(ValueText, KindWordsAndBoolsInAnyCaseAndLenientEnds) {
    // The explicit lengths 25 and 30 in two of the cases make std::string keep the characters
    // after the embedded NUL; built from the bare literal, the text would end there and test
    // something else. The integer 99999999999 is refused because it does not fit in 32 bits.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"GROUP g = { BOOL b = True INT i = +7 FLOAT f = 1e-7 STRING s = \"x y\" }", true},
        {"group g = { int i = 1", true},  // the closing brace missing at the very end
        {"group g = int i = 1 }", true},  // a missing "{" is no error
        {"group g =", false},             // ... but the end of the text there is
        {"group g = { bool b = yes }", false},
        {"group g = { int i = 99999999999 }", false},
        {"group g = { string s = \"tab\there\" }", false},
        {"group g = { empty e = 1 }", false},
        {"group = { }", false},
        {"group g { }", false},
        // The files end names and texts at a NUL: one inside would be saved cut short.
        {std::string("group g = { int i\0x = 1 }", 25), false},
        {std::string("group g = { string s = \"a\0b\" }", 30), false},
        // A number has no length limit; tokens, names and strings stop at 127 characters.
        {"group g = { float f = 1." + std::string(70, '0') + " }", true},
        {"group g = { int " + std::string(127, 'n') + " = 1 }", true},
        {"group g = { int " + std::string(128, 'n') + " = 1 }", false},
        {"group g = { string s = \"" + std::string(127, 's') + "\" }", true},
        {"group g = { string s = \"" + std::string(128, 's') + "\" }", false},
        {"group g = { bool b = " + std::string(128, 't') + " }", false},
    };
    for (const Case& c : cases) {
        // Starting from the opposite of the expected result makes the check fail if Parse were
        // ever to leave ok unwritten.
        bool ok = !c.ok;
        auto node = Parse(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << c.text;
    }
    bool ok = false;
    size_t stop = 0;
    const std::string longFloat = "group g = { float f = 2." + std::string(80, '5') + " }";
    EXPECT_FLOAT_EQ(Parse(longFloat, &ok)->FindChild("f")->FloatValue(), 2.5555555f);
    // The parse stops at the start of a string that is too long, which is then highlighted.
    const std::string longString = "group g = { string s = \"" + std::string(200, 's') + "\" }";
    Parse(longString, &ok, &stop);
    EXPECT_FALSE(ok);
    // The quote stands at index 23, so the parse stops at 24, the first character inside the
    // quotes.
    EXPECT_EQ(stop, longString.find('"') + 1);
    auto node = Parse("GROUP g = { BOOL b = True FLOAT f = 1e-7 }", &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(node->FindChild("b")->BoolValue());
    // Printed with six decimals, a tiny value reads back as zero.
    auto again = Parse(Print(*node), &ok);
    // The value 1e-7 prints as 0.000000, so the loss happens in printing and not in parsing.
    EXPECT_EQ(again->FindChild("f")->FloatValue(), 0.0f);
}

// A level with two gates that share one model and one value table. The history is the controller's
// own, so what Button does through the controller shows up there; session must be declared before
// edits, and edits before history.
class ValueEditing : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;
    EditController edits{session};
    UndoHistory& history = edits.history();
    Model* model = nullptr;

    // The console's button as the viewer runs it: through the controller, a refusal in its box.
    void Button() {
        const EditResult result = edits.Apply([this] { return ConsoleValueButton(session, nullptr); });
        if (result.Refused()) test::UiQuestions(ui).Tell(result.refusal);
    }

    void SetUp() override {
        model = &level.models.Append(std::make_unique<Model>());
        model->name = "Gate-00";
        auto root = std::make_unique<ValueNode>(ValueKind::Group, "Gate-00");
        root->AddChild(std::make_unique<ValueNode>(ValueKind::String, "Class"))->text = "CInstance";
        root->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "Open"))->SetInt(1);
        // The level takes ownership of the root, and the plain pointer returned is what both gates
        // point at. An edit made through one gate is therefore seen through the other.
        ValueNode* table = level.valueTable.AddRoot(std::move(root));
        for (const char* name : {"Gate-00", "Gate-01"}) {
            Instance& i = level.instances.Append(std::make_unique<Instance>());
            i.name = name;
            i.model = model;
            i.valueTable = table;
            level.NameIndex[name] = i.id;
        }
        // The console is opened before the selection is made, so that selecting Gate-00 leaves its
        // table as text in ui.console for the tests to edit.
        ui.consoleOpen = true;
        SelectOnly(session, level.instances[0]->id);
    }
    Instance& Gate(size_t i) { return *level.instances[i]; }
    void Edit(const std::string& from, const std::string& to) {
        // Replaces the first occurrence. A failed ASSERT returns from this helper alone and the
        // calling test goes on, with the console text unchanged.
        const size_t at = ui.console.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        ui.console.replace(at, from.size(), to);
    }
};

TEST_F(ValueEditing, AnUpdateChangesTheSharedTableAndUndoesAsOneAction) {
    Edit("int Open = 1", "int Open = 0");
    Button();
    EXPECT_TRUE(ui.messages.empty()) << ui.messages[0].text;
    EXPECT_EQ(Gate(1).valueTable->FindChild("Open")->IntValue(), 0) << "both gates share the table";
    EXPECT_EQ(history.UndoText(), "Undo Edit Values of 'Gate-00'");
    EXPECT_TRUE(level.LevelModified);
    EXPECT_NE(ui.console.find("int Open = 0"), std::string::npos) << "the table is shown again";
    history.Undo();
    EXPECT_EQ(Gate(0).valueTable->FindChild("Open")->IntValue(), 1);
    history.Redo();
    EXPECT_EQ(Gate(0).valueTable->FindChild("Open")->IntValue(), 0);

    // The unchanged text updates too.
    Button();
    EXPECT_TRUE(ui.messages.empty());
    // The redone edit and this press make two: an update is recorded as an action even if the text
    // is the same as before.
    EXPECT_EQ(history.Size(), 2u);
}

TEST_F(ValueEditing, RefusedUpdatesExplainAndChangeNothing) {
    const std::string shown = ui.console;
    // The second case has both a wrong keyword and no brace, and the message is about the brace,
    // so that is the complaint that wins. The third keeps the brace and gets the message about the
    // keyword.
    struct Case {
        std::string from, to;
        const char* message;
    } cases[] = {
        {"group Gate-00 = {", "group Door-00 = {", "main group has changed"},
        {"group Gate-00 = {", "grp Gate-00 =", "Missing opening brace"},
        {"group Gate-00 = {", "grp Gate-00 = {", "Missing \"group <ObjectName>\""},
        {"int Open = 1", "int Open = one", "Error was encountered"},
    };
    for (const Case& c : cases) {
        // Each case starts again from the text first shown and from an empty message list, so the
        // single message expected below belongs to this press.
        ui.console = shown;
        ui.messages.clear();
        Edit(c.from, c.to);
        Button();
        ASSERT_EQ(ui.messages.size(), 1u) << c.to;
        EXPECT_EQ(ui.messages[0].caption, "ERROR");
        EXPECT_TRUE(ui.messages[0].byConsole) << "the box belongs to the console";
        EXPECT_NE(ui.messages[0].text.find(c.message), std::string::npos) << ui.messages[0].text;
        EXPECT_EQ(Gate(0).valueTable->FindChild("Open")->IntValue(), 1);
    }
    EXPECT_EQ(history.Size(), 0u);
    EXPECT_FALSE(level.LevelModified);
    // The error in the middle of its line: from there to the line's end.
    const size_t at = ui.console.find("one");
    EXPECT_EQ(ui.consoleSelection, std::make_pair(at, ui.console.find('\n', at)));
}

TEST_F(ValueEditing, AnInstanceWithoutValuesGetsAnEmptyTableForItsModel) {
    Instance& plain = level.instances.Append(std::make_unique<Instance>());
    plain.name = "Bench-00";
    Model& bench = level.models.Append(std::make_unique<Model>());
    // The new table takes its name from the model, and the printed group line shows the same name.
    bench.name = "Bench-00";
    plain.model = &bench;
    SelectOnly(session, plain.id);
    EXPECT_EQ(ui.consoleButton, "Add New Values");
    Button();
    ASSERT_NE(plain.valueTable, nullptr);
    EXPECT_EQ(plain.valueTable->name, "Bench-00");
    EXPECT_EQ(ui.consoleButton, "Update Values");
    EXPECT_NE(ui.console.find("group Bench-00 = {"), std::string::npos) << ui.console;
    EXPECT_TRUE(level.LevelModified) << "not undoable, but a change the close must ask about";
}

}  // namespace
}  // namespace korvex
