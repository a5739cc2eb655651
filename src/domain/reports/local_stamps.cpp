#include "domain/reports/local_stamps.h"

#include <time.h>

#include <chrono>

#include "util/time.h"

namespace tamro {

LocalStamps::LocalStamps() { tzset(); }

static std::optional<long> offset_at(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    return tm.tm_gmtoff;
}

std::optional<long> LocalStamps::seconds_of_day(std::string_view s) {
    auto digit = [&s](size_t i) { return s[i] >= '0' && s[i] <= '9'; };
    auto two = [&s](size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); };
    if (s[10] != 'T' || s[13] != ':' || s[16] != ':' || s[19] != '.' || s[23] != 'Z') return std::nullopt;
    for (size_t i : {11, 12, 14, 15, 17, 18, 20, 21, 22}) {
        if (!digit(i)) return std::nullopt;
    }
    const int h = two(11), m = two(14), sec = two(17);
    if (h > 23 || m > 59 || sec > 60) return std::nullopt;
    return (h * 60L + m) * 60 + sec;
}

std::optional<long long> LocalStamps::local_seconds(std::string_view stamp) {
    std::optional<TimePoint> t = parse_timestamp(stamp);
    if (!t) return std::nullopt;
    const long long secs = std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count();
    std::string_view day = stamp.substr(0, 10);
    if (day != day_key_) {
        const long long start = secs - ((secs % 86400) + 86400) % 86400;
        auto it = days_.find(start);
        if (it == days_.end()) {
            // One offset over the whole UTC day (a change of offset is one
            // instant, so equal offsets at both ends leave no room for one
            // in between); else each stamp of the day looks its own up.
            std::optional<long> first = offset_at(static_cast<std::time_t>(start));
            std::optional<long> last = offset_at(static_cast<std::time_t>(start + 86399));
            it = days_.emplace(start, first && last && *first == *last ? first : std::nullopt).first;
        }
        day_key_ = day;
        offset_ = it->second;
    }
    if (!offset_) {
        std::optional<long> own = offset_at(static_cast<std::time_t>(secs));
        if (!own) return std::nullopt;
        return secs + *own;
    }
    return secs + *offset_;
}

std::optional<int> LocalStamps::hour(std::string_view stamp) {
    // A stamp of the same UTC day as the last one, in the full form
    // "YYYY-MM-DDTHH:MM:SS.sssZ", needs only its time of day read: its
    // date was checked when the day was first met.
    if (offset_ && stamp.size() == 24 && !day_key_.empty() && stamp.substr(0, 10) == day_key_) {
        if (std::optional<long> secs = seconds_of_day(stamp)) {
            const long local = *secs + *offset_;
            return static_cast<int>(((local % 86400) + 86400) % 86400 / 3600);
        }
    }
    std::optional<long long> local = local_seconds(stamp);
    if (!local) return std::nullopt;
    return static_cast<int>(((*local % 86400) + 86400) % 86400 / 3600);
}

std::optional<long long> LocalStamps::day(std::string_view stamp) {
    std::optional<long long> local = local_seconds(stamp);
    if (!local) return std::nullopt;
    const long long days = *local / 86400 - (*local % 86400 < 0 ? 1 : 0);
    // The days an ISO date can name: 0000-01-01 .. 9999-12-31.
    if (days < -719528 || days > 2932896) return std::nullopt;
    return days;
}

std::string LocalStamps::date(std::string_view stamp) {
    std::optional<long long> d = day(stamp);
    return d ? *days_to_iso_date(*d) : local_date_of(stamp);
}

}  // namespace tamro
