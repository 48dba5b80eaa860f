/*
 * Moves, turns and scales a placed instance together with the objects that make it up. Translate,
 * RotateAbout and ScaleAbout hand a change to ApplyToAssembly, which runs it on the instance and
 * its sub-objects. SetRotationEuler and SetScale turn an absolute target into a relative change
 * about the instance's own position and pass it on. The Raw setters write one field and do nothing
 * else.
 */
#include "level/Placement.h"

#include <cctype>
#include <unordered_set>
#include <vector>

#include "level/LevelDatabase.h"

namespace korvex {

namespace {

// Applies change to the instance and, as the name rule allows, to its sub-objects and
// theirs, depth first in list order.
template <typename Change>
void ApplyToAssembly(Instance& root, Change&& change) {
    // An object reachable by two paths must change once, or a move would count double; the set
    // also ends a walk over sub-objects that lead back to each other.
    std::unordered_set<const Instance*> done;
    std::vector<Instance*> pending{&root};
    while (!pending.empty()) {
        Instance* instance = pending.back();
        pending.pop_back();
        if (!done.insert(instance).second) continue;
        change(*instance);
        // Tested after the change, so a root with a numbered name is still changed itself but
        // leaves its sub-objects alone.
        if (!instance->model || !IsBaseInstanceName(instance->name)) continue;
        const std::vector<Instance*>& subs = instance->model->subInstances;
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) pending.push_back(*it);
    }
}

void Mark(Session& session, Instance& instance) {
    session.hooks->MarkShadowsAround(instance);
}

}  // namespace

// "tree", "tree12" and "tree-00" pass; "tree-3" and "tree-" do not.
bool IsBaseInstanceName(std::string_view name) {
    size_t digitsStart = name.size();
    while (digitsStart > 0 && std::isdigit(static_cast<unsigned char>(name[digitsStart - 1]))) --digitsStart;
    if (digitsStart == 0 || name[digitsStart - 1] != '-') return true;
    const std::string_view digits = name.substr(digitsStart);
    if (digits.empty()) return false;
    return digits.find_first_not_of('0') == std::string_view::npos;
}

// Arguments are copied first: a caller may pass a field of the instance itself.
void Translate(Session& session, Instance& instance, const Vec3& deltaArg) {
    const Vec3 delta = deltaArg;
    ApplyToAssembly(instance, [&](Instance& i) {
        Mark(session, i);
        i.position += delta;
        UpdateBounds(i);
        Mark(session, i);
    });
}

void RotateAbout(Session& session, Instance& instance, const Quat& qArg, const Vec3& pivotArg) {
    const Quat q = qArg;
    const Vec3 pivot = pivotArg;
    ApplyToAssembly(instance, [&](Instance& i) {
        QuatCompose(i.rotation, q);
        i.position = pivot + QuatRotate(q, i.position - pivot);
        UpdateBounds(i);
        Mark(session, i);
    });
}

void SetRotationEuler(Session& session, Instance& instance, const Vec3& euler) {
    // Undoing the present rotation and then applying the target leaves the turn between them: from
    // 30 to 90 degrees about one axis it is 60, which the sub-objects make too.
    Quat inverse = instance.rotation;
    QuatInverse(inverse);
    QuatCompose(inverse, QuatFromEuler(euler));
    const Vec3 pivot = instance.position;
    RotateAbout(session, instance, inverse, pivot);
}

void ScaleAbout(Session& session, Instance& instance, float factor, const Vec3& pivotArg) {
    const Vec3 pivot = pivotArg;
    ApplyToAssembly(instance, [&](Instance& i) {
        Mark(session, i);
        i.scale *= factor;
        i.position = pivot + factor * (i.position - pivot);
        UpdateBounds(i);
        Mark(session, i);
    });
}

void SetScale(Session& session, Instance& instance, float s) {
    const Vec3 pivot = instance.position;
    // From scale 2 to 3 the factor is 1.5, so a sub-object of scale 4 becomes 6. The present scale
    // must not be zero.
    ScaleAbout(session, instance, s / instance.scale, pivot);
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
