#include <cmath>
#include <map>
#include <set>

#include "edit/Placement.h"
#include "edit/TransformTools.h"
#include "level/LevelLoad.h"
#include "render/GlHeaders.h"
#include "testdata/DemoLevel.h"
#include "tests/render/RenderFixture.h"

namespace korvex::test {
namespace {

constexpr int kCentreX = RenderFixture::kWidth / 2;
constexpr int kCentreY = RenderFixture::kHeight / 2;

TerrainGrid FlatGrid(float height) {
    TerrainGrid grid;
    grid.Allocate();
    grid.originX = grid.originY = -1024.0f;
    std::fill(grid.cells.values.begin(), grid.cells.values.end(), height);
    return grid;
}

TerrainQuad Quad(float x0, float y0, float size, int depth) {
    TerrainQuad q;
    q.x0 = x0;
    q.y0 = y0;
    q.x1 = x0 + size;
    q.y1 = y0 + size;
    q.depth = depth;
    return q;
}

TEST(TerrainQuadTree, MeshSplitsUpToDepthTwelveAndMergesOnlyBelowTheRoot) {
    const TerrainGrid grid = FlatGrid(0.0f);
    // Depth 11 is 4 units wide: from 10 above its centre every edge is at level
    // trunc(15.5 - log2(sqrt(104) - 2)) = 12.
    TerrainQuad q = Quad(0, 0, 4, 11);
    EXPECT_EQ(MeshDecision(q, grid, {2, 2, 10}), 1);
    for (bool e : q.edgeFiner) EXPECT_TRUE(e);
    // From 40 above the level is 10: no edge wants more.
    EXPECT_EQ(MeshDecision(q, grid, {2, 2, 40}), 0);
    for (bool e : q.edgeFiner) EXPECT_FALSE(e);
    // From far off to the east only the east edge wants more: depth 5 is 256 wide, and there
    // the east edge is at level 6, the others at 5.
    TerrainQuad side = Quad(0, 0, 256, 5);
    EXPECT_EQ(MeshDecision(side, grid, {984, 128, 0}), 0);
    EXPECT_TRUE(side.edgeFiner[1]);
    EXPECT_FALSE(side.edgeFiner[3]);

    TerrainQuad deepest = Quad(0, 0, 2, 12);
    EXPECT_EQ(MeshDecision(deepest, grid, {1, 1, 0.01f}), 0);

    // A node whose children are all leaves merges when it is not the root.
    TerrainQuad parent = Quad(0, 0, 8, 10);
    parent.isLeaf = false;
    TerrainQuad grandparent = Quad(0, 0, 16, 9);
    parent.parent = &grandparent;
    for (auto& c : parent.children) c = std::make_unique<TerrainQuad>();
    EXPECT_EQ(MeshDecision(parent, grid, {4, 4, 500}), -1);
    EXPECT_EQ(MeshDecision(parent, grid, {4, 4, 1}), 0);
    parent.parent = nullptr;
    EXPECT_EQ(MeshDecision(parent, grid, {4, 4, 500}), 0);
    // Not while a child has children of its own.
    parent.parent = &grandparent;
    parent.children[2]->isLeaf = false;
    EXPECT_EQ(MeshDecision(parent, grid, {4, 4, 500}), 0);
}

TEST(TerrainQuadTree, TexturesSplitBelowDepthTenOnly) {
    const TerrainGrid grid = FlatGrid(0.0f);
    // Depth 9 is 16 units wide; within 17.5 of its centre the texture level is 10.
    TerrainQuad q = Quad(0, 0, 16, 9);
    EXPECT_EQ(TextureDecision(q, grid, {8, 8, 5}), 1);
    EXPECT_EQ(TextureDecision(q, grid, {8, 8, 60}), 0);
    TerrainQuad ten = Quad(0, 0, 8, 10);
    EXPECT_EQ(TextureDecision(ten, grid, {4, 4, 0.1f}), 0);

    // A node whose children all carry textures takes the texture back when it is too fine.
    TerrainQuad root = Quad(-4096, -4096, 8192, 0);
    TerrainQuad n = Quad(0, 0, 16, 9);
    n.parent = &root;
    n.texLeaf = false;
    n.isLeaf = false;
    for (auto& c : n.children) c = std::make_unique<TerrainQuad>();
    EXPECT_EQ(TextureDecision(n, grid, {8, 8, 3000}), -1);
    EXPECT_EQ(TextureDecision(n, grid, {8, 8, 5}), 0);
    n.children[1]->texLeaf = false;
    EXPECT_EQ(TextureDecision(n, grid, {8, 8, 3000}), 0);
}

class TerrainRenderTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        LevelDatabase& level = session_->level;
        level.TerrainArea = TerrainRect{-300, -300, 300, 300};
        level.lightDir = {0.0f, 0.0f, -1.0f};
    }

    // A horizontal square of edge 2 * half facing up, at height z in model space.
    Model& AddFlatModel(float half, const Material& material, float z = 0.0f) {
        auto model = std::make_unique<Model>();
        const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        for (const auto& c : corners) {
            Vertex v;
            v.position = {c[0], c[1], z};
            v.normal = {0, 0, 1};
            model->vertices.push_back(v);
        }
        for (const auto& t : {std::array<uint32_t, 3>{0, 1, 2}, std::array<uint32_t, 3>{0, 2, 3}}) {
            Face f;
            std::copy(t.begin(), t.end(), f.v);
            model->faces.push_back(f);
        }
        model->materials = {material};
        AnalyseMaterials(*model);
        return session_->level.models.Append(std::move(model));
    }

    // A box of the given half size standing on z = 0 in model space.
    Model& AddBoxModel(float half, float height, const Material& material) {
        auto model = std::make_unique<Model>();
        for (int k = 0; k < 8; ++k) {
            Vertex v;
            v.position = {k & 1 ? half : -half, k & 2 ? half : -half, k & 4 ? height : 0.0f};
            model->vertices.push_back(v);
        }
        const uint32_t faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                                       {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
        for (const auto& t : faces) {
            Face f;
            std::copy(t, t + 3, f.v);
            model->faces.push_back(f);
        }
        model->materials = {material};
        AnalyseMaterials(*model);
        return session_->level.models.Append(std::move(model));
    }

    // Green ground over the terrain area, as a base-layer terrain object.
    void AddGround() {
        Instance& ground = Place(AddFlatModel(300, Untextured(0, 1, 0)), {0, 0, 0}, false);
        ground.NonVisual = true;
        ground.category = category::kTerrain;
        session_->level.TerrainObjectsByHeight[1].push_back(ground.id);
    }

    TerrainRenderer& Terrain() { return renderer_->terrain; }
    ShadowRenderer& Shadows() { return renderer_->shadows; }

    std::vector<const TerrainQuad*> Leaves() {
        std::vector<const TerrainQuad*> out;
        std::function<void(const TerrainQuad&)> walk = [&](const TerrainQuad& q) {
            if (q.isLeaf) {
                out.push_back(&q);
                return;
            }
            for (const auto& c : q.children) walk(*c);
        };
        if (Terrain().Root()) walk(*Terrain().Root());
        return out;
    }

    int DirtyTextures() {
        int n = 0;
        std::function<void(const TerrainQuad&)> walk = [&](const TerrainQuad& q) {
            if (q.texture && q.texDirty) ++n;
            for (const auto& c : q.children)
                if (c) walk(*c);
        };
        if (Terrain().Root()) walk(*Terrain().Root());
        return n;
    }
};

TEST_F(TerrainRenderTest, LeavesMeetWithoutCracksWhereverTheCameraIs) {
    Model& box = AddBoxModel(0.5f, 1.0f, Untextured(1, 1, 1));
    Place(box, {-40, 10, 6});
    Place(box, {50, -20, 14});
    Terrain().InitTerrain();
    for (const Vec3& camera : {Vec3{0, 0, 2}, Vec3{37.3f, -11.9f, 8}, Vec3{0, 0, 60}, Vec3{-2000, 1500, 3},
                               Vec3{3.1f, 2.2f, 0.5f}}) {
        session_->viewer.ViewerPosition = camera;
        for (int frame = 0; frame < 12; ++frame) Terrain().UpdateTerrain();
        // Every vertex on a leaf's outline, by position; each leaf's edges must hold every such
        // vertex that lies inside them, or the fans leave a crack.
        const std::vector<const TerrainQuad*> leaves = Leaves();
        std::set<std::pair<float, float>> outline;
        auto edgeVertices = [](const TerrainQuad& q) {
            const float c[4][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
            std::vector<std::pair<float, float>> v;
            for (int i = 0; i < 4; ++i) {
                v.emplace_back(c[i][0], c[i][1]);
                if (q.edgeFiner[i])
                    v.emplace_back((c[i][0] + c[(i + 1) % 4][0]) / 2, (c[i][1] + c[(i + 1) % 4][1]) / 2);
            }
            return v;
        };
        for (const TerrainQuad* q : leaves)
            for (const auto& p : edgeVertices(*q)) outline.insert(p);
        int cracks = 0;
        for (const TerrainQuad* q : leaves) {
            const auto own = edgeVertices(*q);
            const std::set<std::pair<float, float>> mine(own.begin(), own.end());
            auto strictlyInside = [](float a, float lo, float hi) { return a > lo && a < hi; };
            for (const auto& [x, y] : outline) {
                const bool onEdge = ((y == q->y0 || y == q->y1) && strictlyInside(x, q->x0, q->x1)) ||
                                    ((x == q->x0 || x == q->x1) && strictlyInside(y, q->y0, q->y1));
                if (onEdge && !mine.count({x, y})) ++cracks;
            }
        }
        EXPECT_EQ(cracks, 0) << "camera " << camera.x << "," << camera.y << "," << camera.z << ": "
                             << leaves.size() << " leaves";
        EXPECT_GT(leaves.size(), 4u);
    }
}

TEST_F(TerrainRenderTest, AtMostTwelveQuadsAreBakedPerFrameAndTheRestFollow) {
    AddGround();
    session_->viewer.ViewerPosition = {0, 0, 3};
    Terrain().InitTerrain();
    Terrain().UpdateTerrain();
    EXPECT_EQ(Terrain().bakes, kTerrainBakesPerFrame);
    EXPECT_GT(Terrain().BakeCount(), kTerrainBakesPerFrame);
    const int waiting = DirtyTextures();
    EXPECT_GT(waiting, 0);
    int frames = 1;
    while (DirtyTextures() > 0 && frames < 100) {
        Terrain().UpdateTerrain();
        ++frames;
        ASSERT_LE(Terrain().bakes, kTerrainBakesPerFrame * frames);
    }
    EXPECT_EQ(DirtyTextures(), 0);
    EXPECT_GE(frames, 1 + (waiting + kTerrainBakesPerFrame - 1) / kTerrainBakesPerFrame);
    // Nothing changes: nothing is baked again.
    const int bakes = Terrain().bakes;
    Terrain().UpdateTerrain();
    EXPECT_EQ(Terrain().bakes, bakes);
    // The camera stays, but the quads are marked (as a moved shadow marks them): the next frame
    // bakes them again.
    Terrain().InvalidateTextureQuads();
    Terrain().UpdateTerrain();
    EXPECT_GT(Terrain().bakes, bakes);

    // Frozen: no level-of-detail change, no baking, no regeneration however far the camera goes.
    session_->flags.FreezeUpdate = true;
    session_->viewer.ViewerPosition = {2000, 0, 3};
    const int generations = Terrain().generations;
    const size_t leaves = Leaves().size();
    Terrain().UpdateTerrain();
    Terrain().RegenerateTerrain();
    EXPECT_EQ(Terrain().generations, generations);
    EXPECT_EQ(Leaves().size(), leaves);
    session_->flags.FreezeUpdate = false;
    Terrain().UpdateTerrain();
    EXPECT_EQ(Terrain().generations, generations + 1);
    EXPECT_EQ(Terrain().Grid().originX, 2000.0f - 1024.0f);
}

TEST_F(TerrainRenderTest, TheDrawnGroundIsTheOneTheToolsAskAndTheTreeFollowsItWhoeverMakesItAgain) {
    Instance& hill = Place(AddBoxModel(0.5f, 1.0f, Untextured(1, 1, 1)), {0, 0, 9});
    session_->viewer.ViewerPosition = {0, 0, 20};
    renderer_->LevelLoaded(session_->level);
    const TerrainHeightQuery ground = LevelTerrainHeight(*session_);
    EXPECT_EQ(&Terrain().Grid(), &session_->terrain.Grid());
    EXPECT_EQ(ground(0, 0), std::optional<float>(9.0f));

    // The camera goes far: the frame makes the ground again, and the tools get those heights.
    session_->viewer.ViewerPosition = {1500, 0, 20};
    Terrain().UpdateTerrain();
    EXPECT_EQ(session_->terrain.Grid().originX, 1500.0f - 1024.0f);
    EXPECT_EQ(ground(1500, 0), std::optional<float>(Terrain().TerrainHeightAt(1500, 0)));

    // Made again without the renderer, with the hill raised: the next frame's tree stands on it.
    hill.position.z = 25;
    UpdateBounds(hill);
    session_->viewer.ViewerPosition = {0, 0, 40};
    session_->terrain.Generate(session_->level, session_->viewer.ViewerPosition, nullptr);
    const int builds = Terrain().fanBuilds;
    DrawFrame();
    EXPECT_EQ(Terrain().Root()->sphere.centre.z, 25.0f);
    EXPECT_GT(Terrain().fanBuilds, builds);
}

TEST_F(TerrainRenderTest, GroundIsDrawnTexturedWithItsObjectsAndItsOutlineOnRequest) {
    AddGround();
    session_->viewer.ViewerPosition = {0, 0, 5};
    session_->viewer.ViewerPitch = 60.0f;  // looking down at the ground ahead
    renderer_->LevelLoaded(session_->level);
    for (int i = 0; i < 20; ++i) DrawFrame();
    const Rgb8 ground = Pixel(kCentreX, kCentreY);
    EXPECT_TRUE(ground.g > 200 && ground.r < 30 && ground.b < 30)
        << ground.r << " " << ground.g << " " << ground.b;

    session_->flags.DrawOutline = true;
    DrawFrame();
    int cyan = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb8 p = Pixel(x, y);
            if (p.r < 30 && p.g > 200 && p.b > 200) ++cyan;
        }
    EXPECT_GT(cyan, 50);

    // With the terrain objects drawn as meshes the terrain is not drawn at all.
    session_->flags.DrawOutline = false;
    session_->flags.DrawTerrainInsts = true;
    session_->level.TerrainObjectsByHeight.clear();
    DrawFrame();
    EXPECT_TRUE(IsBackground(Pixel(kCentreX, kCentreY)));
}

TEST_F(TerrainRenderTest, TerrainShadowsDarkenTheGroundUnderACaster) {
    AddGround();
    Instance& caster = Place(AddBoxModel(3.0f, 1.0f, Untextured(1, 0, 0)), {0, 10, 8});
    caster.CastsShadow = true;
    caster.ExcludeFromTerrain = true;  // the ground stays flat under it
    session_->viewer.ViewerPosition = {0, -20, 30};
    session_->viewer.ViewerPitch = 45.0f;
    session_->flags.TerrainShadows = true;
    renderer_->LevelLoaded(session_->level);
    // The box floats: its shadow lies straight below it (sun overhead), and the box is not drawn.
    session_->level.RenderList.clear();
    session_->level.RenderList.push_back(caster.id);
    session_->flags.VisibilityMask = 0;
    for (int i = 0; i < 20; ++i) DrawFrame();
    ASSERT_TRUE(Terrain().TerrainShadowsActive);
    // Looking down at 45 degrees from (0, -20, 30) the view's centre meets the ground at y = 10.
    const Rgb8 shadowed = Pixel(kCentreX, kCentreY);
    const Rgb8 lit = Pixel(kCentreX, kHeight - 10);
    EXPECT_NEAR(shadowed.g, 0.4 * lit.g, 12) << shadowed.g << " vs " << lit.g;
    EXPECT_GT(lit.g, 200);

    // Moving the caster away re-bakes the ground where its shadow was.
    Translate(session_->level, session_->observers, caster, {0, 200, 0});
    EXPECT_GT(DirtyTextures(), 0);
    for (int i = 0; i < 5; ++i) DrawFrame();
    EXPECT_GT(Pixel(kCentreX, kCentreY).g, 200);

    // A caster that joins (a clone) and one that leaves re-bake the ground under them.
    Instance& clone = Place(*caster.model, {0, 10, 8});
    clone.CastsShadow = true;
    session_->observers.InstancesAdded({clone.id});
    EXPECT_GT(DirtyTextures(), 0);
    for (int i = 0; i < 5; ++i) DrawFrame();
    EXPECT_NEAR(Pixel(kCentreX, kCentreY).g, 0.4 * lit.g, 12);
    session_->observers.InstanceRemoved(clone);
    session_->level.RenderList.pop_back();
    EXPECT_GT(DirtyTextures(), 0);
    for (int i = 0; i < 5; ++i) DrawFrame();
    EXPECT_GT(Pixel(kCentreX, kCentreY).g, 200);

    // Switched off, every quad is baked again without shadows.
    session_->flags.TerrainShadows = false;
    Translate(session_->level, session_->observers, caster, {0, -200, 0});
    for (int i = 0; i < 20; ++i) DrawFrame();
    EXPECT_FALSE(Terrain().TerrainShadowsActive);
    EXPECT_GT(Pixel(kCentreX, kCentreY).g, 200);
}

TEST_F(TerrainRenderTest, LoadingTheDemoLevelAgainStartsTheTerrainAfresh) {
    std::string error;
    ASSERT_TRUE(WriteDemoLevel(dir_.Path(), DemoOptions{}, &error)) << error;
    const DemoLevelPaths paths = DemoLevelPathsIn(dir_.Path());
    LevelDatabase& level = session_->level;
    session_->flags.ObjectShadows = true;
    session_->flags.Lighting = true;
    for (int load = 0; load < 2; ++load) {
        level.grfPath = paths.grf;
        level.pidPath = paths.pid;
        level.swpPath = paths.swp;
        level.levelName = kDemoLevelName;
        ASSERT_TRUE(LoadLevelNow(*session_));
        ASSERT_TRUE(Terrain().Exists());
        EXPECT_EQ(Terrain().Grid().originX, std::trunc(session_->viewer.ViewerPosition.x) - 1024.0f);
        for (int i = 0; i < 5; ++i) DrawFrame();
        EXPECT_GT(Shadows().ShadowMapsInUse(), 0u);
        EXPECT_FALSE(IsBackground(Pixel(kCentreX, kHeight - 5)));
    }
    KillModels(*session_);
    EXPECT_FALSE(Terrain().Exists());
    EXPECT_EQ(Shadows().ShadowMapsInUse(), 0u);
    EXPECT_EQ(renderer_->TextureQuadPool.FreeCount(), renderer_->TextureQuadPool.Created());
    EXPECT_EQ(renderer_->ShadowMapPool.FreeCount(), renderer_->ShadowMapPool.Created());
}

TEST_F(TerrainRenderTest, TheDemoLevelsSkyAndSunCastNoGroundShadowAndItsHouseStandsOnTheGround) {
    std::string error;
    ASSERT_TRUE(WriteDemoLevel(dir_.Path(), DemoOptions{}, &error)) << error;
    const DemoLevelPaths paths = DemoLevelPathsIn(dir_.Path());
    LevelDatabase& level = session_->level;
    level.grfPath = paths.grf;
    level.pidPath = paths.pid;
    level.swpPath = paths.swp;
    level.levelName = kDemoLevelName;
    ASSERT_TRUE(LoadLevelNow(*session_));
    auto named = [&](const char* name) -> const Instance& {
        for (const auto& i : level.instances)
            if (i->name == name) return *i;
        ADD_FAILURE() << name;
        return *level.instances.begin()->get();
    };
    EXPECT_LT(level.lightDir.z, -0.5f);  // the sun's light travels down
    // Ground shadows come from casters within 250 units of the camera: a camera flying up to
    // 40 units over the ground never comes that near the clouds or the sun's body.
    for (const char* high : {"Sky", "Sun"}) {
        const Instance& i = named(high);
        EXPECT_GT(i.position.z - Terrain().TerrainHeightAt(i.position.x, i.position.y) - 40.0f, 250.0f)
            << high;
    }
    // Parts on the roof and the wall shape no hill around the house: its porch lies on the
    // ground, not buried in it, and the ground under the walls is as high as under the door.
    const Instance& porch = named("Porch-00");
    EXPECT_LT(Terrain().TerrainHeightAt(porch.position.x, porch.position.y), porch.worldBoxMin.z + 0.3f);
    const Instance& house = named("House-00");
    for (const Vec3& corner : {house.worldBoxMin, house.worldBoxMax})
        EXPECT_LT(Terrain().TerrainHeightAt(corner.x, corner.y), house.worldBoxMin.z + 1.0f);
    KillModels(*session_);
}

class ObjectShadowTest : public TerrainRenderTest {
protected:
    void SetUp() override {
        TerrainRenderTest::SetUp();
        session_->flags.ObjectShadows = true;
        Shadows().InitPBuffer();
        ASSERT_TRUE(Shadows().ShadowsPossible);
        unit_ = &AddBoxModel(1.0f, 2.0f, Untextured(1, 1, 1));  // sphere radius 3 at scale 1
    }
    // A caster at the distance along +x from the camera (at the origin), with the given radius.
    Instance& Caster(float distance, float radius = 3.0f) {
        Instance& i = Place(*unit_, {distance, 0, 0});
        i.scale = radius / i.sphere.radius;
        UpdateBounds(i);
        i.CastsShadow = true;
        return i;
    }
    Model* unit_ = nullptr;
};

TEST_F(ObjectShadowTest, MapsGoToTheNearestCastersWithinFiftyUnitsAtMostThirty) {
    Instance& at49 = Caster(49.9f);
    Instance& at50 = Caster(50.1f);
    Instance& beyond = Caster(60.0f, 30.0f);
    Instance& small = Caster(50.0f, 1.9f);  // 50 * 0.04 = 2 > 1.9: too small to cast
    Instance& big = Caster(50.0f, 2.1f);
    Instance& plain = Place(*unit_, {10, 0, 0});
    DrawFrame();
    EXPECT_TRUE(Shadows().HasShadowMap(at49.id));
    EXPECT_FALSE(Shadows().HasShadowMap(at50.id));
    EXPECT_FALSE(Shadows().HasShadowMap(beyond.id));  // the pass stopped at the first caster beyond 50
    EXPECT_FALSE(Shadows().HasShadowMap(small.id));
    EXPECT_TRUE(Shadows().HasShadowMap(big.id));
    EXPECT_FALSE(Shadows().HasShadowMap(plain.id));

    // A caster that moves beyond 50 gives its map back.
    at49.position.x = 50.2f;
    UpdateBounds(at49);
    DrawFrame();
    EXPECT_FALSE(Shadows().HasShadowMap(at49.id));
}

TEST_F(ObjectShadowTest, TheThirtyFirstCasterGivesItsMapBack) {
    std::vector<Instance*> casters;
    for (int k = 0; k < 30; ++k) casters.push_back(&Caster(10.0f + float(k)));
    DrawFrame();
    EXPECT_EQ(Shadows().ShadowMapsInUse(), 30u);
    const int masks = Shadows().masksDrawn;
    EXPECT_EQ(masks, 30);
    DrawFrame();
    EXPECT_EQ(Shadows().masksDrawn, masks);  // nothing dirty: no mask is drawn again

    Instance& nearer = Caster(5.0f);
    DrawFrame();
    EXPECT_EQ(Shadows().ShadowMapsInUse(), 30u);
    EXPECT_TRUE(Shadows().HasShadowMap(nearer.id));
    EXPECT_FALSE(Shadows().HasShadowMap(casters.back()->id));
    EXPECT_EQ(Shadows().masksDrawn, masks + 1);
}

TEST_F(ObjectShadowTest, SwitchingOffReleasesOnlyTheMapsOfNearInstances) {
    Instance& nearOne = Caster(20.0f);
    Instance& leaving = Caster(30.0f);
    DrawFrame();
    ASSERT_TRUE(Shadows().HasShadowMap(leaving.id));
    leaving.position.x = 90.0f;  // out of the near list, without telling anyone
    UpdateBounds(leaving);
    session_->flags.ObjectShadows = false;
    DrawFrame();
    EXPECT_FALSE(Shadows().HasShadowMap(nearOne.id));
    EXPECT_TRUE(Shadows().HasShadowMap(leaving.id));
    EXPECT_FALSE(Shadows().ObjectShadowsWereOn);
    // While they stay off no near list is made.
    DrawFrame();
    EXPECT_TRUE(Shadows().NearInstances().empty());
    session_->flags.ObjectShadows = true;
    DrawFrame();
    EXPECT_EQ(Shadows().NearInstances().size(), 1u);
    EXPECT_TRUE(Shadows().HasShadowMap(nearOne.id));
}

TEST_F(ObjectShadowTest, MovingACasterRedrawsTheMasksUnderItsLightCylinderBeforeAndAfter) {
    session_->level.lightDir = {0.0f, 0.0f, -1.0f};
    Instance& mover = Caster(20.0f);
    Instance& below = Caster(20.0f);
    below.position.z = -30.0f;
    UpdateBounds(below);
    Instance& elsewhere = Caster(35.0f);
    Instance& target = Caster(20.0f);
    target.position.y = 30.0f;
    UpdateBounds(target);
    DrawFrame();
    for (const Instance* i : {&mover, &below, &elsewhere, &target})
        ASSERT_FALSE(Shadows().ShadowDirty(i->id));

    // Moved over the target: the one below it before, the target after, and itself.
    Translate(session_->level, session_->observers, mover, {0, 30, 0});
    EXPECT_TRUE(Shadows().ShadowDirty(mover.id));
    EXPECT_TRUE(Shadows().ShadowDirty(below.id));
    EXPECT_TRUE(Shadows().ShadowDirty(target.id));
    EXPECT_FALSE(Shadows().ShadowDirty(elsewhere.id));
    DrawFrame();
    EXPECT_FALSE(Shadows().ShadowDirty(below.id));

    // A turn about a distant pivot carries it back: the place it left is marked too.
    RotateAbout(session_->level, session_->observers, mover, QuatFromAxisAngle({0, 0, 1}, 3.14159265f),
                {20, 15, 0});
    EXPECT_TRUE(Shadows().ShadowDirty(target.id));
    EXPECT_TRUE(Shadows().ShadowDirty(below.id));

    // Gone: its map goes back, its neighbours are redrawn without it.
    DrawFrame();
    session_->observers.InstanceRemoved(mover);
    EXPECT_FALSE(Shadows().HasShadowMap(mover.id));
    EXPECT_TRUE(Shadows().ShadowDirty(below.id));
}

TEST_F(ObjectShadowTest, AnObjectInTheShadowOfAnotherIsDrawnDimmer) {
    session_->flags.Lighting = true;
    const float k = 0.70710678f;
    session_->level.lightDir = {k, 0.0f, -k};
    // A plate on the ground and a small roof above it whose shadow falls on part of the plate,
    // seen from straight above.
    Instance& plate = Place(AddFlatModel(1.2f, Untextured(1, 1, 1)), {0, 20, 0});
    plate.CastsShadow = true;
    Instance& roof = Place(AddFlatModel(0.5f, Untextured(1, 1, 1)), {0, 20, 1.2f});
    roof.CastsShadow = true;
    session_->viewer.ViewerPosition = {0, 20, 12};
    session_->viewer.ViewerPitch = 89.9f;
    DrawFrame();
    DrawFrame();
    ASSERT_TRUE(Shadows().HasShadowMap(plate.id));
    int dimmest = 255, brightest = 0;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2) {
            const Rgb8 p = Pixel(x, y);
            if (IsBackground(p)) continue;
            dimmest = std::min(dimmest, p.r);
            brightest = std::max(brightest, p.r);
        }
    // The sun at 45 degrees: lit tops take 0.3 + 0.8 * 0.707, shadowed ones 0.3 + 0.15 * 0.707.
    EXPECT_NEAR(brightest, (0.3 + 0.8 * k) * 255, 6);
    EXPECT_NEAR(dimmest, (0.3 + 0.15 * k) * 255, 6);

    // Without object shadows the whole plate is lit.
    session_->flags.ObjectShadows = false;
    DrawFrame();
    dimmest = 255;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2)
            if (!IsBackground(Pixel(x, y))) dimmest = std::min(dimmest, Pixel(x, y).r);
    EXPECT_GT(dimmest, 200);
}

}  // namespace
}  // namespace korvex::test
