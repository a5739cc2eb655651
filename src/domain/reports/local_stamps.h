// The store's local date and hour of many row time stamps in a row: the
// zone's offset is looked up once per UTC day instead of once per stamp.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tamro {

class LocalStamps {
public:
    LocalStamps();
    // As local_hour_of and local_date_of (util/time.h), the same answers.
    std::optional<int> hour(std::string_view stamp);
    std::string date(std::string_view stamp);
    // The local date's day number (as util/time's iso_date_to_days) when
    // date() is that date; none when it falls back to the stamp's text.
    std::optional<long long> day(std::string_view stamp);

private:
    // Local seconds since the epoch of a valid stamp; none for other text.
    std::optional<long long> local_seconds(std::string_view stamp);
    // Seconds since the UTC day's start of a 24-character stamp whose date
    // is already known good; none when its time part is not well formed.
    static std::optional<long> seconds_of_day(std::string_view stamp);
    // The offset of each UTC day met so far, none for a day in which it
    // changes; the day of the last stamp and its offset.
    std::unordered_map<long long, std::optional<long>> days_;  // by the day's first second
    std::string day_key_;
    std::optional<long> offset_;
};

}  // namespace tamro
