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

std::optional<long long> LocalStamps::local_seconds(std::string_view stamp) {
    std::optional<TimePoint> t = parse_timestamp(stamp);
    if (!t) return std::nullopt;
    const long long secs = std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count();
    std::string_view key = stamp.substr(0, 13);
    if (key != hour_key_) {
        // One offset over the whole hour (a change of offset is one instant,
        // so equal offsets at both ends leave no room for one in between).
        const long long start = secs - ((secs % 3600) + 3600) % 3600;
        std::optional<long> first = offset_at(static_cast<std::time_t>(start));
        std::optional<long> last = offset_at(static_cast<std::time_t>(start + 3599));
        offset_ = first && last && *first == *last ? first : std::nullopt;
        hour_key_ = key;
    }
    if (!offset_) {
        std::optional<long> own = offset_at(static_cast<std::time_t>(secs));
        if (!own) return std::nullopt;
        return secs + *own;
    }
    return secs + *offset_;
}

std::optional<int> LocalStamps::hour(std::string_view stamp) {
    std::optional<long long> local = local_seconds(stamp);
    if (!local) return std::nullopt;
    return static_cast<int>(((*local % 86400) + 86400) % 86400 / 3600);
}

std::string LocalStamps::date(std::string_view stamp) {
    std::optional<long long> local = local_seconds(stamp);
    if (!local) return local_date_of(stamp);
    long long days = *local / 86400 - (*local % 86400 < 0 ? 1 : 0);
    std::optional<std::string> d = days_to_iso_date(days);
    return d ? *d : local_date_of(stamp);
}

}  // namespace tamro
