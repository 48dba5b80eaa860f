/*
 * Makes a desktop GL context through EGL with no window, gives it a framebuffer object with colour
 * and depth buffers, and reads the result back as pixels. Create goes step by step from display to
 * context to entry points to framebuffer, each step needing the one before. When a step fails it
 * returns null, and the destructor undoes what was done, judging by the handles already set. A
 * process-wide count of live contexts decides when the display is terminated; it is a plain int,
 * so creation and destruction must not run on several threads at once.
 */
#include "render/HeadlessContext.h"

// Native types as plain pointers: no X11 headers (and their macros) come in.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>

#include "render/GlExtensions.h"
#include "render/GlHeaders.h"

namespace korvex {

namespace {

// Mesa's EGL displays are not reference counted: the display is terminated only when the last
// headless context of the process goes.
int gLiveContexts = 0;

const char* EglErrorText(EGLint error) {
    switch (error) {
        case EGL_SUCCESS:
            return "EGL_SUCCESS";
        case EGL_NOT_INITIALIZED:
            return "EGL_NOT_INITIALIZED";
        case EGL_BAD_ACCESS:
            return "EGL_BAD_ACCESS";
        case EGL_BAD_ALLOC:
            return "EGL_BAD_ALLOC";
        case EGL_BAD_ATTRIBUTE:
            return "EGL_BAD_ATTRIBUTE";
        case EGL_BAD_CONFIG:
            return "EGL_BAD_CONFIG";
        case EGL_BAD_CONTEXT:
            return "EGL_BAD_CONTEXT";
        case EGL_BAD_DISPLAY:
            return "EGL_BAD_DISPLAY";
        case EGL_BAD_MATCH:
            return "EGL_BAD_MATCH";
        case EGL_BAD_PARAMETER:
            return "EGL_BAD_PARAMETER";
        default:
            return "EGL error";
    }
}

// eglGetError tells of the latest EGL call on this thread only, so this must run before any other
// EGL call. Where an extension is merely absent, the text can therefore say EGL_SUCCESS.
void SetError(std::string* error, const std::string& what) {
    if (error)
        *error = "headless GL: " + what + " (" + EglErrorText(eglGetError()) +
                 "); is Mesa's EGL installed (libegl-mesa0, libgl1-mesa-dri)?";
}

// Finds whole words only. For "EGL_KHR_image" in "EGL_KHR_image_base EGL_KHR_image" the first hit
// is followed by '_' and fails; the second stands between a blank and the end and counts.
bool HasWord(const char* list, const char* word) {
    if (!list) return false;
    const size_t n = std::strlen(word);
    for (const char* p = std::strstr(list, word); p; p = std::strstr(p + 1, word)) {
        // The test for the list's start comes first, so p[-1] is not read before it.
        const bool startOk = p == list || p[-1] == ' ';
        const bool endOk = p[n] == ' ' || p[n] == '\0';
        if (startOk && endOk) return true;
    }
    return false;
}

EGLDisplay OpenDisplay() {
    // With no display this asks for the client extensions. The result is null where EGL cannot
    // answer that, which HasWord takes as not found, leaving the default display.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (HasWord(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay display =
                getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (display != EGL_NO_DISPLAY) return display;
        }
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

struct HeadlessGl::Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

std::unique_ptr<HeadlessGl> HeadlessGl::Create(int width, int height, std::string* error) {
    // At the upper limit one image is 16384 * 16384 * 4 bytes, or 1 GiB, and ReadPixels holds two
    // of them for a while.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        if (error) *error = "headless GL: bad framebuffer size";
        return nullptr;
    }
    std::unique_ptr<HeadlessGl> gl(new HeadlessGl());
    gl->egl_ = std::make_unique<Egl>();
    gl->width_ = width;
    gl->height_ = height;
    Egl& egl = *gl->egl_;

    egl.display = OpenDisplay();
    if (egl.display == EGL_NO_DISPLAY) {
        SetError(error, "no EGL display");
        return nullptr;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(egl.display, &major, &minor)) {
        SetError(error, "eglInitialize failed");
        // Makes the destructor return early, since this object was not yet counted in
        // gLiveContexts.
        egl.display = EGL_NO_DISPLAY;
        return nullptr;
    }
    // From here on the object is counted, and each later failure takes the count back through the
    // destructor.
    ++gLiveContexts;
    // EGL's default API is OpenGL ES, so this must come before the context is created.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        SetError(error, "the EGL driver offers no desktop OpenGL");
        return nullptr;
    }
    const char* displayExtensions = eglQueryString(egl.display, EGL_EXTENSIONS);
    // MakeCurrent binds the context with no draw or read surface, which EGL allows only with this
    // extension.
    if (!HasWord(displayExtensions, "EGL_KHR_surfaceless_context")) {
        SetError(error, "EGL_KHR_surfaceless_context is missing");
        return nullptr;
    }
    // Stays null, meaning no config, when the display can create contexts without one.
    EGLConfig config = nullptr;
    if (!HasWord(displayExtensions, "EGL_KHR_no_config_context")) {
        const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLint count = 0;
        // eglChooseConfig can succeed with no match at all, hence the check of count.
        if (!eglChooseConfig(egl.display, attributes, &config, 1, &count) || count < 1) {
            SetError(error, "no EGL config for desktop OpenGL");
            return nullptr;
        }
    }
    // No version attributes: a compatibility context, as the fixed-function drawing needs.
    egl.context = eglCreateContext(egl.display, config, EGL_NO_CONTEXT, nullptr);
    if (egl.context == EGL_NO_CONTEXT) {
        SetError(error, "eglCreateContext failed");
        return nullptr;
    }
    // GLEW can resolve entry points only for a current context, so this precedes
    // InitGlEntryPoints.
    if (!gl->MakeCurrent()) {
        SetError(error, "eglMakeCurrent failed");
        return nullptr;
    }
    if (!InitGlEntryPoints(error)) return nullptr;
    if (!gl->CreateFramebuffer(error)) return nullptr;
    return gl;
}

bool HeadlessGl::CreateFramebuffer(std::string* error) {
    // These are GLEW function pointers, null when the driver lacks them.
    if (!glGenFramebuffers || !glGenRenderbuffers) {
        if (error) *error = "headless GL: the context has no framebuffer objects (" + GlDriverText() + ")";
        return false;
    }
    // Each name goes straight into its member, so the destructor can delete it if a later step
    // here fails.
    glGenRenderbuffers(1, &colourBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, colourBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glGenRenderbuffers(1, &depthBuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width_, height_);
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourBuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthBuffer_);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        if (error) *error = "headless GL: the framebuffer object is incomplete (" + GlDriverText() + ")";
        return false;
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // No window surface gives the viewport a size, so it is set by hand.
    glViewport(0, 0, width_, height_);
    return true;
}

HeadlessGl::~HeadlessGl() {
    if (!egl_ || egl_->display == EGL_NO_DISPLAY) return;
    if (egl_->context != EGL_NO_CONTEXT) {
        // GL names can be deleted only with their own context current. This replaces whichever
        // context the caller had, and none is current afterwards, so a caller with another context
        // must make it current again.
        if (MakeCurrent()) {
            if (framebuffer_) {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers(1, &framebuffer_);
            }
            if (colourBuffer_) glDeleteRenderbuffers(1, &colourBuffer_);
            if (depthBuffer_) glDeleteRenderbuffers(1, &depthBuffer_);
        }
        eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(egl_->display, egl_->context);
    }
    // Objects that got past eglInitialize reach this, with or without a context, to balance the
    // increment in Create.
    if (--gLiveContexts == 0) {
        eglTerminate(egl_->display);
        eglReleaseThread();
    }
}

bool HeadlessGl::MakeCurrent() {
    if (!egl_ || egl_->context == EGL_NO_CONTEXT) return false;
    if (!eglMakeCurrent(egl_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl_->context)) return false;
    // During Create framebuffer_ is still 0 on the first call, so the GL function pointer, not
    // resolved until later, is not called.
    if (framebuffer_) glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return true;
}

// Reads whatever framebuffer is bound in the current context and does not switch to its own, so
// call MakeCurrent first if another context or framebuffer was in use.
std::vector<uint8_t> HeadlessGl::ReadPixels(bool opaque) const {
    const size_t rowBytes = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(height_));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    // GL returns the bottom row first. With a height of 3, output rows 0, 1 and 2 come from rows
    // 2, 1 and 0.
    for (int y = 0; y < height_; ++y)
        std::memcpy(&topDown[size_t(y) * rowBytes], &bottomUp[size_t(height_ - 1 - y) * rowBytes], rowBytes);
    // Alpha is the fourth byte of each pixel, at 3, 7, 11 and so on; blending may have left values
    // below 255 there.
    if (opaque)
        for (size_t i = 3; i < topDown.size(); i += 4) topDown[i] = 255;
    return topDown;
}

}  // namespace korvex
