/*
 * Checks when the view needs redrawing without new events: while a movement key is held or a level
 * is loading or loaded. The tests set the key table and the level state directly and ask
 * ViewChangesByItself.
 */
#include <gtest/gtest.h>

#include "app/IdleDrawing.h"
#include "app/ShellFakes.h"
#include "ui/VirtualKeys.h"

namespace korvex::shell {
namespace {

class IdleDrawing : public test::ShellFixture, public ::testing::Test {};

TEST_F(IdleDrawing, AnEmptyViewWaitsForEventsUnlessAMovementKeyIsHeld) {
    EXPECT_FALSE(ViewChangesByItself(session, shell.state));
    for (int key : {vk::Letter('W'), vk::Letter('S'), vk::Letter('X'), vk::Letter('A'), vk::Letter('D'),
                    vk::kSpace, vk::Letter('Q'), vk::Letter('Z')}) {
        shell.state.KeyState[static_cast<size_t>(key)] = true;
        EXPECT_TRUE(ViewChangesByItself(session, shell.state)) << key;
        // Released again so that the next key is tested alone; one left down would hide a key that
        // has no effect.
        shell.state.KeyState[static_cast<size_t>(key)] = false;
    }
    // Keys that only switch something change the view once, by their own event.
    for (int key : {vk::kF1, vk::Letter('L'), vk::kControl, vk::Letter('E')}) {
        shell.state.KeyState[static_cast<size_t>(key)] = true;
        EXPECT_FALSE(ViewChangesByItself(session, shell.state)) << key;
        shell.state.KeyState[static_cast<size_t>(key)] = false;
    }
}

TEST_F(IdleDrawing, ALevelKeepsDrawingFromItsLoadingScreenOn) {
    // LoadRequested counts already, before any level data exists, because the loading screen has
    // to be drawn.
    for (LevelState s : {LevelState::LoadRequested, LevelState::Loading, LevelState::Loaded}) {
        session.levelState = s;
        EXPECT_TRUE(ViewChangesByItself(session, shell.state)) << static_cast<int>(s);
    }
    session.levelState = LevelState::NoLevel;
}

}  // namespace
}  // namespace korvex::shell
