// Schema migrations: the numbered SQL scripts compiled into the program,
// their history table, and the safety copies around a migration run.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "util/error.h"

namespace tamro::db {

struct Migration {
    int version = 0;
    std::string name;  // short name: "init", "ledger", ...
    std::string sql;
    uint64_t checksum = 0;
};

uint64_t migration_checksum(const std::string& name, int version, const std::string& sql);
Migration make_migration(int version, std::string name, std::string sql);

// The program's migrations, in version order.
const std::vector<Migration>& program_migrations();

// Brings the schema up to date; see the .cpp for the steps. `alone`: no
// other tamro has the store open (the exclusive store lock is held,
// db/store_lock.h). An upgrade of an existing database commits whole or not
// at all. On a failed run over an existing database, when alone, the
// connection is closed (so that no write-ahead data can be replayed onto
// the restored file) and, unless another program has the store open after
// all (store_open_elsewhere), the pre-migration copy is put back; otherwise
// nothing is moved and the upgrade stays undone in place.
Status run_migrations(Conn& conn, const std::string& db_path, bool alone = true);
Status run_migrations_with(Conn& conn, const std::string& db_path, const std::vector<Migration>& migrations,
                           bool alone = true);

// Writes "<db name>.bak-<stamp>" beside the database; returns its path.
Result<std::string> backup_before_migrate(sqlite3* conn, const std::string& db_path, size_t pending);

// True for "<db name>.bak-YYYYMMDD-HHMMSS" exactly.
bool is_auto_backup_name(const std::string& file_name, const std::string& prefix);

// Keeps the newest 10 automatic copies.
void prune_auto_backups(const std::string& db_path);

// Gives the stock rows of a sale, a sale cancellation or a sales return
// that carry no cost (written by a program of an older release that had
// the store open while it was upgraded) the cost the upgrade gave the rows
// posted before it: the rate the batch came in at (its first receiving
// row), else the batch's purchase rate as it stands. Finds them by an index
// that holds only such rows, so a start with none reads one page. Returns
// the number of rows given a cost.
Result<int64_t> fill_missing_sale_costs(sqlite3* conn);

// The trigram index over the bills' searched texts, kept by triggers.
// create_bill_search_index makes it when missing (and fills it then), with
// no read of the bills otherwise: what every start runs.
// apply_bill_search_index also checks it against the bills and fills it
// afresh when out of step: after a migration or a restore, and in the
// background of a long-running shell. Not a numbered migration: the bills'
// row ids it follows can change under it (VACUUM), which only a check at
// run time can repair.
Status create_bill_search_index(sqlite3* conn);
Result<bool> bill_search_index_in_step(sqlite3* conn);
Status apply_bill_search_index(sqlite3* conn);

}  // namespace tamro::db
