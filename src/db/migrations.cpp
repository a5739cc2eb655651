#include "db/migrations.h"


#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "db/files.h"
#include "db/read_only_store.h"
#include "db/store_lock.h"
#include "util/embedded.h"
#include "util/log.h"
#include "util/siphash.h"
#include "util/time.h"
#include "util/user_words.h"

namespace tamro::db {

namespace fs = std::filesystem;

static constexpr const char* kTarget = "tamro_lib::db::migrations";
static constexpr size_t kKeepAutoBackups = 10;

uint64_t migration_checksum(const std::string& name, int version, const std::string& sql) {
    // Framing: name, 0xff, version as 4 little-endian bytes, sql, 0xff.
    SipHash13 h(0, 0);
    const unsigned char sep = 0xff;
    h.write(name);
    h.write(&sep, 1);
    uint32_t v = static_cast<uint32_t>(version);
    unsigned char le[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                           static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    h.write(le, 4);
    h.write(sql);
    h.write(&sep, 1);
    return h.finish();
}

Migration make_migration(int version, std::string name, std::string sql) {
    Migration m;
    m.version = version;
    m.name = std::move(name);
    m.sql = std::move(sql);
    m.checksum = migration_checksum(m.name, m.version, m.sql);
    return m;
}

const std::vector<Migration>& program_migrations() {
    // Kept to the end of the process and never freed: freeing the texts is
    // work at every exit that no one needs.
    static const std::vector<Migration>& all = *new std::vector<Migration>([] {
        std::vector<Migration> out;
        for (const embedded::File* f = embedded::migrations_files(); f->path; ++f) {
            // "V0001__init.sql"
            std::string file = f->path;
            if (file.size() < 8 || file[0] != 'V' || file.substr(file.size() - 4) != ".sql") continue;
            auto sep = file.find("__");
            if (sep == std::string::npos) continue;
            int version = std::stoi(file.substr(1, sep - 1));
            std::string name = file.substr(sep + 2, file.size() - 4 - (sep + 2));
            std::string sql(reinterpret_cast<const char*>(f->begin), static_cast<size_t>(f->end - f->begin));
            out.push_back(make_migration(version, std::move(name), std::move(sql)));
        }
        std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
        return out;
    }());
    return all;
}

bool is_auto_backup_name(const std::string& n, const std::string& prefix) {
    if (n.size() != prefix.size() + 15 || n.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = 0; i < 15; ++i) {
        char c = n[prefix.size() + i];
        if (i == 8) {
            if (c != '-') return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

static std::string db_file_name(const std::string& db_path) {
    std::string n = fs::path(db_path).filename().string();
    return n.empty() ? "tamro.db" : n;
}

static fs::path db_folder(const std::string& db_path) {
    fs::path p = fs::path(db_path).parent_path();
    return p.empty() ? fs::path(".") : p;
}

Result<std::string> backup_before_migrate(sqlite3* conn, const std::string& db_path, size_t pending) {
    std::string bak = (db_folder(db_path) / (db_file_name(db_path) + ".bak-" + utc_file_stamp())).string();
    // A consistent snapshot through SQLite, not a byte copy of the main file:
    // the newest commits may still sit in the write-ahead log.
    Status st = snapshot_to(conn, bak);
    if (!st.ok()) return is_store_damaged(st.error()) ? st.error() : io_error(st.error().detail);
    log::info(kTarget, "pre-migrate backup created", {{"bak", bak}, {"pending", std::to_string(pending)}});
    return bak;
}

void prune_auto_backups(const std::string& db_path) {
    std::string prefix = db_file_name(db_path) + ".bak-";
    std::vector<std::string> copies;
    std::error_code ec;
    fs::directory_iterator it(db_folder(db_path), ec);
    if (ec) {
        log::warn(kTarget, "failed to clean up old backups (non-fatal)", {{"e", ec.message()}});
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (is_auto_backup_name(name, prefix)) copies.push_back(it->path().string());
    }
    if (copies.size() <= kKeepAutoBackups) return;
    std::sort(copies.begin(), copies.end());
    for (size_t i = 0; i + kKeepAutoBackups < copies.size(); ++i) {
        std::error_code rec;
        fs::remove(copies[i], rec);
        if (rec) log::warn(kTarget, "could not delete old auto-backup (skipped)", {{"old", copies[i]}, {"e", rec.message()}});
        else log::debug(kTarget, "deleted old auto-backup", {{"old", copies[i]}});
    }
}

namespace {

// The runner's failure, told with the step that failed; a damaged store is
// told as that, in its own words, not as a fault of the schema.
AppError runner_failure(const std::string& step, const AppError& cause) {
    if (is_store_damaged(cause)) return cause;
    return migration_error(step + cause.detail);
}

struct Applied {
    int version;
    std::string name;
    std::string checksum;
};

Result<std::vector<Applied>> read_history(sqlite3* conn) {
    auto s = prepare(conn, "SELECT version, name, applied_on, checksum FROM refinery_schema_history ORDER BY version ASC");
    if (!s.ok()) return runner_failure("error getting applied migrations: ", s.error());
    std::vector<Applied> out;
    for (;;) {
        auto row = s->step();
        if (!row.ok()) return runner_failure("error getting applied migrations: ", row.error());
        if (!*row) break;
        out.push_back({static_cast<int>(s->i64(0)), s->text(1), s->text(3)});
    }
    return out;
}

std::string sql_quote(const std::string& s) {
    std::string o = "'";
    for (char c : s) {
        if (c == '\'') o += "''";
        else o += c;
    }
    return o + "'";
}

// The program's scripts not yet applied, in version order, after checking
// that the history `applied` is one this program wrote.
Result<std::vector<const Migration*>> pending_of(const std::vector<Migration>& program,
                                                 const std::vector<Applied>& applied) {
    std::map<int, const Migration*> by_version;
    for (const auto& m : program) {
        if (!by_version.emplace(m.version, &m).second)
            return migration_error("migration V" + std::to_string(m.version) + " is listed twice");
    }
    int highest = 0;
    std::set<int> recorded;
    for (const auto& a : applied) {
        auto it = by_version.find(a.version);
        if (it == by_version.end())
            return migration_error("missing migration: V" + std::to_string(a.version) + "__" + a.name +
                                   " is recorded in the database but not known to this program");
        if (it->second->name != a.name || std::to_string(it->second->checksum) != a.checksum)
            return migration_error("divergent migration: V" + std::to_string(a.version) + "__" + a.name +
                                   " differs from the one applied to this database");
        recorded.insert(a.version);
        highest = std::max(highest, a.version);
    }
    std::vector<const Migration*> pending;
    for (const auto& [v, m] : by_version) {
        if (recorded.count(v)) continue;
        if (v <= highest)
            return migration_error("missing migration: V" + std::to_string(v) + "__" + m->name +
                                   " is older than the newest applied migration");
        pending.push_back(m);
    }
    log::info(kTarget, "current schema version", {{"version", std::to_string(highest)}});
    return pending;
}

// One run of the runner: returns the number applied. The history is read,
// and every pending script applied, inside one write transaction: a process
// that opens the store meanwhile waits for it, and one that upgraded the
// store first leaves this one nothing to apply. Each script commits with its
// history row as one step (a savepoint of its own): a failure keeps those
// before it, or, with `all_or_nothing`, leaves the file as it was.
Result<size_t> run_runner(sqlite3* conn, const std::vector<Migration>& program, bool all_or_nothing) {
    // A store that has every script needs no write: told from a read first,
    // so that processes starting together do not queue for the write lock
    // only to find nothing to do.
    {
        TRY_ASSIGN(int64_t has_history,
                   query_i64(conn, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                   "'refinery_schema_history'"));
        if (has_history) {
            TRY_ASSIGN(std::vector<Applied> applied, read_history(conn));
            TRY_ASSIGN(std::vector<const Migration*> pending, pending_of(program, applied));
            if (pending.empty()) {
                log::info(kTarget, "no migrations to apply");
                return size_t{0};
            }
        }
    }
    {
        const char* create =
            "CREATE TABLE IF NOT EXISTS refinery_schema_history("
            "version INT4 PRIMARY KEY, name VARCHAR(255), applied_on VARCHAR(255), checksum VARCHAR(255))";
        auto tx = begin(conn);
        Status st = tx.ok() ? exec(conn, create) : Status(tx.error());
        if (st.ok()) st = tx->commit();
        // A store kept busy past the wait is told as such, not as a fault
        // of the schema.
        if (!st.ok() && is_busy_error(st.error())) return st.error();
        if (!st.ok()) return runner_failure("error asserting migrations table: ", st.error());
    }
    auto upgrade = begin(conn);
    if (!upgrade.ok() && is_busy_error(upgrade.error())) return upgrade.error();
    if (!upgrade.ok()) return runner_failure("error getting applied migrations: ", upgrade.error());
    TRY_ASSIGN(std::vector<Applied> applied, read_history(conn));
    TRY_ASSIGN(std::vector<const Migration*> pending, pending_of(program, applied));
    if (pending.empty()) {
        log::info(kTarget, "no migrations to apply");
        return size_t{0};
    }
    std::string list;
    for (const auto* m : pending) list += (list.empty() ? "" : ", ") + ("V" + std::to_string(m->version) + "__" + m->name);
    log::info(kTarget, "applying migrations", {{"migrations", list}});

    size_t done = 0;
    std::optional<AppError> failed;
    for (const auto* m : pending) {
        std::string label = "V" + std::to_string(m->version) + "__" + m->name;
        // The script and its history row commit together: a process stopped
        // between the two would leave a change the next start applies again.
        std::string ins = "INSERT INTO refinery_schema_history (version, name, applied_on, checksum) VALUES (" +
                          std::to_string(m->version) + ", " + sql_quote(m->name) + ", " +
                          sql_quote(now_timestamp()) + ", " + sql_quote(std::to_string(m->checksum)) + ")";
        Status st = exec(conn, "SAVEPOINT migration");
        if (st.ok()) {
            st = exec(conn, m->sql);
            if (!st.ok()) {
                failed = runner_failure("error applying update " + label + " (" + std::to_string(done) +
                                            " applied before it): ",
                                        st.error());
            } else if (st = exec(conn, ins); !st.ok()) {
                failed = runner_failure("error applying update " + label + " (recording it failed): ", st.error());
            }
        } else {
            failed = runner_failure("error applying update " + label + ": ", st.error());
        }
        if (failed) {
            (void)exec(conn, "ROLLBACK TO migration");
            (void)exec(conn, "RELEASE migration");
            break;
        }
        if (st = exec(conn, "RELEASE migration"); !st.ok()) {
            failed = runner_failure("error applying update " + label + ": ", st.error());
            break;
        }
        log::info(kTarget, "applied migration", {{"migration", label}});
        ++done;
    }
    // The transaction rolls back when the whole upgrade must, or has already
    // when SQLite ended it on the error (a full disk).
    if (failed && (all_or_nothing || sqlite3_get_autocommit(conn))) return std::move(*failed);
    Status st = upgrade->commit();
    if (!st.ok()) return runner_failure("error applying updates (" + std::to_string(done) + " applied): ", st.error());
    if (failed) return std::move(*failed);
    return done;
}

}  // namespace

Status run_migrations(Conn& conn, const std::string& db_path, bool alone) {
    return run_migrations_with(conn, db_path, program_migrations(), alone);
}

Status run_migrations_with(Conn& conn, const std::string& db_path, const std::vector<Migration>& program, bool alone) {
    TRY_ASSIGN(int64_t has_history,
               query_i64(conn.get(),
                         "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='refinery_schema_history'"));
    std::error_code ec;
    bool existing = has_history >= 1 && fs::exists(db_path, ec);
    std::optional<std::string> bak;
    bool prune_due = false;
    if (existing) {
        TRY_ASSIGN(std::vector<Applied> applied, read_history(conn.get()));
        int max_known = 0;
        for (const auto& m : program) max_known = std::max(max_known, m.version);
        if (applied.size() > program.size()) {
            int max_recorded = 0;
            for (const auto& a : applied) max_recorded = std::max(max_recorded, a.version);
            return internal("Database is at schema V" + std::to_string(max_recorded) +
                            " but this Tamro binary only knows V" + std::to_string(max_known) +
                            ". You appear to have downgraded — install the latest version (or restore from a "
                            "manual backup) and try again. Your data has not been touched.");
        }
        if (program.size() > applied.size()) {
            // Nothing can be upgraded in a file that cannot be written.
            if (sqlite3_db_readonly(conn.get(), "main") == 1) return io_error(read_only_store_message(db_path));
            TRY_ASSIGN(bak, backup_before_migrate(conn.get(), db_path, program.size() - applied.size()));
        }
        prune_due = true;
    }

    // An upgrade of an existing store commits whole or not at all: a store
    // that another program may have open is never left half upgraded, and
    // nothing may be moved under such a program, so a failed upgrade is
    // then undone in place. Only a store alone with this process has the
    // copy put back (which also keeps the failed file for a look).
    auto ran = run_runner(conn.get(), program, !alone || bak.has_value());
    if (ran.ok()) {
        log::info(kTarget, "migrations applied", {{"applied_count", std::to_string(*ran)}});
        if (prune_due) prune_auto_backups(db_path);
        return {};
    }

    AppError err = std::move(ran).error();
    if (!bak) {
        log::error(kTarget, "migration failed", {{"e", err.detail}});
        return err;
    }
    if (!alone) {
        log::error(kTarget, "migration failed", {{"e", err.detail}});
        log::warn(kTarget, "other processes have the store open: the failed upgrade was undone in place",
                  {{"bak", *bak}});
        return err;
    }
    conn.close();
    // Another program may have opened the store since the start found it
    // alone (one that takes no store lock).
    if (store_open_elsewhere(db_path)) {
        log::error(kTarget, "migration failed", {{"e", err.detail}});
        log::warn(kTarget, "another program has the store open: the failed upgrade was undone in place",
                  {{"bak", *bak}});
        return err;
    }
    log::error(kTarget, "migration failed — attempting auto-restore from backup", {{"e", err.detail}});

    // Closed first (above): the connection would otherwise checkpoint its
    // log into the file we move aside, or leave a -wal that replays onto the copy.
    std::string failed =
        (db_folder(db_path) / (db_file_name(db_path) + ".failed-migration-" + utc_file_stamp())).string();
    fs::rename(db_path, failed, ec);
    std::error_code ec2;
    if (fs::exists(wal_path(db_path), ec2)) fs::rename(wal_path(db_path), wal_path(failed), ec2);
    if (fs::exists(shm_path(db_path), ec2)) fs::rename(shm_path(db_path), shm_path(failed), ec2);
    Status restored = copy_file_durable(*bak, db_path);
    if (!restored.ok()) {
        log::error(kTarget,
                   "AUTO-RESTORE FAILED. Backup file is at the path shown — rename it back to tamro.db to recover "
                   "manually.",
                   {{"restore_err", restored.error().detail}, {"bak", *bak}});
    } else {
        log::info(kTarget, "auto-restore complete", {{"restored_from", *bak}, {"kept_failed", failed}});
        log::warn(kTarget,
                  "DB restored from backup. Your data is intact. Please reinstall the previous version or report "
                  "this issue.",
                  {{"bak", *bak}});
    }
    return err;
}

Result<int64_t> fill_missing_sale_costs(sqlite3* conn) {
    // The rule of V0026, for the rows it found then.
    TRY_ASSIGN(int64_t any,
               query_i64(conn,
                         "SELECT EXISTS (SELECT 1 FROM stock_ledger INDEXED BY idx_stock_ledger_cost_missing WHERE cost "
                         "IS NULL AND ref_type IN ('SALE', 'SALE_CANCEL', 'SALE_RETURN'))"));
    if (!any) return int64_t{0};
    TRY_ASSIGN(Tx tx, begin(conn));
    TRY(exec(conn,
             "UPDATE stock_ledger INDEXED BY idx_stock_ledger_cost_missing SET cost = COALESCE((SELECT r.rate FROM "
             "stock_ledger r WHERE r.branch_id = stock_ledger.branch_id AND r.product_id = stock_ledger.product_id "
             "AND r.batch_id = stock_ledger.batch_id AND r.ref_type IN ('GRN', 'OPENING') AND r.rate IS NOT NULL "
             "ORDER BY r.at, r.rowid LIMIT 1), (SELECT b.ptr FROM batches b WHERE b.id = stock_ledger.batch_id)) "
             "WHERE cost IS NULL AND ref_type IN ('SALE', 'SALE_CANCEL', 'SALE_RETURN')"));
    const int64_t filled = sqlite3_changes64(conn);
    TRY(tx.commit());
    log::info(kTarget, "stock rows of sales given their cost", {{"rows", std::to_string(filled)}});
    return filled;
}

namespace {

Status make_bill_search_schema(sqlite3* conn) {
    // The bills' searched texts (number, customer name and phone) in a
    // trigram index, so a search of three characters or more seeks instead
    // of reading every bill. Each row keeps its bill's id: the list joins on
    // it, so a file whose bill rowids were renumbered (a copy made by VACUUM)
    // still finds the right bills once the index is rebuilt below.
    static const char* const kSchema[] = {
        "CREATE VIRTUAL TABLE IF NOT EXISTS bills_search USING fts5(bill_id UNINDEXED, bill_no, customer_name, "
        "customer_phone, tokenize = 'trigram')",
        "CREATE TRIGGER IF NOT EXISTS bills_search_ai AFTER INSERT ON bills BEGIN INSERT INTO bills_search(rowid, "
        "bill_id, bill_no, customer_name, customer_phone) VALUES (new.rowid, new.id, new.bill_no, "
        "new.customer_name_snapshot, new.customer_phone_snapshot); END",
        "CREATE TRIGGER IF NOT EXISTS bills_search_ad AFTER DELETE ON bills BEGIN DELETE FROM bills_search WHERE "
        "rowid = old.rowid; END",
        "CREATE TRIGGER IF NOT EXISTS bills_search_au AFTER UPDATE OF id, bill_no, customer_name_snapshot, "
        "customer_phone_snapshot ON bills BEGIN DELETE FROM bills_search WHERE rowid = old.rowid; INSERT INTO "
        "bills_search(rowid, bill_id, bill_no, customer_name, customer_phone) VALUES (new.rowid, new.id, "
        "new.bill_no, new.customer_name_snapshot, new.customer_phone_snapshot); END",
        nullptr,
    };
    for (const char* const* s = kSchema; *s; ++s) TRY(exec(conn, *s));
    return {};
}

Status fill_bill_search_index(sqlite3* conn) {
    log::info(kTarget, "filling the bill search index");
    TRY_ASSIGN(Tx tx, begin(conn));
    TRY(exec(conn, "DELETE FROM bills_search"));
    TRY(exec(conn,
             "INSERT INTO bills_search(rowid, bill_id, bill_no, customer_name, customer_phone) SELECT rowid, id, "
             "bill_no, customer_name_snapshot, customer_phone_snapshot FROM bills"));
    return tx.commit();
}

}  // namespace

Status create_bill_search_index(sqlite3* conn) {
    TRY_ASSIGN(int64_t existed, query_i64(conn, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'bills_search'"));
    TRY(make_bill_search_schema(conn));
    if (existed) return {};
    return fill_bill_search_index(conn);
}

Result<bool> bill_search_index_in_step(sqlite3* conn) {
    // In step when it holds one row per bill and its first and last rows
    // name the bills of the same rowids; otherwise (rows written without
    // the triggers, rowids renumbered by a VACUUM) it is out of step. Reads
    // every bill: not for a start-up's path.
    TRY_ASSIGN(int64_t in_step,
               query_i64(conn,
                         "SELECT (SELECT count(*) FROM bills) = (SELECT count(*) FROM bills_search) AND "
                         "NOT EXISTS (SELECT 1 FROM bills_search s WHERE s.rowid IN ((SELECT min(rowid) FROM "
                         "bills_search), (SELECT max(rowid) FROM bills_search)) AND s.bill_id IS NOT (SELECT b.id "
                         "FROM bills b WHERE b.rowid = s.rowid))"));
    return in_step != 0;
}

Status apply_bill_search_index(sqlite3* conn) {
    TRY(make_bill_search_schema(conn));
    TRY_ASSIGN(bool in_step, bill_search_index_in_step(conn));
    if (in_step) return {};
    return fill_bill_search_index(conn);
}

}  // namespace tamro::db
