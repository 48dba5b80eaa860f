// Feeds arbitrary bytes to both ".valuetable" readers; whatever reads must write, read back
// to the same forest and print.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "edit/ValueText.h"
#include "formats/ValueTable.h"
#include "ui/Log.h"

namespace {

void Check(bool condition) {
    // std::abort stops the run whether or not NDEBUG is defined, which assert would not do.
    if (!condition) std::abort();
}

// Node counts and shapes of two forests, walked without recursion.
bool SameForest(const korvex::ValueTable& a, const korvex::ValueTable& b) {
    std::vector<std::pair<const korvex::ValueNode*, const korvex::ValueNode*>> todo;
    size_t j = 0;
    for (const auto& root : a.Roots()) {
        // Roots of other kinds are passed over without using up a place in b, so j counts groups
        // alone. The check after the loop then requires b to hold exactly that many roots, in the
        // same order.
        if (root->kind != korvex::ValueKind::Group) continue;
        if (j >= b.Roots().size()) return false;
        todo.push_back({root.get(), b.Roots()[j++].get()});
    }
    if (j != b.Roots().size()) return false;
    while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        if (x->kind != y->kind || x->name != y->name || x->scalar != y->scalar || x->text != y->text ||
            x->children.size() != y->children.size() || x->fileIndex != y->fileIndex)
            return false;
        // The child counts were just found equal, so one index is in range for both lists.
        for (size_t i = 0; i < x->children.size(); ++i)
            todo.push_back({x->children[i].get(), y->children[i].get()});
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (korvex::SetDebugSink([](std::string_view) {}), true);
    (void)quiet;

    korvex::ValueEntryList list;
    const bool listRead = list.Read(data, size);
    if (listRead) {
        const int64_t count = static_cast<int64_t>(list.Entries().size());
        // Indices at and beyond both ends as well as inside; for an empty list these are -1, 0, 0,
        // -1 and 0. The results are dropped, as the calls merely have to return.
        for (int64_t g : {int64_t(-1), int64_t(0), count / 2, count - 1, count}) {
            list.FindEntry(g, "Class");
            list.GetText(g, "Class");
            list.GetNumber(g, "Diffuse");
            list.GetInt(g, "Height");
            list.GetFlag(g, "Visible");
        }
        for (const auto& e : list.Entries())
            for (uint32_t c : e.children) Check(c < list.Entries().size());
    }

    korvex::ValueTable table;
    bool read = table.ReadValueTable(data, size);
    // Both readers must agree on whether the bytes can be read at all.
    Check(read == listRead);
    if (!read) return 0;
    for (const auto& root : table.Roots()) Check(table.RootByIndex(root->fileIndex) != nullptr);

    std::vector<uint8_t> written = table.WriteValueTable();
    korvex::ValueTable back;
    Check(back.ReadValueTable(written));
    Check(SameForest(table, back));
    // Writing the table that was read back must give identical bytes, so the written form is
    // stable after one round.
    Check(back.WriteValueTable() == written);

    std::string text;
    for (const auto& root : table.Roots()) {
        text.clear();
        korvex::PrintValueNode(*root, true, 0, text);
    }
    return 0;
}
