#pragma once
// Whether the main loop's idle passes draw one after another or the view waits for the next
// event. An empty view changes only by what the user does (keys, mouse, menus, a resize),
// which arrives as events; a level's view changes by itself as well (the clouds and the
// scrolling textures move with the clock, terrain quads bake a few per frame), and so does
// the camera while a movement key is held.

namespace korvex {
struct Session;
}

namespace korvex::shell {

struct ShellState;

bool ViewChangesByItself(const Session& session, const ShellState& state);

}  // namespace korvex::shell
