/*
 * Makes the window's GL surface with the best pixel format on offer, makes its context on demand,
 * and copies drawn frames back into memory.
 */
#include "platform/GlCanvas.h"

#include <GL/gl.h>

#include <cstring>

namespace korvex::platform {

namespace {

wxGLAttributes Attributes(bool alpha) {
    wxGLAttributes a;
    a.PlatformDefaults().RGBA().DoubleBuffer().Depth(16);
    if (alpha)
        a.MinRGBA(8, 8, 8, 8);
    else
        a.MinRGBA(5, 5, 5, 0);
    a.EndList();
    return a;
}

}  // namespace

GlCanvas* GlCanvas::Create(wxWindow* parent) {
    // Formats with alpha are tried first, so the plain one is a fallback, and alpha_ records which
    // one was accepted.
    for (bool alpha : {true, false}) {
        wxGLAttributes a = Attributes(alpha);
        if (wxGLCanvas::IsDisplaySupported(a)) return new GlCanvas(parent, a, alpha);
    }
    return nullptr;
}

GlCanvas::GlCanvas(wxWindow* parent, const wxGLAttributes& attributes, bool alpha)
    : wxGLCanvas(parent, attributes, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      alpha_(alpha) {}

bool GlCanvas::MakeCurrent() {
    // The window has no X window until it is shown; asking then would only assert.
    if (!IsShownOnScreen() || GetXWindow() == 0) return false;
    if (!context_) {
        context_ = std::make_unique<wxGLContext>(this);
        if (!context_->IsOK()) {
            // A failed context is dropped, so HasContext stays false and the next call tries
            // afresh.
            context_.reset();
            return false;
        }
    }
    return context_->SetCurrent(*this);
}

wxSize GlCanvas::PixelSize() const {
    const wxSize logical = GetClientSize();
    const double scale = GetContentScaleFactor();
    // Adding 0.5 before the cast rounds to the nearest pixel: 101 units at scale 1.5 give 151.5,
    // hence 152.
    return wxSize(static_cast<int>(logical.x * scale + 0.5), static_cast<int>(logical.y * scale + 0.5));
}

std::vector<uint8_t> ReadBackBufferRgba(int width, int height) {
    if (width <= 0 || height <= 0) return {};
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> bottomUp(row * static_cast<size_t>(height));
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    // GL returns the bottom row first, so rows are copied in reverse: with height 3, output row 0
    // takes input row 2.
    for (int y = 0; y < height; ++y)
        std::memcpy(&topDown[static_cast<size_t>(y) * row],
                    &bottomUp[static_cast<size_t>(height - 1 - y) * row], row);
    for (size_t i = 3; i < topDown.size(); i += 4) topDown[i] = 255;
    return topDown;
}

}  // namespace korvex::platform
