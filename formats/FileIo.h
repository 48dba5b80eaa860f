#pragma once
// Whole-file reading and crash-safe whole-file writing.

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

// Opens an existing file for reading without blocking on it (a FIFO or a device would hang the
// open or the read), and refuses anything that is not a regular file. The descriptor, or -1
// with the reason in *why ("cannot open the file for reading (No such file or directory)",
// "not a regular file (a FIFO)").
int OpenRegularFileForReading(const std::string& path, std::string* why);

// The directory of path: what comes before its last "/" ("." without one, "/" for the root).
std::string DirectoryPart(const std::string& path);

// Reads the whole file into out, in one buffer of the size the file has when opened and never
// more: a file that grows meanwhile is read up to that size. False when it cannot be opened or
// read, is not a regular file or does not fit into memory (out is then empty and *why, when
// given, says why).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string* why = nullptr);

// Writes all size bytes to the open descriptor (retrying short writes); false on an error.
bool WriteAllToFd(int fd, const uint8_t* data, size_t size);

// The file a write to path replaces: the final target when path is a symbolic link (so that
// the link stays and points at the new bytes), else path itself. Empty, with *why, for a
// link that leads nowhere or in a loop.
std::string ReplacementTarget(const std::string& path, std::string* why);

// The temporaries of our writes are named .korvex-<hash of the file's name>-<process id>-XXXXXX,
// beside the file they replace: short, so that a file of any valid name can be written.
// Removes those of `path` (and of path + ".orig") that a process no longer running left
// behind, a save or export killed before its rename (also under the longer names
// <file>.korvex-save.<process id>.XXXXXX of earlier versions).
void RemoveStaleTemporaries(const std::string& path);
// The mkstemp template of such a temporary file for path, of this process unless processId
// is given.
std::string TemporaryNameTemplate(const std::string& path, long processId = 0);

// The first of files that is the same file as path (device and inode, links followed), or
// empty when none is or path does not exist.
std::string SameFileIn(const std::string& path, const std::vector<std::string>& files);

// A new version of one file, written in full to a temporary file beside its target and
// flushed to the disk, that replaces the target only on Commit. Destroyed uncommitted, it
// removes its temporary file and the target stays as it was.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Writes the temporary file (an existing target's permission bits kept), after removing
    // the target's stale temporaries. False, with the reason in Error() and nothing left
    // behind, when it cannot be written whole or the target is there but is not a regular
    // file (a directory, a FIFO, a device).
    bool Prepare(const std::string& path, const uint8_t* data, size_t size);
    // Renames the temporary file over the target. False, with Error(), when that fails.
    bool Commit();
    // Flushes the target's directory, so that the rename itself survives a power loss.
    void SyncDirectory() const;

    const std::string& Target() const { return target_; }
    const std::string& Error() const { return error_; }

private:
    std::string target_, temporary_, error_;
};

// Writes bytes to a temporary file in the target's directory and renames it over the target
// only when every byte reached the disk. An existing target keeps its permission bits; a
// symbolic link stays and its target is replaced; anything but a regular file is refused. On
// any failure the target is left as it
// was, the temporary file is removed and *why (when given) says what failed.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size,
                         std::string* why = nullptr);
inline bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                std::string* why = nullptr) {
    return WriteFileAtomically(path, bytes.data(), bytes.size(), why);
}

}  // namespace korvex
