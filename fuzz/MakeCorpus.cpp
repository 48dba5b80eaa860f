// Writes the seed corpus of every fuzz target below DIR/<target name>/, made by our own level
// writer: the demo level's files and blocks, a compressed container, small odd files, and for
// the level load small levels of a few objects; for the glTF import our export's files of them
// and glTF JSON made by hand.
#include <cstdio>
#include <string>
#include <vector>

#include "export/GltfExport.h"
#include "formats/BlockContainer.h"
#include "formats/ByteWriter.h"
#include "formats/FileIo.h"
#include "formats/ObjectRecords.h"
#include "fuzz/GltfImportInput.h"
#include "fuzz/TinyLevels.h"
#include "import/GltfMesh.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/Recovery.h"
#include "level/SubObjects.h"
#include "testdata/DemoLevel.h"
#include "testdata/LevelWriter.h"
#include "testdata/SzddWriter.h"
#include "ui/Log.h"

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

// The tiny level exported whole as a .glb or .gltf; empty when it does not load or is too large
// for the import fuzzer's inputs.
std::vector<uint8_t> ExportedTinyLevel(const fuzzing::TinyLevel& tiny, GltfContainer container) {
    const writer::TextureFiles& textures = fuzzing::SharedTinyLevelTextures();
    SilentUi ui;
    Session session(ui, Settings("unused.ini"));
    session.level.levelName = "testscene";
    std::vector<uint8_t> bytes;
    if (!InitModelsFromMemory(session, {tiny.grf, textures.pid, textures.swp})) return bytes;
    SetupSubObjects(session);
    if (!MakeGltf(session.level, AllInstanceIds(session.level), GltfExportOptions{}, container, bytes) ||
        bytes.size() > 16384)
        bytes.clear();
    return bytes;
}

// glTF JSON for the binary chunk of fuzz/GltfImportInput.h: every mode, index type and
// attribute the import reads, materials with the export's extras, and a node "node" under a
// parent, placed with a non-uniform scale, or by a matrix that mirrors and shears.
const char* const kHandMadeGltf[] = {
    R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":832}],
"bufferViews":[{"buffer":0,"byteLength":384},{"buffer":0,"byteOffset":384,"byteLength":128},
{"buffer":0,"byteOffset":512,"byteLength":64},{"buffer":0,"byteOffset":576,"byteLength":256}],
"accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":32},
{"bufferView":1,"componentType":5123,"type":"SCALAR","count":63},
{"bufferView":2,"componentType":5121,"type":"SCALAR","count":64},
{"bufferView":3,"componentType":5126,"type":"VEC2","count":32}],
"meshes":[{"name":"grid","primitives":[{"attributes":{"POSITION":0,"TEXCOORD_0":3},"indices":1,"material":0},
{"attributes":{"POSITION":0},"indices":2,"mode":5},{"attributes":{"POSITION":0},"indices":2,"mode":6},
{"attributes":{"POSITION":0},"mode":0}]}],
"materials":[{"name":"stone","extras":{"texture":"tex\\stone.tga","opacity":"","bump":""},
"pbrMetallicRoughness":{"baseColorFactor":[1,0.5,0.25,1],"baseColorTexture":{"index":0}}}],
"textures":[{"source":0}],"images":[{"name":"stone","uri":"stone%20a.png"}],
"nodes":[{"name":"root","translation":[1,2,3],"rotation":[0,0.7071068,0,0.7071068],"children":[1]},
{"name":"node","mesh":0,"scale":[1,2,3]}],"scenes":[{"nodes":[0]}],"scene":0})",
    R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":832}],
"bufferViews":[{"buffer":0,"byteLength":384,"byteStride":12},{"buffer":0,"byteOffset":384,"byteLength":128},
{"buffer":0,"byteOffset":512,"byteLength":320,"byteStride":4}],
"accessors":[{"bufferView":0,"componentType":5126,"type":"VEC3","count":32},
{"bufferView":0,"byteOffset":12,"componentType":5126,"type":"VEC3","count":31},
{"bufferView":1,"componentType":5123,"type":"SCALAR","count":60},
{"bufferView":2,"componentType":5121,"type":"VEC2","normalized":true,"count":32},
{"componentType":5126,"type":"VEC3","count":32}],
"meshes":[{"name":"a","primitives":[{"attributes":{"POSITION":0,"NORMAL":4,"TEXCOORD_0":3},"indices":2}]},
{"primitives":[{"attributes":{"POSITION":1,"NORMAL":1},"mode":5},{"attributes":{"POSITION":0},"indices":2,"mode":1}]}],
"materials":[{"name":"plain"}],
"nodes":[{"name":"top","children":[1,2]},{"name":"node","mesh":1,"matrix":[-1,0,0,0,0.5,1,0,0,0,0,2,0,4,5,6,1]},
{"name":"other","mesh":0}]})",
};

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
        for (GltfContainer container : {GltfContainer::Binary, GltfContainer::Json}) {
            const std::vector<uint8_t> exported = ExportedTinyLevel(level, container);
            const std::string name = level.name + (container == GltfContainer::Binary ? ".glb" : ".gltf");
            if (!exported.empty()) ok = Put(dir, "fuzz_gltf_import", name, exported) && ok;
        }
    }
    for (size_t i = 0; i < sizeof kHandMadeGltf / sizeof kHandMadeGltf[0]; ++i) {
        const std::string text = kHandMadeGltf[i];
        // Each must read, so that the mutations start from files that reach the whole reader.
        GltfMeshData mesh;
        std::string error;
        if (!ReadGltfMeshFromMemory(
                fuzzing::GlbWithImportBin(reinterpret_cast<const uint8_t*>(text.data()), text.size()), "",
                "hand-made", {"", "node"}, mesh, error)) {
            std::fprintf(stderr, "korvex_fuzz_corpus: a hand-made glTF seed does not read: %s\n",
                         error.c_str());
            ok = false;
        }
        ok = Put(dir, "fuzz_gltf_import", "hand-made-" + std::to_string(i) + ".json",
                 std::vector<uint8_t>(text.begin(), text.end())) &&
             ok;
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
