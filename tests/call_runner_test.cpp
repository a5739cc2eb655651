// The window's way of running commands (shell/call_runner.h): reads answer
// while a write waits for the writer, writes run in the order the page sent
// them, and every reply reaches the call it answers.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "bill_fixture.h"
#include "lib.h"
#include "shell/call_runner.h"

namespace tamro::testing {
namespace {

// The replies in the order they came, each with the tag of its call.
struct Replies {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::string, Json>> got;

    shell::CallRunner::Done to(std::string tag) {
        return [this, tag](std::string envelope) {
            std::lock_guard<std::mutex> g(mu);
            got.emplace_back(tag, Json::parse(envelope));
            cv.notify_all();
        };
    }
    // Waits for `n` replies; false if they have not all come in a minute
    // (a call stuck behind another: the failure, not a timing).
    bool wait(size_t n) {
        std::unique_lock<std::mutex> g(mu);
        return cv.wait_for(g, std::chrono::minutes(1), [&] { return got.size() >= n; });
    }
    std::vector<std::pair<std::string, Json>> all() {
        std::lock_guard<std::mutex> g(mu);
        return got;
    }
};

struct RunnerStore : BillStore {
    std::string product_id, bill_id;
    std::unique_ptr<shell::CallRunner> runner;

    void SetUp() override {
        BillStore::SetUp();
        if (HasFatalFailure()) return;
        app->open_readers(4);
        product_id = product("Crocin 500", 10);
        stock(product_id, "B1", 1000);
        Reply b = app->call("create_bill", {{"input", bill_input(Json::array({bill_line(product_id, 1)}))}});
        ASSERT_TRUE(b.ok) << reply_text(b);
        bill_id = reply_json(b)["id"];
        runner = std::make_unique<shell::CallRunner>(*app);
    }
    void TearDown() override {
        runner.reset();
        BillStore::TearDown();
    }
    Json sale() { return {{"input", bill_input(Json::array({bill_line(product_id, 1)}))}}; }
};

TEST_F(RunnerStore, ReadsAnswerWhileAWriteWaitsForTheWriter) {
    Replies replies;
    {
        // The writer is busy (a long write): the bill waits, the reads don't.
        DbLock busy = lock_db(app->db);
        runner->submit("create_bill", sale(), replies.to("write"));
        runner->submit("get_bill", {{"id", bill_id}}, replies.to("get_bill"));
        runner->submit("list_bills", Json::object(), replies.to("list_bills"));
        runner->submit("list_products", {{"query", {{"q", "crocin"}}}}, replies.to("list_products"));
        runner->submit("list_stock", {{"query", {{"q", "crocin"}}}}, replies.to("list_stock"));
        runner->submit("report_stock_valuation", Json::object(), replies.to("valuation"));
        ASSERT_TRUE(replies.wait(5)) << "a read waited for the writer";
        for (const auto& [tag, env] : replies.all()) {
            EXPECT_NE(tag, "write");
            EXPECT_EQ(env["ok"], true) << tag << ": " << env.dump();
        }
    }
    ASSERT_TRUE(replies.wait(6));
    const auto got = replies.all();
    EXPECT_EQ(got.back().first, "write");
    EXPECT_EQ(got.back().second["ok"], true) << got.back().second.dump();
    EXPECT_EQ(count("SELECT COUNT(*) FROM bills"), 2);
    expect_sound();
}

TEST_F(RunnerStore, WritesRunInTheOrderSentAndEachReplyReachesItsCall) {
    Replies replies;
    constexpr int kWrites = 8;
    {
        // Queued behind a busy writer, then let go all at once.
        DbLock busy = lock_db(app->db);
        for (int i = 0; i < kWrites; ++i)
            runner->submit("create_customer", {{"input", {{"name", "Customer " + std::to_string(i)}}}},
                           replies.to(std::to_string(i)));
    }
    ASSERT_TRUE(replies.wait(kWrites));
    std::vector<std::pair<std::string, Json>> got = replies.all();
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(got[static_cast<size_t>(i)].first, std::to_string(i)) << "replies out of the writes' order";
        EXPECT_EQ(got[static_cast<size_t>(i)].second["value"]["name"], "Customer " + std::to_string(i));
    }
    std::vector<std::string> stored;
    for (const Json& c : reply_json(app->call("list_customers", Json::object()))) stored.push_back(c["name"]);
    ASSERT_EQ(stored.size(), static_cast<size_t>(kWrites));
    EXPECT_EQ(count("SELECT COUNT(*) FROM (SELECT name, ROW_NUMBER() OVER (ORDER BY rowid) - 1 AS n FROM customers) "
                    "WHERE name <> 'Customer ' || n"),
              0)
        << "the customers were written out of the order sent";

    // Reads side by side: each reply is its own call's, and a read sent
    // after an acknowledged write sees it.
    std::vector<std::string> bills;
    for (int i = 0; i < 6; ++i) bills.push_back(reply_json(app->call("create_bill", sale()))["id"]);
    Replies reads;
    for (const std::string& id : bills) runner->submit("get_bill", {{"id", id}}, reads.to(id));
    runner->submit("no_such_command", Json::object(), reads.to("unknown"));
    ASSERT_TRUE(reads.wait(bills.size() + 1));
    for (const auto& [tag, env] : reads.all()) {
        if (tag == "unknown") {
            EXPECT_EQ(env["ok"], false);
            EXPECT_EQ(env["error"], "Command no_such_command not found");
            continue;
        }
        EXPECT_EQ(env["ok"], true) << env.dump();
        EXPECT_EQ(env["value"]["id"], tag) << "a reply reached another call";
    }
}

TEST_F(RunnerStore, AStoppedRunnerDropsWhatIsQueued) {
    Replies replies;
    std::optional<DbLock> busy(lock_db(app->db));
    for (int i = 0; i < 3; ++i)
        runner->submit("create_customer", {{"input", {{"name", "Queued " + std::to_string(i)}}}},
                       replies.to(std::to_string(i)));
    // At most the write already under way (waiting for the writer) is done;
    // the rest are dropped, whenever stop() begins.
    std::thread stopper([&] { runner->stop(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    busy.reset();
    stopper.join();
    runner->submit("create_customer", {{"input", {{"name", "After"}}}}, replies.to("after"));
    EXPECT_LE(replies.all().size(), 1u);
    EXPECT_LE(count("SELECT COUNT(*) FROM customers"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM customers WHERE name = 'After'"), 0);
}

}  // namespace
}  // namespace tamro::testing
