#include "platform/MessageBoxes.h"

#include <algorithm>

#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
// Needs the declarations of <wx/msgdlg.h> before it.
#include <wx/generic/msgdlgg.h>

#include "level/LevelFiles.h"
#include "platform/MessageText.h"
#include "platform/WxText.h"

namespace korvex::platform {

namespace {

int gModalDepth = 0;

// The toolkit's generic box, which lays the text out as it is written. A box without owner
// must say so once its window exists (the box makes it when shown), or the toolkit would give
// it the main window as its owner after all.
class MessageBox final : public wxGenericMessageDialog {
public:
    using wxGenericMessageDialog::wxGenericMessageDialog;

protected:
    void AddMessageDialogCheckBox(wxSizer*) override {
        if (!GetParent()) SetWindowStyleFlag(GetWindowStyleFlag() | wxDIALOG_NO_PARENT);
    }
};

long IconStyle(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return wxICON_INFORMATION;
        case MessageIcon::Warning:
            return wxICON_WARNING;
        case MessageIcon::Error:
            return wxICON_ERROR;
        case MessageIcon::Question:
            return wxICON_QUESTION;
        case MessageIcon::None:
            break;
    }
    // No icon flag at all: the box below would take wxICON_NONE for an error icon.
    return 0;
}

}  // namespace

ModalScope::ModalScope() {
    ++gModalDepth;
}
ModalScope::~ModalScope() {
    --gModalDepth;
}
bool ModalScope::Active() {
    return gModalDepth > 0;
}

MessageAnswer ShowMessageBox(wxWindow* owner, const std::string& text, const std::string& caption,
                             MessageButtons buttons, MessageIcon icon) {
    long style = IconStyle(icon) | wxCENTRE;
    // Without this the toolkit would give an ownerless box the main window as its owner.
    if (!owner) style |= wxDIALOG_NO_PARENT;
    switch (buttons) {
        case MessageButtons::Ok:
            style |= wxOK;
            break;
        case MessageButtons::OkCancel:
        case MessageButtons::RetryCancel:
            style |= wxOK | wxCANCEL;
            break;
        case MessageButtons::YesNo:
            style |= wxYES_NO;
            break;
        case MessageButtons::YesNoCancel:
            style |= wxYES_NO | wxCANCEL;
            break;
    }
    // The box lays the text out as written: this toolkit's own box would wrap every line at
    // its fixed width, breaking lines that already end where the text wants them to. Only a
    // line wider than most of the screen is broken, at blanks.
    const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    wxScreenDC dc;
    dc.SetFont(font);
    const int display = owner ? wxDisplay::GetFromWindow(owner) : 0;
    const int screen = wxDisplay(display >= 0 ? display : 0).GetClientArea().width;
    const int maxWidth = std::max(400, screen * 5 / 8);
    const std::string laidOut = BreakLongLines(
        text, maxWidth, [&dc](std::string_view line) { return dc.GetTextExtent(ToWx(std::string(line))).x; });
    ModalScope modal;
    MessageBox box(owner, ToWx(laidOut), ToWx(caption), style);
    if (buttons == MessageButtons::RetryCancel) box.SetOKCancelLabels("&Retry", "Cancel");
    // Esc and the title-bar close of a question without Cancel answer No, never Yes.
    if (buttons == MessageButtons::YesNo) box.SetEscapeId(wxID_NO);
    switch (box.ShowModal()) {
        case wxID_OK:
            return buttons == MessageButtons::RetryCancel ? MessageAnswer::Retry : MessageAnswer::Ok;
        case wxID_YES:
            return MessageAnswer::Yes;
        case wxID_NO:
            return MessageAnswer::No;
        default:
            return buttons == MessageButtons::Ok ? MessageAnswer::Ok : MessageAnswer::Cancel;
    }
}

namespace {

std::string RunFileDialog(wxWindow* owner, const std::string& initialDirectory,
                          const std::string& defaultName, const std::string& title, const FileFilter& filter,
                          long style) {
    std::string directory;
    if (!initialDirectory.empty() && DirectoryExists(initialDirectory))
        directory = ResolvePath(initialDirectory);
    const wxString wildcard = ToWx(filter.name) + " (" + ToWx(filter.pattern) + ")|" + ToWx(filter.pattern);
    ModalScope modal;
    wxFileDialog dialog(owner, ToWx(title), ToWx(directory), ToWx(defaultName), wildcard, style);
    if (dialog.ShowModal() != wxID_OK) return {};
    return FromWx(dialog.GetPath());
}

}  // namespace

std::string ChooseFile(wxWindow* owner, const std::string& initialDirectory, const std::string& defaultName,
                       const std::string& title, const FileFilter& filter) {
    return RunFileDialog(owner, initialDirectory, defaultName, title, filter,
                         wxFD_OPEN | wxFD_FILE_MUST_EXIST);
}

std::string ChooseSaveFile(wxWindow* owner, const std::string& initialDirectory,
                           const std::string& defaultName, const std::string& title,
                           const FileFilter& filter) {
    return RunFileDialog(owner, initialDirectory, defaultName, title, filter,
                         wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
}

}  // namespace korvex::platform
