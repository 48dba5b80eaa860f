#include "edit/Rename.h"

#include <unordered_set>
#include <vector>

#include "edit/Placement.h"
#include "edit/Selection.h"
#include "formats/ValueTable.h"
#include "level/LevelDatabase.h"
#include "ui/Log.h"

namespace korvex {

const char kNameWithNulText[] = "A name cannot hold a NUL byte.";

namespace {

constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxNumberDigits = 18;  // what a long long holds

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// One name a rename gives.
struct GivenName {
    const Instance* instance;
    std::string name;
};

// Every name the rename gives, computed as it renames: the instance's own (a new number first,
// then a new base), and with a new base those of its model's other instances, which keep their
// numbers.
std::vector<GivenName> NamesGiven(const LevelDatabase& level, const Instance& instance,
                                  const SplitInstanceName& old, const SplitInstanceName& wanted) {
    std::string own = wanted.number != old.number ? MakeName(old.base, wanted.number) : instance.name;
    if (wanted.base == old.base) return {{&instance, own}};
    std::vector<GivenName> names{{&instance, MakeName(wanted.base, SplitName(own).number)}};
    if (!instance.model) return names;
    for (const auto& other : level.instances)
        if (other.get() != &instance && other->model == instance.model)
            names.push_back({other.get(), MakeName(wanted.base, SplitName(other->name).number)});
    return names;
}

// Whether a name the rename gives is taken: by another instance (or twice by the rename itself),
// or by another model, as an instance's name or as the model name that a base instance's name
// gives its model.
RenameResult CheckNamesGiven(const LevelDatabase& level, const Instance& instance,
                             const std::vector<GivenName>& names) {
    std::unordered_set<const Instance*> renamed;
    for (const GivenName& given : names) renamed.insert(given.instance);
    std::unordered_set<std::string> taken;
    for (const auto& other : level.instances)
        if (!renamed.count(other.get())) taken.insert(other->name);
    std::unordered_set<std::string> seen;
    for (const GivenName& given : names)
        if (taken.count(given.name) || !seen.insert(given.name).second)
            return RenameResult::InstanceNumberUsed;
    for (const auto& model : level.models) {
        if (model.get() == instance.model) continue;
        for (const GivenName& given : names) {
            if (model->name == given.name) return RenameResult::MeshNameUsed;
            if (given.instance->model && IsBaseInstanceName(given.name) &&
                model->name == given.name.substr(0, kModelNameMax))
                return RenameResult::MeshNameUsed;
        }
    }
    return RenameResult::Renamed;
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
    level.nameNumbers.Renamed(instance.name, name);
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
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            pending.push_back(it->get());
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
        case RenameResult::NameHasNul:
            return kNameWithNulText;
        case RenameResult::Renamed:
            break;
    }
    return "";
}

RenameResult RenameObject(Session& session, Instance& instance, const std::string& text) {
    LevelDatabase& level = session.level;
    const SplitInstanceName old = SplitName(instance.name);
    if (text.empty()) return RenameResult::EmptyName;
    // The files hold names up to a NUL: one inside would cut the saved name short.
    if (text.find('\0') != std::string::npos) return RenameResult::NameHasNul;
    const SplitInstanceName wanted = SplitName(text);
    for (const auto& other : level.instances) {
        if (other.get() == &instance) continue;
        const SplitInstanceName theirs = SplitName(other->name);
        if (wanted.base != old.base && wanted.base == theirs.base) return RenameResult::MeshNameUsed;
        if (wanted.base == theirs.base && wanted.number == theirs.number)
            return RenameResult::InstanceNumberUsed;
    }
    // Names that split alike can still end alike: copies without a number, or a new name whose
    // base ends in "-NN" itself.
    const RenameResult given = CheckNamesGiven(level, instance, NamesGiven(level, instance, old, wanted));
    if (given != RenameResult::Renamed) return given;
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
    ShowSelectionInfo(session);
    return RenameResult::Renamed;
}

}  // namespace korvex
