#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "level/LevelDatabase.h"
#include "level/Placement.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

void ExpectNear(const Vec3& a, const Vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

class ShadowLog : public LevelHooks {
public:
    struct Mark {
        std::string name;
        Vec3 centre;
    };
    std::vector<Mark> marks;
    void MarkShadowsAround(Instance& i) override { marks.push_back({i.name, i.sphere.centre}); }
};

class Placed : public ::testing::Test {
protected:
    test::ScriptedUi ui;
    PlainTextureFactory factory;
    Session session{ui, factory, Settings("unused.ini")};
    ShadowLog shadows;

    void SetUp() override { session.hooks = &shadows; }

    // An instance with a one-vertex model at (1, 0, 0).
    Instance& Add(const std::string& name, Vec3 position = {}) {
        auto& level = session.level;
        level.models.push_back(std::make_unique<Model>());
        Model* model = level.models.back().get();
        model->vertices.resize(1);
        model->vertices[0].position = {1, 0, 0};
        level.instances.push_back(std::make_unique<Instance>());
        Instance& i = *level.instances.back();
        i.name = name;
        i.model = model;
        i.position = position;
        UpdateBounds(i);
        return i;
    }
};

TEST(Placement, BaseInstanceNameRule) {
    struct Case {
        const char* name;
        bool base;
    } cases[] = {{"Crate-00", true}, {"Crate-0", true},   {"Crate", true},   {"Gate", true},   {"1234", true},
                 {"", true},         {"Crate-01", false}, {"Tree-5", false}, {"Gate-", false}, {"-", false},
                 {"A-10", false},    {"A-1-00", true},    {"A-00x", true},   {"A00", true}};
    for (const Case& c : cases) EXPECT_EQ(IsBaseInstanceName(c.name), c.base) << c.name;
}

TEST_F(Placed, TranslatePassesToSubObjectsOnlyFromBaseNames) {
    struct Case {
        const char* master;
        bool moves;
    } cases[] = {{"Crate-00", true}, {"Crate-01", false}, {"Gate", true}, {"Gate-", false}};
    for (const Case& c : cases) {
        Instance& m = Add(c.master, {0, 0, 0});
        Instance& part = Add("Part", {5, 5, 5});
        SetMaster(part, &m);
        Translate(session, m, {1, 0, 0});
        EXPECT_EQ(m.position, (Vec3{1, 0, 0})) << c.master;
        EXPECT_EQ(part.position, (c.moves ? Vec3{6, 5, 5} : Vec3{5, 5, 5})) << c.master;
        EXPECT_EQ(part.sphere.centre, part.position) << "bounds follow";
    }
}

TEST_F(Placed, SetScaleScalesAboutTheOwnPositionAndSubObjectsAboutTheSamePoint) {
    Instance& m = Add("Statue", {1, 1, 0});
    Instance& part = Add("Plinth", {2, 1, 0});
    m.scale = 0.5f;
    SetMaster(part, &m);
    SetScale(session, m, 2.0f);
    EXPECT_FLOAT_EQ(m.scale, 2.0f);
    EXPECT_EQ(m.position, (Vec3{1, 1, 0}));
    EXPECT_FLOAT_EQ(part.scale, 4.0f);
    ExpectNear(part.position, {5, 1, 0});
    EXPECT_FLOAT_EQ(m.sphere.radius, 2.0f);
}

TEST_F(Placed, RotationsTurnAboutThePivot) {
    Instance& m = Add("Mill", {3, 0, 0});
    Instance& sail = Add("Sail", {3, 2, 0});
    SetMaster(sail, &m);
    const Quat quarter = QuatFromAxisAngle({0, 0, 1}, 1.5707963f);
    RotateAbout(session, m, quarter, m.position);  // a field of the instance itself as the pivot
    EXPECT_EQ(m.position, (Vec3{3, 0, 0}));
    ExpectNear(sail.position, {1, 0, 0});
    ExpectNear(QuatRotate(sail.rotation, {1, 0, 0}), {0, 1, 0});

    SetRotationEuler(session, m, {0, 0, 0});
    ExpectNear(GetRotationEuler(m), {0, 0, 0});
    ExpectNear(sail.position, {3, 2, 0});
    ExpectNear(QuatRotate(sail.rotation, {1, 0, 0}), {1, 0, 0});
}

TEST_F(Placed, ShadowsAreMarkedAroundTheOldAndNewPlaceButOnlyTheNewForRotations) {
    Instance& m = Add("Rock", {0, 0, 0});
    Translate(session, m, {2, 0, 0});
    ASSERT_EQ(shadows.marks.size(), 2u);
    EXPECT_EQ(shadows.marks[0].centre, (Vec3{0, 0, 0}));
    EXPECT_EQ(shadows.marks[1].centre, (Vec3{2, 0, 0}));

    shadows.marks.clear();
    RotateAbout(session, m, QuatFromAxisAngle({0, 0, 1}, 3.14159265f), {0, 0, 0});
    ASSERT_EQ(shadows.marks.size(), 1u);
    ExpectNear(shadows.marks[0].centre, {-2, 0, 0});

    shadows.marks.clear();
    ScaleAbout(session, m, 2.0f, {0, 0, 0});
    ASSERT_EQ(shadows.marks.size(), 2u);
    ExpectNear(shadows.marks[1].centre, {-4, 0, 0});
}

TEST_F(Placed, CyclesOfMastersMoveEachInstanceOnce) {
    Instance& a = Add("A");
    Instance& b = Add("B");
    SetMaster(b, &a);
    SetMaster(a, &b);
    Translate(session, a, {1, 0, 0});
    EXPECT_EQ(a.position, (Vec3{1, 0, 0}));
    EXPECT_EQ(b.position, (Vec3{1, 0, 0}));
    EXPECT_EQ(shadows.marks.size(), 4u);
}

TEST_F(Placed, RawSettersChangeOneFieldOnly) {
    Instance& m = Add("Raw");
    Instance& part = Add("Part");
    SetMaster(part, &m);
    SetPositionRaw(m, {4, 0, 0});
    SetScaleRaw(m, 3.0f);
    SetRotationEulerRaw(m, {0, 0, 1.0f});
    EXPECT_EQ(GetPosition(m), (Vec3{4, 0, 0}));
    EXPECT_EQ(m.sphere.centre, (Vec3{0, 0, 0})) << "no bounds update";
    EXPECT_NEAR(GetAxisAngle(m).angle, 1.0f, 1e-5f);
    EXPECT_EQ(GetRotation(m), QuatFromEuler(0, 0, 1.0f));
    EXPECT_EQ(part.position, (Vec3{}));
    EXPECT_TRUE(shadows.marks.empty());
}

}  // namespace
}  // namespace korvex
