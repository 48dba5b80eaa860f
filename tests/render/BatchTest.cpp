// The static batches (drawn nearest first, with the sky laid behind them) and the terrain's
// cached fans draw the picture that drawing every instance one by one, the sky first and the
// fans vertex by vertex draws: the demo levels from several cameras, with fog and shadows on
// and off, and after edits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "edit/EditController.h"
#include "edit/ObjectOperations.h"
#include "edit/Placement.h"
#include "edit/Selection.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "render/RenderFixture.h"
#include "testdata/DemoLevel.h"
#include "ui/Log.h"

namespace korvex::test {
namespace {

struct Difference {
    double meanAbs = 0;  // per channel
    double farOff = 0;   // share of pixels with a channel more than 24 apart
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    Difference d;
    if (a.size() != b.size() || a.empty()) return {255, 1};
    size_t far = 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i += 4) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c) {
            const int delta = std::abs(int(a[i + c]) - int(b[i + c]));
            sum += delta;
            worst = std::max(worst, delta);
        }
        if (worst > 24) ++far;
    }
    d.meanAbs = sum / double(a.size() / 4 * 3);
    d.farOff = double(far) / double(a.size() / 4);
    return d;
}

class BatchTest : public RenderFixture {
protected:
    // The terrain's developer traces of every camera jump would bury the results.
    void SetUp() override {
        RenderFixture::SetUp();
        SetDebugSink([](std::string_view) {});
    }
    void TearDown() override {
        RenderFixture::TearDown();
        SetDebugSink({});
    }

    void Load(DemoOptions::Scale scale) {
        const DemoLevelFiles files = MakeDemoLevelFiles(DemoOptions{1, scale});
        session_->level.levelName = kDemoLevelName;
        ASSERT_TRUE(InitModelsFromMemory(*session_, LevelFileImages{files.grf, files.pid, files.swp}));
        session_->levelState = LevelState::Loaded;
        SetupSubObjects(*session_);
        start_ = session_->viewer;
        renderer_->shadows.InitPBuffer();
    }

    // Draws until the terrain's texture quads are all made, then once through the batches and
    // once instance by instance.
    void DrawBoth(std::vector<uint8_t>& batched, std::vector<uint8_t>& single) {
        renderer_->batches.enabled = true;
        for (int i = 0; i < 400; ++i) {
            DrawFrame();
            if (renderer_->terrain.BakeCount() == 0) break;
        }
        DrawFrame();
        batched = pixels_;
        renderer_->batches.enabled = false;
        renderer_->terrain.cachedFans = false;
        DrawFrame();
        single = pixels_;
        renderer_->batches.enabled = true;
        renderer_->terrain.cachedFans = true;
    }

    void ExpectSamePicture(const char* what) {
        std::vector<uint8_t> batched, single;
        DrawBoth(batched, single);
        const Difference d = Compare(batched, single);
        EXPECT_LT(d.meanAbs, 0.1) << what;
        EXPECT_LT(d.farOff, 0.001) << what;
    }

    // The batchable instance that looks largest from the camera.
    Instance* LargestInView() {
        Instance* best = nullptr;
        float size = 0;
        const Vec3& camera = session_->viewer.ViewerPosition;
        for (InstanceId id : session_->level.RenderList) {
            Instance* i = session_->level.Find(id);
            if (!i || !StaticBatches::Batchable(*i) || i->category != category::kNormal) continue;
            if (!renderer_->ObjectFrustum.SphereVisible(i->sphere)) continue;
            const float d = Distance(camera, i->position);
            if (d < 3.0f) continue;
            if (i->sphere.radius / d > size) {
                size = i->sphere.radius / d;
                best = i;
            }
        }
        return best;
    }

    Viewer start_;
};

TEST_F(BatchTest, DemoLevelsLookTheSameFromEveryCamera) {
    const struct {
        DemoOptions::Scale scale;
        const char* name;
    } levels[] = {{DemoOptions::Scale::Small, "small"},
                  {DemoOptions::Scale::Large, "large"},
                  {DemoOptions::Scale::Huge, "huge"}};
    for (const auto& level : levels) {
        Load(level.scale);
        const struct {
            const char* name;
            Vec3 offset;
            float yaw, pitch;
        } cameras[] = {{"along the ground", {0, 0, 0}, 0.0f, 0.0f},
                       {"along the ground, turned", {30, 40, 0}, 135.0f, 3.0f},
                       {"down from above", {0, 0, 120}, 40.0f, 60.0f}};
        for (const auto& camera : cameras) {
            // Mode 2 (the small level only): the terrain objects drawn as meshes, decals included.
            const int modes = level.scale == DemoOptions::Scale::Small ? 3 : 2;
            for (int mode = 0; mode < modes; ++mode) {
                RenderFlags& flags = session_->flags;
                flags.DrawTerrainInsts = mode == 2;
                flags.Fog = mode != 1;
                flags.Lighting = true;
                flags.TerrainShadows = mode == 0;
                flags.ObjectShadows = mode == 0;
                session_->viewer = start_;
                session_->viewer.ViewerPosition += camera.offset;
                session_->viewer.ViewerYaw = camera.yaw;
                session_->viewer.ViewerPitch = camera.pitch;
                const char* modeName[] = {", fog and shadows", ", no fog, no shadows", ", terrain objects"};
                const std::string what = std::string(level.name) + ", " + camera.name + modeName[mode];
                ExpectSamePicture(what.c_str());
            }
        }
        EXPECT_GT(renderer_->batches.stats().batchedInstances, 0) << level.name;
        KillModels(*session_);
    }
}

TEST_F(BatchTest, ManySelectedInstancesAreOutlinedAsOneByOne) {
    Load(DemoOptions::Scale::Large);
    session_->flags.HighlightSelection = true;
    Selection& selection = session_->selection;
    const std::vector<InstanceId>& list = session_->level.RenderList;
    for (size_t k = 0; k < list.size(); k += 6) selection.SelectionSet.insert(list[k]);
    ASSERT_GT(selection.SelectionSet.size(), 2300u);
    selection.PrimarySelection = *std::next(selection.SelectionSet.begin(), 1000);
    selection.PickedFace = 0;
    for (bool zBuffer : {false, true}) {
        session_->flags.ZBufferSelection = zBuffer;
        ExpectSamePicture(zBuffer ? "outlines with depth test" : "outlines over everything");
    }
    // With the depth test, each shared edge drawn once by the face whose offset reaches nearer
    // looks as every face drawing all its edges, from near and from far.
    for (const Vec3& offset : {Vec3{0, 0, 0}, Vec3{-40, 25, 60}}) {
        session_->viewer.ViewerPosition = start_.ViewerPosition + offset;
        renderer_->outlineEdgesOnce = true;
        renderer_->outlineDepthCulling = true;
        DrawFrame();
        DrawFrame();
        const std::vector<uint8_t> once = pixels_;
        EXPECT_GT(renderer_->outlineStats.culledLines, 1000);
        renderer_->outlineEdgesOnce = false;
        DrawFrame();
        const Difference d = Compare(once, pixels_);
        EXPECT_LT(d.meanAbs, 0.02);
        EXPECT_LT(d.farOff, 0.0002);
        renderer_->outlineEdgesOnce = true;
        // Leaving out the lines that lie behind the scene leaves every pixel as it was.
        renderer_->outlineDepthCulling = false;
        DrawFrame();
        EXPECT_EQ(renderer_->outlineStats.culledLines, 0);
        EXPECT_TRUE(pixels_ == once) << "culling outline lines by depth changed the picture";
        renderer_->outlineDepthCulling = true;
    }
    session_->viewer = start_;
    // A selected instance that moves takes its outline along.
    Instance* moved = LargestInView();
    ASSERT_TRUE(moved);
    selection.SelectionSet.insert(moved->id);
    ExpectSamePicture("with the largest instance selected");
    Translate(session_->level, session_->observers, *moved, {0.0f, 0.0f, 2.0f});
    ExpectSamePicture("after it moved");
}

TEST_F(BatchTest, TheSkyInOnePassLooksAsInTwo) {
    Load(DemoOptions::Scale::Small);
    ASSERT_TRUE(session_->level.SkyTexture);
    for (bool fog : {true, false}) {
        session_->flags.Fog = fog;
        session_->viewer.ViewerPitch = -30.0f;  // mostly sky
        renderer_->skyInOnePass = true;
        DrawFrame();
        const std::vector<uint8_t> one = pixels_;
        renderer_->skyInOnePass = false;
        DrawFrame();
        const Difference d = Compare(one, pixels_);
        EXPECT_LT(d.meanAbs, 0.1) << fog;
        EXPECT_LT(d.farOff, 0.001) << fog;
    }
}

TEST_F(BatchTest, TheTerrainsFansAreMadeAgainWhenTheMeshOrTheHeightsChange) {
    Load(DemoOptions::Scale::Small);
    session_->flags.DrawOutline = true;  // the outline comes from the same fans
    const TerrainRenderer& terrain = renderer_->terrain;
    DrawFrame();
    DrawFrame();
    const int builds = terrain.fanBuilds;
    EXPECT_GT(builds, 0);
    DrawFrame();
    EXPECT_EQ(terrain.fanBuilds, builds) << "nothing changed";
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"the camera moved on: the mesh splits and merges",
         [&] {
             session_->viewer.ViewerPosition += Vec3{60.0f, -40.0f, 0.0f};
         }},
        {"the grid was made again", [&] { renderer_->terrain.RegenerateTerrain(); }},
    };
    for (const Step& step : steps) {
        const int before = terrain.fanBuilds;
        step.change();
        std::vector<uint8_t> cached, single;
        DrawBoth(cached, single);
        EXPECT_GT(terrain.fanBuilds, before) << step.what;
        const Difference d = Compare(cached, single);
        EXPECT_LT(d.meanAbs, 0.1) << step.what;
        EXPECT_LT(d.farOff, 0.001) << step.what;
    }
}

TEST_F(BatchTest, SeeThroughInstancesInFrontOfTheSkyAndOfOthersLookAsDrawnOneByOne) {
    // Cut-out textures (trees, bushes) keep their alpha test while the opaque groups drawn
    // nearest first lose it, and the sky comes after them: close in front of such an instance,
    // looking up past it, the sky and the instances behind it show through its holes.
    Load(DemoOptions::Scale::Small);
    session_->flags.Lighting = true;
    Instance* cutOut = nullptr;
    for (InstanceId id : session_->level.RenderList) {
        Instance* i = session_->level.Find(id);
        // One that stands on the ground, among others: not the sky's cloud layer high above.
        if (i && StaticBatches::Batchable(*i) && i->model->alphaTextured &&
            i->category == category::kNormal && i->worldBoxMin.z < 1.0f &&
            (!cutOut || i->sphere.radius > cutOut->sphere.radius))
            cutOut = i;
    }
    ASSERT_TRUE(cutOut);
    const Vec3 c = cutOut->sphere.centre;
    const float r = cutOut->sphere.radius;
    session_->viewer.ViewerPosition = {c.x, c.y - 2.2f * r, c.z - 0.3f * r};
    session_->viewer.ViewerYaw = 0.0f;
    session_->viewer.ViewerPitch = -10.0f;
    ExpectSamePicture("the sky through a cut-out instance");
    session_->viewer.ViewerPitch = 4.0f;
    session_->viewer.ViewerYaw = 180.0f;
    session_->viewer.ViewerPosition = {c.x, c.y + 2.2f * r, c.z - 0.3f * r};
    ExpectSamePicture("others through a cut-out instance");
    EXPECT_GT(renderer_->batches.stats().batchedInstances, 1);
}

TEST_F(BatchTest, TheNextFrameShowsAMovedAClonedAndADeletedInstance) {
    Load(DemoOptions::Scale::Small);
    session_->flags.Lighting = true;
    std::vector<uint8_t> before, single;
    DrawBoth(before, single);
    Instance* moved = LargestInView();
    ASSERT_TRUE(moved);

    Translate(session_->level, session_->observers, *moved, {1.5f, 0.0f, 0.5f});
    std::vector<uint8_t> after;
    DrawBoth(after, single);
    EXPECT_LT(Compare(after, single).farOff, 0.002);
    EXPECT_GT(Compare(after, before).farOff, 0.002);  // the move shows
    // A group's runs gathered into one draw are the same triangles in the same order.
    renderer_->batches.oneDrawPerGroup = false;
    DrawFrame();
    renderer_->batches.oneDrawPerGroup = true;
    EXPECT_EQ(Compare(after, pixels_).meanAbs, 0.0);

    Instance* clone = CloneInstanceAs(*session_, *moved, "BatchTestClone");
    ASSERT_TRUE(clone);
    Translate(session_->level, session_->observers, *clone, {-3.0f, 0.0f, 0.0f});
    before = after;
    DrawBoth(after, single);
    EXPECT_LT(Compare(after, single).farOff, 0.002);
    EXPECT_GT(Compare(after, before).farOff, 0.001);

    EditController edits{*session_};
    UndoHistory& history = edits.history();
    SelectOnly(*session_, moved->id);
    korvex::test::RunEdit(edits, session_->ui, {"delete"});
    before = after;
    DrawBoth(after, single);
    EXPECT_LT(Compare(after, single).farOff, 0.002);
    EXPECT_GT(Compare(after, before).farOff, 0.001);

    // The undo puts it back in its place in the render list; the index takes it in there too
    // instead of being made again.
    const int cellsBuilt = renderer_->batches.stats().cellsBuilt;
    history.Undo();
    SelectOnly(*session_, InstanceId{});  // as it was drawn before, without the selection's outline
    std::vector<uint8_t> undone;
    DrawBoth(undone, single);
    EXPECT_LT(Compare(undone, single).farOff, 0.002);
    EXPECT_LT(Compare(undone, before).farOff, 0.002);
    EXPECT_LE(renderer_->batches.stats().cellsBuilt - cellsBuilt, 2);

    // A move that no one reported shows in the very next frame as well.
    Instance* quiet = LargestInView();
    ASSERT_TRUE(quiet);
    quiet->position += Vec3{1.5f, 0.0f, 0.5f};
    quiet->sphere.centre += Vec3{1.5f, 0.0f, 0.5f};
    DrawFrame();
    const std::vector<uint8_t> first = pixels_;
    renderer_->batches.enabled = false;
    DrawFrame();
    renderer_->batches.enabled = true;
    EXPECT_LT(Compare(first, pixels_).farOff, 0.002);
    EXPECT_GT(Compare(first, undone).farOff, 0.002);
}

TEST_F(BatchTest, TheNearListFoundThroughTheCellsIsTheWholeListsOne) {
    Load(DemoOptions::Scale::Large);
    session_->flags.Lighting = true;
    session_->flags.ObjectShadows = true;
    const Vec3 cameras[] = {start_.ViewerPosition, {300.0f, -200.0f, 20.0f}, {-640.0f, 500.0f, 15.0f}};
    for (const Vec3& camera : cameras) {
        session_->viewer.ViewerPosition = camera;
        DrawFrame();
        DrawFrame();
        std::vector<std::pair<float, InstanceId>> expected;
        for (InstanceId id : session_->level.RenderList) {
            const Instance* i = session_->level.Find(id);
            const float d2 = SquaredDistance(camera, i->position);
            if (!i->NonVisual && d2 < 80.0f * 80.0f) expected.emplace_back(d2, id);
        }
        std::sort(expected.begin(), expected.end());
        std::vector<InstanceId> ids;
        for (const auto& e : expected) ids.push_back(e.second);
        EXPECT_FALSE(ids.empty());
        EXPECT_EQ(renderer_->shadows.NearInstances(), ids);
    }
}

TEST_F(BatchTest, OnlyCellsInReachAreBuiltAndFarOnesGoAgain) {
    Load(DemoOptions::Scale::Large);
    DrawFrame();
    const StaticBatches::Stats& stats = renderer_->batches.stats();
    const int near = stats.cellsResident;
    EXPECT_GT(near, 0);
    EXPECT_LT(near, 24 * 24 / 2);
    // To the far corner of the level: the cells around the start are given back.
    session_->viewer.ViewerPosition = {700.0f, 700.0f, 30.0f};
    DrawFrame();
    DrawFrame();
    session_->viewer.ViewerPosition = {-700.0f, -700.0f, 30.0f};
    DrawFrame();
    EXPECT_LT(stats.cellsResident, 2 * near);
    EXPECT_GT(stats.cellsBuilt, near);
}

}  // namespace
}  // namespace korvex::test
