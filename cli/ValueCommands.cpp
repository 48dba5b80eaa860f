// korvex-cli values: the script values of a .grf file in their text form.
#include <cstdio>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "edit/ValueText.h"
#include "formats/BlockContainer.h"
#include "formats/ValueTable.h"

namespace korvex::cli {

// The text of every root is gathered in one string and written at the end, so a container or table
// that cannot be read prints no partial output.
int Values(const Args& args) {
    const std::string& path = args.positional[0];

    BlockContainer grf;
    if (!grf.Load(path)) return Fail("values", "cannot read '" + path + "': " + grf.LastError());
    const Block* block = grf.FindBlock(".valuetable");
    if (!block) return Fail("values", "'" + path + "' has no .valuetable block");
    ValueTable table;
    if (!table.ReadValueTable(block->Data()))
        return Fail("values", "the .valuetable block of '" + path + "' is corrupt");

    const bool withIndex = args.Has("--index");
    std::string text;
    for (const auto& root : table.Roots()) {
        PrintValueNode(*root, withIndex, 0, text);
        text += '\n';
    }
    // Written by length and not as a format, so a percent sign or a zero byte in a value comes out
    // as it is.
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace korvex::cli
