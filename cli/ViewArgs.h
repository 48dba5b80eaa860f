#pragma once
// The arguments of the commands that draw a level as the viewer would (render, pick): the
// picture's size and the camera.

#include <string>
#include <vector>

#include "cli/Args.h"
#include "math/Vec3.h"

namespace korvex {
struct Viewer;
}

namespace korvex::cli {

struct ViewArgs {
    int width = 800;
    int height = 600;
    bool position = false;
    Vec3 at;
    bool yaw = false;
    float yawDegrees = 0.0f;
    bool pitch = false;
    float pitchDegrees = 0.0f;

    // Puts the camera where the options say (the level's start camera stays otherwise).
    void ApplyCamera(Viewer& viewer) const;
};

// False with a one-line reason for a bad value.
bool ParseViewArgs(const Args& args, ViewArgs& view, std::string& error);

// A finite number, the whole text.
bool ParseFloat(const std::string& text, float& value);
// "a,b" or "a,b,c": exactly count numbers.
bool ParseFloatList(const std::string& text, size_t count, std::vector<float>& out);

}  // namespace korvex::cli
