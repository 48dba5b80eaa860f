/*
 * Records the identity, size and times of a file so that two moments can be compared, and words
 * the difference for a message. StampOf converts a stat result, StampOfFile obtains one by path,
 * and DescribeChange expects two stamps already found to differ.
 */
#include "level/FileStamp.h"

#include <sys/stat.h>

#include "ui/Log.h"

namespace korvex {

FileStamp StampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.known = true;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    stamp.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    stamp.changedSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
    stamp.changedNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
    return stamp;
}

FileStamp StampOfFile(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        FileStamp none;
        // Being known keeps this stamp unequal to a default one, which stands for a level that
        // came from no file.
        none.known = true;
        return none;
    }
    return StampOf(st);
}

std::string DescribeChange(const FileStamp& loaded, const FileStamp& now) {
    if (now.inode == 0 && now.device == 0) return "it is no longer there";
    if (loaded.device != now.device || loaded.inode != now.inode) return "it was replaced by another file";
    if (loaded.size != now.size)
        return FormatText("its size changed from %lld to %lld bytes", static_cast<long long>(loaded.size),
                          static_cast<long long>(now.size));
    // Also the answer for equal stamps, since the times are not compared here.
    return "it was modified";
}

}  // namespace korvex
