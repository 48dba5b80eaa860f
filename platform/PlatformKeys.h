#pragma once
// The toolkit's key codes in the key table's numbering, and the asynchronous key state.

class wxKeyEvent;

namespace korvex::platform {

// The key of a key event as a key-table code; -1 for keys the table has no entry for.
int VirtualKeyOf(const wxKeyEvent& event);

// Whether the key (a key-table code) is down now, asked of the window system rather than
// taken from the events.
bool AsyncKeyDown(int vk);

}  // namespace korvex::platform
