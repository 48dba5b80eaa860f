#include "level/LevelLoad.h"
#include "render/GlHeaders.h"
#include "tests/render/RenderFixture.h"

namespace korvex::test {
namespace {

class OverlayTest : public RenderFixture {
protected:
    // Pixels brighter than 200 in every channel inside the rectangle (top-left origin).
    int White(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Rgb8 p = Pixel(x, y);
                n += p.r > 200 && p.g > 200 && p.b > 200;
            }
        return n;
    }
};

TEST_F(OverlayTest, HelpOverlayShowsTheIntroductionWithoutALevel) {
    session_->levelState = LevelState::NoLevel;
    session_->flags.HelpVisible = true;
    DrawFrame();
    // The dark box: 0.2 grey at 70 % over black.
    const Rgb8 box = Pixel(45, kHeight - 45);
    EXPECT_NEAR(box.r, 0.14 * 255, 2);
    EXPECT_EQ(box.r, box.b);
    EXPECT_TRUE(Pixel(20, 20).r == 0);  // outside the box
    // White text from (100, H - 70) upwards by the font's height.
    EXPECT_GT(White(100, 70 - 14, kWidth - 40, 70 + 4), 40);
    EXPECT_EQ(White(40, 40, 100, kHeight - 40), 0);  // the text starts at x = 100

    const std::vector<uint8_t> page1 = pixels_;
    session_->flags.HelpPage = 3;
    DrawFrame();
    EXPECT_EQ(pixels_, page1);  // the introduction, whatever page is chosen
}

TEST_F(OverlayTest, HelpPagesReplaceTheIntroductionOnceALevelIsLoaded) {
    session_->flags.HelpVisible = true;
    session_->flags.HelpPage = 2;
    DrawFrame();
    // Page 2 starts with an empty line: its first text line is 18 pixels below (80, H - 80).
    EXPECT_GT(White(80, 98 - 14, kWidth - 40, 98 + 4), 40);
    EXPECT_EQ(White(40, 40, 80, kHeight - 40), 0);
}

TEST_F(OverlayTest, LocationIsBlackTextInAWhiteBox) {
    session_->flags.DisplayLocation = true;
    DrawFrame();
    // The box reaches from x = 6 and from 4 pixels below the baseline at H - 24.
    const Rgb8 corner = Pixel(7, 24 + 3);
    EXPECT_TRUE(corner.r == 255 && corner.g == 255 && corner.b == 255);
    int dark = 0;
    for (int x = 10; x < 80; ++x) dark += Pixel(x, 24 - 4).r < 80;
    EXPECT_GT(dark, 3);
}

TEST_F(OverlayTest, SelectedAndParentTextsBothStayWhole) {
    Model& body = AddSquareModel(1.0f, {Untextured(1, 0, 0)});
    Model& player = AddSquareModel(1.0f, {Untextured(1, 0, 0)});
    Instance& a = Place(body, {0, -50, 0});  // behind the camera: only the overlay shows
    Instance& parent = Place(player, {0, -50, 0});
    a.name = "PlayerBody";
    parent.name = "Player";
    body.master = parent.id;
    session_->selection.SelectionSet = {a.id};
    session_->selection.PrimarySelection = a.id;
    DrawFrame();
    const BitmapFont& font = renderer_->OverlayFont;
    // Dark pixels inside the boxes of the line standing on y = 30, in the columns [x0, x1).
    auto darkIn = [&](int x0, int x1) {
        int n = 0;
        for (int y = kHeight - 30 - font.LineHeight() + 2; y < kHeight - 30 + 3; ++y)
            for (int x = x0; x < x1; ++x) n += Pixel(x, y).r < 80;
        return n;
    };
    const int first = font.TextWidth("Selected: 'PlayerBody'");
    const int quote = font.TextWidth("'");
    EXPECT_GT(darkIn(20 + first - quote, 20 + first), 0) << "the closing quote of the first text";
    EXPECT_EQ(darkIn(20 + first, 20 + first + font.TextWidth("  ")), 0) << "the blanks before Parent";
    const int second = 20 + first + 4 + font.TextWidth("  Parent: 'Player'");
    EXPECT_GT(darkIn(second - quote, second), 0) << "the closing quote of the second text";
    EXPECT_TRUE(Pixel(second + 2, kHeight - 30 - 4).r == 255) << "inside the second box";
}

TEST_F(OverlayTest, TextDrawnAtOnceFromTheGlyphTextureCoversTheBitmapsPixels) {
    Model& body = AddSquareModel(1.0f, {Untextured(1, 0, 0)});
    Instance& a = Place(body, {0, -50, 0});
    a.name = "gjpqy|Wg_@\x01\xE9";  // descenders, a control code, a code outside the font
    session_->selection.SelectionSet = {a.id};
    session_->selection.PrimarySelection = a.id;
    session_->flags.DisplayLocation = true;
    session_->viewer.ViewerPosition = {-1234.56f, 0.5f, 7.25f};
    BitmapFont& font = renderer_->OverlayFont;
    std::vector<uint8_t> pictures[2];
    for (int atlas = 0; atlas < 2; ++atlas) {
        font.useAtlas = atlas == 1;
        DrawFrame();
        pictures[atlas] = pixels_;
    }
    font.useAtlas = true;
    EXPECT_EQ(pictures[1], pictures[0]);

    // The loading screen's large font packs its glyphs on several shelves.
    FrameInputs inputs;
    inputs.clientWidth = kWidth;
    inputs.clientHeight = kHeight;
    renderer_->DrawLoadingScreen(inputs);
    const std::vector<uint8_t> loading = gl_->ReadPixels();
    BitmapFont bold;
    ASSERT_TRUE(bold.Build(FontDirectory() + "/" + kLoadingFontFile, kLoadingFontPixels, 0, 127, nullptr));
    for (int atlas = 0; atlas < 2; ++atlas) {
        bold.useAtlas = atlas == 1;
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        renderer_->SetOrtho2D();
        glColor3f(1.0f, 1.0f, 1.0f);
        glRasterPos2i(7, 40);
        bold.Draw("Loading... AbgQ");
        pictures[atlas] = gl_->ReadPixels();
    }
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_NE(pictures[1], loading);
}

TEST_F(OverlayTest, TabsStopEvery100PixelsFromTheLineStart) {
    renderer_->ReSizeGLScene(kWidth, kHeight);
    renderer_->SetOrtho2D();
    const BitmapFont& font = renderer_->OverlayFont;
    auto rasterAfter = [&](const std::string& text) {
        glRasterPos2i(10, 200);
        GLPrintLinesText(font, text);
        GLfloat raster[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        return std::make_pair(static_cast<int>(raster[0]), static_cast<int>(raster[1]));
    };
    EXPECT_EQ(rasterAfter("ab\t"), std::make_pair(110, 200));
    const std::string wide = "MMMMMMMMMM";
    ASSERT_GE(font.TextWidth(wide), 100);
    ASSERT_LT(font.TextWidth(wide), 200);
    EXPECT_EQ(rasterAfter(wide + "\t"), std::make_pair(210, 200));
    EXPECT_EQ(rasterAfter("ab\ncd\n"), std::make_pair(10, 200 - 36));
    EXPECT_EQ(rasterAfter("ab"), std::make_pair(10 + font.TextWidth("ab"), 200));
}

TEST_F(OverlayTest, TextOutsideTheFontsCodesDrawsAsQuestionMarks) {
    const BitmapFont& font = renderer_->OverlayFont;
    EXPECT_EQ(font.TextWidth("\x01\xE9"), 2 * font.TextWidth("?"));
}

TEST_F(OverlayTest, LoadingScreenShowsForOneFrameBeforeTheLoad) {
    session_->levelState = LevelState::LoadRequested;
    session_->flags.HelpVisible = true;
    FrameInputs inputs;
    inputs.clientWidth = kWidth;
    inputs.clientHeight = kHeight;
    ASSERT_EQ(AdvanceLevelState(*session_), FrameContent::LoadingScreen);
    EXPECT_EQ(session_->levelState, LevelState::Loading);
    EXPECT_FALSE(session_->flags.HelpVisible);
    renderer_->DrawLoadingScreen(inputs);
    pixels_ = gl_->ReadPixels();
    // "Loading..." in 64-pixel bold white letters standing on (20, 30).
    EXPECT_GT(White(20, kHeight - 30 - 50, kWidth, kHeight - 30), 500);
    EXPECT_TRUE(ui_.messages.empty()) << "nothing is loaded yet";

    // The next frame loads (here no files: the load's error box says so), then draws the level.
    ui_.statusTexts.clear();
    EXPECT_EQ(AdvanceLevelState(*session_), FrameContent::Level);
    ASSERT_FALSE(ui_.statusTexts.empty());
    EXPECT_EQ(ui_.statusTexts.front(), "Loading...");
    EXPECT_EQ(session_->status.Text(), "Ready");
    EXPECT_EQ(session_->levelState, LevelState::Loaded);
    EXPECT_EQ(ui_.messages.size(), 1u);
    EXPECT_EQ(AdvanceLevelState(*session_), FrameContent::Level);
    EXPECT_EQ(ui_.messages.size(), 1u) << "loaded once";
}

}  // namespace
}  // namespace korvex::test
