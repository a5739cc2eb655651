// Maintenance of the database: purging old audit rows, compliance warnings
// and finished print jobs, and the row counts of the large tables.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct AuditPurgeInput {
    std::string older_than;
    static constexpr const char* kName = "AuditPurgeInput";
    static auto fields() { return std::make_tuple(field("older_than", &AuditPurgeInput::older_than)); }
};

struct AuditPurgeResult {
    std::string older_than;
    int64_t deleted_audit = 0;
    int64_t deleted_compliance = 0;
    int64_t deleted_print_queue = 0;
};

inline void to_json(Json& j, const AuditPurgeResult& r) {
    JsonObjectWriter(j, 4)
        .add("older_than", r.older_than)
        .add("deleted_audit", r.deleted_audit)
        .add("deleted_compliance", r.deleted_compliance)
        .add("deleted_print_queue", r.deleted_print_queue);
}


// Deletes, for the branch, the audit rows and compliance warnings dated
// (UTC date of the time stamp) before the cut-off, and the SENT or FAILED
// print jobs created before it; rows of the cut-off date stay. The cut-off
// must be a real YYYY-MM-DD date (surrounding white space is ignored). All
// three deletions are one transaction.
Result<AuditPurgeResult> purge_audit_trail(sqlite3* conn, const std::string& branch_id, std::string_view older_than);

struct DbStats {
    std::string generated_at;
    int64_t rows_audit_log = 0;
    int64_t rows_compliance_warnings = 0;
    int64_t rows_print_queue = 0;
    int64_t rows_stock_ledger = 0;
    int64_t rows_account_ledger = 0;
    int64_t rows_bills = 0;
    int64_t rows_grns = 0;
};

inline void to_json(Json& j, const DbStats& s) {
    JsonObjectWriter(j, 8)
        .add("generated_at", s.generated_at)
        .add("rows_audit_log", s.rows_audit_log)
        .add("rows_compliance_warnings", s.rows_compliance_warnings)
        .add("rows_print_queue", s.rows_print_queue)
        .add("rows_stock_ledger", s.rows_stock_ledger)
        .add("rows_account_ledger", s.rows_account_ledger)
        .add("rows_bills", s.rows_bills)
        .add("rows_grns", s.rows_grns);
}

// Row counts over all branches (bills and GRNs without soft-deleted rows).
Result<DbStats> read_db_stats(sqlite3* conn);

}  // namespace tamro
