#pragma once
// A desktop GL compatibility context without any window system: EGL on Mesa's surfaceless
// platform, drawing into a framebuffer object. The command-line renderer, the GL tests and the
// benchmark draw through it; it needs no X server and no DISPLAY.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvex {

class HeadlessGl {
public:
    // Creates the context with a width x height RGBA8 + depth framebuffer object, makes both
    // current and resolves the GL entry points. Null, with the reason in *error, when EGL or
    // the framebuffer cannot be set up.
    static std::unique_ptr<HeadlessGl> Create(int width, int height, std::string* error);
    ~HeadlessGl();
    HeadlessGl(const HeadlessGl&) = delete;
    HeadlessGl& operator=(const HeadlessGl&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool MakeCurrent();

    // The framebuffer as R, G, B, A bytes, first row at the top (as PNG stores it). With
    // opaque, alpha is 255 everywhere (the window shows no alpha either).
    std::vector<uint8_t> ReadPixels(bool opaque = true) const;

private:
    struct Egl;
    HeadlessGl() = default;
    bool CreateFramebuffer(std::string* error);

    std::unique_ptr<Egl> egl_;
    int width_ = 0;
    int height_ = 0;
    unsigned framebuffer_ = 0;
    unsigned colourBuffer_ = 0;
    unsigned depthBuffer_ = 0;
};

}  // namespace korvex
