/*
 * Checks how instances are linked to the master whose values name them. A master's model lists its
 * sub-instances by id, and each sub-instance's model stores the id of its master, so instances
 * that share a model also share a master. The tests build a level by hand through World::Add, then
 * link it with SetupSubObjects for the whole level, or with UpdateSubObjects, SetMaster or
 * RefreshScriptState for single instances. Names are looked up through an index that
 * SetupSubObjects builds, and by a search of the list before that.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/ValueTable.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// Values of one instance, built by hand.
struct Val {
    int32_t kind;
    std::string name, text;
    // Used for Int and Bool values only; Add copies the text for every kind, so an Int can carry a
    // text as well.
    int32_t number = 0;
};
Val Str(std::string name, std::string text) {
    return {ValueKind::String, std::move(name), std::move(text)};
}
Val Int(std::string name, int32_t v) {
    return {ValueKind::Int, std::move(name), {}, v};
}

// A level of hand-made instances: each gets its own model unless it shares one.
class World : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    // The settings file is only a name here; the tests work on the level in memory.
    Session session{ui, Settings("unused.ini")};
    // Refers into session, so it has to be declared after it.
    LevelDatabase& level = session.level;

    // Leaving out the values gives an instance without a value table, while an empty vector gives
    // it a table with no entries. The reference stays usable through later calls, because the list
    // holds its instances by pointer.
    Instance& Add(const std::string& name, std::optional<std::vector<Val>> values = std::nullopt,
                  Model* shared = nullptr) {
        auto instance = std::make_unique<Instance>();
        instance->name = name;
        if (shared) {
            // A shared model keeps the name of the instance it was made for.
            instance->model = shared;
        } else {
            instance->model = &level.models.Append(std::make_unique<Model>());
            instance->model->name = name;
        }
        if (values) {
            // The values hang under one group node, which the level's table owns after AddRoot;
            // the instance only points to it.
            auto root = std::make_unique<ValueNode>(ValueKind::Group, "Values");
            for (const Val& v : *values) {
                auto node = std::make_unique<ValueNode>(v.kind, v.name);
                node->text = v.text;
                if (v.kind == ValueKind::Int) node->SetInt(v.number);
                if (v.kind == ValueKind::Bool) node->SetBool(v.number != 0);
                root->AddChild(std::move(node));
            }
            instance->valueTable = level.valueTable.AddRoot(std::move(root));
        }
        return level.instances.Append(std::move(instance));
    }

    // Gives the names in list order, duplicates included. Each listed id must still belong to an
    // instance in the level, since the result of Find is used unchecked.
    std::vector<std::string> Subs(const Instance& master) {
        std::vector<std::string> names;
        for (InstanceId id : master.model->subInstances) names.push_back(level.Find(id)->name);
        return names;
    }
};

// The integer is scanned as scanf does it: a sign or leading space is accepted and anything after
// the digits is ignored, so "Detail-3" and "Detail7b" match. "Details" fails because no integer
// follows the fixed part.
TEST(SubObjectNames, PatternsScanOneIntegerOtherNamesMatchExactly) {
    struct Case {
        const char* pattern;
        const char* value;
        bool matches;
    } cases[] = {
        {"Detail%d", "Detail1", true},  {"Detail%d", "Detail12", true}, {"Detail%d", "Details", false},
        {"Detail%d", "Detail", false},  {"Detail%d", "Detail-3", true}, {"Detail%d", "Detail 7", true},
        {"Detail%d", "Detail7b", true}, {"Detail%d", "detail1", false}, {"A%d", "ABC", false},
        {"Barrel", "Barrel", true},     {"Barrel", "Barrel1", false},   {"ext_Model%d", "ext_Model0", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchesSubObjectName(c.pattern, c.value), c.matches) << c.pattern << " " << c.value;

    // A joint is "$J", the master's name and an integer, so "$JBridge12" belongs to "Bridge1" with
    // the number 2.
    EXPECT_TRUE(IsJointName("$JBridge1", "Bridge"));
    EXPECT_TRUE(IsJointName("$JBridge12", "Bridge1"));
    EXPECT_FALSE(IsJointName("$JBridge", "Bridge"));
    EXPECT_FALSE(IsJointName("$JBridgeX1", "Bridge"));
    EXPECT_FALSE(IsJointName("JBridge1", "Bridge"));
    // The master's name is text, not a format: a "%" in it is literal.
    EXPECT_TRUE(IsJointName("$JA%d5", "A%d"));
    EXPECT_FALSE(IsJointName("$JA55", "A%d"));

    // The order is compared too, not just the set of names.
    const std::vector<const char*>& animal = SubObjectNames("CAnimal");
    EXPECT_EQ(std::vector<std::string>(animal.begin(), animal.end()),
              (std::vector<std::string>{"DetailShadow", "Tail", "Body", "Head"}));
    EXPECT_TRUE(SubObjectNames("CMagnet").empty());
}

TEST_F(World, PartsAreNamedByStringValuesOfTheClassPatterns) {
    // "Details" does not fit the pattern with a number, so the existing instance "Ignored" must
    // stay out of the list.
    Instance& gun = Add("Gun01", std::vector<Val>{Str("Class", "CGun"), Str("Barrel", "Gun01Barrel"),
                                                  Str("Detail1", "Shield"), Str("Details", "Ignored")});
    // An Int node left with a text (as a kind change in the editor leaves it) names nothing.
    Instance& cannon =
        Add("Cannon", std::vector<Val>{Str("Class", "CGun"), {ValueKind::Int, "Barrel", "Shield", 3}});
    // Without a Class the value Model2 still names a part, but Hand adds nothing.
    Instance& plain = Add("Hut", std::vector<Val>{Str("Model2", "Roof"), Str("Hand", "Nobody")});
    Add("Gun01Barrel");
    Add("Shield");
    Add("Ignored");
    Add("Roof");
    // Comes after Hut in the list, so if its class accepted Model1 it would take Roof away from
    // Hut.
    Instance& odd = Add("Odd", std::vector<Val>{Str("Class", "CSound"), Str("Model1", "Roof")});
    SetupSubObjects(session);
    EXPECT_EQ(Subs(gun), (std::vector<std::string>{"Gun01Barrel", "Shield"}));
    EXPECT_TRUE(Subs(cannon).empty()) << "an Int value names nothing";
    EXPECT_EQ(Subs(plain), std::vector<std::string>{"Roof"}) << "no Class means CInstance";
    EXPECT_TRUE(Subs(odd).empty());
    // The status is set once at the start and once at the end, not for each instance.
    EXPECT_EQ(ui.statusTexts, (std::vector<std::string>{"Recalculating sub-objects...", "Ready"}));
}

// "Both" names two objects and must end up under Crate alone; SlaveObject counts only when there
// is no MasterObject, as in "Slave". "NotMagnet" has a MasterObject too, but its class keeps it
// out of the magnet list.
TEST_F(World, MagnetsFollowTheirMasterObjectElseTheirSlaveObject) {
    Instance& crate = Add("Crate", std::vector<Val>{});
    Instance& rope = Add("Rope", std::vector<Val>{});
    Add("Both",
        std::vector<Val>{Str("Class", "CMagnet"), Str("MasterObject", "Crate"), Str("SlaveObject", "Rope")});
    Add("Slave", std::vector<Val>{Str("Class", "CMagnet"), Str("SlaveObject", "Rope")});
    Add("NotMagnet", std::vector<Val>{Str("Class", "CInstance"), Str("MasterObject", "Crate")});
    SetupSubObjects(session);
    ASSERT_EQ(level.MagnetList.size(), 2u);
    EXPECT_EQ(Subs(crate), std::vector<std::string>{"Both"});
    EXPECT_EQ(Subs(rope), std::vector<std::string>{"Slave"});
}

TEST_F(World, ChainsAreCollectedThroughAndNonBaseInstancesCollectNothing) {
    Instance& a = Add("A", std::vector<Val>{Str("Model1", "B")});
    Instance& b = Add("B", std::vector<Val>{Str("Model1", "C")});
    Add("C");
    // Run before SetupSubObjects, so the names are found without an index. The set holds the parts
    // reached directly and through other parts, but not A itself.
    InstanceSet set;
    CollectSubObjects(level, a, set);
    ASSERT_EQ(set.Size(), 2u);
    EXPECT_EQ(set.Items()[0]->name, "B");
    EXPECT_EQ(set.Items()[1]->name, "C");

    // In list order A takes B and C, then B takes C back.
    SetupSubObjects(session);
    EXPECT_EQ(Subs(a), std::vector<std::string>{"B"});
    EXPECT_EQ(Subs(b), std::vector<std::string>{"C"});

    // Of numbered copies only the one ending in -00 collects parts. Both trees name C, but
    // updating Tree-01 leaves C with B, while updating Tree-00 takes it over.
    Instance& tree = Add("Tree-01", std::vector<Val>{Str("Model1", "C")});
    Instance& tree0 = Add("Tree-00", std::vector<Val>{Str("Model1", "C")});
    UpdateSubObjects(level, tree);
    EXPECT_TRUE(Subs(tree).empty());
    EXPECT_EQ(Subs(b), std::vector<std::string>{"C"});
    UpdateSubObjects(level, tree0);
    EXPECT_EQ(Subs(tree0), std::vector<std::string>{"C"});
    // Attaching C to a new master also removes it from the list of the old one.
    EXPECT_TRUE(Subs(b).empty());
}

// The String "2" on Gate does not count as a number of joints, so $JGate1 stays free. Bridge lists
// its joints in level order, not by number, and leaves out the names that do not end in a proper
// integer.
TEST_F(World, JointsNeedAnIntNumJoints) {
    Instance& bridge = Add("Bridge", std::vector<Val>{Int("NumJoints", 2)});
    Instance& gate = Add("Gate", std::vector<Val>{Str("NumJoints", "2")});
    Add("$JBridge2");
    Add("$JBridge1");
    Add("$JBridge");
    Add("$JBridgeX1");
    Add("$JGate1");
    SetupSubObjects(session);
    EXPECT_EQ(Subs(bridge), (std::vector<std::string>{"$JBridge2", "$JBridge1"}));
    EXPECT_TRUE(Subs(gate).empty());
}

TEST_F(World, InstancesOfASharedModelFollowOneMaster) {
    Instance& first = Add("Post-00");
    // Takes the first post's model, so whatever is attached to one of them holds for both.
    Instance& second = Add("Post-01", std::nullopt, first.model);
    Instance& fence = Add("Fence", std::vector<Val>{Str("Model1", "Post-00"), Str("Model2", "Post-01")});
    SetupSubObjects(session);
    EXPECT_EQ(first.model->master, fence.id);
    EXPECT_EQ(second.model->master, fence.id);
    EXPECT_EQ(Subs(fence), std::vector<std::string>{"Post-00"})
        << "the second found its model attached already";
    // A null master detaches the instance.
    SetMaster(level, second, nullptr);
    EXPECT_FALSE(first.model->master) << "one model: the first is let go too";
    EXPECT_EQ(Subs(fence), std::vector<std::string>{"Post-00"})
        << "SetMaster only takes out the one it is given";
}

TEST_F(World, AValueEditOnACopyWhoseSharedModelHasAMasterEndsAndKeepsTheLinks) {
    Instance& first = Add("Post-00");
    // Height names no part; the value is there only so that an edit can trigger the refresh.
    Instance& second = Add("Post-01", std::vector<Val>{Int("Height", 2)}, first.model);
    Instance& fence = Add("Fence", std::vector<Val>{Str("Model1", "Post-00")});
    SetupSubObjects(session);
    ASSERT_EQ(first.model->master, fence.id);
    // Letting the copy go lets the shared model go, so the fence's list names an instance whose
    // model no longer follows it: detaching it must not wait for it to leave by itself.
    second.valueTable->FindChild("Height")->SetInt(3);
    // The refresh must finish and put the link back exactly once, without a second entry for
    // Post-00.
    RefreshScriptState(session, second);
    EXPECT_EQ(Subs(fence), std::vector<std::string>{"Post-00"});
    EXPECT_EQ(first.model->master, fence.id);
}

// Following the names here never runs out, so collecting has to stop at instances it has already
// met. An instance does not become its own master, but two instances may be each other's.
TEST_F(World, SelfReferencesAndCyclesStayFinite) {
    Instance& self = Add("Self", std::vector<Val>{Str("Model1", "Self")});
    Instance& a = Add("A", std::vector<Val>{Str("Model1", "B")});
    Instance& b = Add("B", std::vector<Val>{Str("Model1", "A")});
    SetupSubObjects(session);
    EXPECT_FALSE(self.model->master);
    EXPECT_TRUE(Subs(self).empty());
    EXPECT_EQ(a.model->master, b.id);
    EXPECT_EQ(b.model->master, a.id);
}

// Builds a list that disagrees with the models: the second call gives the shared model to N
// without touching M's list, and the third adds Y1 to M again.
TEST_F(World, StaleSubInstancesAreDetachedWithoutLooping) {
    Instance& m = Add("M", std::vector<Val>{});
    Instance& n = Add("N");
    Instance& y1 = Add("Y1");
    Instance& y2 = Add("Y2", std::nullopt, y1.model);
    SetMaster(level, y1, &m);
    SetMaster(level, y2, &n);  // y1 stays listed under M although its model now follows N
    SetMaster(level, y1, &m);  // listed under M twice now
    ASSERT_EQ(Subs(m), (std::vector<std::string>{"Y1", "Y1"}));
    // M names no parts, so both entries have to go. A loop that waited for one detach to shorten
    // the list by itself might never end.
    UpdateSubObjects(level, m);
    EXPECT_TRUE(Subs(m).empty());
    EXPECT_FALSE(y1.model->master);
}

TEST_F(World, FindInstanceByNameFirstBeforeTheIndexLastAfter) {
    Instance& first = Add("Twin");
    Instance& second = Add("Twin");
    EXPECT_EQ(FindInstanceByName(level, "Twin"), &first);
    EXPECT_EQ(FindInstanceByName(level, "None"), nullptr);
    // Builds the index, where a later instance replaces an earlier one of the same name.
    SetupSubObjects(session);
    EXPECT_EQ(FindInstanceByName(level, "Twin"), &second);

    // Before the index exists, a collection finds the first of equal names too.
    level.nameIndexBuilt = false;
    Instance& master = Add("Master", std::vector<Val>{Str("Model1", "Twin")});
    InstanceSet set;
    CollectSubObjects(level, master, set);
    ASSERT_EQ(set.Size(), 1u);
    // The set holds pointers to the level's own instances, so comparing addresses tells the twins
    // apart.
    EXPECT_EQ(set.Items()[0], &first);
}

// A Class of another kind, an empty table and no table at all give the same empty text.
TEST_F(World, InstanceClassTakesOnlyAStringClass) {
    EXPECT_EQ(InstanceClass(Add("A", std::vector<Val>{Str("Class", "CGun")})), "CGun");
    EXPECT_EQ(InstanceClass(Add("B", std::vector<Val>{Int("Class", 4)})), "");
    EXPECT_EQ(InstanceClass(Add("C", std::vector<Val>{})), "");
    EXPECT_EQ(InstanceClass(Add("D")), "");
}

TEST_F(World, RefreshScriptStateFollowsChangedValues) {
    Instance& crate = Add("Crate", std::vector<Val>{});
    Instance& magnet =
        Add("Magnet", std::vector<Val>{Str("Class", "CInstance"), Str("MasterObject", "Crate")});
    Instance& part = Add("Lid");
    SetupSubObjects(session);
    EXPECT_TRUE(level.MagnetList.empty());

    // The instance becomes a magnet: it is listed and everything is recalculated.
    magnet.valueTable->FindChild("Class")->text = "CMagnet";
    // The text was changed directly in the node, which updates nothing by itself; the links follow
    // only once this is called.
    RefreshScriptState(session, magnet);
    EXPECT_EQ(level.MagnetList, std::vector<InstanceId>{magnet.id});
    EXPECT_EQ(Subs(crate), std::vector<std::string>{"Magnet"});

    // A new value on the crate names a part; the flag for the terrain is taken too.
    auto model = std::make_unique<ValueNode>(ValueKind::String, "Model1");
    // Lid has been in the level since the start but belonged to nobody until this value names it.
    model->text = "Lid";
    crate.valueTable->AddChild(std::move(model));
    auto onTerrain = std::make_unique<ValueNode>(ValueKind::Bool, "_IsOnTerrain");
    // The meaning is reversed on the instance: a value of false sets ExcludeFromTerrain.
    onTerrain->SetBool(false);
    crate.valueTable->AddChild(std::move(onTerrain));
    RefreshScriptState(session, crate);
    // The named part comes before the magnet although the magnet was attached first, so the list
    // is built anew and not just extended.
    EXPECT_EQ(Subs(crate), (std::vector<std::string>{"Lid", "Magnet"}));
    EXPECT_TRUE(crate.ExcludeFromTerrain);
    EXPECT_EQ(part.model->master, crate.id);

    // A new instance registered by name is found and attached to its master.
    Instance& handle = Add("Handle");
    crate.valueTable->FindChild("Model1")->text = "Handle";
    // The index already exists, so an instance added afterwards has to be registered before its
    // name can be found.
    RegisterInstance(session, handle);  // no values: only named
    EXPECT_EQ(FindInstanceByName(level, "Handle"), &handle);
    RefreshScriptState(session, crate);
    EXPECT_EQ(Subs(crate), (std::vector<std::string>{"Handle", "Magnet"}));
    // Lid is no longer named by any value, so the refresh also has to clear its master.
    EXPECT_FALSE(part.model->master);
}

}  // namespace
}  // namespace korvex
