#pragma once
// The viewer's side of the edit commands: their questions asked in the program's dialogs, and
// their results shown as the boxes and status texts the user knows. Window-free: it speaks
// through the UI services.

#include <optional>
#include <string>
#include <vector>

#include "edit/EditController.h"
#include "edit/EditResult.h"

namespace korvex {
struct Session;
}

namespace korvex::shell {

class ViewerQuestions final : public EditQuestions {
public:
    explicit ViewerQuestions(EditController& controller) : controller_(controller) {}

    void Tell(const EditMessage& message) override;
    bool Confirm(const EditMessage& question) override;
    std::optional<std::vector<std::string>> AskInput(const EditQuestion& question) override;

    // The "Edit Name" dialog for the primary instance: each OK runs the rename, a refused name
    // is explained and the dialog stays open. The name the instance has afterwards.
    std::string EditPrimaryName();

    // A command's result for the user: a refusal in its box, the notes in theirs, a reason meant
    // for the status line there.
    void Show(const EditResult& result);

private:
    std::optional<std::vector<std::string>> AskProperties();
    std::optional<std::vector<std::string>> AskPosition();
    // The glTF file, its mesh when it holds several, then the name prompt.
    std::optional<std::vector<std::string>> AskImport(const EditQuestion& question);

    EditController& controller_;
};

}  // namespace korvex::shell
