/*
 * Maps errno values and SQLite result codes to the program's user-facing errors. The SQLite tests
 * mask to the low byte, so extended codes count as their primary code. store_damaged builds the
 * damaged-store message and names the latest backup through a finder registered at start.
 * is_store_damaged and is_disk_full recognise these errors by their kind and text.
 */
#include "util/user_words.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tamro {

bool errno_is_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

// Masking with 0xff drops the extended part of an SQLite code and keeps its primary code, so every
// extended SQLITE_FULL code matches too.
bool sqlite_is_disk_full(int rc) { return (rc & 0xff) == SQLITE_FULL; }

bool sqlite_is_read_only(int rc) { return (rc & 0xff) == SQLITE_READONLY; }

bool sqlite_is_damaged(int rc) { return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB; }

namespace {
// Read and written atomically. It is null until set, and while it is null the message says no
// backup is on record.
std::atomic<LatestBackupFinder> g_latest_backup{nullptr};
}

void set_latest_backup_finder(LatestBackupFinder finder) { g_latest_backup.store(finder); }

AppError store_damaged(const std::string& db_path, bool at_start) {
    namespace fs = std::filesystem;
    const fs::path path(db_path);
    std::string file = path.filename().string();
    // A path with no file-name part, such as an empty one or one ending in a separator, still gets
    // a name for the restore steps.
    if (file.empty()) file = "tamro.db";
    std::string text = std::string(kStoreDamagedOpening) + " Save nothing more: restore the latest backup. ";
    text += at_start ? "Copy it into the data folder under the name "
                     : "Choose it under Settings → Backup & restore, or, with Tamro closed, copy it into the data "
                       "folder under the name ";
    text += file + ".restore-pending and start Tamro again (the damaged " + file + " is kept as a safety copy).";
    if (!db_path.empty()) {
        // A bare file name has an empty parent, so "." stands for the working folder.
        const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
        text += " Data folder: " + folder + ".";
        const LatestBackupFinder find = g_latest_backup.load();
        const std::string latest = find ? find(folder) : std::string();
        if (!latest.empty()) text += " Latest backup made with Tamro: " + latest + ".";
        else text += " No backup made with Tamro is on record.";
        text += " Tamro's own safety copies are the " + file + ".bak-* files in the data folder.";
    }
    return db_error(std::move(text));
}

bool is_store_damaged(const AppError& e) {
    // rfind at position 0 is a starts-with test: the detail must begin with the opening, not
    // merely contain it.
    return e.kind == ErrorKind::Db && e.detail.rfind(kStoreDamagedOpening, 0) == 0;
}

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
            // Lower-cases only the first letter, and only when the second letter is not a capital,
            // so a text such as "Broken pipe" becomes "broken pipe" while an all-caps start is
            // left as it is.
            if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z' && !(s.size() > 1 && s[1] >= 'A' && s[1] <= 'Z'))
                s[0] = static_cast<char>(s[0] - 'A' + 'a');
            return s;
        }
    }
}

// Only the bare kDiskFullMessage that write_failure returns counts; an Io error with any other
// detail does not.
bool is_disk_full(const AppError& e) { return e.kind == ErrorKind::Io && e.detail == kDiskFullMessage; }

AppError write_failure(const std::string& what, int err) {
    // Disk full drops `what`, so the detail is exactly the text is_disk_full compares against.
    if (errno_is_disk_full(err)) return io_error(kDiskFullMessage);
    // A name longer than the system takes is the chooser's to shorten.
    if (err == ENAMETOOLONG) return validation(what + ": " + file_reason(err));
    return io_error(what + ": " + file_reason(err));
}

}  // namespace tamro
