// A recovery copy left in the state folder: the input is a 4-byte little-endian length, that
// many bytes of description (the ".recovery" file), then the container. The description is
// read on its own (what reads must write back the same), then both files go into a state
// folder that the copy search reads; whatever it offers must hold what a description may.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "formats/FileIo.h"
#include "fuzz/TinyLevels.h"
#include "level/Recovery.h"
#include "ui/Log.h"

using namespace korvex;
using fuzzing::Check;

namespace {

bool OptionsInRange(const LoadOptions& o) {
    return (o.MaxTexDim == 32 || o.MaxTexDim == 64 || o.MaxTexDim == 128 || o.MaxTexDim == 256) &&
           (o.TerrainTexSize == 128 || o.TerrainTexSize == 256);
}

bool Same(const RecoveryDescription& a, const RecoveryDescription& b) {
    return a.copy == b.copy && a.files.grfPath == b.files.grfPath && a.files.pidPath == b.files.pidPath &&
           a.files.swpPath == b.files.swpPath && a.files.levelName == b.files.levelName &&
           a.grfSize == b.grfSize && a.grfHash == b.grfHash && a.savedAt == b.savedAt &&
           a.writerPid == b.writerPid && a.writerStart == b.writerStart && a.bootId == b.bootId &&
           a.options.MaxTexDim == b.options.MaxTexDim &&
           a.options.TerrainTexSize == b.options.TerrainTexSize &&
           a.options.LoadBumpmaps == b.options.LoadBumpmaps &&
           a.options.LoadAllInsts == b.options.LoadAllInsts &&
           a.options.UseCompressedTextures == b.options.UseCompressedTextures;
}

void Put(const std::string& path, const uint8_t* data, size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    Check(fd >= 0 && WriteAllToFd(fd, data, size));
    ::close(fd);
}

// One state folder per run, the user's alone, removed when the run ends.
std::string gFolder;

void RemoveFolder() {
    for (const char* name : {"/k.recovery", "/k.grf"}) ::unlink((gFolder + name).c_str());
    ::rmdir(gFolder.c_str());
}

const std::string& StateFolder() {
    if (gFolder.empty()) {
        char pattern[] = "/tmp/korvex-fuzz-recovery-XXXXXX";
        Check(::mkdtemp(pattern) != nullptr);
        gFolder = pattern;
        std::atexit(RemoveFolder);
    }
    return gFolder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (SetDebugSink([](std::string_view) {}), true);
    (void)quiet;
    if (size < 4) return 0;
    uint32_t length = 0;
    std::memcpy(&length, data, 4);
    length = std::min<uint32_t>(length, static_cast<uint32_t>(size - 4));
    const std::string text(reinterpret_cast<const char*>(data + 4), length);
    const uint8_t* copy = data + 4 + length;
    const size_t copySize = size - 4 - length;

    RecoveryDescription d;
    std::string why;
    if (ParseRecoveryDescription(text, d, &why)) {
        Check(OptionsInRange(d.options) && d.grfSize > 0 && d.writerPid > 0 && !d.copy.empty() &&
              d.copy.find('/') == std::string::npos);
        RecoveryDescription again;
        Check(ParseRecoveryDescription(RecoveryDescriptionText(d), again, &why) && Same(d, again));
    } else {
        Check(!why.empty() && why.find('\n') == std::string::npos);
    }

    const std::string& state = StateFolder();
    Put(state + "/k.recovery", data + 4, length);
    Put(state + "/k.grf", copy, copySize);
    std::vector<std::string> refused;
    for (const RecoveryCopy& c : FindRecoveryCopies(state, &refused)) {
        Check(OptionsInRange(c.options) && !c.files.grfPath.empty());
        Check(c.grfCopyPath.compare(0, state.size() + 1, state + "/") == 0 &&
              c.grfCopyPath.find('/', state.size() + 1) == std::string::npos);
        Check(c.grfCopyPath != state + "/k.grf" ||
              (copySize > 0 && RecoveryCopyHash(copy, copySize) == d.grfHash && d.grfSize == copySize));
    }
    Check(refused.size() <= 1);
    for (const std::string& line : refused) Check(!line.empty() && line.find('\n') == std::string::npos);
    return 0;
}
