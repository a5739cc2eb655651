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
#include <string>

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

}  // namespace tamro
