#include "domain/reports/registers.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/huge_pages.h"

namespace tamro {

namespace {

constexpr const char* kRegisterColumns =
    "SELECT b.id, b.bill_no, b.bill_date, d.name, d.registration_no, b.prescription_no, b.prescription_date, "
    "b.patient_name, b.patient_address, p.name, bl.schedule, bl.batch_no, bl.expiry_date, bl.pack_qty, "
    "bl.pack_rate, bl.line_total ";

// The keys of the columns above, in their order; the doctor, prescription,
// patient and schedule columns may be null.
struct RegisterField {
    std::string_view key;
    bool nullable;
};
constexpr std::array<RegisterField, 16> kRegisterFields{{{"bill_id", false},
                                                         {"bill_no", false},
                                                         {"bill_date", false},
                                                         {"doctor_name", true},
                                                         {"doctor_registration", true},
                                                         {"prescription_no", true},
                                                         {"prescription_date", true},
                                                         {"patient_name", true},
                                                         {"patient_address", true},
                                                         {"product_name", false},
                                                         {"schedule", true},
                                                         {"batch_no", false},
                                                         {"expiry_date", false},
                                                         {"pack_qty", false},
                                                         {"pack_rate", false},
                                                         {"line_total", false}}};
constexpr int kPackQty = 13;
// More than a row takes, however long its texts; the first room made.
constexpr size_t kRowRoom = 64 << 10, kFirstRoom = 4 << 20;

// A year's register runs to a hundred thousand lines: each is written out
// as it is stepped, its texts as stored.
Result<JsonText> read_register(sqlite3* conn, const std::string& sql, const std::string& branch,
                               const DateBounds& bounds) {
    TRY_ASSIGN(db::Stmt s, query_period_cached(conn, sql, branch, bounds));
    JsonText out;
    JsonWriter w(out.text);
    w.begin_array();
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        // Room is made ahead in steps that double, marked for huge pages,
        // rather than the text finding it a little at a time.
        if (out.text.capacity() - out.text.size() < kRowRoom) {
            out.text.reserve(std::max(out.text.capacity() * 2, kFirstRoom));
            advise_huge_pages(out.text.data(), out.text.capacity());
        }
        w.begin_object();
        for (int col = 0; col < static_cast<int>(kRegisterFields.size()); ++col) {
            const RegisterField& f = kRegisterFields[static_cast<size_t>(col)];
            w.key(f.key);
            if (col == kPackQty) {
                TRY_ASSIGN(int64_t qty, stored_int(s, col, f.key));
                w.number(qty);
            } else if (f.nullable && s.is_null(col)) {
                w.null();
            } else {
                w.string(s.view(col));
            }
        }
        w.end_object();
    }
    w.end_array();
    return out;
}

}  // namespace

Result<JsonText> schedule_h_register(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // From the period's bills to their H and H1 lines, both in the listed
    // order (nothing sorted; a bill's own row read only for a bill with such
    // lines); the product and the doctor by key.
    std::string sql = std::string(kRegisterColumns) +
                      "FROM bills b INDEXED BY idx_bills_posted_period CROSS JOIN bill_lines bl INDEXED BY "
                      "idx_bill_lines_schedule_h ON bl.bill_id = b.id "
                      "JOIN products p ON p.id = "
                      "bl.product_id LEFT JOIN doctors d ON d.id = b.doctor_id WHERE b.branch_id = ?1 AND "
                      "b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED'" +
                      period_sql(bounds, "b.bill_date") +
                      " AND bl.branch_id = ?1 AND bl.schedule IN ('H', 'H1') AND bl.deleted_at IS NULL ORDER BY "
                      "b.bill_date, b.bill_no, bl.line_no";
    return read_register(conn, sql, branch, bounds);
}

Result<JsonText> narcotic_register(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Few products are narcotic: from them to their lines and bills, the
    // period tested on each bill. The schedule is the one the line recorded
    // when it was sold.
    std::string sql = std::string(kRegisterColumns) +
                      "FROM products p CROSS JOIN bill_lines bl ON bl.branch_id = ?1 AND bl.product_id = p.id "
                      "CROSS JOIN bills b ON b.id = bl.bill_id LEFT JOIN doctors d ON d.id = b.doctor_id WHERE "
                      "p.branch_id = ?1 AND p.is_narcotic = 1 AND bl.deleted_at IS NULL AND b.branch_id = ?1 AND "
                      "b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED'" +
                      period_sql(bounds, "b.bill_date") + " ORDER BY b.bill_date DESC, b.bill_no, bl.line_no";
    return read_register(conn, sql, branch, bounds);
}

}  // namespace tamro
