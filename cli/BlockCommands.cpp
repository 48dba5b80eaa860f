// korvex-cli blocks: the block and name tables of a .grf or .scn container.
#include <cstdio>

#include "cli/Args.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "formats/BlockContainer.h"

namespace korvex::cli {

// Loads one container and prints its blocks, then its name entries, either as a single JSON object
// or as two aligned text tables. Both forms walk the same index ranges and show the same fields,
// so a change to one normally needs its match in the other. Nothing goes to standard output until
// the load has succeeded.
int Blocks(const Args& args) {
    const std::string& path = args.positional[0];

    BlockContainer c;
    if (!c.Load(path)) return Fail("blocks", "cannot read '" + path + "': " + c.LastError());

    // This branch returns by itself, so the output holds one JSON document and no table text.
    if (args.Has("--json")) {
        JsonWriter j;
        j.BeginObject().Key("nextNameId").UInt(c.nextNameId).Key("blocks").BeginArray();
        for (uint32_t i = 0; i < c.BlockCount(); ++i) {
            // The pointer is dereferenced without a test, which relies on i staying below
            // BlockCount.
            const Block& b = *c.GetBlock(i);
            // clang-format off
            j.BeginObject()
                .Key("index").UInt(i)
                .Key("type").UInt(b.type)
                .Key("size").UInt(b.Size())
                .Key("handle").UInt(b.handle)
                .Key("nameId").UInt(b.NameId())
                .Key("name").StringOrNull(b.BlockName())
                .EndObject();
            // clang-format on
        }
        // The blocks array must be closed before the next key, since both arrays are members of
        // the one outer object.
        j.EndArray().Key("names").BeginArray();
        for (uint32_t i = 0; i < c.NameCount(); ++i) {
            const NameEntry& n = c.NameEntryAt(i);
            j.BeginObject()
                .Key("id")
                .UInt(n.id)
                .Key("refCount")
                .UInt(n.refCount)
                .Key("text")
                .String(n.text)
                .EndObject();
        }
        j.EndArray().EndObject();
        std::printf("%s\n", j.Text().c_str());
        return 0;
    }

    std::printf("%s: %u blocks, %u names, next name id %u\n", path.c_str(), c.BlockCount(), c.NameCount(),
                c.nextNameId);
    std::printf("%7s %10s %10s %10s %10s  %s\n", "index", "type", "size", "handle", "nameId", "name");
    for (uint32_t i = 0; i < c.BlockCount(); ++i) {
        const Block& b = *c.GetBlock(i);
        // Null when the block has no name; the table then shows "(none)", where the JSON form
        // hands the same pointer to StringOrNull.
        const std::string* name = b.BlockName();
        std::printf("%7u %10u %10u 0x%08x %10u  %s\n", i, b.type, b.Size(), b.handle, b.NameId(),
                    name ? name->c_str() : "(none)");
    }
    std::printf("\n%10s %8s  %s\n", "id", "refCount", "text");
    for (uint32_t i = 0; i < c.NameCount(); ++i) {
        const NameEntry& n = c.NameEntryAt(i);
        std::printf("%10u %8u  %s\n", n.id, n.refCount, n.text.c_str());
    }
    return 0;
}

}  // namespace korvex::cli
