/*
 * Reads typed numbers, turns an instance's placement into position, degrees and scale, and applies
 * edited values to the whole selection. ApplyInstanceProperties expresses the edit as a difference
 * from the primary's current placement, checks that difference for finite results, then runs it on
 * every selected instance found in the level. Only after that does the primary receive the typed
 * values themselves. Rotations are degrees in PlacementValues and radians in the math calls.
 */
#include "edit/InstanceProperties.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit/Placement.h"
#include "edit/UndoHistory.h"
#include "level/LevelDatabase.h"

namespace korvex {

namespace {

constexpr double kDegreesPerRadian = 57.29578;
constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kSmallestScale = 1e-8f;
constexpr size_t kFieldLength = 255;

}  // namespace

std::optional<float> ScanNumber(std::string_view text) {
    // The copy gives strtof the terminating null that a string_view may lack.
    const std::string field(text.substr(0, kFieldLength));
    const char* start = field.c_str();
    char* end = nullptr;
    // strtof leaves errno alone on success, so a stale ERANGE would reject a good number.
    errno = 0;
    const float value = std::strtof(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The sign is dropped, so -2 gives 2, while 0 gives 1.
float UsableScale(float typed) {
    const float size = std::fabs(typed);
    return size < kSmallestScale ? 1.0f : size;
}

PlacementValues PlacementValuesOf(const Instance& instance) {
    PlacementValues v;
    v.position = GetPosition(instance);
    const Vec3 euler = GetRotationEuler(instance);
    v.rotationDegrees = {static_cast<float>(euler.x * kDegreesPerRadian),
                         static_cast<float>(euler.y * kDegreesPerRadian),
                         static_cast<float>(euler.z * kDegreesPerRadian)};
    v.scale = instance.scale;
    return v;
}

EditResult ApplyInstanceProperties(Session& session, const PlacementValues& typed) {
    LevelDatabase& level = session.level;
    Instance* primary = level.Find(session.selection.PrimarySelection);
    if (session.selection.SelectionSet.empty() || !primary) return EditResult::Refuse(kNoObjectsSelected);
    const Vec3 delta = typed.position - primary->position;
    const Quat target = QuatFromEuler(typed.rotationDegrees * kRadiansPerDegree);
    // q becomes the turn from the old rotation to the target: from 30 to 90 degrees about one axis
    // it is 60.
    Quat q = primary->rotation;
    QuatInverse(q);
    QuatCompose(q, target);
    QuatNormalize(q);
    // Held by value, since the primary's own position changes below.
    const Vec3 pivot = primary->position;
    // From scale 2 to 3 the factor is 1.5; a primary at scale 0 has no ratio, so the others keep
    // their size.
    const float factor = primary->scale != 0.0f ? typed.scale / primary->scale : 1.0f;
    std::vector<Instance*> selected;
    for (InstanceId id : session.selection.SelectionSet)
        if (Instance* instance = level.Find(id)) selected.push_back(instance);
    const Vec3 typedEuler = typed.rotationDegrees * kRadiansPerDegree;
    const bool typedFinite = std::isfinite(typed.position.x) && std::isfinite(typed.position.y) &&
                             std::isfinite(typed.position.z) && std::isfinite(typedEuler.x) &&
                             std::isfinite(typedEuler.y) && std::isfinite(typedEuler.z) &&
                             std::isfinite(typed.scale);
    if (!typedFinite ||
        !StepsKeepPlacementsFinite(level, selected,
                                   {PlacementStep::Rotate(q, pivot), PlacementStep::Scale(factor, pivot),
                                    PlacementStep::Move(delta)},
                                   primary)) {
        return EditResult::Refuse(NotFiniteText("change of the instance properties"));
    }
    auto op = std::make_unique<PropertiesOp>(delta, q, factor, pivot);
    // Moving the unique_ptr into the action leaves the operation at the same address.
    const PropertiesOp& change = *op;
    auto action = std::make_unique<TransformAction>(session, std::move(op));
    for (Instance* instance : selected) change.Apply(session, *instance);
    // The primary takes the typed values exactly; the steps above leave float rounding (a typed
    // scale of 2 would be stored as 1.99999988).
    const BoundingSphere before = primary->sphere;
    primary->position = typed.position;
    primary->rotation = target;
    primary->scale = typed.scale;
    // The fields were written directly, so the bounds must be refreshed before observers hear of
    // the move.
    UpdateBounds(*primary);
    session.observers.InstanceMoved(*primary, before);
    return EditResult::Recorded(std::move(action));
}

}  // namespace korvex
