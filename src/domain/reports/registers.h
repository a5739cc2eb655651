// The statutory registers of controlled sales: every sold line of a
// Schedule H or H1 drug, and every sold line of a narcotic product, each
// with the prescription details of its bill.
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

struct RegisterLine {
    std::string bill_id;
    std::string bill_no;
    std::string bill_date;
    std::optional<std::string> doctor_name;
    std::optional<std::string> doctor_registration;
    std::optional<std::string> prescription_no;
    std::optional<std::string> prescription_date;
    std::optional<std::string> patient_name;
    std::optional<std::string> patient_address;
    std::string product_name;
    std::optional<std::string> schedule;  // as recorded on the line at sale
    std::string batch_no;
    std::string expiry_date;
    int64_t pack_qty = 0;
    std::string pack_rate;   // as stored
    std::string line_total;  // as stored
};

void to_json(Json& j, const RegisterLine& r);

// Live lines recorded as schedule H or H1 of posted sale bills: oldest date
// first, then bill number and line number. Bounds must be real dates.
Result<std::vector<RegisterLine>> schedule_h_register(sqlite3* conn, const std::optional<DateRange>& range);

// Live lines of products flagged narcotic of posted sale bills: newest date
// first, then bill number and line number.
Result<std::vector<RegisterLine>> narcotic_register(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
