/*
 * Times the loading of a generated level, whole and in parts, to show how the cost grows with the
 * number of placed objects. The level's files are made once in memory and cached for each size, so
 * no disk reading of level files enters the figures. The two load benchmarks build a new session
 * for every iteration and destroy it with the clock stopped; the last one loads a single session
 * and repeats only the sub-object step on it.
 */
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "formats/BlockContainer.h"
#include "formats/ObjectRecords.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/SubObjects.h"
#include "testdata/DemoLevel.h"
#include "ui/Log.h"

namespace korvex {
namespace {

const DemoLevelFiles& LargeDemo() {
    static const DemoLevelFiles files = MakeDemoLevelFiles(DemoOptions{1, DemoOptions::Scale::Large});
    return files;
}

// The large demo with only the first quarters/4 of its placement records.
const LevelFileImages& LargeDemoPart(int quarters) {
    // The cache hands out references, which stay valid because a std::map doesn't move its
    // elements when others are added.
    static std::map<int, LevelFileImages> made;
    auto it = made.find(quarters);
    if (it != made.end()) return it->second;
    const DemoLevelFiles& files = LargeDemo();
    LevelFileImages images{files.grf, files.pid, files.swp};
    if (quarters != 4) {
        BlockContainer grf;
        grf.LoadFromMemory(files.grf.data(), files.grf.size());
        Block* region = grf.FindBlock(".region");
        std::vector<PlacementRecord> records = *ReadRegionBlock(region->Data());
        // Multiplying before dividing loses less to rounding: 10 records at 3 quarters give 30 / 4
        // = 7, where 10 / 4 * 3 would give 6.
        records.resize(records.size() * size_t(quarters) / 4);
        // Only the placement block is rewritten, with the handle of the container's own value
        // table; the models and textures stay those of the full level, so the sizes differ in
        // placements alone.
        region->SetData(WriteRegionBlock(records, grf.FindHandle(".valuetable")));
        images.grf = grf.SaveToMemory();
    }
    return made.emplace(quarters, std::move(images)).first->second;
}

// Drops debug output for as long as it lives, so that writing traces isn't part of the measured
// time.
struct Quiet {
    Quiet() {
        SetDebugSink([](std::string_view) {});
    }
    ~Quiet() { SetDebugSink({}); }
};

// What the viewer runs for a load request: InitModels, then SetupSubObjects.
void BM_LevelLoad(benchmark::State& state) {
    Quiet quiet;
    const int quarters = static_cast<int>(state.range(0));
    const LevelFileImages& images = LargeDemoPart(quarters);
    SilentUi ui;
    size_t instances = 0, triangles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>(ui, Settings("unused.ini"));
        session->level.levelName = kDemoLevelName;
        // The load consumes the images it is given, so each iteration moves from a fresh copy,
        // made off the clock, and the cached set stays whole for the next one.
        LevelFileImages copy = images;
        state.ResumeTiming();
        InitModelsFromMemory(*session, std::move(copy));
        SetupSubObjects(*session);
        state.PauseTiming();
        instances = session->level.instances.size();
        triangles = size_t(session->counters.gTotalTris.value);
        // The session is destroyed while the clock is stopped; left to the end of the scope, its
        // teardown would count as loading.
        session.reset();
        state.ResumeTiming();
    }
    state.counters["instances"] = double(instances);
    state.counters["triangles"] = double(triangles);
}
BENCHMARK(BM_LevelLoad)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// The part that grows with the objects: the records, their models and the relations, with
// the container and the texture directory already read.
void BM_LoadLevelData(benchmark::State& state) {
    Quiet quiet;
    const LevelFileImages& images = LargeDemoPart(static_cast<int>(state.range(0)));
    SilentUi ui;
    for (auto _ : state) {
        state.PauseTiming();
        auto session = std::make_unique<Session>(ui, Settings("unused.ini"));
        session->level.levelName = kDemoLevelName;
        // Both reads happen off the clock. The texel bytes aren't handed over here, unlike in the
        // full load.
        session->level.grf.LoadFromMemory(images.grf.data(), images.grf.size());
        session->level.textures.LoadTextureDirectoryFromBytes(images.pid.data(), images.pid.size());
        state.ResumeTiming();
        LoadLevelData(*session);
        SetupSubObjects(*session);
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadLevelData)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_SetupSubObjects(benchmark::State& state) {
    Quiet quiet;
    SilentUi ui;
    Session session(ui, Settings("unused.ini"));
    session.level.levelName = kDemoLevelName;
    InitModelsFromMemory(session, LargeDemoPart(4));
    // Every pass works on the same session, so from the second on it starts from what the previous
    // pass left.
    for (auto _ : state) SetupSubObjects(session);
    state.counters["instances"] = double(session.level.instances.size());
}
BENCHMARK(BM_SetupSubObjects)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex
