#pragma once
// Whole-file reading and crash-safe whole-file writing.

#include <cstdint>
#include <string>
#include <vector>

namespace korvex {

// Reads the whole file into out. False when it cannot be opened or read (out is then empty).
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out);

// Writes all size bytes to the open descriptor (retrying short writes); false on an error.
bool WriteAllToFd(int fd, const uint8_t* data, size_t size);

// Writes bytes to a temporary file in the target's directory and renames it over the target
// only when every byte reached the disk. An existing target keeps its permission bits. On any
// failure the target is left as it was and the temporary file is removed.
bool WriteFileAtomically(const std::string& path, const uint8_t* data, size_t size);
inline bool WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFileAtomically(path, bytes.data(), bytes.size());
}

}  // namespace korvex
