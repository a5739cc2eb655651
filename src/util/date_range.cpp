/*
 * Turns a command's range argument into query bounds. read_date_range decodes the value under a
 * key into an optional DateRange. date_range_bounds trims each side into an optional bound.
 * checked_date_range_bounds does the same and also rejects a bound that is not a YYYY-MM-DD date.
 */
#include "util/date_range.h"

#include "util/text.h"
#include "util/time.h"

namespace tamro {

std::optional<int> match_date_range_key(std::string_view key) {
    if (key == "from_date") return 0;
    if (key == "to_date") return 1;
    return std::nullopt;
}

Result<std::optional<DateRange>> read_date_range(const Json& args, std::string_view key) {
    // An argument that is not an object is treated like a missing key, so it gives no range rather
    // than an error.
    if (!args.is_object()) return std::optional<DateRange>{};
    auto it = args.find(std::string(key));
    if (it == args.end() || it->is_null()) return std::optional<DateRange>{};
    DateRange r;
    if (auto why = Decoder<DateRange>::decode(*it, r)) return validation(*why);
    return std::optional<DateRange>{std::move(r)};
}

DateBounds date_range_bounds(const std::optional<DateRange>& range) {
    if (!range) return {};
    return {non_empty_trimmed(range->from_date), non_empty_trimmed(range->to_date)};
}

Result<DateBounds> checked_date_range_bounds(const std::optional<DateRange>& range) {
    DateBounds b = date_range_bounds(range);
    if (b.from && !is_iso_date(*b.from)) return validation("From date must be a date written YYYY-MM-DD");
    if (b.to && !is_iso_date(*b.to)) return validation("To date must be a date written YYYY-MM-DD");
    return b;
}

}  // namespace tamro
