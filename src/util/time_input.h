// Business dates the user gives: a bill's, a receipt's, a cheque's, a goods
// received note's supplier invoice... Stored dates are compared as text, so
// a date that is not a real calendar day would drop out of every period
// (a month's returns, a register); each one is checked here before it is
// stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

// Trimmed, a real calendar date "YYYY-MM-DD", else the Validation error
// "{field} must be a date (YYYY-MM-DD)".
Result<std::string> business_date(std::string_view text, std::string_view field);

// None or blank: today's business day (local_date of util/time); otherwise
// business_date.
Result<std::string> business_date_or_today(const std::optional<std::string>& text, std::string_view field);

}  // namespace tamro
