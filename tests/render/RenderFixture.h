#pragma once
// A headless GL context with a session and a renderer, and small hand-made models to draw.
// When no context can be made the test fails (CI has Mesa): it never skips.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "level/ModelBuilder.h"
#include "render/HeadlessContext.h"
#include "render/Renderer.h"
#include "support/TestSupport.h"
#include "testdata/LevelWriter.h"

namespace korvex::test {

struct Rgb8 {
    int r = 0, g = 0, b = 0;
};

class RenderFixture : public ::testing::Test {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

protected:
    void SetUp() override {
        std::string error;
        gl_ = HeadlessGl::Create(kWidth, kHeight, &error);
        ASSERT_TRUE(gl_) << "the rendering tests need a headless EGL context (Mesa's libegl-mesa0 and "
                            "libgl1-mesa-dri); it could not be made: "
                         << error;
        session_ = std::make_unique<Session>(ui_, Settings(dir_.File("korvex.ini")));
        renderer_ = std::make_unique<Renderer>(*session_);
        ASSERT_TRUE(renderer_->InitGL(&error)) << error;
        ASSERT_TRUE(renderer_->OverlayFont.Built()) << "no overlay font in " << FontDirectory();
        renderer_->clock = [this] { return now_; };
        // A plain picture: no overlays, no fog, no lighting, camera at the origin looking
        // along +Y, a dark blue background.
        RenderFlags& flags = session_->flags;
        flags.HelpVisible = false;
        flags.DisplayLocation = false;
        flags.Fog = false;
        flags.Lighting = false;
        session_->levelState = LevelState::Loaded;
        session_->viewer.ViewerPosition = {0.0f, 0.0f, 0.0f};
        const float background[4] = {0.0f, 0.0f, 0.5f, 1.0f};
        std::copy(background, background + 4, session_->level.FogColour);
    }

    void TearDown() override {
        if (!renderer_) return;
        KillModels(*session_);
        renderer_->ReleaseGL();
    }

    void DrawFrame() {
        FrameInputs inputs;
        inputs.clientWidth = kWidth;
        inputs.clientHeight = kHeight;
        renderer_->DrawFrame(inputs);
        pixels_ = gl_->ReadPixels();
    }

    // (x, y) from the top-left corner of the picture.
    Rgb8 Pixel(int x, int y) const {
        const size_t i = (size_t(y) * kWidth + size_t(x)) * 4;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }
    bool IsBackground(const Rgb8& p) const { return p.r == 0 && p.g == 0 && p.b == 128; }
    bool IsRed(const Rgb8& p) const { return p.r > 200 && p.g < 20 && p.b < 20; }

    // A square of edge 2 * half in the model's XZ plane, facing -Y (towards a camera at the
    // origin looking along +Y), u from left to right, v from bottom to top.
    Model& AddSquareModel(float half, std::vector<Material> materials,
                          std::vector<int> faceMaterials = {0, 0}) {
        auto model = std::make_unique<Model>();
        const float corners[4][2] = {{-half, -half}, {half, -half}, {half, half}, {-half, half}};
        const float uvs[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            Vertex v;
            v.position = {corners[i][0], 0.0f, corners[i][1]};
            v.normal = {0.0f, -1.0f, 0.0f};
            v.uv[0] = uvs[i][0];
            v.uv[1] = uvs[i][1];
            model->vertices.push_back(v);
        }
        // Two triangles per square; further faces repeat them (for material sequences).
        const uint32_t triangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (size_t i = 0; i < faceMaterials.size(); ++i) {
            Face f;
            std::copy(triangles[i % 2], triangles[i % 2] + 3, f.v);
            f.material = faceMaterials[i];
            model->faces.push_back(f);
        }
        model->materials = std::move(materials);
        AnalyseMaterials(*model);
        return session_->level.models.Append(std::move(model));
    }

    static Material Untextured(float r, float g, float b) {
        Material m;
        m.colour[0] = r;
        m.colour[1] = g;
        m.colour[2] = b;
        m.colour[3] = 1.0f;
        return m;
    }

    Material Textured(int directoryIndex) {
        LevelDatabase& level = session_->level;
        const TextureEntry* entry = level.textures.Entry(directoryIndex);
        Material m;
        m.hasTexture = true;
        m.pidIndex = directoryIndex;
        m.texture = level.textureCaches.ColourTextureFor(directoryIndex, entry && entry->transparent,
                                                         level.textures, session_->counters);
        return m;
    }

    Instance& Place(Model& model, const Vec3& position, bool inRenderList = true) {
        auto instance = std::make_unique<Instance>();
        instance->model = &model;
        instance->position = position;
        instance->name = "test" + std::to_string(session_->level.instances.size());
        UpdateBounds(*instance);
        Instance& ref = session_->level.instances.Append(std::move(instance));
        if (inRenderList) session_->level.RenderList.push_back(ref.id);
        return ref;
    }

    // A directory of 8 x 8 images with the given 8-bit texels and palette 0.
    void LoadImages(const std::vector<std::vector<uint16_t>>& images, const std::vector<writer::Rgb>& palette,
                    bool transparent) {
        writer::TextureSetDesc set;
        set.palettes.push_back({palette});
        uint32_t key = 1;
        for (const auto& texels : images) {
            writer::ImageDesc image;
            image.width = 8;
            image.height = 8;
            image.transparent = transparent;
            image.key = key++;
            image.texels = texels;
            set.images.push_back(image);
        }
        const writer::TextureFiles files = writer::EncodeTextures(set);
        TextureDirectory& directory = session_->level.textures;
        ASSERT_TRUE(directory.LoadTextureDirectoryFromBytes(files.pid.data(), files.pid.size()));
        directory.SetSwpBytes(files.swp);
    }

    TempDir dir_;
    ScriptedUi ui_;
    std::unique_ptr<HeadlessGl> gl_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<Renderer> renderer_;
    std::vector<uint8_t> pixels_;
    double now_ = 100.0;
};

}  // namespace korvex::test
