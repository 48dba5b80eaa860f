#pragma once
// The modal "Level Load Options" and "About" dialogs.

#include "ui/UiServices.h"

class wxWindow;

namespace korvex::shell {

// Shows the choice, lets the user edit it; true on OK (choice then holds the dialog's
// state, detailText the list's shown text), false on Cancel or the title-bar close.
bool RunLoadOptionsDialog(wxWindow* owner, LoadOptionsChoice& choice);

void RunAboutDialog(wxWindow* owner);

}  // namespace korvex::shell
