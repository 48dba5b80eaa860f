/*
 * Pins down how an instance name splits into a base and a number, and how renaming one instance
 * reaches its model, the other copies, the name index and the script values. The fixture builds a
 * small level in memory; a test then passes RenameObject the session, an instance and the wanted
 * text, and looks at both the result code and the level. A new number touches one instance, a new
 * base the model with its copies. Refusals are checked against a list of names taken beforehand,
 * because the clash may lie in a copy other than the one being renamed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "edit/Rename.h"
#include "level/LevelDatabase.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

// The last dash decides, so "A-1-07" gives base "A-1" and number 7. "Tree-" has no digits after
// its dash and loses the dash, while "-05" has nothing before it and stays whole.
TEST(InstanceNames, SplitAndMakeFollowTheBaseDashNumberPattern) {
    struct Case {
        const char* name;
        const char* base;
        // -1 means the name carries no number; MakeName takes the same value back and returns the
        // bare base.
        long long number;
    } cases[] = {{"Tree-05", "Tree", 5},
                 {"Tree-", "Tree", -1},
                 {"Tree5", "Tree5", -1},
                 {"-05", "-05", -1},
                 {"A-1-07", "A-1", 7},
                 {"7", "7", -1},
                 {"", "", -1},
                 {"X-123", "X", 123},
                 {"Big-1234567890123456789", "Big-1234567890123456789", -1}};
    // The last case has 19 digits, which would still fit a long long, yet the name must come back
    // unsplit.
    for (const Case& c : cases) {
        EXPECT_EQ(SplitName(c.name), (SplitInstanceName{c.base, c.number})) << c.name;
    }
    // Numbers are padded to two digits, so 5 becomes "05"; longer ones such as 123 are neither
    // padded nor cut.
    EXPECT_EQ(MakeName("Tree", 5), "Tree-05");
    EXPECT_EQ(MakeName("Tree", 123), "Tree-123");
    EXPECT_EQ(MakeName("Tree", -1), "Tree");
}

// Crates of one model with a script value naming one of them, and a Box elsewhere.
class Renaming : public ::testing::Test {
protected:
    // The order of these members matters: session is constructed from ui, and level is a reference
    // into session.
    test::ScriptedUi ui;
    Session session{ui, Settings("unused.ini")};
    LevelDatabase& level = session.level;
    Model* crate = nullptr;

    // Fills the name index by hand along with the instance. A repeated name would overwrite the
    // earlier index entry, so the tests add distinct names.
    Instance& Add(const std::string& name, Model* model) {
        Instance& instance = level.instances.Append(std::make_unique<Instance>());
        instance.name = name;
        instance.model = model;
        level.NameIndex[name] = instance.id;
        return instance;
    }

    void SetUp() override {
        crate = &level.models.Append(std::make_unique<Model>());
        crate->name = "Crate-00";
        Instance& base = Add("Crate-00", crate);
        auto values = std::make_unique<ValueNode>(ValueKind::Group, "Crate-00");
        // This text is a reference by name, not by id, so it goes stale unless a rename of
        // Crate-03 rewrites it.
        values->AddChild(std::make_unique<ValueNode>(ValueKind::String, "Model1"))->text = "Crate-03";
        base.valueTable = level.valueTable.AddRoot(std::move(values));
        Add("Crate-03", crate);
        Add("Crate-07", crate);
        Model* box = &level.models.Append(std::make_unique<Model>());
        box->name = "Box-00";
        Add("Box-00", box);
    }

    // Goes through the index, and at() throws for an absent name, so an index out of step with the
    // level shows up here too.
    Instance& Named(const std::string& name) { return *level.Find(level.NameIndex.at(name)); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& i : level.instances) names.push_back(i->name);
        return names;
    }
};

TEST_F(Renaming, ConflictsAreRefusedAndChangeNothing) {
    const std::vector<std::string> before = Names();
    Instance& crate03 = Named("Crate-03");
    EXPECT_EQ(RenameObject(session, crate03, "Crate-07"), RenameResult::InstanceNumberUsed);
    // No instance is called Box-03, but the new base would turn the model Crate-00 into Box-00,
    // which the other model already has.
    EXPECT_EQ(RenameObject(session, crate03, "Box-03"), RenameResult::MeshNameUsed);
    EXPECT_EQ(RenameObject(session, crate03, ""), RenameResult::EmptyName);
    // A new base and number together: the copy Crate-07 would become Barrel-07 beside it.
    EXPECT_EQ(RenameObject(session, crate03, "Barrel-07"), RenameResult::InstanceNumberUsed);
    EXPECT_EQ(Names(), before);
    EXPECT_FALSE(level.LevelModified);
    EXPECT_STREQ(RenameMessage(RenameResult::MeshNameUsed), "Mesh name already used.");
    EXPECT_STREQ(RenameMessage(RenameResult::InstanceNumberUsed), "Instance number already used.");
    EXPECT_STREQ(RenameMessage(RenameResult::EmptyName), "Please enter the new object name.");
}

TEST_F(Renaming, NoRenameGivesTwoInstancesOrTwoModelsOneName) {
    // Copies without a number (as levels have them), a clone of one, and a model whose instances
    // are not named after it.
    Model* bridge = &level.models.Append(std::make_unique<Model>());
    bridge->name = "$JDrawbridge1";
    for (const char* name : {"$JDrawbridge1", "$JDrawbridge2", "$JDrawbridge1-01"}) Add(name, bridge);
    Model* house = &level.models.Append(std::make_unique<Model>());
    house->name = "House-00";
    Add("House-00", house);
    Add("House-01", house);
    Model* rock = &level.models.Append(std::make_unique<Model>());
    rock->name = "Rock-00";
    // The instance is deliberately not called Rock-00, so that a later clash on that name can come
    // from the model alone.
    Add("Stone-01", rock);
    const std::vector<std::string> before = Names();

    struct Case {
        const char* instance;
        // A std::string with an explicit length, because a plain C string would end at the NUL.
        // The 11 counts "Crate-01" (8), the NUL (1) and "zz" (2).
        std::string text;
        RenameResult result;
    } cases[] = {
        // Both copies without a number would become "Bridge".
        {"$JDrawbridge1-01", "Bridge-05", RenameResult::InstanceNumberUsed},
        // $JDrawbridge2 would become a second House-00, and its model a second model House-00.
        {"$JDrawbridge1", "House-00-14", RenameResult::InstanceNumberUsed},
        // Crate-00 would become Rock-00, the name of another model.
        {"Crate-03", "Rock-03", RenameResult::MeshNameUsed},
        {"Crate-03", std::string("Crate-01\0zz", 11), RenameResult::NameHasNul},
        {"Crate-03", std::string("\0", 1), RenameResult::NameHasNul},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.instance) + " to " + c.text);
        EXPECT_EQ(RenameObject(session, Named(c.instance), c.text), c.result);
        EXPECT_EQ(Names(), before);
        EXPECT_EQ(bridge->name, "$JDrawbridge1");
        EXPECT_EQ(crate->name, "Crate-00");
    }
    EXPECT_FALSE(level.LevelModified);
    EXPECT_STREQ(RenameMessage(RenameResult::NameHasNul), "A name cannot hold a NUL byte.");

    // A name whose base ends in "-NN" is fine when nothing else gets its names.
    ASSERT_EQ(RenameObject(session, Named("Crate-03"), "Box-00-03"), RenameResult::Renamed);
    // The text splits at its last dash into base "Box-00" and number 3, and the model keeps its
    // own 00 behind the new base. That differs from the existing Box-00, so there is no clash.
    EXPECT_EQ(crate->name, "Box-00-00");
}

TEST_F(Renaming, ANewNumberRenamesTheOneInstanceAndTheValuesNamingIt) {
    Instance& crate03 = Named("Crate-03");
    ASSERT_EQ(RenameObject(session, crate03, "Crate-08"), RenameResult::Renamed);
    // The renamed instance keeps its place in the list.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Crate-00", "Crate-08", "Crate-07", "Box-00"}));
    EXPECT_EQ(level.NameIndex.count("Crate-03"), 0u);
    // The new key must lead to the same id, since the object is renamed in place and not replaced.
    EXPECT_EQ(level.NameIndex.at("Crate-08"), crate03.id);
    EXPECT_EQ(crate->name, "Crate-00") << "a copy's number leaves the model alone";
    EXPECT_EQ(level.valueTable.Roots()[0]->FindChild("Model1")->text, "Crate-08");
}

TEST_F(Renaming, ANewBaseRenamesTheModelAndAllItsCopies) {
    Instance& crate03 = Named("Crate-03");
    ASSERT_EQ(RenameObject(session, crate03, "Barrel-03"), RenameResult::Renamed);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Barrel-00", "Barrel-03", "Barrel-07", "Box-00"}));
    EXPECT_EQ(crate->name, "Barrel-00");
    // The value group is named after the base instance Crate-00, so it has to follow when the base
    // changes, just like the text inside it.
    EXPECT_EQ(level.valueTable.Roots()[0]->name, "Barrel-00");
    EXPECT_EQ(level.valueTable.Roots()[0]->FindChild("Model1")->text, "Barrel-03");
    for (const char* name : {"Barrel-00", "Barrel-03", "Barrel-07"})
        EXPECT_EQ(level.NameIndex.count(name), 1u);
}

}  // namespace
}  // namespace korvex
