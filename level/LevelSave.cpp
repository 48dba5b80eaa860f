#include "level/LevelSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <unordered_set>
#include <vector>

#include "formats/BlockContainer.h"
#include "formats/FileIo.h"
#include "formats/ObjectRecords.h"
#include "level/LevelDatabase.h"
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

std::string ParentDirectory(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Object blocks' names may be longer than a model's name can hold: a model whose name is the
// block name cut to that length has not been renamed.
bool ModelKeepsBlockName(const std::string& blockName, const std::string& modelName) {
    if (blockName == modelName) return true;
    return blockName.size() > kModelNameMax && modelName.size() == kModelNameMax &&
           blockName.compare(0, kModelNameMax, modelName) == 0;
}

void SetWord0(Block& block, uint32_t value) {
    std::vector<uint8_t> data = block.Data();
    for (size_t i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
    block.SetData(std::move(data));
}

void RenameObjectBlocks(LevelDatabase& level) {
    for (const auto& model : level.models) {
        Block* block = level.grf.GetBlock(model->handle);
        // A removed mesh's block keeps its place in the table; it must not get a name again.
        if (!block || block->type != kObjectBlockType || block->Size() < kObjectBlockHeaderSize) continue;
        const std::string* current = block->BlockName();
        if (current && ModelKeepsBlockName(*current, model->name)) continue;
        block->RenameBlock(model->name);
        SetWord0(*block, block->NameId());
    }
}

// The records as they stand in the block before the rebuild, so that what the load changed
// only for display (flat terrain lowered, angles turned into a quaternion and back) is written
// as it was read.
struct OldRecords {
    std::vector<PlacementRecord> records;

    const PlacementRecord* Of(const Instance& instance) const {
        if (instance.regionIndex < 0 || static_cast<size_t>(instance.regionIndex) >= records.size())
            return nullptr;
        const PlacementRecord& record = records[static_cast<size_t>(instance.regionIndex)];
        return record.handle == instance.objectHandle ? &record : nullptr;
    }
};

constexpr int kTerrainCategory = 256;

PlacementRecord MakeRecord(LevelDatabase& level, const Instance& instance, const PlacementRecord* old,
                           bool valuesWritten, const std::unordered_set<const ValueNode*>& roots) {
    PlacementRecord record;
    record.handle = instance.objectHandle;
    uint32_t nameId = level.grf.IdOf(instance.name);
    if (nameId == kNoNameId) nameId = level.grf.InternName(instance.name);
    record.nameId = nameId;
    // Terrain objects cannot be moved in the editor; the load only lowers them for drawing.
    record.position = old && instance.category == kTerrainCategory ? old->position : instance.position;
    if (old && QuatFromEuler(old->rotation) == instance.rotation)
        record.rotation = old->rotation;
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
    if (level.instances.empty() && !region.Data().empty() && !ReadRegionBlock(region.Data()))
        return ".region";
    const Block* values = level.grf.FindBlock(".valuetable");
    if (values && level.valueTable.Roots().empty() && !values->Data().empty()) {
        ValueEntryList check;
        if (!check.Read(values->Data())) return ".valuetable";
    }
    return nullptr;
}

void ReportGrfFailure(Session& session, const std::string& grfPath, const std::string& why) {
    LogPrintf("\n *** grf.Save failed ***");
    DebugPrintf("\nSaving '%s' failed: %s", grfPath.c_str(), why.c_str());
    session.ui.ShowMessageBox("Could not save GRF file '" + grfPath + kReadOnlyHint, kCaptionError,
                              MessageButtons::Ok);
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

bool CanReplaceFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return false;
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
        if (::access(path.c_str(), W_OK) != 0) return false;
    } else if (errno != ENOENT) {
        return false;
    }
    return ::access(ParentDirectory(path).c_str(), W_OK | X_OK) == 0;
}

BackupResult CopyFileIfAbsent(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return BackupResult::AlreadyExists;
    if (::stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return BackupResult::Failed;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(from, bytes)) return BackupResult::Failed;
    const mode_t mode = st.st_mode & 07777;

    // Written in full under a temporary name, then linked to its name: link() fails instead of
    // replacing a file that appeared meanwhile.
    std::string tmp = to + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return BackupResult::Failed;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAllToFd(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    BackupResult result = BackupResult::Failed;
    if (ok) {
        if (::link(tmp.c_str(), to.c_str()) == 0) {
            result = BackupResult::Copied;
        } else if (errno == EEXIST) {
            result = BackupResult::AlreadyExists;
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            // A file system without hard links: create exclusively and write in place.
            const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (out >= 0) {
                bool written = WriteAllToFd(out, bytes.data(), bytes.size()) && ::fsync(out) == 0;
                written = ::close(out) == 0 && written;
                if (written)
                    result = BackupResult::Copied;
                else
                    ::unlink(to.c_str());
            } else if (errno == EEXIST) {
                result = BackupResult::AlreadyExists;
            }
        }
    }
    ::unlink(tmp.c_str());
    return result;
}

bool SaveLevel(Session& session) {
    LevelDatabase& level = session.level;
    UiServices& ui = session.ui;

    if (!level.loadedAllInsts) {
        ui.ShowMessageBox(kNotAllLoadedText, kCaptionLevelSave, MessageButtons::Ok);
        return false;
    }

    LogPrintf("\n\n    SaveLevel\n    =========");
    session.status.Flash("Saving level files...");
    ui.ShowMessageBox(kSavingText, kCaptionLevelSave, MessageButtons::Ok);

    const std::string grfPath = level.grfPath;
    const std::string scnPath = ScnPathFor(grfPath);

    // Everything that can stop the save is checked before any file or block is touched.
    Block* region = level.grf.FindBlock(".region");
    if (!region) {
        LogPrintf("\nNo .region block in the GRF file: nothing was saved");
        return false;
    }
    if (const char* unread = UnreadBlock(level, *region)) {
        LogPrintf("\n *** the %s block could not be read at load: nothing was saved ***", unread);
        ui.ShowMessageBox(
            std::string("Could not save level: the ") + unread + " block of GRF file '" + grfPath +
                "' could not be read when the level was loaded.\nSaving would lose its contents.",
            kCaptionLevelSave, MessageButtons::Ok);
        return false;
    }
    if (!CanReplaceFile(grfPath)) {
        ReportGrfFailure(session, grfPath, "the file or its directory is read-only");
        return false;
    }

    switch (CopyFileIfAbsent(grfPath, grfPath + ".orig")) {
        case BackupResult::Copied:
            LogPrintf("\n\nBacked up GRF file as: '%s.orig'", grfPath.c_str());
            break;
        case BackupResult::AlreadyExists:
            LogPrintf("\nBacked up GRF file already exists: '%s.orig'", grfPath.c_str());
            break;
        case BackupResult::Failed:
            LogPrintf("\n *** Could not back up GRF file as: '%s.orig' ***", grfPath.c_str());
            ui.ShowMessageBox("Could not back up GRF file '" + grfPath + "' as '" + grfPath +
                                  ".orig'\nThe level was not saved.",
                              kCaptionError, MessageButtons::Ok);
            return false;
    }

    // The .scn file is only written when it was backed up and read whole; otherwise it stays.
    std::string scnProblem;
    BlockContainer scn;
    if (scnPath.empty() || scnPath == grfPath) {
        scnProblem = "Could not find the SCN file of GRF file '" + grfPath + "'";
    } else {
        switch (CopyFileIfAbsent(scnPath, scnPath + ".orig")) {
            case BackupResult::Copied:
                LogPrintf("\nBacked up SCN file as: '%s'.orig", scnPath.c_str());
                break;
            case BackupResult::AlreadyExists:
                LogPrintf("\nBacked up SCN file already exists: '%s.orig'", scnPath.c_str());
                break;
            case BackupResult::Failed:
                LogPrintf("\n *** Could not back up SCN file as: '%s.orig' ***", scnPath.c_str());
                scnProblem = "Could not back up SCN file '" + scnPath + "' as '" + scnPath + ".orig'";
                break;
        }
        if (scnProblem.empty() && !scn.Load(scnPath)) {
            LogPrintf("\n *** scn.Load failed ***");
            scnProblem = "Could not read SCN file '" + scnPath + "'";
        }
    }

    // Values first: the records take the roots' new positions.
    const BlockHandle valueTableHandle = level.grf.FindHandle(".valuetable");
    Block* valueBlock = valueTableHandle == kNoBlockHandle ? nullptr : level.grf.GetBlock(valueTableHandle);
    const bool valuesWritten = valueBlock != nullptr;
    if (valuesWritten) {
        valueBlock->SetData(level.valueTable.WriteValueTable());
    } else {
        LogPrintf("\nNo .valuetable block in the GRF file: script values were not saved");
    }

    RenameObjectBlocks(level);

    OldRecords old;
    if (auto records = ReadRegionBlock(region->Data())) old.records = std::move(*records);
    std::unordered_set<const ValueNode*> roots;
    roots.reserve(level.valueTable.Roots().size());
    for (const auto& root : level.valueTable.Roots()) roots.insert(root.get());

    std::vector<PlacementRecord> records;
    records.reserve(level.instances.size());
    for (size_t i = 0; i < level.instances.size(); ++i) {
        Instance& instance = *level.instances[i];
        records.push_back(MakeRecord(level, instance, old.Of(instance), valuesWritten, roots));
        instance.regionIndex = static_cast<int>(i);
    }
    region->SetData(WriteRegionBlock(records, valueTableHandle));

    if (scnProblem.empty()) {
        for (uint32_t j = 0; j < scn.BlockCount(); ++j) {
            const std::string* name = scn.GetBlock(j)->BlockName();
            if (name && ScnBlockIsRebuilt(*name)) scn.RemoveBlock(j);
        }
    }

    LogPrintf("\nSaving GRF file: '%s'...", grfPath.c_str());
    if (!level.grf.Save(grfPath)) {
        ReportGrfFailure(session, grfPath, level.grf.LastError());
        return false;
    }
    LogPrintf(" done.");

    if (!scnProblem.empty()) {
        LogPrintf("\nSCN file not saved");
        ui.ShowMessageBox(scnProblem + "\nThe GRF file was saved; the SCN file was left as it was.",
                          kCaptionError, MessageButtons::Ok);
        return false;
    }
    LogPrintf("\nSaving SCN file: '%s'...", scnPath.c_str());
    if (CanReplaceFile(scnPath) && scn.Save(scnPath)) {
        LogPrintf(" done.");
        session.status.Flash("done.");
        return true;
    }
    LogPrintf("\n *** scn.Save failed ***");
    ui.ShowMessageBox("Could not save SCN file '" + scnPath + kReadOnlyHint, kCaptionError,
                      MessageButtons::Ok);
    return false;
}

bool SaveLevelCommand(Session& session) {
    if (session.levelState != LevelState::Loaded) return false;
    const bool saved = SaveLevel(session);
    if (saved) session.level.LevelModified = false;
    return saved;
}

}  // namespace korvex
