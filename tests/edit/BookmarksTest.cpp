/*
 * Drives the bookmark and go-to commands on a Session with a scripted UI, loading no level. A test
 * puts the camera somewhere by writing the viewer's fields, calls a command, then reads back the
 * camera, the status text and the bookmark list. The camera is thus both the input of a toggle and
 * the output of a jump, so the order of the calls matters in each test.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "edit/Bookmarks.h"
#include "level/LevelDatabase.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

class BookmarkKeys : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    Viewer& viewer = session.viewer;

    // Pitch is the negative of yaw, so a jump that mixed the two up or restored just one would
    // show.
    void GoTo(float x, float yaw) {
        viewer.ViewerPosition = {x, 0, 0};
        viewer.ViewerYaw = yaw;
        viewer.ViewerPitch = -yaw;
    }
    // Bookmarks at x = 1, 2, 3 (yaw 10, 20, 30); the third is current.
    void SetThree() {
        for (int i = 1; i <= 3; ++i) {
            GoTo(float(i), 10.0f * float(i));
            ToggleBookmark(session);
        }
    }
    float NextX() {
        NextBookmark(session);
        return viewer.ViewerPosition.x;
    }
};

TEST_F(BookmarkKeys, NextCyclesInSettingOrderAndRestoresTheView) {
    NextBookmark(session);  // none: nothing, no message
    EXPECT_EQ(session.status.Text(), "Ready");
    GoTo(5, 40);
    ToggleBookmark(session);
    EXPECT_EQ(session.status.Text(), "Set bookmark at current position");
    GoTo(9, 0);
    // With a single bookmark the second round starts from the bookmark itself and must still
    // report a move.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(NextX(), 5.0f);
        EXPECT_EQ(session.status.Text(), "Moved to only bookmark");
        EXPECT_EQ(viewer.ViewerYaw, 40.0f);
        EXPECT_EQ(viewer.ViewerPitch, -40.0f);
    }
    session.bookmarks.Clear();
    SetThree();
    EXPECT_EQ(NextX(), 1.0f);  // the new one is the last: the index wraps to the first
    EXPECT_EQ(session.status.Text(), "Moved to next bookmark");
    EXPECT_EQ(NextX(), 2.0f);
    EXPECT_EQ(viewer.ViewerYaw, 20.0f);
}

TEST_F(BookmarkKeys, ToggleRemovesOnlyAnExactPositionAndRemovalsKeepTheIndexAsItWas) {
    struct Case {
        const char* what;
        int current;  // 1-based, before the removal
        float removeAt;
        float nextX;
    };
    // Worked with 0-based indexes: removing x = 2 at index 1 leaves {1, 3}, and the step to index
    // 2 wraps to 0, x = 1. Removing x = 3 at index 2 leaves {1, 2}, and (2 + 1) % 2 = 1 gives x =
    // 2. Removing x = 1 leaves {2, 3}; x = 3 is still current, so the next wraps to x = 2.
    const Case cases[] = {
        {"the current one: the next skips the one that moved into its place", 2, 2, 1},
        {"the last while current: the index stands past the end", 3, 3, 2},
        {"one before the current: the same one stays current", 3, 1, 2},
    };
    for (const Case& c : cases) {
        session.bookmarks.Clear();
        SetThree();
        while (session.bookmarks.CurrentBookmark != c.current - 1) NextBookmark(session);
        // Yaw 99 matches no bookmark, so the removal has to go by position alone.
        GoTo(c.removeAt, 99);
        ToggleBookmark(session);
        EXPECT_EQ(session.status.Text(), "Removed bookmark at current position") << c.what;
        EXPECT_EQ(session.bookmarks.positions.size(), 2u);
        EXPECT_EQ(NextX(), c.nextX) << c.what;
    }

    // After a jump the camera holds a copy of the stored position: the toggle removes it.
    // Moved by any amount, it sets a new one instead.
    session.bookmarks.Clear();
    SetThree();
    NextBookmark(session);
    // The jump wrapped to x = 1, where 1e-6 is about eight float steps, so the sum really differs.
    viewer.ViewerPosition.x += 1e-6f;
    ToggleBookmark(session);
    EXPECT_EQ(session.bookmarks.positions.size(), 4u);
    EXPECT_EQ(session.status.Text(), "Set bookmark at current position");
}

TEST_F(BookmarkKeys, GotoLocationMovesTheCameraToTheTypedPointAndKeepsTheView) {
    GoTo(1, 30);
    GotoLocation(session, Vec3{10, -20, 5.5f});
    EXPECT_EQ(viewer.ViewerPosition, (Vec3{10, -20, 5.5f}));
    EXPECT_EQ(viewer.ViewerYaw, 30.0f);
    EXPECT_EQ(viewer.ViewerPitch, -30.0f);
    // Moving the camera is not an edit of the level.
    EXPECT_FALSE(session.level.LevelModified);
}

}  // namespace
}  // namespace korvex
