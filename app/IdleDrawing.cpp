/*
 * Checks the level state first, then the held keys.
 */
#include "app/IdleDrawing.h"

#include "app/Commands.h"
#include "ui/VirtualKeys.h"

namespace korvex::shell {

bool ViewChangesByItself(const Session& session, const ShellState& state) {
    // IdlePass calls AdvanceLevelState only when it draws, so any state other than NoLevel has to
    // count.
    if (session.levelState != LevelState::NoLevel) return true;
    for (int key : {vk::Letter('W'), vk::Letter('S'), vk::Letter('X'), vk::Letter('A'), vk::Letter('D'),
                    vk::kSpace, vk::Letter('Q'), vk::Letter('Z')})
        if (state.KeyState[static_cast<size_t>(key)]) return true;
    return false;
}

}  // namespace korvex::shell
