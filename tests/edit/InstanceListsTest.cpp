/*
 * Checks how SetInRenderList keeps a list without duplicates: adding a present id changes nothing,
 * removing one fills its gap with the last entry, and removing an absent id has no effect.
 */
#include <gtest/gtest.h>

#include <vector>

#include "edit/InstanceLists.h"
#include "level/LevelDatabase.h"

namespace korvex {
namespace {

TEST(RenderList, RemovingMovesTheLastEntryIntoThePlace) {
    LevelDatabase level;
    const InstanceId a{1}, b{2}, c{3}, d{4};
    for (InstanceId i : {a, b, c, a}) SetInRenderList(level, i, true);
    EXPECT_EQ(level.RenderList, (std::vector<InstanceId>{a, b, c}));
    SetInRenderList(level, b, false);
    EXPECT_EQ(level.RenderList, (std::vector<InstanceId>{a, c}));
    SetInRenderList(level, d, false);
    EXPECT_EQ(level.RenderList.size(), 2u);
    // Entries the load appends or a caller puts in another way are found too.
    level.RenderList.push_back(d);
    // The list is {a, c, d} here, so d takes index 0 and c stays at index 1.
    SetInRenderList(level, a, false);
    EXPECT_EQ(level.RenderList, (std::vector<InstanceId>{d, c}));
    level.RenderList = {b, a};
    SetInRenderList(level, a, false);
    SetInRenderList(level, b, true);
    EXPECT_EQ(level.RenderList, (std::vector<InstanceId>{b}));
}

}  // namespace
}  // namespace korvex
