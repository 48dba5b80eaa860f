/*
 * The tests drive StatusLine with a clock they advance by hand, so a flash expires without real
 * waiting. They check both the text it holds and the texts that reached the scripted UI.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/StatusLine.h"

namespace korvex {
namespace {

struct StatusLineTest : ::testing::Test {
    test::ScriptedUi ui;
    double now = 10.0;
    // The lambda reads now on each call, so changing the field moves the time StatusLine sees.
    StatusLine status{ui, [this] { return now; }};
};

TEST_F(StatusLineTest, OverlappingFlashesRevertToTheTextBeforeTheFirst) {
    status.SetText("Loading...");
    status.Flash("Saving level files...");
    now += 1.0;
    status.Flash("done.");
    now += 1.0;  // 2 s after the first flash, 1 s after the second: not yet
    status.Tick();
    EXPECT_EQ(status.Text(), "done.");
    // The second flash came at 11.0 and lasts until 12.5; the time is now 12.6.
    now += 0.6;
    status.Tick();
    EXPECT_EQ(status.Text(), "Loading...");
    EXPECT_FALSE(status.FlashPending());
}

TEST_F(StatusLineTest, SetTextDuringAFlashCancelsTheRevert) {
    status.Flash("Closing level...");
    status.SetText("Ready");
    now += 5;
    status.Tick();
    EXPECT_EQ(status.Text(), "Ready");
    EXPECT_EQ(ui.statusTexts.back(), "Ready");
}

TEST_F(StatusLineTest, EmptyFlashRevertsAtOnceOrDoesNothing) {
    status.Flash({});
    EXPECT_EQ(ui.statusTexts.size(), 0u);
    status.SetText("Ready");
    status.Flash("Loading textures...");
    status.Flash({});
    EXPECT_EQ(status.Text(), "Ready");
}

}  // namespace
}  // namespace korvex
