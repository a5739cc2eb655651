// A fresh store for the master-record tests: a real database file in a
// temporary folder, the app set up as the `call` shell does, and one branch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "auth/session.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "lib.h"
#include "test_util.h"
#include "util/ids.h"
#include "util/json.h"
#include "util/time.h"

namespace tamro::testing {

struct MasterStore : ::testing::Test {
    TempDir dir;
    std::unique_ptr<App> app;
    std::string branch_id;

    // Tests of the missing-branch behaviour set this before SetUp runs.
    bool with_branch = true;

    void SetUp() override {
        SetupOutcome out = setup_app(dir.str(), Transport::Call);
        ASSERT_TRUE(out.app) << (out.error ? out.error->display() : "no app");
        app = std::move(out.app);
        if (with_branch) branch_id = add_branch("Main");
    }

    sqlite3* conn() { return app->db.conn.get(); }

    // A branch row; the store's branch is the earliest created live one.
    std::string add_branch(const std::string& name, std::string created_at = now_timestamp()) {
        std::string id = new_id();
        const std::string& now = created_at;
        exec("INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('" + id + "', '" + name +
             "', 'B" + id.substr(30) + "', '" + now + "', '" + now + "')");
        return id;
    }

    void exec(const std::string& sql) {
        auto st = db::exec(conn(), sql);
        ASSERT_TRUE(st.ok()) << st.error().display() << "\n" << sql;
    }
    int64_t count(const std::string& sql) {
        auto r = db::query_i64(conn(), sql);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        return r.ok() ? *r : -1;
    }
    std::string text(const std::string& sql) {
        auto r = db::query_opt_text(conn(), sql);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        return r.ok() && *r ? **r : "<null>";
    }

    Reply call(const std::string& name, const Json& args) {
        Ctx ctx = app->ctx();
        return dispatch(ctx, name, args);
    }
    // The reply of a command expected to succeed.
    Json ok(const std::string& name, const Json& args) {
        Reply r = call(name, args);
        EXPECT_TRUE(r.ok) << name << " failed: " << r.value.dump();
        return r.value;
    }
    // The error message of a body expected to fail ("validation: ...").
    std::string fail(const std::string& name, const Json& args) {
        Reply r = call(name, args);
        EXPECT_FALSE(r.ok) << name << " succeeded: " << r.value.dump();
        if (r.value.is_object()) return r.value.value("message", "");
        return r.value.is_string() ? "decode: " + r.value.get<std::string>() : r.value.dump();
    }

    // Signs in a fresh user with this role.
    void sign_in(const std::string& role) {
        std::string id = new_id();
        std::string now = now_timestamp();
        exec("INSERT INTO users (id, branch_id, username, full_name, role, created_at, updated_at) VALUES ('" + id +
             "', '" + branch_id + "', 'u" + id.substr(24) + "', 'User', '" + role + "', '" + now + "', '" + now +
             "')");
        set_session_user(app->auth, id);
    }
};

}  // namespace tamro::testing
