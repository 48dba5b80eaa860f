#pragma once
// The GL surface of the main window: an RGBA, double-buffered canvas with a 16-bit depth
// buffer and 8 alpha bits (none when the display cannot give alpha), and the one context
// that lives as long as the program.

#include <wx/glcanvas.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace korvex::platform {

class GlCanvas : public wxGLCanvas {
public:
    // Null when the display offers no double-buffered RGBA format with a depth buffer.
    static GlCanvas* Create(wxWindow* parent);

    // The context is made on first use, so the window must be shown by then.
    bool MakeCurrent();
    bool HasContext() const { return context_ != nullptr; }
    bool HasAlpha() const { return alpha_; }
    // The client area in pixels (not in the toolkit's logical units).
    wxSize PixelSize() const;

private:
    GlCanvas(wxWindow* parent, const wxGLAttributes& attributes, bool alpha);

    std::unique_ptr<wxGLContext> context_;
    bool alpha_;
};

// The back buffer of the current context as R, G, B, A bytes, first row at the top, alpha
// forced to 255 (the window shows none).
std::vector<uint8_t> ReadBackBufferRgba(int width, int height);

}  // namespace korvex::platform
