// Clone, delete, undo and redo of 100 selected instances in the large demo level: each should
// take well under a frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/LargeDemo.h"
#include "edit/EditController.h"
#include "edit/ObjectOperations.h"
#include "edit/Placement.h"
#include "edit/Selection.h"
#include "level/LevelDatabase.h"
#include "level/SubObjects.h"
#include "ui/Log.h"

namespace korvex {
namespace {

constexpr size_t kSelected = 100;

// No one is there: every question is answered Yes, no input is given.
class ScriptQuestions final : public EditQuestions {
public:
    void Tell(const EditMessage&) override {}
    bool Confirm(const EditMessage&) override { return true; }
    std::optional<std::vector<std::string>> AskInput(const EditQuestion&) override { return std::nullopt; }
    bool Interactive() const override { return false; }
};

struct EditBench {
    SilentUi ui;
    Session session{ui, Settings("unused.ini")};
    EditController edits{session};
    UndoHistory& history = edits.history();
    ScriptQuestions questions;
    std::vector<std::string> names;  // of the instances the runs select
    bool ok = false;

    explicit EditBench(DemoOptions::Scale scale) {
        ok = bench::LoadDemo(session, scale);
        if (!ok) return;
        // Copies spread over the whole list (their names end in a number that is not all zeros).
        const size_t step = session.level.instances.size() / (2 * kSelected);
        for (size_t i = 0; i < session.level.instances.size() && names.size() < kSelected; i += step) {
            const std::string& name = session.level.instances[i]->name;
            if (!IsBaseInstanceName(name) && name.size() > 3) names.push_back(name);
        }
    }
    void Select() {
        edits.CommitPending();
        session.selection.Clear();
        for (const std::string& name : names)
            if (Instance* instance = FindInstanceByName(session.level, name))
                AddToSelection(session, instance->id, false);
    }
};

EditBench& Bench(bool huge) {
    static EditBench large(DemoOptions::Scale::Large);
    if (!huge) return large;
    static EditBench hugeLevel(DemoOptions::Scale::Huge);
    return hugeLevel;
}

// Args: 0 clone, 1 delete, 2 undo of a delete, 3 redo of a delete; on the large level (huge:0) or
// the huge one (huge:1).
void BM_EditSelectionLargeDemo(benchmark::State& state) {
    EditBench& b = Bench(state.range(1) != 0);
    if (!b.ok) {
        state.SkipWithError("the large demo level did not load");
        return;
    }
    const int op = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        b.Select();
        if (op >= 2) b.edits.RunLine({"delete"}, b.questions);
        if (op == 3) b.history.Undo();
        state.ResumeTiming();
        switch (op) {
            case 0:
                b.edits.RunLine({"clone"}, b.questions);
                break;
            case 1:
                b.edits.RunLine({"delete"}, b.questions);
                break;
            case 2:
                b.history.Undo();
                break;
            default:
                b.history.Redo();
                break;
        }
        state.PauseTiming();
        // Back to the level as loaded.
        if (op != 2) b.history.Undo();
        b.history.ClearUndoHistory();
        state.ResumeTiming();
    }
    state.counters["selected"] = static_cast<double>(b.session.selection.SelectionSet.size());
    state.counters["instances"] = static_cast<double>(b.session.level.instances.size());
}
BENCHMARK(BM_EditSelectionLargeDemo)
    ->ArgNames({"op", "huge"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvex
