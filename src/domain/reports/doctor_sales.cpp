#include "domain/reports/doctor_sales.h"

#include <map>
#include <set>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tamro {

void to_json(Json& j, const DoctorSalesRow& r) {
    j = Json::object();
    j["doctor_id"] = r.doctor_id;
    j["doctor_name"] = r.doctor_name;
    j["doctor_registration"] = r.doctor_registration ? Json(*r.doctor_registration) : Json(nullptr);
    j["bill_count"] = r.bill_count;
    j["patient_count"] = r.patient_count;
    j["schedule_h_count"] = r.schedule_h_count;
    j["revenue"] = r.revenue;
}

Result<std::vector<DoctorSalesRow>> doctor_wise_sales(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // A bill counts as schedule H by what its live lines recorded when sold.
    std::string sql =
        "SELECT b.doctor_id, d.name, d.registration_no, b.patient_name, b.grand_total, EXISTS (SELECT 1 FROM "
        "bill_lines bl WHERE bl.bill_id = b.id AND bl.schedule IN ('H', 'H1') AND bl.deleted_at IS NULL) FROM bills "
        "b INDEXED BY idx_bills_posted_type_date JOIN doctors d ON d.id = b.doctor_id WHERE b.branch_id = ?1 AND "
        "b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED'" +
        period_sql(bounds, "b.bill_date") + " AND b.doctor_id IS NOT NULL";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));

    struct Doctor {
        DoctorSalesRow row;
        std::set<std::string> patients;
        Decimal revenue;
    };
    std::map<std::string, Doctor> doctors;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        Doctor& d = doctors[s.text(0)];
        d.row.doctor_name = s.text(1);
        d.row.doctor_registration = s.opt_text(2);
        ++d.row.bill_count;
        if (!s.is_null(3) && !is_blank(s.view(3))) d.patients.insert(s.text(3));
        if (s.i64(5) != 0) ++d.row.schedule_h_count;
        TRY_ASSIGN(d.revenue, add(d.revenue, parse_decimal_or_zero(s.view(4))));
    }
    std::vector<std::pair<Decimal, DoctorSalesRow>> rows;
    rows.reserve(doctors.size());
    for (auto& [id, d] : doctors) {
        d.row.doctor_id = id;
        d.row.patient_count = static_cast<int64_t>(d.patients.size());
        Decimal revenue = round_dp(d.revenue, 2);
        d.row.revenue = to_string(revenue);
        rows.emplace_back(revenue, std::move(d.row));
    }
    return largest_first(std::move(rows));
}

}  // namespace tamro
