#include <benchmark/benchmark.h>

#include <memory>

#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/Terrain.h"
#include "testdata/DemoLevel.h"
#include "ui/Log.h"

namespace korvex {
namespace {

// One generation of the height field around the large demo level's start camera, as a level
// load or a camera leaving the grid's centre runs it.
void BM_GenerateTerrain(benchmark::State& state) {
    SetDebugSink([](std::string_view) {});
    const DemoLevelFiles files = MakeDemoLevelFiles(DemoOptions{1, DemoOptions::Scale::Large});
    SilentUi ui;
    Session session(ui, Settings("unused.ini"));
    session.level.levelName = files.levelName;
    InitModelsFromMemory(session, LevelFileImages{files.grf, files.pid, files.swp});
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
