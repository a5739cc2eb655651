// Sales per prescribing doctor: bills, distinct patients, bills carrying a
// Schedule H or H1 line, and revenue, highest revenue first.
#pragma once

#include <optional>

#include "util/date_range.h"
#include "util/error.h"
#include "util/json_writer.h"

struct sqlite3;

namespace tamro {

// Written as JSON text: an array of one object per doctor with doctor_id,
// doctor_name, doctor_registration (may be null), bill_count,
// patient_count (distinct patient names as written, blanks left out),
// schedule_h_count (bills with a live line sold as schedule H or H1) and
// revenue (grand totals, rounded to 2 places).

// Posted sale bills of the period naming a doctor; equal revenues by doctor
// id. Bounds must be real dates.
Result<JsonText> doctor_wise_sales(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
