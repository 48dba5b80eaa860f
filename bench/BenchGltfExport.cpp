// glTF export of the whole large demo level (15,000 instances), loaded once: the document
// made in memory, and the .glb file written; /0 without the helpers, /1 with them. The memory
// target (peak at most that of korvex-cli info plus twice the .glb) is measured by
// scripts/bench-gltf-memory, in processes of their own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/LargeDemo.h"
#include "export/GltfExport.h"
#include "level/LevelDatabase.h"
#include "ui/Log.h"

namespace korvex {
namespace {

using LoadedLevel = bench::LargeDemoOnDisk;

LoadedLevel& Level() {
    static LoadedLevel level{"gltf", true};
    return level;
}

GltfExportOptions OptionsOf(const benchmark::State& state) {
    GltfExportOptions options;
    options.helpers = state.range(0) != 0;
    return options;
}

void Report(benchmark::State& state, const GltfExportCounts& counts, size_t bytes) {
    state.counters["nodes"] = static_cast<double>(counts.nodes);
    state.counters["meshes"] = static_cast<double>(counts.meshes);
    state.counters["materials"] = static_cast<double>(counts.materials);
    state.counters["images"] = static_cast<double>(counts.images);
    state.counters["helpers"] = static_cast<double>(counts.helpers);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_MakeGltfLargeDemo(benchmark::State& state) {
    LoadedLevel& level = Level();
    if (!level.ok) {
        state.SkipWithError("the large demo level did not load");
        return;
    }
    const std::vector<InstanceId> ids = AllInstanceIds(level.session->level);
    GltfExportCounts counts;
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        if (!MakeGltf(level.session->level, ids, OptionsOf(state), GltfContainer::Binary, bytes, nullptr,
                      &counts))
            state.SkipWithError("MakeGltf failed");
        benchmark::DoNotOptimize(bytes.data());
    }
    Report(state, counts, bytes.size());
}
BENCHMARK(BM_MakeGltfLargeDemo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole export as the command runs it once the level is loaded; the target is 2 s.
void BM_ExportGltfLargeDemo(benchmark::State& state) {
    LoadedLevel& level = Level();
    if (!level.ok) {
        state.SkipWithError("the large demo level did not load");
        return;
    }
    const std::vector<InstanceId> ids = AllInstanceIds(level.session->level);
    const std::string path = level.dir + "/large.glb";
    GltfExportCounts counts;
    for (auto _ : state) {
        if (!ExportGltf(level.session->level, ids, path, OptionsOf(state), nullptr, &counts))
            state.SkipWithError("ExportGltf failed");
    }
    std::error_code ec;
    Report(state, counts, static_cast<size_t>(std::filesystem::file_size(path, ec)));
}
BENCHMARK(BM_ExportGltfLargeDemo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex
