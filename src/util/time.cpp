#include "util/time.h"

#include <cstdio>
#include <ctime>

namespace tamro {

namespace {

struct UtcParts {
    int year;
    unsigned month, day, hour, minute, second, millis;
};

// Civil UTC fields by calendar arithmetic: no time-zone lock, no libc state.
UtcParts utc_parts(TimePoint t) {
    using namespace std::chrono;
    auto ms = floor<milliseconds>(t);
    auto day = floor<days>(ms);
    year_month_day ymd{day};
    hh_mm_ss<milliseconds> tod{ms - day};
    return {static_cast<int>(ymd.year()),  static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day()), static_cast<unsigned>(tod.hours().count()),
            static_cast<unsigned>(tod.minutes().count()),
            static_cast<unsigned>(tod.seconds().count()),
            static_cast<unsigned>(tod.subseconds().count())};
}

}  // namespace

std::string format_timestamp(TimePoint t) {
    UtcParts p = utc_parts(t);
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", p.year, p.month,
                          p.day, p.hour, p.minute, p.second, p.millis);
    return std::string(buf, static_cast<size_t>(n));
}

std::string now_timestamp() { return format_timestamp(std::chrono::system_clock::now()); }

std::string utc_file_stamp(TimePoint t) {
    UtcParts p = utc_parts(t);
    char buf[40];
    int n = std::snprintf(buf, sizeof buf, "%04d%02u%02u-%02u%02u%02u", p.year, p.month, p.day,
                          p.hour, p.minute, p.second);
    return std::string(buf, static_cast<size_t>(n));
}

std::string utc_file_stamp() { return utc_file_stamp(std::chrono::system_clock::now()); }

std::string utc_date(TimePoint t) {
    UtcParts p = utc_parts(t);
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", p.year, p.month, p.day);
    return std::string(buf, static_cast<size_t>(n));
}

std::string utc_date() { return utc_date(std::chrono::system_clock::now()); }

std::string local_date(TimePoint t) {
    using namespace std::chrono;
    // Seconds floored, so an instant just before local midnight stays on its day.
    std::time_t secs = static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count());
    // localtime_r need not re-read TZ; tzset makes a changed zone take effect.
    tzset();
    std::tm tm{};
    if (!localtime_r(&secs, &tm)) return utc_date(t);
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday);
    return std::string(buf, static_cast<size_t>(n));
}

std::string local_date() { return local_date(std::chrono::system_clock::now()); }

}  // namespace tamro
