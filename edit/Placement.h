#pragma once
// Every change of an instance's placement: each keeps the bounds, tells the level's observers
// where the instance was and is now (shadows and terrain follow it), and passes the same change
// to the instance's sub-objects, unless the name rule keeps them still. Each instance is
// changed at most once per operation, so a cycle of masters cannot loop.
//
// The raw setters change one field and nothing else (the level load uses them before
// computing the bounds itself).

#include <string_view>

#include "level/Scene.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace korvex {

struct LevelDatabase;
class LevelObserver;

void Translate(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Vec3& delta);
// rotation := q after rotation; position turned by q about pivot.
void RotateAbout(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Quat& q,
                 const Vec3& pivot);
// The RotateAbout about the instance's own position that leaves it at the Euler angles.
void SetRotationEuler(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Vec3& euler);
void ScaleAbout(LevelDatabase& level, LevelObserver& observer, Instance& instance, float factor,
                const Vec3& pivot);
// The ScaleAbout about the instance's own position that leaves it at scale s.
void SetScale(LevelDatabase& level, LevelObserver& observer, Instance& instance, float s);

Vec3 GetPosition(const Instance& instance);
Quat GetRotation(const Instance& instance);
Vec3 GetRotationEuler(const Instance& instance);
AxisAngle GetAxisAngle(const Instance& instance);
void SetPositionRaw(Instance& instance, const Vec3& position);
void SetScaleRaw(Instance& instance, float scale);
void SetRotationEulerRaw(Instance& instance, const Vec3& euler);

}  // namespace korvex
