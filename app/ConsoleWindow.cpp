/*
 * Builds the console dialog and turns its events into the callbacks of ConsoleActions, so it knows
 * nothing of the level or the selection. Text crosses a border here: callers pass UTF-8 with
 * "\r\n" and byte positions, while the box holds "\n" and character positions, and the members
 * convert on the way in and out. Every way of closing ends in Close(), which reports once and then
 * destroys the window. The owner must therefore not use its pointer after the closed callback.
 */
#include "app/ConsoleWindow.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "app/Commands.h"
#include "platform/MessageBoxes.h"
#include "platform/WxText.h"

namespace korvex::shell {

namespace {

// The ids tie a button to its handler in Bind, and let SetValueButtonText find its button without
// a stored pointer.
enum : int { kIdText = 1003, kIdJump = 1000, kIdJumpPrevious = 1018, kIdUpdateValues = 1022 };

}  // namespace

ConsoleWindow::ConsoleWindow(wxWindow* owner, const wxPoint& position, ConsoleActions actions)
    : wxDialog(owner, wxID_ANY, "Dialog", position, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      actions_(std::move(actions)) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    text_ =
        new wxTextCtrl(this, kIdText, wxEmptyString, wxDefaultPosition,
                       ConvertDialogToPixels(wxSize(260, 247)), wxTE_MULTILINE | wxTE_DONTWRAP | wxVSCROLL);
    top->Add(text_, 1, wxEXPAND | wxALL, 7);

    // Adds one button row under the text box, with no label when it is null. The row's sizer is
    // returned so that the last row can be extended.
    auto row = [&](int id, const char* button, const char* label) {
        auto* line = new wxBoxSizer(wxHORIZONTAL);
        line->Add(new wxButton(this, id, button), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        if (label) line->Add(new wxStaticText(this, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
        top->Add(line, 0, wxLEFT | wxRIGHT | wxBOTTOM, 7);
        return line;
    };
    row(kIdJump, "&Jump to object", "Double click on an object name to select, then press button");
    row(kIdJumpPrevious, "Jump to Previous", "Jump to previously selected object");
    wxBoxSizer* last = row(kIdUpdateValues, "Update Values", nullptr);
    last->AddStretchSpacer();
    auto* close = new wxButton(this, wxID_CLOSE, "Close");
    close->SetDefault();
    last->Add(close, 0, wxALIGN_CENTER_VERTICAL);
    // Rows are added without wxEXPAND, so the last one would be only as wide as its contents and
    // the stretch spacer could not push Close to the right edge. SetFlag replaces the flags, hence
    // the border sides are given again.
    top->GetItem(top->GetItemCount() - 1)->SetFlag(wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM);
    SetSizerAndFit(top);
    // Stepping away first makes the toolkit request the place even when it is (0, 0), where
    // it believes the window already is; it would centre the window on its owner instead.
    Move(position + wxPoint(1, 1));
    Move(position);
    // Escape acts as the Close button and so reaches the same handler.
    SetEscapeId(wxID_CLOSE);

    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (actions_.jumpToObject) actions_.jumpToObject(platform::FromWx(text_->GetStringSelection()));
        },
        kIdJump);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (actions_.jumpToPrevious) actions_.jumpToPrevious();
        },
        kIdJumpPrevious);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            if (actions_.updateValues) actions_.updateValues();
        },
        kIdUpdateValues);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); }, wxID_CLOSE);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Close(); });
    // A double click takes the whole blank-delimited word, a quoted name with its "-" number
    // included, where this toolkit would stop at the "-".
    text_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) {
        long position = 0;
        // Without a usable character position the event is skipped, which leaves the click to the
        // toolkit's own handling.
        if (text_->HitTest(e.GetPosition(), &position) == wxTE_HT_UNKNOWN || position < 0) {
            e.Skip();
            return;
        }
        const std::wstring wide = text_->GetValue().ToStdWstring();
        const std::u32string text(wide.begin(), wide.end());
        // In the text a "door"-3 b, a double click at position 5 gives [2, 10): both quotes and
        // the "-3" are inside, the blanks are not.
        const auto [first, last] = ConsoleWordAt(text, static_cast<size_t>(position));
        if (first == last) {
            e.Skip();
            return;
        }
        // The event is not skipped here, or the toolkit's own word selection could replace this
        // one.
        text_->SetSelection(static_cast<long>(first), static_cast<long>(last));
    });
    // Moves during closing are not reported, since the owner has already been told that the window
    // is going away.
    Bind(wxEVT_MOVE, [this](wxMoveEvent& e) {
        const wxPoint p = GetPosition();
        if (actions_.moved && !closing_) actions_.moved(p.x, p.y);
        e.Skip();
    });
}

void ConsoleWindow::Insert(const std::string& text) {
    text_->WriteText(platform::ToWx(ConsoleControlText(text)));
}

void ConsoleWindow::Clear() {
    text_->SetValue(wxEmptyString);
}

// With text that begins "\r\n", byte 1 lies inside the pair and maps to 0. An empty text gives 0
// too.
void ConsoleWindow::ScrollTop() {
    // Character 1 of the text; the pages start with a line end, so that is the first line's end.
    const long caret = ConsoleControlPosition(Text(), 1);
    text_->SetSelection(caret, caret);
    text_->ShowPosition(caret);
}

// The flag is set before the callback, so a second close request, even one made from within
// closed, returns at once. Destroy of a top-level window defers the deletion, which lets the event
// handler that led here finish first.
void ConsoleWindow::Close() {
    if (closing_) return;
    closing_ = true;
    if (actions_.closed) actions_.closed();
    Destroy();
}

void ConsoleWindow::SetValueButtonText(const std::string& text) {
    if (wxWindow* button = FindWindow(kIdUpdateValues)) button->SetLabel(platform::ToWx(text));
}

std::string ConsoleWindow::Text() const {
    return ConsoleTextFromControl(platform::FromWx(text_->GetValue()));
}

void ConsoleWindow::Select(size_t from, size_t to) {
    const std::string text = Text();
    const long first = ConsoleControlPosition(text, from);
    // A range whose end lies before its start becomes an empty selection at first.
    const long last = std::max(first, ConsoleControlPosition(text, to));
    text_->SetFocus();
    text_->SetSelection(first, last);
    text_->ShowPosition(first);
}

MessageAnswer ConsoleWindow::ShowMessage(const std::string& text, const std::string& caption,
                                         MessageButtons buttons) {
    // These are the box's own positions, read and restored without conversion.
    long first = 0, last = 0;
    text_->GetSelection(&first, &last);
    const MessageAnswer answer =
        platform::ShowMessageBox(this, text, caption, buttons, platform::IconForCaption(caption));
    Raise();
    text_->SetFocus();
    text_->SetSelection(first, last);
    text_->ShowPosition(first);
    return answer;
}

}  // namespace korvex::shell
