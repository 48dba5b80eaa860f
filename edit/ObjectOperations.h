#pragma once
// The commands that add objects to a level or take them out of it: cloning and deleting
// instances, with their undoable action. Cloning makes new copies of existing models; deleting
// removes copies only (the model's base instance stays).

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "edit/EditResult.h"
#include "edit/TransformTools.h"
#include "edit/UndoHistory.h"
#include "level/Scene.h"
#include "math/Quat.h"
#include "math/Vec3.h"

namespace korvex {

struct LevelDatabase;
struct Session;

// The name for a copy of the named instance: its prefix up to the last "-", "-", and one more
// than the highest number any instance of that prefix has (at least 01).
std::string MakeCloneName(const Session& session, std::string_view sourceName);

// The names of many copies from the level's name numbers: Next gives what MakeCloneName would
// give once the copies named before are in the level.
class CloneNamer {
public:
    CloneNamer(const Session& session, const std::vector<std::string_view>& sourceNames);
    std::string Next(std::string_view sourceName);

private:
    static std::string_view PrefixOf(std::string_view name);
    std::unordered_map<std::string, long long>::iterator Start(std::string_view prefix);
    void Count(std::string_view name);
    const LevelDatabase& level_;
    std::unordered_map<std::string, long long> next_;  // prefix: the number its next copy takes
};

// A new instance made from a placement record of the source as the level load makes one (same
// object block and value table, the name interned), joined to the name index and, for a magnet,
// the magnet list. Null when the record makes no instance.
Instance* CloneInstanceAs(Session& session, Instance& source, const std::string& name);

// What taking an instance out of the level left behind: the instance itself and where it stood
// in each list, so that it can be put back exactly as it was.
struct RemovedInstance {
    std::unique_ptr<Instance> instance;
    ModelId model;        // its model, which must still be there to put it back
    size_t listSlot = 0;  // in the instance list
    bool named = false;   // the name index gave it for its name
    std::optional<size_t> renderSlot, magnetSlot;
    std::optional<std::pair<int, size_t>> terrainSlot;  // height layer and place in it
    // Sub-object links it was taken out of, in the order they were undone: the instances
    // that followed it (with their places in its model's list), then its own master's.
    std::vector<std::pair<InstanceId, size_t>> followers;
    InstanceId master;
    size_t masterSlot = 0;
    bool inMasterList = false;
};

// Takes the instance out of the level: the name index, the magnet list, its height layer, the
// RenderList, the selection, its sub-object links; its observers are told; the list's last
// instance takes its place.
RemovedInstance TakeOutInstance(Session& session, Instance& instance);
// Undoes TakeOutInstance (the ones taken out after it put back first): the instance under its
// own id, in its place in every list, with its sub-object links, its observers told. Null
// (and nothing changes) when its model has gone meanwhile; values that have gone meanwhile
// are not given back.
Instance* PutBackInstance(Session& session, RemovedInstance removed);
// TakeOutInstance, the instance destroyed.
void DeleteInstance(Session& session, Instance& instance);

// A new model copied from the source's blocks (object, geometry, mapping and material, the
// copies pointing at each other) and one instance of it under the name, at the source's
// placement, without values. Null when the level lacks one of the blocks.
Instance* CopyModelBlocks(Session& session, Instance& source, const std::string& name);
// Why a new mesh and its base instance cannot take the name (an instance or a model has it, or
// it holds a NUL); empty when they can.
std::string NewMeshNameRefusal(LevelDatabase& level, const std::string& name);
// The name prompt's step: refuses a name in use by an instance or a model (with the reason in
// refusal), else the copy, with a copy of the source's values as its own table, registered.
Instance* CopyMeshAs(Session& session, Instance& source, const std::string& name, std::string& refusal);
// "Copy mesh...": the single selected instance's mesh copied under the name (refused, to be
// asked again, when CopyMeshAs refuses it); the copy is selected and moved a little aside. Not
// undoable. CheckCopyMesh refuses a selection it cannot copy, before the name is asked.
EditResult CheckCopyMesh(const Session& session);
EditResult CopyMesh(Session& session, const std::string& name);

enum class TriggerShape { Cube, Diamond, Sphere };
// "Insert trigger": a copy of the mesh of the level's first trigger of that shape (a
// "CLocationTrigger" of fewer than 10 faces for a diamond, more than 16 for a sphere, a "CMagnet"
// of 10 to 15 faces for a cube) under a name the user gives, at scale 0.3, unturned, with
// fresh trigger values, selected and warped in front of the camera. The name is refused as Copy
// mesh refuses it; CheckInsertTrigger refuses a level without such a trigger, before the name
// is asked.
EditResult CheckInsertTrigger(const Session& session, TriggerShape shape);
EditResult InsertTrigger(Session& session, UndoHistory& history, TriggerShape shape, const std::string& name,
                         const TerrainHeightQuery& height);

// Takes the model out of the level with every instance of it: the instances as DeleteInstance
// does, the model's object, geometry, mapping and material blocks (left in the container's
// table as removed blocks, so other handles stay good), the model, and the value table the
// last of its instances had when no instance left uses it. Not undoable.
void DeleteModel(Session& session, Model& model);
// Ctrl+Shift+Del (after its confirmation): the models of every selected instance with all
// their instances. Not undoable.
EditResult DeleteMeshes(Session& session);

// Ctrl+C: a copy of every selected instance, moved a little aside, selected afterwards; one
// "Copy of" action, whose first run is its own redo.
EditResult CloneSelection(Session& session);
// Del: every selected copy (a name with a "-" and a number other than 00 after its last one)
// is deleted, base instances stay (with one note; refused when there are only those); one
// "Delete of" action, whose first run is its own redo.
EditResult DeleteSelection(Session& session);

// Copies made by name, in parallel lists, or deletes: a delete's undo puts the very instances
// back as they were, in their places, and its redo takes them out again.
class CopyDeleteAction final : public UndoAction {
public:
    explicit CopyDeleteAction(bool isDelete) : isDelete_(isDelete) {}
    // A copy of the source named instanceName, moved by offset.
    void AddCopy(InstanceId source, std::string sourceName, std::string instanceName, const Vec3& offset);
    // An instance to delete.
    void AddDelete(const Instance& instance);
    bool Empty() const { return instanceNames_.empty(); }
    std::string Name() const override;
    // The first run: what a redo does, on the very instances it was made with.
    void FirstRun(Session& session);
    void Redo(Session& session) override;
    void Undo(Session& session) override;
    // The copies the last run made, one per AddCopy (none where no copy could be made).
    const std::vector<InstanceId>& Copies() const { return copies_; }

private:
    void Create(Session& session, bool first);
    void Remove(Session& session, bool first);
    void PutBack(Session& session);

    bool isDelete_;
    std::vector<InstanceId> firstIds_;  // the sources, or the instances to delete, for the first run
    std::vector<std::string> sourceNames_, instanceNames_;
    std::vector<Vec3> offsets_;
    std::vector<std::optional<Quat>> rotations_;  // each copy's turn after its first run
    std::vector<InstanceId> copies_;
    std::vector<RemovedInstance> removed_;  // a delete's instances while they are out, in removal order
};

}  // namespace korvex
