/*
 * Puts an export's files on disk in phases: WriteExportFiles checks every target against the keep
 * list, prepares every replacement, and only then commits them, so a failure in the first two
 * phases returns before any Commit. LevelFilesToKeep builds such a list from the level's paths,
 * and ExportGltf tests its single path against it. The folder helpers work on path text alone.
 */
#include "export/ExportFiles.h"

#include <memory>
#include <set>

#include "formats/FileIo.h"
#include "level/LevelDatabase.h"
#include "level/LevelSave.h"
#include "ui/Log.h"

namespace korvex {

std::vector<std::string> LevelFilesToKeep(const LevelDatabase& level) {
    std::vector<std::string> files = {level.grfPath, level.pidPath, level.swpPath, level.grfContentsFrom};
    const std::string scn = ScnPathFor(level.grfPath);
    files.push_back(scn);
    // An empty path would otherwise add a bare ".orig" to the list.
    if (!level.grfPath.empty()) files.push_back(level.grfPath + ".orig");
    if (!scn.empty()) files.push_back(scn + ".orig");
    return files;
}

bool WriteExportFiles(const std::vector<ExportFile>& files, std::string* error,
                      const std::vector<std::string>& keep) {
    for (const ExportFile& f : files) {
        const std::string kept = SameFileIn(f.path, keep);
        if (!kept.empty()) {
            if (error)
                *error = FormatText("could not write '%s': it is the same file as '%s', a file of the level",
                                    f.path.c_str(), kept.c_str());
            return false;
        }
    }
    // Stays parallel to files, as the first failure returns: prepared[i] belongs to files[i],
    // which the commit errors rely on.
    std::vector<std::unique_ptr<FileReplacement>> prepared;
    for (const ExportFile& f : files) {
        auto replacement = std::make_unique<FileReplacement>();
        if (!replacement->Prepare(f.path, f.bytes.data(), f.bytes.size())) {
            if (error)
                *error = FormatText("could not write '%s': %s", f.path.c_str(), replacement->Error().c_str());
            return false;  // the temporaries written so far go with their owners
        }
        prepared.push_back(std::move(replacement));
    }
    // With three files the order is 1, 2, 0; with one it is just 0. With none the body never runs,
    // so the modulo cannot divide by zero.
    for (size_t n = 1; n <= prepared.size(); ++n) {
        const size_t i = n % prepared.size();  // 1, 2, ..., the first last
        if (!prepared[i]->Commit()) {
            if (error)
                *error = FormatText("could not write '%s': %s", files[i].path.c_str(),
                                    prepared[i]->Error().c_str());
            return false;
        }
    }
    // Each directory is synced once, after all renames into it.
    std::set<std::string> synced;
    for (const auto& file : prepared)
        if (synced.insert(DirectoryPart(file->Target())).second) file->SyncDirectory();
    return true;
}

std::string DirectoryPartOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    // "maps/a.grf" gives "maps/", and "/a.grf" gives "/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExportDialogFolder(const LevelDatabase& level, const std::string& recent,
                               const std::string& unset) {
    const std::string folder = DirectoryPartOf(recent);
    return recent == unset || folder.empty() ? DirectoryPartOf(level.grfPath) : folder;
}

}  // namespace korvex
