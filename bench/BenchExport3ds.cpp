// The 3DS export of 100 selected instances of the large demo level, with their images and side
// files: it should stay well under half a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/LargeDemo.h"
#include "export/Export3ds.h"
#include "level/LevelDatabase.h"
#include "ui/Log.h"

namespace korvex {
namespace {

constexpr size_t kSelected = 100;

struct ExportBench {
    SilentUi ui;
    Session session{ui, Settings("unused.ini")};
    std::vector<const Instance*> instances;
    std::string dir;
    bool ok = false;

    ExportBench() {
        ok = bench::LoadLargeDemo(session);
        if (!ok) return;
        // Spread over the whole list, so that many models and textures take part.
        const size_t step = std::max<size_t>(1, session.level.instances.size() / kSelected);
        for (size_t i = 0; i < session.level.instances.size() && instances.size() < kSelected; i += step)
            instances.push_back(session.level.instances[i].get());
        std::string tmpl = (std::filesystem::temp_directory_path() / "korvex-bench-3ds-XXXXXX").string();
        ok = ::mkdtemp(tmpl.data()) != nullptr;
        dir = tmpl;
    }
    ~ExportBench() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

ExportBench& Bench() {
    static ExportBench bench;
    return bench;
}

// Arg 0: the files made in memory; 1: also written to disk (each through a flushed temporary).
void BM_Export3dsLargeDemo(benchmark::State& state) {
    ExportBench& b = Bench();
    if (!b.ok) {
        state.SkipWithError("the large demo level did not load");
        return;
    }
    Export3dsOptions options;
    options.values = true;
    options.bumpmaps = true;
    const std::string path = b.dir + "/selection.3ds";
    size_t bytes = 0, fileCount = 0;
    for (auto _ : state) {
        std::vector<ExportFile> files;
        std::string error;
        if (!Make3dsFiles(b.session, path, b.instances, options, files, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        files.push_back(MakeValuesFile(path, b.instances, options));
        if (state.range(0) == 1 && !WriteExportFiles(files, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        fileCount = files.size();
        bytes = 0;
        for (const ExportFile& f : files) bytes += f.bytes.size();
        benchmark::DoNotOptimize(files);
    }
    state.counters["instances"] = static_cast<double>(b.instances.size());
    state.counters["files"] = static_cast<double>(fileCount);
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Export3dsLargeDemo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex
