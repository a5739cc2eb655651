// The period a report or statement covers: the first and last business day,
// both inclusive, either one optional. Comes as the argument "range": an
// object {from_date, to_date} (other keys ignored), the array
// [from_date, to_date], or missing/null for no period at all.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct DateRange {
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;

    static constexpr const char* kName = "DateRange";
    static auto fields() {
        return std::make_tuple(field("from_date", &DateRange::from_date), field("to_date", &DateRange::to_date));
    }
};

// The field a key of the range object fills: 0 for "from_date", 1 for
// "to_date", none for any other key (ignored).
std::optional<int> match_date_range_key(std::string_view key);

// The range under `key` of a command's argument object; none when the key is
// missing or null. Fails with the decoder's reason ("invalid type: ...,
// expected struct DateRange", "invalid length 3, expected struct DateRange
// with 2 elements").
Result<std::optional<DateRange>> read_date_range(const Json& args, std::string_view key = "range");

// What a query binds for a range: each field trimmed, a blank or absent
// field giving no bound.
struct DateBounds {
    std::optional<std::string> from;
    std::optional<std::string> to;
};
DateBounds date_range_bounds(const std::optional<DateRange>& range);

// Same, refusing a bound that is not a real date written YYYY-MM-DD:
// "From date must be a date written YYYY-MM-DD" / "To date must be ...".
// A reversed period is accepted (it selects nothing).
Result<DateBounds> checked_date_range_bounds(const std::optional<DateRange>& range);

}  // namespace tamro
