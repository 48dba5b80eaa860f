// The frame rate of the large and huge demo levels at 800 x 600 (and the large one at
// 1280 x 900) from their start cameras: the full frame (with the derived terrain, without and
// with both kinds of shadow), and two references drawing the same visible triangles (objects
// and terrain fans) with nothing else: all in one untextured, unfogged display list, and
// textured and fogged from one display list per texture.
#ifdef KORVEX_HAVE_RENDER

#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench/LargeDemo.h"
#include "edit/Placement.h"
#include "level/LevelClose.h"
#include "level/LevelDatabase.h"
#include "render/GlHeaders.h"
#include "render/HeadlessContext.h"
#include "render/Renderer.h"
#include "ui/Log.h"

namespace korvex {
namespace {

// The loaded level in a headless context of its own, made once per level and size.
struct RenderBench {
    RenderBench(DemoOptions::Scale scale, int w, int h) : width(w), height(h) {
        gl = HeadlessGl::Create(width, height, &error);
        if (!gl) return;
        session = std::make_unique<Session>(ui, Settings("/nonexistent/korvex.ini"));
        renderer = std::make_unique<Renderer>(*session);
        if (!renderer->InitGL(&error)) return;
        session->level.grfPath = "demo.grf";
        inputs.clientWidth = width;
        inputs.clientHeight = height;
        session->flags.HelpVisible = false;
        loaded = bench::LoadDemo(*session, scale);
        // The first frame's developer traces would bury the figures.
        SetDebugSink([](std::string_view) {});
        renderer->DrawFrame(inputs);
        SetDebugSink({});
        if (!loaded) error = "the demo level did not load";
    }
    ~RenderBench() {
        if (!gl) return;
        gl->MakeCurrent();
        if (reference) glDeleteLists(reference, 1);
        for (GLuint list : texturedLists) glDeleteLists(list, 1);
        if (session) KillModels(*session);
        if (renderer) renderer->ReleaseGL();
    }
    bool Use() {
        if (!loaded || !error.empty()) return false;
        return gl->MakeCurrent();
    }

    void SetUpView() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, double(width) / height, 0.1, 1050.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        SetupView(session->viewer, float(width) / float(height), false, renderer->ObjectFrustum,
                  renderer->TerrainFrustum);
    }

    // The instances the frame draws, as the picking pass names them (same culling).
    std::vector<Instance*> VisibleInstances() {
        Session& s = *session;
        SetUpView();
        std::vector<GLuint> selectBuffer(1 << 22);
        glSelectBuffer(static_cast<GLsizei>(selectBuffer.size()), selectBuffer.data());
        glRenderMode(GL_SELECT);
        s.flags.PickingPass = true;
        renderer->DrawScene();
        s.flags.PickingPass = false;
        glRenderMode(GL_RENDER);
        std::vector<Instance*> visible;
        for (uint32_t name = 1; Instance* instance = s.level.Find(renderer->InstanceOfSelectionName(name));
             ++name)
            visible.push_back(instance);
        return visible;
    }

    template <typename Emit>
    static void ForEachDrawnFace(const Instance& instance, Emit&& emit) {
        const Model& model = *instance.model;
        const bool drawHidden = model.materials.size() == 1 && model.materials[0].hidden;
        for (const Face& face : model.faces) {
            if (model.materials[size_t(face.material)].hidden && !drawHidden) continue;
            emit(face);
        }
    }

    void BuildReference() {
        if (reference) return;
        const std::vector<Instance*> visible = VisibleInstances();
        reference = glGenLists(1);
        glNewList(reference, GL_COMPILE);
        glBegin(GL_TRIANGLES);
        for (const Instance* instance : visible) {
            ForEachDrawnFace(*instance, [&](const Face& face) {
                for (uint32_t v : face.v) {
                    const Vertex& vertex = instance->model->vertices[v];
                    const Vec3 n = QuatRotate(instance->rotation, vertex.normal);
                    const Vec3 p = InstanceTransformPoint(*instance, vertex.position);
                    glNormal3f(n.x, n.y, n.z);
                    glVertex3f(p.x, p.y, p.z);
                }
                ++referenceTriangles;
            });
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
                if (q.edgeFiner[i])
                    rim.emplace_back((c[i][0] + c[(i + 1) % 4][0]) / 2, (c[i][1] + c[(i + 1) % 4][1]) / 2);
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

    // One list per texture (with its wrap mode and alpha test) and one per untextured colour,
    // each binding it once and then drawing its triangles placed in the world; the terrain as
    // the frame draws it, one texture quad after another.
    void BuildTexturedReference() {
        if (!texturedLists.empty()) return;
        const std::vector<Instance*> visible = VisibleInstances();
        using Key = std::tuple<const Texture*, bool, bool, float, float, float>;
        struct Group {
            Material* material = nullptr;
            std::vector<std::pair<const Instance*, const Face*>> faces;
        };
        std::map<Key, Group> groups;
        for (const Instance* instance : visible) {
            Model& model = *instance->model;
            ForEachDrawnFace(*instance, [&](const Face& face) {
                Material& m = model.materials[size_t(face.material)];
                const Material& colour = m.hasTexture ? m : model.materials[0];
                Key key{m.hasTexture ? m.texture : nullptr,
                        m.hasTexture && m.clamp,
                        model.alphaTextured,
                        m.hasTexture ? 1.0f : colour.colour[0],
                        m.hasTexture ? 1.0f : colour.colour[1],
                        m.hasTexture ? 1.0f : colour.colour[2]};
                Group& group = groups[key];
                group.material = m.hasTexture ? &m : &model.materials[0];
                group.faces.emplace_back(instance, &face);
            });
        }
        for (auto& [key, group] : groups) {
            const bool textured = std::get<0>(key) != nullptr;
            if (textured) renderer->LoadMaterialTextures(*group.material);
            const GLuint list = glGenLists(1);
            glNewList(list, GL_COMPILE);
            if (std::get<2>(key)) {
                glEnable(GL_ALPHA_TEST);
                glAlphaFunc(GL_GREATER, 0.5f);
            } else {
                glDisable(GL_ALPHA_TEST);
            }
            if (textured) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, renderer->TextureObjects().NameOf(std::get<0>(key)));
                const GLint wrap = std::get<1>(key) ? GL_CLAMP : GL_REPEAT;
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            const GLfloat colour[4] = {std::get<3>(key), std::get<4>(key), std::get<5>(key), 1.0f};
            glColor3fv(colour);
            glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, colour);
            glBegin(GL_TRIANGLES);
            for (const auto& [instance, face] : group.faces) {
                for (uint32_t v : face->v) {
                    const Vertex& vertex = instance->model->vertices[v];
                    const Vec3 n = QuatRotate(instance->rotation, vertex.normal);
                    const Vec3 p = InstanceTransformPoint(*instance, vertex.position);
                    glTexCoord2f(vertex.uv[0], vertex.uv[1]);
                    glNormal3f(n.x, n.y, n.z);
                    glVertex3f(p.x, p.y, p.z);
                }
                ++texturedTriangles;
            }
            glEnd();
            glEndList();
            texturedLists.push_back(list);
        }
        const GLuint terrainList = glGenLists(1);
        glNewList(terrainList, GL_COMPILE);
        renderer->terrain.DrawTerrain();
        glEndList();
        texturedLists.insert(texturedLists.begin(), terrainList);
    }

    // Draws until every texture quad and mask is made, as after a moment in the viewer.
    void Settle() {
        for (int i = 0; i < 500; ++i) {
            renderer->DrawFrame(inputs);
            if (renderer->terrain.BakeCount() == 0) break;
        }
        glFinish();
    }

    int width, height;
    std::string error;
    SilentUi ui;
    std::unique_ptr<HeadlessGl> gl;
    std::unique_ptr<Session> session;
    std::unique_ptr<Renderer> renderer;
    FrameInputs inputs;
    bool loaded = false;
    GLuint reference = 0;
    int referenceTriangles = 0;
    std::vector<GLuint> texturedLists;
    int texturedTriangles = 0;
};

// Arguments of every frame benchmark: the level (0 large, 1 huge) and the window width (800 for
// 800 x 600, 1280 for 1280 x 900).
RenderBench* BenchFor(benchmark::State& state, int64_t huge, int64_t width) {
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<RenderBench>> benches;
    const auto key = std::make_pair(huge, width);
    std::unique_ptr<RenderBench>& bench = benches[key];
    if (!bench) {
        const DemoOptions::Scale scale = key.first ? DemoOptions::Scale::Huge : DemoOptions::Scale::Large;
        const int width = int(key.second);
        bench = std::make_unique<RenderBench>(scale, width, width == 1280 ? 900 : width * 3 / 4);
    }
    if (!bench->Use()) {
        state.SkipWithError(bench->error.empty() ? "no GL context" : bench->error.c_str());
        return nullptr;
    }
    return bench.get();
}

RenderBench* BenchFor(benchmark::State& state) {
    return BenchFor(state, state.range(0), state.range(1));
}

void FrameArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"huge", "width"})->Args({0, 800})->Args({0, 1280})->Args({1, 800});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void DrawFrames(benchmark::State& state, bool shadows) {
    RenderBench* b = BenchFor(state);
    if (!b) return;
    b->session->flags.TerrainShadows = shadows;
    b->session->flags.ObjectShadows = shadows;
    // Masks made for another camera of an interleaved run stay with their instances while
    // shadows are off (as in the viewer): start without them.
    if (!shadows) b->renderer->shadows.ReleaseAll();
    // Textures, display lists, texture quads and masks are made in the first frames.
    b->Settle();
    for (auto _ : state) {
        b->renderer->DrawFrame(b->inputs);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tris"] = b->session->counters.gVisibleTris.value;
    state.counters["lists"] = b->session->counters.gVisibleDisplayLists.value;
    state.counters["maps"] = double(b->renderer->shadows.ShadowMapsInUse());
    const StaticBatches::Stats& batches = b->renderer->batches.stats();
    state.counters["groups"] = batches.groupDraws;
    state.counters["runs"] = batches.runs;
    state.counters["singles"] = batches.singleInstances;
    state.counters["vertices"] = double(batches.bufferVertices);
    state.counters["indices"] = double(batches.bufferIndices);
    state.counters["quads"] = b->renderer->terrain.quadsDrawn;
    state.counters["fanRuns"] = b->renderer->terrain.fanRuns;
}

void BM_DrawFrameLargeDemo(benchmark::State& state) {
    DrawFrames(state, false);
}
BENCHMARK(BM_DrawFrameLargeDemo)->Apply(FrameArgs);

void BM_DrawFrameLargeDemoShadows(benchmark::State& state) {
    DrawFrames(state, true);
}
BENCHMARK(BM_DrawFrameLargeDemoShadows)->Apply(FrameArgs);

// A drag in the viewer: a frame from 30 units before the densest cell of the large level (Arg 0),
// and the same while one instance of that cell moves a little before every frame (Arg 1).
void BM_DrawFrameDrag(benchmark::State& state) {
    RenderBench* b = BenchFor(state, 0, 800);
    if (!b) return;
    Session& s = *b->session;
    const Viewer start = s.viewer;
    s.flags.TerrainShadows = false;
    s.flags.ObjectShadows = false;
    b->renderer->shadows.ReleaseAll();
    std::map<std::pair<int, int>, std::vector<Instance*>> cells;
    for (InstanceId id : s.level.RenderList)
        if (Instance* i = s.level.Find(id); i && StaticBatches::Batchable(*i))
            cells[{int(std::floor(i->position.x / kBatchCellSize)),
                   int(std::floor(i->position.y / kBatchCellSize))}]
                .push_back(i);
    const std::vector<Instance*>* densest = nullptr;
    for (const auto& [cell, members] : cells)
        if (!densest || members.size() > densest->size()) densest = &members;
    Instance* dragged = densest->front();
    s.viewer.ViewerPosition = dragged->position + Vec3{0.0f, -30.0f, 6.0f};
    s.viewer.ViewerYaw = 0.0f;
    s.viewer.ViewerPitch = 8.0f;
    b->Settle();
    const bool drag = state.range(0) != 0;
    float step = 0.05f;
    for (auto _ : state) {
        if (drag) {
            Translate(s.level, s.observers, *dragged, {step, 0.0f, 0.0f});
            step = -step;
        }
        b->renderer->DrawFrame(b->inputs);
        glFinish();
    }
    state.counters["cell"] = double(densest->size());
    state.counters["builds"] = b->renderer->batches.stats().cellsBuilt;
    s.viewer = start;
}
BENCHMARK(BM_DrawFrameDrag)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The large level's frame with nothing selected (Arg 0) and with every sixth instance of the
// render list selected (Arg 1: about 2,500, the one in the middle primary; Arg 2: the same with
// every outline line sent to GL, none culled by depth).
void BM_DrawFrameSelection(benchmark::State& state) {
    RenderBench* b = BenchFor(state, 0, 800);
    if (!b) return;
    Session& s = *b->session;
    Selection& selection = s.selection;
    s.flags.TerrainShadows = false;
    s.flags.ObjectShadows = false;
    b->renderer->shadows.ReleaseAll();
    selection.Clear();
    if (state.range(0)) {
        for (size_t k = 0; k < s.level.RenderList.size(); k += 6)
            selection.SelectionSet.insert(s.level.RenderList[k]);
        selection.PrimarySelection =
            *std::next(selection.SelectionSet.begin(), long(selection.SelectionSet.size() / 2));
    }
    const bool culling = b->renderer->outlineDepthCulling;
    if (state.range(0) == 2) b->renderer->outlineDepthCulling = false;
    b->Settle();
    for (auto _ : state) {
        b->renderer->DrawFrame(b->inputs);
        glFinish();
    }
    b->renderer->outlineDepthCulling = culling;
    state.counters["selected"] = double(selection.SelectionSet.size());
    state.counters["outlineFaces"] = b->renderer->outlineStats.faces;
    state.counters["outlineLines"] = b->renderer->outlineStats.lines;
    state.counters["culledLines"] = b->renderer->outlineStats.culledLines;
    selection.Clear();
}
BENCHMARK(BM_DrawFrameSelection)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame's view, lights and depth test around the reference's lists.
template <typename Draw>
void DrawReferenceFrames(benchmark::State& state, RenderBench& b, bool fog, Draw&& draw) {
    const Session& s = *b.session;
    const Vec3& d = s.level.lightDir;
    const GLfloat towardsSun[4] = {-d.x, -d.y, -d.z, 0.0f};
    glViewport(0, 0, b.width, b.height);
    for (auto _ : state) {
        if (fog)
            glClearColor(s.level.FogColour[0], s.level.FogColour[1], s.level.FogColour[2], 1.0f);
        else
            glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        b.SetUpView();
        glLightfv(GL_LIGHT1, GL_POSITION, towardsSun);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT1);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        if (fog) {
            glEnable(GL_FOG);
            glFogi(GL_FOG_MODE, GL_EXP2);
            glFogf(GL_FOG_DENSITY, 0.0022f);
            glFogfv(GL_FOG_COLOR, s.level.FogColour);
        }
        draw();
        glDisable(GL_FOG);
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OneDisplayListReference(benchmark::State& state) {
    RenderBench* b = BenchFor(state);
    if (!b) return;
    b->Settle();
    b->BuildReference();
    DrawReferenceFrames(state, *b, false, [&] { glCallList(b->reference); });
    state.counters["tris"] = b->referenceTriangles;
}
BENCHMARK(BM_OneDisplayListReference)->Apply(FrameArgs);

void BM_TexturedReference(benchmark::State& state) {
    RenderBench* b = BenchFor(state);
    if (!b) return;
    b->Settle();
    b->BuildTexturedReference();
    DrawReferenceFrames(state, *b, true, [&] {
        glEnable(GL_CULL_FACE);
        for (GLuint list : b->texturedLists) glCallList(list);
        glDisable(GL_CULL_FACE);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_TEXTURE_2D);
    });
    state.counters["tris"] = b->texturedTriangles;
    state.counters["lists"] = double(b->texturedLists.size());
}
BENCHMARK(BM_TexturedReference)->Apply(FrameArgs);

// A click of the viewer on the large demo level at 800 x 600: the selection-buffer pick of one
// pixel, drawing only what can lie under it (Arg 1), or the whole scene (Arg 0), at five points.
void BM_PickLargeDemo(benchmark::State& state) {
    RenderBench* bench = BenchFor(state, 0, 800);
    if (!bench) return;
    RenderBench& b = *bench;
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
