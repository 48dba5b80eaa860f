/*
 * Builds small levels of a master instance and a part attached to it, changes the master, and
 * checks what happens to both. The changing calls are expected to carry the part along, refresh
 * the bounding spheres and report each moved instance to an observer. The raw setters are expected
 * to do none of that. The fixture supplies the level and the recording observer, and the expected
 * numbers follow from a model with a single vertex at distance 1.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "edit/Placement.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"
#include "support/TestSupport.h"

namespace korvex {
namespace {

using test::ExpectNear;

class MoveLog : public LevelObserver {
public:
    struct Move {
        std::string name;
        Vec3 before, after;  // sphere centres
    };
    std::vector<Move> moves;
    // The centres are copied at the time of the call, so the sphere in i must already be up to
    // date when the observer is told.
    void InstanceMoved(const Instance& i, const BoundingSphere& before) override {
        moves.push_back({i.name, before.centre, i.sphere.centre});
    }
};

class Placed : public ::testing::Test {
protected:
    LevelDatabase level;
    MoveLog observer;

    // An instance with a one-vertex model at (1, 0, 0).
    Instance& Add(const std::string& name, Vec3 position = {}) {
        // Both lists take ownership through a unique_ptr. Tests keep the returned reference while
        // they add further instances.
        Model* model = &level.models.Append(std::make_unique<Model>());
        model->vertices.resize(1);
        model->vertices[0].position = {1, 0, 0};
        Instance& i = level.instances.Append(std::make_unique<Instance>());
        i.name = name;
        i.model = model;
        i.position = position;
        // Gives the sphere its start value. Without it the first reported move would not begin at
        // the given position. With the vertex at distance 1, the radius equals the scale.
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
    // A zero after the dash still makes a base name, other numbers do not, and a bare trailing
    // dash does not either. A-1-00 counts as base although a 1 follows its first dash.
    for (const Case& c : cases) EXPECT_EQ(IsBaseInstanceName(c.name), c.base) << c.name;
}

TEST_F(Placed, TranslatePassesToSubObjectsOnlyFromBaseNames) {
    struct Case {
        const char* master;
        bool moves;
    } cases[] = {{"Crate-00", true}, {"Crate-01", false}, {"Gate", true}, {"Gate-", false}};
    // Every pass adds a new pair to the same level, so several instances named Part exist by the
    // end. The link set by SetMaster, not the name, ties a part to its master.
    for (const Case& c : cases) {
        Instance& m = Add(c.master, {0, 0, 0});
        Instance& part = Add("Part", {5, 5, 5});
        SetMaster(level, part, &m);
        Translate(level, observer, m, {1, 0, 0});
        EXPECT_EQ(m.position, (Vec3{1, 0, 0})) << c.master;
        EXPECT_EQ(part.position, (c.moves ? Vec3{6, 5, 5} : Vec3{5, 5, 5})) << c.master;
        EXPECT_EQ(part.sphere.centre, part.position) << "bounds follow";
    }
}

TEST_F(Placed, SetScaleScalesAboutTheOwnPositionAndSubObjectsAboutTheSamePoint) {
    Instance& m = Add("Statue", {1, 1, 0});
    Instance& part = Add("Plinth", {2, 1, 0});
    m.scale = 0.5f;
    SetMaster(level, part, &m);
    // Going from 0.5 to 2 is a factor of 4. The part's scale becomes 1 * 4 = 4, and its x becomes
    // 1 + (2 - 1) * 4 = 5, measured from the master's position.
    SetScale(level, observer, m, 2.0f);
    EXPECT_FLOAT_EQ(m.scale, 2.0f);
    EXPECT_EQ(m.position, (Vec3{1, 1, 0}));
    EXPECT_FLOAT_EQ(part.scale, 4.0f);
    ExpectNear(part.position, {5, 1, 0});
    EXPECT_FLOAT_EQ(m.sphere.radius, 2.0f);
}

TEST_F(Placed, RotationsTurnAboutThePivot) {
    Instance& m = Add("Mill", {3, 0, 0});
    Instance& sail = Add("Sail", {3, 2, 0});
    SetMaster(level, sail, &m);
    const Quat quarter = QuatFromAxisAngle({0, 0, 1}, 1.5707963f);
    // The sail's offset from the pivot is (0, 2, 0). A quarter turn about z makes it (-2, 0, 0),
    // which puts the sail at (1, 0, 0).
    RotateAbout(level, observer, m, quarter, m.position);  // a field of the instance itself as the pivot
    EXPECT_EQ(m.position, (Vec3{3, 0, 0}));
    ExpectNear(sail.position, {1, 0, 0});
    ExpectNear(QuatRotate(sail.rotation, {1, 0, 0}), {0, 1, 0});

    // The part follows the difference between the old and the new rotation. From a quarter turn to
    // none is a quarter turn back, so the sail returns to its start.
    SetRotationEuler(level, observer, m, {0, 0, 0});
    ExpectNear(GetRotationEuler(m), {0, 0, 0});
    ExpectNear(sail.position, {3, 2, 0});
    ExpectNear(QuatRotate(sail.rotation, {1, 0, 0}), {1, 0, 0});
}

TEST_F(Placed, SettersFromAZeroScaleOrABrokenRotationGiveTheValueWithoutNaN) {
    Instance& m = Add("Trigger", {1, 2, 3});
    Instance& part = Add("Part", {5, 5, 5});
    SetMaster(level, part, &m);
    m.scale = 0;
    // The ratio 0.3 / 0 has no finite value to hand on to the part, so only the master's own scale
    // may change.
    SetScale(level, observer, m, 0.3f);
    EXPECT_FLOAT_EQ(m.scale, 0.3f);
    EXPECT_EQ(m.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(part.position, (Vec3{5, 5, 5})) << "nothing to follow";

    // A NaN component would spread into a difference taken from this rotation. NaN equals nothing,
    // itself included, so the exact position checks below would also catch one that leaked.
    m.rotation = Quat{std::numeric_limits<float>::quiet_NaN(), 0, 0, 1};
    SetRotationEuler(level, observer, m, {0, 0, 0});
    ExpectNear(GetRotationEuler(m), {0, 0, 0});
    EXPECT_EQ(m.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(part.position, (Vec3{5, 5, 5}));
    EXPECT_EQ(m.sphere.centre, m.position);
}

// Shadows and terrain under the old place need redrawing as well as under the new one, also
// after a turn about a distant pivot.
TEST_F(Placed, EveryChangeReportsTheOldAndTheNewPlace) {
    Instance& m = Add("Rock", {0, 0, 0});
    Instance& part = Add("Pebble", {0, 1, 0});
    SetMaster(level, part, &m);
    Translate(level, observer, m, {2, 0, 0});
    // The master is reported first, then its part. The assertion stops the test before the
    // indexing below could run past the end.
    ASSERT_EQ(observer.moves.size(), 2u);
    EXPECT_EQ(observer.moves[0].name, "Rock");
    EXPECT_EQ(observer.moves[0].before, (Vec3{0, 0, 0}));
    EXPECT_EQ(observer.moves[0].after, (Vec3{2, 0, 0}));
    EXPECT_EQ(observer.moves[1].name, "Pebble");
    EXPECT_EQ(observer.moves[1].after, (Vec3{2, 1, 0}));

    observer.moves.clear();
    RotateAbout(level, observer, m, QuatFromAxisAngle({0, 0, 1}, 3.14159265f), {0, 0, 0});
    ASSERT_EQ(observer.moves.size(), 2u);
    ExpectNear(observer.moves[0].before, {2, 0, 0});
    ExpectNear(observer.moves[0].after, {-2, 0, 0});

    observer.moves.clear();
    // The half turn left the rock at (-2, 0, 0), so doubling about the origin takes it to (-4, 0,
    // 0).
    ScaleAbout(level, observer, m, 2.0f, {0, 0, 0});
    ASSERT_EQ(observer.moves.size(), 2u);
    ExpectNear(observer.moves[0].after, {-4, 0, 0});
}

TEST_F(Placed, CyclesOfMastersMoveEachInstanceOnce) {
    Instance& a = Add("A");
    Instance& b = Add("B");
    SetMaster(level, b, &a);
    SetMaster(level, a, &b);
    // Each instance is the other's master. Following the links without noting who has moved would
    // come back to the first one and never end.
    Translate(level, observer, a, {1, 0, 0});
    EXPECT_EQ(a.position, (Vec3{1, 0, 0}));
    EXPECT_EQ(b.position, (Vec3{1, 0, 0}));
    EXPECT_EQ(observer.moves.size(), 2u);
}

TEST_F(Placed, RawSettersChangeOneFieldOnly) {
    Instance& m = Add("Raw");
    Instance& part = Add("Part");
    SetMaster(level, part, &m);
    // The sphere stays at the origin, the part stays put and the observer hears nothing. A caller
    // of the raw setters has to refresh the bounds itself.
    SetPositionRaw(m, {4, 0, 0});
    SetScaleRaw(m, 3.0f);
    SetRotationEulerRaw(m, {0, 0, 1.0f});
    EXPECT_EQ(GetPosition(m), (Vec3{4, 0, 0}));
    EXPECT_EQ(m.sphere.centre, (Vec3{0, 0, 0})) << "no bounds update";
    EXPECT_NEAR(GetAxisAngle(m).angle, 1.0f, 1e-5f);
    EXPECT_EQ(GetRotation(m), QuatFromEuler(0, 0, 1.0f));
    EXPECT_EQ(part.position, (Vec3{}));
    EXPECT_TRUE(observer.moves.empty());
}

}  // namespace
}  // namespace korvex
