// A large level's script values: 20,000 objects of nine values each, 200,000 entries.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "formats/ValueTable.h"

namespace korvex {
namespace {

// Each object makes ten entries, its group plus nine children, which is where the kObjects * 10 in
// the item counts comes from. Adding or removing a child in MakeLevelValues changes that factor.
constexpr int kObjects = 20000;

ValueTable MakeLevelValues() {
    ValueTable t;
    for (int i = 0; i < kObjects; ++i) {
        // The table takes ownership of the group; g only borrows it to hang the children on.
        ValueNode* g =
            t.AddRoot(std::make_unique<ValueNode>(ValueKind::Group, "Object-" + std::to_string(i)));
        g->AddChild(std::make_unique<ValueNode>(ValueKind::String, "Class"))->text = "CInstance";
        // There are 500 different mesh names, each shared by 40 of the 20,000 objects: objects 7
        // and 507 both get "mesh7".
        g->AddChild(std::make_unique<ValueNode>(ValueKind::String, "Mesh"))->text =
            "mesh" + std::to_string(i % 500);
        g->AddChild(std::make_unique<ValueNode>(ValueKind::Bool, "Visible"))->SetBool(true);
        g->AddChild(std::make_unique<ValueNode>(ValueKind::Bool, "Shadow"))->SetBool(i % 3 != 0);
        g->AddChild(std::make_unique<ValueNode>(ValueKind::Bool, "Tangible"))->SetBool(i % 2 == 0);
        g->AddChild(std::make_unique<ValueNode>(ValueKind::Float, "Diffuse"))->SetFloat(0.75f);
        g->AddChild(std::make_unique<ValueNode>(ValueKind::Float, "DeltaX"))->SetFloat(0.01f * float(i % 7));
        g->AddChild(std::make_unique<ValueNode>(ValueKind::Int, "Height"))->SetInt(i % 4);
        // The ninth child is a group left without children.
        g->AddChild(std::make_unique<ValueNode>(ValueKind::Group, "Links"));
    }
    return t;
}

const std::vector<uint8_t>& LevelBlock() {
    // Built and written once, on the first call, then shared by later callers. They fetch it ahead
    // of their timing loop, which keeps that cost out of the results.
    static const std::vector<uint8_t> block = MakeLevelValues().WriteValueTable();
    return block;
}

void BM_ValueEntryListRead(benchmark::State& state) {
    const auto& block = LevelBlock();
    for (auto _ : state) {
        // A new list for each pass, so none reads into one already filled; destroying it is timed
        // too.
        ValueEntryList list;
        benchmark::DoNotOptimize(list.Read(block));
    }
    state.SetItemsProcessed(state.iterations() * kObjects * 10);
    state.SetBytesProcessed(state.iterations() * int64_t(block.size()));
}
BENCHMARK(BM_ValueEntryListRead)->Unit(benchmark::kMillisecond);

void BM_ValueTableRead(benchmark::State& state) {
    const auto& block = LevelBlock();
    for (auto _ : state) {
        ValueTable table;
        benchmark::DoNotOptimize(table.ReadValueTable(block));
    }
    state.SetItemsProcessed(state.iterations() * kObjects * 10);
    state.SetBytesProcessed(state.iterations() * int64_t(block.size()));
}
BENCHMARK(BM_ValueTableRead)->Unit(benchmark::kMillisecond);

void BM_ValueTableWrite(benchmark::State& state) {
    ValueTable table = MakeLevelValues();
    size_t bytes = 0;
    for (auto _ : state) {
        // The block is allocated and freed inside the loop, so both count towards the time.
        std::vector<uint8_t> block = table.WriteValueTable();
        bytes = block.size();
        benchmark::DoNotOptimize(block.data());
    }
    state.SetItemsProcessed(state.iterations() * kObjects * 10);
    state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_ValueTableWrite)->Unit(benchmark::kMillisecond);

// The level load's lookups: one per placed object, right after the read.
void BM_ValueTableRootByIndex(benchmark::State& state) {
    ValueTable table;
    table.ReadValueTable(LevelBlock());
    std::vector<int32_t> indices;
    // The indices come from the table that was read back, and are looked up in root order.
    for (const auto& root : table.Roots()) indices.push_back(root->fileIndex);
    for (auto _ : state) {
        table.RootIndexChanged();  // include building the index
        for (int32_t i : indices) benchmark::DoNotOptimize(table.RootByIndex(i));
    }
    // Items are lookups here, one per root, not entries.
    state.SetItemsProcessed(state.iterations() * int64_t(indices.size()));
}
BENCHMARK(BM_ValueTableRootByIndex)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex
