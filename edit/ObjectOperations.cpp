#include "edit/ObjectOperations.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "edit/InstanceLists.h"
#include "edit/Placement.h"
#include "edit/Rename.h"
#include "edit/Selection.h"
#include "edit/ValueEditor.h"
#include "formats/MeshBlocks.h"
#include "level/Camera.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr float kCloneOffsetFactor = -0.1f;

const char kBaseNotDeleted[] =
    "One or more objects were not deleted, because currently Korvex cannot delete the last\ncopy of an "
    "object. "
    "(Usually those ending in \"-00\", or without \"-[number]\" at all.)";

// The object block the model was built from. A rename gives the model a new name at once and
// its block only when the level is saved, so the block is found by its handle, and by the
// model's name only for a model that carries none.
const Block* ObjectBlockOf(const BlockContainer& grf, const Model& model) {
    if (model.handle) {
        const Block* block = grf.GetBlock(model.handle);
        return block && block->type != kDeletedBlockType ? block : nullptr;
    }
    return grf.FindBlock(model.name);
}

// A new block of the name with the source's type and a copy of its data; its handle.
BlockHandle CopyBlock(BlockContainer& grf, BlockHandle source, std::string_view name) {
    const Block* from = grf.GetBlock(source);
    const uint32_t type = from->type;
    std::vector<uint8_t> data = from->Data();
    Block& to = grf.AddBlock(name);
    to.type = type;
    to.SetData(std::move(data));
    return to.handle;
}

// The blocks (by index) that the geometry, mapping and material links of every object block but
// the model's name: those of the level's other models and of objects no instance places.
std::unordered_set<uint32_t> PartsInUse(const LevelDatabase& level, const Model& model,
                                        BlockHandle objectHandle) {
    const BlockContainer& grf = level.grf;
    std::unordered_set<uint32_t> objects;
    for (uint32_t i = 0; i < grf.BlockCount(); ++i)
        if (const Block* block = grf.GetBlock(i); block && block->type == kObjectBlockType) objects.insert(i);
    for (const auto& model : level.models) objects.insert(model->handle & kBlockHandleIndexMask);
    objects.erase(objectHandle & kBlockHandleIndexMask);
    objects.erase(model.handle & kBlockHandleIndexMask);

    std::unordered_set<uint32_t> parts;
    const auto note = [&](uint32_t handle) {
        if (handle) parts.insert(handle & kBlockHandleIndexMask);
    };
    for (uint32_t index : objects) {
        const Block* object = grf.GetBlock(index);
        if (!object) continue;
        const std::optional<ObjectBlockHeader> header = ReadObjectBlockHeader(object->Data());
        if (!header) continue;
        note(header->geometryHandle);
        note(header->mappingHandle);
        const Block* geometry = header->geometryHandle ? grf.GetBlock(header->geometryHandle) : nullptr;
        const Block* mapping = header->mappingHandle ? grf.GetBlock(header->mappingHandle) : nullptr;
        if (mapping) note(MappingMaterialHandle(mapping->Data()));
        // A type-2 geometry names the material itself.
        if (geometry && GeometryTypeOf(*header, mapping ? &mapping->Data() : nullptr, &geometry->Data()) == 2)
            note(Geometry2MaterialHandle(geometry->Data()));
    }
    return parts;
}

}  // namespace

std::string MakeCloneName(const Session& session, std::string_view sourceName) {
    CloneNamer namer(session, {sourceName});
    return namer.Next(sourceName);
}

CloneNamer::CloneNamer(const Session& session, const std::vector<std::string_view>& sourceNames)
    : level_(session.level) {
    for (std::string_view name : sourceNames) Start(PrefixOf(name));
}

std::unordered_map<std::string, long long>::iterator CloneNamer::Start(std::string_view prefix) {
    auto it = next_.find(std::string(prefix));
    if (it != next_.end()) return it;
    const std::optional<long long> highest = level_.nameNumbers.Highest(level_, prefix);
    return next_.emplace(std::string(prefix), std::max(1LL, highest ? *highest + 1 : 1LL)).first;
}

std::string_view CloneNamer::PrefixOf(std::string_view name) {
    const size_t dash = name.rfind('-');
    return name.substr(0, dash == std::string_view::npos ? name.size() : dash);
}

// Every prefix of the name up to one of its dashes that a clone is to be named after takes a
// number above the one that follows that dash.
void CloneNamer::Count(std::string_view name) {
    for (size_t dash = name.find('-'); dash != std::string_view::npos; dash = name.find('-', dash + 1)) {
        const auto it = next_.find(std::string(name.substr(0, dash)));
        if (it != next_.end()) it->second = std::max(it->second, LeadingInteger(name.substr(dash + 1)) + 1);
    }
}

std::string CloneNamer::Next(std::string_view sourceName) {
    const std::string_view prefix = PrefixOf(sourceName);
    const auto it = Start(prefix);
    std::string name = MakeName(prefix, it->second);
    Count(name);
    return name;
}

Instance* CloneInstanceAs(Session& session, Instance& source, const std::string& name) {
    LevelDatabase& level = session.level;
    PlacementRecord record;
    record.handle = source.objectHandle;
    // Each copy counts once more in the name table, a name it shares with others too.
    record.nameId = level.grf.InternName(name);
    record.position = source.position;
    record.rotation = QuatToEuler(source.rotation);
    record.scale = source.scale;
    if (source.valueGroup >= 0) {
        record.valueGroupPosition = static_cast<uint32_t>(source.valueGroup);
        record.hasValues = 1;
    }
    Instance* clone = CreateInstance(session, record, 0, 0);
    if (!clone) return nullptr;
    // The copy shares the source's table, also one made in the editor.
    clone->valueTable = source.valueTable;
    // A terrain object is drawn away from where the file places it; its copy stands on the same
    // spot and is saved there too.
    if (source.hasFilePlacement) clone->filePosition = source.filePosition;
    if (InstanceClass(*clone) == "CMagnet") level.MagnetList.push_back(clone->id);
    level.NameIndex[clone->name] = clone->id;
    level.nameNumbers.Added(level, clone->name);
    session.observers.InstancesAdded({clone->id});
    return clone;
}

RemovedInstance TakeOutInstance(Session& session, Instance& instance) {
    LevelDatabase& level = session.level;
    const InstanceId id = instance.id;
    RemovedInstance removed;
    if (instance.model) removed.model = instance.model->id;
    if (auto it = level.NameIndex.find(instance.name); it != level.NameIndex.end() && it->second == id) {
        level.NameIndex.erase(it);
        removed.named = true;
    }
    std::vector<InstanceId>& magnets = level.MagnetList;
    if (auto it = std::find(magnets.begin(), magnets.end(), id); it != magnets.end()) {
        removed.magnetSlot = static_cast<size_t>(it - magnets.begin());
        magnets.erase(std::remove(magnets.begin(), magnets.end(), id), magnets.end());
    }
    if (instance.category == category::kTerrain) {
        for (auto& [height, layer] : level.TerrainObjectsByHeight) {
            auto it = std::find(layer.begin(), layer.end(), id);
            if (it == layer.end()) continue;
            if (!removed.terrainSlot)
                removed.terrainSlot = std::make_pair(height, static_cast<size_t>(it - layer.begin()));
            layer.erase(std::remove(layer.begin(), layer.end(), id), layer.end());
        }
    }
    removed.renderSlot = RenderListSlot(level, id);
    SetInRenderList(level, id, false);
    Selection& selection = session.selection;
    if (selection.SelectionSet.erase(id) && selection.PrimarySelection == id)
        selection.PrimarySelection =
            selection.SelectionSet.empty() ? InstanceId{} : *selection.SelectionSet.begin();
    // Where an id stands in a model's list of sub-objects.
    auto slotIn = [](const std::vector<InstanceId>& list, InstanceId of) {
        return static_cast<size_t>(std::find(list.begin(), list.end(), of) - list.begin());
    };
    if (IsBaseInstanceName(instance.name) && instance.model) {
        const std::vector<InstanceId> subs = instance.model->subInstances;
        for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
            Instance* sub = level.Find(*it);
            if (!sub || !sub->model || sub->model->master != id) continue;
            removed.followers.emplace_back(sub->id, slotIn(instance.model->subInstances, sub->id));
            SetMaster(level, *sub, nullptr);
        }
    }
    if (instance.model && instance.model->master) {
        removed.master = instance.model->master;
        if (const Instance* master = level.Find(removed.master); master && master->model) {
            const std::vector<InstanceId>& list = master->model->subInstances;
            removed.masterSlot = slotIn(list, id);
            removed.inMasterList = removed.masterSlot < list.size();
        }
    }
    SetMaster(level, instance, nullptr);
    session.observers.InstanceRemoved(instance);
    level.nameNumbers.Removed(level, instance.name);
    removed.listSlot = level.instances.Slot(id);
    removed.instance = level.instances.RemoveByMovingLast(id);
    return removed;
}

Instance* PutBackInstance(Session& session, RemovedInstance removed) {
    LevelDatabase& level = session.level;
    if (!removed.instance) return nullptr;
    Model* model = level.models.Find(removed.model);
    if (model != removed.instance->model) return nullptr;  // its mesh is gone (or it never had one)
    ValueNode*& values = removed.instance->valueTable;
    if (values) {
        const auto& roots = level.valueTable.Roots();
        if (std::none_of(roots.begin(), roots.end(), [&](const auto& root) { return root.get() == values; }))
            values = nullptr;
    }
    Instance& instance = level.instances.PutBack(removed.listSlot, std::move(removed.instance));
    const InstanceId id = instance.id;
    level.nameNumbers.Added(level, instance.name);
    if (removed.named || !level.NameIndex.count(instance.name)) level.NameIndex[instance.name] = id;
    auto insertAt = [](std::vector<InstanceId>& list, size_t slot, InstanceId what) {
        if (std::find(list.begin(), list.end(), what) != list.end()) return;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(slot, list.size())), what);
    };
    if (removed.magnetSlot) insertAt(level.MagnetList, *removed.magnetSlot, id);
    if (removed.terrainSlot)
        insertAt(level.TerrainObjectsByHeight[removed.terrainSlot->first], removed.terrainSlot->second, id);
    if (removed.renderSlot) PutBackInRenderList(level, id, *removed.renderSlot);
    // The links in the reverse order of their undoing; a link that something else has taken
    // meanwhile stays as it is.
    if (removed.master && model && !model->master) {
        if (Instance* master = level.Find(removed.master); master && master->model) {
            model->master = removed.master;
            if (removed.inMasterList) insertAt(master->model->subInstances, removed.masterSlot, id);
        }
    }
    for (auto it = removed.followers.rbegin(); it != removed.followers.rend(); ++it) {
        Instance* sub = level.Find(it->first);
        if (!sub || !sub->model || sub->model->master || !model) continue;
        sub->model->master = id;
        insertAt(model->subInstances, it->second, sub->id);
    }
    session.observers.InstancesAdded({id});
    return &instance;
}

void DeleteInstance(Session& session, Instance& instance) {
    TakeOutInstance(session, instance);
}

void CopyDeleteAction::AddCopy(InstanceId source, std::string sourceName, std::string instanceName,
                               const Vec3& offset) {
    firstIds_.push_back(source);
    sourceNames_.push_back(std::move(sourceName));
    instanceNames_.push_back(std::move(instanceName));
    offsets_.push_back(offset);
    rotations_.emplace_back();
}

void CopyDeleteAction::AddDelete(const Instance& instance) {
    firstIds_.push_back(instance.id);
    instanceNames_.push_back(instance.name);
}

std::string CopyDeleteAction::Name() const {
    return isDelete_ ? "Delete of " + FormatNameList(instanceNames_)
                     : "Copy of " + FormatNameList(sourceNames_);
}

void CopyDeleteAction::FirstRun(Session& session) {
    if (isDelete_)
        Remove(session, true);
    else
        Create(session, true);
}

void CopyDeleteAction::Redo(Session& session) {
    if (isDelete_)
        Remove(session, false);
    else
        Create(session, false);
}

void CopyDeleteAction::Undo(Session& session) {
    if (isDelete_)
        PutBack(session);
    else
        Remove(session, false);
}

// The first run finds its sources by id (two instances may share a name); a redo by name, as
// they may have been deleted and made again since. A copy keeps the turn its first run gave it.
void CopyDeleteAction::Create(Session& session, bool first) {
    SelectOnly(session, InstanceId{});
    Selection& selection = session.selection;
    copies_.assign(sourceNames_.size(), InstanceId{});
    for (size_t i = 0; i < sourceNames_.size(); ++i) {
        Instance* source =
            first ? session.level.Find(firstIds_[i]) : FindInstanceByName(session.level, sourceNames_[i]);
        if (!source) continue;
        Instance* copy = CloneInstanceAs(session, *source, instanceNames_[i]);
        if (!copy) continue;
        Translate(session.level, session.observers, *copy, offsets_[i]);
        if (!rotations_[i])
            rotations_[i] = copy->rotation;
        else if (!(copy->rotation == *rotations_[i]))
            SetRotationEuler(session.level, session.observers, *copy, QuatToEuler(*rotations_[i]));
        copies_[i] = copy->id;
        selection.SelectionSet.insert(copy->id);
        selection.PrimarySelection = copy->id;
    }
    ShowSelectionInfo(session);
}

// Undoing a delete: the instances go back in the reverse order of their removal, so that each
// finds its places as it left them; they are selected in the order they were deleted.
void CopyDeleteAction::PutBack(Session& session) {
    SelectOnly(session, InstanceId{});
    std::vector<InstanceId> back;
    while (!removed_.empty()) {
        if (Instance* instance = PutBackInstance(session, std::move(removed_.back())))
            back.push_back(instance->id);
        removed_.pop_back();
    }
    Selection& selection = session.selection;
    for (auto it = back.rbegin(); it != back.rend(); ++it) {
        selection.SelectionSet.insert(*it);
        selection.PrimarySelection = *it;
    }
    ShowSelectionInfo(session);
}

// A delete's first run leaves the rest of the selection as it was (the base instances it kept);
// every other run starts from an empty one.
void CopyDeleteAction::Remove(Session& session, bool first) {
    if (!first) SelectOnly(session, InstanceId{});
    for (size_t i = 0; i < instanceNames_.size(); ++i) {
        Instance* instance =
            first ? session.level.Find(firstIds_[i]) : FindInstanceByName(session.level, instanceNames_[i]);
        if (!instance) continue;
        if (isDelete_)
            removed_.push_back(TakeOutInstance(session, *instance));
        else
            DeleteInstance(session, *instance);
    }
    if (!isDelete_) {
        Selection& selection = session.selection;
        for (const std::string& name : sourceNames_) {
            if (Instance* source = FindInstanceByName(session.level, name)) {
                selection.SelectionSet.insert(source->id);
                selection.PrimarySelection = source->id;
            }
        }
    }
    ShowSelectionInfo(session);
}

EditResult CloneSelection(Session& session) {
    LevelDatabase& level = session.level;
    Selection& selection = session.selection;
    if (selection.SelectionSet.empty()) return EditResult::Nothing(kNothingSelected);
    const std::vector<InstanceId> sources(selection.SelectionSet.begin(), selection.SelectionSet.end());
    const InstanceId primary = selection.PrimarySelection;
    const Instance* primaryInstance = level.Find(primary);
    const ViewerAxes axes = ViewerBasis(session.viewer);
    Vec3 offset = (axes.right + axes.forward) *
                  (kCloneOffsetFactor * (primaryInstance ? primaryInstance->sphere.radius : 0.0f));
    offset.z = 0.0f;
    auto action = std::make_unique<CopyDeleteAction>(false);
    std::vector<std::string_view> sourceNames;
    for (InstanceId id : sources)
        if (const Instance* source = level.Find(id)) sourceNames.push_back(source->name);
    // Each new name is the one MakeCloneName would give with the copies before it in the level.
    CloneNamer namer(session, sourceNames);
    for (InstanceId id : sources)
        if (const Instance* source = level.Find(id))
            action->AddCopy(id, source->name, namer.Next(source->name), offset);
    action->FirstRun(session);

    // The copy of the primary instance is the new primary (else the first copy).
    selection.PrimarySelection = InstanceId{};
    const std::vector<InstanceId>& copies = action->Copies();
    for (size_t i = 0, source = 0; i < sources.size(); ++i) {
        if (!level.Find(sources[i])) continue;
        const InstanceId copy = copies[source++];
        if (copy && (sources[i] == primary || !selection.PrimarySelection)) selection.PrimarySelection = copy;
    }
    ShowSelectionInfo(session);
    if (selection.SelectionSet.empty()) return EditResult::Done();
    return EditResult::Recorded(std::move(action));
}

EditResult DeleteSelection(Session& session) {
    LevelDatabase& level = session.level;
    if (session.selection.SelectionSet.empty()) return EditResult::Nothing(kNothingSelected);
    auto action = std::make_unique<CopyDeleteAction>(true);
    const std::vector<InstanceId> selected(session.selection.SelectionSet.begin(),
                                           session.selection.SelectionSet.end());
    bool keptBase = false;
    for (InstanceId id : selected) {
        const Instance* instance = level.Find(id);
        if (!instance) continue;
        const size_t dash = instance->name.rfind('-');
        const bool copy =
            dash != std::string::npos && instance->name.compare(dash, std::string::npos, "-00") != 0;
        // The undo puts the instance itself back, so a copy needs no base instance to be made
        // again from, and one named like its own model goes as well.
        if (copy)
            action->AddDelete(*instance);
        else
            keptBase = true;
    }
    if (action->Empty())
        return keptBase ? EditResult::Refuse(kBaseNotDeleted) : EditResult::Nothing(kNothingSelected);
    action->FirstRun(session);
    EditResult result = EditResult::Recorded(std::move(action));
    if (keptBase) result.Note(kBaseNotDeleted);
    return result;
}

void DeleteModel(Session& session, Model& model) {
    LevelDatabase& level = session.level;
    ValueNode* table = nullptr;
    for (size_t i = 0; i < level.instances.size();) {
        Instance& instance = *level.instances[i];
        if (instance.model != &model) {
            ++i;
            continue;
        }
        if (instance.valueTable) table = instance.valueTable;
        DeleteInstance(session, instance);  // the list's last instance now stands at i
    }
    for (const auto& instance : level.instances)
        if (table && instance->valueTable == table) table = nullptr;
    // A record the load could not show may name the same values; the save writes them for it.
    for (const KeptRecord& kept : level.keptRecords)
        if (table && kept.values == table) table = nullptr;

    BlockContainer& grf = level.grf;
    if (const Block* object = ObjectBlockOf(grf, model)) {
        const BlockHandle objectHandle = object->handle;
        const uint32_t geometry = ObjectGeometryHandle(object->Data());
        const uint32_t mapping = ObjectMappingHandle(object->Data());
        const Block* mappingBlock = mapping ? grf.GetBlock(mapping) : nullptr;
        const uint32_t material = mappingBlock ? MappingMaterialHandle(mappingBlock->Data()) : 0;
        // Another mesh may share a part (copies of one material, say): that part stays.
        const std::unordered_set<uint32_t> shared = PartsInUse(level, model, objectHandle);
        grf.RemoveBlock(objectHandle);
        for (uint32_t handle : {geometry, mapping, material})
            if (handle && !shared.count(handle & kBlockHandleIndexMask)) grf.RemoveBlock(handle);
    }
    // No later load of a block may find the model that is about to go.
    for (auto it = level.modelCache.begin(); it != level.modelCache.end();) {
        if (it->second == &model)
            it = level.modelCache.erase(it);
        else
            ++it;
    }
    session.observers.ModelRemoved(model);
    level.models.Remove(model.id);
    if (table) level.valueTable.TakeRoot(table);
}

EditResult DeleteMeshes(Session& session) {
    Selection& selection = session.selection;
    if (selection.SelectionSet.empty()) return EditResult::Nothing(kNothingSelected);
    bool deleted = false;
    while (!selection.SelectionSet.empty()) {
        Instance* first = session.level.Find(*selection.SelectionSet.begin());
        if (!first || !first->model) {
            // Nothing of it to delete: it leaves the selection alone.
            selection.SelectionSet.erase(selection.SelectionSet.begin());
            continue;
        }
        DeleteModel(session, *first->model);
        deleted = true;
    }
    ShowSelectionInfo(session);
    // Not undoable, but the close must still offer to save it.
    return deleted ? EditResult::Changed() : EditResult::Nothing();
}

Instance* CopyModelBlocks(Session& session, Instance& source, const std::string& name) {
    LevelDatabase& level = session.level;
    BlockContainer& grf = level.grf;
    if (!source.model) return nullptr;
    const Block* object = ObjectBlockOf(grf, *source.model);
    if (!object || object->Size() < 12) return nullptr;
    const BlockHandle objectHandle = object->handle;
    const uint32_t geometry = ObjectGeometryHandle(object->Data());
    const uint32_t mapping = ObjectMappingHandle(object->Data());
    const Block* mappingBlock = mapping ? grf.GetBlock(mapping) : nullptr;
    const uint32_t material = mappingBlock ? MappingMaterialHandle(mappingBlock->Data()) : 0;
    // A copy needs every block the mesh names; a level that lacks one gets no copy.
    if (!grf.GetBlock(geometry) || (mapping && (!mappingBlock || !grf.GetBlock(material)))) return nullptr;

    const BlockHandle newObject = CopyBlock(grf, objectHandle, name);
    const BlockHandle newGeometry = CopyBlock(grf, geometry, ".geometry");
    BlockHandle newMapping = 0, newMaterial = 0;
    if (mapping) {
        newMapping = CopyBlock(grf, mapping, ".mapping");
        newMaterial = CopyBlock(grf, material, ".material");
        Block& m = *grf.GetBlock(newMapping);
        std::vector<uint8_t> data = m.Data();
        SetMappingMaterialHandle(data, newMaterial);
        m.SetData(std::move(data));
    }
    Block& o = *grf.GetBlock(newObject);
    std::vector<uint8_t> head = o.Data();
    WriteObjectBlockHeader(head, ObjectBlockHeader{o.NameId(), newGeometry, newMapping});
    o.SetData(std::move(head));
    if (source.model->geometryType == 2) {
        Block& g = *grf.GetBlock(newGeometry);
        std::vector<uint8_t> data = g.Data();
        SetGeometry2Material(data, newMaterial);
        g.SetData(std::move(data));
    }

    PlacementRecord record;
    record.handle = newObject;
    record.nameId = grf.InternName(name);
    record.position = source.position;
    record.rotation = QuatToEuler(source.rotation);
    record.scale = source.scale;
    Instance* copy = CreateInstance(session, record, 0, 0);
    if (!copy) return nullptr;
    level.nameNumbers.Added(level, copy->name);
    session.observers.InstancesAdded({copy->id});
    return copy;
}

std::string NewMeshNameRefusal(LevelDatabase& level, const std::string& name) {
    if (name.find('\0') != std::string::npos) return kNameWithNulText;
    if (FindInstanceByName(level, name))
        return "Instance with that name already exists, please enter another name";
    for (const auto& model : level.models)
        if (model->name == name) return "Mesh with that name already exists, please enter another name";
    return {};
}

Instance* CopyMeshAs(Session& session, Instance& source, const std::string& name, std::string& refusal) {
    LevelDatabase& level = session.level;
    refusal = NewMeshNameRefusal(level, name);
    if (!refusal.empty()) return nullptr;
    Instance* copy = CopyModelBlocks(session, source, name);
    if (!copy) return nullptr;
    if (!copy->valueTable && source.valueTable && copy->model) {
        auto root = std::make_unique<ValueNode>(ValueKind::Group, copy->model->name);
        CopyValueNode(*source.valueTable, *root);
        root->name = copy->model->name;
        ValueNode* table = level.valueTable.AddRoot(std::move(root));
        for (const auto& instance : level.instances)
            if (instance->model == copy->model) instance->valueTable = table;
    }
    RegisterInstance(session, *copy);
    return copy;
}

namespace {

// The single selected instance, with a model to copy.
Instance* CopySource(const Session& session) {
    const Selection& selection = session.selection;
    Instance* source =
        selection.SelectionSet.size() == 1 ? session.level.Find(*selection.SelectionSet.begin()) : nullptr;
    return source && source->model ? source : nullptr;
}

// A copy needs every block the mesh names; a damaged level can lack one.
constexpr const char* kMeshBlocksMissing = "The mesh cannot be copied: the level lacks one of its blocks.";

}  // namespace

EditResult CheckCopyMesh(const Session& session) {
    return CopySource(session) ? EditResult::Done() : EditResult::Refuse("Please select a single object");
}

EditResult CopyMesh(Session& session, const std::string& name) {
    EditResult checked = CheckCopyMesh(session);
    if (checked.Refused()) return checked;
    Instance* source = CopySource(session);
    std::string refusal;
    Instance* copy = CopyMeshAs(session, *source, name, refusal);
    if (!copy)
        return refusal.empty() ? EditResult::Refuse(kMeshBlocksMissing) : EditResult::RefuseInput(refusal);
    SelectOnly(session, copy->id);
    const ViewerAxes axes = ViewerBasis(session.viewer);
    Vec3 offset = (axes.right + axes.forward) * (kCloneOffsetFactor * copy->sphere.radius);
    offset.z = 0.0f;
    Translate(session.level, session.observers, *copy, offset);
    // Not undoable, but the close must still offer to save it.
    return EditResult::Changed();
}

namespace {

bool IsTemplate(const Instance& instance, TriggerShape shape) {
    const std::string cls = InstanceClass(instance);
    if (!instance.model) return false;
    const size_t faces = instance.model->faces.size();
    switch (shape) {
        case TriggerShape::Diamond:
            return cls == "CLocationTrigger" && faces < 10;
        case TriggerShape::Sphere:
            return cls == "CLocationTrigger" && faces > 16;
        case TriggerShape::Cube:
            break;
    }
    return cls == "CMagnet" && faces >= 10 && faces <= 15;
}

// The child of that name made or found, given the kind.
ValueNode& SetChild(ValueNode& group, const std::string& name, int32_t kind) {
    ValueNode* child = group.FindChild(name);
    if (!child) child = group.AddChild(std::make_unique<ValueNode>(kind, name));
    child->kind = kind;
    return *child;
}

}  // namespace

namespace {

const Instance* TriggerTemplate(const LevelDatabase& level, TriggerShape shape) {
    for (const auto& instance : level.instances)
        if (IsTemplate(*instance, shape)) return instance.get();
    return nullptr;
}

}  // namespace

EditResult CheckInsertTrigger(const Session& session, TriggerShape shape) {
    if (TriggerTemplate(session.level, shape)) return EditResult::Done();
    return EditResult::Refuse("Level must already contain a trigger of the specified type.");
}

EditResult InsertTrigger(Session& session, UndoHistory& history, TriggerShape shape, const std::string& name,
                         const TerrainHeightQuery& height) {
    LevelDatabase& level = session.level;
    const Instance* found = TriggerTemplate(level, shape);
    if (!found) return CheckInsertTrigger(session, shape);
    std::string refusal;
    Instance* trigger = CopyMeshAs(session, *level.Find(found->id), name, refusal);
    if (!trigger)
        return refusal.empty() ? EditResult::Refuse(kMeshBlocksMissing) : EditResult::RefuseInput(refusal);
    SetScale(level, session.observers, *trigger, 0.3f);
    SetRotationEuler(level, session.observers, *trigger, Vec3{0, 0, 0});
    if (ValueNode* values = trigger->valueTable) {
        values->children.clear();
        if (shape == TriggerShape::Cube) SetChild(*values, "BoundVol", ValueKind::Int).SetInt(1);
        SetChild(*values, "ActionType", ValueKind::Int).SetInt(0);
        SetChild(*values, "Class", ValueKind::String).text = "CLocationTrigger";
    }
    RefreshScriptState(session, *trigger);
    SelectOnly(session, trigger->id);
    Warp(session, history, height);
    // The new mesh cannot be undone; its warp is the history's running move.
    return EditResult::Changed();
}

}  // namespace korvex
