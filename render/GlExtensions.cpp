/*
 * Resolves the GL entry points through GLEW and checks extension names against the strings of the
 * current context. The names that fail sit in one static string, which each probe clears and
 * UnsupportedExtensions returns by reference, so copy it before probing again.
 */
#include "render/GlExtensions.h"

#include <cstring>

#include "render/GlHeaders.h"

namespace korvex {

namespace {

std::string& Unsupported() {
    static std::string text;
    return text;
}

const char* GlString(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

}  // namespace

bool InitGlEntryPoints(std::string* error) {
    // Makes GLEW look up entry points even where the driver's extension string does not list them.
    glewExperimental = GL_TRUE;
    const GLenum result = glewInit();
    // Drop the GL_INVALID_ENUM that GLEW's probing may leave behind.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (result == GLEW_OK || result == GLEW_ERROR_NO_GLX_DISPLAY) return true;
    if (error)
        *error = std::string("GLEW could not resolve the GL entry points: ") +
                 reinterpret_cast<const char*>(glewGetErrorString(result));
    return false;
}

bool ExtensionsSupported(const char* list) {
    std::string& unsupported = Unsupported();
    unsupported.clear();
    if (!list) return false;
    // The blanks at both ends allow whole-word matching: " GL_EXT_texture " is not found in "
    // GL_EXT_texture3D ".
    const std::string extensions = std::string(" ") + GlString(GL_EXTENSIONS) + " ";
    const char* version = GlString(GL_VERSION);
    bool all = true;
    const char* p = list;
    while (*p) {
        // A null list gives false, but an empty or blank one ends here at n == 0 and gives true.
        p += std::strspn(p, " \t\n");
        const size_t n = std::strcspn(p, " \t\n");
        if (n == 0) break;
        const std::string name(p, n);
        p += n;
        bool found;
        if (name == "GL_VERSION_1_2")
            found = std::strncmp(version, "1.0", 3) != 0 && std::strncmp(version, "1.1", 3) != 0;
        else
            found = extensions.find(" " + name + " ") != std::string::npos;
        if (!found) {
            unsupported += name + " ";
            all = false;
        }
    }
    return all;
}

const std::string& UnsupportedExtensions() {
    return Unsupported();
}

std::string GlDriverText() {
    return std::string(GlString(GL_VENDOR)) + " | " + GlString(GL_RENDERER) + " | " + GlString(GL_VERSION);
}

}  // namespace korvex
