// First-run setup: the status before and after, the one transaction, the
// validation messages, and the administrator's password and e-mail.
#include <gtest/gtest.h>

#include "domain/core/users.h"
#include "core_fixture.h"

namespace tamro {
namespace {

using testing::CoreStore;

// input() pads the name, the username and the e-mail with spaces and gives the e-mail in mixed
// case, so that trimming and lowercasing show up in what is stored.
struct Setup : CoreStore {
    static Json input() {
        return Json{{"name", "  Sharma Medicals "}, {"code", "MAIN"},          {"admin_username", " admin "},
                    {"admin_full_name", "R. Sharma"},  {"admin_email", " Owner@Example.IN "}};
    }
    // Branch rows plus user rows: 0 before setup, and 2 after a successful setup, one branch and
    // one administrator.
    int64_t rows() { return count("SELECT (SELECT COUNT(*) FROM branches) + (SELECT COUNT(*) FROM users)"); }
    // The setup_complete flag in app_state reads "0" until setup succeeds and "1" after.
    std::string flag() { return text("SELECT value FROM app_state WHERE key = 'setup_complete'"); }
};

TEST_F(Setup, FreshThenCompleteThenRefusedAgain) {
    Json st = ok("get_setup_status", Json::object());
    EXPECT_EQ(st.dump(), R"({"setup_complete":false,"branch_id":null,"branch_name":null})");
    // Other commands refuse to run until a branch exists.
    EXPECT_EQ(fail("list_suppliers", Json::object()), "validation: Setup not completed — no branch found");

    // The unrelated key next to input is ignored rather than refused. The reply has the same shape
    // as get_setup_status and equals it afterwards.
    Json done = ok("complete_setup", {{"input", input()}, {"unrelated", 1}});
    ASSERT_TRUE(done["branch_id"].is_string());
    EXPECT_EQ(done["setup_complete"], true);
    EXPECT_EQ(done["branch_name"], "Sharma Medicals");
    EXPECT_EQ(ok("get_setup_status", Json::object()), done);
    EXPECT_EQ(flag(), "1");
    EXPECT_EQ(text("SELECT value FROM app_state WHERE key = 'current_user_id'"), text("SELECT id FROM users"));
    // The username is trimmed, the e-mail trimmed and lowercased, the role is admin, and with no
    // password given the hash is NULL.
    EXPECT_EQ(text("SELECT username || '|' || email || '|' || role || '|' || ifnull(password_hash, 'NULL') FROM users"),
              "admin|owner@example.in|admin|NULL");
    // Defaults of the policies come from the schema.
    EXPECT_EQ(text("SELECT invoice_prefix || fy_start_month || gst_rounding_scope || code FROM branches"),
              "INV4LINEMAIN");

    Json again = input();
    again["name"] = "Other";
    // A second setup is refused, and the counts and the branch name show that nothing from it was
    // written.
    EXPECT_EQ(fail("complete_setup", {{"input", again}}), "validation: Setup already completed for this database");
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(text("SELECT name FROM branches"), "Sharma Medicals");
}

TEST_F(Setup, ValidationMessagesInOrderAndNothingWritten) {
    struct Case {
        const char* field;
        Json value;
        const char* message;
    };
    // Each case changes one field of an otherwise valid input. GSTIN must be 15 characters. The
    // state code must be two ASCII digits, so full-width digits fail. The e-mail needs something
    // after the "@".
    const Case cases[] = {
        {"name", "   ", "Store name is required"},
        {"code", "", "Branch code is required"},
        {"gstin", "27ABCDE1234F1Z", "GSTIN must be exactly 15 characters"},
        {"state_code", "2", "State code must be 2 digits"},
        {"state_code", "MH", "State code must be 2 digits"},
        {"state_code", "２７", "State code must be 2 digits"},
        {"admin_username", " \t", "Admin username is required"},
        {"admin_full_name", "", "Admin full name is required"},
        {"admin_email", "  ", "Admin email is required"},
        {"admin_email", "a@", "Admin email looks invalid"},
        {"admin_email", "abc", "Admin email looks invalid"},
        {"admin_password", "abc", "Password must be at least 4 characters"},
    };
    for (const auto& c : cases) {
        Json in = input();
        in[c.field] = c.value;
        EXPECT_EQ(fail("complete_setup", {{"input", in}}), std::string("validation: ") + c.message)
            << c.field << "=" << c.value.dump();
    }
    // Only the first failing rule is reported.
    Json two = input();
    two["name"] = "";
    two["gstin"] = "short";
    // The name rule comes before the GSTIN rule, so only the name message is reported.
    EXPECT_EQ(fail("complete_setup", {{"input", two}}), "validation: Store name is required");

    Json missing = input();
    missing.erase("code");
    // A missing required field fails while the args are decoded, with a message naming the command
    // and the field.
    std::string msg = fail("complete_setup", {{"input", missing}});
    EXPECT_NE(msg.find("invalid args `input` for command `complete_setup`"), std::string::npos) << msg;
    EXPECT_NE(msg.find("code"), std::string::npos) << msg;

    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(flag(), "0");
}

// Blank optional fields and null are stored as NULL. Filled ones are trimmed, so " 27ABCDE1234F1Z5
// " becomes a valid 15-character GSTIN.
TEST_F(Setup, OptionalFieldsBlankBecomeNullAndValidOnesAreTrimmed) {
    Json in = input();
    in["gstin"] = " 27ABCDE1234F1Z5 ";
    in["state_code"] = "   ";
    in["phone"] = "";
    in["address"] = nullptr;
    in["owner_name"] = " Ravi ";
    ok("complete_setup", {{"input", in}});
    EXPECT_EQ(text("SELECT gstin || '|' || ifnull(state_code, 'NULL') || '|' || ifnull(phone, 'NULL') || '|' || "
                   "ifnull(address, 'NULL') || '|' || owner_name FROM branches"),
              "27ABCDE1234F1Z5|NULL|NULL|NULL|Ravi");
}

// The password is hashed exactly as typed, as sign-in compares it; only a
// blank one means "no password".
TEST_F(Setup, AdministratorPasswordIsNeverTrimmed) {
    Json in = input();
    in["admin_password"] = " s3cret ";
    ok("complete_setup", {{"input", in}});
    std::string hash = text("SELECT password_hash FROM users");
    EXPECT_TRUE(verify_password(" s3cret ", hash));
    EXPECT_FALSE(verify_password("s3cret", hash));
    // Logging in with the trimmed password fails, and only the exact one with its spaces succeeds.
    EXPECT_EQ(fail("login", {{"input", {{"username", "admin"}, {"password", "s3cret"}}}}),
              "validation: Invalid username or password");
    EXPECT_EQ(ok("login", {{"input", {{"username", "admin"}, {"password", " s3cret "}}}})["needs_password"], false);
}

TEST_F(Setup, BlankPasswordMeansNone) {
    Json in = input();
    // A password of spaces and a tab counts as blank, so the admin gets a NULL hash.
    in["admin_password"] = " \t ";
    ok("complete_setup", {{"input", in}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE password_hash IS NULL"), 1);
}

TEST_F(Setup, AllWritesOrNone) {
    // The trigger aborts every insert into users. The branch insert made in the same transaction
    // is rolled back too, as are the flag and current_user_id.
    exec("CREATE TRIGGER no_users BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'users are read-only'); END");
    std::string msg = fail("complete_setup", {{"input", input()}});
    EXPECT_NE(msg.find("users are read-only"), std::string::npos) << msg;
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(flag(), "0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM app_state WHERE key = 'current_user_id'"), 0);
}

}  // namespace
}  // namespace tamro
