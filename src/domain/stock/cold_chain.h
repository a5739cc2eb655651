// The cold-chain log: fridge temperature readings, each flagged as an alarm
// when it lies outside the safe 2 °C to 8 °C range. Readings are never
// edited or deleted and touch nothing else.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

// One stored reading; temperature_c is the two-decimal text as kept, while is_alarm was judged on
// the unrounded input.
struct ColdChainLog {
    std::string id;
    std::string branch_id;
    std::string fridge_label;
    std::string temperature_c;
    std::string recorded_at;
    std::optional<std::string> recorded_by;
    bool is_alarm = false;
    std::optional<std::string> notes;
    std::string created_at;
};
void to_json(Json& j, const ColdChainLog& l);

struct ColdChainLogInput {
    std::string fridge_label;
    // Free text; insert trims it and refuses the reading unless it parses as a decimal.
    std::string temperature_c;
    // Blank or missing means the time of insertion.
    std::optional<std::string> recorded_at;
    std::optional<std::string> recorded_by;
    std::optional<std::string> notes;

    static constexpr const char* kName = "ColdChainLogInput";
    static auto fields() {
        using C = ColdChainLogInput;
        return std::make_tuple(field("fridge_label", &C::fridge_label), field("temperature_c", &C::temperature_c),
                               field("recorded_at", &C::recorded_at), field("recorded_by", &C::recorded_by),
                               field("notes", &C::notes));
    }
};

// All filters are optional and blank text counts as absent; from_date and to_date bound the date
// part of recorded_at, both inclusive.
struct ColdChainListQuery {
    std::optional<std::string> fridge_label;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<bool> only_alarms;
    std::optional<int64_t> limit;

    static constexpr const char* kName = "ColdChainListQuery";
    static auto fields() {
        using Q = ColdChainListQuery;
        return std::make_tuple(field("fridge_label", &Q::fridge_label), field("from_date", &Q::from_date),
                               field("to_date", &Q::to_date), field("only_alarms", &Q::only_alarms),
                               field("limit", &Q::limit));
    }
};

// Checks, stores for the current branch and returns the row as read back; refuses a blank label,
// overlong text or a temperature that is not a number.
Result<ColdChainLog> insert_cold_chain_log(sqlite3* conn, const ColdChainLogInput& in);
// Newest first; at most `limit` (default 500, 1..5000) readings.
Result<std::vector<ColdChainLog>> query_cold_chain_logs(sqlite3* conn, const std::optional<ColdChainListQuery>& q);

}  // namespace tamro
