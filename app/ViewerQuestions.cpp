/*
 * Answers the questions of edit commands by running the program's dialogs, and shows the commands'
 * results as boxes and status text. AskInput picks the dialog by the kind of input and returns the
 * answer as a list of words; nullopt means no answer, such as a cancelled dialog, while an empty
 * list means there was nothing to ask. EditPrimaryName runs the rename through the controller with
 * this object as the questioner, so questions raised by that command come back here.
 */
#include "app/ViewerQuestions.h"

#include "edit/EditCommands.h"
#include "edit/InstanceProperties.h"
#include "export/ExportFiles.h"
#include "import/GltfMesh.h"
#include "level/LevelDatabase.h"
#include "level/Settings.h"
#include "ui/UiServices.h"

namespace korvex::shell {

void ViewerQuestions::Tell(const EditMessage& message) {
    UiServices& ui = controller_.session().ui;
    if (message.console)
        ui.ShowConsoleMessageBox(message.text, message.caption, MessageButtons::Ok);
    else
        ui.ShowMessageBox(message.text, message.caption, MessageButtons::Ok);
}

bool ViewerQuestions::Confirm(const EditMessage& question) {
    return controller_.session().ui.ShowMessageBox(question.text, question.caption, MessageButtons::YesNo) ==
           MessageAnswer::Yes;
}

std::optional<std::vector<std::string>> ViewerQuestions::AskInput(const EditQuestion& question) {
    switch (question.input) {
        case EditQuestion::Input::Name: {
            std::string text = question.proposal;
            if (!controller_.session().ui.RunNamePromptDialog(text, {})) return std::nullopt;
            return std::vector<std::string>{text};
        }
        case EditQuestion::Input::Properties:
            return AskProperties();
        case EditQuestion::Input::Position:
            return AskPosition();
        case EditQuestion::Input::ImportFile:
            return AskImport(question);
        case EditQuestion::Input::None:
            break;
    }
    return std::vector<std::string>{};
}

std::optional<std::vector<std::string>> ViewerQuestions::AskProperties() {
    Session& session = controller_.session();
    const Instance* primary = session.level.Find(session.selection.PrimarySelection);
    if (!primary) return std::nullopt;
    const PlacementValues shown = PlacementValuesOf(*primary);
    InstancePropertiesChoice choice;
    // With several instances selected the name is a fixed placeholder and cannot be edited, while
    // the placement shown is still that of the primary one.
    const bool single = session.selection.SelectionSet.size() == 1;
    choice.name = single ? primary->name : "<multiple selected>";
    choice.canEditName = single;
    choice.editName = [this] { return EditPrimaryName(); };
    for (int i = 0; i < 3; ++i) {
        // The index walks x, y, z from the address of x, so both vectors must keep these members
        // adjacent and in that order.
        choice.position[i] = (&shown.position.x)[i];
        choice.rotation[i] = (&shown.rotationDegrees.x)[i];
    }
    choice.scale = shown.scale;
    if (!session.ui.RunInstancePropertiesDialog(choice)) return std::nullopt;
    // Seven words in a fixed order: position x, y, z, then rotation x, y, z in degrees, then the
    // scale.
    std::vector<std::string> words;
    for (float v : choice.position) words.push_back(FloatWord(v));
    for (float v : choice.rotation) words.push_back(FloatWord(v));
    words.push_back(FloatWord(choice.scale));
    return words;
}

std::optional<std::vector<std::string>> ViewerQuestions::AskPosition() {
    Session& session = controller_.session();
    const Vec3& eye = session.viewer.ViewerPosition;
    // The dialog works on a copy. The viewer is not moved here; the three coordinates only go back
    // as words.
    float position[3] = {eye.x, eye.y, eye.z};
    if (!session.ui.RunPositionDialog("Viewer Position", position)) return std::nullopt;
    return std::vector<std::string>{FloatWord(position[0]), FloatWord(position[1]), FloatWord(position[2])};
}

std::optional<std::vector<std::string>> ViewerQuestions::AskImport(const EditQuestion& question) {
    Session& session = controller_.session();
    UiServices& ui = session.ui;
    // A refused name is asked for again, for the same file and mesh.
    std::vector<std::string> words = question.refusedAnswer;
    std::string name = question.proposal;
    // A refused answer already holds the path at index 0 and the name at index 1, so the file and
    // mesh steps are skipped and only the name is asked for again.
    if (words.size() < 2) {
        const std::string folder = ExportDialogFolder(
            session.level, session.settings.Get(setting::kRecentGLTF), setting::kRecentGLTF.defaultValue);
        const std::string path =
            ui.ChooseFile(folder, "", "Import mesh from glTF", FileFilter{"glTF files", "*.glb;*.gltf"});
        if (path.empty()) return std::nullopt;
        // Stored as soon as a file is picked, so the path is remembered even when the user cancels
        // a later step.
        session.settings.Set(setting::kRecentGLTF, path);
        std::vector<std::string> meshes;
        std::string error;
        // A file that cannot be read: the import says why.
        if (!ListGltfMeshes(path, meshes, error) || meshes.empty()) return std::vector<std::string>{path, ""};
        size_t chosen = 0;
        // A single mesh is taken without asking, as chosen stays 0.
        if (meshes.size() > 1 &&
            !ui.RunChoiceDialog("Import mesh from glTF",
                                "The file holds several meshes. Mesh to import:", meshes, chosen))
            return std::nullopt;
        words = {path, meshes[chosen]};
        // With meshes A and B in the file and B chosen, the words become path, B, --mesh, B. The
        // name prompt below replaces only the second word, so the last one still names the mesh as
        // the file knows it.
        if (meshes.size() > 1) words.insert(words.end(), {"--mesh", meshes[chosen]});
        name = meshes[chosen];
    }
    if (!ui.RunNamePromptDialog(name, "Note: the import cannot be undone.")) return std::nullopt;
    words[1] = name;
    return words;
}

std::string ViewerQuestions::EditPrimaryName() {
    Session& session = controller_.session();
    const Instance* primary = session.level.Find(session.selection.PrimarySelection);
    if (!primary) return {};
    // The id is kept because the rename changes the level while the dialog is open; the instance
    // is looked up afresh afterwards, and the result is empty if it is gone.
    const InstanceId id = primary->id;
    const EditCommand* rename = FindEditCommand({"rename"});
    session.ui.RunEditNameDialog(primary->name, [this, rename](const std::string& text) -> std::string {
        const EditResult result = controller_.Run(*rename, {text}, *this);
        // The refusal's text goes back to the dialog to be explained there; an empty string means
        // the name was not refused.
        return result.Refused() ? result.refusal.text : std::string();
    });
    const Instance* after = session.level.Find(id);
    return after ? after->name : std::string();
}

void ViewerQuestions::Show(const EditResult& result) {
    // A refusal without text gets no box. Notes are shown whether or not the command was refused.
    if (result.Refused() && !result.refusal.text.empty()) Tell(result.refusal);
    for (const EditMessage& note : result.notes) Tell(note);
    if (result.status == EditResult::Status::NothingToDo && result.statusText)
        controller_.session().status.Flash(result.reason);
}

}  // namespace korvex::shell
