/*
 * Reads the instant days to expiry are measured from and the store stamp readers compare against,
 * through cached statements on the caller's connection.
 */
#include "domain/stock/stock_reads.h"

#include <limits>

#include "db/sqlite.h"

namespace tamro {

Result<double> julian_now(sqlite3* conn) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "SELECT julianday('now')"));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    return s.f64(0);
}

int64_t days_between(double expiry_jd, double jd_now) {
    double d = expiry_jd - jd_now;
    // Differences beyond the int64 range are clamped before the cast; otherwise the cast truncates
    // towards zero, so 2.7 days gives 2 and -0.5 gives 0.
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

Result<std::optional<StoreStamp>> store_stamp(sqlite3* conn, const std::string& branch) {
    // Inside a transaction no stamp is returned, so callers remember nothing.
    if (!sqlite3_get_autocommit(conn)) return std::optional<StoreStamp>{};
    StoreStamp st;
    TRY_ASSIGN(st.data_version, db::data_version(conn));
    {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "PRAGMA schema_version"));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return db_error(db::kNoRows);
        st.schema_version = s.i64(0);
    }
    st.changes = sqlite3_total_changes64(conn);
    st.branch = branch;
    return std::optional<StoreStamp>(std::move(st));
}

}  // namespace tamro
