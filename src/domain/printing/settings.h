// The integrations' settings rows in app_state: one JSON value per key.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>

#include "util/error.h"

namespace tamro {

// The stored value, or none when there is no row, the read fails, or the
// value is empty or only white space.
std::optional<std::string> read_setting(sqlite3* conn, const std::string& key);
Status write_setting(sqlite3* conn, const std::string& key, const std::string& value);
// True when a row was removed.
Result<bool> remove_setting(sqlite3* conn, const std::string& key);

}  // namespace tamro
