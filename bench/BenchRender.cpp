// The frame rate of the large demo level at 800 x 600 from its start camera: the full frame
// (with the derived terrain, without and with both kinds of shadow), and as the reference the
// same visible triangles (objects and terrain fans) in one display list with nothing else.
#ifdef KORVEX_HAVE_RENDER

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>
#include <string>

#include "bench/LargeDemo.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "render/GlHeaders.h"
#include "render/HeadlessContext.h"
#include "render/Renderer.h"
#include "ui/Log.h"

namespace korvex {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The loaded level in a headless context, made once for both benchmarks.
struct RenderBench {
    RenderBench() {
        gl = HeadlessGl::Create(kWidth, kHeight, &error);
        if (!gl) return;
        session = std::make_unique<Session>(ui, Settings("/nonexistent/korvex.ini"));
        renderer = std::make_unique<Renderer>(*session);
        if (!renderer->InitGL(&error)) return;
        session->level.grfPath = "large.grf";
        inputs.clientWidth = kWidth;
        inputs.clientHeight = kHeight;
        session->flags.HelpVisible = false;
        loaded = bench::LoadLargeDemo(*session);
        // The first frame's developer traces would bury the figures.
        SetDebugSink([](std::string_view) {});
        renderer->DrawFrame(inputs);
        SetDebugSink({});
        if (!loaded) error = "the large demo level did not load";
    }
    ~RenderBench() {
        if (reference) glDeleteLists(reference, 1);
        if (session) KillModels(*session);
        if (renderer) renderer->ReleaseGL();
    }
    bool Ok() const { return loaded && error.empty(); }

    // The instances the frame draws, as the picking pass names them (same culling).
    void BuildReference() {
        if (reference) return;
        Session& s = *session;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, double(kWidth) / kHeight, 0.1, 1050.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        SetupView(s.viewer, float(kWidth) / kHeight, false, renderer->ObjectFrustum,
                  renderer->TerrainFrustum);
        std::vector<GLuint> selectBuffer(1 << 22);
        glSelectBuffer(static_cast<GLsizei>(selectBuffer.size()), selectBuffer.data());
        glRenderMode(GL_SELECT);
        s.flags.PickingPass = true;
        renderer->DrawScene();
        s.flags.PickingPass = false;
        glRenderMode(GL_RENDER);

        reference = glGenLists(1);
        glNewList(reference, GL_COMPILE);
        glBegin(GL_TRIANGLES);
        for (uint32_t name = 1; Instance* instance = s.level.Find(renderer->InstanceOfSelectionName(name)); ++name) {
            const Model& model = *instance->model;
            const bool drawHidden = model.materials.size() == 1 && model.materials[0].hidden;
            for (const Face& face : model.faces) {
                if (model.materials[size_t(face.material)].hidden && !drawHidden) continue;
                for (uint32_t v : face.v) {
                    const Vertex& vertex = model.vertices[v];
                    const Vec3 n = QuatRotate(instance->rotation, vertex.normal);
                    const Vec3 p = InstanceTransformPoint(*instance, vertex.position);
                    glNormal3f(n.x, n.y, n.z);
                    glVertex3f(p.x, p.y, p.z);
                }
                ++referenceTriangles;
            }
        }
        // The terrain's fans as the frame draws them.
        const TerrainGrid& grid = renderer->terrain.Grid();
        auto vertex = [&](float x, float y) {
            const Vec3 g = grid.WorldToGrid(x, y);
            const Vec3 n = grid.NormalAt(g.x, g.y);
            glNormal3f(n.x, n.y, n.z);
            glVertex3f(x, y, grid.GridHeight(g.x, g.y));
        };
        std::function<void(const TerrainQuad&)> fans = [&](const TerrainQuad& q) {
            if (!renderer->TerrainFrustum.SphereVisible(q.sphere)) return;
            if (!q.isLeaf) {
                for (const auto& c : q.children) fans(*c);
                return;
            }
            const float c[4][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
            std::vector<std::pair<float, float>> rim;
            for (int i = 0; i < 4; ++i) {
                rim.emplace_back(c[i][0], c[i][1]);
                if (q.edgeFiner[i]) rim.emplace_back((c[i][0] + c[(i + 1) % 4][0]) / 2, (c[i][1] + c[(i + 1) % 4][1]) / 2);
            }
            for (size_t i = 0; i < rim.size(); ++i) {
                vertex(q.CentreX(), q.CentreY());
                vertex(rim[i].first, rim[i].second);
                vertex(rim[(i + 1) % rim.size()].first, rim[(i + 1) % rim.size()].second);
                ++referenceTriangles;
            }
        };
        if (renderer->terrain.Root()) fans(*renderer->terrain.Root());
        glEnd();
        glEndList();
    }

    // Draws until every texture quad and mask is made, as after a moment in the viewer.
    void Settle() {
        for (int i = 0; i < 500; ++i) {
            renderer->DrawFrame(inputs);
            if (renderer->terrain.BakeCount() == 0) break;
        }
        glFinish();
    }

    std::string error;
    SilentUi ui;
    std::unique_ptr<HeadlessGl> gl;
    std::unique_ptr<Session> session;
    std::unique_ptr<Renderer> renderer;
    FrameInputs inputs;
    bool loaded = false;
    GLuint reference = 0;
    int referenceTriangles = 0;
};

RenderBench& Bench() {
    static RenderBench bench;
    return bench;
}

void DrawFrames(benchmark::State& state, bool shadows) {
    RenderBench& b = Bench();
    if (!b.Ok()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    b.session->flags.TerrainShadows = shadows;
    b.session->flags.ObjectShadows = shadows;
    // Textures, display lists, texture quads and masks are made in the first frames.
    b.Settle();
    for (auto _ : state) {
        b.renderer->DrawFrame(b.inputs);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tris"] = b.session->counters.gVisibleTris.value;
    state.counters["lists"] = b.session->counters.gVisibleDisplayLists.value;
    state.counters["maps"] = double(b.renderer->shadows.ShadowMapsInUse());
}

void BM_DrawFrameLargeDemo(benchmark::State& state) {
    DrawFrames(state, false);
}
BENCHMARK(BM_DrawFrameLargeDemo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DrawFrameLargeDemoShadows(benchmark::State& state) {
    DrawFrames(state, true);
}
BENCHMARK(BM_DrawFrameLargeDemoShadows)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneDisplayListReference(benchmark::State& state) {
    RenderBench& b = Bench();
    if (!b.Ok()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    b.BuildReference();
    const Session& s = *b.session;
    const Vec3& d = s.level.lightDir;
    const GLfloat towardsSun[4] = {-d.x, -d.y, -d.z, 0.0f};
    for (auto _ : state) {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, double(kWidth) / kHeight, 0.1, 1050.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        SetupView(s.viewer, float(kWidth) / kHeight, false, b.renderer->ObjectFrustum,
                  b.renderer->TerrainFrustum);
        glLightfv(GL_LIGHT1, GL_POSITION, towardsSun);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_DEPTH_TEST);
        glCallList(b.reference);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tris"] = b.referenceTriangles;
}
BENCHMARK(BM_OneDisplayListReference)->Unit(benchmark::kMillisecond)->UseRealTime();

// A click of the viewer on the large demo level at 800 x 600: the selection-buffer pick of one
// pixel, drawing only what can lie under it (Arg 1), or the whole scene (Arg 0), at five points.
void BM_PickLargeDemo(benchmark::State& state) {
    RenderBench& b = Bench();
    if (!b.Ok()) {
        state.SkipWithError(b.error.c_str());
        return;
    }
    for (int i = 0; i < 3; ++i) b.renderer->DrawFrame(b.inputs);
    const bool fast = state.range(0) != 0;
    const int points[5][2] = {{400, 300}, {200, 350}, {600, 320}, {400, 450}, {100, 500}};
    int found = 0;
    size_t n = 0;
    for (auto _ : state) {
        const int* p = points[n++ % 5];
        const std::optional<PickHit> hit =
            fast ? b.renderer->PickObject(p[0], p[1]) : b.renderer->PickObjectFullPass(p[0], p[1]);
        found += hit.has_value();
    }
    state.counters["hits"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PickLargeDemo)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace korvex

#endif
