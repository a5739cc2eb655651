#include "db/read_only_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "util/user_words.h"

namespace tamro::db {

Result<Conn> open_read_only(const std::string& path, bool immutable) {
    sqlite3* h = nullptr;
    const std::string uri = file_uri(path) + (immutable ? "?immutable=1" : "?mode=ro");
    int rc = sqlite3_open_v2(uri.c_str(), &h, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        AppError e = db_error(h ? sqlite3_errmsg(h) : sqlite3_errstr(rc));
        sqlite3_close_v2(h);
        return e;
    }
    sqlite3_extended_result_codes(h, 1);
    return Conn(h);
}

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
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return 0;
    return errno;
}

struct ReadOnlyWords {
    std::string cause, remedy;
};

ReadOnlyWords read_only_words(const std::string& db_path) {
    namespace fs = std::filesystem;
    std::string name = fs::path(db_path).filename().string();
    if (name.empty()) name = "tamro.db";
    std::error_code ec;
    std::string folder = db_path.empty() ? std::string() : fs::absolute(db_path, ec).parent_path().string();
    const std::string copy = "copy the data folder to a place you may write to";
    switch (db_path.empty() ? ReadOnlyCause::File : read_only_cause(db_path)) {
        case ReadOnlyCause::Disk:
            return {"the data folder " + folder + " is on a read-only disk", "Copy the data folder to a place you may write to"};
        case ReadOnlyCause::Folder:
            return {"the data folder " + folder + " cannot be written", "Give the folder write permission (or " + copy + ")"};
        case ReadOnlyCause::LockFile:
            return {name + ".lock cannot be written", "Give the file write permission (or " + copy + ")"};
        case ReadOnlyCause::File:
        case ReadOnlyCause::None:
            break;
    }
    return {name + " cannot be written", "Give the file write permission (or " + copy + ")"};
}

constexpr const char* kReadOnlyRefused = "The store is read-only, so nothing was saved: ";

}  // namespace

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

bool is_read_only_store_message(const std::string& text) { return text.find(kReadOnlyRefused) != std::string::npos; }

}  // namespace tamro::db
