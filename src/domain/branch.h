// The store's branch: the first live row of `branches` by creation time.
#pragma once

#include <sqlite3.h>

#include <string>

#include "util/error.h"

namespace tamro {

// No live branch: Validation "Setup not completed — no branch found".
Result<std::string> current_branch_id(sqlite3* conn);

// Same lookup; no live branch is the database's no-rows error.
Result<std::string> first_branch_id(sqlite3* conn);

}  // namespace tamro
