#include "platform/MessageBoxes.h"

#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "level/LevelFiles.h"
#include "platform/WxText.h"

namespace korvex::platform {

namespace {

int gModalDepth = 0;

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
    return wxICON_NONE;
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

MessageIcon IconForCaption(const std::string& caption) {
    if (caption == "ERROR" || caption == "WARNING" || caption == "Close Level Confirmation" ||
        caption == "Delete Meshes Confirmation" || caption == "Rilo GL")
        return MessageIcon::Warning;
    if (caption == "SHUTDOWN ERROR") return MessageIcon::Information;
    if (caption == "Korvex.exe - Application Error") return MessageIcon::Error;
    return MessageIcon::None;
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
    ModalScope modal;
    wxMessageDialog box(owner, ToWx(text), ToWx(caption), style);
    if (buttons == MessageButtons::RetryCancel) box.SetOKCancelLabels("&Retry", "Cancel");
#ifdef __WXGTK__
    // This toolkit leaves the box untitled when the caption equals its own default caption
    // ("Message"), so the title is set once more when the box is up. The box's own SetTitle
    // would only store the caption again.
    box.CallAfter([&box, title = ToWx(caption)] {
        if (box.GetHandle()) box.wxTopLevelWindow::SetTitle(title);
    });
#endif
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
