// Time stamps and dates.
//
// Row time stamps (created_at, updated_at, deleted_at, ledger and audit `at`)
// are UTC text "YYYY-MM-DDTHH:MM:SS.mmmZ", always 24 characters, so text
// order is time order. Business dates (bill date, "today" in reports, the
// financial year of a document number) are the store's LOCAL calendar date
// "YYYY-MM-DD": between local midnight and UTC midnight the two differ, and a
// pharmacy's day is the one on its wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tamro {

using TimePoint = std::chrono::system_clock::time_point;

// "%Y-%m-%dT%H:%M:%S.mmmZ" in UTC, milliseconds truncated (never rounded).
std::string now_timestamp();
std::string format_timestamp(TimePoint t);

// "%Y%m%d-%H%M%S" in UTC, for the names of backup and safety-copy files.
std::string utc_file_stamp();
std::string utc_file_stamp(TimePoint t);

// "%Y-%m-%d" in UTC.
std::string utc_date();
std::string utc_date(TimePoint t);

// The business day: today's local date "%Y-%m-%d" in the process's time zone
// (TZ, else the system's zone). Every default "today" of the program comes
// from here.
std::string local_date();
std::string local_date(TimePoint t);

// A real calendar date written "YYYY-MM-DD" (2025-02-29 is not one).
bool is_iso_date(std::string_view s);

// Days since 1970-01-01 of a "YYYY-MM-DD" date, and back (proleptic
// Gregorian calendar). None for a text that is not a real date, or a day
// outside the years 0000-9999.
std::optional<int64_t> iso_date_to_days(std::string_view date);
std::optional<std::string> days_to_iso_date(int64_t days);

// The instant of a row time stamp "YYYY-MM-DDTHH:MM:SS[.mmm]Z"; none for any
// other text.
std::optional<TimePoint> parse_timestamp(std::string_view stamp);

// The business day and the local hour (0-23) a row time stamp falls on. A
// text that is not a time stamp keeps its first ten characters as its day
// and has no hour.
std::string local_date_of(std::string_view stamp);
std::optional<int> local_hour_of(std::string_view stamp);

// local_date_of for a run of row time stamps that mostly share a few days
// (rows read in time order, or a period's rows in any order): the UTC bounds
// of each day met are kept, so a stamp within a known day costs a look-up
// instead of a conversion. Gives exactly what local_date_of gives. One
// object per run; a change of time zone during the run is not seen.
class LocalDayOf {
public:
    const std::string& operator()(std::string_view stamp);

private:
    struct Day {
        std::string end, date;
    };
    std::map<std::string, Day, std::less<>> days_;  // by the day's first stamp
    const std::pair<const std::string, Day>* last_ = nullptr;
    std::string date_;  // the day of a stamp outside every known day
};

// The row time stamp of the local midnight that starts a business day, so a
// period of business days reads its rows as `at >= start AND at < end` with
// end = the start of the day after the last (an index can seek on both).
// None for a text that is not a real date.
std::optional<std::string> utc_start_of_local_date(std::string_view date);

// [start, end) of the local days from..to, either bound optional (absent =
// open). A bound that is not a real date gives none for that side; callers
// check their dates first.
struct UtcBounds {
    std::optional<std::string> start;
    std::optional<std::string> end;
};
UtcBounds utc_bounds_of_local_dates(const std::optional<std::string>& from, const std::optional<std::string>& to);

}  // namespace tamro
