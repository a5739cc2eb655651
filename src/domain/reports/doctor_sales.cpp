/*
 * Groups a period's posted sale bills by prescribing doctor. One query yields each bill with its
 * doctor's texts and a flag for a live schedule H or H1 line. Rows are folded into a map keyed by
 * doctor id, which collects patient names and sums grand totals exactly. Each doctor's names are
 * then reduced to distinct ones, revenue is rounded to 2 places, and `largest_first` orders the
 * rows before they are written as a JSON array.
 */
#include "domain/reports/doctor_sales.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/text.h"

namespace tamro {

Result<JsonText> doctor_wise_sales(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // A bill counts as schedule H by what its live lines recorded when sold.
    std::string sql =
        "SELECT b.doctor_id, d.name, d.registration_no, b.patient_name, b.grand_total, EXISTS (SELECT 1 FROM "
        "bill_lines bl WHERE bl.bill_id = b.id AND bl.schedule IN ('H', 'H1') AND bl.deleted_at IS NULL) FROM bills "
        "b INDEXED BY idx_bills_posted_type_date JOIN doctors d ON d.id = b.doctor_id WHERE b.branch_id = ?1 AND "
        "b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED'" +
        period_sql(bounds, "b.bill_date") + " AND b.doctor_id IS NOT NULL";
    TRY_ASSIGN(db::Stmt s, query_period_cached(conn, sql, branch, bounds));

    struct Doctor {
        std::string name;
        std::optional<std::string> registration;
        int64_t bills = 0, schedule_h = 0;
        // Every named patient as written, counted distinct once at the end:
        // appending stays cheap where a tree per doctor costs a walk of cold
        // nodes a bill.
        std::vector<std::string> patients;
        DecimalSum revenue;
    };
    // A doctor's id and name are copied once, not per bill.
    std::map<std::string, Doctor, std::less<>> doctors;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        std::string_view id = s.view(0);
        // The map's transparent `std::less<>` lets the row's view be looked up without building a
        // string; the id is copied only for a new doctor, whose name and registration come from
        // that doctor's first bill.
        auto it = doctors.find(id);
        if (it == doctors.end()) {
            it = doctors.emplace(std::string(id), Doctor{}).first;
            it->second.name = s.text(1);
            it->second.registration = s.opt_text(2);
        }
        Doctor& d = it->second;
        ++d.bills;
        std::string_view patient = s.view(3);
        // Null and blank names are skipped; names are kept verbatim, so "Ravi" and "ravi" count as
        // two patients.
        if (!s.is_null(3) && !is_blank(patient)) d.patients.emplace_back(patient);
        // Column 5 is the EXISTS flag, 1 when the bill has a live H or H1 line.
        if (s.i64(5) != 0) ++d.schedule_h;
        TRY(d.revenue.add(s.view(4)));
    }
    struct Row {
        const std::string* id;
        const Doctor* doctor;
        Decimal revenue;  // rounded to 2 places
    };
    std::vector<std::pair<Decimal, Row>> rows;
    rows.reserve(doctors.size());
    for (auto& [id, d] : doctors) {
        // Sorting then `unique` leaves the distinct names, so {"A","B","A"} becomes {"A","B"} and
        // patient_count is 2.
        std::sort(d.patients.begin(), d.patients.end());
        d.patients.erase(std::unique(d.patients.begin(), d.patients.end()), d.patients.end());
        // Rounded once from the exact sum, not bill by bill.
        Decimal revenue = round_dp(d.revenue.value(), 2);
        // The Decimal in the pair is the key `largest_first` orders by. The Row points into
        // `doctors`, whose nodes stay put and which outlives the writing loop.
        rows.emplace_back(revenue, Row{&id, &d, revenue});
    }

    JsonText out;
    JsonWriter w(out.text);
    w.begin_array();
    for (const Row& r : largest_first(std::move(rows))) {
        const Doctor& d = *r.doctor;
        w.begin_object().key("doctor_id").string(*r.id).key("doctor_name").string(d.name);
        w.key("doctor_registration");
        if (d.registration)
            w.string(*d.registration);
        else
            w.null();
        w.key("bill_count").number(d.bills).key("patient_count").number(static_cast<int64_t>(d.patients.size()));
        w.key("schedule_h_count").number(d.schedule_h).key("revenue").string(to_string(r.revenue));
        w.end_object();
    }
    w.end_array();
    return out;
}

}  // namespace tamro
