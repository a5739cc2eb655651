/*
 * Makes backups of the store database, lists them and stages restores from them. A manual backup
 * is written with VACUUM INTO under a temporary name, synced and renamed into place, and
 * record_manual_backup keeps its path in a JSON index in the data folder. The listing merges that
 * index with copy files found in the folder, drops duplicates by file identity and sorts newest
 * first. A restore is staged by copying the chosen file privately, checking the copy against this
 * build's migration history, and only then renaming it to the staged name that
 * read_pending_restore reports. A refused restore is recorded in a separate file until it is
 * dismissed.
 */
#include "domain/core/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "db/files.h"
#include "db/migrations.h"
#include "db/sqlite.h"
#include "util/input_limits.h"
#include "util/log.h"
#include "util/private_files.h"
#include "util/user_words.h"
#include "util/time.h"

namespace tamro {

namespace fs = std::filesystem;

static constexpr const char* kTarget = "tamro_lib::commands::backup";
static constexpr const char* kDbFileName = "tamro.db";

void to_json(Json& j, const BackupEntry& e) {
    JsonObjectWriter(j, 6)
        .add("path", e.path)
        .add("filename", e.filename)
        .add("size_bytes", e.size_bytes)
        .add("created_at", e.created_at)
        .add("source", e.source)
        .add("exists", e.exists);
}

void to_json(Json& j, const PendingRestore& p) {
    JsonObjectWriter w(j, 3);
    w.add("source", p.source).add("size_bytes", p.size_bytes);
    // waiting is written only when it is set, so the key is absent rather than null otherwise.
    if (p.waiting) w.add("waiting", *p.waiting);
}

// ---- time forms -----------------------------------------------------------------

static std::string listing_time(std::chrono::system_clock::time_point t) {
    // Keeps the first ten characters (the date) and the eight after the T (hours to seconds),
    // dropping the milliseconds and the Z.
    std::string ts = format_timestamp(t);  // 2026-04-30T05:21:00.000Z
    return ts.substr(0, 10) + " " + ts.substr(11, 8) + " UTC";
}

// Accepts only the two forms this file writes and returns milliseconds since the Unix epoch. The
// 24-character row stamp is told apart from the 23-character listing form by its length and by the
// T, dot and Z at fixed places.
std::optional<int64_t> parse_backup_time(const std::string& text) {
    // 2026-04-30T05:21:00.000Z (24) or 2026-04-30 05:21:00 UTC (23)
    const bool row_stamp = text.size() == 24 && text[10] == 'T' && text[19] == '.' && text[23] == 'Z';
    const bool listing = text.size() == 23 && text[10] == ' ' && text.compare(19, 4, " UTC") == 0;
    if (!row_stamp && !listing) return std::nullopt;
    // The separators are checked first, so num only ever reads the digit positions.
    if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
    auto num = [&](size_t from, size_t n, int& out) {
        out = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    // ms stays 0 for the listing form, which carries no fraction of a second.
    int y, mo, d, h, mi, s, ms = 0;
    if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, s))
        return std::nullopt;
    if (row_stamp && !num(20, 3, ms)) return std::nullopt;
    using namespace std::chrono;
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // year_month_day::ok rejects impossible days such as a 31st of a thirty-day month. A seconds
    // field of 60 is accepted and simply rolls into the next minute.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    // sys_days counts days from the epoch in UTC. For example, one and a half seconds after
    // midnight on the epoch day gives 1500.
    auto t = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
    return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

std::string default_backup_name() { return "tamro-" + utc_file_stamp() + ".db"; }

// ---- the index -----------------------------------------------------------------

static std::string index_path(const std::string& data_dir) { return (fs::path(data_dir) / kBackupIndexFile).string(); }

// Takes an entry either as an object with string path and created_at, or as a two-string array
// holding path then created_at. Any other shape gives nullopt so that the reader skips that entry.
static std::optional<IndexEntry> entry_from_json(const Json& j) {
    if (j.is_object()) {
        auto p = j.find("path");
        auto c = j.find("created_at");
        if (p == j.end() || c == j.end() || !p->is_string() || !c->is_string()) return std::nullopt;
        return IndexEntry{p->get<std::string>(), c->get<std::string>()};
    }
    if (j.is_array() && j.size() == 2 && j[0].is_string() && j[1].is_string())
        return IndexEntry{j[0].get<std::string>(), j[1].get<std::string>()};
    return std::nullopt;
}

// Never fails. A missing file gives an empty index with unreadable left false. A file that cannot
// be read or parsed, or that has no entries array, also gives an empty index, but with unreadable
// set. Entries of the wrong shape are skipped one by one.
BackupIndex read_backup_index(const std::string& data_dir, bool* unreadable) {
    if (unreadable) *unreadable = false;
    BackupIndex index;
    const std::string path = index_path(data_dir);
    // Read only when it is a regular file: a FIFO in its place would hold
    // every start and every listing.
    Result<std::optional<std::string>> text = db::read_own_file(path);
    if (text.ok() && !*text) return index;
    if (!text.ok()) log::warn(kTarget, "the backup index cannot be read", {{"e", text.error().detail}});
    // Parsing with exceptions off yields a discarded value on bad JSON. A discarded value is
    // neither object nor array, so it falls to the unreadable case below.
    Json j = text.ok() ? Json::parse(**text, nullptr, false) : Json(Json::value_t::discarded);

    const Json* entries = nullptr;
    // Two layouts are read: an object with an entries key, or a one-element array that wraps the
    // entries array.
    if (j.is_object() && j.contains("entries")) entries = &j["entries"];
    else if (j.is_array() && j.size() == 1) entries = &j[0];
    if (!entries || !entries->is_array()) {
        if (unreadable) *unreadable = true;
        return index;
    }
    for (const auto& e : *entries) {
        if (auto ie = entry_from_json(e)) index.entries.push_back(std::move(*ie));
    }
    return index;
}

// Always writes the object layout, entries holding objects with path and created_at, indented by
// two spaces; read_backup_index reads it back through its first branch.
std::string write_backup_index(const BackupIndex& index) {
    Json arr = Json::array();
    for (const auto& e : index.entries) {
        Json o = Json::object();
        o["path"] = e.path;
        o["created_at"] = e.created_at;
        arr.push_back(std::move(o));
    }
    Json root = Json::object();
    root["entries"] = std::move(arr);
    // A path need not be UTF-8 on Linux; such bytes are written replaced
    // rather than failing the whole index.
    return root.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Puts path_text at the front of the index, replacing any earlier entry with exactly the same
// text. It keeps at most kBackupIndexMax entries, so the oldest are cut from the end. Paths are
// compared as text, so two spellings of one file stay as two entries.
Status record_manual_backup(const std::string& data_dir, const std::string& path_text, const std::string& created_at) {
    bool unreadable = false;
    BackupIndex index = read_backup_index(data_dir, &unreadable);
    const std::string path = index_path(data_dir);
    if (unreadable) {
        // Kept for the owner to look at; a fresh index takes its place.
        const std::string aside = path + ".unreadable-" + utc_file_stamp();
        std::error_code ec;
        fs::rename(path, aside, ec);
        // If the move fails nothing is written, so an unreadable index is never overwritten in
        // place.
        if (ec) return io_error("cannot move the unreadable " + path + " aside: " + ec.message());
        log::warn(kTarget, "backup index was unreadable; kept aside", {{"aside", aside}});
    }
    std::erase_if(index.entries, [&](const IndexEntry& e) { return e.path == path_text; });
    index.entries.insert(index.entries.begin(), IndexEntry{path_text, created_at});
    if (index.entries.size() > kBackupIndexMax) index.entries.resize(kBackupIndexMax);
    (void)make_private_folders(data_dir);
    return db::write_own_file(path, write_backup_index(index));
}

// ---- create_backup ----------------------------------------------------------------

static bool is_write_failure(int rc) {
    // Masks an extended result code down to its primary code in the low eight bits, so every
    // SQLITE_IOERR_* variant counts as SQLITE_IOERR.
    switch (rc & 0xff) {
        case SQLITE_CANTOPEN:
        case SQLITE_IOERR:
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_FULL:
        case SQLITE_AUTH:
            return true;
        default:
            return false;
    }
}

// Whether `target` is a backup the index lists (and not the store itself).
static bool is_listed_backup(const std::string& data_dir, const std::string& db_path, const std::string& target) {
    std::error_code ec;
    // Only a regular file counts, and only when it is not the live database and some index entry
    // names it. Entries are compared by file identity, not by path text.
    if (!fs::is_regular_file(target, ec)) return false;
    if (fs::exists(db_path, ec) && fs::equivalent(target, db_path, ec)) return false;
    for (const auto& e : read_backup_index(data_dir).entries) {
        std::error_code eq;
        // eq is checked because equivalent reports false with an error when either path is
        // missing.
        if (fs::equivalent(e.path, target, eq) && !eq) return true;
    }
    return false;
}

// Checks the target in order: it must name a file, not be a folder, pass check_user_target, and be
// absent or empty. Only then does it write the copy. It does not update the index itself.
Result<BackupEntry> write_backup(sqlite3* conn, const std::string& target, const std::string& data_dir,
                                 const std::string& db_path) {
    const fs::path p(target);
    const std::string filename = p.filename().string();
    // filename() is empty for a path that ends in a separator, so a target such as backups/ is
    // refused here.
    if (filename.empty() || filename == "." || filename == "..")
        return validation("The backup target must name a file, not a folder: " + target);

    std::error_code ec;
    // ec is not checked: a failed status reads as not existing, and check_user_target and the
    // later steps decide.
    fs::file_status st = fs::status(p, ec);
    if (fs::exists(st)) {
        if (fs::is_directory(st)) return validation("The backup target is a folder, not a file: " + quoted_input(target));
    }
    if (Status guard = db::check_user_target(data_dir, db_path, target); !guard.ok()) {
        // An earlier backup is kept from being overwritten like the store's
        // own files, but the user is told what it is.
        if (is_listed_backup(data_dir, db_path, target))
            return validation("A backup already exists at " + quoted_input(target) +
                              "; choose another name (the existing backup was not changed)");
        return std::move(guard).error();
    }
    if (fs::exists(st)) {
        // An existing empty regular file may be replaced. Anything else is refused, including a
        // file whose size cannot be read. Non-regular files are given size 1 so that they always
        // count as occupied.
        uintmax_t size = fs::is_regular_file(st) ? fs::file_size(p, ec) : 1;
        if (ec || size > 0)
            return validation("A file already exists at " + quoted_input(target) +
                              "; choose another name (the existing file was not changed)");
    }
    const fs::path parent = p.parent_path();
    // An empty parent means a bare file name in the working folder, so there is nothing to create.
    if (!parent.empty() && !fs::exists(parent, ec)) {
        fs::create_directories(parent, ec);
        if (ec) return write_failure("The folder " + quoted_input(parent.string()) + " cannot be made", ec.value());
    }

    // What killed backups left (each a full-size copy), wherever they lie:
    // only copies this program recorded before writing them.
    for (const std::string& left : db::remove_dead_recorded_copies(data_dir))
        log::info(kTarget, "removed a copy left by a stopped process", {{"path", left}});

    // Written under a temporary name and renamed into place, so a backup
    // that stops half-way never carries the chosen name. The temporary file
    // is made empty and recorded before a byte is written (a file already at
    // that name is not this backup's and is left alone). A relative path is
    // given a "./" prefix so that a name such as "file:x.db" is not taken for
    // a URI by SQLite.
    db::RecordedCopy record;
    // The temporary name is the target plus .tmp- and this process id, so two processes running at
    // once don't share one. begin returns the path actually used.
    Result<std::string> began = record.begin(data_dir, target + ".tmp-" + std::to_string(::getpid()));
    if (!began.ok()) {
        if (is_disk_full(began.error())) return io_error(kDiskFullMessage);
        return io_error("The backup cannot be written to " + quoted_input(target) + ": choose a folder you may write to");
    }
    const std::string tmp = *began;
    const std::string tmp_sql = fs::path(tmp).is_relative() ? "./" + tmp : tmp;
    {
        // VACUUM INTO writes a consistent copy of the whole database from one read transaction
        // while the live connection stays open.
        TRY_ASSIGN(db::Stmt s, db::query(conn, "VACUUM INTO ?1", tmp_sql));
        Status ran = s.run();
        if (!ran.ok()) {
            // Read straight after the failure so the code belongs to this statement; it decides
            // between the disk-full, write-failure and raw messages.
            const int rc = sqlite3_extended_errcode(conn);
            // The half-written copy and any journal SQLite kept beside it.
            for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(tmp + suffix, ec);
            if (sqlite_is_disk_full(rc)) return io_error(kDiskFullMessage);
            if (is_write_failure(rc))
                return io_error("The backup cannot be written to " + quoted_input(target) +
                                ": choose a folder you may write to");
            return ran.error();
        }
    }
    // The copy is flushed before the rename so the chosen name never points at data still only in
    // cache; a failed flush removes the copy.
    if (Status synced = db::sync_path(tmp); !synced.ok()) {
        fs::remove(tmp, ec);
        return std::move(synced).error();
    }
    // An empty file already at the target is replaced by the rename. If the rename fails, the
    // temporary copy is removed.
    fs::rename(tmp, p, ec);
    if (ec) {
        std::error_code ec2;
        fs::remove(tmp, ec2);
        return write_failure("The backup cannot be written to " + quoted_input(target), ec.value());
    }
    (void)db::sync_path(parent.empty() ? "." : parent.string());

    uintmax_t size = fs::file_size(p, ec);
    if (ec) return io_error("cannot read the size of " + target + ": " + ec.message());
    log::info(kTarget, "backup created", {{"path", target}, {"size_bytes", std::to_string(size)}});
    // created_at is the current time in the row-stamp form that parse_backup_time reads, not a
    // time read from the file.
    return BackupEntry{target, filename, static_cast<uint64_t>(size), now_timestamp(), "manual", true};
}

// ---- list_backups ---------------------------------------------------------------

static bool is_copy_name(const std::string& name) {
    // Copies kept in the data folder are named tamro.db.bak-… . For example,
    // tamro.db.bak-prerestore-a counts, but tamro.db.bak-a-wal and tamro.db.bak-a.tmp-12 do not.
    const std::string prefix = std::string(kDbFileName) + ".bak-";
    if (!name.starts_with(prefix)) return false;
    // Companion files of a copy and half-written copies are not backups.
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (name.ends_with(suffix)) return false;
    return name.find(".tmp-") == std::string::npos;
}

static std::string identity_key(const std::string& path) {
    std::error_code ec;
    // Resolves the absolute path through any existing links. If that fails, it falls back to
    // folding . and .. as text, so the key is still usable.
    fs::path c = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? fs::path(path).lexically_normal().string() : c.string();
}

// Index entries go first, so when the de-duplication below meets one file twice, the manual entry
// is the one kept. Index entries whose file is gone stay listed, with exists set only for a
// regular file.
Result<std::vector<BackupEntry>> list_backup_entries(const std::string& data_dir) {
    if (data_dir.empty()) return internal("app data dir: could not resolve app data dir");
    std::vector<BackupEntry> out;
    std::error_code ec;

    for (const auto& ie : read_backup_index(data_dir).entries) {
        BackupEntry e;
        e.path = ie.path;
        e.filename = fs::path(ie.path).filename().string();
        if (e.filename.empty()) e.filename = ie.path;
        e.created_at = ie.created_at;
        e.source = "manual";
        if (fs::is_regular_file(ie.path, ec)) {
            uintmax_t size = fs::file_size(ie.path, ec);
            e.exists = true;
            // A size that cannot be read shows as 0 rather than hiding the entry.
            e.size_bytes = ec ? 0 : static_cast<uint64_t>(size);
        }
        out.push_back(std::move(e));
    }

    std::error_code dir_ec;
    fs::directory_iterator it(data_dir, dir_ec);
    // A missing or unreadable data folder is not an error; the listing then holds only the index
    // entries.
    if (!dir_ec) {
        for (const auto& de : it) {
            std::string name = de.path().filename().string();
            if (!is_copy_name(name)) continue;
            struct stat sb{};
            // stat follows links, so a link to a regular file is listed, while folders, devices
            // and broken links are skipped.
            if (::stat(de.path().c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
            BackupEntry e;
            e.path = de.path().string();
            e.filename = name;
            e.size_bytes = static_cast<uint64_t>(sb.st_size);
            e.source = name.find("prerestore") != std::string::npos ? "prerestore" : "auto";
            e.exists = true;
            // Only whole seconds of the modification time are used, which the listing form holds
            // exactly.
            auto mtime = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(sb.st_mtim.tv_sec)));
            e.created_at = listing_time(mtime);
            out.push_back(std::move(e));
        }
    }

    // One entry per file: a manual backup made into the data folder under a
    // copy's name is listed once, as manual.
    std::set<std::string> seen;
    // insert's second is false for a key already seen, so later duplicates are erased and the
    // first keeps its place.
    std::erase_if(out, [&](const BackupEntry& e) { return !seen.insert(identity_key(e.path)).second; });

    // Newest first by the time the texts stand for (the two forms differ
    // as text); entries without a readable time go last.
    std::vector<std::pair<std::optional<int64_t>, BackupEntry>> keyed;
    keyed.reserve(out.size());
    for (auto& e : out) keyed.emplace_back(parse_backup_time(e.created_at), std::move(e));
    // stable_sort keeps the earlier order among equal times and among entries with no time. A
    // timed entry always sorts before an untimed one.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first && b.first) return *a.first > *b.first;
        return a.first.has_value() && !b.first.has_value();
    });
    out.clear();
    for (auto& [t, e] : keyed) {
        // The cut comes after sorting, so the newest kBackupListMax entries are the ones kept.
        if (out.size() == kBackupListMax) break;
        out.push_back(std::move(e));
    }
    return out;
}

// ---- staged restore ---------------------------------------------------------------

static std::string staged_path(const std::string& data_dir) { return (fs::path(data_dir) / kStagedRestoreFile).string(); }

// Every table named in the schema, in sorted order, SQLite's own tables included when present.
static Result<std::set<std::string>> table_names(sqlite3* c) {
    TRY_ASSIGN(db::Stmt s, db::prepare(c, "SELECT name FROM sqlite_master WHERE type = 'table'"));
    std::set<std::string> out;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        out.insert(s.text(0));
    }
    return out;
}

// The tables this build's migrations create up to `version`, found by
// running them on an empty database in memory.
static Result<std::set<std::string>> expected_tables(int version) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Ownership is taken at once, so the handle is closed on every return, even when opening
    // failed.
    db::Conn mem(raw);
    if (rc != SQLITE_OK) return internal("cannot open a scratch database");
    for (const auto& m : db::program_migrations()) {
        // Migrations are run in their listed order, and the loop stops at the first one above
        // version.
        if (m.version > version) break;
        TRY(db::exec(mem.get(), m.sql));
    }
    return table_names(mem.get());
}

static std::string migration_label(int version, const std::string& name) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "V%04d", version);
    // For example, version 7 with name init gives V0007__init.
    return std::string(buf) + "__" + name;
}

static constexpr const char* kDamagedBackup =
    "The backup file is damaged or incomplete (cut short or changed since it was made) and cannot be restored";

// Whether the database at `path` is a whole, sound database of this
// program made by this build or an older one.
Status check_restorable(const std::string& path) {
    // Returns a Validation error at the first failed check. The file must open read-only and pass
    // quick_check, and hold at least one core table. Its refinery_schema_history must match this
    // build's migrations by name and checksum, with none missing up to its highest version. It
    // must also have every table those migrations create.
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    db::Conn conn(raw);
    if (rc != SQLITE_OK)
        return validation("This file cannot be opened as a Tamro backup");
    sqlite3* c = conn.get();

    {
        auto unreadable = [&](const AppError& e) {
            (void)e;  // the library's text stays out of the user's message
            // Only SQLITE_CORRUPT gets the damaged message; any other read failure says the file
            // is not a backup.
            if ((sqlite3_errcode(c) & 0xff) == SQLITE_CORRUPT)
                return validation(kDamagedBackup);
            return validation("This file is not a Tamro backup: it cannot be read as a database");
        };
        auto s = db::prepare(c, "PRAGMA quick_check");
        if (!s.ok()) return unreadable(s.error());
        auto row = s->step();
        if (!row.ok()) return unreadable(row.error());
        // quick_check yields the single row ok when it finds nothing; getting no row at all is
        // treated as damage too.
        if (!*row || s->text(0) != "ok") {
            // The check's own findings name pages and cells, over many lines:
            // kept in the log file, never on the user's screen.
            log::warn(kTarget, "a backup failed the integrity check",
                      {{"path", path}, log::file_only("check", *row ? s->text(0) : std::string("no result"))});
            return validation(kDamagedBackup);
        }
    }

    auto core = db::query_i64(c,
                              "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                              "('branches', 'bills', 'products', 'refinery_schema_history')");
    if (!core.ok()) return validation("This file cannot be read as a Tamro backup");
    // Any one of the four names is enough here; the history table is required separately below.
    if (*core == 0) return validation("This file doesn't look like a Tamro backup (no core tables).");

    auto tables = table_names(c);
    if (!tables.ok()) return validation("This file cannot be read as a Tamro backup");
    const char* no_history = "This file doesn't look like a complete Tamro backup (it has no migration history).";
    if (!tables->count("refinery_schema_history")) return validation(no_history);

    std::map<int, std::pair<std::string, std::string>> recorded;  // version -> (name, checksum)
    {
        auto s = db::prepare(c, "SELECT version, name, checksum FROM refinery_schema_history ORDER BY version");
        if (!s.ok()) return validation("This file cannot be read as a Tamro backup");
        for (;;) {
            auto row = s->step();
            if (!row.ok()) return validation("This file cannot be read as a Tamro backup");
            if (!*row) break;
            // version is the map key, so if a version repeats, the last row read wins.
            recorded[static_cast<int>(s->i64(0))] = {s->text(1), s->text(2)};
        }
    }
    if (recorded.empty()) return validation(no_history);

    const auto& program = db::program_migrations();
    // The last listed migration's version is taken as the newest this build knows.
    const int known = program.empty() ? 0 : program.back().version;
    const int highest = recorded.rbegin()->first;
    if (highest > known)
        return validation("This backup was made by a newer version of Tamro (schema V" + std::to_string(highest) +
                          "; this version knows up to V" + std::to_string(known) +
                          "). Install the newer version to restore it.");
    std::map<int, const db::Migration*> by_version;
    for (const auto& m : program) by_version[m.version] = &m;
    for (const auto& [v, nc] : recorded) {
        auto it = by_version.find(v);
        // The stored checksum is read as text and compared with the build's checksum printed in
        // decimal.
        if (it == by_version.end() || it->second->name != nc.first || std::to_string(it->second->checksum) != nc.second)
            return validation("This backup's schema does not match this version of Tamro (migration " +
                              migration_label(v, nc.first) + " differs).");
    }
    // Every migration of this build up to the backup's highest must be recorded, so a history with
    // a gap is refused.
    for (const auto& m : program) {
        if (m.version > highest) break;
        if (!recorded.count(m.version))
            return validation("This backup's schema history is incomplete (migration " +
                              migration_label(m.version, m.name) + " is missing).");
    }
    // The backup must hold at least the tables its own schema version implies; extra tables are
    // allowed.
    TRY_ASSIGN(std::set<std::string> expected, expected_tables(highest));
    for (const auto& t : expected) {
        if (!tables->count(t))
            return validation("This file is an incomplete Tamro backup (table " + t + " is missing).");
    }
    return {};
}

static bool same_file(const std::string& a, const std::string& b) {
    std::error_code ec;
    // False when b is empty or missing, so a live path that does not exist yet never matches.
    return !b.empty() && fs::exists(b, ec) && fs::equivalent(a, b, ec) && !ec;
}

// Only files in the data folder change here; the live database is not touched.
Result<PendingRestore> stage_backup_for_restore(const std::string& data_dir, const std::string& live_db_path,
                                                const std::string& source) {
    if (data_dir.empty()) return internal("app data dir: could not resolve app data dir");
    std::error_code ec;
    fs::file_status st = fs::status(source, ec);
    // A failed status is reported as not found.
    if (ec || !fs::exists(st)) return validation("Backup file not found: " + quoted_input(source));
    if (fs::is_directory(st)) return validation(quoted_input(source) + " is a folder, not a backup file");
    if (!fs::is_regular_file(st))
        return validation("Not a valid SQLite database: " + quoted_input(source) + " is not a file");
    if (same_file(source, live_db_path))
        return validation("This is the database Tamro is using now. Restore from a backup file instead.");
    // Committed changes still in a write-ahead log beside the file would be
    // lost by a file copy.
    {
        const std::string wal = db::wal_path(source);
        uintmax_t wal_size = fs::exists(wal, ec) ? fs::file_size(wal, ec) : 0;
        // A -wal file of zero bytes passes, since it holds no committed changes.
        if (!ec && wal_size > 0)
            return validation("This database is still open or was not closed cleanly (it has a write-ahead log " +
                              quoted_input(wal) +
                              "). Close the program using it, or restore from a backup made with Create backup.");
    }

    const std::string staged = staged_path(data_dir);
    // make_private_folders returns an errno value, with zero meaning success.
    if (const int err = make_private_folders(data_dir))
        return io_error("cannot create " + data_dir + ": " + std::error_code(err, std::generic_category()).message());
    if (db::is_other_than_regular(staged))
        return validation(quoted_input(staged) + " is not a regular file: move it out of the data folder, then choose "
                          "the backup again");

    // The checks run on the copy itself, so what is staged is exactly what
    // was checked; a copy that fails them is removed.
    const std::string incoming = staged + ".incoming-" + std::to_string(::getpid());
    // Copying to the staged name plus .incoming- and the process id means a half-made copy never
    // sits at the staged name.
    TRY(db::copy_file_durable(source, incoming));
    Status ok = check_restorable(incoming);
    // A read-only look at a database in WAL mode leaves empty -wal and -shm
    // files behind; they belong to this private copy.
    fs::remove(db::wal_path(incoming), ec);
    fs::remove(db::shm_path(incoming), ec);
    if (!ok.ok()) {
        fs::remove(incoming, ec);
        return std::move(ok).error();
    }
    // This rename is the moment a restore becomes pending; the folder sync after it makes the new
    // name durable.
    fs::rename(incoming, staged, ec);
    if (ec) {
        std::error_code ec2;
        fs::remove(incoming, ec2);
        return io_error("cannot stage the restore at " + staged + ": " + ec.message());
    }
    (void)db::sync_path(data_dir);
    uintmax_t size = fs::file_size(staged, ec);
    if (ec) return io_error("cannot read the size of " + staged + ": " + ec.message());
    log::info(kTarget, "restore staged", {{"source", source}});
    // The reply names the user's source file, whereas read_pending_restore reports the staged
    // path.
    return PendingRestore{source, static_cast<uint64_t>(size)};
}

Result<std::optional<PendingRestore>> read_pending_restore(const std::string& data_dir) {
    if (data_dir.empty()) return internal("app data dir: could not resolve app data dir");
    const std::string staged = staged_path(data_dir);
    std::error_code ec;
    // A missing staged file means no restore is pending, which is not an error.
    if (!fs::exists(staged, ec)) return std::optional<PendingRestore>{};
    // Something else at its name is never applied (the start says so).
    if (db::is_other_than_regular(staged)) return std::optional<PendingRestore>{};
    uintmax_t size = fs::file_size(staged, ec);
    if (ec) return io_error("cannot read the size of " + staged + ": " + ec.message());
    return std::optional<PendingRestore>(PendingRestore{staged, static_cast<uint64_t>(size)});
}

// Removes one of the data folder's own files, logging `done` when it was
// there: false when it was not.
static Result<bool> remove_data_file(const std::string& path, const char* done) {
    std::error_code ec;
    // A missing file, or one that cannot be checked, counts as nothing to remove.
    if (!fs::exists(path, ec)) return false;
    if (db::is_other_than_regular(path)) {
        log::warn(kTarget, "not a file this program wrote; left alone", {{"path", path}});
        return false;
    }
    fs::remove(path, ec);
    if (ec) return io_error("cannot remove " + path + ": " + ec.message());
    log::info(kTarget, done);
    return true;
}

// True only when a staged regular file was there and was removed.
Result<bool> cancel_staged_restore(const std::string& data_dir) {
    if (data_dir.empty()) return internal("app data dir: could not resolve app data dir");
    return remove_data_file(staged_path(data_dir), "restore cancelled");
}

// ---- a rejected restore ------------------------------------------------------------

static std::string rejection_path(const std::string& data_dir) {
    return (fs::path(data_dir) / kRestoreRejectionFile).string();
}

void to_json(Json& j, const RestoreRejection& r) {
    JsonObjectWriter(j, 3).add("reason", r.reason).add("path", r.path).add("rejected_at", r.rejected_at);
}

std::string restore_rejection_notice(const RestoreRejection& r) {
    std::string why = r.reason;
    // A full stop is added only when the reason lacks one. For example, the reason bad schema
    // reads "…not applied: bad schema. The file was moved to …".
    if (!why.empty() && why.back() != '.') why += '.';
    return "The staged restore was not applied: " + why + " The file was moved to " + r.path +
           "; Tamro goes on with the data it had.";
}

Status record_restore_rejection(const std::string& data_dir, const RestoreRejection& r) {
    Json j;
    to_json(j, r);
    // Written with the replace handler, so a path holding bytes that are not UTF-8 doesn't stop
    // the record.
    return db::write_own_file(rejection_path(data_dir), j.dump(2, ' ', false, Json::error_handler_t::replace));
}

// A read failure, bad JSON and a record with an empty reason all give none rather than an error,
// so a broken record is treated as no record.
Result<std::optional<RestoreRejection>> read_restore_rejection(const std::string& data_dir) {
    if (data_dir.empty()) return internal("app data dir: could not resolve app data dir");
    Result<std::optional<std::string>> record = db::read_own_file(rejection_path(data_dir));
    if (!record.ok()) {
        log::warn(kTarget, "the record of a refused restore cannot be read", {{"e", record.error().detail}});
        return std::optional<RestoreRejection>{};
    }
    if (!*record) return std::optional<RestoreRejection>{};
    Json j = Json::parse(**record, nullptr, false);
    if (!j.is_object()) return std::optional<RestoreRejection>{};
    auto text = [&](const char* key) {
        auto it = j.find(key);
        // A missing or non-string key becomes an empty string.
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    RestoreRejection r{text("reason"), text("path"), text("rejected_at")};
    if (r.reason.empty()) return std::optional<RestoreRejection>{};
    return std::optional<RestoreRejection>(std::move(r));
}

// True only when a record was there and was removed.
Result<bool> dismiss_restore_rejection(const std::string& data_dir) {
    if (data_dir.empty()) return internal("app data dir: could not resolve app data dir");
    return remove_data_file(rejection_path(data_dir), "rejected restore dismissed");
}

}  // namespace tamro
