#include "level/Terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "level/LevelDatabase.h"
#include "level/Scene.h"

namespace korvex {
namespace {

// The smoothing pass exactly as it reads: row-major, in place, clamped neighbours.
void ReferenceSmooth(HeightGrid& g) {
    for (int j = 0; j < g.height; ++j)
        for (int i = 0; i < g.width; ++i) {
            const float v = g.At(i, j);
            if (v < 0.0f) continue;
            const float l = g.At(std::max(i - 1, 0), j), r = g.At(std::min(i + 1, g.width - 1), j);
            const float b = g.At(i, std::max(j - 1, 0)), a = g.At(i, std::min(j + 1, g.height - 1));
            g.At(i, j) = 0.2f * (std::fabs(v) + std::fabs(l) + std::fabs(r) + std::fabs(b) + std::fabs(a));
        }
}

TEST(TerrainSmoothing, GivesBitForBitTheRowMajorResult) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> height(0.0f, 50.0f);
    // Sizes below, at and above the interleaved row count, odd and even.
    for (const auto& [w, h] :
         std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {5, 9}, {17, 16}, {40, 23}, {256, 33}}) {
        HeightGrid fast;
        fast.Resize(w, h, 0.0f);
        for (float& v : fast.values) v = (random() % 3 == 0) ? -height(random) : height(random);
        HeightGrid slow = fast;
        for (int pass = 0; pass < 3; ++pass) {
            SmoothUnknownCells(fast);
            ReferenceSmooth(slow);
        }
        ASSERT_EQ(fast.values, slow.values) << w << " x " << h;
    }
}

struct TerrainLevel {
    LevelDatabase level;

    // The area covers the whole grid unless a test says otherwise, so no floor takes part.
    TerrainLevel() { level.TerrainArea = TerrainRect{-5000.0f, -5000.0f, 5000.0f, 5000.0f}; }

    // A model of one box from lo to hi (12 triangles) with one material.
    Model& Box(const Vec3& lo, const Vec3& hi, bool hidden = false) {
        auto model = std::make_unique<Model>();
        for (int k = 0; k < 8; ++k) {
            Vertex v;
            v.position = {k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
            model->vertices.push_back(v);
        }
        const uint32_t faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                       {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
        for (const auto& f : faces) {
            Face face;
            std::copy(f, f + 3, face.v);
            model->faces.push_back(face);
        }
        Material m;
        m.hidden = hidden;
        model->materials.push_back(m);
        return level.models.Append(std::move(model));
    }

    Instance& Place(Model& model, const Vec3& position, float scale = 1.0f,
                    const std::string& name = "Thing") {
        auto instance = std::make_unique<Instance>();
        instance->model = &model;
        instance->position = position;
        instance->scale = scale;
        instance->name = name;
        UpdateBounds(*instance);
        return level.instances.Append(std::move(instance));
    }

    TerrainGrid Generate(const Vec3& camera = {}) {
        TerrainGrid grid;
        GenerateTerrain(grid, level, camera, nullptr);
        return grid;
    }
};

TEST(Terrain, GridIsCentredOnTheCameraCutTowardsZero) {
    TerrainLevel t;
    const TerrainGrid grid = t.Generate({100.7f, -3.2f, 7.0f});
    EXPECT_EQ(grid.originX, -924.0f);
    EXPECT_EQ(grid.originY, -1027.0f);
    EXPECT_EQ(grid.WorldToGrid(100.0f, -3.0f).x, 512.0f);
}

TEST(Terrain, RegeneratesOnlyBeyond614Point4FromTheCentre) {
    TerrainGrid grid;
    grid.Allocate();
    grid.originX = -1024.0f;
    grid.originY = -1024.0f;
    EXPECT_FALSE(TerrainNeedsRegenerating(grid, {614.0f, 0.0f, 50.0f}));
    EXPECT_FALSE(TerrainNeedsRegenerating(grid, {0.0f, -614.4f, 0.0f}));
    EXPECT_TRUE(TerrainNeedsRegenerating(grid, {615.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(TerrainNeedsRegenerating(grid, {435.0f, 435.0f, 0.0f}));
}

TEST(Terrain, WithoutTerrainAreaEverythingIsTheFloorAndStampsThereCountForNothing) {
    TerrainLevel t;
    t.level.TerrainArea = TerrainRect{};
    t.Place(t.Box({-1, -1, 0}, {1, 1, 2}), {0, 0, 30});
    const TerrainGrid grid = t.Generate();
    for (float v : grid.cells.values) ASSERT_EQ(v, kTerrainFloor);

    // A stamp just outside the area's edge is floor too, while inside it counts.
    TerrainLevel u;
    u.level.TerrainArea = TerrainRect{-100.0f, -100.0f, 100.0f, 100.0f};
    u.Place(u.Box({-1, -1, 0}, {1, 1, 2}), {100, 0, 30});  // on the edge: inside, stamped
    u.Place(u.Box({-1, -1, 0}, {1, 1, 2}), {0, 0, 20});
    const TerrainGrid g = u.Generate();
    EXPECT_EQ(g.CellHeightAt(0, 0), 20.0f);
    EXPECT_EQ(g.CellHeightAt(100, 0), 30.0f);
    EXPECT_EQ(g.CellHeightAt(102.5f, 0), kTerrainFloor);
    EXPECT_EQ(g.CellHeightAt(0, -103), kTerrainFloor);
}

TEST(Terrain, StampsKeepTheLowerHeightAndLeaveOutWhatMustNotShapeTheGround) {
    TerrainLevel t;
    Model& box = t.Box({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1});
    t.Place(box, {10, 10, 12});
    t.Place(box, {10.2f, 9.9f, 8});  // the same cell: the lower one stays
    t.Place(box, {-50, 0, 0});       // lowest point at 0: no stamp
    t.Place(box, {-60, 0, -5});      // below 0: no stamp
    t.Place(box, {40, 40, 90}).ExcludeFromTerrain = true;
    t.Place(box, {-40, 40, 90}).NonVisual = true;
    t.Place(t.Box({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}, true), {40, -40, 90});  // an occluder
    const TerrainGrid grid = t.Generate();
    EXPECT_EQ(grid.CellHeightAt(10, 10), 8.0f);
    // Only one stamp: with it every other cell blends to its height.
    for (const Vec3& p :
         {Vec3{-50, 0, 0}, Vec3{-60, 0, 0}, Vec3{40, 40, 0}, Vec3{-40, 40, 0}, Vec3{40, -40, 0}})
        EXPECT_NEAR(grid.TerrainHeightAt(p.x, p.y), 8.0f, 0.01f) << p.x << "," << p.y;
}

TEST(Terrain, WithNothingKnownEveryCellEndsAtOne) {
    TerrainLevel t;
    const TerrainGrid grid = t.Generate();
    for (float v : grid.cells.values) ASSERT_EQ(v, 1.0f);
}

TEST(Terrain, LargeObjectsAndSeasAreRasterisedButSeeThroughOnesAreNot) {
    struct Case {
        const char* name;
        float scale;
        bool alphaTextured;
        float expectedUnderCorner;  // height of the cell 4 units from the centre, inside the footprint
    };
    // Box footprint 10 x 10 world units after the scale; bottom at world z 20.
    for (const Case& c :
         {Case{"Hill", 2.0f, false, 20.0f}, Case{"Hill", 1.5f, false, -1.0f}, Case{"Hill", 2.0f, true, -1.0f},
          Case{"tOcean-03", 1.0f, false, 19.0f}, Case{"OCEANside", 1.0f, false, 19.0f}}) {
        TerrainLevel t;
        const float half = 5.0f / c.scale;
        Model& box = t.Box({-half, -half, 0}, {half, half, 2.0f / c.scale});
        box.alphaTextured = c.alphaTextured;
        t.Place(box, {0, 0, 20}, c.scale, c.name);
        // A known lower point far away, so that cells not rasterised blend towards it.
        t.Place(t.Box({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1}), {300, 300, 5});
        const TerrainGrid grid = t.Generate();
        const float h = grid.CellHeightAt(4.0f, -4.0f);
        if (c.expectedUnderCorner > 0)
            EXPECT_EQ(h, c.expectedUnderCorner) << c.name << " " << c.scale;
        else
            EXPECT_LT(h, 19.9f) << c.name << " " << c.scale << " " << c.alphaTextured;
        // The foot point is stamped in every case.
        EXPECT_LE(grid.CellHeightAt(0.0f, 0.0f), 20.0f);
    }
}

TEST(Terrain, CellsFarFromStampsBlendTheKnownHeights) {
    TerrainLevel t;
    Model& box = t.Box({-0.5f, -0.5f, 0}, {0.5f, 0.5f, 1});
    t.Place(box, {-100, 0, 10});
    t.Place(box, {100, 0, 30});
    const TerrainGrid grid = t.Generate();
    const float middle = grid.TerrainHeightAt(0, 0);
    EXPECT_GT(middle, 10.5f);
    EXPECT_LT(middle, 29.5f);
    // Heights change smoothly: neighbouring cells differ little.
    for (float x = -90; x < 90; x += 2)
        EXPECT_LT(std::fabs(grid.TerrainHeightAt(x + 2, 0) - grid.TerrainHeightAt(x, 0)), 0.5f);
    for (float v : grid.cells.values) ASSERT_GE(v, 0.0f);
}

TEST(Terrain, HeightsBilinearInsideAndExtrapolatedPastTheUpperEdge) {
    TerrainGrid grid;
    grid.Allocate();
    const int w = kTerrainGridCells;
    for (int j = 0; j < w; ++j)
        for (int i = 0; i < w; ++i) grid.cells.At(i, j) = float(i) + 2.0f * float(j);
    EXPECT_FLOAT_EQ(grid.GridHeight(10.25f, 3.5f), 10.25f + 7.0f);
    // Beyond the upper edge x is clamped to w: the fraction 2 of the last cell.
    const float edge = grid.GridHeight(float(w), 0.0f);
    EXPECT_FLOAT_EQ(edge, float(w));
    EXPECT_EQ(grid.TerrainHeightAt(grid.originX + 2048.0f + 1.0f, grid.originY), edge);
    EXPECT_EQ(grid.TerrainHeightAt(grid.originX + 9000.0f, grid.originY), edge);
    EXPECT_EQ(grid.GridHeight(-5.0f, 0.0f), 0.0f);
    // A plane of slope 1/2 along x (one cell is 2 units) and 1 along y.
    const Vec3 n = grid.NormalAt(100.0f, 100.0f);
    const float s = 2048.0f / 1023.0f;
    Vec3 expected{-1.0f / s, -2.0f / s, 1.0f};
    Normalize(expected);
    EXPECT_NEAR(n.x, expected.x, 1e-5f);
    EXPECT_NEAR(n.y, expected.y, 1e-5f);
    EXPECT_NEAR(n.z, expected.z, 1e-5f);
}

TEST(Terrain, InterpolationUsesEveryCoarseLevelDownToOneCell) {
    HeightGrid g;
    g.Resize(64, 64, 1e10f);
    g.At(5, 6) = -3.0f;
    g.At(6, 6) = -4.0f;  // the same coarse cell: the later one in row-major order wins there
    std::array<HeightGrid, kTerrainLevels> levels;
    Interpolate(g, levels, 0);
    EXPECT_EQ(levels[0].width, 16);
    EXPECT_EQ(levels[1].width, 4);
    EXPECT_EQ(levels[2].width, 1);
    EXPECT_EQ(levels[3].width, 0);
    EXPECT_EQ(levels[0].At(1, 1), -4.0f);
    EXPECT_EQ(levels[2].At(0, 0), -4.0f);
    EXPECT_EQ(g.At(5, 6), -3.0f);
    EXPECT_NEAR(g.At(60, 60), 4.0f, 1e-4f);
}

}  // namespace
}  // namespace korvex
