// Loading and saving a level-sized container, and the name lookups the level load makes per
// object.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "formats/BlockContainer.h"

namespace korvex {
namespace {

constexpr int kBlocks = 20000;
constexpr int kNames = 50000;
constexpr size_t kDataBytes = 50u << 20;

// The multiplier and the modulus are both prime, so the numbers of 0 to 49,999 are all different
// while neighbours land far apart: i = 1 gives obj_7919_instance, i = 13 gives 102947 % 100003, so
// obj_2944_instance. The largest product, 49,999 * 7919, still fits an int.
std::string NameOfObject(int i) {
    return "obj_" + std::to_string(i * 7919 % 100003) + "_instance";
}

// Built once: 20,000 blocks holding 50 MB between them, 50,000 names (one per block and
// 30,000 names of other records), written to a temporary file.
struct Level {
    BlockContainer container;
    std::vector<uint8_t> image;
    std::string path;
    std::vector<std::string> queries;  // names in random order, a tenth of them unknown
    std::vector<uint32_t> ids;

    // The fixed seed makes the same level on every run. The blocks and names have to be in place
    // before the image is saved and before the ids are looked up, as both are taken from the
    // finished container.
    Level() {
        std::mt19937 rng(5);
        for (int i = 0; i < kBlocks; ++i) {
            Block& b = container.AddBlock(NameOfObject(i));
            b.type = kObjectBlockType;
            // With 52,428,800 / 20,000 = 2621 bytes as the mean, a block gets 1310 to 3930 bytes,
            // so the sizes vary but the total stays near 50 MB.
            std::vector<uint8_t> data(kDataBytes / kBlocks / 2 + rng() % (kDataBytes / kBlocks));
            // Only one byte in 64 is random; the others stay zero from the vector's constructor,
            // which keeps the set-up short.
            for (size_t k = 0; k < data.size(); k += 64) data[k] = static_cast<uint8_t>(rng());
            b.SetData(std::move(data));
        }
        for (int i = kBlocks; i < kNames; ++i) container.InternName(NameOfObject(i));
        image = container.SaveToMemory();
        path =
            (std::filesystem::temp_directory_path() / ("korvex_bench_" + std::to_string(getpid()) + ".grf"))
                .string();
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(image.data(), 1, image.size(), f);
            std::fclose(f);
        }
        // 4096 is a power of two, so the lookup loops can wrap their index with & 4095 instead of
        // a division.
        for (int i = 0; i < 4096; ++i) {
            const int n = static_cast<int>(rng() % kNames);
            // Every tenth query gets a "?" at its end, which no made name has, so it misses. The
            // id stored beside it is still that of the name without the mark, so ids holds known
            // names only.
            queries.push_back(i % 10 ? NameOfObject(n) : NameOfObject(n) + "?");
            ids.push_back(container.IdOf(NameOfObject(n)));
        }
    }
    ~Level() { std::remove(path.c_str()); }
};

// Built by the first benchmark that asks, before its timed loop starts, and shared by the rest;
// the temporary file goes when the static is destroyed at exit.
Level& TheLevel() {
    static Level level;
    return level;
}

void BM_ContainerLoadFile(benchmark::State& state) {
    Level& level = TheLevel();
    for (auto _ : state) {
        BlockContainer c;
        if (!c.Load(level.path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(c.BlockCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * level.image.size()));
}
BENCHMARK(BM_ContainerLoadFile)->Unit(benchmark::kMillisecond);

void BM_ContainerLoadFromMemory(benchmark::State& state) {
    Level& level = TheLevel();
    for (auto _ : state) {
        BlockContainer c;
        if (!c.LoadFromMemory(level.image.data(), level.image.size())) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(c.BlockCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * level.image.size()));
}
BENCHMARK(BM_ContainerLoadFromMemory)->Unit(benchmark::kMillisecond);

void BM_ContainerSaveToMemory(benchmark::State& state) {
    Level& level = TheLevel();
    for (auto _ : state) benchmark::DoNotOptimize(level.container.SaveToMemory().size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * level.image.size()));
}
BENCHMARK(BM_ContainerSaveToMemory)->Unit(benchmark::kMillisecond);

// Includes the temporary file, fsync and rename of the crash-safe write.
void BM_ContainerSaveFile(benchmark::State& state) {
    Level& level = TheLevel();
    // A path of its own keeps the file that the load benchmark reads untouched.
    const std::string out = level.path + ".saved";
    for (auto _ : state) {
        if (!level.container.Save(out)) state.SkipWithError("save failed");
    }
    std::remove(out.c_str());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * level.image.size()));
}
BENCHMARK(BM_ContainerSaveFile)->Unit(benchmark::kMillisecond);

void BM_IdOf(benchmark::State& state) {
    Level& level = TheLevel();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(level.container.IdOf(level.queries[i++ & 4095]));
}
BENCHMARK(BM_IdOf);

void BM_FindBlock(benchmark::State& state) {
    Level& level = TheLevel();
    size_t i = 0;
    // Only 20,000 of the 50,000 names have a block, so about 36% of the queries (0.9 * 0.4) name
    // one.
    for (auto _ : state) benchmark::DoNotOptimize(level.container.FindBlock(level.queries[i++ & 4095]));
}
BENCHMARK(BM_FindBlock);

void BM_NameOf(benchmark::State& state) {
    Level& level = TheLevel();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(level.container.NameOf(level.ids[i++ & 4095]));
}
BENCHMARK(BM_NameOf);

// A new name goes into the sorted table at its place (the table grows as this runs).
void BM_InternNewName(benchmark::State& state) {
    // The names go into a private copy loaded from the image, so the shared container keeps its
    // 50,000 names for the other benchmarks.
    Level& level = TheLevel();
    BlockContainer c;
    c.LoadFromMemory(level.image.data(), level.image.size());
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(c.InternName("new_" + std::to_string(n++)));
}
BENCHMARK(BM_InternNewName);

}  // namespace
}  // namespace korvex
