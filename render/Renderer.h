#pragma once
// The GL renderer of a Session: textures on first use, models, the scene, the frame, the
// loading screen and the overlays. It keeps every GL object of the level in its own tables
// (GL textures by texture id, display lists by model id) and lets them go when the level tells
// it that it is closing. The main loop (the viewer's, or the command line's) runs the level
// states and the load; the renderer only draws. One Renderer lives as long as its GL context;
// every call needs that context current. This header includes no GL header, so a toolkit's own
// GL headers may come before or after it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "edit/Selection.h"
#include "level/LevelDatabase.h"
#include "render/Batches.h"
#include "render/Camera.h"
#include "render/GlTexture.h"
#include "render/OverlayFont.h"
#include "render/Shadows.h"
#include "render/Terrain.h"

namespace korvex {

// What the window (or a headless caller) hands to each frame.
struct FrameInputs {
    int clientWidth = 800;
    int clientHeight = 600;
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

// The sun's colours of InitGL on lights 1 and 2 (needs a current context).
void SetInitialLightColours();

class Renderer final : public LevelObserver {
public:
    // Joins the session's level observers; leaves them when it goes.
    explicit Renderer(Session& session);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Once after the GL context has been created and made current: resolves the entry points,
    // sets the initial GL state (InitGL), probes the extensions and builds the overlay font.
    // False, with the reason in *error, when the entry points cannot be resolved; a font that
    // cannot be read is logged and leaves the overlays empty.
    bool InitGL(std::string* error);
    // Deletes the font, the render textures and the level's GL objects, while the context is
    // still current (the destructor does it too, if not done).
    void ReleaseGL();
    // Viewport and aspect ratio; a height of 0 counts as 1.
    void ReSizeGLScene(int width, int height);

    // One frame of the main loop: the scene once a level is loaded (a black view without one),
    // then the overlays.
    void DrawFrame(const FrameInputs& inputs);
    // The frame shown while a level loads: "Loading..." on black.
    void DrawLoadingScreen(const FrameInputs& inputs);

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
    // The passes of a shadowed instance from display lists of their own, made on first use,
    // counting what DrawModel would count (models with bump maps or scrolling textures are drawn
    // directly).
    enum class ShadowPass { Lit, InShadow, Projected };
    void DrawShadowPass(Model& model, const Instance& instance, ShadowPass pass);
    bool HasDisplayList(ModelId model) const { return modelLists_.count(model) != 0; }

    // Decodes and uploads the material's images unless its colour texture is filled already.
    void LoadMaterialTextures(Material& material);
    // The GL textures of the level's textures.
    const LevelTextureObjects& TextureObjects() const { return textureObjects_; }

    // GL selection names of the instances of a picking pass: 1, 2, ... in drawing order.
    InstanceId InstanceOfSelectionName(uint32_t name) const;

    // The selection-buffer pick of window pixel (x, y), y downward: the nearest face drawn under
    // the pixel (on equal depth the later one), with its instance. Only the instances whose
    // bounding spheres meet the pixel's view volume are drawn into the buffer, in the frame's
    // order, so the hit records, names and depths are those of a pass over the whole scene.
    std::optional<PickHit> PickObject(int x, int y);
    // The same pick drawing the whole scene.
    std::optional<PickHit> PickObjectFullPass(int x, int y);

    // What the level tells the renderer.
    void LevelLoaded(const LevelDatabase& level) override;
    void LevelClosing(const LevelDatabase& level) override;
    void InstanceMoved(const Instance& instance, const BoundingSphere& before) override;
    void InstancesAdded(const std::vector<InstanceId>& ids) override;
    void InstanceRemoved(const Instance& instance) override;
    void ModelRemoved(const Model& model) override;
    void TextureDecoded(const Texture& texture, const DecodedImage& image) override;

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
    // The derived terrain and the shadows: their GL objects come from the two pools above.
    TerrainRenderer terrain{*this};
    ShadowRenderer shadows{*this};
    // The static batches the scene draws its instances from (off: one by one).
    StaticBatches batches{*this};

    // The sky's dome and clouds in one textured pass (off: the dome, then the clouds blended
    // over it; the same picture).
    bool skyInOnePass = true;
    // With the opaque batches and the derived terrain drawn first, the sky after them where
    // they left the view empty (off: first, over the whole view; the same picture).
    bool skyBehindScene = true;
    // The selection outlines drawn with the depth test show each edge shared by two faces once,
    // from the face whose depth offset reaches nearer (off: every face's edges; the same picture).
    bool outlineEdgesOnce = true;
    // With the depth test and many outline faces in view, the lines that lie wholly behind what
    // the scene drew (by the depth buffer read back, with room for their depth offset) are left
    // out, and faces left without a line are not drawn (off: every line; the same pixels). On a
    // software rasterizer each line costs its set-up on the main thread, far more than reading
    // the depth back; InitGL leaves it on only there.
    bool outlineDepthCulling = true;
    // The outlines of the last frame's highlight: faces and lines sent to GL, lines left out.
    struct OutlineStats {
        int faces = 0, lines = 0, culledLines = 0;
    };
    OutlineStats outlineStats;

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
    friend class StaticBatches;
    void ReleaseLevelObjects();
    std::optional<PickHit> PickWithSelectionBuffer(int x, int y);
    // While PickObject draws: what an instance's sphere must meet to be drawn at all.
    bool OutsidePickVolume(const Instance& instance) const {
        return pickVolume_ && !pickVolume_->SphereVisible(instance.sphere);
    }
    void DrawSky(bool behindScene = false);
    void DrawTerrainObjects();
    void DrawInstances();
    void DrawPositionMarkers();
    void DrawSelectionHighlight();
    // The outline of one selected instance, drawn in its own transform.
    void DrawSelectedInstance(const Instance& instance, bool primary);
    // The outlines of the selected instances other than the primary, placed in the world: those
    // before the primary in set order and those after it, kept until the selection or one of
    // its instances changes.
    void UpdateSelectionOutlines();
    // The outlines of the ranges [from, to) whose instances can reach the view.
    void DrawOutlines(uint32_t from, uint32_t to);
    const std::vector<uint32_t>& EdgesOf(const Model& model);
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
    std::vector<InstanceId> pickNames_;
    const ViewFrustum* pickVolume_ = nullptr;
    LevelTextureObjects textureObjects_;
    std::unordered_map<ModelId, GlName> modelLists_;
    struct OutlineKey {
        InstanceId id;
        const Model* model;
        Vec3 position;
        Quat rotation;
        float scale;
        bool alwaysFace;
        bool operator==(const OutlineKey& o) const;
    };
    std::vector<OutlineKey> outlineKeys_;
    InstanceId outlinePrimary_;
    bool outlineLines_ = false;  // edges as lines (no depth test: the line offset changes nothing)
    std::unordered_map<ModelId, std::vector<uint32_t>> modelEdges_;  // each edge once, by vertex index
    // Per corner of each drawable face, in face order, the edge that starts there (numbered
    // within the model, edges between the same two positions alike), and the model's edge count.
    struct CornerEdges {
        std::vector<uint32_t> corners;
        uint32_t edgeCount = 0;
    };
    std::unordered_map<ModelId, CornerEdges> modelCornerEdges_;
    const CornerEdges& CornerEdgesOf(const Model& model);
    std::vector<uint32_t> outlineCornerEdges_;  // per outline vertex, numbered across the ranges
    uint32_t outlineEdgeTotal_ = 0;
    std::vector<unsigned char> outlineFlags_;  // per outline vertex: its edge is drawn
    std::vector<float> edgeSlope_;
    std::vector<uint32_t> edgeOwner_;
    float outlineView_[36] = {};  // projection, model-view and viewport the flags were chosen for
    uint32_t outlineViewStamp_ = 1;
    float outlineMvp_[16] = {};
    float outlineViewport_[4] = {};
    Vec3 outlineCamera_;
    std::vector<float> outlinePositions_;
    uint32_t outlineBefore_ = 0;  // vertices before the primary's place
    struct OutlineRange {
        uint32_t first, count;
        BoundingSphere sphere;
        uint32_t firstEdge = 0;  // of outlineCornerEdges_'s numbering
        uint32_t flagStamp = 0;  // the view its edge flags were chosen for
    };
    std::vector<OutlineRange> outlineRanges_;  // one per instance, in set order
    // With the depth test, which face draws each shared edge, for the view in use; also each
    // vertex's window position and how near each face's depth offset can bring its lines.
    void ChooseOutlineEdges(OutlineRange& range);
    // Which ranges can reach the view (outlineInView_), and their face count.
    size_t MarkOutlinesInView();
    // Reads the depth buffer of the viewport and keeps, per block of 2 x 2 pixels, the farthest
    // depth of the blocks around it (depthMax_); false when the viewport is empty.
    bool ReadOutlineDepth();
    // Whether the line from window point a to b, its depth brought nearer by at most reach,
    // can pass the depth test anywhere.
    bool OutlineLineCanShow(const float* a, const float* b, float reach) const;
    std::vector<unsigned char> outlineInView_;
    std::vector<float> outlineWindow_;     // per outline vertex: window x, y and depth
    std::vector<float> outlineFaceReach_;  // per outline face: its offset's largest reach (>= 1: any)
    bool outlineCulling_ = false;          // this frame's outlines are culled by depth
    int depthX_ = 0, depthY_ = 0, depthWidth_ = 0, depthHeight_ = 0;
    int depthBlocksWide_ = 0;
    // The depth read back, and per block of 2 x 2 pixels the farthest depth of the blocks around.
    std::vector<uint32_t> depthScratch_, depthRows_, depthMax_;
    std::vector<uint32_t> outlineIndices_;
    std::vector<unsigned char> outlineDrawFlags_;
    uint32_t outlineBuffer_ = 0;
    bool outlineUploaded_ = false;
    struct PassList {
        GlName list;
        int tris = 0, neighbours = 0;  // what drawing it counts
    };
    std::unordered_map<ModelId, PassList> passLists_[3];
};

}  // namespace korvex
