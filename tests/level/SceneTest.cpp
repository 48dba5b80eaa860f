/*
 * Covers the scene records, the bounds of placed instances and the list that owns the instances.
 * The bounds tests build a small model, place an instance of it and compare the result of
 * UpdateBounds with values worked out by hand. The list tests check that an id keeps leading to
 * its own instance while positions shift, and that a removed id leads nowhere.
 */
#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <cmath>
#include <memory>
#include <vector>

#include "level/Scene.h"
#include "math/Quat.h"
namespace korvex {
namespace {

constexpr float kHalfPi = 1.57079632679f;

TEST(Scene, RecordsStartWithTheirMadeValues) {
    Instance i;
    EXPECT_EQ(i.category, 1);
    EXPECT_EQ(i.objectHandle, 0xFFFFFFFFu);
    EXPECT_EQ(i.valueGroup, -1);
    // The empty box is inside out, with its minimum above its maximum, so the first point to be
    // included replaces both corners.
    EXPECT_EQ(i.worldBoxMin, (Vec3{1e20f, 1e20f, 1e20f}));
    EXPECT_EQ(i.worldBoxMax, (Vec3{-1e20f, -1e20f, -1e20f}));
    EXPECT_EQ(i.sphere.centre, (Vec3{1e20f, 1e20f, 1e20f}));
    EXPECT_EQ(i.sphere.radius, 0.0f);
    EXPECT_EQ(i.rotation, Quat{});
    Model m;
    EXPECT_EQ(std::vector<int>(m.lighting, m.lighting + 5), (std::vector<int>{50, 50, 50, 100, 0}));
    EXPECT_FALSE(m.master);
    EXPECT_FALSE(m.id);
    EXPECT_FALSE(i.id);
}

using test::ExpectNear;

// The instances point at the model without owning it, so callers keep the returned model in a
// local that outlives them.
Model ModelWithVertices(std::initializer_list<Vec3> positions) {
    Model m;
    for (const Vec3& p : positions) {
        Vertex v;
        v.position = p;
        m.vertices.push_back(v);
    }
    return m;
}

// Scaling by 2 turns (1, 0, 0) into (2, 0, 0), the quarter turn about z into (0, 2, 0), and the
// position moves it to (10, 22, 30).
TEST(InstanceBounds, ScaledSingleVertexGivesAOnePointBoxAndScaledRadius) {
    Model model = ModelWithVertices({{1, 0, 0}});
    Instance inst;
    inst.model = &model;
    inst.position = {10, 20, 30};
    inst.scale = 2;
    inst.rotation = QuatFromEuler(0, 0, kHalfPi);
    UpdateBounds(inst);

    EXPECT_FLOAT_EQ(inst.sphere.radius, 2);
    EXPECT_EQ(inst.sphere.centre, inst.position);
    ExpectNear(inst.worldBoxMin, {10, 22, 30}, 1e-5f);
    EXPECT_EQ(inst.worldBoxMin, inst.worldBoxMax);
    // Compared exactly: the box and the point function must do the same arithmetic in the same
    // order.
    EXPECT_EQ(InstanceTransformPoint(inst, {1, 0, 0}), inst.worldBoxMin);
}

// The vertices land on (0, 0.5, 5), (-1, 0, 5) and (0, -1.5, 5.5), which gives the corners below.
// The radius is measured from the instance's position, not from the middle of the box: the
// farthest vertex, (-3, 0, 1), has length sqrt(10), halved by the scale.
TEST(InstanceBounds, BoxSpansEveryPlacedVertexAndRadiusTheFarthest) {
    Model model = ModelWithVertices({{1, 0, 0}, {0, 2, 0}, {-3, 0, 1}});
    Instance inst;
    inst.model = &model;
    inst.position = {0, 0, 5};
    inst.scale = 0.5f;
    inst.rotation = QuatFromEuler(0, 0, kHalfPi);  // (x, y, z) -> (-y, x, z)
    UpdateBounds(inst);

    ExpectNear(inst.worldBoxMin, {-1, -1.5f, 5}, 1e-6f);
    ExpectNear(inst.worldBoxMax, {0, 0.5f, 5.5f}, 1e-6f);
    EXPECT_NEAR(inst.sphere.radius, 0.5f * std::sqrt(10.0f), 1e-6f);
}

TEST(InstanceBounds, NoVerticesOrNoModelKeepTheEmptyBox) {
    Model empty;
    Instance withEmpty;
    withEmpty.model = &empty;
    Instance withNone;
    for (Instance* inst : {&withEmpty, &withNone}) {
        inst->position = {4, 5, 6};
        inst->worldBoxMin = inst->worldBoxMax = {1, 1, 1};  // stale bounds are replaced
        inst->sphere.radius = 9;
        UpdateBounds(*inst);
        EXPECT_EQ(inst->worldBoxMin, (Vec3{1e20f, 1e20f, 1e20f}));
        EXPECT_EQ(inst->worldBoxMax, (Vec3{-1e20f, -1e20f, -1e20f}));
        EXPECT_EQ(inst->sphere.radius, 0.0f);
        // The centre still follows the position when there is nothing to enclose.
        EXPECT_EQ(inst->sphere.centre, (Vec3{4, 5, 6}));
    }
}

std::unique_ptr<Instance> Named(const char* name) {
    auto instance = std::make_unique<Instance>();
    instance->name = name;
    return instance;
}

TEST(InstanceList, IdsStayWithTheirInstancesThroughInsertionsAndRemovals) {
    InstanceList list;
    const InstanceId a = list.Append(Named("a")).id;
    const InstanceId c = list.Append(Named("c")).id;
    // Inserting at 1 puts b between a and c and shifts c, whose id must still find it.
    const InstanceId b = list.Insert(1, Named("b")).id;
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1]->name, "b");
    EXPECT_TRUE(a && b && c);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_EQ(list.Find(c)->name, "c");

    std::unique_ptr<Instance> taken = list.Remove(a);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name, "a");
    EXPECT_EQ(list.Find(a), nullptr);  // a stale id finds nothing
    EXPECT_EQ(list.Remove(a), nullptr);
    EXPECT_EQ(list[0]->name, "b");  // the rest keep their order
    EXPECT_EQ(list.Find(b), list[0].get());
    EXPECT_EQ(list.Find(InstanceId{}), nullptr);
}

// Mirrors each operation in a plain vector of ids. The order runs a b g c d e f, then a f g c d e,
// a f g c d, f g c d, d g c, h d g c and finally h d c.
TEST(InstanceList, RemovalsFindTheirPlaceAfterInsertionsAndMovesOfTheLast) {
    InstanceList list;
    std::vector<InstanceId> expected;  // what the list holds, in order
    for (const char* name : {"a", "b", "c", "d", "e", "f"}) expected.push_back(list.Append(Named(name)).id);
    expected.insert(expected.begin() + 2, list.Insert(2, Named("g")).id);
    // Works for the last element too: it is assigned to itself and then dropped.
    const auto removeByMovingLast = [&](size_t i) {
        EXPECT_EQ(list.RemoveByMovingLast(expected[i])->id, expected[i]);
        expected[i] = expected.back();
        expected.pop_back();
    };
    removeByMovingLast(1);
    removeByMovingLast(expected.size() - 1);
    EXPECT_EQ(list.Remove(expected[0])->id, expected[0]);
    expected.erase(expected.begin());
    removeByMovingLast(0);  // the one moved there before
    expected.insert(expected.begin(), list.Insert(0, Named("h")).id);
    removeByMovingLast(2);
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[i]->id, expected[i]) << i;
        // Looking up by id must agree with the position, which fails if any step leaves a
        // remembered place out of date.
        EXPECT_EQ(list.Find(expected[i]), list[i].get());
    }
}

TEST(InstanceList, IdsAreNeverGivenTwiceNotEvenAfterClear) {
    InstanceList list;
    const InstanceId first = list.Append(Named("x")).id;
    list.Clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.Find(first), nullptr);
    // An instance that carries an id (a copy of another) gets a new one.
    auto copy = Named("y");
    // Appending must replace this id; keeping it would make the stale id find the copy.
    copy->id = first;
    const InstanceId second = list.Append(std::move(copy)).id;
    EXPECT_NE(second, first);
    EXPECT_EQ(list.Find(first), nullptr);
    EXPECT_EQ(list.Find(second)->name, "y");
}

}  // namespace
}  // namespace korvex
