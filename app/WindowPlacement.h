#pragma once
// The main window's placement as stored under "MainWindow"/"WindowPlacement": the 44-byte
// record layout of the platform the settings files come from, so one korvex.ini serves both.
//
//   offset  0  u32  length, always 44
//   offset  4  u32  flags, 0
//   offset  8  u32  show command: 1 normal, 2 minimised, 3 maximised
//   offset 12  i32  minimised position x, y (-1, -1: none)
//   offset 20  i32  maximised position x, y (-1, -1: none)
//   offset 28  i32  normal rectangle left, top, right, bottom: the outer window rectangle in
//                   screen pixels while neither minimised nor maximised
//
// All little-endian; the settings file holds it as hex pairs with a checksum (IniFile).

#include <cstdint>
#include <optional>
#include <vector>

namespace korvex::shell {

constexpr size_t kWindowPlacementSize = 44;

struct WindowPlacement {
    enum Show : uint32_t { Normal = 1, Minimised = 2, Maximised = 3 };
    uint32_t showCommand = Normal;
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    int64_t Width() const { return int64_t{right} - left; }
    int64_t Height() const { return int64_t{bottom} - top; }
};

std::vector<uint8_t> EncodeWindowPlacement(const WindowPlacement& placement);
// Nothing unless the bytes are a 44-byte record of that length with a rectangle of positive
// size and a known show command.
std::optional<WindowPlacement> DecodeWindowPlacement(const std::vector<uint8_t>& bytes);

}  // namespace korvex::shell
