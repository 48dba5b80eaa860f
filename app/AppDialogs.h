#pragma once
// The modal "Level Load Options", "Export 3DS Options", "Instance Properties", "Position",
// "Edit Name" and "About" dialogs.

#include "ui/UiServices.h"

class wxWindow;

namespace korvex::shell {

// Shows the choice, lets the user edit it; true on OK (choice then holds the dialog's
// state, detailText the list's shown text), false on Cancel or the title-bar close.
bool RunLoadOptionsDialog(wxWindow* owner, LoadOptionsChoice& choice);

void RunAboutDialog(wxWindow* owner);

// The six check boxes of the 3DS export's options, the full-texture-names box enabled only
// while short names are ticked. True on OK with the boxes in choice.
bool RunExport3dsOptionsDialog(wxWindow* owner, Export3dsOptionsChoice& choice);

// The values of the primary selection in seven fields ("%.2f"), its name and the "Edit name"
// button; OK only when every field starts with a number ("Please enter numeric values"
// otherwise, and the dialog stays open). True on OK with the typed values in choice.
bool RunInstancePropertiesDialog(wxWindow* owner, InstancePropertiesChoice& choice);

// The three fields of a position ("%.2f") under the caption; OK only when each starts with a
// number. True on OK with the typed values in position.
bool RunPositionDialog(wxWindow* owner, const std::string& caption, float (&position)[3]);

// The name prompt: "Instance name:" over a box of at most 255 characters filled with text, all
// of it selected. True on OK with the box's text in text.
bool RunNamePromptDialog(wxWindow* owner, std::string& text, const std::string& note);
bool RunChoiceDialog(wxWindow* owner, const std::string& caption, const std::string& prompt,
                     const std::vector<std::string>& choices, size_t& chosen);

// The rename dialog: OK hands the text to rename; a refusal is shown as a warning owned by
// warningOwner and the dialog stays open. True when renamed.
bool RunEditNameDialog(wxWindow* owner, wxWindow* warningOwner, const std::string& name,
                       const std::function<std::string(const std::string&)>& rename);

}  // namespace korvex::shell
