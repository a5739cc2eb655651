// The statutory registers of controlled sales: every sold line of a
// Schedule H or H1 drug, and every sold line of a narcotic product, each
// with the prescription details of its bill.
#pragma once

#include <optional>

#include "util/date_range.h"
#include "util/error.h"
#include "util/json_writer.h"

struct sqlite3;

namespace tamro {

// Each register is an array of lines written as JSON text, one object per
// line: bill_id, bill_no, bill_date, doctor_name, doctor_registration,
// prescription_no, prescription_date, patient_name, patient_address,
// product_name, schedule (as recorded on the line at sale), batch_no,
// expiry_date, pack_qty (a number), pack_rate and line_total (as stored).
// The doctor, prescription, patient and schedule fields may be null.

// Live lines recorded as schedule H or H1 of posted sale bills: oldest date
// first, then bill number and line number. Bounds must be real dates.
Result<JsonText> schedule_h_register(sqlite3* conn, const std::optional<DateRange>& range);

// Live lines of products flagged narcotic of posted sale bills: newest date
// first, then bill number and line number.
Result<JsonText> narcotic_register(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
