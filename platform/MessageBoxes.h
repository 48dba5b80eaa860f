#pragma once
// Modal message boxes and the open-file dialog, in the level editor's own terms.

#include <string>

#include "platform/MessageText.h"
#include "ui/UiServices.h"

class wxWindow;

namespace korvex::platform {

// owner may be null (a box without owner). The box always carries the caption as its title.
MessageAnswer ShowMessageBox(wxWindow* owner, const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon);

// An open-file dialog: the default name filled in, the filter's pattern selected (letter case
// does not matter), the file required to exist. Empty when cancelled. initialDirectory may
// be a Windows-style path; it is resolved against the disk first and dropped if it names no
// directory.
std::string ChooseFile(wxWindow* owner, const std::string& initialDirectory, const std::string& defaultName,
                       const std::string& title, const FileFilter& filter);

// A save-file dialog: the proposed name filled in, the filter's pattern selected, the chosen
// file's directory required to exist and a prompt before an existing file is replaced. Empty
// when cancelled. initialDirectory is resolved as for ChooseFile.
std::string ChooseSaveFile(wxWindow* owner, const std::string& initialDirectory,
                           const std::string& defaultName, const std::string& title,
                           const FileFilter& filter);

// Counts the modal loops that are running; the main loop's idle pass does nothing inside one.
class ModalScope {
public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;
    static bool Active();
};

}  // namespace korvex::platform
