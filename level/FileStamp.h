#pragma once
// What a level's file was when it was read: its device, inode, size, modification time and
// status change time (which no program can set back, so that a file written within one clock
// tick into a reused inode, with its modification time set back, still differs). A
// save compares it with the file on the disk, so that it does not replace a version written
// meanwhile by another program (or another save of the same level) without asking.

#include <sys/types.h>

#include <cstdint>
#include <string>

struct stat;

namespace korvex {

struct FileStamp {
    bool known = false;  // false: nothing was read from a file (a level from memory)
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    int64_t changedSeconds = 0, changedNanoseconds = 0;

    bool operator==(const FileStamp& o) const {
        return known == o.known && device == o.device && inode == o.inode && size == o.size &&
               modifiedSeconds == o.modifiedSeconds && modifiedNanoseconds == o.modifiedNanoseconds &&
               changedSeconds == o.changedSeconds && changedNanoseconds == o.changedNanoseconds;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

FileStamp StampOf(const struct stat& st);
// The stamp of the file path names (through symbolic links); a known stamp of nothing (all
// zeros, which no file matches) when it cannot be read.
FileStamp StampOfFile(const std::string& path);

// What differs between the stamp taken at load and the file now, for a message: "it was
// replaced by another file", "its size changed from 10 to 12 bytes", "it was modified".
std::string DescribeChange(const FileStamp& loaded, const FileStamp& now);

}  // namespace korvex
