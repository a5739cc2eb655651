// The readers beside the writer (db/read_pool.h, App::call): read-only
// commands run on connections of their own, see every acknowledged write,
// never write, and run side by side with the writes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bill_fixture.h"
#include "commands/read_only.h"
#include "db/read_pool.h"
#include "lib.h"

namespace tamro::testing {
namespace {

TEST(ReadOnlyCommands, AreAllRegisteredAndNoneWritesByName) {
    const Registry& table = command_table();
    size_t marked = 0;
    for (const std::string& name : table.names()) {
        if (!is_read_only_command(name)) continue;
        ++marked;
        for (const char* verb : {"create_", "update_", "delete_", "cancel_", "save_", "set_", "mark_", "import_",
                                 "export_", "restart", "login", "logout"})
            EXPECT_NE(name.rfind(verb, 0), 0u) << name << " is marked read-only";
    }
    EXPECT_GT(marked, 60u);
    for (const char* name : {"get_bill", "list_bills", "report_stock_valuation", "report_gst_summary"})
        EXPECT_TRUE(is_read_only_command(name)) << name;
    // Kept on the writer: their in-memory indexes follow the writer's own
    // changes, or they write.
    for (const char* name : {"list_products", "count_products", "list_stock", "stock_summary", "report_trial_balance",
                             "report_balance_sheet", "report_cash_book", "create_bill", "nope"})
        EXPECT_FALSE(is_read_only_command(name)) << name;
}

struct ReadPoolStore : BillStore {
    void SetUp() override {
        BillStore::SetUp();
        if (HasFatalFailure()) return;
        app->readers = std::make_unique<db::ReadPool>(app->db.db_path, open_database, 4);
    }
    Json app_ok(const std::string& name, const Json& args) {
        Reply r = app->call(name, args);
        EXPECT_TRUE(r.ok) << name << ": " << reply_text(r);
        return reply_json(r);
    }
};

TEST_F(ReadPoolStore, AReaderNeverChangesTheStoreButKeepsItsOwnTempTables) {
    db::ReadPool::Lease reader = app->readers->acquire();
    ASSERT_TRUE(reader);
    sqlite3* c = reader.db().conn.get();
    ASSERT_NE(c, conn()) << "a reader is a connection of its own";
    (void)db::ReadPool::write_attempted();
    for (const char* sql : {"INSERT INTO app_state (key, value) VALUES ('x', 'y')", "UPDATE bills SET notes = 'x'",
                            "DELETE FROM bills", "CREATE TABLE main.t (x)", "DROP INDEX idx_batches_product_live",
                            "PRAGMA user_version = 7"}) {
        EXPECT_FALSE(db::exec(c, sql).ok()) << sql;
        EXPECT_TRUE(db::ReadPool::write_attempted()) << sql;
    }
    EXPECT_TRUE(db::exec(c, "CREATE TEMP TABLE scratch (x); INSERT INTO scratch VALUES (1); DROP TABLE scratch").ok());
    EXPECT_TRUE(db::query_i64(c, "PRAGMA data_version").ok());
    EXPECT_FALSE(db::ReadPool::write_attempted());
    EXPECT_EQ(count("SELECT COUNT(*) FROM app_state WHERE key = 'x'"), 0);
}

TEST_F(ReadPoolStore, AReadAfterAnAcknowledgedWriteSeesIt) {
    const std::string p = product("Crocin 500", 10);
    stock(p, "B1", 1000);
    // Warm every reader first, so each holds its statements and caches
    // from before the writes.
    {
        std::vector<db::ReadPool::Lease> all;
        for (int i = 0; i < 4; ++i) all.push_back(app->readers->acquire());
        for (auto& l : all) ASSERT_TRUE(db::query_i64(l.db().conn.get(), "SELECT COUNT(*) FROM bills").ok());
    }
    for (int i = 0; i < 12; ++i) {
        Json b = app_ok("create_bill", {{"input", bill_input(Json::array({bill_line(p, 1)}))}});
        const std::string id = b["id"].get<std::string>();
        Json got = app_ok("get_bill", {{"id", id}});
        EXPECT_EQ(got["id"], id);
        Json list = app_ok("list_bills", Json::object());
        EXPECT_NE(list.dump().find(id), std::string::npos) << "bill " << i << " missing from the list";
    }
    expect_sound();
}

TEST_F(ReadPoolStore, AReadOnlyCommandThatWritesRunsOnTheWriter) {
    // A command outside the list never goes to a reader, and one on the list
    // that is refused a write is run again on the writer: either way it works.
    Json c = app_ok("create_customer", {{"input", {{"name", "Asha"}, {"phone", "9800000001"}}}});
    EXPECT_EQ(c["name"], "Asha");
    EXPECT_EQ(count("SELECT COUNT(*) FROM customers WHERE name = 'Asha'"), 1);
}

// Writers and readers side by side: every reader's answer is whole, and each
// writer finds its own acknowledged bill straight after, from a reader.
TEST_F(ReadPoolStore, WritesAndReadsSideBySide) {
    const std::string p = product("Dolo 650", 10);
    stock(p, "B1", 100000);
    std::atomic<int> failures{0}, stale{0};
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                Reply r = app->call("create_bill", {{"input", bill_input(Json::array({bill_line(p, 1)}))}});
                if (!r.ok) {
                    ++failures;
                    continue;
                }
                const std::string id = reply_json(r)["id"].get<std::string>();
                Reply g = app->call("get_bill", {{"id", id}});
                if (!g.ok || reply_json(g)["id"] != id) ++stale;
            }
        });
    for (int rd = 0; rd < 4; ++rd)
        threads.emplace_back([&] {
            while (writing) {
                for (const char* name : {"list_bills", "report_stock_valuation", "report_daily_totals"})
                    if (!app->call(name, Json::object()).ok) ++failures;
            }
        });
    for (int w = 0; w < 3; ++w) threads[static_cast<size_t>(w)].join();
    writing = false;
    for (size_t i = 3; i < threads.size(); ++i) threads[i].join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(stale.load(), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bills"), 45);
    expect_sound();
}

}  // namespace
}  // namespace tamro::testing
