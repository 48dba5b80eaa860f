#pragma once
// Changes to the lists the level keeps over its instances.

#include <cstddef>
#include <optional>

#include "level/Scene.h"

namespace korvex {

struct LevelDatabase;

// Appends the instance to the RenderList unless it is in the list already (on), or removes it
// by moving the last entry into its place (off).
void SetInRenderList(LevelDatabase& level, InstanceId instance, bool on);

// Where the instance stands in the RenderList; none when it is not in it.
std::optional<size_t> RenderListSlot(LevelDatabase& level, InstanceId instance);
// Undoes a removal from the RenderList: the instance goes back to slot (clamped to the end),
// and the entry standing there moves to the end. Nothing when it is in the list already.
void PutBackInRenderList(LevelDatabase& level, InstanceId instance, size_t slot);

}  // namespace korvex
