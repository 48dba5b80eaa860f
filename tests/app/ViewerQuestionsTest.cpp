/*
 * Runs edit commands against a scripted UI that answers in the user's place, then checks what the
 * dialogs were shown and what became of the level and the session. A test queues its answers on
 * the UI, runs a command by its word, and reads back the UI's records. The answers have to be
 * queued first, because the command asks for them while it runs. One UI and one session serve a
 * whole test, so messages, prompts and the selection carry over from one step to the next unless
 * the test clears them.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ViewerQuestions.h"
#include "edit/EditCommands.h"
#include "edit/EditController.h"
#include "export/GltfExport.h"
#include "level/LevelDatabase.h"
#include "level/Settings.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"

namespace korvex::shell {
namespace {

// The viewer's dialogs as the edit commands ask them.
class ViewerDialogs : public ::testing::Test {
protected:
    // Members are built in the order they are declared: the session takes the UI, the controller
    // takes the session and the questions take the controller. Moving one above what it is built
    // from would hand it an object that does not exist yet.
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;
    EditController edits{session};
    ViewerQuestions questions{edits};

    // Runs the command with empty arguments, so what it needs has to come from the questions.
    // Showing the result afterwards is what puts a refusal into ui.messages. The word must be that
    // of an existing command, as the lookup's answer is dereferenced at once.
    EditResult Menu(const char* word) {
        EditResult result = edits.Run(*FindEditCommand({word}), {}, questions);
        questions.Show(result);
        return result;
    }
    // Tests keep the returned reference while they add more instances, so they rely on the level
    // not moving the ones it has.
    Instance& Add(const std::string& name, Vec3 position) {
        return test::AddPlacedInstance(level, name, position);
    }
};

TEST_F(ViewerDialogs, PropertiesShowThePrimaryAndOkAppliesUsableValuesAsOneAction) {
    // No answer is queued here: with an empty selection the command has to refuse before it opens
    // a dialog.
    EXPECT_TRUE(Menu("properties").Refused());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "No objects selected");

    Instance& crate = Add("Crate-00", {1, 2, 3});
    crate.scale = 0.5f;
    Instance& barrel = Add("Barrel-00", {0, 0, 0});
    session.selection.SelectionSet = {crate.id, barrel.id};
    session.selection.PrimarySelection = crate.id;
    // The callback plays the user: it changes the fields, and returns true for OK or false for
    // Cancel.
    ui.instanceProperties.push_back([](InstancePropertiesChoice& c) {
        c.position[0] = 1.0f / 3.0f;  // a value that only survives a text round trip when written in full
        c.scale = -4.0f;              // a typed -4 is a scale of 4
        return true;
    });
    Menu("properties");
    ASSERT_EQ(ui.instancePropertiesShown.size(), 1u);
    const InstancePropertiesChoice& shown = ui.instancePropertiesShown[0];
    // What was shown is recorded before the callback's changes, so the scale is still 0.5 and not
    // -4. With two objects selected the name is a placeholder, while the numbers are those of the
    // primary.
    EXPECT_EQ(shown.name, "<multiple selected>");
    EXPECT_FALSE(shown.canEditName);
    EXPECT_EQ(shown.position[2], 3.0f);
    EXPECT_EQ(shown.scale, 0.5f);
    // Compared exactly, since a third cut to a few decimals on its way through text would still
    // pass an approximate check.
    EXPECT_EQ(crate.position.x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(crate.scale, 4.0f);
    // The primary goes from 0.5 to 4, a factor of 8. The barrel is expected at 8 and not at 4: it
    // is scaled by that factor instead of being set to the typed number.
    EXPECT_FLOAT_EQ(barrel.scale, 8.0f);
    EXPECT_EQ(edits.history().UndoText(), "Undo Edit Instance Properties of 'Crate-00', 'Barrel-00'");
    EXPECT_TRUE(level.LevelModified);

    // Cancel changes nothing.
    level.LevelModified = false;
    ui.instanceProperties.push_back([](InstancePropertiesChoice& c) {
        // Changed before the cancel, so an edit applied in spite of it would show in the crate's
        // position.
        c.position[0] = 100;
        return false;
    });
    EXPECT_EQ(Menu("properties").status, EditResult::Status::Cancelled);
    EXPECT_FALSE(level.LevelModified);
    EXPECT_EQ(crate.position.x, 1.0f / 3.0f);
}

TEST_F(ViewerDialogs, EditNameKeepsTheDialogOpenUntilANameIsAccepted) {
    Instance& crate = Add("Crate-00", {0, 0, 0});
    Add("Crate-01", {0, 0, 0});
    session.selection.SelectionSet = {crate.id};
    session.selection.PrimarySelection = crate.id;
    // Answers to three rounds of the same dialog: the empty name and the name of the other crate
    // are refused with a note, and the third is free.
    ui.editNames = {std::string(""), std::string("Crate-01"), std::string("Crate-05")};
    std::string nameShownAfter;
    ui.instanceProperties.push_back([&](InstancePropertiesChoice& c) {
        EXPECT_TRUE(c.canEditName);
        nameShownAfter = c.editName();
        // Cancelling the properties does not take back the rename, which was applied as soon as
        // the name was accepted.
        return false;
    });
    Menu("properties");
    EXPECT_EQ(ui.editNameRefusals, (std::vector<std::string>{"Please enter the new object name.",
                                                             "Instance number already used."}));
    EXPECT_EQ(crate.name, "Crate-05");
    EXPECT_EQ(nameShownAfter, "Crate-05");
    EXPECT_TRUE(level.LevelModified) << "a rename is the user's work";

    // Cancelling the name dialog gives back the name the object already has.
    ui.editNames = {std::nullopt};
    EXPECT_EQ(questions.EditPrimaryName(), "Crate-05");
}

TEST_F(ViewerDialogs, GotoAsksThePositionUnderItsCaptionAndCancelStaysPut) {
    session.viewer.ViewerPosition = {1, 0, 0};
    ui.positions.push_back(std::nullopt);
    EXPECT_EQ(Menu("goto").status, EditResult::Status::Cancelled);
    EXPECT_EQ(session.viewer.ViewerPosition, (Vec3{1, 0, 0}));
    ui.positions.push_back(Vec3{10, -20, 5.5f});
    Menu("goto");
    EXPECT_EQ(session.viewer.ViewerPosition, (Vec3{10, -20, 5.5f}));
    EXPECT_EQ(ui.positionCaptions, (std::vector<std::string>{"Viewer Position", "Viewer Position"}));
    EXPECT_FALSE(level.LevelModified);
}

TEST_F(ViewerDialogs, ImportAsksForTheFileItsMeshAndANameWithTheFileKeptWhenTheNameIsTaken) {
    ASSERT_TRUE(test::LoadSmallDemo(session));
    test::TempDir dir;
    const Instance* crate = FindInstanceByName(level, "Crate-01");
    const Instance* tree = FindInstanceByName(level, "Tree-05");
    ASSERT_TRUE(crate && tree);
    const std::string file = dir.File("two.glb");
    // The exporter makes the input from two demo objects, so the file has two meshes and the
    // import must ask which one is meant.
    std::string error;
    ASSERT_TRUE(ExportGltf(level, {crate->id, tree->id}, file, {}, &error)) << error;

    ui.files = {file};
    // The second mesh, the tree's. An import that ignored the answer would bring in the crate,
    // which the face count below would tell if the two differ.
    ui.choiceAnswers = {1};
    ui.namePrompts = {std::string("Crate-01"), std::string("Chest")};
    const EditResult result = Menu("import-gltf");
    ASSERT_EQ(result.status, EditResult::Status::Done) << result.refusal.text;
    ASSERT_EQ(ui.choicesShown.size(), 1u);
    const std::vector<std::string> meshes = {crate->model->name, tree->model->name};
    EXPECT_EQ(ui.choicesShown[0].choices, meshes);
    // The chosen mesh's name first, then the refused name again, the note each time.
    EXPECT_EQ(ui.namePromptTexts, (std::vector<std::string>{tree->model->name, "Crate-01"}));
    EXPECT_NE(ui.namePromptNotes[0].find("cannot be undone"), std::string::npos);
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages[0].text, "Instance with that name already exists, please enter another name");
    const Instance* chest = FindInstanceByName(level, "Chest");
    ASSERT_NE(chest, nullptr);
    EXPECT_EQ(chest->model->faces.size(), tree->model->faces.size());
    EXPECT_EQ(session.selection.PrimarySelection, chest->id);
    EXPECT_EQ(session.settings.Get(setting::kRecentGLTF), file);

    // A file that is no glTF: its reason in a box, no name asked, nothing changed.
    ui.messages.clear();
    const std::string bad = dir.File("bad.glb");
    test::WriteBytes(bad, {'n', 'o', 't', ' ', 'g', 'l', 'T', 'F'});
    ui.files = {bad};
    // Counted after the successful import, so the mesh it added is part of the number.
    const size_t models = level.models.size();
    EXPECT_TRUE(Menu("import-gltf").Refused());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].text.find(bad), std::string::npos) << ui.messages[0].text;
    // Still the two prompts of the first import.
    EXPECT_EQ(ui.namePromptTexts.size(), 2u);
    EXPECT_EQ(level.models.size(), models);

    // Cancelling the file dialog cancels the import.
    ui.files = {""};
    EXPECT_EQ(Menu("import-gltf").status, EditResult::Status::Cancelled);
}

}  // namespace
}  // namespace korvex::shell
