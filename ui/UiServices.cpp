#include "ui/UiServices.h"

#include "ui/Version.h"

namespace korvex {

void ShowMessage(UiServices& ui, const std::string& text) {
    ui.ShowMessageBox(text, kProgramName, MessageButtons::Ok);
}

}  // namespace korvex
