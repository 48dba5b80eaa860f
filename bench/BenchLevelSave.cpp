// Saving the large demo level (and the huge one) and exporting its level information, loaded once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/LargeDemo.h"
#include "export/LevelInfo.h"
#include "level/LevelDatabase.h"
#include "level/LevelSave.h"
#include "level/Recovery.h"
#include "ui/Log.h"

namespace korvex {
namespace {

using LoadedLevel = bench::LargeDemoOnDisk;

// Each level is loaded on first use and kept, so its session carries its state from one benchmark
// to the next. Asking for the huge level also loads the large one, since that static comes first.
// The different names tell the two levels apart.
LoadedLevel& Level(bool huge = false) {
    static LoadedLevel level{"save", false};
    if (!huge) return level;
    static LoadedLevel hugeLevel{"save_huge", false, DemoOptions::Scale::Huge};
    return hugeLevel;
}

void ReportSizes(benchmark::State& state, const LevelDatabase& level) {
    state.counters["instances"] = static_cast<double>(level.instances.size());
    state.counters["valueRoots"] = static_cast<double>(level.valueTable.Roots().size());
}

// Arg: the large level (huge:0) or the one four times as dense (huge:1).
void BM_SaveLevel(benchmark::State& state) {
    LoadedLevel& level = Level(state.range(0) != 0);
    if (!level.ok) {
        state.SkipWithError("the large demo level did not load");
        return;
    }
    for (auto _ : state) {
        // Nothing is edited between passes: each one saves the same unchanged level again.
        if (!SaveLevel(*level.session)) state.SkipWithError("SaveLevel failed");
    }
    ReportSizes(state, level.session->level);
    std::error_code ec;
    // The overload with an error code is used because the other one throws when the file can't be
    // read.
    state.counters["grfBytes"] =
        static_cast<double>(std::filesystem::file_size(level.session->level.grfPath, ec));
}
BENCHMARK(BM_SaveLevel)->ArgName("huge")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A recovery copy of unsaved changes, as the viewer writes one every ten actions: the .grf
// file made in memory and written into the state directory.
void BM_RecoveryCopy(benchmark::State& state) {
    LoadedLevel& level = Level(state.range(0) != 0);
    if (!level.ok) {
        state.SkipWithError("the large demo level did not load");
        return;
    }
    Session& session = *level.session;
    double clock = 0.0;
    // The keeper's clock stands still at 0, so no time passes for it and the change count is what
    // moves between ticks.
    RecoveryKeeper keeper(session, level.dir + "/state", [&clock] { return clock; });
    // No real edit is made here, so the modified flag is raised by hand.
    session.level.LevelModified = true;
    SetDebugSink([](std::string_view) {});
    for (auto _ : state) {
        // Each pass adds a full copy's worth of changes before the tick, so that one tick stands
        // for one copy; a smaller step would mix in ticks with nothing due.
        session.level.changeCount += RecoveryKeeper::kChangesPerCopy;
        keeper.Tick();
        if (keeper.CopyPath().empty()) state.SkipWithError("no copy written");
    }
    SetDebugSink({});
    // The session is shared, so the flag has to be lowered again before other benchmarks use it.
    // It must also happen before the last tick, which would otherwise still see unsaved changes.
    // The change count stays raised.
    session.level.LevelModified = false;
    keeper.Tick();  // back at the saved state: the copy goes
    std::error_code ec;
    // This is the size of the level's own file, not of the recovery copy.
    state.counters["grfBytes"] =
        static_cast<double>(std::filesystem::file_size(level.session->level.grfPath, ec));
}
BENCHMARK(BM_RecoveryCopy)->ArgName("huge")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_LevelInfoTexts(benchmark::State& state) {
    LoadedLevel& level = Level();
    if (!level.ok) {
        state.SkipWithError("the large demo level did not load");
        return;
    }
    size_t bytes = 0;
    for (auto _ : state) {
        const LevelInfoTexts texts = MakeLevelInfoTexts(level.session->level);
        // Adding up all five lengths gives the counter its value and makes the loop use every
        // text.
        bytes = texts.region.size() + texts.models.size() + texts.pid.size() + texts.other.size() +
                texts.values.size();
        benchmark::DoNotOptimize(bytes);
    }
    ReportSizes(state, level.session->level);
    state.counters["textBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LevelInfoTexts)->Unit(benchmark::kMillisecond);

void BM_ExportLevelInfo(benchmark::State& state) {
    LoadedLevel& level = Level();
    if (!level.ok) {
        state.SkipWithError("the large demo level did not load");
        return;
    }
    for (auto _ : state) {
        // All passes export into the level's own directory, so the time includes writing the
        // files, which the benchmark of the texts above leaves out.
        if (!ExportLevelInfo(*level.session, level.dir)) state.SkipWithError("ExportLevelInfo failed");
    }
}
BENCHMARK(BM_ExportLevelInfo)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex
