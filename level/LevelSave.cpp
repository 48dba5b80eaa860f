#include "level/LevelSave.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "formats/BlockContainer.h"
#include "formats/FileIo.h"
#include "formats/ObjectRecords.h"
#include "level/LevelDatabase.h"
#include "level/LevelFiles.h"
#include "math/Quat.h"
#include "ui/Log.h"

namespace korvex {

namespace {

const char kCaptionLevelSave[] = "Level Save";
const char kCaptionError[] = "ERROR";

const char kNotAllLoadedText[] =
    "Can't save level as non-visual objects weren't loaded.\nPlease ensure the \"Load non-visual "
    "objects\" option is checked in the\nlevel load dialog.";
const char kSavingText[] =
    "Saving level. Original files are backed up with a '.orig'\nextension if they haven't been already.";
const char kReadOnlyHint[] = "'\nPlease check the file properties and ensure it is not 'read only'.";

// Object blocks' names may be longer than a model's name can hold: a model whose name is the
// block name cut to that length has not been renamed.
bool ModelKeepsBlockName(const std::string& blockName, const std::string& modelName) {
    if (blockName == modelName) return true;
    return blockName.size() > kModelNameMax && modelName.size() == kModelNameMax &&
           blockName.compare(0, kModelNameMax, modelName) == 0;
}

void SetObjectBlockNameId(Block& block, uint32_t nameId) {
    std::vector<uint8_t> data = block.Data();
    SetObjectNameId(data, nameId);
    block.SetData(std::move(data));
}

void RenameObjectBlocks(const LevelDatabase& level, BlockContainer& grf) {
    for (const auto& model : level.models) {
        Block* block = grf.GetBlock(model->handle);
        // A removed mesh's block keeps its place in the table; it must not get a name again.
        if (!block || block->type != kObjectBlockType || block->Size() < kObjectBlockHeaderSize) continue;
        // A block whose name id no name gives made a model without a name: until the model is
        // named, the block keeps its id (the empty name may share its id with another name).
        const std::string* current = block->BlockName();
        if (current ? ModelKeepsBlockName(*current, model->name) : model->name.empty()) continue;
        block->RenameBlock(model->name);
        SetObjectBlockNameId(*block, block->NameId());
    }
}

// What the load changed only for display (flat terrain lowered, angles turned into a quaternion
// and back) is written as the file had it. The instance carries that placement itself: an
// instance put back by an undo, or a clone, may hold a record index that a save in between gave
// to another instance.
PlacementRecord MakeRecord(BlockContainer& grf, const Instance& instance, bool valuesWritten,
                           const std::unordered_set<const ValueNode*>& roots) {
    PlacementRecord record;
    record.handle = instance.objectHandle;
    uint32_t nameId = grf.IdOf(instance.name);
    if (nameId == kNoNameId) nameId = grf.InternName(instance.name);
    record.nameId = nameId;
    // Terrain objects cannot be moved in the editor; the load only lowers them for drawing.
    const bool terrain = instance.category == category::kTerrain;
    record.position = instance.hasFilePlacement && terrain ? instance.filePosition : instance.position;
    // Compared bit for bit: a file's NaN angle never equals itself, and turned into a quaternion
    // and back it would come out with another sign at every save.
    const Quat kept = instance.hasFilePlacement ? QuatFromEuler(instance.fileRotation) : Quat{};
    if (instance.hasFilePlacement && std::memcmp(&kept, &instance.rotation, sizeof kept) == 0)
        record.rotation = instance.fileRotation;
    else
        record.rotation = QuatToEuler(instance.rotation);
    record.scale = instance.scale;
    const ValueNode* table = instance.valueTable;
    if (valuesWritten && table && roots.count(table) && table->fileIndex >= 0) {
        record.valueGroupPosition = static_cast<uint32_t>(table->fileIndex);
        record.hasValues = 1;
    }
    return record;
}

// A block the load could not read left nothing in memory to write back in its place.
const char* UnreadBlock(const LevelDatabase& level, const Block& region) {
    if (level.instances.empty() && level.keptRecords.empty() && !region.Data().empty() &&
        !ReadRegionBlock(region.Data()))
        return ".region";
    const Block* values = level.grf.FindBlock(".valuetable");
    if (values && level.valueTable.Roots().empty() && !values->Data().empty()) {
        ValueEntryList check;
        if (!check.Read(values->Data())) return ".valuetable";
    }
    return nullptr;
}

// Records whose values the load could not give a group of the value table, which the save
// writes: the reason, or null when there are none.
const char* ValuesNotKept(const LevelDatabase& level) {
    return level.valueLinksNotKept ? "objects name value groups inside other groups that could not be copied"
                                   : nullptr;
}

// The file under its name, or under another letter case as the load finds files (a level
// copied from the game's CD is upper case); the name itself when there is neither.
std::string ExistingNoCase(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return path;
    const std::string found = ResolvePath(path, std::string());
    return found.empty() ? path : found;
}

// One of the two files a save replaces.
struct SavedFile {
    const char* kind = "";     // "GRF" or "SCN"
    const char* logName = "";  // "grf" or "scn"
    std::string path;          // as the level names it; a symbolic link stays one
    std::string target;        // the file that gets the new bytes
    std::string backup;        // path + ".orig"
    FileReplacement replacement;

    void ReportSaveFailure(Session& session, const std::string& why) const {
        LogPrintf("\n *** %s.Save failed ***", logName);
        LogPrintf("\n '%s': %s", path.c_str(), why.c_str());
        session.ui.ShowMessageBox(
            std::string("Could not save ") + kind + " file '" + path + kReadOnlyHint + "\n(" + why + ")",
            kCaptionError, MessageButtons::Ok);
    }
    void ReportBackupFailure(Session& session, const std::string& why) const {
        LogPrintf("\n *** Could not back up %s file as: '%s' (%s) ***", kind, backup.c_str(), why.c_str());
        session.ui.ShowMessageBox(std::string("Could not back up ") + kind + " file '" + path + "' as '" +
                                      backup + "'\n(" + why + ")\nThe level was not saved.",
                                  kCaptionError, MessageButtons::Ok);
    }
};

// Where the new bytes go and whether they can go there; false after the failure message.
bool CheckReplaceable(Session& session, SavedFile& file) {
    std::string why;
    file.target = ReplacementTarget(file.path, &why);
    if (file.target.empty() || !CanReplaceFile(file.target, &why)) {
        file.ReportSaveFailure(session, why);
        return false;
    }
    return true;
}

// The advisory lock of one save, on the .grf file that the save replaces. It is taken on the
// file itself rather than on a lock file beside it: nothing is left behind for a later save to
// trip over or for someone else to plant or hold open beforehand, and the lock ends with the
// process however that ends. A save replaces the file by a rename, so a lock taken on a version
// that is no longer under the name is dropped and taken again on the one that is.
class SaveLock {
public:
    SaveLock() = default;
    ~SaveLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

    // Locks the file target (no symbolic link: it is the resolved file); *locked is then the
    // file as it is under the lock. False with *why when it cannot be opened or another save
    // holds the lock (a save never waits for another).
    bool Take(const std::string& target, struct stat& locked, std::string& why) {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                why =
                    FormatText("'%s' cannot be opened to lock it (%s)", target.c_str(), std::strerror(errno));
                return false;
            }
            if (::fstat(fd, &locked) != 0 || !S_ISREG(locked.st_mode)) {
                ::close(fd);
                why = FormatText("'%s' is not a regular file", target.c_str());
                return false;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                if (error != ENOLCK && error != EOPNOTSUPP && error != ENOSYS && error != EINVAL) {
                    ::close(fd);
                    why =
                        error == EWOULDBLOCK
                            ? FormatText(
                                  "'%s' is being saved by another program right now (it holds the "
                                  "file's lock); try again when that save has ended",
                                  target.c_str())
                            : FormatText("'%s' cannot be locked (%s)", target.c_str(), std::strerror(error));
                    return false;
                }
                // A file system without locks: the comparison with the loaded file still holds.
                LogPrintf("\n'%s' cannot be locked on its file system (%s): saving without the lock",
                          target.c_str(), std::strerror(error));
            }
            struct stat named {};
            if (::lstat(target.c_str(), &named) == 0 && named.st_dev == locked.st_dev &&
                named.st_ino == locked.st_ino && ::fstat(fd, &locked) == 0) {
                fd_ = fd;
                return true;
            }
            ::close(fd);
        }
        why = FormatText("'%s' was replaced again and again while it was being locked", target.c_str());
        return false;
    }

private:
    int fd_ = -1;
};

// Takes the save's lock and compares the .grf file under it with the file the level was loaded
// from. False (after the message, or the user's No) when the save must not go on.
bool LockUnchangedGrf(Session& session, const SavedFile& grf, SaveLock& lock, const SaveOptions& options) {
    UiServices& ui = session.ui;
    struct stat st {};
    std::string why;
    if (!lock.Take(grf.target, st, why)) {
        LogPrintf("\n *** grf.Lock failed ***\n %s", why.c_str());
        ui.ShowMessageBox("Could not save level: " + why + "\nThe level was not saved.", kCaptionLevelSave,
                          MessageButtons::Ok);
        return false;
    }
    const FileStamp& loaded = session.level.grfStamp;
    const FileStamp now = StampOf(st);
    if (!loaded.known || now == loaded) return true;
    const std::string change = DescribeChange(loaded, now);
    LogPrintf("\n *** GRF file '%s' has changed on disk since the level was loaded: %s ***", grf.path.c_str(),
              change.c_str());
    const std::string text = "GRF file '" + grf.path + "' has changed on disk since the level was loaded (" +
                             change + "): another program, or another save of this level, has written it.\n";
    switch (options.changedFile) {
        case ChangedLevelFile::Overwrite:
            break;
        case ChangedLevelFile::Ask:
            if (ui.ShowMessageBox(text + "Saving now replaces what was written there with the level as it is "
                                         "here.\n\nSave anyway?",
                                  kCaptionLevelSave, MessageButtons::YesNo) == MessageAnswer::Yes)
                break;
            LogPrintf("\nThe level was not saved");
            return false;
        case ChangedLevelFile::Refuse:
            ui.ShowMessageBox(text + "The level was not saved, so that nothing written there is lost." +
                                  (options.overwriteHint.empty() ? "" : "\n" + options.overwriteHint),
                              kCaptionLevelSave, MessageButtons::Ok);
            return false;
    }
    LogPrintf("\nSaving over it all the same");
    return true;
}

// Only a regular file with contents is a copy of the original: anything else under the
// backup's name would let the first save run without one (a link could even name the level
// file itself, which the save replaces). False after the failure message.
bool CheckBackup(Session& session, SavedFile& file) {
    file.backup = ExistingNoCase(file.path + ".orig");
    struct stat st {};
    if (::lstat(file.backup.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        file.ReportBackupFailure(session, FormatText("'%s': %s", file.backup.c_str(), std::strerror(errno)));
        return false;
    }
    std::string why;
    if (S_ISLNK(st.st_mode))
        why = FormatText("'%s' is a symbolic link, not a copy of the file", file.backup.c_str());
    else if (!S_ISREG(st.st_mode))
        why = FormatText("'%s' is there but is not a regular file", file.backup.c_str());
    else if (st.st_size == 0)
        why = FormatText("'%s' is there but is empty", file.backup.c_str());
    if (!why.empty()) {
        file.ReportBackupFailure(session, why);
        return false;
    }
    return true;
}

bool MakeBackup(Session& session, SavedFile& file) {
    std::string why;
    switch (CopyFileIfAbsent(file.path, file.backup, &why)) {
        case BackupResult::Copied:
            // The two log lines differ as they always have.
            if (file.kind[0] == 'G')
                LogPrintf("\n\nBacked up GRF file as: '%s.orig'", file.path.c_str());
            else
                LogPrintf("\nBacked up SCN file as: '%s'.orig", file.path.c_str());
            return true;
        case BackupResult::AlreadyExists:
            // Made meanwhile by someone else: as good as ours, and never touched.
            LogPrintf("\nBacked up %s file already exists: '%s.orig'", file.kind, file.path.c_str());
            return true;
        case BackupResult::Failed:
            break;
    }
    file.ReportBackupFailure(session, why);
    return false;
}

// The ".region" records: the instances in list order, each unloadable record right after the
// instance it followed when it was read (so it stays in its place), any whose instance is gone
// at the end. With commit, every instance gets its new position and the kept records their
// new place; without, the level is left as it was.
std::vector<PlacementRecord> BuildRegionRecords(LevelDatabase& level, BlockContainer& grf, bool valuesWritten,
                                                const std::unordered_set<const ValueNode*>& roots,
                                                bool commit) {
    std::vector<PlacementRecord> records;
    records.reserve(level.instances.size() + level.keptRecords.size());
    std::vector<bool> written(level.keptRecords.size(), false);
    std::unordered_map<uint32_t, std::vector<size_t>> keptAfter;
    for (size_t k = 0; k < level.keptRecords.size(); ++k)
        keptAfter[level.keptRecords[k].after.value].push_back(k);

    // The value table's rewrite renumbers the values; a kept record follows them.
    auto keptRecord = [&](KeptRecord& kept) {
        PlacementRecord record = kept.record;
        if (valuesWritten && kept.values && roots.count(kept.values) && kept.values->fileIndex >= 0)
            record.valueGroupPosition = static_cast<uint32_t>(kept.values->fileIndex);
        if (commit) kept.record = record;
        return record;
    };
    auto writeKept = [&](uint32_t after) {
        auto it = keptAfter.find(after);
        if (it == keptAfter.end()) return;
        for (size_t k : it->second) {
            records.push_back(keptRecord(level.keptRecords[k]));
            written[k] = true;
        }
    };
    writeKept(0);
    for (size_t i = 0; i < level.instances.size(); ++i) {
        Instance& instance = *level.instances[i];
        records.push_back(MakeRecord(grf, instance, valuesWritten, roots));
        if (commit) {
            instance.regionIndex = static_cast<int>(records.size() - 1);
            instance.hasFilePlacement = true;
            instance.filePosition = records.back().position;
            instance.fileRotation = records.back().rotation;
        }
        writeKept(instance.id.value);
    }
    const InstanceId lastInstance =
        level.instances.empty() ? InstanceId{} : level.instances[level.instances.size() - 1]->id;
    for (size_t k = 0; k < level.keptRecords.size(); ++k) {
        if (written[k]) continue;
        KeptRecord& kept = level.keptRecords[k];
        records.push_back(keptRecord(kept));
        if (commit) kept.after = lastInstance;
    }
    return records;
}

void CollectFileIndices(ValueNode& node, std::vector<std::pair<ValueNode*, int32_t>>& out) {
    std::vector<ValueNode*> stack{&node};
    while (!stack.empty()) {
        ValueNode* n = stack.back();
        stack.pop_back();
        out.emplace_back(n, n->fileIndex);
        for (const auto& child : n->children) stack.push_back(child.get());
    }
}

// Writes the level's script values and objects into grf's ".valuetable" and ".region" blocks
// and names its object blocks after their models. grf is the level's own container (commit:
// the level then knows its objects by their new records, as after a save) or a scratch copy
// of it (the level is left exactly as it was).
void RebuildLevelBlocks(LevelDatabase& level, BlockContainer& grf, bool commit) {
    Block* region = grf.FindBlock(".region");
    if (!region) return;
    std::vector<std::pair<ValueNode*, int32_t>> indices;
    if (!commit)
        for (const auto& root : level.valueTable.Roots()) CollectFileIndices(*root, indices);

    // Values first: the records take the roots' new positions.
    const BlockHandle valueTableHandle = grf.FindHandle(".valuetable");
    Block* valueBlock = valueTableHandle == kNoBlockHandle ? nullptr : grf.GetBlock(valueTableHandle);
    const bool valuesWritten = valueBlock != nullptr;
    if (valuesWritten) {
        valueBlock->SetData(level.valueTable.WriteValueTable());
    } else if (commit) {
        LogPrintf("\nNo .valuetable block in the GRF file: script values were not saved");
    }

    RenameObjectBlocks(level, grf);

    std::unordered_set<const ValueNode*> roots;
    roots.reserve(level.valueTable.Roots().size());
    for (const auto& root : level.valueTable.Roots()) roots.insert(root.get());
    region->SetData(
        WriteRegionBlock(BuildRegionRecords(level, grf, valuesWritten, roots, commit), valueTableHandle));

    if (!commit) {
        for (const auto& [node, index] : indices) node->fileIndex = index;
        level.valueTable.RootIndexChanged();
    }
}

}  // namespace

std::string ScnPathFor(const std::string& grfPath) {
    if (grfPath.size() < 3) return {};
    return grfPath.substr(0, grfPath.size() - 3) + "scn";
}

bool ScnBlockIsRebuilt(std::string_view name) {
    if (name.empty()) return false;
    const char c = name[0];
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'T' || c == 'P';
}

bool CanReplaceFile(const std::string& path, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return fail(FormatText("'%s' is not a regular file", path.c_str()));
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            return fail(FormatText("'%s' is read-only", path.c_str()));
        if (::access(path.c_str(), W_OK) != 0)
            return fail(FormatText("'%s' cannot be written (%s)", path.c_str(), std::strerror(errno)));
    } else if (errno != ENOENT) {
        return fail(FormatText("'%s': %s", path.c_str(), std::strerror(errno)));
    }
    const std::string dir = DirectoryPart(path);
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return fail(FormatText("no new file can be made in '%s' (%s)", dir.c_str(), std::strerror(errno)));
    return true;
}

BackupResult CopyFileIfAbsent(const std::string& from, const std::string& to, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return BackupResult::Failed;
    };
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return BackupResult::AlreadyExists;
    std::vector<uint8_t> bytes;
    std::string readWhy;
    if (!ReadWholeFile(from, bytes, &readWhy))
        return fail(FormatText("'%s': %s", from.c_str(), readWhy.c_str()));
    if (::stat(from.c_str(), &st) != 0)
        return fail(FormatText("'%s': %s", from.c_str(), std::strerror(errno)));
    const mode_t mode = st.st_mode & 07777;

    // Written in full under a temporary name, then linked to its name: link() fails instead of
    // replacing a file that appeared meanwhile.
    std::string tmp = TemporaryNameTemplate(to);
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return fail(
            FormatText("cannot create a file in '%s' (%s)", DirectoryPart(to).c_str(), std::strerror(errno)));
    bool ok = ::fchmod(fd, mode) == 0 && WriteAllToFd(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    BackupResult result = BackupResult::Failed;
    if (!ok) {
        fail(FormatText("cannot write '%s' (%s)", tmp.c_str(), std::strerror(error)));
    } else if (::link(tmp.c_str(), to.c_str()) == 0) {
        result = BackupResult::Copied;
    } else if (errno == EEXIST) {
        result = BackupResult::AlreadyExists;
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
        // A file system without hard links: create exclusively and write in place.
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (out >= 0) {
            bool written = WriteAllToFd(out, bytes.data(), bytes.size()) && ::fsync(out) == 0;
            error = errno;
            written = ::close(out) == 0 && written;
            if (written) {
                result = BackupResult::Copied;
            } else {
                ::unlink(to.c_str());
                fail(FormatText("cannot write '%s' (%s)", to.c_str(), std::strerror(error)));
            }
        } else if (errno == EEXIST) {
            result = BackupResult::AlreadyExists;
        } else {
            fail(FormatText("cannot create '%s' (%s)", to.c_str(), std::strerror(errno)));
        }
    } else {
        fail(FormatText("cannot create '%s' (%s)", to.c_str(), std::strerror(errno)));
    }
    ::unlink(tmp.c_str());
    return result;
}

bool SaveLevel(Session& session, const SaveOptions& options) {
    LevelDatabase& level = session.level;
    UiServices& ui = session.ui;

    if (!level.loadedAllInsts) {
        ui.ShowMessageBox(kNotAllLoadedText, kCaptionLevelSave, MessageButtons::Ok);
        return false;
    }

    if (!level.loadSucceeded) {
        LogPrintf("\n *** the level was not loaded in full: nothing was saved ***");
        ui.ShowMessageBox("Could not save level: GRF file '" + level.grfPath +
                              "' was not loaded in full, and saving would lose what was not read.\n"
                              "The level was not saved.",
                          kCaptionLevelSave, MessageButtons::Ok);
        return false;
    }

    if (const char* lost = ValuesNotKept(level)) {
        LogPrintf("\n *** %s: nothing was saved ***", lost);
        ui.ShowMessageBox("Could not save level: in GRF file '" + level.grfPath + "', " + lost +
                              ".\nSaving would drop their values. The level was not saved.",
                          kCaptionLevelSave, MessageButtons::Ok);
        return false;
    }

    LogPrintf("\n\n    SaveLevel\n    =========");
    session.status.Flash("Saving level files...");
    ui.ShowMessageBox(kSavingText, kCaptionLevelSave, MessageButtons::Ok);

    // Everything that can stop the save is checked before any file or block is touched: both
    // files must be readable, replaceable and backed up (or able to be) before either is
    // written.
    SavedFile grf, scn;
    grf.kind = "GRF";
    grf.logName = "grf";
    grf.path = level.grfPath;
    scn.kind = "SCN";
    scn.logName = "scn";

    Block* region = level.grf.FindBlock(".region");
    if (!region) {
        LogPrintf("\nNo .region block in the GRF file: nothing was saved");
        ui.ShowMessageBox("Could not save level: GRF file '" + grf.path +
                              "' has no .region block to hold its objects.\nThe level was not saved.",
                          kCaptionLevelSave, MessageButtons::Ok);
        return false;
    }
    if (const char* unread = UnreadBlock(level, *region)) {
        LogPrintf("\n *** the %s block could not be read at load: nothing was saved ***", unread);
        ui.ShowMessageBox(
            std::string("Could not save level: the ") + unread + " block of GRF file '" + grf.path +
                "' could not be read when the level was loaded.\nSaving would lose its contents.",
            kCaptionLevelSave, MessageButtons::Ok);
        return false;
    }
    if (!CheckReplaceable(session, grf)) return false;
    SaveLock lock;
    if (!LockUnchangedGrf(session, grf, lock, options)) return false;

    const std::string scnName = ScnPathFor(grf.path);
    if (scnName.empty() || scnName == grf.path) {
        LogPrintf("\n *** no SCN file name for '%s' ***", grf.path.c_str());
        ui.ShowMessageBox(
            "Could not find the SCN file of GRF file '" + grf.path + "'\nThe level was not saved.",
            kCaptionError, MessageButtons::Ok);
        return false;
    }
    scn.path = ExistingNoCase(scnName);
    BlockContainer scnContainer;
    if (!scnContainer.Load(scn.path)) {
        LogPrintf("\n *** scn.Load failed ***");
        LogPrintf("\n '%s': %s", scn.path.c_str(), scnContainer.LastError().c_str());
        ui.ShowMessageBox("Could not read SCN file '" + scn.path + "': " + scnContainer.LastError() +
                              "\nThe level was not saved.",
                          kCaptionError, MessageButtons::Ok);
        return false;
    }
    if (!CheckReplaceable(session, scn)) return false;
    if (!CheckBackup(session, grf) || !CheckBackup(session, scn)) return false;
    if (!MakeBackup(session, grf) || !MakeBackup(session, scn)) return false;

    // What a save killed before its renames left (ours only, of these two files): Prepare
    // removes those beside the file it replaces; a link's own name may have its backup's.
    for (const SavedFile* file : {&grf, &scn})
        if (file->target != file->path) RemoveStaleTemporaries(file->path);

    RebuildLevelBlocks(level, level.grf, true);

    for (uint32_t j = 0; j < scnContainer.BlockCount(); ++j) {
        const std::string* name = scnContainer.GetBlock(j)->BlockName();
        if (name && ScnBlockIsRebuilt(*name)) scnContainer.RemoveBlock(j);
    }

    // Both new files are written in full and on the disk before either replaces its old one.
    LogPrintf("\nSaving GRF file: '%s'...", grf.path.c_str());
    const std::vector<uint8_t> grfBytes = level.grf.SaveToMemory();
    if (grfBytes.empty()) {
        grf.ReportSaveFailure(session, level.grf.LastError());
        return false;
    }
    if (!grf.replacement.Prepare(grf.path, grfBytes.data(), grfBytes.size())) {
        grf.ReportSaveFailure(session, grf.replacement.Error());
        return false;
    }
    LogPrintf(" done.");
    LogPrintf("\nSaving SCN file: '%s'...", scn.path.c_str());
    const std::vector<uint8_t> scnBytes = scnContainer.SaveToMemory();
    if (scnBytes.empty()) {
        scn.ReportSaveFailure(session, scnContainer.LastError());
        return false;
    }
    if (!scn.replacement.Prepare(scn.path, scnBytes.data(), scnBytes.size())) {
        scn.ReportSaveFailure(session, scn.replacement.Error());
        return false;
    }
    LogPrintf(" done.");

    // The two renames back to back. The .scn file goes first: its only change is blocks the
    // game makes again, so a crash between the two leaves the level as it was before the save.
    if (!scn.replacement.Commit()) {
        scn.ReportSaveFailure(session, scn.replacement.Error());
        return false;
    }
    if (!grf.replacement.Commit()) {
        grf.ReportSaveFailure(session, grf.replacement.Error());
        return false;
    }
    // The file now holds what the level holds; the lock keeps others from replacing it before
    // this is taken.
    level.grfStamp = StampOfFile(grf.target);
    scn.replacement.SyncDirectory();
    grf.replacement.SyncDirectory();
    session.status.Flash("done.");
    return true;
}

std::vector<uint8_t> EditedGrfImage(LevelDatabase& level, std::string* why) {
    auto fail = [&](std::string text) {
        if (why) *why = std::move(text);
        return std::vector<uint8_t>();
    };
    std::vector<uint8_t> current = level.grf.SaveToMemory();
    if (current.empty()) return fail(level.grf.LastError());
    BlockContainer copy;
    if (!copy.LoadFromMemory(current.data(), current.size())) return fail(copy.LastError());
    if (!copy.FindBlock(".region")) return fail("the GRF file has no .region block");
    if (UnreadBlock(level, *copy.FindBlock(".region")))
        return fail("a block of the GRF file could not be read");
    if (const char* lost = ValuesNotKept(level)) return fail(lost);
    RebuildLevelBlocks(level, copy, false);
    std::vector<uint8_t> image = copy.SaveToMemory();
    if (image.empty()) return fail(copy.LastError());
    return image;
}

bool SaveLevelCommand(Session& session, const SaveOptions& options) {
    if (session.levelState != LevelState::Loaded) return false;
    const bool saved = SaveLevel(session, options);
    if (saved) {
        session.level.LevelModified = false;
        session.observers.LevelSaved(session.level);
    }
    return saved;
}

}  // namespace korvex
