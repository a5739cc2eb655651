// Sales per prescribing doctor: bills, distinct patients, bills carrying a
// Schedule H or H1 line, and revenue, highest revenue first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/date_range.h"
#include "util/error.h"
#include "util/json.h"

struct sqlite3;

namespace tamro {

struct DoctorSalesRow {
    std::string doctor_id;
    std::string doctor_name;
    std::optional<std::string> doctor_registration;
    int64_t bill_count = 0;
    int64_t patient_count = 0;     // distinct patient names as written, blanks left out
    int64_t schedule_h_count = 0;  // bills with a live line sold as schedule H or H1
    std::string revenue;           // grand totals, rounded to 2 places
};

void to_json(Json& j, const DoctorSalesRow& r);

// Posted sale bills of the period naming a doctor; equal revenues by doctor
// id. Bounds must be real dates.
Result<std::vector<DoctorSalesRow>> doctor_wise_sales(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
