// Refill reminders: for every registered customer and every chronic product
// they have bought, the day the next refill falls due (the last posted sale
// of it plus the product's refill_days), listed when it is due within the
// look-ahead or already past. Read-only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct RefillRemindersQuery {
    std::optional<int64_t> lookahead_days;  // default 7, clamped to 0..60

    static constexpr const char* kName = "RefillRemindersQuery";
    static auto fields() { return std::make_tuple(field("lookahead_days", &RefillRemindersQuery::lookahead_days)); }
};

struct RefillReminder {
    std::string customer_id;
    std::string customer_name;
    std::optional<std::string> customer_phone;
    std::optional<std::string> customer_email;
    std::string product_id;
    std::string product_name;
    std::string last_sale_date;
    int64_t refill_days = 0;
    std::string due_date;
    int64_t days_overdue = 0;  // today − due date: > 0 late, 0 due today, < 0 still ahead
    int64_t last_pack_qty = 0;
};
void to_json(Json& j, const RefillReminder& r);


// The reminders due on or before `today` + look-ahead, most overdue first;
// ties keep the order of the underlying query.
Result<std::vector<RefillReminder>> refill_reminders(sqlite3* conn, const std::optional<RefillRemindersQuery>& query,
                                                     const std::string& today);

}  // namespace tamro
