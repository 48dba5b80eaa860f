#pragma once
// Recovery copies: while a level has unsaved changes, the .grf file its save would write is
// kept in the user's state directory (never beside the level's files), so that a crash or a
// killed program loses at most a few actions. A clean save or close removes the copy; the next
// start offers to open the level from any copy whose program is no longer running.
//
// A copy is two files named after the level's .grf path and the writing process:
// "<key>.grf", the container, and "<key>.recovery", what it belongs to (written last, with the
// container's size and hash, so a copy interrupted while being written is never offered).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "level/LevelFiles.h"
#include "level/LevelObserver.h"
#include "level/LoadOptions.h"

namespace korvex {

struct Session;

// $XDG_STATE_HOME/korvex, else $HOME/.local/state/korvex; empty when neither is set (no copies
// are kept then).
std::string RecoveryDirectory();

struct RecoveryCopy {
    std::string manifestPath, grfCopyPath;
    LevelFileSet files;   // the level's own files
    LoadOptions options;  // of the load the edits were made on
    int64_t savedAt = 0;  // seconds since 1970
    int writerPid = 0;
};

// The copies in directory that no running program is keeping, newest first. A copy whose
// container does not match its description (cut short, changed) is left out.
std::vector<RecoveryCopy> FindRecoveryCopies(const std::string& directory);

// When the copy was written, in local time as "2026-12-22 11:29" (with seconds: ":05" more).
std::string SavedAtText(const RecoveryCopy& copy, bool withSeconds = false);

// Removes both files of the copy; false (with *why) when one stays.
bool RemoveRecoveryCopy(const RecoveryCopy& copy, std::string* why = nullptr);

// Asks about each copy in turn (newest first): Yes requests the load of the level with the
// copy's contents (the level then opens marked modified) and stops asking; No removes the
// copy; Cancel keeps it for the next start. True when a load was requested.
bool OfferRecovery(Session& session, const std::string& directory);

// Requests the load of the copy's level with the copy's contents; false (after a message) when
// the level's texture files are gone.
bool RequestRecoveryLoad(Session& session, const RecoveryCopy& copy);

// Keeps the recovery copy of the session's level: Tick (from the idle loop) writes it when it
// is due, the level's save and close remove it.
class RecoveryKeeper final : public LevelObserver {
public:
    static constexpr uint64_t kChangesPerCopy = 10;
    static constexpr double kSecondsPerCopy = 120.0;

    // now: a clock in seconds (steady, any origin).
    RecoveryKeeper(Session& session, std::string directory, std::function<double()> now);
    ~RecoveryKeeper() override;
    RecoveryKeeper(const RecoveryKeeper&) = delete;
    RecoveryKeeper& operator=(const RecoveryKeeper&) = delete;

    // Writes a copy when the level has changes the last copy lacks and either enough of them
    // have been made or the oldest of them is two minutes old (so copies are at most two
    // minutes apart). Removes the copy when the level is back at its saved state.
    void Tick();

    // The copy this program keeps now ("" when none).
    const std::string& CopyPath() const { return grfCopy_; }

    void LevelLoaded(const LevelDatabase& level) override;
    void LevelSaved(const LevelDatabase& level) override;
    void LevelClosing(const LevelDatabase& level) override;

private:
    bool Write();
    void RemoveAll();

    Session& session_;
    std::string directory_;
    std::function<double()> now_;
    const std::string bootId_, processStart_;  // this program's, for the copies' descriptions
    std::string grfCopy_, manifest_;                 // ours
    std::string adoptedGrf_, adoptedManifest_;       // the copy the level was opened from
    uint64_t writtenChanges_ = 0;                    // the change count the copy holds
    bool pending_ = false;                           // changes newer than the copy
    double pendingSince_ = 0.0;
    bool failureLogged_ = false;
};

}  // namespace korvex
