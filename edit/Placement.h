#pragma once
// Every change of an instance's placement: each keeps the bounds, tells the level's observers
// where the instance was and is now (shadows and terrain follow it), and passes the same change
// to the instance's sub-objects, unless the name rule keeps them still. Each instance is
// changed at most once per operation, so a cycle of masters cannot loop.
//
// The raw setters change one field and nothing else (the level load uses them before
// computing the bounds itself).

#include <string>
#include <string_view>
#include <vector>

#include "level/Scene.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace korvex {

struct LevelDatabase;
class LevelObserver;

// One change of placement as the functions below make it, to be checked before it is made.
struct PlacementStep {
    enum class Kind { Move, Rotate, Scale } kind = Kind::Move;
    Vec3 delta;           // Move
    Quat rotation;        // Rotate: rotation := q after rotation, position turned about pivot
    float factor = 1.0f;  // Scale about pivot
    Vec3 pivot;

    static PlacementStep Move(const Vec3& delta);
    static PlacementStep Rotate(const Quat& rotation, const Vec3& pivot);
    static PlacementStep Scale(float factor, const Vec3& pivot);
};

// Whether the steps, made in order on each of the instances in turn (and on the sub-objects each
// passes them on to), as the tools make them, leave finite every position, rotation and scale
// that is finite now; a step that overflows would store infinities in the level. The own result
// of setAfterwards (an instance the caller then gives its values directly) does not count.
// Nothing changes.
bool StepsKeepPlacementsFinite(const LevelDatabase& level, const std::vector<Instance*>& instances,
                               const std::vector<PlacementStep>& steps,
                               const Instance* setAfterwards = nullptr);

// The refusal of such steps: "The move was not made: ..." for step "move".
std::string NotFiniteText(const char* step);

void Translate(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Vec3& delta);
// rotation := q after rotation; position turned by q about pivot.
void RotateAbout(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Quat& q,
                 const Vec3& pivot);
// The RotateAbout about the instance's own position that leaves it at the Euler angles. From a
// rotation that is not finite (a damaged file's) there is no turn: the instance alone takes
// the angles.
void SetRotationEuler(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Vec3& euler);
void ScaleAbout(LevelDatabase& level, LevelObserver& observer, Instance& instance, float factor,
                const Vec3& pivot);
// The ScaleAbout about the instance's own position that leaves it at scale s. From a scale of 0
// or one that is not finite there is no factor: the instance alone takes s.
void SetScale(LevelDatabase& level, LevelObserver& observer, Instance& instance, float s);

Vec3 GetPosition(const Instance& instance);
Quat GetRotation(const Instance& instance);
Vec3 GetRotationEuler(const Instance& instance);
AxisAngle GetAxisAngle(const Instance& instance);
void SetPositionRaw(Instance& instance, const Vec3& position);
void SetScaleRaw(Instance& instance, float scale);
void SetRotationEulerRaw(Instance& instance, const Vec3& euler);

}  // namespace korvex
