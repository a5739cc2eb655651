// A fresh installation: a real database file in a temporary folder, the app
// set up as the `call` shell does it, and helpers to call commands and look
// at the rows. The other store fixtures build on it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/session.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "lib.h"
#include "test_util.h"
#include "util/json.h"

namespace tamro::testing {

struct CoreStore : ::testing::Test {
    TempDir dir;
    std::unique_ptr<App> app;

    void SetUp() override {
        SetupOutcome out = setup_app(dir.str(), Transport::Call);
        ASSERT_TRUE(out.app) << (out.error ? out.error->display() : "no app");
        app = std::move(out.app);
    }

    sqlite3* conn() { return app->db.conn.get(); }
    std::string data_dir() const { return dir.str(); }

    void exec(const std::string& sql) {
        auto st = db::exec(conn(), sql);
        ASSERT_TRUE(st.ok()) << st.error().display() << "\n" << sql;
    }
    // Runs sql on a second connection to the same file: a write made by
    // another program, which this connection sees only through the file.
    void exec_elsewhere(const std::string& sql) {
        sqlite3* other = nullptr;
        int rc = sqlite3_open_v2(sqlite3_db_filename(conn(), "main"), &other, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr);
        std::string err = other ? sqlite3_errmsg(other) : sqlite3_errstr(rc);
        sqlite3_close(other);
        ASSERT_EQ(rc, SQLITE_OK) << err << "\n" << sql;
    }
    int64_t count(const std::string& sql) {
        auto r = db::query_i64(conn(), sql);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display()) << "\n" << sql;
        return r.ok() ? *r : -1;
    }
    std::string text(const std::string& sql) {
        auto r = db::query_opt_text(conn(), sql);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display()) << "\n" << sql;
        return r.ok() && *r ? **r : "<null>";
    }

    Reply call(const std::string& name, const Json& args) {
        Ctx ctx = app->ctx();
        return dispatch(ctx, name, args);
    }
    Json ok(const std::string& name, const Json& args = Json::object()) {
        Reply r = call(name, args);
        EXPECT_TRUE(r.ok) << name << " failed: " << reply_text(r);
        return reply_json(r);
    }
    // "validation: ..." for a body's error; "decode: ..." for a plain string.
    std::string fail(const std::string& name, const Json& args = Json::object()) {
        Reply r = call(name, args);
        EXPECT_FALSE(r.ok) << name << " succeeded: " << r.value.dump();
        if (r.value.is_object()) return r.value.value("message", "");
        return r.value.is_string() ? "decode: " + r.value.get<std::string>() : r.value.dump();
    }

    static Json setup_input(const Json& password = nullptr) {
        Json in{{"name", "Sharma Medicals"}, {"code", "MAIN"},
                {"admin_username", "admin"}, {"admin_full_name", "R. Sharma"},
                {"admin_email", "owner@example.in"}};
        if (!password.is_null()) in["admin_password"] = password;
        return in;
    }
    // Completes setup; returns the branch id.
    std::string complete_setup(const Json& password = nullptr) {
        Json r = ok("complete_setup", {{"input", setup_input(password)}});
        return r.value("branch_id", "");
    }
    std::string admin_id() { return text("SELECT id FROM users WHERE username = 'admin'"); }
    void sign_in_as(const std::string& user_id) { set_session_user(app->auth, user_id); }

    // The store most tests start from: setup completed, the branch in state
    // 27, the administrator signed in.
    void set_up_store(std::string& branch_id) {
        branch_id = complete_setup();
        ASSERT_FALSE(branch_id.empty());
        exec("UPDATE branches SET state_code = '27' WHERE id = '" + branch_id + "'");
        sign_in_as(admin_id());
    }
};

}  // namespace tamro::testing
