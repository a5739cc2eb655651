// The store's set-up state: whether first-run setup has happened, and the
// store's branch.
#pragma once

#include <optional>
#include <string>

#include <sqlite3.h>

#include "util/json.h"

namespace tamro {

struct SetupStatus {
    bool setup_complete = false;
    std::optional<std::string> branch_id;
    std::optional<std::string> branch_name;
};

inline void to_json(Json& j, const SetupStatus& s) {
    j = Json::object();
    j["setup_complete"] = s.setup_complete;
    j["branch_id"] = s.branch_id;
    j["branch_name"] = s.branch_name;
}

// Never fails: an unreadable flag or branch reads as "not set up".
SetupStatus read_setup_status(sqlite3* conn);

}  // namespace tamro
