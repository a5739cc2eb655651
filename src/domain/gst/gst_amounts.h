// Money and rates as the GST documents carry them: JSON numbers.
#pragma once

#include <string_view>

#include "util/decimal.h"

namespace tamro {

// The value rounded half to even to 2 places, then the double nearest to
// it; nlohmann writes that as its shortest text, a whole value with ".0"
// (12 -> 12.0, 12.5 -> 12.5, 12.345 -> 12.34).
double decimal_to_f64_2dp(Decimal d);

// A stored money or rate text as a document number: text that is not a
// decimal counts as zero.
inline double stored_amount_2dp(std::string_view text) { return decimal_to_f64_2dp(parse_decimal_or_zero(text)); }

}  // namespace tamro
