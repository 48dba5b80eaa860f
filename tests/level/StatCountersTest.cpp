/*
 * Checks the text of the statistics counters and which counters each reset clears. Tests reach a
 * counter either by its member or by its index, and both must lead to the same object.
 */
#include <gtest/gtest.h>

#include <string>

#include "level/StatCounters.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

TEST(StatCounters, WritesNineLinesInRegistrationOrderAlsoWhenZero) {
    StatCounters counters;
    counters.gTotalTris.value = 12;
    counters.gRawRGBATexMem.value = -3;
    const std::string expected =
        "\ngVisibleVerts: 0\ngVisibleTris: 0\ngRawRGBTexMem: 0\ngRawRGBATexMem: -3\ngNeighbourTriTex: 0"
        "\ngTex256: 0\ngTexOther: 0\ngVisibleDisplayLists: 0\ngTotalTris: 12";
    EXPECT_EQ(counters.FormatCounters(), expected);
    ASSERT_EQ(counters.Size(), 9u);
    // Comparing addresses proves that At gives the member itself and not a copy, which the filling
    // loop in the next test relies on.
    EXPECT_EQ(&counters.At(8), &counters.gTotalTris);

    test::DebugCapture trace;
    counters.WriteCounters();
    EXPECT_EQ(trace.text, expected);
}

TEST(StatCounters, ResetsClearOnlyTheirCounters) {
    StatCounters counters;
    for (size_t i = 0; i < counters.Size(); ++i) counters.At(i).value = 5;
    // Starting from 5 everywhere shows both what is cleared and what is left. The last three
    // counters checked survive both resets.
    counters.ResetBeforeLoad();
    EXPECT_EQ(counters.gVisibleTris.value, 0);
    EXPECT_EQ(counters.gNeighbourTriTex.value, 0);
    EXPECT_EQ(counters.gVisibleVerts.value, 5);
    EXPECT_EQ(counters.gVisibleDisplayLists.value, 5);

    counters.ResetFrame();
    EXPECT_EQ(counters.gVisibleVerts.value, 0);
    EXPECT_EQ(counters.gVisibleDisplayLists.value, 0);
    EXPECT_EQ(counters.gTotalTris.value, 5);
    EXPECT_EQ(counters.gRawRGBTexMem.value, 5);
    EXPECT_EQ(counters.gRawRGBATexMem.value, 5);
}

}  // namespace
}  // namespace korvex
