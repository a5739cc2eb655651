// Real `tamro` processes meeting at start: a staged restore is applied only
// by a process alone with the store, an upgrade is made once however many
// processes start together, and an empty folder is created once. In every
// case each bill a process acknowledged is in tamro.db afterwards and no
// start fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bill_fixture.h"
#include "db/migrations.h"
#include "domain/core/backup.h"
#include "shell/http.h"
#include "shell_process.h"

namespace tamro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ids of the bills among `ids` that the file at `path` holds, read on a
// connection of its own.
size_t bills_held(const std::string& path, const std::vector<std::string>& ids) {
    sqlite3* c = nullptr;
    if (sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(c);
        return 0;
    }
    size_t held = 0;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(c, "SELECT COUNT(*) FROM bills WHERE id = ?1", -1, &s, nullptr) == SQLITE_OK) {
        for (const std::string& id : ids) {
            sqlite3_bind_text(s, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int64(s, 0) == 1) ++held;
            sqlite3_reset(s);
        }
    }
    sqlite3_finalize(s);
    sqlite3_close(c);
    return held;
}

void exec_on_file(const std::string& path, const std::string& sql) {
    sqlite3* c = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr);
    std::string err = c ? sqlite3_errmsg(c) : sqlite3_errstr(rc);
    sqlite3_close(c);
    ASSERT_EQ(rc, SQLITE_OK) << err << "\n" << sql;
}

std::vector<std::string> names_with(const std::string& dir, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path().string());
    return out;
}

// `streams.size()` `tamro call` processes started together on `data_dir`,
// each answering its own lines.
std::vector<Outcome> start_together(const std::string& data_dir, const std::vector<std::string>& streams) {
    std::vector<Outcome> outcomes(streams.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < streams.size(); ++i)
        threads.emplace_back([&, i] {
            outcomes[i] = run_tamro({"call"}, {{"TAMRO_DATA_DIR", data_dir}, {"TAMRO_LOG", "warn"}}, streams[i]);
        });
    for (auto& t : threads) t.join();
    return outcomes;
}

std::string command_line(const std::string& cmd, const Json& args) {
    return Json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
}

struct StartRace : BillStore {
    std::string db_path() const { return dir / "tamro.db"; }
    std::string one_bill;

    // The store as the release before the newest two migrations left it:
    // their history rows gone and what they changed undone. A new
    // migration needs its undo here.
    void make_newest_two_pending() {
        static const std::map<int, std::string> undo = {
            {25, ""},  // tables and indexes made only when missing
            {26, "ALTER TABLE stock_ledger DROP COLUMN cost;"},
            {27, ""},  // drops two indexes only when present
            {28, "DROP INDEX idx_bills_unposted; DROP INDEX idx_products_gst_texts;"},
            // The balance triggers name the column: they go too, and are
            // made again (with a refill) at the next start.
            {30, "DROP TRIGGER stock_balances_v3_ledger_ai; DROP TRIGGER stock_balances_v3_ledger_ad; "
                 "DROP TRIGGER stock_balances_v3_ledger_au; DROP TRIGGER stock_balances_v3_batches_ai; "
                 "DROP TRIGGER stock_balances_v3_batches_au; DROP TRIGGER stock_balances_v3_products_au; "
                 "DROP TRIGGER stock_balances_v3_products_ad; DROP INDEX idx_stock_balances_expiry_name; "
                 "DROP INDEX idx_stock_balances_in_stock_expiry_name; ALTER TABLE stock_balances DROP COLUMN name; "
                 "CREATE INDEX idx_stock_balances_expiry ON stock_balances(branch_id, live, expiry_jd); "
                 "CREATE INDEX idx_stock_balances_in_stock_expiry ON stock_balances(branch_id, expiry_jd) "
                 "WHERE qty > 0 AND live = 1;"},
        };
        const auto& all = db::program_migrations();
        for (auto m = all.rbegin(); m != all.rend() && m != all.rbegin() + 2; ++m) {
            const int v = m->version;
            auto it = undo.find(v);
            ASSERT_NE(it, undo.end()) << "the test cannot undo V" << v;
            exec_on_file(db_path(),
                         it->second + "DELETE FROM refinery_schema_history WHERE version = " + std::to_string(v));
        }
    }

    // A product with stock for every bill of a test, then the fixture's
    // own process lets go of the store: the processes started below are
    // the only ones that have it open.
    void stock_and_let_go() {
        std::string p = product("Paracetamol 650");
        stock(p, "PCM1", 5000);
        one_bill = command_line("create_bill", {{"input", bill_input(Json::array({bill_line(p, 1)}))}});
        app.reset();
    }
};

// `tamro serve`, spoken to over its loopback address.
struct Serving {
    Server server;
    Json call(const std::string& cmd, const Json& args = Json::object()) {
        httplib::Client c("127.0.0.1", server.port);
        c.set_read_timeout(60, 0);
        auto res = c.Post(("/api/invoke/" + cmd).c_str(), {{"X-Tamro-Token", server.token}}, args.dump(),
                          "application/json");
        if (!res || res->status != 200) return nullptr;
        return Json::parse(res->body, nullptr, false);
    }
    // restart_app, then the first reply of the new image.
    bool restart() {
        if (call("restart_app") != Json({{"ok", true}, {"value", nullptr}})) return false;
        if (server.next_line(60s) != server.url) return false;
        for (int i = 0; i < 300; ++i) {
            if (call("get_setup_status").value("ok", false)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
};

TEST_F(StartRace, RestoreStagedUnderServeWaitsUntilServeIsAlone) {
    ok("set_password", {{"input", {{"username", "admin"}, {"new_password", "pw-123456"}}}});
    const std::string backup = dir / "before-the-bills.db";
    exec("VACUUM INTO '" + backup + "'");
    stock_and_let_go();

    Serving serve;
    ASSERT_TRUE(serve.server.start(data_dir()));
    ASSERT_EQ(serve.call("login", {{"input", {{"username", "admin"}, {"password", "pw-123456"}}}})["ok"], true);
    ASSERT_EQ(serve.call("stage_restore", {{"sourcePath", backup}})["ok"], true);

    // Bills acknowledged by serve before and after other processes start.
    std::vector<std::string> acknowledged;
    const Json bill_args = Json::parse(one_bill)["args"];
    auto post_bills = [&] {
        for (int i = 0; i < 5; ++i) {
            Json r = serve.call("create_bill", bill_args);
            ASSERT_EQ(r["ok"], true) << r.dump();
            acknowledged.push_back(r["value"]["id"]);
        }
    };
    post_bills();
    for (int other = 0; other < 2; ++other) {
        Outcome o = run_tamro({"call", "get_setup_status"}, {{"TAMRO_DATA_DIR", data_dir()}, {"TAMRO_LOG", "warn"}});
        EXPECT_EQ(o.exit_code, 0) << o.err;
        EXPECT_NE(o.err.find(kRestoreWaiting), std::string::npos) << o.err;
        post_bills();
    }
    // serve's own list shows every bill it acknowledged.
    std::set<std::string> listed;
    Json list = serve.call("list_bills");
    ASSERT_EQ(list["ok"], true) << list.dump();
    for (const Json& b : list["value"]) listed.insert(b["id"].get<std::string>());
    for (const std::string& id : acknowledged) EXPECT_TRUE(listed.count(id)) << id;
    EXPECT_TRUE(fs::exists(dir / "tamro.db.restore-pending"));
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
    EXPECT_TRUE(names_with(data_dir(), "prerestore").empty());
    // With serve alone, a restart would apply it.
    EXPECT_FALSE(serve.call("pending_restore")["value"].contains("waiting"));

    // A restart with another process still there leaves it waiting too ...
    {
        SetupOutcome other = setup_app(data_dir(), Transport::Call);
        ASSERT_TRUE(other.app);
        EXPECT_EQ(other.notice.value_or(""), kRestoreWaiting);
        EXPECT_EQ(serve.call("pending_restore")["value"].value("waiting", ""), kRestoreWaiting);
        ASSERT_TRUE(serve.restart());
        EXPECT_TRUE(fs::exists(dir / "tamro.db.restore-pending"));
        EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
    }
    // ... and once serve is alone with the store, restart_app applies it,
    // keeping every bill in the safety copy.
    ASSERT_TRUE(serve.restart());
    EXPECT_FALSE(fs::exists(dir / "tamro.db.restore-pending"));
    EXPECT_EQ(serve.server.stop(), 0);
    EXPECT_EQ(bills_held(db_path(), acknowledged), 0u);
    std::vector<std::string> safety = names_with(data_dir(), ".bak-prerestore-");
    ASSERT_EQ(safety.size(), 1u);
    EXPECT_EQ(bills_held(safety[0], acknowledged), acknowledged.size());
}

TEST_F(StartRace, ProcessesStartingDuringAnUpgradeKeepEveryBill) {
    // Eight processes start on a store two migrations behind and each posts
    // bills at once: the upgrade is made once, and nothing is moved under
    // the processes that go on writing.
    stock_and_let_go();
    const int kRounds = 6, kProcesses = 8, kBillsEach = 4;
    std::string stream;
    for (int b = 0; b < kBillsEach; ++b) stream += one_bill;
    std::vector<std::string> acknowledged;
    for (int round = 0; round < kRounds; ++round) {
        make_newest_two_pending();
        for (const Outcome& o : start_together(data_dir(), std::vector<std::string>(kProcesses, stream))) {
            EXPECT_EQ(o.exit_code, 0) << "round " << round << ": " << o.err;
            std::istringstream in(o.out);
            for (std::string line; std::getline(in, line);) {
                Json r = Json::parse(line, nullptr, false);
                if (r.is_object() && r["ok"] == true) acknowledged.push_back(r["value"]["id"]);
                else ADD_FAILURE() << "round " << round << ": " << line;
            }
        }
    }
    EXPECT_EQ(acknowledged.size(), static_cast<size_t>(kRounds * kProcesses * kBillsEach));
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
    EXPECT_TRUE(names_with(data_dir(), "failed-migration").empty());
}

TEST(StartRaceOnEmptyFolder, ProcessesOpeningAnEmptyFolderAllStart) {
    const int kRounds = 12, kProcesses = 8;
    const std::string status = command_line("get_setup_status", Json::object());
    for (int round = 0; round < kRounds; ++round) {
        TempDir d;
        for (const Outcome& o : start_together(d.str(), std::vector<std::string>(kProcesses, status))) {
            EXPECT_EQ(o.exit_code, 0) << "round " << round << ": " << o.err;
            Json r = Json::parse(o.out, nullptr, false);
            EXPECT_TRUE(r.is_object() && r["ok"] == true) << "round " << round << ": " << o.out << o.err;
        }
    }
}

}  // namespace
}  // namespace tamro::testing
