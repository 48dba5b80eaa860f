#pragma once
// The one place the renderer takes its GL declarations from: GLEW first (it must precede
// gl.h), then GLU.

#include <GL/glew.h>

#include <GL/glu.h>
