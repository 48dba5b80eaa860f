#include "platform/SwapInterval.h"

// GLEW's GLX half must come before any other GL or GLX header; it stays in a file of its own
// because the toolkit's canvas header brings GL/gl.h.
#include <GL/glxew.h>

namespace korvex::platform {

bool RequestSwapIntervalOne() {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || drawable == 0) return false;
    if (GLXEW_EXT_swap_control && glXSwapIntervalEXT) {
        glXSwapIntervalEXT(display, drawable, 1);
        return true;
    }
    if (GLXEW_MESA_swap_control && glXSwapIntervalMESA) return glXSwapIntervalMESA(1) == 0;
    if (GLXEW_SGI_swap_control && glXSwapIntervalSGI) return glXSwapIntervalSGI(1) == 0;
    return false;
}

}  // namespace korvex::platform
