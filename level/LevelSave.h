#pragma once
// Writing the edited level back into its .grf and .scn files, each after a one-time ".orig"
// backup. Nothing is written when the level cannot be saved whole; a failed write leaves the
// old file as it was.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvex {

struct Session;
struct LevelDatabase;

// The .scn file beside a .grf file: the path with its last three characters replaced by
// "scn". Empty for a path too short to have them.
std::string ScnPathFor(const std::string& grfPath);

// Whether the save drops a .scn block of this name (the game rebuilds it): names that begin
// with a digit, "A" to "F", "T" or "P".
bool ScnBlockIsRebuilt(std::string_view name);

enum class BackupResult { Copied, AlreadyExists, Failed };

// Copies from to `to` unless `to` exists; the copy keeps the source's permission bits. The
// copy is complete before it appears under its name, and an existing `to` is never touched,
// even by a copy made at the same time by someone else.
// On failure *why (when given) says what failed.
BackupResult CopyFileIfAbsent(const std::string& from, const std::string& to, std::string* why = nullptr);

// Whether path can be replaced: a missing file in a writable directory, or a writable regular
// file (one without any write permission bit counts as read-only, also for the superuser).
// When it cannot, *why (when given) says why.
bool CanReplaceFile(const std::string& path, std::string* why = nullptr);

// What a save does when the .grf file is not the one the level was loaded from (another
// program, or another save of the same level, wrote it since): ask the user ("Save anyway?"),
// refuse, or replace it all the same.
enum class ChangedLevelFile { Ask, Refuse, Overwrite };

struct SaveOptions {
    ChangedLevelFile changedFile = ChangedLevelFile::Ask;
    // A line added to the refusal of a changed file, saying how to save anyway.
    std::string overwriteHint;
};

// Rebuilds the ".valuetable" and ".region" blocks, renames object blocks after their models,
// drops the .scn blocks the game rebuilds and writes both files. True when both were written.
// All or nothing: both files (found also under another letter case) are checked and backed up,
// both new files are written in full beside their targets (through symbolic links), and only
// then are both renamed over the old ones; any failure leaves every file as it was.
// The whole save holds an advisory lock (flock) on the .grf file, so saves of one level never
// overlap: a save finding it held is refused at once. Under the lock the .grf file is compared
// with the level's grfStamp (see SaveOptions); the .scn file is read afresh under it anyway.
bool SaveLevel(Session& session, const SaveOptions& options = {});

// The .grf file a save would write now, made in memory; the level and its files stay as they
// are. Empty (with *why) when the level cannot be written.
std::vector<uint8_t> EditedGrfImage(LevelDatabase& level, std::string* why = nullptr);

// The File menu command. Nothing (false) without a loaded level. The edit controller records a
// transform still being summed first, so that it does not count as a change made after the
// save. The level stays marked as modified unless the save succeeded.
bool SaveLevelCommand(Session& session, const SaveOptions& options = {});

}  // namespace korvex
