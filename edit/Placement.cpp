#include "edit/Placement.h"

#include <cctype>
#include <unordered_set>
#include <vector>

#include "level/LevelDatabase.h"

namespace korvex {

namespace {

// Applies change to the instance and, as the name rule allows, to its sub-objects and
// theirs, depth first in list order.
// Every instance is reported after its change, with the sphere it had before: shadows and
// terrain under both places need redrawing, for turns about a distant pivot too.
template <typename Change>
void ApplyToAssembly(LevelDatabase& level, LevelObserver& observer, Instance& root, Change&& change) {
    std::unordered_set<const Instance*> done;
    std::vector<Instance*> pending{&root};
    while (!pending.empty()) {
        Instance* instance = pending.back();
        pending.pop_back();
        if (!done.insert(instance).second) continue;
        const BoundingSphere before = instance->sphere;
        change(*instance);
        UpdateBounds(*instance);
        observer.InstanceMoved(*instance, before);
        if (!instance->model || !IsBaseInstanceName(instance->name)) continue;
        const std::vector<InstanceId>& subs = instance->model->subInstances;
        for (auto it = subs.rbegin(); it != subs.rend(); ++it)
            if (Instance* sub = level.Find(*it)) pending.push_back(sub);
    }
}

}  // namespace

// Arguments are copied first: a caller may pass a field of the instance itself.
void Translate(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Vec3& deltaArg) {
    const Vec3 delta = deltaArg;
    ApplyToAssembly(level, observer, instance, [&](Instance& i) { i.position += delta; });
}

void RotateAbout(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Quat& qArg,
                 const Vec3& pivotArg) {
    const Quat q = qArg;
    const Vec3 pivot = pivotArg;
    ApplyToAssembly(level, observer, instance, [&](Instance& i) {
        QuatCompose(i.rotation, q);
        i.position = pivot + QuatRotate(q, i.position - pivot);
    });
}

void SetRotationEuler(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Vec3& euler) {
    Quat inverse = instance.rotation;
    QuatInverse(inverse);
    QuatCompose(inverse, QuatFromEuler(euler));
    const Vec3 pivot = instance.position;
    RotateAbout(level, observer, instance, inverse, pivot);
}

void ScaleAbout(LevelDatabase& level, LevelObserver& observer, Instance& instance, float factor,
                const Vec3& pivotArg) {
    const Vec3 pivot = pivotArg;
    ApplyToAssembly(level, observer, instance, [&](Instance& i) {
        i.scale *= factor;
        i.position = pivot + factor * (i.position - pivot);
    });
}

void SetScale(LevelDatabase& level, LevelObserver& observer, Instance& instance, float s) {
    const Vec3 pivot = instance.position;
    ScaleAbout(level, observer, instance, s / instance.scale, pivot);
}

Vec3 GetPosition(const Instance& instance) {
    return instance.position;
}

Quat GetRotation(const Instance& instance) {
    return instance.rotation;
}

Vec3 GetRotationEuler(const Instance& instance) {
    return QuatToEuler(instance.rotation);
}

AxisAngle GetAxisAngle(const Instance& instance) {
    return QuatToAxisAngle(instance.rotation);
}

void SetPositionRaw(Instance& instance, const Vec3& position) {
    instance.position = position;
}

void SetScaleRaw(Instance& instance, float scale) {
    instance.scale = scale;
}

void SetRotationEulerRaw(Instance& instance, const Vec3& euler) {
    instance.rotation = QuatFromEuler(euler);
}

}  // namespace korvex
