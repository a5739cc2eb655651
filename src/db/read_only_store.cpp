/*
 * Opens a store only to be read, and works out and words why the store cannot be written.
 * read_only_cause tries write access on the folder, the lock file and the database file, in that
 * order, and counts EROFS as the whole disk. read_only_words starts from that first cause, checks
 * the later ones itself, and builds the cause and the remedy that read_only_store_message and
 * read_only_store_notice wrap in their fixed wording. is_read_only_store_message recognises the
 * message by its fixed opening.
 */
#include "db/read_only_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "util/user_words.h"

namespace tamro::db {

// On a failed open SQLite may still hand back a handle, so its message is read before the handle
// is closed; with no handle, the result code's own text is used.
Result<Conn> open_read_only(const std::string& path, bool immutable) {
    sqlite3* h = nullptr;
    // Without immutable, mode=ro opens read-only but still takes SQLite's usual locks and reads
    // its companion files.
    const std::string uri = file_uri(path) + (immutable ? "?immutable=1" : "?mode=ro");
    int rc = sqlite3_open_v2(uri.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        AppError e = db_error(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
        sqlite3_close_v2(h);
        return e;
    }
    // Extended result codes are turned on, so errors from this connection carry SQLite's finer
    // codes.
    sqlite3_extended_result_codes(h, 1);
    return Conn(h);
}

// Escapes only '%', '?' and '#', which would otherwise start an escape, the query or a fragment:
// /data/a#1.db becomes file:/data/a%231.db. Bytes are taken as unsigned char, so UTF-8 passes
// through unchanged. If absolute() fails it yields an empty path, and the URI is just "file:".
std::string file_uri(const std::string& path) {
    std::error_code ec;
    std::string uri = "file:";
    for (unsigned char ch : std::filesystem::absolute(path, ec).string()) {
        if (ch == '%' || ch == '?' || ch == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", ch);
            uri += hex;
        } else {
            uri += static_cast<char>(ch);
        }
    }
    return uri;
}

namespace {

// 0 when this process may write `path`, else why not (errno).
int write_refused(const std::string& path) {
    // AT_EACCESS checks with the effective ids, as an open would. The errno is returned so that
    // callers can tell EROFS from a permission refusal.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
    return errno;
}

struct ReadOnlyWords {
    std::string cause, remedy;
};

// Every file of the store this process may not write, named at once: the
// folder, the lock file and the database file each stop a write of their
// own, so naming only the first would leave the owner to find the next at
// the next start. A read-only disk is the one cause that stands for all.
ReadOnlyWords read_only_words(const std::string& db_path) {
    namespace fs = std::filesystem;
    // With no file name in the path, the words fall back to tamro.db.
    std::string name = fs::path(db_path).filename().string();
    if (name.empty()) name = "tamro.db";
    std::error_code ec;
    std::string folder = db_path.empty() ? std::string() : fs::absolute(db_path, ec).parent_path().string();
    const std::string copy = "copy the data folder to a place you may write to";
    // With no path, the database file is taken as the cause, so the words name just the file.
    const ReadOnlyCause first = db_path.empty() ? ReadOnlyCause::File : read_only_cause(db_path);
    if (first == ReadOnlyCause::Disk)
        return {"the data folder " + folder + " is on a read-only disk", "Copy the data folder to a place you may write to"};
    // The causes after the first one, looked at on their own.
    const bool folder_refused = first == ReadOnlyCause::Folder;
    // Only the causes after the first need a look. A folder cause leads to checking the lock file
    // and the database file, and a lock-file cause to checking the database file. A file cause has
    // nothing after it.
    bool lock_refused = first == ReadOnlyCause::LockFile, file_refused = first == ReadOnlyCause::File;
    if (folder_refused) {
        // The lock file counts only when it exists. A missing database file (ENOENT) is not a
        // refusal.
        if (fs::exists(db_path + ".lock", ec) && write_refused(db_path + ".lock")) lock_refused = true;
        if (int err = write_refused(db_path); err != 0 && err != ENOENT) file_refused = true;
    } else if (lock_refused) {
        if (int err = write_refused(db_path); err != 0 && err != ENOENT) file_refused = true;
    }
    std::vector<std::string> files;
    if (lock_refused) files.push_back(name + ".lock");
    // The database file is also named when neither the folder nor the lock file was refused, so
    // the words always name at least one thing.
    if (file_refused || (!folder_refused && !lock_refused)) files.push_back(name);
    std::string named = folder_refused ? "the data folder " + folder : std::string();
    for (size_t i = 0; i < files.size(); ++i)
        named += (named.empty() ? "" : i + 1 == files.size() ? " and " : ", ") + files[i];
    // The remedy's object follows what was named: the folder alone gives "the folder", and the
    // lock file and the database file give "the files".
    const std::string what = !folder_refused ? (files.size() > 1 ? "the files" : "the file")
                             : files.empty()  ? "the folder"
                             : files.size() > 1 ? "the folder and the files"
                                                : "the folder and the file";
    return {named + " cannot be written", "Give " + what + " write permission (or " + copy + ")"};
}

// is_read_only_store_message finds the message by this opening, so it must stay the message's
// prefix.
constexpr const char* kReadOnlyRefused = "The store is read-only, so nothing was saved: ";

}  // namespace

// Returns on the first refusal in the order folder, lock file, database file, with EROFS at any
// step meaning the disk. An empty folder, as when absolute() fails, is checked as ".".
ReadOnlyCause read_only_cause(const std::string& db_path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path folder = fs::absolute(db_path, ec).parent_path();
    if (int err = write_refused(folder.empty() ? "." : folder.string()))
        return err == EROFS ? ReadOnlyCause::Disk : ReadOnlyCause::Folder;
    const std::string lock = db_path + ".lock";
    if (fs::exists(lock, ec))
        if (int err = write_refused(lock)) return err == EROFS ? ReadOnlyCause::Disk : ReadOnlyCause::LockFile;
    if (int err = write_refused(db_path); err != 0 && err != ENOENT)
        return err == EROFS ? ReadOnlyCause::Disk : ReadOnlyCause::File;
    return ReadOnlyCause::None;
}

std::string read_only_store_message(const std::string& db_path) {
    ReadOnlyWords w = read_only_words(db_path);
    return kReadOnlyRefused + w.cause + ". " + w.remedy + " and start Tamro again";
}

std::string read_only_store_notice(const std::string& db_path) {
    ReadOnlyWords w = read_only_words(db_path);
    return "The store is read-only: " + w.cause + ", so Tamro can show what it holds but cannot save anything. " +
           w.remedy + " and start Tamro again";
}

// Matches the opening anywhere in the text, so the message still counts when it is wrapped in
// other words.
bool is_read_only_store_message(const std::string& text) { return text.find(kReadOnlyRefused) != std::string::npos; }

}  // namespace tamro::db
