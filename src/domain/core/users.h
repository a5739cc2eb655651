// Local user accounts and their passwords (Argon2id in PHC text).
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/json.h"

namespace tamro {

// The reply record of the sign-in commands. Never carries the hash.
struct User {
    std::string id;
    std::string username;
    std::string full_name;
    std::string role;
    std::string branch_id;
    std::optional<std::string> email;
    bool needs_password = false;
};

inline void to_json(Json& j, const User& u) {
    JsonObjectWriter(j, 7)
        .add("id", u.id)
        .add("username", u.username)
        .add("full_name", u.full_name)
        .add("role", u.role)
        .add("branch_id", u.branch_id)
        .add("email", u.email)
        .add("needs_password", u.needs_password);
}

// An account has a password when its hash is neither NULL nor empty text.
inline bool has_password(const std::optional<std::string>& hash) { return hash && !hash->empty(); }

// Fixed Argon2id parameters of every hash this program makes.
inline constexpr uint32_t kArgonMemoryKib = 19456;
inline constexpr uint32_t kArgonPasses = 2;
inline constexpr uint32_t kArgonLanes = 1;
inline constexpr size_t kArgonSaltLen = 16;
inline constexpr size_t kArgonHashLen = 32;

// PHC text "$argon2id$v=19$m=19456,t=2,p=1$<salt>$<hash>" of the password
// exactly as given (never trimmed). Validation for an empty password or one
// of fewer than 4 characters.
Result<std::string> hash_password(std::string_view password);

// True when the password matches the stored PHC text, with the algorithm,
// version and parameters the text names. Unparsable text is a mismatch.
bool verify_password(std::string_view password, std::string_view phc);

struct UserLookup {
    std::string id;
    std::string full_name;
    std::optional<std::string> password_hash;
    std::string role;
    std::string branch_id;
    std::optional<std::string> email;
};

// The live, active account with this name (trimmed of White_Space, then
// compared byte for byte), across branches; none when there is no such.
Result<std::optional<UserLookup>> find_user_by_username(sqlite3* conn, std::string_view name);

// One users row as a User (username from the row). `only_live` adds the
// filters on deleted_at and is_active. None when no row matches.
Result<std::optional<User>> read_user_row(sqlite3* conn, std::string_view id, bool only_live);

}  // namespace tamro
