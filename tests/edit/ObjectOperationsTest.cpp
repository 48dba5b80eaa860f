/*
 * Runs the object commands (clone, delete, copy mesh, insert trigger, select subobjects, delete
 * meshes) on a loaded demo level and checks what they leave behind in the instance lists, models,
 * blocks, selection and undo history. Commands go through Run, with the answers to their dialogs
 * queued in ui beforehand and the messages they put up read from it afterwards. Some tests call
 * functions such as DeleteInstance directly, which gets round the refusals of the command. Clone
 * and delete can be undone, whereas copying or deleting a mesh records nothing, so several tests
 * mix the two kinds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "edit/EditController.h"
#include "edit/ObjectOperations.h"
#include "edit/Rename.h"
#include "edit/Selection.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"
#include "testdata/DemoLevel.h"

namespace korvex {
namespace {

using test::ExpectNear;

// The small demo level, loaded as the viewer loads it.
class Operations : public test::DemoEditing {
protected:
    UndoHistory& history = edits.history();
    // Looks each selected id up without a null check, so it may be called only while all selected
    // instances are still in the level.
    std::vector<std::string> Selected() const {
        std::vector<std::string> names;
        for (InstanceId id : session.selection.SelectionSet) names.push_back(level.Find(id)->name);
        return names;
    }
};

// The prefix is what stands before the last dash, even when no number follows it, and a name
// without a dash is its own prefix. A prefix that no instance has starts at 01, whatever number
// the source carried.
TEST_F(Operations, CloneNamesTakeOneMoreThanTheHighestNumberOfTheirPrefix) {
    EXPECT_EQ(MakeCloneName(session, "Crate-00"), "Crate-03");  // the demo has Crate-00 to Crate-02
    EXPECT_EQ(MakeCloneName(session, "Crate-AB"), "Crate-03");
    EXPECT_EQ(MakeCloneName(session, "Rock"), "Rock-14") << "the demo's highest Rock is Rock-13";
    EXPECT_EQ(MakeCloneName(session, "Nothing-7"), "Nothing-01");
}

TEST_F(Operations, NamesForManyCopiesAreTheOnesMadeOneAtATime) {
    // Nested prefixes: "Crate-Big-09" counts for "Crate" (as 0) and for "Crate-Big".
    for (const char* name : {"Crate-Big-09", "Crate-7x-02", "Lamp--03"})
        test::AddPlacedInstance(level, name, {});
    const std::vector<std::string_view> sources = {"Crate-01",    "Crate-Big-09", "Crate-00", "Rock",
                                                   "Crate-7x-02", "Lamp--03",     "Rock",     "Nothing-5"};
    // The namer learns all sources before any copy exists. It still has to count the names it has
    // given out: the first Rock becomes Rock-14 and the second Rock-15.
    CloneNamer namer(session, sources);
    for (std::string_view source : sources) {
        // The expected name is worked out before this round's copy is added, and the copy goes in
        // under that name so that the next round counts it.
        const std::string expected = MakeCloneName(session, source);
        EXPECT_EQ(namer.Next(source), expected) << source;
        test::AddPlacedInstance(level, expected, {});
    }
}

// A clone name depends on the names present at that moment, not on a counter that only rises. Two
// clones make Crate-03 and Crate-04, so 05 is next, and each undo gives one number back. Once
// Crate-02 has become Crate-09 the next is 10, and with that one deleted Crate-01 is the highest,
// which gives 02.
TEST_F(Operations, CloneNamesFollowCopiesDeletesAndRenamesOfEarlierEdits) {
    EXPECT_EQ(MakeCloneName(session, "Crate-00"), "Crate-03");
    SelectOnly(session, Named("Crate-00").id);
    Run({"clone"});
    Run({"clone"});  // of Crate-03, the selected copy
    EXPECT_EQ(MakeCloneName(session, "Crate-00"), "Crate-05");
    history.Undo();
    EXPECT_EQ(MakeCloneName(session, "Crate-00"), "Crate-04");
    history.Undo();
    EXPECT_EQ(MakeCloneName(session, "Crate-00"), "Crate-03");
    RenameInstance(level, Named("Crate-02"), "Crate", 9);
    EXPECT_EQ(MakeCloneName(session, "Crate-00"), "Crate-10");
    DeleteInstance(session, Named("Crate-09"));
    EXPECT_EQ(MakeCloneName(session, "Crate-00"), "Crate-02");
}

TEST_F(Operations, ACloneOfThreeSelectsTheClonesAndOneUndoTakesThemAway) {
    const size_t before = level.instances.size();
    SelectOnly(session, Named("Crate-00").id);
    AddToSelection(session, Named("Crate-01").id, false);
    // The last argument makes the added instance the primary one, which decides which clone
    // becomes primary below.
    AddToSelection(session, Named("Crate-02").id, true);
    Run({"clone"});
    EXPECT_EQ(level.instances.size(), before + 3);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"Crate-03", "Crate-04", "Crate-05"}));
    EXPECT_EQ(level.Find(session.selection.PrimarySelection)->name, "Crate-05") << "the clone of the primary";
    EXPECT_EQ(history.UndoText(), "Undo Copy of 'Crate-00', 'Crate-01', 'Crate-02'");
    // A clone shares both the mesh and the value table of its source by pointer, unlike a mesh
    // copy, which gets a value table of its own.
    EXPECT_EQ(Named("Crate-03").model, Named("Crate-00").model);
    EXPECT_EQ(Named("Crate-03").valueTable, Named("Crate-00").valueTable);
    EXPECT_TRUE(level.LevelModified);

    history.Undo();
    EXPECT_EQ(level.instances.size(), before);
    EXPECT_EQ(FindInstanceByName(level, "Crate-04"), nullptr);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"Crate-00", "Crate-01", "Crate-02"}));
    history.Redo();
    EXPECT_EQ(level.instances.size(), before + 3);
    EXPECT_NE(FindInstanceByName(level, "Crate-05"), nullptr);
}

// The delete command works on the part of the selection it may remove: Crate-00 and Rock are base
// instances and stay, still selected, while Crate-02 goes. The undo text therefore names Crate-02
// alone.
TEST_F(Operations, DeletingKeepsBaseInstancesWithOneMessageAndRecordsTheCopies) {
    SelectOnly(session, Named("Crate-00").id);
    AddToSelection(session, Named("Rock").id, false);
    AddToSelection(session, Named("Crate-02").id, false);
    const size_t before = level.instances.size();
    Run({"delete"});
    EXPECT_EQ(level.instances.size(), before - 1);
    ASSERT_EQ(ui.messages.size(), 1u) << "once for both";
    // A result of 0 from rfind with start position 0 means that the message begins with this text.
    EXPECT_EQ(ui.messages[0].text.rfind("One or more objects were not deleted", 0), 0u);
    EXPECT_EQ(history.UndoText(), "Undo Delete of 'Crate-02'");
    EXPECT_EQ(FindInstanceByName(level, "Crate-02"), nullptr);
    EXPECT_EQ(Selected(), (std::vector<std::string>{"Crate-00", "Rock"}));

    // Only base instances selected: the message, and nothing recorded.
    ui.messages.clear();
    SelectOnly(session, Named("Crate-00").id);
    const size_t actions = history.Size();
    Run({"delete"});
    EXPECT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(history.Size(), actions);
}

// Everything of the level that a delete and its undo touch, to compare before and after.
struct LevelLists {
    // Model and values are compared by address, so an undo has to attach the instance to the same
    // model and value node, not to equal ones. The floats are compared exactly, which a position
    // or rotation recomputed with a rounding error would fail.
    struct Placed {
        InstanceId id;
        std::string name;
        const Model* model;
        const ValueNode* values;
        int valueGroup, regionIndex;
        Vec3 position;
        float rotation[4];
        float scale;
        bool operator==(const Placed& o) const {
            return id == o.id && name == o.name && model == o.model && values == o.values &&
                   valueGroup == o.valueGroup && regionIndex == o.regionIndex && position == o.position &&
                   std::equal(rotation, rotation + 4, o.rotation) && scale == o.scale;
        }
    };
    std::vector<Placed> instances;
    std::vector<InstanceId> render, magnets;
    std::map<int, std::vector<InstanceId>> terrain;
    std::vector<std::pair<InstanceId, std::vector<InstanceId>>> subObjects;  // each model's master and parts
    std::vector<std::pair<std::string, InstanceId>> names;

    // Takes copies, so a snapshot stays as it was while the level changes. The order within the
    // instance, render, magnet, terrain and sub-object lists is part of the comparison: an undo
    // that appended an instance at the end instead of putting it back in its place would not
    // match.
    explicit LevelLists(const LevelDatabase& level)
        : render(level.RenderList),
          magnets(level.MagnetList),
          terrain(level.TerrainObjectsByHeight),
          names(level.NameIndex.begin(), level.NameIndex.end()) {
        for (const auto& i : level.instances)
            instances.push_back({i->id,
                                 i->name,
                                 i->model,
                                 i->valueTable,
                                 i->valueGroup,
                                 i->regionIndex,
                                 i->position,
                                 {i->rotation.x, i->rotation.y, i->rotation.z, i->rotation.w},
                                 i->scale});
        for (const auto& m : level.models) subObjects.emplace_back(m->master, m->subInstances);
        // Sorted so that two snapshots compare equal whatever order NameIndex yields its entries
        // in.
        std::sort(names.begin(), names.end());
    }
    bool operator==(const LevelLists& o) const {
        return instances == o.instances && render == o.render && magnets == o.magnets &&
               terrain == o.terrain && subObjects == o.subObjects && names == o.names;
    }
};

// Each case selects its instances, then goes through delete, undo, redo and undo again, with a
// snapshot compared after each step. The cases differ in which lists and relations the deleted
// instances take part in, and the last one removes five at once, so that the undo has to restore
// places that shifted during the delete.
TEST_F(Operations, UndoOfADeletePutsTheInstancesBackAsTheyWereAndRedoTakesThemAgain) {
    std::string refusal;
    // An instance named like its own model, with a number.
    ASSERT_NE(CopyMeshAs(session, Named("House-00"), "Treehouse-09", refusal), nullptr) << refusal;
    ASSERT_NE(Named("Tree-14").scale, Named("Tree-00").scale) << "the fixture shows a scale of its own";
    // Two copies of a terrain object: the first stands before the second in its height layer.
    for (const char* name : {"Tile0000-01", "Tile0000-02"})
        ASSERT_NE(CloneInstanceAs(session, Named("Tile0000"), name), nullptr);
    ASSERT_EQ(Named("Tile0000-01").category, 256);
    const std::vector<std::vector<std::string>> cases = {
        {"Tree-14"},                // a copy without values of a base with values
        {"Raptor-01"},              // a copy of a model that no instance is named like
        {"Treehouse-09"},           // its own base
        {"Tile0000-01"},            // a terrain object
        {"Chimney-00", "Tree-14"},  // a refused sub-object, and a copy
        {"Tree-03", "Magnet-01", "Tree-14", "Raptor-01", "Crate-02"},  // each list position moved by the next
    };
    for (const std::vector<std::string>& names : cases) {
        SCOPED_TRACE(names.front());
        SelectOnly(session, Named(names.front()).id);
        for (size_t i = 1; i < names.size(); ++i) AddToSelection(session, Named(names[i]).id, false);
        const LevelLists before(level);
        Run({"delete"});
        for (const std::string& name : names) {
            if (name != "Chimney-00") {
                EXPECT_EQ(FindInstanceByName(level, name), nullptr) << name;
            }
        }
        const LevelLists deleted(level);
        // Makes sure that the delete changed something, since otherwise the comparisons after undo
        // and redo would prove nothing.
        ASSERT_FALSE(deleted == before);

        history.Undo();
        EXPECT_TRUE(LevelLists(level) == before);
        // LevelLists does not hold the selection, so it is checked apart. The undo selects what it
        // put back, which leaves out Chimney-00: it was selected before the delete but was never
        // removed.
        for (const std::string& name : names)
            EXPECT_EQ(session.selection.SelectionSet.count(Named(name).id), name == "Chimney-00" ? 0u : 1u)
                << name;
        history.Redo();
        EXPECT_TRUE(LevelLists(level) == deleted);
        // Leaves the level as the case found it, because the next case runs on the same level.
        history.Undo();
        EXPECT_TRUE(LevelLists(level) == before);
    }
    ui.messages.clear();
}

// An undo record can outlive the model or the values its instance used. The undo must then neither
// fail nor attach the instance to something deleted: without its mesh the instance is left out,
// and without its values it comes back with a null value table.
TEST_F(Operations, AnInstancePutBackAfterItsMeshOrValuesWentIsLeftOutOrComesWithout) {
    // Delete meshes is not undoable: an undone delete then finds no mesh to put its copy back on.
    SelectOnly(session, Named("Crate-02").id);
    Run({"delete"});
    SelectOnly(session, Named("Crate-01").id);
    ui.answers.push_back(MessageAnswer::Yes);
    Run({"delete-meshes"});
    const size_t count = level.instances.size();
    // The history still holds the delete of Crate-02, but the model went together with Crate-00
    // and Crate-01, so the instance count has to stay the same.
    history.Undo();
    EXPECT_EQ(level.instances.size(), count);
    EXPECT_EQ(FindInstanceByName(level, "Crate-02"), nullptr);

    // Its values are gone with another mesh whose last instance held them.
    Instance& lamp = test::AddPlacedInstance(level, "Lamp-01", {});
    Instance& post = test::AddPlacedInstance(level, "Post-00", {});
    auto shared = std::make_unique<ValueNode>(ValueKind::Group, "Post-00");
    // The level's value table takes ownership of the group, and both instances merely point to it.
    // The group bears the name of Post-00, and it goes when that model is deleted.
    lamp.valueTable = post.valueTable = level.valueTable.AddRoot(std::move(shared));
    SelectOnly(session, lamp.id);
    Run({"delete"});
    DeleteModel(session, *Named("Post-00").model);
    history.Undo();
    // The instance is looked up by name again, because the reference lamp was taken before the
    // delete and must not be used after it.
    ASSERT_NE(FindInstanceByName(level, "Lamp-01"), nullptr);
    EXPECT_EQ(Named("Lamp-01").valueTable, nullptr);
}

TEST_F(Operations, SelectSubobjectsSelectsTheBaseWithItsPartsOrSaysWhyNot) {
    // A null id leaves nothing selected, which is refused with the same text as a selection of
    // two.
    SelectOnly(session, InstanceId{});
    EXPECT_EQ(SelectSubobjects(session).refusal.text, "Please select a single object.");
    SelectOnly(session, Named("House-00").id);
    AddToSelection(session, Named("Crate-01").id, false);
    EXPECT_EQ(SelectSubobjects(session).refusal.text, "Please select a single object.");

    SelectOnly(session, Named("House-00").id);
    ASSERT_FALSE(SelectSubobjects(session).Refused());
    EXPECT_EQ(session.selection.PrimarySelection, Named("House-00").id);
    EXPECT_EQ(session.selection.SelectionSet.count(Named("Chimney-00").id), 1u);
    // The one added to the number of parts is the base instance itself, which stays the primary
    // selection.
    EXPECT_EQ(session.selection.SelectionSet.size(), Named("House-00").model->subInstances.size() + 1);

    // A copy of another model's mesh whose base instance has gone.
    Instance& copy = Named("Crate-01");
    // The direct call removes the base instance, which the delete command would refuse. Crate-01
    // then still has its model, but the instance that bears the model's name is missing.
    DeleteInstance(session, Named("Crate-00"));
    SelectOnly(session, copy.id);
    EXPECT_EQ(SelectSubobjects(session).refusal.text, "ERROR: could not find base instance.");
}

// Two selected instances of one model must lead to one removal of that model, and its third
// instance goes with them. The first run is answered with No and must leave the instances alone,
// the second with Yes.
TEST_F(Operations, DeleteMeshesRemovesTheModelOnceWithAllItsInstancesAndBlocks) {
    const Model* crate = Named("Crate-01").model;
    const BlockHandle objectHandle = level.grf.FindHandle("Crate-00");
    const std::vector<uint8_t> object = level.grf.GetBlock(objectHandle)->Data();
    // The object block is read as 32-bit words, and twelve bytes cover the first three. The second
    // one, at byte offset 4, is the handle of the geometry block.
    ASSERT_GE(object.size(), 12u);
    const BlockHandle geometry = test::U32At(object, 4);
    const BlockHandle houseObject = level.grf.FindHandle("House-00");
    const size_t models = level.models.size(), instances = level.instances.size(),
                 blocks = level.grf.BlockCount();

    SelectOnly(session, Named("Crate-01").id);
    AddToSelection(session, Named("Crate-02").id, false);
    ui.answers.push_back(MessageAnswer::No);
    Run({"delete-meshes"});
    EXPECT_EQ(level.instances.size(), instances);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "Delete Meshes Confirmation");

    ui.answers.push_back(MessageAnswer::Yes);
    Run({"delete-meshes"});
    EXPECT_EQ(level.models.size(), models - 1);
    // The pointer crate refers to a deleted model from here on, so it may only be compared, never
    // followed.
    for (const auto& [handle, cached] : level.modelCache)
        EXPECT_NE(cached, crate) << "a cached model that is gone";
    EXPECT_EQ(level.instances.size(), instances - 3) << "Crate-00 too, although it was not selected";
    for (const auto& instance : level.instances) EXPECT_NE(instance->model, crate) << instance->name;
    EXPECT_EQ(FindInstanceByName(level, "Crate-00"), nullptr);
    EXPECT_TRUE(session.selection.SelectionSet.empty());
    // The blocks stay in the table as removed blocks: every other handle still finds its block.
    EXPECT_EQ(level.grf.BlockCount(), blocks);
    // A removed block keeps its slot and changes its type. Taking the slot out of the table would
    // shift the handles behind it, and blocks refer to each other by those handles.
    EXPECT_EQ(level.grf.GetBlock(objectHandle)->type, kDeletedBlockType);
    EXPECT_EQ(level.grf.GetBlock(geometry)->type, kDeletedBlockType);
    EXPECT_EQ(level.grf.FindHandle("House-00"), houseObject);
    EXPECT_FALSE(history.CanUndo()) << "not undoable";
}

// Blocks refer to each other by handle: word 1 of an object is its geometry, word 2 its mapping,
// and word 0 of a mapping is the material. Deleting a model may remove only those blocks that no
// remaining block names, so shared ones go with their last user.
TEST_F(Operations, DeleteModelKeepsTheBlocksAnotherMeshStillUses) {
    auto word = [&](BlockHandle block, size_t i) {
        return test::U32At(level.grf.GetBlock(block)->Data(), i * 4);
    };
    auto setWord = [&](BlockHandle block, size_t i, uint32_t value) {
        std::vector<uint8_t> data = level.grf.GetBlock(block)->Data();
        // Writes the lowest byte first, so 0x01020304 is stored as 04 03 02 01. The size of the
        // block does not change, but word i must already exist in it.
        for (size_t k = 0; k < 4; ++k) data[i * 4 + k] = static_cast<uint8_t>(value >> (8 * k));
        level.grf.GetBlock(block)->SetData(std::move(data));
    };
    auto gone = [&](BlockHandle block) { return level.grf.GetBlock(block)->type == kDeletedBlockType; };
    // Barn's mesh is a copy of the house's, then made to share the house's geometry and material.
    std::string refusal;
    ASSERT_NE(CopyMeshAs(session, Named("House-00"), "Barn-00", refusal), nullptr) << refusal;
    const BlockHandle house = level.grf.FindHandle("House-00"), barn = level.grf.FindHandle("Barn-00");
    const BlockHandle geometry = word(house, 1), mapping = word(house, 2), material = word(mapping, 0);
    const BlockHandle barnGeometry = word(barn, 1), barnMapping = word(barn, 2);
    ASSERT_NE(mapping, 0u);
    // From here on Barn's object names the house's geometry, and nothing names Barn's first
    // geometry block any more. That is why the block is missing from the list checked after Barn
    // is deleted.
    setWord(barn, 1, geometry);
    setWord(barnMapping, 0, material);

    DeleteModel(session, *Named("House-00").model);
    EXPECT_TRUE(gone(house));
    EXPECT_TRUE(gone(mapping)) << "the house's own";
    EXPECT_FALSE(gone(geometry)) << "Barn's object names it";
    EXPECT_FALSE(gone(material)) << "Barn's mapping names it";
    EXPECT_FALSE(gone(barnGeometry)) << "not the house's to remove";

    DeleteModel(session, *Named("Barn-00").model);
    for (BlockHandle block : {barn, geometry, barnMapping, material}) EXPECT_TRUE(gone(block)) << block;
}

// Between a rename and the save, the model's name and the name of its object block differ. Copying
// and deleting must therefore find the block without relying on the new name, or the copy would
// fail and the delete would leave the old block behind. The handle is taken first, while the old
// name still leads to it.
TEST_F(Operations, ARenamedMeshIsCopiedAndDeletedWithTheBlocksItWasBuiltFrom) {
    // The rename names the model at once and its object block only at the save.
    const BlockHandle house = level.grf.FindHandle("House-00");
    ASSERT_EQ(RenameObject(session, Named("House-00"), "Barn-00"), RenameResult::Renamed);
    SelectOnly(session, Named("Barn-00").id);
    ASSERT_EQ(Run({"copy-mesh", "Shed-00"}).status, EditResult::Status::Done) << ui.messages.back().text;
    EXPECT_EQ(Named("Shed-00").model->faces.size(), Named("Barn-00").model->faces.size());
    SelectOnly(session, Named("Barn-00").id);
    ui.answers.push_back(MessageAnswer::Yes);
    ASSERT_EQ(Run({"delete-meshes"}).status, EditResult::Status::Done);
    EXPECT_EQ(level.grf.GetBlock(house)->type, kDeletedBlockType)
        << "no block of a deleted mesh is left behind";
}

// With nothing selected the command does nothing and shows no message, while two selected objects
// give one. For a single object it asks for a name until it gets one that is free among both
// instances and models, then builds a new model from copied blocks.
TEST_F(Operations, CopyMeshMakesANewModelFromCopiedBlocksUnderAFreeName) {
    SelectOnly(session, InstanceId{});
    EXPECT_EQ(Run({"copy-mesh"}).status, EditResult::Status::NothingToDo) << "its menu item is greyed";
    SelectOnly(session, Named("House-00").id);
    AddToSelection(session, Named("Crate-01").id, false);
    Run({"copy-mesh"});
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Please select a single object");

    Instance& source = Named("Crate-01");
    DeleteInstance(session, Named("Crate-02"));
    // Without this instance the name Crate-00 is free among instances and taken only among models,
    // so the second refusal below comes from the mesh check and not from the instance check.
    DeleteInstance(session, Named("Crate-00"));  // the model "Crate-00" stays, without its base instance
    SelectOnly(session, source.id);
    const uint32_t blocks = level.grf.BlockCount();
    const size_t models = level.models.size();
    // A name holding a NUL would be saved cut at it, as Barrel.
    ui.messages.clear();
    // The first three names are refused, each for its own reason, and the fourth is accepted. The
    // explicit length of 10 keeps the text behind the NUL, where the plain constructor would stop
    // at Barrel.
    ui.namePrompts = {std::string("Tree-14"), std::string("Crate-00"), std::string("Barrel\0-00", 10),
                      std::string("Barrel-00")};
    Run({"copy-mesh"});
    std::vector<std::string> refusals;
    for (const auto& m : ui.messages) {
        EXPECT_EQ(m.caption, "Korvex");
        refusals.push_back(m.text);
    }
    EXPECT_EQ(refusals,
              (std::vector<std::string>{"Instance with that name already exists, please enter another name",
                                        "Mesh with that name already exists, please enter another name",
                                        "A name cannot hold a NUL byte."}));
    // The prompt opens with the model's name, then again with each refused name.
    EXPECT_EQ(ui.namePromptTexts, (std::vector<std::string>{source.model->name, "Tree-14", "Crate-00",
                                                            std::string("Barrel\0-00", 10)}));
    Instance* copy = FindInstanceByName(level, "Barrel-00");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->model, nullptr);
    EXPECT_EQ(copy->model->name, "Barrel-00");
    EXPECT_NE(copy->model, source.model);
    EXPECT_EQ(copy->model->faces.size(), source.model->faces.size());
    EXPECT_EQ(level.models.size(), models + 1);
    EXPECT_GE(level.grf.BlockCount(),
              blocks + 2);  // object and geometry, and mapping and material when it has them
    EXPECT_EQ(session.selection.PrimarySelection, copy->id);
    EXPECT_GT(Distance(copy->position, source.position), 0.0f) << "moved a little aside";
    if (source.valueTable) {
        ASSERT_NE(copy->valueTable, nullptr);
        EXPECT_NE(copy->valueTable, source.valueTable) << "its own copy";
        EXPECT_EQ(copy->valueTable->name, "Barrel-00");
    }
    // Neither the mesh copy nor the direct deletes above have left an action to undo, although the
    // level counts as modified.
    EXPECT_FALSE(history.CanUndo());
    EXPECT_TRUE(level.LevelModified);
}

// The new trigger takes its mesh from a template that is already in the level, but gets a fixed
// scale of 0.3, no rotation and a value table built anew. The cube shows this best: its template
// is a CMagnet, while the new instance becomes a CLocationTrigger and also gets BoundVol.
TEST_F(Operations, InsertTriggerCopiesTheFirstTriggerOfTheShapeWithFreshValues) {
    struct Case {
        TriggerShape shape;
        const char* variant;
        const char* templateName;
        const char* name;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {TriggerShape::Diamond, "diamond", "Trigger-00", "Gate-00", {"ActionType", "Class"}},
        {TriggerShape::Sphere, "sphere", "TriggerSphere-00", "Orb-00", {"ActionType", "Class"}},
        {TriggerShape::Cube, "cube", "Magnet-00", "Box-00", {"BoundVol", "ActionType", "Class"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.namePrompts.push_back(std::string(c.name));
        Run({"insert-trigger", c.variant});
        Instance* trigger = FindInstanceByName(level, c.name);
        ASSERT_NE(trigger, nullptr);
        EXPECT_EQ(trigger->model->faces.size(), Named(c.templateName).model->faces.size());
        EXPECT_FLOAT_EQ(trigger->scale, 0.3f);
        ExpectNear(QuatToEuler(trigger->rotation), {0, 0, 0}, 1e-6f);
        ASSERT_NE(trigger->valueTable, nullptr);
        std::vector<std::string> names;
        for (const auto& child : trigger->valueTable->children) names.push_back(child->name);
        EXPECT_EQ(names, c.values);
        EXPECT_EQ(trigger->valueTable->FindChild("Class")->text, "CLocationTrigger");
        EXPECT_EQ(InstanceClass(Named(c.templateName)),
                  c.shape == TriggerShape::Cube ? "CMagnet" : "CLocationTrigger")
            << "the template keeps its own values";
        EXPECT_EQ(session.selection.PrimarySelection, trigger->id);
        // The history names the move alone, not the insertion.
        EXPECT_EQ(history.UndoText(), std::string("Undo Move of '") + c.name + "'")
            << "the warp is the one action";
    }
    EXPECT_EQ(ui.namePromptTexts, std::vector<std::string>(3, "")) << "a trigger's name prompt opens empty";
    const size_t instances = level.instances.size();
    // An empty optional stands for a name prompt that the user cancels, which must leave no
    // half-made instance behind.
    ui.namePrompts.push_back(std::nullopt);
    EXPECT_EQ(Run({"insert-trigger", "cube"}).status, EditResult::Status::Cancelled);
    EXPECT_EQ(level.instances.size(), instances);

    // A second session whose level was never loaded has no template to copy, so the command is
    // refused with a message.
    test::ScriptedUi emptyUi;
    Session empty{emptyUi, Settings("unused.ini")};
    EditController emptyEdits{empty};
    EXPECT_TRUE(test::RunEdit(emptyEdits, emptyUi, {"insert-trigger", "sphere"}).Refused());
    ASSERT_EQ(emptyUi.messages.size(), 1u);
    EXPECT_EQ(emptyUi.messages[0].text, "Level must already contain a trigger of the specified type.");
}

// The lid's name ends in 01, like that of a copy, and yet it is listed as a part of the box. The
// delete must go by that list and not by the name, or the master would keep an id that finds
// nothing.
TEST_F(Operations, ADeletedSubObjectNamedAsACopyLeavesItsMastersList) {
    Instance& box = test::AddPlacedInstance(level, "Strongbox-00", {});
    Instance& lid = test::AddPlacedInstance(level, "Lid-01", {});
    SetMaster(level, lid, &box);
    ASSERT_EQ(box.model->subInstances, std::vector<InstanceId>{lid.id});
    DeleteInstance(session, lid);
    EXPECT_TRUE(box.model->subInstances.empty());
}

TEST_F(Operations, ADeletedInstanceLeavesEveryListAndItsIdFindsNothing) {
    Instance& part = Named("Chimney-00");
    // Copied before the delete, because part refers to an instance that is gone afterwards. The
    // lists hold ids, so the id is enough to check each of them.
    const InstanceId id = part.id;
    Instance& house = Named("House-00");
    ASSERT_EQ(std::count(house.model->subInstances.begin(), house.model->subInstances.end(), id), 1);
    SelectOnly(session, id);
    DeleteInstance(session, part);
    EXPECT_EQ(level.Find(id), nullptr);
    EXPECT_EQ(std::count(level.RenderList.begin(), level.RenderList.end(), id), 0);
    EXPECT_EQ(level.NameIndex.count("Chimney-00"), 0u);
    EXPECT_EQ(std::count(house.model->subInstances.begin(), house.model->subInstances.end(), id), 0);
    EXPECT_TRUE(session.selection.SelectionSet.empty());
    // A null id converts to false, so this checks that no primary selection is left.
    EXPECT_FALSE(session.selection.PrimarySelection);
}

}  // namespace
}  // namespace korvex
