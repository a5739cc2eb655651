#include "domain/printing/settings.h"

#include "db/sqlite.h"
#include "util/text.h"

namespace tamro {

std::optional<std::string> read_setting(sqlite3* conn, const std::string& key) {
    auto v = db::query_opt_text(conn, "SELECT value FROM app_state WHERE key = ?1", key);
    if (!v.ok() || !*v || is_blank(**v)) return std::nullopt;
    return **v;
}

Status write_setting(sqlite3* conn, const std::string& key, const std::string& value) {
    TRY(db::execute(conn, "INSERT OR REPLACE INTO app_state (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
                    key, value));
    return {};
}

Result<bool> remove_setting(sqlite3* conn, const std::string& key) {
    TRY_ASSIGN(int64_t n, db::execute(conn, "DELETE FROM app_state WHERE key = ?1", key));
    return n > 0;
}

}  // namespace tamro
