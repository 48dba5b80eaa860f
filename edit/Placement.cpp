#include "edit/Placement.h"

#include <cctype>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "level/LevelDatabase.h"

namespace korvex {

namespace {

// The instance and, as the name rule allows, its sub-objects and theirs, depth first in list
// order, each once; visit runs before an instance's sub-objects are looked up.
template <typename Visit>
void ForEachInAssembly(const LevelDatabase& level, Instance& root, Visit&& visit) {
    std::unordered_set<const Instance*> done;
    std::vector<Instance*> pending{&root};
    while (!pending.empty()) {
        Instance* instance = pending.back();
        pending.pop_back();
        if (!done.insert(instance).second) continue;
        visit(*instance);
        if (!instance->model || !IsBaseInstanceName(instance->name)) continue;
        const std::vector<InstanceId>& subs = instance->model->subInstances;
        for (auto it = subs.rbegin(); it != subs.rend(); ++it)
            if (Instance* sub = level.Find(*it)) pending.push_back(sub);
    }
}

// Applies change to the instance's assembly. Every instance is reported after its change, with
// the sphere it had before: shadows and terrain under both places need redrawing, for turns
// about a distant pivot too.
template <typename Change>
void ApplyToAssembly(LevelDatabase& level, LevelObserver& observer, Instance& root, Change&& change) {
    ForEachInAssembly(level, root, [&](Instance& instance) {
        const BoundingSphere before = instance.sphere;
        change(instance.position, instance.rotation, instance.scale);
        UpdateBounds(instance);
        observer.InstanceMoved(instance, before);
    });
}

void Apply(const PlacementStep& step, Vec3& position, Quat& rotation, float& scale) {
    switch (step.kind) {
        case PlacementStep::Kind::Move:
            position += step.delta;
            break;
        case PlacementStep::Kind::Rotate:
            QuatCompose(rotation, step.rotation);
            position = step.pivot + QuatRotate(step.rotation, position - step.pivot);
            break;
        case PlacementStep::Kind::Scale:
            scale *= step.factor;
            position = step.pivot + step.factor * (position - step.pivot);
            break;
    }
}

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Finite(const Quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// What of a placement is finite: a step must not lose any of it (what a file gave as not
// finite may stay so). A scale must also not shrink to 0, which no step (nor the undo of this
// one) could scale back from.
struct FiniteParts {
    bool position, rotation, scale;
    FiniteParts(const Vec3& p, const Quat& r, float s)
        : position(Finite(p)), rotation(Finite(r)), scale(std::isfinite(s) && s != 0.0f) {}
    bool Keeps(const FiniteParts& after) const {
        return (!position || after.position) && (!rotation || after.rotation) && (!scale || after.scale);
    }
};

}  // namespace

PlacementStep PlacementStep::Move(const Vec3& delta) {
    PlacementStep step;
    step.kind = Kind::Move;
    step.delta = delta;
    return step;
}

PlacementStep PlacementStep::Rotate(const Quat& rotation, const Vec3& pivot) {
    PlacementStep step;
    step.kind = Kind::Rotate;
    step.rotation = rotation;
    step.pivot = pivot;
    return step;
}

PlacementStep PlacementStep::Scale(float factor, const Vec3& pivot) {
    PlacementStep step;
    step.kind = Kind::Scale;
    step.factor = factor;
    step.pivot = pivot;
    return step;
}

bool StepsKeepPlacementsFinite(const LevelDatabase& level, const std::vector<Instance*>& instances,
                               const std::vector<PlacementStep>& steps, const Instance* setAfterwards) {
    struct Placed {
        Vec3 position;
        Quat rotation;
        float scale;
    };
    std::unordered_map<const Instance*, Placed> placed;
    bool finite = true;
    for (Instance* root : instances) {
        for (const PlacementStep& step : steps) {
            ForEachInAssembly(level, *root, [&](Instance& instance) {
                Placed& p =
                    placed
                        .try_emplace(&instance, Placed{instance.position, instance.rotation, instance.scale})
                        .first->second;
                Apply(step, p.position, p.rotation, p.scale);
                if (&instance != setAfterwards &&
                    !FiniteParts(instance.position, instance.rotation, instance.scale)
                         .Keeps(FiniteParts(p.position, p.rotation, p.scale)))
                    finite = false;
            });
            if (!finite) return false;
        }
    }
    return true;
}

std::string NotFiniteText(const char* step) {
    return std::string("The ") + step +
           " was not made: an object's position, rotation or scale would no longer be a finite number "
           "(too large to store), or its scale would shrink to 0.";
}

// Arguments are copied first: a caller may pass a field of the instance itself.
void Translate(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Vec3& delta) {
    const PlacementStep step = PlacementStep::Move(delta);
    ApplyToAssembly(level, observer, instance, [&](Vec3& p, Quat& r, float& s) { Apply(step, p, r, s); });
}

void RotateAbout(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Quat& q,
                 const Vec3& pivot) {
    const PlacementStep step = PlacementStep::Rotate(q, pivot);
    ApplyToAssembly(level, observer, instance, [&](Vec3& p, Quat& r, float& s) { Apply(step, p, r, s); });
}

namespace {

// The instance alone takes the value: there is no change relative to a rotation or a scale that
// is not a number (or a scale of 0) for its sub-objects to follow, and one made all the same
// would put NaN into its position.
void SetOwnPlacement(LevelObserver& observer, Instance& instance, const Quat& rotation, float scale) {
    const BoundingSphere before = instance.sphere;
    instance.rotation = rotation;
    instance.scale = scale;
    UpdateBounds(instance);
    observer.InstanceMoved(instance, before);
}

}  // namespace

void SetRotationEuler(LevelDatabase& level, LevelObserver& observer, Instance& instance, const Vec3& euler) {
    if (!Finite(instance.rotation)) {
        SetOwnPlacement(observer, instance, QuatFromEuler(euler), instance.scale);
        return;
    }
    Quat inverse = instance.rotation;
    QuatInverse(inverse);
    QuatCompose(inverse, QuatFromEuler(euler));
    const Vec3 pivot = instance.position;
    RotateAbout(level, observer, instance, inverse, pivot);
}

void ScaleAbout(LevelDatabase& level, LevelObserver& observer, Instance& instance, float factor,
                const Vec3& pivot) {
    const PlacementStep step = PlacementStep::Scale(factor, pivot);
    ApplyToAssembly(level, observer, instance, [&](Vec3& p, Quat& r, float& s) { Apply(step, p, r, s); });
}

void SetScale(LevelDatabase& level, LevelObserver& observer, Instance& instance, float s) {
    const float factor = s / instance.scale;
    if (!std::isfinite(factor)) {
        SetOwnPlacement(observer, instance, instance.rotation, s);
        return;
    }
    const Vec3 pivot = instance.position;
    ScaleAbout(level, observer, instance, factor, pivot);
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
