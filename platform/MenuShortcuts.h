#pragma once
// Shortcut texts in the menus' shortcut column, as plain text: the key handler stays the only
// place that acts on the keys.

#include <string>

class wxMenuItem;

namespace korvex::platform {

// Shows text right-aligned in the item's shortcut column, letter for letter, without binding
// a key. False when the toolkit offers no way to (the caller then shows it beside the name).
bool ShowShortcutText(wxMenuItem& item, const std::string& text);

}  // namespace korvex::platform
