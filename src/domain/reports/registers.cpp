#include "domain/reports/registers.h"

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/period.h"

namespace tamro {

void to_json(Json& j, const RegisterLine& r) {
    auto opt = [](const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); };
    j = Json::object();
    j["bill_id"] = r.bill_id;
    j["bill_no"] = r.bill_no;
    j["bill_date"] = r.bill_date;
    j["doctor_name"] = opt(r.doctor_name);
    j["doctor_registration"] = opt(r.doctor_registration);
    j["prescription_no"] = opt(r.prescription_no);
    j["prescription_date"] = opt(r.prescription_date);
    j["patient_name"] = opt(r.patient_name);
    j["patient_address"] = opt(r.patient_address);
    j["product_name"] = r.product_name;
    j["schedule"] = opt(r.schedule);
    j["batch_no"] = r.batch_no;
    j["expiry_date"] = r.expiry_date;
    j["pack_qty"] = r.pack_qty;
    j["pack_rate"] = r.pack_rate;
    j["line_total"] = r.line_total;
}

namespace {

constexpr const char* kRegisterColumns =
    "SELECT b.id, b.bill_no, b.bill_date, d.name, d.registration_no, b.prescription_no, b.prescription_date, "
    "b.patient_name, b.patient_address, p.name, bl.schedule, bl.batch_no, bl.expiry_date, bl.pack_qty, "
    "bl.pack_rate, bl.line_total ";

Result<std::vector<RegisterLine>> read_register(sqlite3* conn, const std::string& sql, const std::string& branch,
                                                const DateBounds& bounds) {
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));
    std::vector<RegisterLine> out;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        RegisterLine r;
        r.bill_id = s.text(0);
        r.bill_no = s.text(1);
        r.bill_date = s.text(2);
        r.doctor_name = s.opt_text(3);
        r.doctor_registration = s.opt_text(4);
        r.prescription_no = s.opt_text(5);
        r.prescription_date = s.opt_text(6);
        r.patient_name = s.opt_text(7);
        r.patient_address = s.opt_text(8);
        r.product_name = s.text(9);
        r.schedule = s.opt_text(10);
        r.batch_no = s.text(11);
        r.expiry_date = s.text(12);
        TRY_ASSIGN(r.pack_qty, stored_int(s, 13, "pack_qty"));
        r.pack_rate = s.text(14);
        r.line_total = s.text(15);
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace

Result<std::vector<RegisterLine>> schedule_h_register(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // From the period's bills to their H and H1 lines; the product and the
    // doctor by key.
    std::string sql = std::string(kRegisterColumns) +
                      "FROM bills b INDEXED BY idx_bills_posted_type_date CROSS JOIN bill_lines bl ON bl.bill_id = b.id "
                      "JOIN products p ON p.id = "
                      "bl.product_id LEFT JOIN doctors d ON d.id = b.doctor_id WHERE b.branch_id = ?1 AND "
                      "b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED'" +
                      period_sql(bounds, "b.bill_date") +
                      " AND bl.branch_id = ?1 AND bl.schedule IN ('H', 'H1') AND bl.deleted_at IS NULL ORDER BY "
                      "b.bill_date, b.bill_no, bl.line_no";
    return read_register(conn, sql, branch, bounds);
}

Result<std::vector<RegisterLine>> narcotic_register(sqlite3* conn, const std::optional<DateRange>& range) {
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
