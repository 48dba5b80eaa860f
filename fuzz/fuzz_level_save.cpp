// Bytes are a level's .grf and .scn images: a 4-byte little-endian length of the .grf, the .grf,
// then the .scn (none when empty); the .pid and .swp are the tiny levels' shared textures. The level is
// loaded and saved in a temporary directory, then loaded and saved again. A save either replaces both files
// or leaves every file as it was; a saved level keeps every placement record and the .scn's block table, its
// backups are the files as they were, no temporary file stays behind, and the saved level loads again and
// saves to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "formats/BlockContainer.h"
#include "formats/FileIo.h"
#include "formats/ObjectRecords.h"
#include "fuzz/TinyLevels.h"
#include "level/LevelDatabase.h"
#include "level/LevelLoad.h"
#include "level/LevelSave.h"
#include "ui/Log.h"

using namespace korvex;
using fuzzing::Check;
namespace fs = std::filesystem;

namespace {

struct Place {
    std::string dir, grf, scn, pid, swp;
};

// The directory's name, kept apart from the Place so that it outlives it at exit.
char gDirectory[64];

void RemovePlace() {
    std::error_code ec;
    fs::remove_all(gDirectory, ec);
}

const Place& TheDirectory() {
    static const Place place = [] {
        // In memory where the machine has it: every save flushes its files to the disk.
        std::string tmpl = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        tmpl += "/korvex-fuzz-save-XXXXXX";
        Check(::mkdtemp(tmpl.data()) != nullptr);
        Place p;
        p.dir = tmpl;
        std::snprintf(gDirectory, sizeof gDirectory, "%s", tmpl.c_str());
        p.grf = p.dir + "/lvl.grf";
        p.scn = p.dir + "/lvl.scn";
        p.pid = p.dir + "/lvl-130.pid";
        p.swp = p.dir + "/lvl-130.swp";
        const writer::TextureFiles& textures = fuzzing::SharedTinyLevelTextures();
        Check(WriteFileAtomically(p.pid, textures.pid) && WriteFileAtomically(p.swp, textures.swp));
        std::atexit(RemovePlace);
        return p;
    }();
    return place;
}

std::vector<uint8_t> Read(const std::string& path) {
    std::vector<uint8_t> bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Nothing of ours but the level's files and their backups.
void CheckNoTemporaries(const Place& p) {
    for (const auto& entry : fs::directory_iterator(p.dir))
        Check(entry.path().filename().string().rfind(".korvex-", 0) == std::string::npos);
}

size_t RecordCount(const BlockContainer& grf) {
    const Block* region = grf.FindBlock(".region");
    if (!region) return 0;
    const auto records = ReadRegionBlock(region->Data());
    return records ? records->size() : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const Place& p = TheDirectory();
    const writer::TextureFiles& textures = fuzzing::SharedTinyLevelTextures();
    size_t grfSize =
        uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
    if (grfSize > size - 4) grfSize = size - 4;
    const std::vector<uint8_t> grf(data + 4, data + 4 + grfSize);
    const std::vector<uint8_t> scn(data + 4 + grfSize, data + size);
    const bool hasScn = !scn.empty();

    for (const auto& entry : fs::directory_iterator(p.dir)) {
        const std::string path = entry.path().string();
        if (path != p.pid && path != p.swp) fs::remove_all(path);
    }
    Check(WriteFileAtomically(p.grf, grf));
    if (hasScn) Check(WriteFileAtomically(p.scn, scn));

    SilentUi ui;
    Session first(ui, Settings("unused.ini"));
    first.level.grfPath = p.grf;
    first.level.pidPath = p.pid;
    first.level.swpPath = p.swp;
    first.level.levelName = "lvl";
    first.loadOptions.LoadAllInsts = size % 7 != 0;
    // The viewer lets a level whose load failed be saved as well: that must refuse.
    const bool loaded = InitModelsFromMemory(first, {grf, textures.pid, textures.swp});
    first.levelState = LevelState::Loaded;
    const size_t records = RecordCount(first.level.grf);
    const size_t instances = first.level.instances.size();
    const size_t kept = first.level.keptRecords.size();

    const bool saved = SaveLevel(first);
    CheckNoTemporaries(p);
    // A backup, once made, is the file as it was.
    if (Exists(p.grf + ".orig")) Check(Read(p.grf + ".orig") == grf);
    if (Exists(p.scn + ".orig")) Check(Read(p.scn + ".orig") == scn);
    if (!saved) {
        Check(Read(p.grf) == grf);
        Check(Exists(p.scn) == hasScn);
        if (hasScn) Check(Read(p.scn) == scn);
        return 0;
    }
    Check(loaded && first.level.loadedAllInsts && hasScn);
    Check(instances + kept == records);

    BlockContainer grfSaved, scnBefore, scnSaved;
    Check(grfSaved.Load(p.grf));
    Check(RecordCount(grfSaved) == records);
    Check(scnBefore.LoadFromMemory(scn.data(), scn.size()) && scnSaved.Load(p.scn));
    Check(scnSaved.BlockCount() == scnBefore.BlockCount());

    Session second(ui, Settings("unused.ini"));
    second.level.grfPath = p.grf;
    second.level.pidPath = p.pid;
    second.level.swpPath = p.swp;
    second.level.levelName = "lvl";
    Check(InitModels(second));
    second.levelState = LevelState::Loaded;
    Check(second.level.instances.size() == instances);
    Check(second.level.keptRecords.size() == kept);
    const std::vector<uint8_t> once = Read(p.grf);
    Check(SaveLevel(second));
    CheckNoTemporaries(p);
    Check(Read(p.grf) == once);
    return 0;
}
