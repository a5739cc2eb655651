// Sign-in: login, the first-password path, set_password, update_my_email,
// the session and require_admin; the stored PHC text.
#include <argon2.h>
#include <gtest/gtest.h>

#include <regex>

#include "core_fixture.h"
#include "fault_vfs.h"
#include "domain/core/users.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {
namespace {

using testing::CoreStore;

struct Auth : CoreStore {
    std::string branch;
    void SetUp() override {
        CoreStore::SetUp();
        branch = complete_setup();  // administrator without a password
    }
    // Inserts the user directly with no password_hash, so the account starts password-less and is
    // sorted under the fixture's branch.
    std::string add_user(const std::string& name, const std::string& role = "cashier") {
        std::string id = new_id(), now = now_timestamp();
        exec("INSERT INTO users (id, branch_id, username, full_name, role, created_at, updated_at) VALUES ('" + id +
             "', '" + branch + "', '" + name + "', 'Clerk', '" + role + "', '" + now + "', '" + now + "')");
        return id;
    }
    std::optional<std::string> session() { return current_session_user_id(app->auth); }
};

Json login_args(const std::string& u, const std::string& p) { return {{"input", {{"username", u}, {"password", p}}}}; }
// When old is null the old_password key is left out entirely, which differs from passing an empty
// string.
Json setpw_args(const std::string& u, const std::string& n, const Json& old = nullptr) {
    Json in{{"username", u}, {"new_password", n}};
    if (!old.is_null()) in["old_password"] = old;
    return {{"input", in}};
}
Json email_args(const std::string& e) { return {{"input", {{"email", e}}}}; }

// One walk through the sign-in rules, in order: each step is a command, its
// arguments and the expected error ("" = success).
TEST_F(Auth, SignInRulesInOrder) {
    add_user("clerk");
    struct Step {
        const char* cmd;
        Json args;
        const char* error;
    };
    // Usernames are trimmed but matched case-sensitively ("Admin" fails), and passwords are never
    // trimmed (" pw1" is stored with its space). A missing or empty current password is reported
    // before the length rule. Once signed in, a user cannot set another account's password. The
    // email is trimmed and needs text on both sides of an "@" and a dot after it.
    const Step steps[] = {
        {"update_my_email", email_args("a@b.c"), "Not signed in"},
        {"login", login_args("   ", ""), "Username is required"},
        {"login", login_args("nobody", ""), "Invalid username or password"},
        {"login", login_args("admin", "x"), "Invalid username or password"},
        {"login", login_args("Admin", ""), "Invalid username or password"},
        {"login", login_args("admin", ""), ""},  // password-less: needs_password, not signed in
        {"set_password", setpw_args("ghost", "abcd"), "User not found"},
        {"set_password", setpw_args("admin", ""), "Password cannot be empty"},
        {"set_password", setpw_args("admin", "abc"), "Password must be at least 4 characters"},
        {"set_password", setpw_args("admin", " pw1"), ""},  // first password: signs in
        {"logout", Json::object(), ""},
        {"set_password", setpw_args("clerk", "abcd"), "Sign in first — only the account owner can set this password."},
        {"set_password", setpw_args("admin", "abcd", " pw1"), "Sign in first to change this account's password"},
        {"login", login_args("admin", "pw1"), "Invalid username or password"},  // never trimmed
        {"login", login_args(" admin\t", " pw1"), ""},
        {"set_password", setpw_args("clerk", "abcd"), "You can only set the password of your own account"},
        {"set_password", setpw_args("admin", "abc", nullptr), "Current password is required to change the password"},
        {"set_password", setpw_args("admin", "abc", ""), "Current password is required to change the password"},
        {"set_password", setpw_args("admin", "abcd", "pw1"), "Current password is incorrect"},
        {"set_password", setpw_args("admin", "abc", " pw1"), "Password must be at least 4 characters"},
        {"set_password", setpw_args("admin", "पासवर्ड", " pw1"), ""},
        {"update_my_email", email_args("   "), "Email is required"},
        {"update_my_email", email_args("@"), "Email looks invalid"},
        {"update_my_email", email_args("a@"), "Email looks invalid"},
        {"update_my_email", email_args("nobody.example.in"), "Email looks invalid"},
        {"update_my_email", email_args(" ÄRZTIN@Example.IN "), ""},
        {"login", login_args("admin", "पासवर्ड"), ""},
    };
    // Each step depends on the session left by the previous ones, so ASSERT stops the walk at the
    // first unexpected outcome. A refusal must match the Validation reply exactly.
    for (const auto& s : steps) {
        Reply r = call(s.cmd, s.args);
        std::string where = std::string(s.cmd) + " " + s.args.dump();
        if (*s.error) {
            ASSERT_FALSE(r.ok) << where;
            EXPECT_EQ(r.value.dump(), Json({{"kind", "Validation"}, {"message", std::string("validation: ") + s.error}}).dump())
                << where;
        } else {
            ASSERT_TRUE(r.ok) << where << " -> " << r.value.dump();
        }
    }
    // The final password-less-free login leaves admin signed in. The email was lowercased,
    // including the non-ASCII Ä, and the hash verifies the Devanagari password.
    EXPECT_EQ(session(), admin_id());
    EXPECT_EQ(text("SELECT email FROM users WHERE username = 'admin'"), "ärztin@example.in");
    EXPECT_TRUE(verify_password("पासवर्ड", text("SELECT password_hash FROM users WHERE username = 'admin'")));
}

TEST_F(Auth, FirstPasswordPath) {
    // A password-less login returns the full user record with needs_password set, but it opens no
    // session, and current_user stays null.
    Json first = ok("login", login_args(" admin ", ""));
    EXPECT_EQ(first.dump(), Json({{"id", admin_id()},
                                  {"username", "admin"},
                                  {"full_name", "R. Sharma"},
                                  {"role", "admin"},
                                  {"branch_id", branch},
                                  {"email", "owner@example.in"},
                                  {"needs_password", true}})
                                .dump());
    EXPECT_FALSE(session());
    EXPECT_TRUE(ok("current_user").is_null());
    // That login still writes last_login_at.
    EXPECT_NE(text("SELECT last_login_at FROM users"), "<null>");

    // The first password needs no old password and signs the owner in. version reads 2 afterwards;
    // the login stamp itself does not bump version (see LoginWritesOnlyItsTimeStamps).
    EXPECT_TRUE(ok("set_password", setpw_args("admin", "open sesame")).is_null());
    EXPECT_EQ(session(), admin_id());
    Json me = ok("current_user");
    EXPECT_EQ(me["needs_password"], false);
    EXPECT_EQ(me["username"], "admin");
    EXPECT_EQ(count("SELECT version FROM users"), 2);
}

TEST_F(Auth, EmptyHashTextIsNoPassword) {
    // An empty hash text is treated the same as no password at all.
    exec("UPDATE users SET password_hash = ''");
    EXPECT_EQ(ok("login", login_args("admin", ""))["needs_password"], true);
    // A password-less login leaves someone else's session in place.
    std::string other = add_user("clerk");
    sign_in_as(other);
    ok("login", login_args("admin", ""));
    EXPECT_EQ(session(), other);
}

TEST_F(Auth, StoredTextIsArgon2idPhcWithTheFixedParameters) {
    ok("set_password", setpw_args("admin", "correct horse"));
    std::string phc = text("SELECT password_hash FROM users");
    // The encoding is Argon2id version 19, 19456 KiB memory, 2 passes and 1 lane. The salt is 22
    // unpadded base64 characters (16 bytes) and the hash is 43 (32 bytes).
    EXPECT_TRUE(std::regex_match(phc, std::regex(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
        << phc;
    // Verified by the library itself, not only by our wrapper.
    EXPECT_EQ(argon2id_verify(phc.c_str(), "correct horse", 13), ARGON2_OK);
    EXPECT_NE(argon2id_verify(phc.c_str(), "correct horsE", 13), ARGON2_OK);
    // Fresh salt every time.
    EXPECT_NE(*hash_password("correct horse"), *hash_password("correct horse"));
    // Texts made elsewhere with other parameters verify with their own.
    char other[128];
    const uint8_t salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Builds an Argon2i text with 1 pass and 64 KiB; verify_password must read the variant and
    // parameters from the text, not assume the fixed ones.
    ASSERT_EQ(argon2i_hash_encoded(1, 64, 1, "pw", 2, salt, 16, 32, other, sizeof other), ARGON2_OK);
    EXPECT_TRUE(verify_password("pw", other));
    // Text that is not in PHC form, and empty text, return false rather than an error.
    EXPECT_FALSE(verify_password("pw", "not a phc text"));
    EXPECT_FALSE(verify_password("pw", ""));
}

TEST_F(Auth, UnparsableStoredHashRefusesEveryLogin) {
    // A hash that starts like PHC but cannot be parsed is not treated as "no password". Neither an
    // empty password nor the stored text itself gets in.
    exec("UPDATE users SET password_hash = '$argon2id$garbage'");
    EXPECT_EQ(fail("login", login_args("admin", "")), "validation: Invalid username or password");
    EXPECT_EQ(fail("login", login_args("admin", "$argon2id$garbage")), "validation: Invalid username or password");
}

TEST_F(Auth, LoginWritesOnlyItsTimeStamps) {
    ok("set_password", setpw_args("admin", "abcd"));
    // The columns login must not touch are joined into one string for comparison.
    const std::string cols = "SELECT username || password_hash || full_name || role || version || dirty || email || "
                             "created_at FROM users";
    std::string before = text(cols);
    // dirty is cleared first so the check below shows that login does not set it. It is then
    // restored to 1, its value when the snapshot was taken.
    exec("UPDATE users SET dirty = 0");
    ok("login", login_args("admin", "abcd"));
    EXPECT_EQ(count("SELECT dirty FROM users"), 0);
    exec("UPDATE users SET dirty = 1");
    EXPECT_EQ(text(cols), before);
    // Both stamps get the same value from the one login.
    EXPECT_EQ(text("SELECT last_login_at = updated_at FROM users"), "1");
}

// On a full disk nobody could sign in to make a backup elsewhere: the time
// stamp is all that fails, and sign-in goes on without it.
struct AuthOnAFullDisk : Auth {
    testing::fault::Install shim;  // before the store opens in SetUp
};

TEST_F(AuthOnAFullDisk, SignInSucceedsWhenOnlyTheTimeStampCannotBeWritten) {
    ok("set_password", setpw_args("admin", "abcd"));
    const std::string row = "SELECT COALESCE(last_login_at, '-') || updated_at || version FROM users";
    const std::string before = text(row);
    struct Case {
        int rc;
        testing::fault::Op op;
    };
    // Each round fails the first write with the given SQLite code, first a full disk and then an
    // I/O error.
    for (const Case c : {Case{SQLITE_FULL, testing::fault::Op::Write}, Case{SQLITE_IOERR, testing::fault::Op::Write}}) {
        SCOPED_TRACE(testing::fault::describe({c.op, 1, c.rc, true}));
        // Clears the session so each round really signs in again.
        set_session_user(app->auth, std::nullopt);
        testing::fault::arm({c.op, 1, c.rc, true});
        // While the fault is armed, a wrong password is still refused; the fault never turns a
        // failure into success.
        EXPECT_EQ(fail("login", login_args("admin", "wrong")), "validation: Invalid username or password");
        Json user = ok("login", login_args("admin", "abcd"));
        // reached confirms the injected failure was actually hit, so the success below is not
        // simply the absence of any write.
        const bool hit = testing::fault::reached();
        testing::fault::disarm();
        EXPECT_EQ(user["username"], "admin");
        EXPECT_EQ(session(), admin_id());
        EXPECT_TRUE(hit);
        // No transaction is left open after the stamp write failed.
        EXPECT_TRUE(sqlite3_get_autocommit(conn()));
        // Neither the stamps nor version changed, so the failed write left nothing behind.
        EXPECT_EQ(text(row), before);
    }
    // With room again, the stamp is written as before.
    ok("login", login_args("admin", "abcd"));
    // After disarming, login writes the stamp again.
    EXPECT_NE(text(row), before);
}

TEST_F(Auth, RepliesAndLogNeverCarryPasswordsOrHashes) {
    // The secret appears in a set_password, a good login and a failed login, whose wrong password
    // also contains it. No reply may contain it or the text argon2.
    for (const auto& [cmd, args] : std::vector<std::pair<std::string, Json>>{
             {"set_password", setpw_args("admin", "Hunter22")},
             {"login", login_args("admin", "Hunter22")},
             {"current_user", Json::object()},
             {"update_my_email", email_args("x@y.z")},
             {"login", login_args("admin", "wrong-Hunter22")}}) {
        std::string reply = call(cmd, args).value.dump();
        EXPECT_EQ(reply.find("Hunter22"), std::string::npos) << reply;
        EXPECT_EQ(reply.find("argon2"), std::string::npos) << reply;
    }
    // The same holds for every file the app wrote under data_dir()/logs.
    for (const auto& e : std::filesystem::directory_iterator(data_dir() + "/logs")) {
        std::string log = testing::read_file(e.path().string());
        EXPECT_EQ(log.find("Hunter22"), std::string::npos);
        EXPECT_EQ(log.find("argon2"), std::string::npos);
    }
}

TEST_F(Auth, StaleSessionIsClearedAndRequireAdmin) {
    std::string clerk = add_user("clerk", "cashier");
    // The caller's action text is placed into both messages.
    EXPECT_EQ(require_admin(conn(), app->auth, "purge the audit trail").error().display(),
              "validation: Sign in to purge the audit trail");
    sign_in_as(clerk);
    EXPECT_EQ(require_admin(conn(), app->auth, "restore a backup").error().display(),
              "validation: Only an admin can restore a backup. You are signed in as cashier.");
    sign_in_as(admin_id());
    // The role comparison ignores case: ADMIN passes.
    exec("UPDATE users SET role = 'ADMIN'");
    EXPECT_TRUE(require_admin(conn(), app->auth, "x").ok());
    // The role is not trimmed: "admin " with a trailing space is refused.
    exec("UPDATE users SET role = 'admin ', is_active = 1");
    EXPECT_FALSE(require_admin(conn(), app->auth, "x").ok());
    // An inactive account is refused even though its role is admin.
    exec("UPDATE users SET role = 'admin', is_active = 0 WHERE id = '" + admin_id() + "'");
    EXPECT_EQ(require_admin(conn(), app->auth, "bulk-update prices").error().display(),
              "validation: Only an admin can bulk-update prices. You are signed in as cashier.");
    // current_user notices the deactivation and signs out.
    EXPECT_TRUE(ok("current_user").is_null());
    EXPECT_FALSE(session());
    EXPECT_EQ(fail("update_my_email", email_args("a@b.c")), "validation: Not signed in");
}

TEST_F(Auth, EmailTakenByAnotherAccountIsADatabaseErrorAndChangesNothing) {
    std::string clerk = add_user("clerk");
    sign_in_as(clerk);
    // Once lowercased, this equals the admin's address. The conflict surfaces as a Db error, not a
    // Validation one, and the clerk's email stays NULL.
    Reply r = call("update_my_email", email_args("OWNER@example.in"));
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value["kind"], "Db");
    EXPECT_EQ(text("SELECT ifnull(email, 'NULL') FROM users WHERE id = '" + clerk + "'"), "NULL");
}

TEST_F(Auth, DecodingFailuresNameTheRecord) {
    // A missing password field fails while decoding the arguments; the message names the record,
    // the command and the field.
    std::string m = fail("login", {{"input", {{"username", "admin"}}}});
    EXPECT_NE(m.find("invalid args `input` for command `login`"), std::string::npos) << m;
    EXPECT_NE(m.find("password"), std::string::npos) << m;
    // logout with no one signed in succeeds and returns null.
    EXPECT_EQ(ok("logout").dump(), "null");
}

}  // namespace
}  // namespace tamro
