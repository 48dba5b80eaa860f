/*
 * Draws small square models through the real renderer and judges the result by pixels read back,
 * by counters and by OpenGL's own state. A typical test loads palette images, adds a model, places
 * it ten units ahead and draws a frame. Others call DrawModel or ApplyInstanceTransform directly,
 * where a whole scene would blur the numbers. Textures and display lists are created while
 * drawing, so the tests about their lifetime have to draw first and close or delete afterwards.
 */
#include <algorithm>

#include "edit/ObjectOperations.h"
#include "math/Quat.h"
#include "render/GlHeaders.h"
#include "tests/render/RenderFixture.h"

namespace korvex::test {
namespace {

using ModelRendererTest = RenderFixture;

constexpr int kCentreX = RenderFixture::kWidth / 2;
constexpr int kCentreY = RenderFixture::kHeight / 2;

// 8 x 8 texels: the left half palette index `left`, the right half index `right`.
std::vector<uint16_t> Halves(uint16_t left, uint16_t right) {
    // Texels are stored row by row, 8 to a row, so x = 3 is the last column to get the left index.
    std::vector<uint16_t> texels(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) texels[size_t(y * 8 + x)] = x < 4 ? left : right;
    return texels;
}

// Index 0 is green, 1 red and 2 blue. Most tests look for red, so a texel that wrongly falls back
// to index 0 shows up as green.
const std::vector<writer::Rgb> kPalette = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}};

TEST_F(ModelRendererTest, AlphaTestedTexelsAreSeeThrough) {
    // Index 0 of a transparent image has alpha 0; index 1 is opaque red.
    LoadImages({Halves(0, 1)}, kPalette, true);
    Model& square = AddSquareModel(8.0f, {Textured(0)});
    EXPECT_TRUE(square.alphaTextured);
    Place(square, {0.0f, 10.0f, 0.0f});
    DrawFrame();
    // The left half must show the background; green here would mean that the texels with alpha 0
    // were drawn.
    EXPECT_TRUE(IsBackground(Pixel(kCentreX - 60, kCentreY)));
    EXPECT_TRUE(IsRed(Pixel(kCentreX + 60, kCentreY)));
}

TEST_F(ModelRendererTest, CachedModelShowsItsTextureFromTheFirstFrame) {
    renderer_->batches.enabled = false;  // the model's own display list, as unbatched instances use it
    LoadImages({Halves(1, 1)}, kPalette, false);
    Model& square = AddSquareModel(2.0f, {Textured(0)});
    Place(square, {0.0f, 10.0f, 0.0f});
    DrawFrame();
    EXPECT_TRUE(renderer_->HasDisplayList(square.id));
    EXPECT_TRUE(IsRed(Pixel(kCentreX, kCentreY)));
    DrawFrame();
    EXPECT_TRUE(IsRed(Pixel(kCentreX, kCentreY)));
    // Two frames were drawn, yet the list was compiled once; the second frame replayed it.
    EXPECT_EQ(renderer_->stats.displayListsBuilt, 1);
    const StatCounters& counters = session_->counters;
    // These counters cover one frame, so they read 1 and not 2 after the second draw. The square's
    // two triangles count as 4 vertices, not 6.
    EXPECT_EQ(counters.gVisibleDisplayLists.value, 1);
    EXPECT_EQ(counters.gVisibleTris.value, 2);
    EXPECT_EQ(counters.gVisibleVerts.value, 4);
}

TEST_F(ModelRendererTest, TheLevelsGlObjectsGoWhenItCloses) {
    LoadImages({Halves(1, 1)}, kPalette, false);
    Model& square = AddSquareModel(2.0f, {Textured(0)});
    Place(square, {0.0f, 10.0f, 0.0f});
    // One unbatched and one batched frame, so that both a display list and a resident batch cell
    // exist before the level closes.
    renderer_->batches.enabled = false;
    DrawFrame();
    renderer_->batches.enabled = true;
    DrawFrame();
    // The id and the texture name are copied first, because the model they are read from does not
    // outlive KillModels.
    const ModelId id = square.id;
    ASSERT_TRUE(renderer_->HasDisplayList(id));
    ASSERT_EQ(renderer_->batches.stats().cellsResident, 1);
    const GLuint texture = renderer_->TextureObjects().NameOf(square.materials[0].texture);
    // OpenGL reports a name as a texture only once it has been bound, so this confirms that the
    // frame really created it. Otherwise the last check would pass without proving anything.
    ASSERT_TRUE(glIsTexture(texture));
    KillModels(*session_);
    EXPECT_FALSE(renderer_->HasDisplayList(id));
    EXPECT_EQ(renderer_->batches.stats().cellsResident, 0);
    EXPECT_EQ(renderer_->batches.stats().bufferVertices, 0u);
    EXPECT_EQ(renderer_->TextureObjects().Count(), 0u);
    EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(ModelRendererTest, ADeletedMeshTakesItsDisplayListWithIt) {
    renderer_->batches.enabled = false;
    Model& gone = AddSquareModel(1.0f, {Untextured(1, 0, 0)});
    // Both references are used after this second add, so adding a model must not move the earlier
    // ones.
    Model& kept = AddSquareModel(1.0f, {Untextured(1, 0, 0)});
    Place(gone, {-3.0f, 10.0f, 0.0f});
    Place(kept, {3.0f, 10.0f, 0.0f});
    DrawFrame();
    const ModelId id = gone.id;
    ASSERT_TRUE(renderer_->HasDisplayList(id));
    ASSERT_TRUE(renderer_->HasDisplayList(kept.id));
    // Asks OpenGL itself which of the names 1 to 4095 are display lists. HasDisplayList shows just
    // the renderer's own records, which could forget a list without freeing it.
    auto liveLists = [] {
        int n = 0;
        for (GLuint name = 1; name < 4096; ++name) n += glIsList(name) ? 1 : 0;
        return n;
    };
    const int before = liveLists();
    DeleteModel(*session_, gone);
    EXPECT_FALSE(renderer_->HasDisplayList(id));
    EXPECT_TRUE(renderer_->HasDisplayList(kept.id));
    // Exactly one list fewer: the deleted model's list is freed and the other one survives.
    EXPECT_EQ(liveLists(), before - 1);
    DrawFrame();
    EXPECT_TRUE(IsBackground(Pixel(kCentreX - 60, kCentreY)));
    EXPECT_TRUE(IsRed(Pixel(kCentreX + 60, kCentreY)));
}

TEST_F(ModelRendererTest, SharedDirectoryImageIsUploadedOnce) {
    LoadImages({Halves(1, 1)}, kPalette, false);
    Model& a = AddSquareModel(1.0f, {Textured(0)});
    Model& b = AddSquareModel(1.0f, {Untextured(0, 1, 0), Textured(0)}, {1, 1});
    // The sharing starts in the model data: both materials hold the same texture, at different
    // positions in their lists. The upload count below depends on that.
    ASSERT_EQ(a.materials[0].texture, b.materials[1].texture);
    Place(a, {-3.0f, 10.0f, 0.0f});
    Place(b, {3.0f, 10.0f, 0.0f});
    DrawFrame();
    EXPECT_EQ(renderer_->stats.textureUploads, 1);
    EXPECT_TRUE(IsRed(Pixel(kCentreX - 48, kCentreY)));
    EXPECT_TRUE(IsRed(Pixel(kCentreX + 48, kCentreY)));
    DrawFrame();
    EXPECT_EQ(renderer_->stats.textureUploads, 1);
    // One status flash for the frame that loaded, reverted at its end.
    EXPECT_EQ(std::count(ui_.statusTexts.begin(), ui_.statusTexts.end(), "Loading textures..."), 1);
    EXPECT_EQ(session_->status.Text(), "Ready");
}

TEST_F(ModelRendererTest, UndecodableImageIsTriedOnce) {
    LoadImages({Halves(1, 1)}, kPalette, false);
    // This works because decoding waits until the first draw; the image entry exists, but its
    // bytes are gone by then.
    session_->level.textures.SetSwpBytes({});  // the texels are gone
    Model& square = AddSquareModel(1.0f, {Textured(0)});
    Place(square, {0.0f, 10.0f, 0.0f});
    DrawFrame();
    DrawFrame();
    EXPECT_EQ(renderer_->stats.textureUploads, 0);
    // A second attempt would flash the status text again in the second frame, so a count of one
    // shows that the failure is remembered.
    EXPECT_EQ(std::count(ui_.statusTexts.begin(), ui_.statusTexts.end(), "Loading textures..."), 1);
}

struct FaceRunCase {
    std::vector<int> faceMaterials;
    int neighbours;  // faces that joined the open primitive
};

// RenderFixture is already a gtest fixture, so the parameter is added through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ModelFaceRunTest : public RenderFixture, public ::testing::WithParamInterface<FaceRunCase> {};

TEST_P(ModelFaceRunTest, ConsecutiveFacesOfOneMaterialShareABind) {
    LoadImages({Halves(1, 1), Halves(2, 2)}, kPalette, false);
    Model& model = AddSquareModel(1.0f, {Textured(0), Textured(1)}, GetParam().faceMaterials);
    // DrawModel is called outside a frame here, so the counters must be cleared by hand.
    session_->counters.ResetFrame();
    renderer_->DrawModel(model, nullptr, false);
    EXPECT_EQ(session_->counters.gNeighbourTriTex.value, GetParam().neighbours);
    EXPECT_EQ(session_->counters.gVisibleTris.value, static_cast<int>(GetParam().faceMaterials.size()));
}

// A face joins when its material equals that of the face before it. {0, 1, 0} never repeats, which
// also shows that faces are not sorted by material; {0, 0, 1} joins once and four equal faces join
// three times.
INSTANTIATE_TEST_SUITE_P(Runs, ModelFaceRunTest,
                         ::testing::Values(FaceRunCase{{0, 1, 0}, 0}, FaceRunCase{{0, 0, 1}, 1},
                                           FaceRunCase{{0, 0, 0, 0}, 3}));

TEST_F(ModelRendererTest, HiddenMaterialIsDrawnOnlyWhenItIsTheOnlyOne) {
    Material hidden = Untextured(1, 0, 0);
    hidden.hidden = true;
    Model& occluder = AddSquareModel(1.0f, {hidden});
    session_->counters.ResetFrame();
    renderer_->DrawModel(occluder, nullptr, false);
    EXPECT_EQ(session_->counters.gVisibleTris.value, 2);

    // Face 0 uses the green material and is drawn; face 1 uses the hidden one and is skipped,
    // leaving 1 triangle of 2.
    Model& mixed = AddSquareModel(1.0f, {Untextured(0, 1, 0), hidden}, {0, 1});
    session_->counters.ResetFrame();
    renderer_->DrawModel(mixed, nullptr, false);
    EXPECT_EQ(session_->counters.gVisibleTris.value, 1);
}

TEST_F(ModelRendererTest, UntexturedFacesTakeTheFirstMaterialsColour) {
    Model& square =
        AddSquareModel(1.0f, {Untextured(1, 0, 0), Untextured(0, 1, 0), Untextured(0, 0, 1)}, {2, 2});
    Place(square, {0.0f, 10.0f, 0.0f});
    DrawFrame();
    // Both faces name material 2, which is blue, but the colour comes from material 0.
    EXPECT_TRUE(IsRed(Pixel(kCentreX, kCentreY)));
}

TEST_F(ModelRendererTest, InstanceTransformPlacesAsTheLevelDatabaseDoes) {
    Instance instance;
    instance.position = {1.0f, 2.0f, 3.0f};
    instance.rotation = QuatFromEuler(0.3f, -0.7f, 1.9f);
    instance.scale = 2.5f;
    glMatrixMode(GL_MODELVIEW);
    // Starting from identity leaves nothing but the instance's transform in the matrix that is
    // read back.
    glLoadIdentity();
    renderer_->ApplyInstanceTransform(instance);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    const Vec3 p{0.5f, -1.0f, 2.0f};
    const Vec3 expected = InstanceTransformPoint(instance, p);
    // OpenGL stores matrices by column, so a row is read in steps of four and the translation sits
    // in 12 to 14.
    EXPECT_NEAR(m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], expected.x, 1e-4);
    EXPECT_NEAR(m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13], expected.y, 1e-4);
    EXPECT_NEAR(m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], expected.z, 1e-4);
}

TEST_F(ModelRendererTest, AlwaysFaceTurnsTheModelsYAxisToTheCamera) {
    Instance instance;
    instance.alwaysFace = true;
    instance.rotation = QuatFromEuler(0.0f, 0.0f, 1.0f);  // ignored
    auto modelY = [&] {
        // The transform multiplies onto the current matrix, so each call starts afresh. It acts on
        // the modelview matrix because that mode is selected before the first call.
        glLoadIdentity();
        renderer_->ApplyInstanceTransform(instance);
        GLfloat m[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        // The second column is where the model's Y axis ends up.
        return Vec3{m[4], m[5], m[6]};
    };
    glMatrixMode(GL_MODELVIEW);
    session_->viewer.ViewerPosition = {5.0f, 5.0f, 9.0f};
    const Vec3 towards = modelY();
    // The eye is 5 along X and 5 along Y, so the flat direction is (0.707, 0.707). Its height of 9
    // plays no part: the axis turns about Z without tilting.
    EXPECT_NEAR(towards.x, std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(towards.y, std::sqrt(0.5f), 1e-5);
    // Straight above: atan2(0, 0) = 0, no turn.
    session_->viewer.ViewerPosition = {0.0f, 0.0f, 9.0f};
    const Vec3 above = modelY();
    EXPECT_NEAR(above.x, 0.0f, 1e-6);
    EXPECT_NEAR(above.y, 1.0f, 1e-6);
}

TEST_F(ModelRendererTest, PickingPassNamesFacesAndInstances) {
    Model& square = AddSquareModel(1.0f, {Untextured(1, 0, 0)});
    square.decal = true;
    Instance& instance = Place(square, {0.0f, 10.0f, 0.0f});
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, double(kWidth) / kHeight, 0.1, 1050.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    SetupView(session_->viewer, float(kWidth) / kHeight, false, renderer_->ObjectFrustum,
              renderer_->TerrainFrustum);
    GLuint buffer[64] = {};
    // The buffer has to be set before selection mode begins, and glInitNames comes after it
    // because OpenGL ignores the call in other modes.
    glSelectBuffer(64, buffer);
    glRenderMode(GL_SELECT);
    glInitNames();
    session_->flags.PickingPass = true;
    renderer_->DrawScene();
    session_->flags.PickingPass = false;
    // Leaving selection mode returns the number of hit records; the buffer is read only after
    // this.
    const GLint hits = glRenderMode(GL_RENDER);
    ASSERT_EQ(hits, 2);  // one per face
    // Hit records: name count, min z, max z, names (instance, face).
    EXPECT_EQ(buffer[0], 2u);
    EXPECT_EQ(renderer_->InstanceOfSelectionName(buffer[3]), instance.id);
    EXPECT_EQ(buffer[4], 0u);
    // Each record takes 3 + 2 = 5 entries, so the second starts at 5 and its face name is at 5 + 4
    // = 9.
    EXPECT_EQ(buffer[9], 1u);
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    // The square is a decal, and depth writes must be on again once the scene is drawn, or later
    // drawing would leave no depth.
    EXPECT_EQ(depthMask, GL_TRUE);
}

}  // namespace
}  // namespace korvex::test
