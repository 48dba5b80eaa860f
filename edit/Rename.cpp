#include "edit/Rename.h"

#include <vector>

#include "edit/Placement.h"
#include "edit/Selection.h"
#include "formats/ValueTable.h"
#include "level/LevelDatabase.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxNumberDigits = 18;  // what a long long holds

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

SplitInstanceName SplitName(std::string_view fullName) {
    const std::string_view name = fullName.substr(0, kMaxNameLength);
    size_t digits = name.size();
    while (digits > 1 && IsDigit(name[digits - 1])) --digits;
    SplitInstanceName split;
    const size_t dash = digits - 1;
    if (digits >= 2 && name[dash] == '-' && name.size() - digits <= kMaxNumberDigits) {
        split.base = std::string(name.substr(0, dash));
        if (digits == name.size()) return split;  // a bare "-": no number
        split.number = 0;
        for (size_t i = digits; i < name.size(); ++i) split.number = split.number * 10 + (name[i] - '0');
        return split;
    }
    split.base = std::string(name);
    return split;
}

std::string MakeName(std::string_view base, long long number) {
    if (number < 0) return std::string(base);
    return std::string(base) + FormatText("-%02lld", number);
}

void RenameInstance(LevelDatabase& level, Instance& instance, std::string_view base, long long number) {
    const std::string name = MakeName(base, number);
    auto old = level.NameIndex.find(instance.name);
    if (old != level.NameIndex.end() && old->second == instance.id) level.NameIndex.erase(old);
    instance.name = name;
    level.NameIndex[name] = instance.id;
    if (IsBaseInstanceName(name)) {
        if (instance.valueTable) instance.valueTable->name = name;
        if (instance.model) instance.model->name = name.substr(0, kModelNameMax);
    }
}

void ReplaceStringValues(ValueNode& entry, const std::string& from, const std::string& to) {
    std::vector<ValueNode*> pending{&entry};
    while (!pending.empty()) {
        ValueNode* node = pending.back();
        pending.pop_back();
        if (node->kind == ValueKind::String && node->text == from) node->text = to;
        if (node->kind != ValueKind::Group) continue;
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it) pending.push_back(it->get());
    }
}

const char* RenameMessage(RenameResult result) {
    switch (result) {
        case RenameResult::EmptyName:
            return "Please enter the new object name.";
        case RenameResult::MeshNameUsed:
            return "Mesh name already used.";
        case RenameResult::InstanceNumberUsed:
            return "Instance number already used.";
        case RenameResult::Renamed:
            break;
    }
    return "";
}

RenameResult RenameObject(Session& session, Instance& instance, const std::string& text) {
    LevelDatabase& level = session.level;
    const SplitInstanceName old = SplitName(instance.name);
    if (text.empty()) return RenameResult::EmptyName;
    const SplitInstanceName wanted = SplitName(text);
    for (const auto& other : level.instances) {
        if (other.get() == &instance) continue;
        const SplitInstanceName theirs = SplitName(other->name);
        if (wanted.base != old.base && wanted.base == theirs.base) return RenameResult::MeshNameUsed;
        if (wanted.base == theirs.base && wanted.number == theirs.number) return RenameResult::InstanceNumberUsed;
        // A new base takes the model's other copies along, keeping their numbers: one of them
        // holding the new number would end with the same name.
        if (wanted.base != old.base && instance.model && other->model == instance.model &&
            wanted.number == theirs.number)
            return RenameResult::InstanceNumberUsed;
    }
    // Values naming the object take its new name; they still hold the old one, also when only
    // the number changes (renaming first would leave them naming an object that is gone).
    const std::string before = instance.name;
    const std::string renamed = MakeName(wanted.base, wanted.number);
    if (wanted.number != old.number) RenameInstance(level, instance, old.base, wanted.number);
    for (const auto& root : level.valueTable.Roots()) ReplaceStringValues(*root, before, renamed);
    if (wanted.base != old.base) {
        const Model* model = instance.model;
        for (const auto& other : level.instances) {
            if (other.get() != &instance && (!model || other->model != model)) continue;
            RenameInstance(level, *other, wanted.base, SplitName(other->name).number);
        }
    }
    level.MarkChanged();
    ShowSelectionInfo(session);
    return RenameResult::Renamed;
}

}  // namespace korvex
