#pragma once
// Sub-object relations: which instances a master's script values name as its parts (by
// per-class value-name patterns), which magnets tie to it and which "$J" joints it has. The
// relation lives on models (Model::master, Model::subInstances), so every instance of a
// shared model follows the same master. The relations hold instance ids, so an instance that
// leaves the level leaves no dangling link. Also the name index and the magnet list.
//
// An instance is never made a sub-object of itself. Cycles of masters (A a part of B and B a
// part of A) can arise from the values and are kept; the placement operations visit every
// instance once per change, so they stay finite.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "level/Scene.h"

namespace korvex {

struct Session;
struct LevelDatabase;

// An insertion-ordered set of instances: sub-objects are attached in the order found.
class InstanceSet {
public:
    bool Add(Instance* instance);  // false when it is already in
    bool Contains(const Instance* instance) const { return members_.count(instance) != 0; }
    const std::vector<Instance*>& Items() const { return order_; }
    size_t Size() const { return order_.size(); }

private:
    std::vector<Instance*> order_;
    std::unordered_set<const Instance*> members_;
};

// Through the NameIndex once it is built (the last instance of a name wins), else the first
// instance of the list with that name.
Instance* FindInstanceByName(LevelDatabase& level, std::string_view name);

// The text of the instance's "Class" child when that child is a String; else empty.
std::string InstanceClass(const Instance& instance);

// Value-name patterns of the parts a master of the class names (none for other classes).
const std::vector<const char*>& SubObjectNames(std::string_view masterClass);
// Whether a value name matches a part name: a name with "%d" as a prefix followed by an
// integer, any other name exactly.
bool MatchesSubObjectName(std::string_view pattern, std::string_view valueName);
// Whether name is "$J" + masterName followed by an integer.
bool IsJointName(std::string_view name, std::string_view masterName);

void SetMaster(LevelDatabase& level, Instance& instance, Instance* master);
// Forgets every master and sub-object relation (Auto-move subobjects off, or a recalculation).
void ClearSubObjectLinks(LevelDatabase& level);

// Adds to set the instances that master names, their own parts too, its magnets and joints.
void CollectSubObjects(LevelDatabase& level, Instance& master, InstanceSet& set);

// Re-attaches the sub-objects of a base instance with values.
void UpdateSubObjects(LevelDatabase& level, Instance& master);

void RecalculateSubObjects(Session& session, bool showStatus);
// After every level load: the name index, the magnet list and all relations.
void SetupSubObjects(Session& session);
// For an instance made by the editor.
void RegisterInstance(Session& session, Instance& instance);
// After a change of the instance's values.
void RefreshScriptState(Session& session, Instance& instance);

}  // namespace korvex
