/*
 * Turns the text of the size and camera options into a ViewArgs and later applies it to a Viewer.
 * Parsing marks which camera parts were given, and ApplyCamera writes just those. It therefore has
 * to run after the level is loaded, or the level's start camera would replace the given one.
 */
#include "cli/ViewArgs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "level/Camera.h"

namespace korvex::cli {

namespace {

constexpr int kMaxResolution = 8192;

}  // namespace

// The whole text must be used up, so "12px" fails, and so does "inf", which strtof itself accepts.
// errno is cleared first because strtof sets it on a range error but does not reset it. value is
// written on success alone.
bool ParseFloat(const std::string& text, float& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// Splits at commas and parses piece by piece. An empty piece is no number, so "1,,2" and "1,2,"
// both fail. After a failure out may hold the pieces read so far.
bool ParseFloatList(const std::string& text, size_t count, std::vector<float>& out) {
    out.clear();
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        float v = 0;
        if (!ParseFloat(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start),
                        v))
            return false;
        out.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out.size() == count;
}

bool ParseViewArgs(const Args& args, ViewArgs& view, std::string& error) {
    if (const std::string* r = args.Option("--resolution")) {
        std::vector<float> v;
        // The count is tested first, so v[0] and v[1] exist when the later tests read them, and
        // the range is known before the casts to int.
        if (!ParseFloatList(*r, 2, v) || v[0] != std::floor(v[0]) || v[1] != std::floor(v[1]) || v[0] < 1 ||
            v[1] < 1 || v[0] > kMaxResolution || v[1] > kMaxResolution) {
            error = "--resolution must be W,H with whole numbers from 1 to 8192";
            return false;
        }
        view.width = static_cast<int>(v[0]);
        view.height = static_cast<int>(v[1]);
    }
    if (const std::string* p = args.Option("--camera-position")) {
        std::vector<float> v;
        if (!ParseFloatList(*p, 3, v)) {
            error = "--camera-position must be X,Y,Z";
            return false;
        }
        view.position = true;
        view.at = {v[0], v[1], v[2]};
    }
    if (const std::string* y = args.Option("--yaw")) {
        if (!ParseFloat(*y, view.yawDegrees)) {
            error = "--yaw must be a number of degrees";
            return false;
        }
        view.yaw = true;
    }
    if (const std::string* p = args.Option("--pitch")) {
        if (!ParseFloat(*p, view.pitchDegrees)) {
            error = "--pitch must be a number of degrees";
            return false;
        }
        view.pitch = true;
    }
    return true;
}

void ViewArgs::ApplyCamera(Viewer& viewer) const {
    if (position) viewer.ViewerPosition = at;
    if (yaw) viewer.ViewerYaw = yawDegrees;
    if (pitch) viewer.ViewerPitch = pitchDegrees;
}

}  // namespace korvex::cli
