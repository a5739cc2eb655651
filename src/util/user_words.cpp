#include "util/user_words.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

namespace tamro {

bool errno_is_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

bool sqlite_is_disk_full(int rc) { return (rc & 0xff) == SQLITE_FULL; }

bool sqlite_is_read_only(int rc) { return (rc & 0xff) == SQLITE_READONLY; }

std::string file_reason(int err) {
    switch (err) {
        case ENOENT:
            return "the file or folder does not exist";
        case EACCES:
        case EPERM:
            return "permission denied: choose a place you may use";
        case EISDIR:
            return "that is a folder, not a file";
        case ENOTDIR:
            return "a part of the path is not a folder";
        case EROFS:
            return "the disk is read-only";
        case ENOSPC:
        case EDQUOT:
            return "the disk is full: free some space and try again";
        case ENAMETOOLONG:
            return "the name is too long: choose a shorter name or folder";
        case EIO:
            return "the disk reported an error";
        default: {
            std::string s = std::strerror(err);
            if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
                s[0] = static_cast<char>(s[0] - 'A' + 'a');
            return s;
        }
    }
}

bool is_disk_full(const AppError& e) { return e.kind == ErrorKind::Io && e.detail == kDiskFullMessage; }

AppError write_failure(const std::string& what, int err) {
    if (errno_is_disk_full(err)) return io_error(kDiskFullMessage);
    // A name longer than the system takes is the chooser's to shorten.
    if (err == ENAMETOOLONG) return validation(what + ": " + file_reason(err));
    return io_error(what + ": " + file_reason(err));
}

}  // namespace tamro
