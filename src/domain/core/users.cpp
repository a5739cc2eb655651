/*
 * Hashes and checks local account passwords with Argon2id, and reads user rows from SQLite.
 * hash_password draws a fresh salt through fill_random and returns the library's PHC text.
 * verify_password takes that text back, choosing the Argon2 variant from its prefix. The two
 * readers query the users table through cached statements and read columns by position, so each
 * SELECT's column order must match the indexes read below it.
 */
#include "domain/core/users.h"

#include <argon2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "db/sqlite.h"
#include "util/text.h"

namespace tamro {

// Loops because getrandom may return fewer bytes than asked. E.g. n = 16 with a first read of 10
// asks for the last 6 at out + 10. An interrupted call (EINTR) is retried; any other error returns
// at once with the system's message.
static Status fill_random(uint8_t* out, size_t n) {
    size_t got = 0;
    while (got < n) {
        ssize_t r = ::getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return internal(std::string("could not read the system's random source: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(r);
    }
    return {};
}

Result<std::string> hash_password(std::string_view password) {
    if (password.empty()) return validation("Password cannot be empty");
    // Tested after the empty check, so an empty password gets its own message.
    if (char_count(password) < 4) return validation("Password must be at least 4 characters");

    uint8_t salt[kArgonSaltLen];
    TRY(fill_random(salt, sizeof salt));

    // The buffer is sized from the same parameters passed to the hash call below, so the two calls
    // must stay in step.
    size_t enc_len = argon2_encodedlen(kArgonPasses, kArgonMemoryKib, kArgonLanes, kArgonSaltLen, kArgonHashLen,
                                       Argon2_id);
    std::vector<char> encoded(enc_len);
    int rc = argon2id_hash_encoded(kArgonPasses, kArgonMemoryKib, kArgonLanes, password.data(), password.size(), salt,
                                   sizeof salt, kArgonHashLen, encoded.data(), encoded.size());
    if (rc != ARGON2_OK) return internal(std::string("password hashing failed: ") + argon2_error_message(rc));
    // Built from data(), so the string stops at the library's NUL terminator rather than taking
    // the whole buffer.
    return std::string(encoded.data());
}

bool verify_password(std::string_view password, std::string_view phc) {
    argon2_type type;
    // The prefix only picks the variant argon2_verify needs. Memory, passes and lanes come from
    // the text itself, so hashes made with other parameters still verify. Any other prefix is a
    // mismatch, not an error.
    if (phc.starts_with("$argon2id$")) type = Argon2_id;
    else if (phc.starts_with("$argon2i$")) type = Argon2_i;
    else if (phc.starts_with("$argon2d$")) type = Argon2_d;
    else return false;
    std::string text(phc);  // NUL-terminated for the library
    return argon2_verify(text.c_str(), password.data(), password.size(), type) == ARGON2_OK;
}

Result<std::optional<UserLookup>> find_user_by_username(sqlite3* conn, std::string_view name) {
    // Only surrounding white space is dropped; the stored username must then match byte for byte.
    std::string_view trimmed_name = trim_ws(name);
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT id, full_name, password_hash, role, branch_id, email FROM users "
                                            "WHERE username = ?1 AND deleted_at IS NULL AND is_active = 1",
                                            trimmed_name));
    TRY_ASSIGN(bool row, s.step());
    // No matching row is a success with no value, kept apart from a database error.
    if (!row) return std::optional<UserLookup>{};
    UserLookup u;
    u.id = s.text(0);
    u.full_name = s.text(1);
    u.password_hash = s.opt_text(2);
    u.role = s.text(3);
    u.branch_id = s.text(4);
    u.email = s.opt_text(5);
    return std::optional<UserLookup>(std::move(u));
}

Result<std::optional<User>> read_user_row(sqlite3* conn, std::string_view id, bool only_live) {
    // With only_live false, deleted and inactive accounts are found too.
    std::string_view sql =
        only_live ? "SELECT id, username, password_hash, full_name, role, branch_id, email FROM users "
                    "WHERE id = ?1 AND deleted_at IS NULL AND is_active = 1"
                  : "SELECT id, username, password_hash, full_name, role, branch_id, email FROM users WHERE id = ?1";
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, sql, id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<User>{};
    User u;
    u.id = s.text(0);
    u.username = s.text(1);
    // The hash never enters the User, only whether one exists; a NULL or empty hash means the
    // account must set a password.
    u.needs_password = !has_password(s.opt_text(2));
    u.full_name = s.text(3);
    u.role = s.text(4);
    u.branch_id = s.text(5);
    u.email = s.opt_text(6);
    return std::optional<User>(std::move(u));
}

}  // namespace tamro
