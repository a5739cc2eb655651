/*
 * Deletes a branch's old audit rows, compliance warnings and finished print jobs, and counts the
 * rows of the large tables. purge_audit_trail trims and checks the cut-off, then runs three
 * deletes inside one db::Tx. Any failure returns before tx.commit(), and the purge is logged only
 * after the commit. read_db_stats runs seven separate COUNT queries with no branch filter and no
 * transaction.
 */
#include "domain/core/maintenance.h"

#include <chrono>

#include "db/sqlite.h"
#include "util/log.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

static constexpr const char* kTarget = "tamro_lib::commands::maintenance";

Result<AuditPurgeResult> purge_audit_trail(sqlite3* conn, const std::string& branch_id, std::string_view older_than) {
    AuditPurgeResult r;
    r.older_than = trimmed(older_than);
    if (r.older_than.empty()) return validation("older_than (YYYY-MM-DD) is required");
    // A cut-off is compared with the date part of the time stamps as text,
    // which is time order only for a real, zero-padded date.
    if (!is_iso_date(r.older_than))
        return validation("older_than must be a real date written YYYY-MM-DD, for example 2026-04-01");

    // Every TRY below returns before tx.commit() on error, so the three deletes are committed
    // together or not at all.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // substr(at, 1, 10) takes the first ten characters of the stamp, and the test is strict. With
    // cut-off 2026-04-01, a row stamped 2026-03-31… is deleted and one stamped 2026-04-01… stays.
    TRY_ASSIGN(r.deleted_audit,
               db::execute(conn, "DELETE FROM audit_log WHERE branch_id = ?1 AND substr(at, 1, 10) < ?2", branch_id,
                           r.older_than));
    TRY_ASSIGN(r.deleted_compliance,
               db::execute(conn, "DELETE FROM compliance_warnings WHERE branch_id = ?1 AND substr(at, 1, 10) < ?2",
                           branch_id, r.older_than));
    // Only SENT or FAILED jobs are removed, by created_at; jobs in any other status stay however
    // old they are.
    TRY_ASSIGN(r.deleted_print_queue,
               db::execute(conn,
                           "DELETE FROM print_queue WHERE branch_id = ?1 AND status IN ('SENT', 'FAILED') "
                           "AND substr(created_at, 1, 10) < ?2",
                           branch_id, r.older_than));
    TRY(tx.commit());
    log::info(kTarget, "audit purge complete",
              {{"cutoff", r.older_than},
               {"deleted_audit", std::to_string(r.deleted_audit)},
               {"deleted_compliance", std::to_string(r.deleted_compliance)},
               {"deleted_print", std::to_string(r.deleted_print_queue)}});
    return r;
}

Result<DbStats> read_db_stats(sqlite3* conn) {
    DbStats s;
    // The stamp is taken before the counts, and each count is its own statement. The first failing
    // query returns its error and discards the counts already read.
    s.generated_at = now_timestamp();
    TRY_ASSIGN(s.rows_audit_log, db::query_i64(conn, "SELECT COUNT(*) FROM audit_log"));
    TRY_ASSIGN(s.rows_compliance_warnings, db::query_i64(conn, "SELECT COUNT(*) FROM compliance_warnings"));
    TRY_ASSIGN(s.rows_print_queue, db::query_i64(conn, "SELECT COUNT(*) FROM print_queue"));
    TRY_ASSIGN(s.rows_stock_ledger, db::query_i64(conn, "SELECT COUNT(*) FROM stock_ledger"));
    TRY_ASSIGN(s.rows_account_ledger, db::query_i64(conn, "SELECT COUNT(*) FROM account_ledger"));
    // Bills and GRNs skip soft-deleted rows; the other five tables count every row.
    TRY_ASSIGN(s.rows_bills, db::query_i64(conn, "SELECT COUNT(*) FROM bills WHERE deleted_at IS NULL"));
    TRY_ASSIGN(s.rows_grns, db::query_i64(conn, "SELECT COUNT(*) FROM grns WHERE deleted_at IS NULL"));
    return s;
}

}  // namespace tamro
