#pragma once
// Two camera aids: bookmarks of camera positions with their views, cycled with one key, and a
// typed camera position. They move only the camera: nothing in the level changes and nothing
// goes into the edit history.

#include "math/Vec3.h"

namespace korvex {

struct Session;

// To the next bookmark in the order they were set (nothing without any), its view restored.
void NextBookmark(Session& session);
// A bookmark at the camera's position, or, when one is exactly there, its removal.
void ToggleBookmark(Session& session);
// The camera to the typed position (of the "Viewer Position" dialog), its view kept.
void GotoLocation(Session& session, const Vec3& position);

}  // namespace korvex
