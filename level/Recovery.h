#pragma once
// Recovery copies: while a level has unsaved changes, the .grf file its save would write is
// kept in the user's state directory (never beside the level's files), so that a crash or a
// killed program loses at most a few actions. A clean save or close removes the copy; the next
// start offers to open the level from any copy whose program is no longer running.
//
// A copy is two files named after the level's .grf path and the writing process:
// "<key>.grf", the container, and "<key>.recovery", what it belongs to (written last, with the
// container's size and hash, so a copy interrupted while being written is never offered).
//
// The state directory is used only when it is a real directory of the user that nobody else
// may write in, and only regular files of the user in it are read; nothing in it is reached
// through a symbolic link, and files are created new there and renamed into place.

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

// A copy's description, the text of its ".recovery" file: one "name=value" line per field
// after the first line "korvex-recovery 1".
struct RecoveryDescription {
    std::string copy;      // the container's file name in the same directory
    LevelFileSet files;    // the level's own files
    uint64_t grfSize = 0;  // the container's size and hash
    std::string grfHash;
    int64_t savedAt = 0;  // seconds since 1970
    // The program that keeps it, told from a later one of the same number by its start time
    // and the boot.
    int writerPid = 0;
    std::string writerStart, bootId;
    LoadOptions options;  // of the load the edits were made on
};

std::string RecoveryDescriptionText(const RecoveryDescription& description);
// Reads a description, every field checked against what the writer can write (a missing load
// option keeps its default). False, with the reason in *why, for anything else.
bool ParseRecoveryDescription(const std::string& text, RecoveryDescription& out, std::string* why);
// The grfHash of a container.
std::string RecoveryCopyHash(const uint8_t* data, size_t size);

struct RecoveryCopy {
    std::string manifestPath, grfCopyPath;
    LevelFileSet files;   // the level's own files
    LoadOptions options;  // of the load the edits were made on
    int64_t savedAt = 0;  // seconds since 1970
    int writerPid = 0;
};

// True when directory is safe to keep copies in, or does not exist; else false with *why.
bool CheckRecoveryDirectory(const std::string& directory, std::string* why);

// The copies in directory that no running program is keeping, newest first. What is not used
// gets one line in *refused (when given): a directory that is not safe to use (then nothing
// is), a file that is a link, not a regular file or not the user's, a description that does
// not read, a container that does not match its description (cut short, changed; its size is
// compared before it is read). Removes what writes of programs no longer running left half
// done.
std::vector<RecoveryCopy> FindRecoveryCopies(const std::string& directory,
                                             std::vector<std::string>* refused = nullptr);

// When the copy was written, in local time as "2026-12-22 11:29" (with seconds: ":05" more).
std::string SavedAtText(const RecoveryCopy& copy, bool withSeconds = false);

// Removes both files of the copy (never what a link in their place points to); false (with
// *why) when one stays or the directory is not safe to use.
bool RemoveRecoveryCopy(const RecoveryCopy& copy, std::string* why = nullptr);

// Asks about each copy in turn (newest first): Yes requests the load of the level with the
// copy's contents (the level then opens marked modified) and stops asking; No removes the
// copy; Cancel keeps it for the next start. True when a load was requested. What is not used
// is noted in the log, a line each.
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
    // Writes a copy at once when the level has changes the last copy lacks (before the end
    // signal's save prompt, which a logout's SIGKILL may cut short). True when the copy
    // holds every change.
    bool WriteNow();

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
    const std::string bootId_, processStart_;   // this program's, for the copies' descriptions
    std::string grfCopy_, manifest_;            // ours
    std::string adoptedGrf_, adoptedManifest_;  // the copy the level was opened from
    uint64_t writtenChanges_ = 0;               // the change count the copy holds
    bool pending_ = false;                      // changes newer than the copy
    double pendingSince_ = 0.0;
    bool failureLogged_ = false;
};

}  // namespace korvex
