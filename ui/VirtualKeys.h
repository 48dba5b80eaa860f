#pragma once
// Key codes of the key table and the key handlers. They are the virtual-key numbers the
// level editor has always used, so KeyState keeps its 256 entries and letters and digits are
// their upper-case character codes; the toolkit's key codes are mapped to these at the edge.

namespace korvex::vk {

constexpr int kBack = 0x08;
constexpr int kTab = 0x09;
constexpr int kReturn = 0x0D;
constexpr int kShift = 0x10;
constexpr int kControl = 0x11;
constexpr int kMenu = 0x12;  // Alt
constexpr int kPause = 0x13;
constexpr int kCapital = 0x14;
constexpr int kEscape = 0x1B;
constexpr int kSpace = 0x20;
constexpr int kPrior = 0x21;
constexpr int kNext = 0x22;
constexpr int kEnd = 0x23;
constexpr int kHome = 0x24;
constexpr int kLeft = 0x25;
constexpr int kUp = 0x26;
constexpr int kRight = 0x27;
constexpr int kDown = 0x28;
constexpr int kInsert = 0x2D;
constexpr int kDelete = 0x2E;
constexpr int kNumpad0 = 0x60;  // .. 0x69
constexpr int kMultiply = 0x6A;
constexpr int kAdd = 0x6B;       // keypad +
constexpr int kSubtract = 0x6D;  // keypad -
constexpr int kDecimal = 0x6E;
constexpr int kDivide = 0x6F;
constexpr int kF1 = 0x70;  // .. kF1 + 11 is F12
constexpr int kF2 = 0x71;
constexpr int kF4 = 0x73;
constexpr int kF6 = 0x75;
constexpr int kF11 = 0x7A;
constexpr int kF12 = 0x7B;

constexpr int Letter(char c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}
constexpr int Digit(int d) {
    return '0' + d;
}

}  // namespace korvex::vk
