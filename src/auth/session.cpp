/*
 * Keeps the signed-in user's identifier behind the session mutex and grants admin rights by
 * reading that account's role from the database. The getter and setter each hold auth.mu only for
 * one copy or move. require_admin therefore takes its copy first and runs the role query with the
 * session lock already released.
 */
#include "auth/session.h"

#include "db/sqlite.h"

namespace tamro {

std::optional<std::string> current_session_user_id(AuthState& auth) {
    std::lock_guard<std::mutex> g(auth.mu);
    return auth.user_id;
}

void set_session_user(AuthState& auth, std::optional<std::string> user_id) {
    std::lock_guard<std::mutex> g(auth.mu);
    auth.user_id = std::move(user_id);
}

// Compares against "admin" ignoring ASCII case without building a lowered copy. A length mismatch
// fails at once, so "Admin" passes while "admins" fails. Each upper-case letter is folded before
// its byte is compared.
static bool is_admin_role(std::string_view role) {
    static constexpr std::string_view kAdmin = "admin";
    if (role.size() != kAdmin.size()) return false;
    for (size_t i = 0; i < role.size(); ++i) {
        char c = role[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kAdmin[i]) return false;
    }
    return true;
}

Status require_admin(sqlite3* conn, AuthState& auth, std::string_view action) {
    auto uid = current_session_user_id(auth);
    if (!uid) return validation("Sign in to " + std::string(action));

    // A removed or deactivated account, or any failure to read it, counts
    // as the least privileged role.
    std::string role = "cashier";
    auto s = db::query_cached(conn, "SELECT role FROM users WHERE id = ?1 AND deleted_at IS NULL AND is_active = 1",
                              *uid);
    if (s.ok()) {
        auto row = s->step();
        if (row.ok() && *row && !s->is_null(0)) role = s->text(0);
    }
    if (is_admin_role(role)) return {};
    return validation("Only an admin can " + std::string(action) + ". You are signed in as " + role + ".");
}

}  // namespace tamro
