#include "edit/InstanceProperties.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit/Placement.h"
#include "edit/Rename.h"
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
    const std::string field(text.substr(0, kFieldLength));
    const char* start = field.c_str();
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
    return value;
}

float UsableScale(float typed) {
    const float size = std::fabs(typed);
    return size < kSmallestScale ? 1.0f : size;
}

PlacementValues PlacementValuesOf(const Instance& instance) {
    PlacementValues v;
    v.position = GetPosition(instance);
    const Vec3 euler = GetRotationEuler(instance);
    v.rotationDegrees = {static_cast<float>(euler.x * kDegreesPerRadian), static_cast<float>(euler.y * kDegreesPerRadian),
                         static_cast<float>(euler.z * kDegreesPerRadian)};
    v.scale = instance.scale;
    return v;
}

bool ApplyInstanceProperties(Session& session, const PlacementValues& typed, UndoHistory* history) {
    LevelDatabase& level = session.level;
    Instance* primary = level.Find(session.selection.PrimarySelection);
    if (!primary) return false;
    const Vec3 delta = typed.position - primary->position;
    const Quat target = QuatFromEuler(typed.rotationDegrees * kRadiansPerDegree);
    Quat q = primary->rotation;
    QuatInverse(q);
    QuatCompose(q, target);
    QuatNormalize(q);
    const Vec3 pivot = primary->position;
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
        ShowMessage(session.ui, NotFiniteText("change of the instance properties"));
        return false;
    }
    if (history) history->CommitPending();
    auto op = std::make_unique<PropertiesOp>(delta, q, factor, pivot);
    const PropertiesOp& change = *op;
    auto action = std::make_unique<TransformAction>(session, std::move(op));
    for (Instance* instance : selected) change.Apply(session, *instance);
    // The primary takes the typed values exactly; the steps above leave float rounding (a typed
    // scale of 2 would be stored as 1.99999988).
    const BoundingSphere before = primary->sphere;
    primary->position = typed.position;
    primary->rotation = target;
    primary->scale = typed.scale;
    UpdateBounds(*primary);
    session.observers.InstanceMoved(*primary, before);
    RecordAction(level, history, std::move(action));
    return true;
}

bool EditInstanceName(Session& session, Instance& instance) {
    const InstanceId id = instance.id;
    return session.ui.RunEditNameDialog(instance.name, [&session, id](const std::string& text) -> std::string {
        Instance* target = session.level.Find(id);
        if (!target) return {};
        const RenameResult result = RenameObject(session, *target, text);
        return result == RenameResult::Renamed ? std::string() : RenameMessage(result);
    });
}

void EditInstanceProperties(Session& session, UndoHistory* history) {
    Instance* primary = session.level.Find(session.selection.PrimarySelection);
    if (session.selection.SelectionSet.empty() || !primary) {
        ShowMessage(session.ui, "No objects selected");
        return;
    }
    const PlacementValues shown = PlacementValuesOf(*primary);
    InstancePropertiesChoice choice;
    const bool single = session.selection.SelectionSet.size() == 1;
    choice.name = single ? primary->name : "<multiple selected>";
    choice.canEditName = single;
    const InstanceId id = primary->id;
    choice.editName = [&session, id]() -> std::string {
        Instance* instance = session.level.Find(id);
        if (!instance) return {};
        EditInstanceName(session, *instance);
        return instance->name;
    };
    const float values[7] = {shown.position.x,        shown.position.y,        shown.position.z, shown.rotationDegrees.x,
                             shown.rotationDegrees.y, shown.rotationDegrees.z, shown.scale};
    for (int i = 0; i < 3; ++i) {
        choice.position[i] = values[i];
        choice.rotation[i] = values[3 + i];
    }
    choice.scale = values[6];
    if (!session.ui.RunInstancePropertiesDialog(choice)) return;
    PlacementValues typed;
    typed.position = {choice.position[0], choice.position[1], choice.position[2]};
    typed.rotationDegrees = {choice.rotation[0], choice.rotation[1], choice.rotation[2]};
    typed.scale = UsableScale(choice.scale);
    ApplyInstanceProperties(session, typed, history);
}

}  // namespace korvex
