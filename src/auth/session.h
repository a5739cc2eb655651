// The signed-in user, held in memory for the life of the process, and the
// one role test of the program.
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

struct AuthState {
    std::mutex mu;
    std::optional<std::string> user_id;  // none until someone signs in
};

// A copy of the signed-in user's identifier, or none. Takes the session lock
// only for the copy; safe to call while the database lock is held.
std::optional<std::string> current_session_user_id(AuthState& auth);

// Replaces the signed-in user (none = signed out).
void set_session_user(AuthState& auth, std::optional<std::string> user_id);

// Passes when the signed-in user is a live, active account whose role is
// `admin` (any ASCII case). Otherwise Validation "Sign in to <action>" or
// "Only an admin can <action>. You are signed in as <role>.". The caller
// holds the database lock and passes the locked connection.
Status require_admin(sqlite3* conn, AuthState& auth, std::string_view action);

}  // namespace tamro
