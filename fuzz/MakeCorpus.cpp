// Writes the seed corpus of every fuzz target below DIR/<target name>/, made by our own level
// writer: the demo level's files and blocks, a compressed container, small odd files, and for
// the level load small levels of a few objects.
#include <cstdio>
#include <string>
#include <vector>

#include "formats/BlockContainer.h"
#include "formats/ByteWriter.h"
#include "formats/FileIo.h"
#include "formats/ObjectRecords.h"
#include "fuzz/TinyLevels.h"
#include "level/Recovery.h"
#include "testdata/DemoLevel.h"
#include "testdata/LevelWriter.h"
#include "testdata/SzddWriter.h"

#include <sys/stat.h>

using namespace korvex;

namespace {

bool Put(const std::string& dir, const std::string& target, const std::string& name,
         const std::vector<uint8_t>& bytes) {
    const std::string folder = dir + "/" + target;
    ::mkdir(folder.c_str(), 0777);
    if (!WriteFileAtomically(folder + "/" + name, bytes)) {
        std::fprintf(stderr, "korvex_fuzz_corpus: cannot write %s/%s\n", folder.c_str(), name.c_str());
        return false;
    }
    return true;
}

// The fuzz_decode_image input: 4-byte length of the .pid, the .pid, then the .swp.
std::vector<uint8_t> PidAndSwp(const std::vector<uint8_t>& pid, const std::vector<uint8_t>& swp) {
    ByteWriter w;
    w.U32(static_cast<uint32_t>(pid.size()));
    w.Raw(pid);
    w.Raw(swp);
    return w.Take();
}

// A directory of two small images: a transparent 8-bit one and a 16-bit one with a bump map.
writer::TextureFiles SmallTextures() {
    writer::TextureSetDesc set;
    writer::PaletteDesc palette;
    for (int i = 0; i < 16; ++i)
        palette.colours.push_back({static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), 40});
    set.palettes.push_back(palette);

    writer::ImageDesc a;
    a.width = a.height = 8;
    a.transparent = true;
    a.key = writer::TextureKeyOf(1.0f, "leaf.bmp", "");
    for (uint32_t i = 0; i < 64; ++i) a.texels.push_back(static_cast<uint16_t>((i * 7) % 16));
    set.images.push_back(a);

    writer::ImageDesc b;
    b.width = b.height = 4;
    b.bits = 16;
    b.hasBump = true;
    b.palette = -1;
    b.key = writer::TextureKeyOf(1.0f, "rock.bmp", "rockbump.bmp");
    for (uint32_t i = 0; i < 16; ++i) b.texels.push_back(static_cast<uint16_t>(i * 0x1111));
    set.images.push_back(b);
    set.garbageUnread = true;
    return writer::EncodeTextures(set);
}

// A container with an unsorted name table, flagged handles and data out of table order.
std::vector<uint8_t> OddContainer() {
    writer::ContainerDesc desc;
    desc.names = {{48, 1, "zeta"}, {16, 2, ".region"}, {32, 1, "alpha"}};
    desc.blocks = {{1, 0x80000000u, 16, {1, 2, 3, 4}}, {4, 1, 32, {}}, {7, 0x30000002u, 48, {9, 9}}};
    desc.options.dataOrder = writer::DataOrder::Reversed;
    desc.options.garbageReserved = true;
    return writer::EncodeContainer(desc);
}

// The fuzz_recovery input: 4-byte length of the description, the description, the copy.
std::vector<uint8_t> RecoverySeed(const std::vector<uint8_t>& copy, const LoadOptions& options) {
    RecoveryDescription d;
    d.copy = "k.grf";
    d.files = {"/levels/tiny.grf", "/levels/tiny-130.pid", "/levels/tiny.swp", "tiny"};
    d.grfSize = copy.size();
    d.grfHash = RecoveryCopyHash(copy.data(), copy.size());
    d.savedAt = 1766000000;
    d.writerPid = 1;
    d.writerStart = "123";
    d.bootId = "an earlier boot";
    d.options = options;
    const std::string text = RecoveryDescriptionText(d);
    ByteWriter w;
    w.U32(static_cast<uint32_t>(text.size()));
    w.Raw(text.data(), text.size());
    w.Raw(copy);
    return w.Take();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvex_fuzz_corpus DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0777);

    DemoLevelFiles demo = MakeDemoLevelFiles(DemoOptions{});
    BlockContainer grf;
    if (!grf.LoadFromMemory(demo.grf.data(), demo.grf.size())) {
        std::fprintf(stderr, "korvex_fuzz_corpus: the demo level does not read back: %s\n",
                     grf.LastError().c_str());
        return 1;
    }
    const Block* values = grf.FindBlock(".valuetable");
    writer::TextureFiles small = SmallTextures();
    const std::vector<uint8_t> odd = OddContainer();

    bool ok =
        Put(dir, "fuzz_container", "demo.grf", demo.grf) &&
        Put(dir, "fuzz_container", "demo.scn", demo.scn) &&
        Put(dir, "fuzz_container", "demo-szdd.scn", SzddCompress(demo.scn)) &&
        Put(dir, "fuzz_container", "odd.grf", odd) &&
        Put(dir, "fuzz_container", "odd-szdd.grf", SzddCompress(odd)) &&
        Put(dir, "fuzz_valuetable", "demo.valuetable", values ? values->Data() : std::vector<uint8_t>{}) &&
        Put(dir, "fuzz_texture_directory", "demo.pid", demo.pid) &&
        Put(dir, "fuzz_texture_directory", "small.pid", small.pid) &&
        Put(dir, "fuzz_decode_image", "small", PidAndSwp(small.pid, small.swp)) &&
        Put(dir, "fuzz_level_load", "odd.grf", odd);
    const std::vector<fuzzing::TinyLevel> tiny = fuzzing::TinyLevels();
    for (const fuzzing::TinyLevel& level : tiny) {
        ok = Put(dir, "fuzz_level_load", level.name + ".grf", level.grf) && ok;
        ok = Put(dir, "fuzz_gltf_export", level.name + ".grf", level.grf) && ok;
    }
    // fuzz_level_save: the same length-prefixed pair, a tiny level's .grf and the demo's small
    // .scn; one level with a record whose object block is no object (kept by the load, written
    // back by the save).
    for (const fuzzing::TinyLevel& level : tiny) {
        ok = Put(dir, "fuzz_level_save", level.name, PidAndSwp(level.grf, demo.scn)) && ok;
        BlockContainer unloadable;
        Block* region = unloadable.LoadFromMemory(level.grf.data(), level.grf.size())
                            ? unloadable.FindBlock(".region")
                            : nullptr;
        auto records = region ? ReadRegionBlock(region->Data()) : std::nullopt;
        if (!records || records->empty() || unloadable.FindHandle(".valuetable") == kNoBlockHandle) continue;
        records->front().handle = unloadable.FindHandle(".valuetable");
        region->SetData(WriteRegionBlock(*records, unloadable.FindHandle(".valuetable")));
        ok = Put(dir, "fuzz_level_save", level.name + "-unloadable",
                 PidAndSwp(unloadable.SaveToMemory(), demo.scn)) &&
             ok;
    }
    ok = Put(dir, "fuzz_level_save", "odd", PidAndSwp(odd, demo.scn)) && ok;
    // fuzz_recovery: a whole copy of a tiny level with the default options and with others.
    if (!tiny.empty()) {
        LoadOptions other;
        other.MaxTexDim = 256;
        other.TerrainTexSize = 256;
        other.LoadBumpmaps = other.UseCompressedTextures = true;
        ok = Put(dir, "fuzz_recovery", "default", RecoverySeed(tiny.front().grf, LoadOptions{})) &&
             Put(dir, "fuzz_recovery", "options", RecoverySeed(tiny.back().grf, other)) && ok;
    }
    return ok ? 0 : 1;
}
