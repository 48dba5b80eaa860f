/*
 * Runs the renderer from GL setup to release, answers the session's level and instance events, and
 * draws the loading screen or a full frame. The event handlers keep batches, shadows, display
 * lists and edge tables in step with the level that DrawFrame draws. A frame goes in a fixed
 * order: off-screen updates, clear, projection and view, lit scene, then overlays in pixel
 * coordinates. InitGL has to come before drawing, and the release paths need the GL context
 * current.
 */
#include <algorithm>

#include "render/GlExtensions.h"
#include "render/GlHeaders.h"
#include "render/Renderer.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr int kShadowMapEdge = 128;

}  // namespace

// The quad pool's lambda keeps a reference to the session and reads the terrain size at each
// texture creation, so the session must outlive the renderer.
Renderer::Renderer(Session& session)
    : ShadowMapPool([] { return kShadowMapEdge; }, GL_ALPHA),
      TextureQuadPool([&session] { return session.loadOptions.TerrainTexSize; }, GL_RGB5),
      clock(GetTime),
      session_(session) {
    session_.observers.Add(this);
}

Renderer::~Renderer() {
    ReleaseGL();
    session_.observers.Remove(this);
}

bool Renderer::InitGL(std::string* error) {
    if (!InitGlEntryPoints(error)) return false;
    LogPrintf("\n\n    InitGL\n    =====\n");
    LogPrintf("\nGL vendor: %s", reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    LogPrintf("\nGL renderer: %s", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    LogPrintf("\nGL version: %s", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    const GLfloat noAmbient[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, noAmbient);
    SetInitialLightColours();
    glEnable(GL_NORMALIZE);
    textureCompressionSupported = ExtensionsSupported(" GL_ARB_texture_compression ");
    LogPrintf("\nGL_TextureCompression: %s", textureCompressionSupported ? "true" : "false");
    dot3Supported = false;
    // glGetString returns null without a usable context, and a std::string must not be built from
    // null.
    const char* rendererName = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const std::string name = rendererName ? rendererName : "";
    outlineDepthCulling = false;
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (name.find(software) != std::string::npos) outlineDepthCulling = true;

    // Without the font the overlays stay empty; the program can still show the level.
    std::string fontError;
    if (!OverlayFont.Build(FontDirectory() + "/" + kOverlayFontFile, kOverlayFontPixels, 32, 127,
                           &fontError)) {
        LogPrintf("\nOverlay font: %s", fontError.c_str());
        DebugPrintf("\nOverlay font: %s", fontError.c_str());
    }
    return true;
}

void Renderer::ReleaseGL() {
    batches.ReleaseGL();
    // glDeleteBuffers is a GLEW function pointer and stays null until the entry points are
    // resolved, so this also holds after a failed InitGL.
    if (outlineBuffer_ && glDeleteBuffers) {
        const GLuint name = outlineBuffer_;
        glDeleteBuffers(1, &name);
    }
    // Zeroed so that a second release, such as the destructor's, does not delete the name again.
    outlineBuffer_ = 0;
    terrain.KillTerrain();
    terrain.ReleaseGL();
    shadows.ReleaseAll();
    shadows.ReleaseBuffer();
    OverlayFont.Release();
    // Whoever borrowed a pool texture must have let go by now: Clear deletes them all, and a later
    // Release would put a dead pointer on the free list.
    ShadowMapPool.Clear();
    TextureQuadPool.Clear();
    ReleaseLevelObjects();
}

void Renderer::ReleaseLevelObjects() {
    batches.Clear();
    modelLists_.clear();
    for (auto& lists : passLists_) lists.clear();
    outlineKeys_.clear();
    outlineRanges_.clear();
    modelEdges_.clear();
    modelCornerEdges_.clear();
    outlineCornerEdges_.clear();
    outlineCornerEdges_.shrink_to_fit();
    outlineFlags_.clear();
    outlineFlags_.shrink_to_fit();
    outlineEdgeTotal_ = 0;
    outlinePositions_.clear();
    outlinePositions_.shrink_to_fit();
    outlineBefore_ = 0;
    // On a level change the buffer object itself stays; this marks its contents as out of date.
    outlineUploaded_ = false;
    textureObjects_.Clear();
    pickNames_.clear();
}

void Renderer::LevelLoaded(const LevelDatabase&) {
    terrain.InitTerrain();
}

// The two texture pools are not cleared here, so what they made stays available to the next level.
void Renderer::LevelClosing(const LevelDatabase&) {
    terrain.KillTerrain();
    shadows.ReleaseAll();
    ReleaseLevelObjects();
}

// Shadows are cleared where the instance was and drawn where it is now (a turn about a distant
// pivot moves it too).
void Renderer::InstanceMoved(const Instance& instance, const BoundingSphere& before) {
    shadows.MarkShadowsAround(instance, before);
    shadows.MarkShadowsAround(instance, instance.sphere);
    batches.InstanceMoved(instance);
}

// A new caster's shadow must reach the ground and its neighbours' masks.
void Renderer::InstancesAdded(const std::vector<InstanceId>& ids) {
    batches.InstancesAdded(ids);
    // An id that Find cannot resolve is skipped.
    for (InstanceId id : ids)
        if (const Instance* instance = session_.level.Find(id))
            shadows.MarkShadowsAround(*instance, instance->sphere);
}

void Renderer::InstanceRemoved(const Instance& instance) {
    shadows.ReleaseShadowState(instance);
    batches.InstanceRemoved(instance);
}

// The display lists and edge tables made for a deleted mesh go with it; its instances (and with
// them their batches and shadows) went before it.
void Renderer::ModelRemoved(const Model& model) {
    modelLists_.erase(model.id);
    for (auto& lists : passLists_) lists.erase(model.id);
    modelEdges_.erase(model.id);
    modelCornerEdges_.erase(model.id);
    // The selection's outlines know their models by address, which a later model may take.
    for (const OutlineKey& key : outlineKeys_) {
        if (key.model == &model) {
            // One match drops the whole key list. Clearing invalidates the loop's iterators, so
            // the break must follow at once.
            outlineKeys_.clear();
            break;
        }
    }
}

void Renderer::TextureDecoded(const Texture& texture, const DecodedImage& image) {
    // GL reads four bytes per texel whatever the buffer holds, so a short one is refused: 64 x 64
    // needs 16384 bytes. The casts come before the products to keep them out of int range limits.
    if (image.rgba.size() < size_t(image.width) * size_t(image.height) * 4) return;
    textureObjects_.Fill(texture, image.width, image.height, image.rgba.data());
    ++stats.textureUploads;
}

void Renderer::ReSizeGLScene(int width, int height) {
    width_ = std::max(width, 0);
    // A height of at least 1 keeps the division below defined: 800 x 600 gives an aspect of 1.333,
    // and 800 x 0 is taken as 800 x 1.
    height_ = std::max(height, 1);
    aspect_ = static_cast<float>(width_) / static_cast<float>(height_);
    glViewport(0, 0, width_, height_);
}

// The first call has no earlier time to subtract and returns 0, not the clock's full reading.
// Clock readings of 10.0, 10.5 and 10.75 give 0.0, 0.5 and 0.25.
double Renderer::FrameDelta() {
    const double now = clock ? clock() : GetTime();
    if (!frameDeltaStarted_) {
        frameDeltaStarted_ = true;
        lastFrameDeltaTime_ = now;
        return 0.0;
    }
    const double delta = now - lastFrameDeltaTime_;
    lastFrameDeltaTime_ = now;
    return delta;
}

// One unit is one pixel, with the origin at the bottom left. Both matrices are replaced, not
// pushed, so 3D drawing afterwards has to set up its own, as DrawFrame does each time.
void Renderer::SetOrtho2D() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width_, 0.0, height_, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void Renderer::DrawLoadingScreen(const FrameInputs& inputs) {
    ReSizeGLScene(inputs.clientWidth, inputs.clientHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    BitmapFont bold;
    std::string error;
    if (bold.Build(FontDirectory() + "/" + kLoadingFontFile, kLoadingFontPixels, 0, 127, &error)) {
        SetOrtho2D();
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glColor3f(1.0f, 1.0f, 1.0f);
        // glRasterPos latches the current colour, as lighting would alter it, so the colour and
        // the disables come first.
        glRasterPos2i(20, 30);
        bold.Draw("Loading...");
    } else {
        DebugPrintf("\nLoading screen font: %s", error.c_str());
    }
    glFlush();
    ++stats.framesDrawn;
}

void Renderer::DrawFrame(const FrameInputs& inputs) {
    // Points at the caller's object for the length of this call only; it is reset to null at the
    // end.
    inputs_ = &inputs;
    ReSizeGLScene(inputs.clientWidth, inputs.clientHeight);
    LevelDatabase& level = session_.level;
    RenderFlags& flags = session_.flags;
    const bool loaded = session_.levelState == LevelState::Loaded;
    if (!loaded) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    FrameStartTime = clock ? clock() : GetTime();
    Normalize(level.lightDir);
    // Asked for with or without a level, so that frames drawn without one do not add up to a
    // single long step later.
    FrameTime = static_cast<float>(FrameDelta());

    if (loaded) {
        TexturesLoadedThisFrame = false;
        // Off-screen work first: a back buffer used for it is cleared below.
        if (!flags.PickingPass) {
            if (!flags.DrawTerrainInsts) terrain.UpdateTerrain();
            shadows.UpdateNearInstances();
        }
        glClearColor(level.FogColour[0], level.FogColour[1], level.FogColour[2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(kFieldOfViewY, aspect_, kNearPlane, kViewDistance);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // gluLookAt multiplies the current matrix, so the identity must be loaded just before this.
    SetupView(session_.viewer, aspect_, flags.FreezeFrustum, ObjectFrustum, TerrainFrustum);

    if (loaded) {
        const Vec3& d = level.lightDir;
        // The light direction points away from the sun, hence the signs; w = 0 makes the light
        // directional. Light straight down, (0, 0, -1), gives (0, 0, 1, 0). GL transforms the
        // position by the model-view matrix in force at glLightfv, so this must follow SetupView,
        // or the sun would turn with the camera.
        const GLfloat towardsSun[4] = {-d.x, -d.y, -d.z, 0.0f};
        glLightfv(GL_LIGHT1, GL_POSITION, towardsSun);
        glLightfv(GL_LIGHT2, GL_POSITION, towardsSun);
        if (flags.Lighting) {
            glEnable(GL_LIGHTING);
            glEnable(GL_LIGHT1);
        }
        glEnable(GL_DEPTH_TEST);
        // With GL_LEQUAL a later pass over the same geometry still passes at equal depth; the
        // default GL_LESS would reject it.
        glDepthFunc(GL_LEQUAL);
        DrawScene();
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
    }

    SetOrtho2D();
    DrawOverlays();
    ++stats.framesDrawn;
    inputs_ = nullptr;
}

}  // namespace korvex
