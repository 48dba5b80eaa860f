// Bytes go through the LZ expansion into the container reader. On success the lookups are
// checked against plain scans, the container is edited, and a save must read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/BlockContainer.h"

using namespace korvex;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

uint32_t ScanIdOf(const BlockContainer& c, const std::string& text) {
    for (uint32_t i = 0; i < c.NameCount(); ++i)
        if (c.NameEntryAt(i).text == text) return c.NameEntryAt(i).id;
    return kNoNameId;
}

const std::string* ScanNameOf(const BlockContainer& c, uint32_t id) {
    for (uint32_t i = 0; i < c.NameCount(); ++i)
        if (c.NameEntryAt(i).id == id) return &c.NameEntryAt(i).text;
    return nullptr;
}

BlockHandle ScanHandleOf(const BlockContainer& c, const std::string& text) {
    const uint32_t id = ScanIdOf(c, text);
    if (id == kNoNameId) return kNoBlockHandle;
    for (uint32_t i = 0; i < c.BlockCount(); ++i)
        if (c.GetBlock(i)->NameId() == id) return c.GetBlock(i)->handle;
    return kNoBlockHandle;
}

void CheckLookups(const BlockContainer& c) {
    // Quadratic scans: keep them to tables a fuzzer makes quickly.
    if (c.NameCount() > 300 || c.BlockCount() > 300) return;
    for (uint32_t i = 0; i < c.NameCount(); ++i) {
        const std::string& text = *c.NameAt(i);
        Check(c.IdOf(text) == ScanIdOf(c, text));
        Check(c.FindHandle(text) == ScanHandleOf(c, text));
        Check(c.NameOf(c.NameEntryAt(i).id) == ScanNameOf(c, c.NameEntryAt(i).id));
    }
    for (uint32_t i = 0; i < c.BlockCount(); ++i) {
        Check(c.GetBlock(i)->BlockName() == ScanNameOf(c, c.GetBlock(i)->NameId()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BlockContainer c;
    if (!c.LoadFromMemory(data, size)) {
        // Whatever a failed load kept must still answer lookups safely.
        Check(!c.LastError().empty());
        c.FindBlock(".region");
        c.NameOf(16);
        CheckLookups(c);
        return 0;
    }
    CheckLookups(c);
    c.FindBlock(".region");
    c.FindBlock(".valuetable");

    // Edits driven by the input itself.
    const uint32_t count = c.BlockCount();
    for (size_t i = 0; i < size && i < 64; ++i) {
        const uint8_t op = data[i];
        const std::string text = c.NameCount() ? *c.NameAt(op % c.NameCount()) + "x" : "n";
        switch (op & 3) {
            case 0:
                c.AddBlock(text).SetData({op});
                break;
            case 1:
                c.RemoveBlock(op);
                break;
            case 2:
                if (count) c.GetBlock(op % count)->RenameBlock(i % 2 ? text : std::string("deleted"));
                break;
            default:
                c.InternName(text);
                break;
        }
    }
    CheckLookups(c);

    const std::vector<uint8_t> image = c.SaveToMemory();
    Check(!image.empty());
    BlockContainer back;
    Check(back.LoadFromMemory(image.data(), image.size()));
    Check(back.BlockCount() == c.BlockCount() && back.NameCount() == c.NameCount());
    Check(back.SaveToMemory() == image);
    return 0;
}
