#include "db/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "db/sqlite.h"

namespace tamro::db {

namespace fs = std::filesystem;

static std::string tmp_name(const std::string& dest) { return dest + ".tmp-" + std::to_string(::getpid()); }

static AppError errno_error(const std::string& what, const std::string& path) {
    return io_error(what + " " + path + ": " + std::strerror(errno));
}

Status sync_path(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno_error("cannot open", path);
    int rc = ::fsync(fd);
    int saved = errno;
    ::close(fd);
    if (rc != 0) {
        errno = saved;
        return errno_error("cannot sync", path);
    }
    return {};
}

static Status finish_copy(const std::string& tmp, const std::string& dest) {
    if (auto st = sync_path(tmp); !st.ok()) {
        std::error_code ec;
        fs::remove(tmp, ec);
        return st;
    }
    std::error_code ec;
    fs::rename(tmp, dest, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return io_error("cannot rename " + tmp + " to " + dest + ": " + ec.message());
    }
    fs::path dir = fs::path(dest).parent_path();
    (void)sync_path(dir.empty() ? "." : dir.string());  // best effort: some filesystems refuse dir fsync
    return {};
}

static Status backup_into(sqlite3* src, const std::string& tmp) {
    std::error_code ec;
    fs::remove(tmp, ec);
    sqlite3* dst = nullptr;
    int rc = sqlite3_open_v2(tmp.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string m = dst ? sqlite3_errmsg(dst) : sqlite3_errstr(rc);
        sqlite3_close_v2(dst);
        return io_error("cannot create " + tmp + ": " + m);
    }
    sqlite3_backup* b = sqlite3_backup_init(dst, "main", src, "main");
    if (!b) {
        std::string m = sqlite3_errmsg(dst);
        sqlite3_close_v2(dst);
        fs::remove(tmp, ec);
        return io_error("cannot copy database to " + tmp + ": " + m);
    }
    rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    std::string m = rc == SQLITE_DONE ? "" : sqlite3_errstr(rc);
    // The copy is a standalone file: no journal left behind.
    if (rc == SQLITE_DONE) sqlite3_exec(dst, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    int crc = sqlite3_close_v2(dst);
    if (rc != SQLITE_DONE || crc != SQLITE_OK) {
        fs::remove(tmp, ec);
        return io_error("cannot copy database to " + tmp + ": " + (m.empty() ? sqlite3_errstr(crc) : m));
    }
    return {};
}

Status snapshot_to(sqlite3* conn, const std::string& dest_path) {
    std::string tmp = tmp_name(dest_path);
    TRY(backup_into(conn, tmp));
    return finish_copy(tmp, dest_path);
}

Status snapshot_file(const std::string& src_path, const std::string& dest_path) {
    sqlite3* src = nullptr;
    // Read-write so that a write-ahead log left by a process that never
    // closed is read (and its committed frames included in the copy).
    int rc = sqlite3_open_v2(src_path.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        std::string m = src ? sqlite3_errmsg(src) : sqlite3_errstr(rc);
        sqlite3_close_v2(src);
        return io_error("cannot open " + src_path + ": " + m);
    }
    sqlite3_busy_timeout(src, 5000);
    Status st = snapshot_to(src, dest_path);
    sqlite3_close_v2(src);
    return st;
}

Status copy_file_durable(const std::string& src, const std::string& dest) {
    std::string tmp = tmp_name(dest);
    std::error_code ec;
    fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return io_error("cannot copy " + src + " to " + dest + ": " + ec.message());
    }
    return finish_copy(tmp, dest);
}

}  // namespace tamro::db
