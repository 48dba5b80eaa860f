#pragma once
// Writing the files of one export together: all of them or none.

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

struct LevelDatabase;

// One file of an export, made in memory.
struct ExportFile {
    std::string path;
    std::vector<uint8_t> bytes;
};

// The files of the level that no export may replace: those the load reads (.grf, or the
// recovery copy it was read from, .pid, .swp), the .scn and the .orig backups of a save.
std::vector<std::string> LevelFilesToKeep(const LevelDatabase& level);

// Writes every file to a temporary beside its target, then puts them all in place, the first
// (the export's main file) last, so that an export stopped during the renames never leaves a
// new main file beside older companions. Before anything is written it refuses a file that
// is the same file as one of keep (links followed) and anything the write cannot replace.
// When any file cannot be written, none is replaced and *error names that file and the reason.
bool WriteExportFiles(const std::vector<ExportFile>& files, std::string* error,
                      const std::vector<std::string>& keep = {});

// The directory part of a path, its last "/" included; empty for a bare file name.
std::string DirectoryPartOf(const std::string& path);

// The folder an export's save dialog opens in: that of the last file exported (recent, the
// setting's path), else, before the first export (recent still unset, or naming no folder),
// the level's own folder.
std::string ExportDialogFolder(const LevelDatabase& level, const std::string& recent,
                               const std::string& unset);

}  // namespace korvex
