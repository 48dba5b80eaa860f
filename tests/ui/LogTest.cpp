/*
 * Checks that log text reaches the file exactly and at once, that logging without an open file
 * does nothing, and that formatted text is cut at a fixed length.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "ui/Log.h"

namespace korvex {
namespace {

TEST(Log, StartsWithTitleAndReleaseDate) {
    test::TempDir dir;
    ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
    WriteLogTitle();
    LogClose();
    EXPECT_EQ(test::ReadText(dir.File("debuglog.txt")),
              "\nKorvex debug log\n==================\nRelease date: Aug  4 2002\n");
}

TEST(Log, ArgumentsAreWrittenVerbatimAndFlushedAtOnce) {
    test::TempDir dir;
    ASSERT_TRUE(LogOpen(dir.File("debuglog.txt")));
    LogPrintf("\nChecking for GRF file: '%s'...", "C:\\100%s%n.grf");
    // Flushed: readable before the log is closed.
    EXPECT_EQ(test::ReadText(dir.File("debuglog.txt")), "\nChecking for GRF file: 'C:\\100%s%n.grf'...");
    LogClose();
}

TEST(Log, OutputWithoutAnOpenFileIsDiscarded) {
    // Closing first makes the test independent of whether an earlier one left a log open.
    LogClose();
    LogPrintf("nothing %d", 1);
    LogPrintf(nullptr);
    EXPECT_FALSE(LogIsOpen());
}

TEST(Log, FormattedTextIsCutAt32767Characters) {
    std::string big(40000, 'x');
    std::string cut = FormatText("%s", big.c_str());
    EXPECT_EQ(cut.size(), 32767u);

    std::string traced;
    SetDebugSink([&](std::string_view t) { traced += t; });
    // The "!" would be character 40001, so it falls beyond the cut and must not appear.
    DebugPrintf("%s!", big.c_str());
    DebugPrintf(nullptr);
    // The sink captures a local by reference and has to be removed before that string goes away.
    SetDebugSink({});
    EXPECT_EQ(traced, std::string(32767, 'x'));
}

}  // namespace
}  // namespace korvex
