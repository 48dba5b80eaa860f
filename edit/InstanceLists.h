#pragma once
// Changes to the lists the level keeps over its instances.

#include "level/Scene.h"

namespace korvex {

struct LevelDatabase;

// Appends the instance to the RenderList unless it is in the list already (on), or removes it
// by moving the last entry into its place (off).
void SetInRenderList(LevelDatabase& level, InstanceId instance, bool on);

}  // namespace korvex
