// A fresh store for the master-record tests: a real database file in a
// temporary folder, the app set up as the `call` shell does, and one branch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_fixture.h"
#include "util/ids.h"
#include "util/json.h"
#include "util/time.h"

namespace tamro::testing {

struct MasterStore : CoreStore {
    std::string branch_id;

    // Tests of the missing-branch behaviour set this before SetUp runs.
    bool with_branch = true;

    void SetUp() override {
        CoreStore::SetUp();
        if (!HasFatalFailure() && with_branch) branch_id = add_branch("Main");
    }

    // A branch row; the store's branch is the earliest created live one.
    std::string add_branch(const std::string& name, std::string created_at = now_timestamp()) {
        std::string id = new_id();
        const std::string& now = created_at;
        exec("INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('" + id + "', '" + name +
             "', 'B" + id.substr(30) + "', '" + now + "', '" + now + "')");
        return id;
    }

    // Signs in a fresh user with this role (sign_in_as signs in a known one).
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
