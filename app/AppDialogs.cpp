/*
 * Builds the modal dialogs from wxWidgets controls, runs them and hands the result back to the
 * caller. The option and value dialogs fill their controls from the caller's data, lay them out,
 * show themselves, and copy the controls back only after OK, so Cancel leaves the data passed in
 * as it was. Small helpers add the button row, make Enter act as OK, wrap long check box texts and
 * hold a dialog open until its fields are numbers. Dialogs live on the stack and own their
 * controls, so control pointers are valid only until the function returns.
 */
#include "app/AppDialogs.h"

#include <wx/arrstr.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <optional>
#include <vector>

#include "edit/InstanceProperties.h"
#include "platform/MessageBoxes.h"
#include "platform/WxText.h"

namespace korvex::shell {

namespace {

// Control ids of the dialog resources, kept so that the dialogs read as their resources do.
enum : int {
    // Some numbers occur twice, which a plain enum allows: 1007 is the texture detail list in one
    // dialog and the third rotation field in another, and 1035 is a label in one and a text box in
    // another. An id has to be unique only among the controls of one dialog, so look at the whole
    // dialog before reusing one.
    kIdTextureDetail = 1007,
    kIdExtractBumpmaps = 1010,
    kIdCenterObjects = 1020,
    kIdShortNames = 1027,
    kIdValues = 1036,
    kIdTextureNames = 1037,
    kIdGeomType = 1038,
    kIdCompression = 1009,
    kIdBumpmaps = 1011,
    kIdNonVisible = 1021,
    kIdHighResTerrain = 1024,
    kIdAboutLabel = 1025,
    kIdEditName = 1000,
    kIdPositionX = 1032,
    kIdPositionY = 1004,
    kIdPositionZ = 1005,
    kIdRotationX = 1033,
    kIdRotationY = 1006,
    kIdRotationZ = 1007,
    kIdScale = 1034,
    kIdNameLabel = 1035,
    kIdNameBox = 1035,
    kIdNewNameBox = 1003,
};

constexpr int kNameChars = 255;  // what the name prompt's box takes

// The stretch spacer takes the free width and pushes the buttons to the right. Their standard ids
// let wxDialog close itself with wxID_OK or wxID_CANCEL, unless a handler bound to the dialog
// takes the click first. OK gets the focus here, so a dialog that wants it in a text box must move
// it after this call.
wxSizer* OkCancel(wxDialog* dialog, bool withCancel) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddStretchSpacer();
    auto* ok = new wxButton(dialog, wxID_OK, "OK");
    ok->SetDefault();
    ok->SetFocus();
    row->Add(ok, 0, wxALL, 4);
    if (withCancel) row->Add(new wxButton(dialog, wxID_CANCEL, "Cancel"), 0, wxALL, 4);
    return row;
}

// Enter presses the default button unless a push button has the focus (that one then takes
// it). On this toolkit Enter would otherwise open a focused list or tick a focused check box.
void PressOkOnEnter(wxDialog& dialog) {
    // The hook sees a key before the focused control does, which is what lets it override lists
    // and check boxes. The reference to the dialog stays valid because the handler is bound to
    // that same dialog.
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& e) {
        const int key = e.GetKeyCode();
        wxWindow* ok = dialog.FindWindow(wxID_OK);
        if ((key != WXK_RETURN && key != WXK_NUMPAD_ENTER) || e.HasAnyModifiers() || !ok ||
            wxDynamicCast(wxWindow::FindFocus(), wxButton)) {
            // Skip hands the key on to the normal handling; without it the controls would receive
            // no keys at all.
            e.Skip();
            return;
        }
        // The click is sent through the OK button and, being a command event, travels up to the
        // dialog, so a handler bound there for wxID_OK runs just as for a mouse click. Ending the
        // dialog directly here would bypass the checks in CloseOnNumbers and the rename dialog.
        wxCommandEvent press(wxEVT_BUTTON, wxID_OK);
        press.SetEventObject(ok);
        ok->ProcessWindowEvent(press);
    });
}

// Breaks the box's text at the last blank that lets the first line fit into width pixels
// (the indicator included); the rest is the second line.
void WrapOnTwoLines(wxCheckBox& box, int width) {
    const wxString text = box.GetLabel();
    // What the best size has beyond the text is the tick box and its gap: a best width of 220 with
    // a text of 200 gives 20. The & of a mnemonic is stripped before measuring because it is not
    // drawn.
    const int indicator = box.GetBestSize().x - box.GetTextExtent(wxStripMenuCodes(text)).x;
    size_t cut = wxString::npos;
    // The first blank is taken whatever its width, later ones only while the text before them
    // fits. With "aa bb cc" and room for "aa bb", cut goes from 2 to 5 and the label becomes "aa
    // bb" over "cc". A text that would fit whole is still broken at its last blank.
    for (size_t at = text.find(' '); at != wxString::npos; at = text.find(' ', at + 1)) {
        if (cut != wxString::npos &&
            indicator + box.GetTextExtent(wxStripMenuCodes(text.substr(0, at))).x > width)
            break;
        cut = at;
    }
    if (cut == wxString::npos) return;
    box.SetLabel(text.substr(0, cut) + "\n" + text.substr(cut + 1));
}

// Breaks the box's text at blanks into as many lines as it takes for each to fit into width
// pixels (the indicator included).
void WrapToWidth(wxCheckBox& box, int width) {
    const wxString text = box.GetLabel();
    const int indicator = box.GetBestSize().x - box.GetTextExtent(wxStripMenuCodes(text)).x;
    wxString out, line;
    // The '\0' turns off the escape character of wxSplit, so a backslash in the text stays as it
    // is.
    for (const wxString& word : wxSplit(text, ' ', '\0')) {
        const wxString longer = line.empty() ? word : line + " " + word;
        // An empty line accepts any word, so a word wider than the limit gets a line to itself and
        // is not cut.
        if (!line.empty() && indicator + box.GetTextExtent(wxStripMenuCodes(longer)).x > width) {
            out += line + "\n";
            line = word;
        } else {
            line = longer;
        }
    }
    // The loop writes a line out only when the next word overflows it, so the last line is still
    // waiting here.
    box.SetLabel(out + line);
}

// OK reads every field as a number into typed and closes the dialog; a field that does not start
// with one keeps it open with "Please enter numeric values".
void CloseOnNumbers(wxDialog& dialog, const std::vector<wxTextCtrl*>& fields, float* typed) {
    // A handler bound at run time comes before wxDialog's own OK handling, and as it does not call
    // Skip, OK closes the dialog only through EndModal. The field pointers are copied, but typed
    // is kept as a bare pointer: it needs room for one number per field and must stay alive until
    // ShowModal returns.
    dialog.Bind(
        wxEVT_BUTTON,
        [&dialog, fields, typed](wxCommandEvent&) {
            for (size_t i = 0; i < fields.size(); ++i) {
                const std::optional<float> v = ScanNumber(platform::FromWx(fields[i]->GetValue()));
                if (!v) {
                    platform::ShowMessageBox(&dialog, "Please enter numeric values", "Edit Box",
                                             MessageButtons::Ok, platform::MessageIcon::None);
                    return;
                }
                // After a failed pass typed may hold just the first few numbers. Callers therefore
                // read it only after wxID_OK, which needs one pass that has filled every entry.
                typed[i] = *v;
            }
            dialog.EndModal(wxID_OK);
        },
        wxID_OK);
}

}  // namespace

bool RunLoadOptionsDialog(wxWindow* owner, LoadOptionsChoice& choice) {
    wxDialog dialog(owner, wxID_ANY, "Level Load Options");
    auto* top = new wxBoxSizer(wxVERTICAL);

    auto* detailRow = new wxBoxSizer(wxHORIZONTAL);
    auto* detail = new wxChoice(&dialog, kIdTextureDetail);
    for (const char* text : LoadOptionsChoice::kDetailTexts) detail->Append(text);
    // An index outside 0 to 3 selects entry 1, and OK then stores whatever is selected.
    detail->SetSelection(choice.detailIndex >= 0 && choice.detailIndex < 4 ? choice.detailIndex : 1);
    detailRow->Add(detail, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
    detailRow->Add(
        new wxStaticText(&dialog, wxID_ANY,
                         "Texture Detail. For Max detail recommend at least 384Mb RAM, 64Mb video"),
        0, wxALIGN_CENTER_VERTICAL);
    top->Add(detailRow, 0, wxALL, 8);

    // Each call adds its box below the previous one, so the order of the calls is the order on
    // screen.
    auto box = [&](int id, const char* text, bool value) {
        auto* b = new wxCheckBox(&dialog, id, text);
        b->SetValue(value);
        top->Add(b, 0, wxLEFT | wxRIGHT | wxTOP, 8);
        return b;
    };
    wxCheckBox* highRes =
        box(kIdHighResTerrain, "Use high resolution terrain textures (slower)", choice.highResTerrain);
    // Without support the box is shown clear and disabled, even if compressedTextures is set.
    wxCheckBox* compression = box(kIdCompression, "Use OpenGL texture compression if available.",
                                  choice.compressionSupported && choice.compressedTextures);
    compression->Enable(choice.compressionSupported);
    wxCheckBox* bumps =
        box(kIdBumpmaps, "Load Bumpmaps (see help for usage instructions)", choice.loadBumpmaps);
    wxCheckBox* all = box(kIdNonVisible,
                          "Load &non-visible objects (can uncheck if just viewing level and not editing it, "
                          "level will load faster)",
                          choice.loadAllInsts);
    // The layout follows the desktop's font; the long box text takes two lines, broken where
    // the dialog's 259 dialog units (less 7-unit margins) put the break in that font.
    WrapOnTwoLines(*all, dialog.ConvertDialogToPixels(wxSize(259 - 2 * 7, 0)).x);

    top->Add(OkCancel(&dialog, true), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(top);
    dialog.CentreOnParent();
    PressOkOnEnter(dialog);

    platform::ModalScope modal;
    if (dialog.ShowModal() != wxID_OK) return false;
    choice.detailIndex = detail->GetSelection();
    choice.detailText = platform::FromWx(detail->GetStringSelection());
    choice.highResTerrain = highRes->GetValue();
    // A box without support was cleared only for display; copying it back would overwrite the
    // stored setting with false.
    if (choice.compressionSupported) choice.compressedTextures = compression->GetValue();
    choice.loadBumpmaps = bumps->GetValue();
    choice.loadAllInsts = all->GetValue();
    return true;
}

bool RunExport3dsOptionsDialog(wxWindow* owner, Export3dsOptionsChoice& choice) {
    wxDialog dialog(owner, wxID_ANY, "Export 3DS Options");
    auto* top = new wxBoxSizer(wxVERTICAL);
    // The long texts wrap at the dialog's 286 dialog units less its margins, as in the resource.
    const int wrap = dialog.ConvertDialogToPixels(wxSize(286 - 2 * 7, 0)).x;
    // Wrapping comes before the sizer is fitted, so that the dialog's height is measured with the
    // line breaks in place.
    auto box = [&](int id, const char* text, bool value) {
        auto* b = new wxCheckBox(&dialog, id, text);
        b->SetValue(value);
        WrapToWidth(*b, wrap);
        top->Add(b, 0, wxLEFT | wxRIGHT | wxTOP, 8);
        return b;
    };
    wxCheckBox* center =
        box(kIdCenterObjects, "Center objects around (0,0,0) instead of actual in-game coordinates",
            choice.centerObjects);
    wxCheckBox* values = box(kIdValues, "Export values in a .values.txt file", choice.values);
    wxCheckBox* shortNames =
        box(kIdShortNames,
            "Use short names in .3ds file. Limits object and texture names to 12 characters "
            "(required by 3DS MAX), and writes out original names in a .names.txt file. "
            "Uncheck this for other modelling programs, including Fendral.",
            choice.shortNames);
    wxCheckBox* textureNames =
        box(kIdTextureNames,
            "Use full texture names for .bmp files. If disabled, texture names will match those in the .3ds "
            "file. If enabled, the .names.txt file must be used to convert texture names in the .3ds file to "
            "actual texture names.",
            choice.textureNames);
    wxCheckBox* geomType =
        box(kIdGeomType, "Add \"ext_GeometryType\" value to exported objects, useful for Fendral importing",
            choice.extractGeomType);
    wxCheckBox* bumps = box(kIdExtractBumpmaps, "Extract Bumpmaps (low quality)", choice.bumpmaps);
    textureNames->Enable(shortNames->GetValue());
    // The full-texture-names box keeps its tick while disabled, and OK returns that tick, so
    // textureNames can be true while shortNames is false.
    shortNames->Bind(wxEVT_CHECKBOX, [textureNames, shortNames](wxCommandEvent&) {
        textureNames->Enable(shortNames->GetValue());
    });

    top->Add(OkCancel(&dialog, true), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(top);
    dialog.CentreOnParent();
    PressOkOnEnter(dialog);

    platform::ModalScope modal;
    if (dialog.ShowModal() != wxID_OK) return false;
    choice.centerObjects = center->GetValue();
    choice.shortNames = shortNames->GetValue();
    choice.textureNames = textureNames->GetValue();
    choice.values = values->GetValue();
    choice.bumpmaps = bumps->GetValue();
    choice.extractGeomType = geomType->GetValue();
    return true;
}

void RunAboutDialog(wxWindow* owner) {
    wxDialog dialog(owner, wxID_ANY, "About");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* label = new wxStaticText(&dialog, kIdAboutLabel, "Korvex\nThe Quenmire Level Editor",
                                   wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
    // The 14 is a height in pixels; a width of 0 leaves the width to the font.
    label->SetFont(wxFont(wxFontInfo(wxSize(0, 14)).FaceName("Arial").Bold()));
    top->Add(label, 0, wxALL | wxALIGN_CENTRE_HORIZONTAL, 12);
    top->Add(OkCancel(&dialog, false), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(top);
    // The minimum is set after the first fit, so Fit runs again to apply it when the content is
    // smaller than 200 by 63 dialog units.
    dialog.SetMinSize(dialog.ConvertDialogToPixels(wxSize(200, 63)));
    dialog.Fit();
    dialog.CentreOnParent();
    platform::ModalScope modal;
    dialog.ShowModal();
}

bool RunInstancePropertiesDialog(wxWindow* owner, InstancePropertiesChoice& choice) {
    wxDialog dialog(owner, wxID_ANY, "Instance Properties");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* nameRow = new wxBoxSizer(wxHORIZONTAL);
    nameRow->Add(new wxStaticText(&dialog, wxID_ANY, "Name:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* name = new wxStaticText(&dialog, kIdNameLabel, platform::ToWx(choice.name));
    nameRow->Add(name, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    auto* editName = new wxButton(&dialog, kIdEditName, "Edit name");
    // Both conditions are needed, since calling an empty std::function throws
    // std::bad_function_call.
    editName->Enable(choice.canEditName && static_cast<bool>(choice.editName));
    nameRow->Add(editName, 0, wxALIGN_CENTER_VERTICAL);
    top->Add(nameRow, 0, wxEXPAND | wxALL, 8);

    auto* grid = new wxFlexGridSizer(4, 4, 4);
    std::vector<wxTextCtrl*> fields;
    // Fields are also appended to one list, so the order of the row calls fixes the indices in
    // typed: position 0 to 2, rotation 3 to 5, scale 6. A new row must be matched by the size of
    // typed and the copying after OK.
    auto row = [&](const char* label, std::initializer_list<int> ids, const float* values) {
        grid->Add(new wxStaticText(&dialog, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        size_t i = 0;
        for (int id : ids) {
            // The text is all that OK reads back, so 1.23456 is shown as 1.23 and returns as 1.23
            // even if the field was not touched.
            auto* field = new wxTextCtrl(&dialog, id, wxString::Format("%.2f", values[i++]));
            fields.push_back(field);
            grid->Add(field, 0);
        }
        // The grid fills cell by cell in four columns, so a short row needs spacers. Scale has a
        // label and one field and gets two; without them a row added below it would start in the
        // third column.
        for (; i < 3; ++i) grid->AddSpacer(0);
    };
    row("Position:", {kIdPositionX, kIdPositionY, kIdPositionZ}, choice.position);
    row("Rotation:", {kIdRotationX, kIdRotationY, kIdRotationZ}, choice.rotation);
    row("Scale:", {kIdScale}, &choice.scale);
    top->Add(grid, 0, wxLEFT | wxRIGHT, 8);
    top->Add(OkCancel(&dialog, true), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(top);
    dialog.CentreOnParent();
    PressOkOnEnter(dialog);

    // The callback runs as soon as the button is pressed and does not wait for OK. The text it
    // returns replaces the label, and Layout then arranges the row for the new length.
    editName->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        name->SetLabel(platform::ToWx(choice.editName()));
        dialog.Layout();
    });
    float typed[7] = {};
    CloseOnNumbers(dialog, fields, typed);

    platform::ModalScope modal;
    if (dialog.ShowModal() != wxID_OK) return false;
    for (int i = 0; i < 3; ++i) {
        choice.position[i] = typed[i];
        choice.rotation[i] = typed[3 + i];
    }
    choice.scale = typed[6];
    return true;
}

// Taking the array by reference keeps its length in the type, so a caller cannot pass fewer than
// the three floats read and written here.
bool RunPositionDialog(wxWindow* owner, const std::string& caption, float (&position)[3]) {
    wxDialog dialog(owner, wxID_ANY, platform::ToWx(caption));
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(&dialog, wxID_ANY, "Position:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    std::vector<wxTextCtrl*> fields;
    int i = 0;
    for (int id : {kIdPositionX, kIdPositionY, kIdPositionZ}) {
        auto* field = new wxTextCtrl(&dialog, id, wxString::Format("%.2f", position[i++]));
        fields.push_back(field);
        row->Add(field, 0, wxRIGHT, 4);
    }
    top->Add(row, 0, wxALL, 8);
    top->Add(OkCancel(&dialog, true), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(top);
    dialog.CentreOnParent();
    PressOkOnEnter(dialog);
    // OkCancel gave the focus to OK; it moves to the first field with the text selected, so that
    // typing replaces the value.
    fields[0]->SetFocus();
    fields[0]->SelectAll();
    float typed[3] = {};
    CloseOnNumbers(dialog, fields, typed);

    platform::ModalScope modal;
    if (dialog.ShowModal() != wxID_OK) return false;
    for (int k = 0; k < 3; ++k) position[k] = typed[k];
    return true;
}

// An empty box is accepted and returns an empty string, so a caller that needs a name must check
// for one.
bool RunNamePromptDialog(wxWindow* owner, std::string& text, const std::string& note) {
    wxDialog dialog(owner, wxID_ANY, "Edit Name");
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(&dialog, wxID_ANY, "Instance name:"), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    auto* box = new wxTextCtrl(&dialog, kIdNewNameBox, platform::ToWx(text));
    box->SetMaxLength(kNameChars);
    // Only the width gets a minimum; -1 leaves the height to the control.
    box->SetMinSize(wxSize(dialog.ConvertDialogToPixels(wxSize(100, 0)).x, -1));
    top->Add(box, 0, wxEXPAND | wxALL, 8);
    if (!note.empty())
        top->Add(new wxStaticText(&dialog, wxID_ANY, platform::ToWx(note)), 0, wxLEFT | wxRIGHT | wxBOTTOM,
                 8);
    top->Add(OkCancel(&dialog, true), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 8);
    dialog.SetSizerAndFit(top);
    dialog.CentreOnParent();
    PressOkOnEnter(dialog);
    box->SetFocus();
    box->SelectAll();
    // The toolkit may move the caret when the box first gets the focus; select again once shown.
    dialog.CallAfter([box] {
        // This runs from the event queue once the modal loop is going, not at the point where it
        // is written.
        box->SetFocus();
        box->SelectAll();
    });
    platform::ModalScope modal;
    if (dialog.ShowModal() != wxID_OK) return false;
    text = platform::FromWx(box->GetValue());
    return true;
}

bool RunChoiceDialog(wxWindow* owner, const std::string& caption, const std::string& prompt,
                     const std::vector<std::string>& choices, size_t& chosen) {
    wxArrayString items;
    for (const std::string& choice : choices) items.Add(platform::ToWx(choice));
    wxSingleChoiceDialog dialog(owner, platform::ToWx(prompt), platform::ToWx(caption), items);
    // An index past the end is allowed and leaves the dialog's own starting selection, so
    // choices.size() can stand for no preference.
    if (chosen < choices.size()) dialog.SetSelection(static_cast<int>(chosen));
    platform::ModalScope modal;
    if (dialog.ShowModal() != wxID_OK) return false;
    const int selection = dialog.GetSelection();
    // OK without a usable entry counts as a cancel and leaves chosen as it was.
    if (selection < 0 || static_cast<size_t>(selection) >= choices.size()) return false;
    chosen = static_cast<size_t>(selection);
    return true;
}

bool RunEditNameDialog(wxWindow* owner, wxWindow* warningOwner, const std::string& name,
                       const std::function<std::string(const std::string&)>& rename) {
    wxDialog dialog(owner, wxID_ANY, "Edit Name");
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* box = new wxTextCtrl(&dialog, kIdNameBox, platform::ToWx(name));
    box->SetMinSize(wxSize(dialog.ConvertDialogToPixels(wxSize(100, 0)).x, -1));
    top->Add(box, 0, wxEXPAND | wxALL, 8);
    top->Add(new wxStaticText(&dialog, wxID_ANY, "Note: this operation cannot be undone."), 0,
             wxLEFT | wxRIGHT, 8);
    top->Add(OkCancel(&dialog, true), 0, wxEXPAND | wxALL, 8);
    dialog.SetSizerAndFit(top);
    dialog.CentreOnParent();
    PressOkOnEnter(dialog);
    box->SetFocus();
    box->SelectAll();
    // This takes the place of the standard OK handling, as in CloseOnNumbers. rename is called
    // once for each press of OK, and an empty string from it means success. After a refusal the
    // box keeps its text, so the user can correct it and try again.
    dialog.Bind(
        wxEVT_BUTTON,
        [&](wxCommandEvent&) {
            const std::string refusal = rename(platform::FromWx(box->GetValue()));
            if (!refusal.empty()) {
                platform::ShowMessageBox(warningOwner, refusal, "Korvex", MessageButtons::Ok,
                                         platform::MessageIcon::Warning);
                return;
            }
            dialog.EndModal(wxID_OK);
        },
        wxID_OK);
    platform::ModalScope modal;
    // wxID_OK can come only from the handler above, after rename has accepted the text.
    return dialog.ShowModal() == wxID_OK;
}

}  // namespace korvex::shell
