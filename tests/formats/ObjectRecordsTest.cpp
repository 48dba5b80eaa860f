#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#include "formats/ByteWriter.h"
#include "formats/ObjectRecords.h"

namespace korvex {
namespace {

constexpr float kHalfPi = 1.57079632679f;

uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}

float FloatAt(const std::vector<uint8_t>& b, size_t at) {
    uint32_t bits = WordAt(b, at);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::vector<PlacementRecord> SampleRecords() {
    PlacementRecord a;
    a.handle = 0x80000012;  // flag bits are kept as they are
    a.nameId = 7;
    a.position = {1.5f, -2.25f, 100};
    a.rotation = {0.1f, -0.2f, 3.0f};
    a.scale = 0.5f;
    a.valueGroupPosition = 42;
    a.hasValues = 1;
    PlacementRecord b;
    b.handle = 3;
    b.nameId = 0xFFFFFFFF;
    b.position = {-1e6f, 0, 1e-3f};
    b.scale = 2;
    return {a, b};
}

TEST(RegionBlock, WrittenBlockHasTheRecordLayoutAndReadsBack) {
    const std::vector<PlacementRecord> records = SampleRecords();
    std::vector<uint8_t> bytes = WriteRegionBlock(records, 0x1234);
    ASSERT_EQ(bytes.size(), 8u + 44u * records.size());

    EXPECT_EQ(WordAt(bytes, 0), 2u);
    EXPECT_EQ(WordAt(bytes, 4 + 0), 0x80000012u);
    EXPECT_EQ(WordAt(bytes, 4 + 4), 7u);
    EXPECT_EQ(FloatAt(bytes, 4 + 8), 1.5f);
    EXPECT_EQ(FloatAt(bytes, 4 + 16), 100.0f);
    EXPECT_EQ(FloatAt(bytes, 4 + 20), 0.1f);
    EXPECT_EQ(FloatAt(bytes, 4 + 28), 3.0f);
    EXPECT_EQ(FloatAt(bytes, 4 + 32), 0.5f);
    EXPECT_EQ(WordAt(bytes, 4 + 36), 42u);
    EXPECT_EQ(WordAt(bytes, 4 + 40), 1u);
    EXPECT_EQ(WordAt(bytes, 4 + 44), 3u);
    EXPECT_EQ(WordAt(bytes, bytes.size() - 4), 0x1234u);

    std::optional<std::vector<PlacementRecord>> back = ReadRegionBlock(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, records);
    EXPECT_EQ(WriteRegionBlock(*back, 0x1234), bytes);
}

TEST(RegionBlock, TrailingValueTableHandleIsNotRead) {
    std::vector<uint8_t> bytes = WriteRegionBlock(SampleRecords(), 99);
    bytes.resize(bytes.size() - 4);
    std::optional<std::vector<PlacementRecord>> back = ReadRegionBlock(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, SampleRecords());

    std::optional<std::vector<PlacementRecord>> none = ReadRegionBlock(WriteRegionBlock({}, 0));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(RegionBlock, BlockShorterThanItsCountFails) {
    std::vector<uint8_t> full = WriteRegionBlock(SampleRecords(), 0);
    std::vector<uint8_t> oneByteShort(full.begin(), full.end() - 5);
    ByteWriter hugeCount;
    hugeCount.U32(0xFFFFFFFF);
    hugeCount.Zeros(44);
    const std::vector<std::vector<uint8_t>> blocks = {{}, {1, 0, 0}, oneByteShort, hugeCount.Take()};
    for (const std::vector<uint8_t>& block : blocks) EXPECT_FALSE(ReadRegionBlock(block)) << block.size();
}

TEST(ObjectBlock, HeaderIsThreeWordsAndShorterDataFails) {
    ByteWriter w;
    w.U32(5);
    w.U32(0x80000010);
    w.U32(0);
    std::vector<uint8_t> data = w.Take();
    std::optional<ObjectBlockHeader> h = ReadObjectBlockHeader(data);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->nameId, 5u);
    EXPECT_EQ(h->geometryHandle, 0x80000010u);
    EXPECT_EQ(h->mappingHandle, 0u);

    data.pop_back();
    EXPECT_FALSE(ReadObjectBlockHeader(data));
}

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    ByteWriter w;
    for (uint32_t v : words) w.U32(v);
    return w.Take();
}

TEST(ObjectBlock, GeometryTypeFollowsMappingSizeOrGeometryWordOne) {
    const std::vector<uint8_t> word1One = Words({0, 1, 0});
    const std::vector<uint8_t> word1Zero = Words({0, 0, 0});
    const std::vector<uint8_t> word1Other = Words({0, 0x101, 0});
    const std::vector<uint8_t> justWord1One = Words({0, 1});
    const std::vector<uint8_t> cutWord1 = {0, 0, 0, 0, 1, 0};
    const std::vector<uint8_t> mapping4 = Words({9});
    const std::vector<uint8_t> mapping12 = Words({9, 0, 0});
    const std::vector<uint8_t> mapping3 = {9, 0, 0};
    struct Case {
        const char* what;
        uint32_t mappingHandle;
        const std::vector<uint8_t>* mapping;
        const std::vector<uint8_t>* geometry;
        int type;
    } cases[] = {
        {"no mapping, word 1 is 1", 0, nullptr, &word1One, 2},
        {"no mapping, word 1 is 0", 0, nullptr, &word1Zero, 1},
        {"no mapping, word 1 is 0x101", 0, nullptr, &word1Other, 1},
        {"no mapping, geometry ends after word 1", 0, nullptr, &justWord1One, 2},
        {"no mapping, geometry too short for word 1", 0, nullptr, &cutWord1, 1},
        {"no mapping, no geometry", 0, nullptr, nullptr, 1},
        {"4-byte mapping overrides word 1", 8, &mapping4, &word1Zero, 2},
        {"4-byte mapping without geometry", 8, &mapping4, nullptr, 2},
        {"longer mapping overrides word 1", 8, &mapping12, &word1One, 1},
        {"3-byte mapping", 8, &mapping3, &word1One, 1},
        {"mapping handle without a block", 8, nullptr, &word1One, 1},
    };
    for (const Case& c : cases) {
        ObjectBlockHeader h;
        h.geometryHandle = 6;
        h.mappingHandle = c.mappingHandle;
        EXPECT_EQ(GeometryTypeOf(h, c.mapping, c.geometry), c.type) << c.what;
    }
}

TEST(ObjectRecords, RecordsStartWithTheirMadeValues) {
    Instance i;
    EXPECT_EQ(i.category, 1);
    EXPECT_EQ(i.objectHandle, 0xFFFFFFFFu);
    EXPECT_EQ(i.valueGroup, -1);
    EXPECT_EQ(i.worldBoxMin, (Vec3{1e20f, 1e20f, 1e20f}));
    EXPECT_EQ(i.worldBoxMax, (Vec3{-1e20f, -1e20f, -1e20f}));
    EXPECT_EQ(i.sphere.centre, (Vec3{1e20f, 1e20f, 1e20f}));
    EXPECT_EQ(i.sphere.radius, 0.0f);
    EXPECT_EQ(i.rotation, Quat{});
    Model m;
    EXPECT_EQ(std::vector<int>(m.lighting, m.lighting + 5), (std::vector<int>{50, 50, 50, 100, 0}));
    EXPECT_EQ(m.master, nullptr);
    EXPECT_FALSE(m.listBuilt);
}

void ExpectNear(const Vec3& a, const Vec3& b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Model ModelWithVertices(std::initializer_list<Vec3> positions) {
    Model m;
    for (const Vec3& p : positions) {
        Vertex v;
        v.position = p;
        m.vertices.push_back(v);
    }
    return m;
}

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
    EXPECT_EQ(InstanceTransformPoint(inst, {1, 0, 0}), inst.worldBoxMin);
}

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
        EXPECT_EQ(inst->sphere.centre, (Vec3{4, 5, 6}));
    }
}

}  // namespace
}  // namespace korvex
