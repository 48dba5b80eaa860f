#pragma once
// The driver's swap interval for the current GL context.

namespace korvex::platform {

// Asks for one vertical retrace per buffer swap on the current context (GLX_EXT_swap_control,
// GLX_MESA_swap_control or GLX_SGI_swap_control, whichever the driver offers first), so a view
// that keeps drawing draws no faster than the screen shows it. Needs the GL entry points
// resolved (GLEW initialised). False when the driver offers none or refuses.
bool RequestSwapIntervalOne();

}  // namespace korvex::platform
