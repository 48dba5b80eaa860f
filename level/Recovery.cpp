#include "level/Recovery.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>

#include "formats/FileIo.h"
#include "level/LevelDatabase.h"
#include "level/LevelCommands.h"
#include "level/LevelSave.h"
#include "ui/Log.h"

namespace korvex {

namespace {

constexpr char kMagic[] = "korvex-recovery 1";
constexpr char kManifestSuffix[] = ".recovery";
constexpr char kCaption[] = "Recover Level";

// FNV-1a over 64-bit words (and the last bytes one by one): a check that the copy is whole,
// quick enough for a container of tens of megabytes.
uint64_t CopyHash(const uint8_t* data, size_t size) {
    constexpr uint64_t kPrime = 1099511628211ull;
    uint64_t h = 14695981039346656037ull;
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        h = (h ^ word) * kPrime;
    }
    for (; i < size; ++i) h = (h ^ data[i]) * kPrime;
    return h;
}

std::string Hex(uint64_t v) {
    return FormatText("%016llx", static_cast<unsigned long long>(v));
}

std::string ReadSmallText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string BootId() {
    std::string id = ReadSmallText("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
}

// The process' start time in clock ticks since boot (0 when it is not running), which tells a
// process from a later one that got the same number.
unsigned long long ProcessStart(int pid) {
    const std::string stat = ReadSmallText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // After the name: state is field 3, the start time field 22. A process that has ended but
    // not been reaped yet keeps its entry.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) return 0;
        if (i == 3 && (field == "Z" || field == "X" || field == "x")) return 0;
    }
    return std::strtoull(field.c_str(), nullptr, 10);
}

bool MakeDirectories(const std::string& path, std::string* why) {
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            if (why) *why = FormatText("cannot create '%s' (%s)", partial.c_str(), std::strerror(errno));
            return false;
        }
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (why) *why = FormatText("'%s' is not a directory", path.c_str());
        return false;
    }
    return true;
}

std::map<std::string, std::string> ParseManifest(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kMagic) return fields;
    while (std::getline(lines, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

long long NumberField(const std::map<std::string, std::string>& fields, const char* key, long long fallback) {
    auto it = fields.find(key);
    if (it == fields.end() || it->second.empty()) return fallback;
    char* end = nullptr;
    const long long v = std::strtoll(it->second.c_str(), &end, 10);
    return *end == '\0' ? v : fallback;
}

std::string TextField(const std::map<std::string, std::string>& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

bool WriterRunning(const std::map<std::string, std::string>& fields) {
    const int pid = static_cast<int>(NumberField(fields, "writerPid", 0));
    if (pid <= 0 || TextField(fields, "bootId") != BootId()) return false;
    const unsigned long long start = ProcessStart(pid);
    return start != 0 && std::to_string(start) == TextField(fields, "writerStart");
}

}  // namespace

std::string RecoveryDirectory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/korvex";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/state/korvex";
    return {};
}

std::vector<RecoveryCopy> FindRecoveryCopies(const std::string& directory) {
    std::vector<RecoveryCopy> copies;
    DIR* dir = directory.empty() ? nullptr : ::opendir(directory.c_str());
    if (!dir) return copies;
    std::vector<std::string> manifests;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const size_t n = sizeof kManifestSuffix - 1;
        if (name.size() > n && name.compare(name.size() - n, n, kManifestSuffix) == 0)
            manifests.push_back(directory + "/" + name);
    }
    ::closedir(dir);

    for (const std::string& manifest : manifests) {
        std::vector<uint8_t> bytes;
        if (!ReadWholeFile(manifest, bytes)) continue;
        const auto fields = ParseManifest(std::string(bytes.begin(), bytes.end()));
        const std::string copyName = TextField(fields, "copy");
        if (fields.empty() || copyName.empty() || copyName.find('/') != std::string::npos) continue;
        if (WriterRunning(fields)) continue;
        RecoveryCopy copy;
        copy.manifestPath = manifest;
        copy.grfCopyPath = directory + "/" + copyName;
        std::vector<uint8_t> grf;
        if (!ReadWholeFile(copy.grfCopyPath, grf)) continue;
        if (static_cast<long long>(grf.size()) != NumberField(fields, "grfSize", -1) ||
            Hex(CopyHash(grf.data(), grf.size())) != TextField(fields, "grfHash")) {
            DebugPrintf("\nRecovery copy '%s' does not match its description; not offered", copy.grfCopyPath.c_str());
            continue;
        }
        copy.files.grfPath = TextField(fields, "grf");
        copy.files.pidPath = TextField(fields, "pid");
        copy.files.swpPath = TextField(fields, "swp");
        copy.files.levelName = TextField(fields, "level");
        if (copy.files.grfPath.empty()) continue;
        LoadOptions& o = copy.options;
        o.MaxTexDim = static_cast<int>(NumberField(fields, "MaxTexDim", o.MaxTexDim));
        o.TerrainTexSize = static_cast<int>(NumberField(fields, "TerrainTexSize", o.TerrainTexSize));
        o.LoadBumpmaps = NumberField(fields, "LoadBumpmaps", o.LoadBumpmaps) != 0;
        o.LoadAllInsts = NumberField(fields, "LoadAllInsts", o.LoadAllInsts) != 0;
        o.UseCompressedTextures = NumberField(fields, "UseCompressedTextures", o.UseCompressedTextures) != 0;
        copy.savedAt = NumberField(fields, "savedAt", 0);
        copy.writerPid = static_cast<int>(NumberField(fields, "writerPid", 0));
        copies.push_back(std::move(copy));
    }
    std::sort(copies.begin(), copies.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
        return a.savedAt != b.savedAt ? a.savedAt > b.savedAt : a.manifestPath < b.manifestPath;
    });
    return copies;
}

std::string SavedAtText(const RecoveryCopy& copy, bool withSeconds) {
    const std::time_t t = static_cast<std::time_t>(copy.savedAt);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, withSeconds ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d %H:%M", &local);
    return text;
}

bool RemoveRecoveryCopy(const RecoveryCopy& copy, std::string* why) {
    // The description first: a container without one is never offered.
    bool ok = true;
    for (const std::string* path : {&copy.manifestPath, &copy.grfCopyPath}) {
        if (!path->empty() && ::unlink(path->c_str()) != 0 && errno != ENOENT) {
            if (why) *why = FormatText("cannot remove '%s' (%s)", path->c_str(), std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

bool RequestRecoveryLoad(Session& session, const RecoveryCopy& copy) {
    for (const std::string* path : {&copy.files.pidPath, &copy.files.swpPath}) {
        if (FileExists(*path, std::string())) continue;
        session.ui.ShowMessageBox(FormatText("The recovery copy of level '%s' cannot be opened: its file '%s' is "
                                             "missing.\nThe copy stays in '%s'.",
                                             copy.files.levelName.c_str(), path->c_str(), copy.grfCopyPath.c_str()),
                                  kCaption, MessageButtons::Ok);
        return false;
    }
    LevelFileSet files = copy.files;
    session.loadOptions = copy.options;
    if (!RequestLevelLoad(session, files)) return false;
    session.level.grfContentsFrom = copy.grfCopyPath;
    return true;
}

bool OfferRecovery(Session& session, const std::string& directory) {
    for (const RecoveryCopy& copy : FindRecoveryCopies(directory)) {
        const std::string text = FormatText(
            "Korvex ended without saving level '%s' (%s).\n"
            "A recovery copy of its unsaved changes from %s was kept.\n\n"
            "Open the level from the recovery copy?\n\n"
            "Yes: open it; it stays marked as modified until you save it.\n"
            "No: discard the copy.\n"
            "Cancel: keep the copy and decide at the next start.",
            copy.files.levelName.c_str(), copy.files.grfPath.c_str(), SavedAtText(copy).c_str());
        switch (session.ui.ShowMessageBox(text, kCaption, MessageButtons::YesNoCancel)) {
            case MessageAnswer::Yes:
                if (RequestRecoveryLoad(session, copy)) return true;
                break;
            case MessageAnswer::No: {
                std::string why;
                if (!RemoveRecoveryCopy(copy, &why)) LogPrintf("\nRecovery copy: %s", why.c_str());
                break;
            }
            default:
                break;
        }
    }
    return false;
}

RecoveryKeeper::RecoveryKeeper(Session& session, std::string directory, std::function<double()> now)
    : session_(session),
      directory_(std::move(directory)),
      now_(std::move(now)),
      bootId_(BootId()),
      processStart_(std::to_string(ProcessStart(::getpid()))) {
    session_.observers.Add(this);
}

RecoveryKeeper::~RecoveryKeeper() {
    session_.observers.Remove(this);
}

void RecoveryKeeper::Tick() {
    const LevelDatabase& level = session_.level;
    // A level loaded without its non-visual objects cannot be saved, so neither can a copy of it.
    if (directory_.empty() || session_.levelState != LevelState::Loaded || !level.loadSucceeded ||
        !level.loadedAllInsts)
        return;
    if (!level.LevelModified) {
        // Back at the saved state (every action undone): nothing to recover.
        if (!grfCopy_.empty()) RemoveAll();
        writtenChanges_ = level.changeCount;
        pending_ = false;
        return;
    }
    if (level.changeCount == writtenChanges_) return;
    const double now = now_();
    if (!pending_) {
        pending_ = true;
        pendingSince_ = now;
    }
    if (level.changeCount - writtenChanges_ >= kChangesPerCopy || now - pendingSince_ >= kSecondsPerCopy) Write();
}

bool RecoveryKeeper::Write() {
    LevelDatabase& level = session_.level;
    // Whatever happens, the next try waits for the next ten changes or two minutes.
    writtenChanges_ = level.changeCount;
    pending_ = false;

    auto fail = [&](const std::string& why) {
        if (!failureLogged_) LogPrintf("\nNo recovery copy of the unsaved changes was written: %s", why.c_str());
        failureLogged_ = true;
        return false;
    };
    for (const std::string* path : {&level.grfPath, &level.pidPath, &level.swpPath, &level.levelName})
        if (path->find('\n') != std::string::npos) return fail("a file name holds a line break");
    std::string why;
    if (!MakeDirectories(directory_, &why)) return fail(why);
    const std::vector<uint8_t> image = EditedGrfImage(level, &why);
    if (image.empty()) return fail(why);

    const std::string key =
        Hex(CopyHash(reinterpret_cast<const uint8_t*>(level.grfPath.data()), level.grfPath.size())) + "-" +
        std::to_string(::getpid());
    const std::string grfCopy = directory_ + "/" + key + ".grf";
    const std::string manifest = directory_ + "/" + key + kManifestSuffix;
    if (!WriteFileAtomically(grfCopy, image, &why)) return fail(why);

    const LoadOptions& o = session_.loadOptions;
    std::string text = std::string(kMagic) + "\n";
    auto field = [&](const char* name, const std::string& value) { text += std::string(name) + "=" + value + "\n"; };
    field("copy", key + ".grf");
    field("grf", level.grfPath);
    field("pid", level.pidPath);
    field("swp", level.swpPath);
    field("level", level.levelName);
    field("grfSize", std::to_string(image.size()));
    field("grfHash", Hex(CopyHash(image.data(), image.size())));
    field("savedAt", std::to_string(static_cast<long long>(std::time(nullptr))));
    field("writerPid", std::to_string(::getpid()));
    field("writerStart", processStart_);
    field("bootId", bootId_);
    field("MaxTexDim", std::to_string(o.MaxTexDim));
    field("TerrainTexSize", std::to_string(o.TerrainTexSize));
    field("LoadBumpmaps", o.LoadBumpmaps ? "1" : "0");
    field("LoadAllInsts", level.loadedAllInsts ? "1" : "0");
    field("UseCompressedTextures", o.UseCompressedTextures ? "1" : "0");
    if (!WriteFileAtomically(manifest, reinterpret_cast<const uint8_t*>(text.data()), text.size(), &why))
        return fail(why);
    grfCopy_ = grfCopy;
    manifest_ = manifest;
    failureLogged_ = false;
    // Ours holds everything the copy the level was opened from held.
    if (!adoptedManifest_.empty()) {
        RemoveRecoveryCopy(RecoveryCopy{adoptedManifest_, adoptedGrf_, {}, {}, 0, 0});
        adoptedManifest_.clear();
        adoptedGrf_.clear();
    }
    DebugPrintf("\nRecovery copy written: '%s'", grfCopy.c_str());
    return true;
}

void RecoveryKeeper::RemoveAll() {
    for (std::string* manifest : {&manifest_, &adoptedManifest_}) {
        if (manifest->empty()) continue;
        std::string& grf = manifest == &manifest_ ? grfCopy_ : adoptedGrf_;
        std::string why;
        if (!RemoveRecoveryCopy(RecoveryCopy{*manifest, grf, {}, {}, 0, 0}, &why))
            LogPrintf("\nRecovery copy: %s", why.c_str());
        manifest->clear();
        grf.clear();
    }
    pending_ = false;
}

void RecoveryKeeper::LevelLoaded(const LevelDatabase& level) {
    writtenChanges_ = level.changeCount;
    pending_ = false;
    const std::string& from = level.grfContentsFrom;
    const size_t n = std::strlen(".grf");
    if (!from.empty() && from.size() > n && from.compare(from.size() - n, n, ".grf") == 0) {
        adoptedGrf_ = from;
        adoptedManifest_ = from.substr(0, from.size() - n) + kManifestSuffix;
    }
}

void RecoveryKeeper::LevelSaved(const LevelDatabase&) {
    RemoveAll();
    writtenChanges_ = session_.level.changeCount;
}

void RecoveryKeeper::LevelClosing(const LevelDatabase& level) {
    // A level whose load failed never showed the copy's changes: the copy stays for another try.
    if (!level.loadSucceeded && !adoptedManifest_.empty()) {
        adoptedManifest_.clear();
        adoptedGrf_.clear();
    }
    RemoveAll();
}

}  // namespace korvex
