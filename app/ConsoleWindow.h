#pragma once
// The console: the modeless window with the large text box that the selection summary,
// script values and model dumps are written into, and its buttons.

#include <functional>
#include <string>

#include <wx/dialog.h>

#include "ui/UiServices.h"

class wxTextCtrl;

namespace korvex::shell {

struct ConsoleActions {
    std::function<void(const std::string& selection)> jumpToObject;
    std::function<void()> jumpToPrevious;
    std::function<void()> updateValues;
    std::function<void(int x, int y)> moved;  // screen position of the window's top-left corner
    std::function<void()> closed;             // the window is going away
};

class ConsoleWindow : public wxDialog {
public:
    ConsoleWindow(wxWindow* owner, const wxPoint& position, ConsoleActions actions);

    // Texts and positions are the program's: "\r\n" line ends, UTF-8 byte positions.
    // At the caret, replacing any selection (so successive writes append).
    void Insert(const std::string& text);
    void Clear();
    void ScrollTop();
    void SetValueButtonText(const std::string& text);
    std::string Text() const;
    // Selects [from, to), shows it and gives the text box the focus.
    void Select(size_t from, size_t to);
    // A message box owned by the console; afterwards the text box has the focus back with the
    // selection it had, in view.
    MessageAnswer ShowMessage(const std::string& text, const std::string& caption, MessageButtons buttons);

private:
    void Close();

    wxTextCtrl* text_;
    ConsoleActions actions_;
    bool closing_ = false;
};

}  // namespace korvex::shell
