#pragma once
// The GL renderer of a Session: textures on first use, models, the scene, the frame with its
// level-state steps, and the overlays. One Renderer lives as long as its GL context; every
// call needs that context current. This header includes no GL header, so a toolkit's own GL
// headers may come before or after it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "level/LevelDatabase.h"
#include "render/Camera.h"
#include "render/GlTexture.h"
#include "render/OverlayFont.h"

namespace korvex {

// What the window (or a headless caller) hands to each frame.
struct FrameInputs {
    int clientWidth = 800;
    int clientHeight = 600;
    // Runs the level load in the frame after the loading screen. When empty, InitModels and
    // then SetupSubObjects run.
    std::function<void(Session&)> loadLevel;
    // The rubber band of a left-button drag, in window pixels (y grows downward).
    bool dragActive = false;
    int dragStartX = 0, dragStartY = 0, dragX = 0, dragY = 0;
    // Keys "1" .. "6" held down: the primary selection's axis arrows light up.
    bool axisKeys[6] = {};
};

// What the renderer did since it was made; for tests and the benchmark.
struct RenderStats {
    int textureUploads = 0;
    int displayListsBuilt = 0;
    int framesDrawn = 0;
};

// Appends the instance unless it is in the list already (on), or removes it by moving the
// last entry into its place (off).
void SetInRenderList(LevelDatabase& level, Instance* instance, bool on);

// The sun's colours of InitGL on lights 1 and 2 (needs a current context).
void SetInitialLightColours();

class Renderer {
public:
    explicit Renderer(Session& session);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Once after the GL context has been created and made current: resolves the entry points,
    // sets the initial GL state (InitGL), probes the extensions and builds the overlay font.
    // False, with the reason in *error, when the entry points cannot be resolved; a font that
    // cannot be read is logged and leaves the overlays empty.
    bool InitGL(std::string* error);
    // Deletes the font, the render textures and the display lists of the loaded models, while
    // the context is still current (the destructor does it too, if not done).
    void ReleaseGL();
    // Viewport and aspect ratio; a height of 0 counts as 1.
    void ReSizeGLScene(int width, int height);

    // One frame of the main loop, with the LevelState steps (loading screen, load, scene).
    void DrawFrame(const FrameInputs& inputs);

    // The scene pass: sky, terrain, instances, position markers, selection highlight.
    void DrawScene();
    // Projection to window pixels, origin at the bottom left; model-view identity.
    void SetOrtho2D();
    void DrawOverlays();

    // Models and instances.
    void DrawModel(Model& model, const Instance* instance, bool dstAlphaBlend);
    void DrawModelCached(Model& model);
    void ApplyInstanceTransform(const Instance& instance);
    void DrawInstance(Instance& instance);
    void DrawShadowCaster(Model& model);
    void DrawProjected(Model& model);
    static void DestroyModelList(Model& model);
    // DestroyModelList for every model of the level (before the models go).
    void DestroyModelLists();

    // Decodes and uploads the material's images unless its colour texture is filled already.
    void LoadMaterialTextures(Material& material);

    // GL selection names of the instances of a picking pass: 1, 2, ... in drawing order.
    Instance* InstanceOfSelectionName(uint32_t name) const;

    // Seconds since the previous call (0 the first time).
    double FrameDelta();

    Session& session() { return session_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    float Aspect() const { return aspect_; }

    ViewFrustum ObjectFrustum{kObjectFarRadius};
    ViewFrustum TerrainFrustum{kViewDistance};
    BitmapFont OverlayFont;
    RenderTexturePool ShadowMapPool;
    RenderTexturePool TextureQuadPool;

    bool TexturesLoadedThisFrame = false;
    double FrameStartTime = 0.0;
    float FrameTime = 1.0f;

    // Probed by InitGL. Dot3 support is never established, so the bump-map modes stay off.
    bool textureCompressionSupported = false;
    bool dot3Supported = false;

    RenderStats stats;
    // The program clock; tests put a fixed one in.
    std::function<double()> clock;

private:
    // Steps of other parts that run inside the frame and the scene (terrain, shadows).
    void UpdateTerrain();
    void UpdateNearInstances();
    void DrawTerrain();
    void DrawShadowedInstance(Instance& instance);

    void DrawLoadingScreen();
    void DrawSky();
    void DrawTerrainObjects();
    void DrawInstances();
    void DrawPositionMarkers();
    void DrawSelectionHighlight();
    void DrawAxisArrow(const Vec3& v, float width, bool highlighted);
    void BindMaterialTexture(Material& material, Texture* texture);

    Session& session_;
    const FrameInputs* inputs_ = nullptr;  // during DrawFrame
    int width_ = 800;
    int height_ = 600;
    float aspect_ = 800.0f / 600.0f;
    float smoothedFrameTime_ = 0.1f;
    bool frameDeltaStarted_ = false;
    double lastFrameDeltaTime_ = 0.0;
    std::vector<Instance*> pickNames_;
};

// The level hooks the renderer answers: the sky is uploaded at once, and the display lists of
// the models go when the level is torn down (KillModels calls KillTerrain before the models
// are destroyed). A shell with hooks of its own derives from this and calls these.
class RenderLevelHooks : public LevelHooks {
public:
    explicit RenderLevelHooks(Renderer& renderer) : renderer_(renderer) {}
    void KillTerrain() override;
    void UploadTexture(Texture& texture, const DecodedImage& image) override;

private:
    Renderer& renderer_;
};

}  // namespace korvex
