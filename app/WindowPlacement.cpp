/*
 * Converts the main window's placement to and from its fixed-size settings record. Encoding and
 * decoding go through the fields in the same order, so a change to one needs the same change in
 * the other.
 */
#include "app/WindowPlacement.h"

#include "formats/ByteReader.h"
#include "formats/ByteWriter.h"

namespace korvex::shell {

std::vector<uint8_t> EncodeWindowPlacement(const WindowPlacement& p) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(kWindowPlacementSize));
    w.U32(0);
    w.U32(p.showCommand);
    for (int i = 0; i < 4; ++i) w.I32(-1);
    w.I32(p.left);
    w.I32(p.top);
    w.I32(p.right);
    w.I32(p.bottom);
    return w.Take();
}

std::optional<WindowPlacement> DecodeWindowPlacement(const std::vector<uint8_t>& bytes) {
    if (bytes.size() != kWindowPlacementSize) return std::nullopt;
    ByteReader r(bytes);
    if (r.U32() != kWindowPlacementSize) return std::nullopt;
    r.U32();
    WindowPlacement p;
    p.showCommand = r.U32();
    // Passes over the four 4-byte values that the encoder writes as -1.
    r.Skip(16);
    p.left = r.I32();
    p.top = r.I32();
    p.right = r.I32();
    p.bottom = r.I32();
    if (!r.Ok()) return std::nullopt;
    if (p.showCommand < WindowPlacement::Normal || p.showCommand > WindowPlacement::Maximised) {
        // Other show commands (hide, show without activating, ...) open the window normally.
        p.showCommand = WindowPlacement::Normal;
    }
    // Left 100 with right 100 gives width 0 and is refused, as are swapped edges.
    if (p.Width() <= 0 || p.Height() <= 0) return std::nullopt;
    return p;
}

}  // namespace korvex::shell
