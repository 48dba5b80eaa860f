#include <random>
#include <string>

#include "edit/Selection.h"
#include "math/Quat.h"
#include "render/GlHeaders.h"
#include "tests/render/RenderFixture.h"

namespace korvex::test {
namespace {

using PickingTest = RenderFixture;

TEST_F(PickingTest, AClickFindsTheNearestFaceUnderThePixel) {
    Model& square = AddSquareModel(2.0f, {Untextured(1, 0, 0)});
    const Instance& behind = Place(square, {0.0f, 20.0f, 0.0f});
    const Instance& front = Place(square, {0.0f, 10.0f, 0.0f});
    DrawFrame();
    const int cx = kWidth / 2, cy = kHeight / 2;
    std::optional<PickHit> hit = renderer_->PickObject(cx + 10, cy + 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->instance, front.id);
    // Right and below the centre lies the square's first triangle (0, 1, 2): the lower right half.
    EXPECT_EQ(hit->face, 0);
    hit = renderer_->PickObject(cx - 10, cy - 10);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->face, 1);
    EXPECT_FALSE(renderer_->PickObject(5, 5)) << "empty sky";

    session_->flags.VisibilityMask = 0;
    EXPECT_FALSE(renderer_->PickObject(cx, cy)) << "hidden categories are not drawn, so not picked";
    session_->flags.VisibilityMask = 1;
    session_->level.RenderList = {behind.id};
    hit = renderer_->PickObject(cx, cy);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->instance, behind.id);
}

// The fast pick draws only what can reach the pixel; it must choose exactly what the pass over
// the whole scene chooses, also where many objects overlap and tie in depth.
TEST_F(PickingTest, TheFastPickChoosesWhatTheWholeScenePassChooses) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-8.0f, 8.0f), ahead(6.0f, 40.0f), size(0.3f, 3.0f),
        angle(-3.0f, 3.0f);
    for (int i = 0; i < 60; ++i) {
        Model& square = AddSquareModel(size(random), {Untextured(0, 1, 0)});
        Instance& instance = Place(square, {across(random), ahead(random), across(random) * 0.6f});
        instance.rotation = QuatFromEuler(angle(random), angle(random), angle(random));
        instance.scale = i % 5 == 0 ? 2.0f : 1.0f;
        UpdateBounds(instance);
    }
    // Twins at exactly the same place: the later one wins on equal depth.
    Model& twin = AddSquareModel(1.0f, {Untextured(0, 0, 1)});
    Place(twin, {0.0f, 5.0f, 0.0f});
    const Instance& later = Place(twin, {0.0f, 5.0f, 0.0f});
    DrawFrame();

    int hits = 0;
    for (int y = 0; y < kHeight; y += 6) {
        for (int x = 0; x < kWidth; x += 6) {
            const std::optional<PickHit> fast = renderer_->PickObject(x, y);
            const std::optional<PickHit> full = renderer_->PickObjectFullPass(x, y);
            ASSERT_EQ(fast.has_value(), full.has_value()) << x << "," << y;
            if (!fast) continue;
            ++hits;
            EXPECT_EQ(fast->instance, full->instance) << x << "," << y;
            EXPECT_EQ(fast->face, full->face) << x << "," << y;
        }
    }
    EXPECT_GT(hits, 500);
    const std::optional<PickHit> centre = renderer_->PickObject(kWidth / 2, kHeight / 2);
    ASSERT_TRUE(centre);
    EXPECT_EQ(centre->instance, later.id);
}

TEST_F(PickingTest, TheSelectionClickOfTheViewerPicksThroughTheRenderer) {
    Model& square = AddSquareModel(2.0f, {Untextured(1, 0, 0)});
    const Instance& target = Place(square, {0.0f, 10.0f, 0.0f});
    DrawFrame();
    const PointPicker pick = [&](int x, int y) { return renderer_->PickObject(x, y); };
    SelectionClick(*session_, {}, DragRect{}, kWidth / 2 + 5, kHeight / 2 + 5, {kWidth, kHeight}, pick);
    EXPECT_EQ(session_->selection.PrimarySelection, target.id);
    EXPECT_EQ(session_->selection.PickedFace, 0);
    // The highlight draws the primary's outline in the selection colour.
    DrawFrame();
    int pink = 0;
    for (int x = 0; x < kWidth; ++x) {
        const Rgb8 p = Pixel(x, kHeight / 2);
        if (p.r > 200 && p.g > 100 && p.b > 150) ++pink;
    }
    EXPECT_GT(pink, 0);
}

}  // namespace
}  // namespace korvex::test
