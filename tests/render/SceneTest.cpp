/*
 * Draws tiny hand-made scenes into the fixture's headless picture and checks them by single
 * pixels, by the counter of visible triangles or by the light colours read back from GL. The tests
 * change the session's flags, level, camera or objects and then call DrawFrame, which also
 * refreshes the pixels that Pixel reads; a change made after it stays unseen until the next call.
 * The fixture starts with fog and lighting off, so an untextured square keeps its exact material
 * colour unless a test turns one of them on.
 */
#include <cmath>

#include "render/GlHeaders.h"
#include "tests/render/RenderFixture.h"

namespace korvex::test {
namespace {

using SceneTest = RenderFixture;

constexpr int kCentreX = RenderFixture::kWidth / 2;
constexpr int kCentreY = RenderFixture::kHeight / 2;

TEST_F(SceneTest, FogColourFillsAnEmptyView) {
    session_->flags.Fog = true;
    const float fog[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::copy(fog, fog + 4, session_->level.FogColour);
    DrawFrame();
    // A sample every 7 pixels covers the whole picture. The fog channels times 255 are whole
    // numbers (0.2 gives 51), so no tolerance is needed, and ASSERT stops at the first wrong
    // pixel.
    for (int y = 0; y < kHeight; y += 7)
        for (int x = 0; x < kWidth; x += 7) {
            const Rgb8 p = Pixel(x, y);
            ASSERT_TRUE(p.r == 51 && p.g == 102 && p.b == 153)
                << x << "," << y << ": " << p.r << " " << p.g << " " << p.b;
        }
}

TEST_F(SceneTest, NoLevelClearsToBlack) {
    // The fixture's level colour is dark blue, so a black pixel shows that it is not used in this
    // state.
    session_->levelState = LevelState::NoLevel;
    DrawFrame();
    const Rgb8 p = Pixel(kCentreX, kCentreY);
    EXPECT_TRUE(p.r == 0 && p.g == 0 && p.b == 0);
}

TEST_F(SceneTest, DistantObjectTakesMostOfTheFogColour) {
    session_->flags.Fog = true;
    const float fog[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::copy(fog, fog + 4, session_->level.FogColour);
    // The bounding radius is 60 * sqrt(2), about 85: large and near enough to escape culling at
    // 700.
    Place(AddSquareModel(60.0f, {Untextured(1, 1, 1)}), {0.0f, 700.0f, 0.0f});
    DrawFrame();
    // Squared exponential fog of density 0.0022 leaves exp(-(0.0022 * 700)^2) = 9 % of the object.
    const float kept = std::exp(-std::pow(0.0022f * 700.0f, 2.0f));
    const Rgb8 p = Pixel(kCentreX, kCentreY);
    // White blended with the fog: red is 255 * (0.2 + 0.093 * 0.8), about 70, clearly apart from
    // the 51 of pure fog.
    EXPECT_NEAR(p.r, 255 * (fog[0] + kept * (1 - fog[0])), 6);
    EXPECT_NEAR(p.g, 255 * (fog[1] + kept * (1 - fog[1])), 6);
    EXPECT_NEAR(p.b, 255 * (fog[2] + kept * (1 - fog[2])), 6);
}

TEST_F(SceneTest, RedModelAppearsWhereItIsPlaced) {
    // Half an edge of 1 at 20 units: about 10 pixels of the 240-pixel high view.
    Model& square = AddSquareModel(1.0f, {Untextured(1, 0, 0)});
    Instance& instance = Place(square, {0.0f, 20.0f, 0.0f});
    DrawFrame();
    EXPECT_TRUE(IsRed(Pixel(kCentreX, kCentreY)));
    EXPECT_TRUE(IsBackground(Pixel(kCentreX + 30, kCentreY)));
    EXPECT_TRUE(IsBackground(Pixel(kCentreX, kCentreY - 30)));

    // Moved left and up by 5: 5 / (20 tan 30 * 4/3) of the half width left, 5 / (20 tan 30)
    // of the half height up.
    instance.position = {-5.0f, 20.0f, 5.0f};
    // Place computed the bounds for the old position, and assigning a new one does not refresh
    // them; culling would work with stale bounds.
    UpdateBounds(instance);
    DrawFrame();
    // Both offsets come to 52 pixels, so the new centre is expected at (108, 68).
    const int x =
        kCentreX - static_cast<int>(std::lround(5.0 / (20.0 * std::tan(M_PI / 6) * 4.0 / 3.0) * 160));
    const int y = kCentreY - static_cast<int>(std::lround(5.0 / (20.0 * std::tan(M_PI / 6)) * 120));
    EXPECT_TRUE(IsRed(Pixel(x, y)));
    EXPECT_TRUE(IsBackground(Pixel(kCentreX, kCentreY)));

    // Turned to the right by 90 degrees the camera sees nothing of it.
    session_->viewer.ViewerYaw = 90.0f;
    DrawFrame();
    EXPECT_TRUE(IsBackground(Pixel(x, y)));
    // Zero although the frames before drew the square: the count belongs to one frame, and the
    // object was culled, not just clipped away.
    EXPECT_EQ(session_->counters.gVisibleTris.value, 0);
}

TEST_F(SceneTest, LitModelIsShadedBySunAndAmbient) {
    session_->flags.Lighting = true;
    // lightDir is the way the light travels: along +Y it meets the square's -Y normal head on, and
    // the sum of 1.1 is clamped to 1.
    session_->level.lightDir = {0.0f, 1.0f, 0.0f};  // the sun behind the camera
    Place(AddSquareModel(1.0f, {Untextured(1, 0, 0)}), {0.0f, 20.0f, 0.0f});
    DrawFrame();
    // Ambient 0.3 + diffuse 0.8, facing the sun: full red.
    const Rgb8 p = Pixel(kCentreX, kCentreY);
    EXPECT_GT(p.r, 250);
    EXPECT_EQ(p.g, 0);

    session_->level.lightDir = {0.0f, 0.0f, -1.0f};  // the sun straight above: ambient only
    DrawFrame();
    EXPECT_NEAR(Pixel(kCentreX, kCentreY).r, 0.3 * 255, 3);
}

struct CullingCase {
    float radius;
    float distance;
    int visibilityMask;
    bool drawn;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CullingCase.
void PrintTo(const CullingCase& c, std::ostream* os) {
    *os << "radius " << c.radius << " at " << c.distance << ", mask " << c.visibilityMask;
}

// RenderFixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SceneCullingTest : public RenderFixture, public ::testing::WithParamInterface<CullingCase> {};

TEST_P(SceneCullingTest, DrawsOnlyWhatIsNearAndLargeEnough) {
    const CullingCase c = GetParam();
    session_->flags.VisibilityMask = c.visibilityMask;
    // The corners of a square lie half * sqrt(2) from its centre, so dividing by sqrt(2) yields
    // the wanted bounding radius.
    Place(AddSquareModel(c.radius / std::sqrt(2.0f), {Untextured(1, 0, 0)}), {0.0f, c.distance, 0.0f});
    ASSERT_NEAR(session_->level.instances.back()->sphere.radius, c.radius, 1e-4);
    DrawFrame();
    // Even the smallest square expected here reaches about 2 pixels from the centre, enough to
    // cover this pixel.
    EXPECT_EQ(IsRed(Pixel(kCentreX, kCentreY)), c.drawn);
    EXPECT_EQ(session_->counters.gVisibleTris.value, c.drawn ? 2 : 0);
}

// The first six cases form pairs that differ only in distance, one on each side of a limit. The
// last would pass by size and distance, so the mask alone hides it.
INSTANTIATE_TEST_SUITE_P(DistanceCases, SceneCullingTest,
                         ::testing::Values(CullingCase{0.15f, 10.0f, 1, true},    // 0.01 x 10 is below 0.15
                                           CullingCase{0.15f, 10.1f, 1, false},   // 0.02 x 10.1 = 0.202
                                           CullingCase{5.0f, 200.0f, 1, true},    // 0.04 applies beyond 200
                                           CullingCase{5.0f, 201.0f, 1, false},   // 0.04 x 201 = 8.04
                                           CullingCase{60.0f, 760.0f, 1, true},   // 700 within 750
                                           CullingCase{60.0f, 815.0f, 1, false},  // 755 beyond 750
                                           CullingCase{2.0f, 20.0f, 0, false}));  // no category shown

TEST_F(SceneTest, FrozenFrustumKeepsCullingTheOldView) {
    Place(AddSquareModel(1.0f, {Untextured(1, 0, 0)}), {0.0f, 20.0f, 0.0f});
    session_->viewer.ViewerYaw = 180.0f;  // looking away
    // This frame has to come before the freeze: it sets the backward-looking frustum that culling
    // then keeps.
    DrawFrame();
    session_->flags.FreezeFrustum = true;
    session_->viewer.ViewerYaw = 0.0f;
    DrawFrame();
    EXPECT_TRUE(IsBackground(Pixel(kCentreX, kCentreY)));
    session_->flags.FreezeFrustum = false;
    DrawFrame();
    EXPECT_TRUE(IsRed(Pixel(kCentreX, kCentreY)));
}

TEST_F(SceneTest, TerrainObjectsAreDrawnAsMeshesInLayerOrder) {
    // Two layers on top of each other at the same place: the higher layer is drawn last.
    session_->flags.DrawTerrainInsts = true;
    Model& base = AddSquareModel(2.0f, {Untextured(0, 1, 0)});
    Model& upper = AddSquareModel(2.0f, {Untextured(1, 0, 0)});
    LevelDatabase& level = session_->level;
    // The red square goes in first but on the higher layer, so drawing in order of insertion would
    // leave green on top. Both stay out of RenderList, so only the terrain pass can draw them.
    level.TerrainObjectsByHeight[2].push_back(Place(upper, {0.0f, 20.0f, 0.0f}, false).id);
    level.TerrainObjectsByHeight[1].push_back(Place(base, {0.0f, 20.0f, 0.0f}, false).id);
    DrawFrame();
    EXPECT_TRUE(IsRed(Pixel(kCentreX, kCentreY)));
}

TEST_F(SceneTest, SelectionHighlightOutlinesThePrimarySelection) {
    // A black square on a dark blue background has no red at all, so bright red in the column
    // below must come from the highlight.
    Instance& instance = Place(AddSquareModel(2.0f, {Untextured(0, 0, 0)}), {0.0f, 20.0f, 0.0f});
    session_->selection.SelectionSet.insert(instance.id);
    session_->selection.PrimarySelection = instance.id;
    DrawFrame();
    // The square's lower edge, about 12 pixels below the centre, is drawn in the selection
    // colour (pink, or its lighter half-way tone where the arrows cross).
    int pink = 0;
    for (int y = kCentreY; y < kCentreY + 20; ++y) {
        const Rgb8 p = Pixel(kCentreX - 6, y);
        if (p.r > 200 && p.g > 100 && p.b > 150) ++pink;
    }
    EXPECT_GT(pink, 0);
    // The selection itself stays set; the flag alone must remove the outline.
    session_->flags.HighlightSelection = false;
    DrawFrame();
    for (int y = kCentreY; y < kCentreY + 20; ++y) EXPECT_LT(Pixel(kCentreX - 6, y).r, 50);
}

TEST_F(SceneTest, FogLitLevelTakesItsSunColourFromTheFog) {
    auto diffuse = [](GLenum light) {
        GLfloat c[4];
        glGetLightfv(light, GL_DIFFUSE, c);
        return std::vector<float>(c, c + 4);
    };
    // Compares four channels, so both vectors need at least four elements.
    auto near = [](const std::vector<float>& a, const std::vector<float>& b) {
        for (size_t i = 0; i < 4; ++i)
            if (std::fabs(a[i] - b[i]) > 1e-5f) return false;
        return true;
    };
    LevelDatabase& level = session_->level;
    level.levelName = "sum";
    std::fill(level.FogColour, level.FogColour + 4, 1.0f);
    DrawFrame();
    EXPECT_TRUE(near(diffuse(GL_LIGHT1), {0.77f, 0.77f, 0.7f, 1.0f}));
    // The second light has 0.3 of the first one's colour: 0.3 * 0.77 = 0.231.
    EXPECT_TRUE(near(diffuse(GL_LIGHT2), {0.231f, 0.231f, 0.21f, 1.0f}));
    // The next level has the ordinary sun again.
    level.levelName = "be";
    // The fog is still white and only the name has changed, so light colours left over from the
    // frame before would fail here.
    DrawFrame();
    EXPECT_TRUE(near(diffuse(GL_LIGHT1), {0.8f, 0.8f, 0.8f, 1.0f}));
    EXPECT_TRUE(near(diffuse(GL_LIGHT2), {0.15f, 0.15f, 0.15f, 1.0f}));
}

}  // namespace
}  // namespace korvex::test
