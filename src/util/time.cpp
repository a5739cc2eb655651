/*
 * Converts between time points, UTC timestamp texts of the form YYYY-MM-DDTHH:MM:SS.mmmZ, ISO
 * dates and day numbers, and maps UTC instants to dates and hours of the local zone. UTC fields
 * come from std::chrono calendar arithmetic and day numbers from civil-date formulas, while local
 * dates go through tzset, localtime_r and mktime. parse_timestamp and iso_date_to_days feed
 * local_date_of and the day ranges that LocalDayOf caches. utc_start_of_local_date turns local
 * dates back into UTC timestamp texts for range bounds.
 */
#include "util/time.h"

#include <cstdio>
#include <ctime>
#include <string>

namespace tamro {

namespace {

struct UtcParts {
    int year;
    unsigned month, day, hour, minute, second, millis;
};

// Civil UTC fields by calendar arithmetic: no time-zone lock, no libc state.
UtcParts utc_parts(TimePoint t) {
    using namespace std::chrono;
    // floor rounds toward earlier times, so an instant before the epoch gets the right day and a
    // time of day that is never negative.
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
    // For years 0000 to 9999 this is always 24 characters, the fixed width that lets such stamps
    // be compared as text.
    int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", p.year, p.month,
                          p.day, p.hour, p.minute, p.second, p.millis);
    return std::string(buf, static_cast<size_t>(n));
}

std::string now_timestamp() { return format_timestamp(std::chrono::system_clock::now()); }

std::string utc_file_stamp(TimePoint t) {
    UtcParts p = utc_parts(t);
    char buf[40];
    // Milliseconds are dropped; the stamp is digits around one dash, 15 characters for four-digit
    // years.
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
    // When the C library cannot place the instant, the UTC date is used instead.
    if (!localtime_r(&secs, &tm)) return utc_date(t);
    char buf[24];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                          tm.tm_mday);
    return std::string(buf, static_cast<size_t>(n));
}

std::string local_date() { return local_date(std::chrono::system_clock::now()); }

namespace {

// Year, month and day of a real date written YYYY-MM-DD.
bool read_iso_date(std::string_view s, int& y, int& m, int& d) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    auto num = [&](size_t from, size_t n, int& out) {
        out = 0;
        for (size_t i = from; i < from + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    // Only digits are read, so signs and spaces fail; ok() then rejects month 13 or day 30 of
    // February.
    if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d)) return false;
    std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                    std::chrono::day{static_cast<unsigned>(d)}};
    return ymd.ok();
}

}  // namespace

bool is_iso_date(std::string_view s) {
    int y = 0, m = 0, d = 0;
    return read_iso_date(s, y, m, d);
}

// Days from civil dates and back (proleptic Gregorian calendar).
std::optional<int64_t> iso_date_to_days(std::string_view date) {
    int year = 0, month = 0, day = 0;
    if (!read_iso_date(date, year, month, day)) return std::nullopt;
    int64_t y = year, m = month, d = day;
    // Years are counted from March so that the leap day falls at the end of a year: January and
    // February belong to the previous year.
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    // This is the day of that March-based year: March gives (153*0+2)/5 = 0, and January (m+9 =
    // 10) gives (1530+2)/5 = 306.
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 146097 days (400 years); the shift by 719468 makes the result count days from the
    // Unix epoch, negative before it.
    return era * 146097 + doe - 719468;
}

std::optional<std::string> days_to_iso_date(int64_t days) {
    // 0000-01-01 .. 9999-12-31
    if (days < -719528 || days > 2932896) return std::nullopt;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March: 0 is March, and 10 and 11 are January and February, which move
    // to the next year below.
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp + (mp < 10 ? 3 : -9);
    y += m <= 2;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return std::string(buf);
}

std::optional<TimePoint> parse_timestamp(std::string_view s) {
    // YYYY-MM-DDTHH:MM:SS, then optional .fraction, then Z.
    if (s.size() < 20 || s.back() != 'Z' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    if (!is_iso_date(s.substr(0, 10))) return std::nullopt;
    auto two = [&](size_t at, int& out) {
        if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
        out = (s[at] - '0') * 10 + (s[at + 1] - '0');
        return true;
    };
    int h = 0, m = 0, sec = 0;
    // sec may be 60; the arithmetic below then gives the first instant of the next minute.
    if (!two(11, h) || !two(14, m) || !two(17, sec) || h > 23 || m > 59 || sec > 60) return std::nullopt;
    int64_t millis = 0;
    // rest is everything between the seconds and the final Z, and is empty for the 20-character
    // form without a fraction.
    std::string_view rest = s.substr(19, s.size() - 20);
    if (!rest.empty()) {
        if (rest[0] != '.' || rest.size() < 2) return std::nullopt;
        int digits = 0;
        for (size_t i = 1; i < rest.size(); ++i) {
            char c = rest[i];
            if (c < '0' || c > '9') return std::nullopt;
            // Only the first three digits count, truncated, and fewer are padded: .5 gives 500 ms
            // and .12345 gives 123.
            if (digits < 3) millis = millis * 10 + (c - '0'), ++digits;
        }
        while (digits < 3) millis *= 10, ++digits;
    }
    // The dereference holds because the date part already passed is_iso_date above.
    int64_t days = *iso_date_to_days(s.substr(0, 10));
    int64_t ms = (((days * 24 + h) * 60 + m) * 60 + sec) * 1000 + millis;
    return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(ms)));
}

std::string local_date_of(std::string_view stamp) {
    auto t = parse_timestamp(stamp);
    // An unparseable stamp keeps its first ten characters as its date.
    if (!t) return std::string(stamp.substr(0, 10));
    return local_date(*t);
}

const std::string& LocalDayOf::operator()(std::string_view stamp) {
    // Text order is time order only for the full 24-character form; a leap
    // second (":60") sorts before the instant it stands for.
    const bool ordered = stamp.size() == 24 && stamp[17] < '6' && parse_timestamp(stamp);
    // Fast path: first the last day found, then the cached day whose start is the greatest not
    // above the stamp, used only if the stamp is before that day's end.
    if (ordered) {
        if (last_ && stamp >= last_->first && stamp < last_->second.end) return last_->second.date;
        auto it = days_.upper_bound(stamp);
        if (it != days_.begin() && stamp < std::prev(it)->second.end) {
            last_ = &*std::prev(it);
            return last_->second.date;
        }
    }
    // date_ is overwritten by every call that reaches here, so a reference returned to it holds
    // only until the next call.
    date_ = local_date_of(stamp);
    if (!ordered) return date_;
    auto days = iso_date_to_days(date_);
    auto next = days ? days_to_iso_date(*days + 1) : std::nullopt;
    auto start = utc_start_of_local_date(date_);
    auto end = next ? utc_start_of_local_date(*next) : std::nullopt;
    // A day is cached only when both bounds are in the 24-character form and contain the stamp, so
    // every cached range holds the stamp that produced it.
    if (start && end && start->size() == 24 && end->size() == 24 && *start <= stamp && stamp < *end) {
        last_ = &*days_.emplace(std::move(*start), Day{std::move(*end), date_}).first;
        return last_->second.date;
    }
    return date_;
}

std::optional<int> local_hour_of(std::string_view stamp) {
    auto t = parse_timestamp(stamp);
    if (!t) return std::nullopt;
    std::time_t secs = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count());
    tzset();
    std::tm tm{};
    if (!localtime_r(&secs, &tm)) return std::nullopt;
    return tm.tm_hour;
}

std::optional<std::string> utc_start_of_local_date(std::string_view date) {
    if (!is_iso_date(date)) return std::nullopt;
    std::string d(date);
    std::tm tm{};
    tm.tm_year = std::stoi(d.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(d.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(d.substr(8, 2));
    // A value of -1 lets mktime decide whether daylight saving is in effect at that local
    // midnight.
    tm.tm_isdst = -1;
    tzset();
    std::time_t secs = mktime(&tm);
    if (secs == static_cast<std::time_t>(-1)) {
        // Outside what the C library can place: the day's UTC midnight.
        return d + "T00:00:00.000Z";
    }
    return format_timestamp(TimePoint(std::chrono::seconds(secs)));
}

UtcBounds utc_bounds_of_local_dates(const std::optional<std::string>& from, const std::optional<std::string>& to) {
    UtcBounds b;
    if (from) b.start = utc_start_of_local_date(*from);
    if (to) {
        if (auto days = iso_date_to_days(*to)) {
            // The end is the start of the day after `to`, so the half-open range [start, end)
            // covers all of `to`; an invalid `to` leaves the end unset.
            if (auto next = days_to_iso_date(*days + 1)) b.end = utc_start_of_local_date(*next);
        }
    }
    return b;
}

}  // namespace tamro
