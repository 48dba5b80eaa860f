#pragma once
// Entry points beyond GL 1.1 and the extension probe, for whatever context is current.

#include <string>

namespace korvex {

// Resolves the GL entry points for the current context (call once after making a new context
// current). GLEW's glewInit also initialises GLX, which fails in an EGL context with
// GLEW_ERROR_NO_GLX_DISPLAY after the GL entry points are already resolved; that result is
// accepted. False, with the reason in *error, on any other failure.
bool InitGlEntryPoints(std::string* error);

// True when every name of the blank-, tab- or newline-separated list is in the current
// context's extension string ("GL_VERSION_1_2": a version string that starts with neither
// "1.0" nor "1.1"). The names that fail are kept for UnsupportedExtensions() until the next
// call.
bool ExtensionsSupported(const char* list);
const std::string& UnsupportedExtensions();

// "vendor | renderer | version" of the current context.
std::string GlDriverText();

}  // namespace korvex
