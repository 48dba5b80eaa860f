#include <benchmark/benchmark.h>

#include <memory>

#include "bench/LargeDemo.h"
#include "level/LevelDatabase.h"
#include "level/Terrain.h"
#include "ui/Log.h"

namespace korvex {
namespace {

// One generation of the height field around the large demo level's start camera, as a level
// load or a camera leaving the grid's centre runs it.
void BM_GenerateTerrain(benchmark::State& state) {
    SilentUi ui;
    Session session(ui, Settings("unused.ini"));
    bench::LoadLargeDemo(session);
    SetDebugSink([](std::string_view) {});
    TerrainGrid grid;
    grid.Allocate();
    for (auto _ : state) {
        GenerateTerrain(grid, session.level, session.viewer.ViewerPosition, nullptr);
        benchmark::DoNotOptimize(grid.cells.values.data());
    }
    state.counters["instances"] = double(session.level.instances.size());
    SetDebugSink({});
}
BENCHMARK(BM_GenerateTerrain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex
