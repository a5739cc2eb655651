// The financial-year closure: a stored snapshot of a year's profit and loss
// and its closing balance sheet, one per year label. Closing a year writes
// one row (fy_closures); listing only reads.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct FyClosureInput {
    std::string fy_label;
    std::optional<std::string> notes;

    static constexpr const char* kName = "FyClosureInput";
    static auto fields() {
        return std::make_tuple(field("fy_label", &FyClosureInput::fy_label), field("notes", &FyClosureInput::notes));
    }
};

struct FyClosure {
    std::string id;
    std::string branch_id;
    std::string fy_label;
    std::string closed_at;
    std::optional<std::string> closed_by;
    std::string snapshot_json;
    std::optional<std::string> notes;
    std::string created_at;
};
void to_json(Json& j, const FyClosure& c);

// Records the named year's snapshot: its profit and loss over its days and
// the balance sheet at the end of its last day (the year starts on the
// first of the branch's fy_start_month). Refused (Validation, nothing
// stored) for a label not like 2025-26, a year whose last day is not before
// `today` (the business date), and a year by whose end nothing at all was
// recorded (it ended before the store's first entry). A label already
// closed is refused by the store's unique index.
Result<FyClosure> close_financial_year(sqlite3* conn, const FyClosureInput& input, std::string_view today);

// The labels close_financial_year would take on `today`, newest first: the
// years that are over, by whose end something was recorded, and that are
// not closed yet.
Result<std::vector<std::string>> closable_fy_labels(sqlite3* conn, std::string_view today);
Result<std::vector<FyClosure>> list_fy_closure_rows(sqlite3* conn);

}  // namespace tamro
