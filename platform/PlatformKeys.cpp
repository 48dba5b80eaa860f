/*
 * Translates between wxWidgets key codes and the program's virtual-key numbers, for key events in
 * one direction and for live key queries in the other. One pair table serves both directions;
 * letters, digits and function keys are computed instead of listed.
 */
#include "platform/PlatformKeys.h"

#include <wx/event.h>
#include <wx/utils.h>

#include "ui/VirtualKeys.h"

namespace korvex::platform {

namespace {

struct KeyPair {
    int wx;
    int vk;
};

// Keys other than letters, digits and function keys.
constexpr KeyPair kKeys[] = {
    {WXK_BACK, vk::kBack},
    {WXK_TAB, vk::kTab},
    {WXK_RETURN, vk::kReturn},
    {WXK_NUMPAD_ENTER, vk::kReturn},
    {WXK_SHIFT, vk::kShift},
    {WXK_CONTROL, vk::kControl},
    {WXK_ALT, vk::kMenu},
    {WXK_PAUSE, vk::kPause},
    {WXK_CAPITAL, vk::kCapital},
    {WXK_ESCAPE, vk::kEscape},
    {WXK_SPACE, vk::kSpace},
    {WXK_PAGEUP, vk::kPrior},
    {WXK_PAGEDOWN, vk::kNext},
    {WXK_END, vk::kEnd},
    {WXK_HOME, vk::kHome},
    {WXK_LEFT, vk::kLeft},
    {WXK_UP, vk::kUp},
    {WXK_RIGHT, vk::kRight},
    {WXK_DOWN, vk::kDown},
    {WXK_INSERT, vk::kInsert},
    {WXK_DELETE, vk::kDelete},
    {WXK_NUMPAD_DELETE, vk::kDelete},
    {WXK_MULTIPLY, vk::kMultiply},
    {WXK_NUMPAD_MULTIPLY, vk::kMultiply},
    {WXK_ADD, vk::kAdd},
    {WXK_NUMPAD_ADD, vk::kAdd},
    {WXK_SUBTRACT, vk::kSubtract},
    {WXK_NUMPAD_SUBTRACT, vk::kSubtract},
    {WXK_DECIMAL, vk::kDecimal},
    {WXK_NUMPAD_DECIMAL, vk::kDecimal},
    {WXK_DIVIDE, vk::kDivide},
    {WXK_NUMPAD_DIVIDE, vk::kDivide},
};

// Lower-case letters are folded to capitals, so 'q' and 'Q' name one key. Ranges are shifted by
// their offset: WXK_F3 is two past WXK_F1 and gives vk::kF1 + 2.
int FromWx(int code) {
    if (code >= 'a' && code <= 'z') return code - 'a' + 'A';
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) return code;
    if (code >= WXK_F1 && code <= WXK_F12) return vk::kF1 + (code - WXK_F1);
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return vk::kNumpad0 + (code - WXK_NUMPAD0);
    for (const KeyPair& k : kKeys)
        if (k.wx == code) return k.vk;
    return -1;
}

int ToWx(int key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return key;
    if (key >= vk::kF1 && key <= vk::kF12) return WXK_F1 + (key - vk::kF1);
    // Several wx codes share one key number, and the first entry wins: vk::kReturn gives
    // WXK_RETURN, not WXK_NUMPAD_ENTER, so the order of the table matters.
    for (const KeyPair& k : kKeys)
        if (k.vk == key) return k.wx;
    return -1;
}

}  // namespace

int VirtualKeyOf(const wxKeyEvent& event) {
    return FromWx(event.GetKeyCode());
}

bool AsyncKeyDown(int key) {
    // The modifiers come from the pointer's state, which sees both keys of each pair.
    const wxMouseState mouse = wxGetMouseState();
    // RawControlDown reads the physical Ctrl key on macOS too, where ControlDown means Command.
    if (key == vk::kControl) return mouse.RawControlDown();
    if (key == vk::kShift) return mouse.ShiftDown();
    if (key == vk::kMenu) return mouse.AltDown();
    const int code = ToWx(key);
    // A key without a wx code counts as up.
    return code >= 0 && wxGetKeyState(static_cast<wxKeyCode>(code));
}

}  // namespace korvex::platform
