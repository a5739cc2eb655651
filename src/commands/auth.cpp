// Sign-in commands: login, logout, current_user, set_password,
// update_my_email. The account rules and password hashing are in
// domain/core/users; the session itself in auth/session.
#include "auth/session.h"
#include "commands/all.h"
#include "db/sqlite.h"
#include "domain/core/users.h"
#include "util/log.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

struct LoginInput {
    std::string username;
    std::string password;
    static constexpr const char* kName = "LoginInput";
    static auto fields() {
        return std::make_tuple(field("username", &LoginInput::username), field("password", &LoginInput::password));
    }
};

struct SetPasswordInput {
    std::string username;
    std::string new_password;
    std::optional<std::string> old_password;
    static constexpr const char* kName = "SetPasswordInput";
    static auto fields() {
        return std::make_tuple(field("username", &SetPasswordInput::username),
                               field("new_password", &SetPasswordInput::new_password),
                               field("old_password", &SetPasswordInput::old_password));
    }
};

struct UpdateMyEmailInput {
    std::string email;
    static constexpr const char* kName = "UpdateMyEmailInput";
    static auto fields() { return std::make_tuple(field("email", &UpdateMyEmailInput::email)); }
};

static constexpr const char* kBadCredentials = "Invalid username or password";

static Status stamp_last_login(sqlite3* conn, const std::string& user_id) {
    const std::string now = now_timestamp();
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "UPDATE users SET last_login_at = ?1, updated_at = ?1 WHERE id = ?2",
                                            now, user_id));
    Status ran = s.run();
    // A failed write may have ended SQLite's statement without ending a
    // transaction it opened; none may stay open.
    if (!ran.ok() && !sqlite3_get_autocommit(conn)) (void)db::exec(conn, "ROLLBACK");
    return ran;
}

static Result<User> login(Ctx& ctx, LoginInput in) {
    std::string username = trimmed(in.username);
    if (username.empty()) return validation("Username is required");

    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(auto found, find_user_by_username(db.conn, username));
    if (!found) return validation(kBadCredentials);
    const bool with_password = has_password(found->password_hash);
    // Passwords are compared exactly as typed: never trimmed.
    if (with_password ? !verify_password(in.password, *found->password_hash) : !in.password.empty())
        return validation(kBadCredentials);

    // Only a time stamp: when it cannot be written (a full disk) the user
    // still signs in, so that a backup can be made elsewhere and space freed.
    if (Status stamped = stamp_last_login(db.conn, found->id); !stamped.ok())
        log::warn("tamro_lib::commands::auth", "last sign-in time not recorded",
                  {{"user", found->id}, {"e", stamped.error().display()}});
    // An account without a password is not signed in: the page must set one
    // first (needs_password), and any existing session stays as it was.
    if (with_password) set_session_user(ctx.auth, found->id);

    return User{found->id,        std::move(username), found->full_name, found->role,
                found->branch_id, found->email,        !with_password};
}

static Result<void> logout(Ctx& ctx) {
    set_session_user(ctx.auth, std::nullopt);
    return {};
}

static Result<Json> current_user(Ctx& ctx) {
    auto uid = current_session_user_id(ctx.auth);
    if (!uid) return Json(nullptr);
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(auto user, read_user_row(db.conn, *uid, true));
    if (!user) {
        // The account was removed or deactivated since it signed in.
        set_session_user(ctx.auth, std::nullopt);
        return Json(nullptr);
    }
    return Json(*user);
}

static Result<void> set_password(Ctx& ctx, SetPasswordInput in) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(auto found, find_user_by_username(db.conn, in.username));
    if (!found) return validation("User not found");
    auto session = current_session_user_id(ctx.auth);

    if (has_password(found->password_hash)) {
        if (session != found->id) return validation("Sign in first to change this account's password");
        if (!in.old_password || in.old_password->empty())
            return validation("Current password is required to change the password");
        if (!verify_password(*in.old_password, *found->password_hash))
            return validation("Current password is incorrect");
    } else if (session) {
        if (*session != found->id) return validation("You can only set the password of your own account");
    } else {
        // The first-password path: open only while no account has a password.
        TRY_ASSIGN(int64_t with_passwords,
                   db::query_i64(db.conn,
                                 "SELECT COUNT(*) FROM users WHERE deleted_at IS NULL AND is_active = 1 "
                                 "AND password_hash IS NOT NULL AND password_hash <> ''"));
        if (with_passwords > 0) return validation("Sign in first — only the account owner can set this password.");
    }

    TRY_ASSIGN(std::string hash, hash_password(in.new_password));
    TRY(db::execute(db.conn,
                    "UPDATE users SET password_hash = ?1, updated_at = ?2, version = version + 1, dirty = 1 WHERE id = ?3",
                    hash, now_timestamp(), found->id));
    set_session_user(ctx.auth, found->id);
    return {};
}

static Result<User> update_my_email(Ctx& ctx, UpdateMyEmailInput in) {
    auto uid = current_session_user_id(ctx.auth);
    if (!uid) return validation("Not signed in");
    std::string email = to_lower(trim_ws(in.email));
    if (email.empty()) return validation("Email is required");
    if (email.find('@') == std::string::npos || email.size() < 3) return validation("Email looks invalid");

    DbLock db = lock_db(ctx.db);
    TRY(db::execute(db.conn, "UPDATE users SET email = ?1, updated_at = ?2, version = version + 1, dirty = 1 WHERE id = ?3",
                    email, now_timestamp(), *uid));
    TRY_ASSIGN(auto user, read_user_row(db.conn, *uid, false));
    if (!user) return db_error(db::kNoRows);
    return std::move(*user);
}

void register_auth_commands(Registry& r) {
    r.add("login", login, key<LoginInput>("input"));
    r.add("logout", logout);
    r.add("current_user", current_user);
    r.add("set_password", set_password, key<SetPasswordInput>("input"));
    r.add("update_my_email", update_my_email, key<UpdateMyEmailInput>("input"));
}

}  // namespace tamro
