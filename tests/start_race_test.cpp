// Real `tamro` processes meeting at start: a staged restore is applied only
// by a process alone with the store, an upgrade is made once however many
// processes start together, and an empty folder is created once. In every
// case each bill a process acknowledged is in tamro.db afterwards and no
// start fails.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bill_fixture.h"
#include "db/migrations.h"
#include "db/store_lock.h"
#include "lib.h"
#include "domain/core/backup.h"
#include "shell/http.h"
#include "serve_client.h"
#include "shell_process.h"

namespace tamro::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The ids of the bills among `ids` that the file at `path` (or a URI)
// holds, read on a connection of its own.
size_t bills_held(const std::string& path, const std::vector<std::string>& ids) {
    sqlite3* c = nullptr;
    if (sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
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


// A program that has the store open without tamro's lock (the previous
// release, a sqlite3 shell, a reporting tool): a plain SQLite connection of
// this test process, writing rows of its own, each one acknowledged once
// its statement returns.
struct OutsideWriter {
    sqlite3* c = nullptr;
    int written = 0;
    explicit OutsideWriter(const std::string& path) {
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(c, 5000);
        run("CREATE TABLE IF NOT EXISTS outside_notes(n INTEGER)");
    }
    ~OutsideWriter() { sqlite3_close(c); }
    void run(const std::string& sql) {
        EXPECT_EQ(sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c) << "\n" << sql;
    }
    void write(int n) {
        for (int i = 0; i < n; ++i) run("INSERT INTO outside_notes VALUES (" + std::to_string(++written) + ")");
    }
};

// How many of the outside writer's rows the file at `path` holds.
int64_t outside_notes_held(const std::string& path) {
    sqlite3* c = nullptr;
    int64_t n = 0;
    if (sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(c, "SELECT COUNT(*) FROM outside_notes", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            n = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(c);
    return n;
}

// The first column of the first row of `sql` on the file at `path`, read on
// a connection of its own ("<null>" for NULL, "" when there is none).
std::string read_value(const std::string& path, const std::string& sql) {
    sqlite3* c = nullptr;
    std::string v;
    if (sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(c, sql.c_str(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
            const unsigned char* t = sqlite3_column_text(s, 0);
            v = t ? reinterpret_cast<const char*>(t) : "<null>";
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(c);
    return v;
}

// The ids of the bills a `tamro call` acknowledged on its stdout.
std::vector<std::string> acknowledged_ids(const Outcome& o) {
    std::vector<std::string> ids;
    std::istringstream in(o.out);
    for (std::string line; std::getline(in, line);) {
        Json r = Json::parse(line, nullptr, false);
        if (r.is_object() && r["ok"] == true && r["value"].is_object() && r["value"].contains("id"))
            ids.push_back(r["value"]["id"]);
    }
    return ids;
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
            {29, "DROP INDEX idx_stock_ledger_type_at_moves; CREATE INDEX idx_stock_ledger_type_at_moves ON "
                 "stock_ledger(branch_id, ref_type, at, batch_id, qty_delta);"},
            // The balance triggers name the column: they go too, and are
            // made again (with a refill) at the next start.
            {30, "DROP TRIGGER stock_balances_v4_ledger_ai; DROP TRIGGER stock_balances_v4_ledger_ad; "
                 "DROP TRIGGER stock_balances_v4_ledger_au; DROP TRIGGER stock_balances_v4_batches_ai; "
                 "DROP TRIGGER stock_balances_v4_batches_au; DROP TRIGGER stock_balances_v4_products_au; "
                 "DROP TRIGGER stock_balances_v4_products_ad; DROP INDEX idx_stock_balances_expiry_name; "
                 "DROP INDEX idx_stock_balances_in_stock_expiry_name; ALTER TABLE stock_balances DROP COLUMN name; "
                 "CREATE INDEX idx_stock_balances_expiry ON stock_balances(branch_id, live, expiry_jd); "
                 "CREATE INDEX idx_stock_balances_in_stock_expiry ON stock_balances(branch_id, expiry_jd) "
                 "WHERE qty > 0 AND live = 1;"},
            {31, ""},  // drops an index only when present
            {32, "DROP INDEX idx_stock_ledger_cost_missing;"},
            {33, "DROP TABLE gsp_generations;"},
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
        stock_for_bills();
        app.reset();
    }
    void stock_for_bills() {
        std::string p = product("Paracetamol 650");
        stock(p, "PCM1", 5000);
        one_bill = command_line("create_bill", {{"input", bill_input(Json::array({bill_line(p, 1)}))}});
    }
    // The history forgets the newest three migrations while the oldest of
    // them stays made: applying it again fails (its column is there).
    // V26 adds a column, which fails when run again on a store that has it:
    // the history from there on forgotten makes an upgrade that fails
    // whatever migrations come after it.
    void make_upgrade_fail() {
        exec_on_file(db_path(), "DELETE FROM refinery_schema_history WHERE version >= 26");
    }
    // A copy of the store to restore from, staged through the fixture.
    void stage_a_restore() {
        const std::string backup = dir / "before-the-bills.db";
        exec("VACUUM INTO '" + backup + "'");
        ok("stage_restore", {{"sourcePath", backup}});
    }
    Outcome call(const std::string& input, const std::vector<std::string>& args = {"call"}) {
        return run_tamro(args, {{"TAMRO_DATA_DIR", data_dir()}, {"TAMRO_LOG", "warn"}}, input);
    }
};

// `tamro serve`, spoken to over its loopback address.
struct Serving {
    Server server;
    Json call(const std::string& cmd, const Json& args = Json::object()) { return serve_call(server, cmd, args); }
    // `n` bills of `bill_line` (a create_bill call line), each acknowledged
    // (its id kept) before the next is sent.
    void post_bills(const std::string& bill_line, int n, std::vector<std::string>& acknowledged) {
        const Json bill_args = Json::parse(bill_line)["args"];
        for (int i = 0; i < n; ++i) {
            Json r = call("create_bill", bill_args);
            ASSERT_EQ(r["ok"], true) << r.dump();
            acknowledged.push_back(r["value"]["id"]);
        }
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
    auto post_bills = [&] { serve.post_bills(one_bill, 5, acknowledged); };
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

// The lock file deleted under a running serve (a user tidying the folder, a
// clean-up tool): a process started next makes a new one and finds no
// holder, but serve still has the store open. The staged restore waits,
// and a failed upgrade is undone in place: every bill serve acknowledged
// stays in tamro.db.
TEST_F(StartRace, LockFileDeletedUnderServeStillKeepsTheStoreFromBeingReplaced) {
    ok("set_password", {{"input", {{"username", "admin"}, {"new_password", "pw-123456"}}}});
    stock_and_let_go();
    Serving serve;
    ASSERT_TRUE(serve.server.start(data_dir()));
    ASSERT_EQ(serve.call("login", {{"input", {{"username", "admin"}, {"password", "pw-123456"}}}})["ok"], true);
    const std::string backup = dir / "before-the-bills.db";
    exec_on_file(db_path(), "VACUUM INTO '" + backup + "'");
    ASSERT_EQ(serve.call("stage_restore", {{"sourcePath", backup}})["ok"], true);

    std::vector<std::string> acknowledged;
    auto post_bills = [&] { serve.post_bills(one_bill, 5, acknowledged); };
    post_bills();
    // A staged restore, then a failing upgrade, each met by a start with
    // the lock file gone.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) make_upgrade_fail();
        fs::remove(dir / "tamro.db.lock");
        Outcome o = call("", {"call", "get_setup_status"});
        if (round == 0) {
            EXPECT_EQ(o.exit_code, 0) << o.err;
            EXPECT_NE(o.err.find(kRestoreWaiting), std::string::npos) << o.err;
        } else {
            EXPECT_NE(o.exit_code, 0) << o.err;
            EXPECT_EQ(o.err.find("rename or delete"), std::string::npos) << o.err;
        }
        post_bills();
        EXPECT_TRUE(fs::exists(dir / "tamro.db.restore-pending"));
        EXPECT_TRUE(names_with(data_dir(), "prerestore").empty());
        EXPECT_TRUE(names_with(data_dir(), "failed-migration").empty());
    }
    EXPECT_EQ(serve.server.stop(), 0);
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
}

// Another program's plain connection (no store lock at all) has the store
// open: a start neither applies the staged restore under it nor moves the
// store aside after a failed upgrade. Every row it wrote and every bill the
// starts acknowledged is in tamro.db afterwards.
TEST_F(StartRace, OutsideConnectionKeepsTheStoreFromBeingReplaced) {
    stock_for_bills();
    stage_a_restore();
    app.reset();
    OutsideWriter outside(db_path());
    outside.write(5);
    std::vector<std::string> acknowledged;
    for (int round = 0; round < 2; ++round) {
        Outcome o = call(one_bill + one_bill);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        // No tamro runs: the holder is named as another program.
        EXPECT_NE(o.err.find(std::string("tamro: ") + kRestoreWaitingForProgram), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("another program has the store open"), std::string::npos) << o.err;
        for (const std::string& id : acknowledged_ids(o)) acknowledged.push_back(id);
        outside.write(5);
    }
    EXPECT_EQ(acknowledged.size(), 4u);
    EXPECT_TRUE(fs::exists(dir / "tamro.db.restore-pending"));
    EXPECT_TRUE(names_with(data_dir(), "prerestore").empty());
    EXPECT_EQ(outside_notes_held(db_path()), outside.written);

    std::error_code ec;
    fs::remove(dir / "tamro.db.restore-pending", ec);
    make_upgrade_fail();
    Outcome o = call("", {"call", "get_setup_status"});
    EXPECT_NE(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.err.find("rename or delete"), std::string::npos) << o.err;
    outside.write(5);
    EXPECT_TRUE(names_with(data_dir(), "failed-migration").empty());
    EXPECT_EQ(outside_notes_held(db_path()), outside.written);
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
}

// A program written for an older schema has the store open: the previous
// release's serve or a sqlite3 shell (a plain SQLite connection), or an
// older tamro that takes the store lock (the lock held here). A start that
// would upgrade the store waits for it, says why after two seconds, and
// then refuses in plain words, the store left at its version and nothing
// copied or moved. Stock rows of sales that such a program wrote without a
// cost are given the cost the upgrade gives past sales at the next start.
TEST_F(StartRace, UpgradeWaitsForAnOlderProgramAndRefusesBesideIt) {
    stock_for_bills();
    ok("create_bill", Json::parse(one_bill)["args"]);
    ok("create_bill", Json::parse(one_bill)["args"]);
    const std::string costs = "SELECT group_concat(cost, ',') FROM (SELECT cost FROM stock_ledger WHERE ref_type = "
                              "'SALE' ORDER BY rowid)";
    const std::string costs_before = text(costs);
    ASSERT_NE(costs_before.find(','), std::string::npos) << costs_before;
    app.reset();
    make_newest_two_pending();
    const std::string history = "SELECT COUNT(*) FROM refinery_schema_history";
    const std::string versions_before = read_value(db_path(), history);
    ASSERT_LT(std::stoul(versions_before), db::program_migrations().size());
    {
        OutsideWriter older(db_path());
        // The older program's sales: stock rows without a cost.
        older.run("UPDATE stock_ledger SET cost = NULL WHERE ref_type = 'SALE'");
        for (const char* which : {"a plain connection", "the store lock"}) {
            SCOPED_TRACE(which);
            std::optional<db::StoreLock> lock;
            if (std::string(which) == "the store lock") {
                sqlite3_close(older.c);
                older.c = nullptr;
                auto taken = db::StoreLock::take(db::store_lock_path(db_path()), std::chrono::seconds(1));
                ASSERT_TRUE(taken.ok() && taken->share().ok());
                lock = std::move(taken).value();
            }
            Outcome o = call("", {"call", "get_setup_status"});
            EXPECT_NE(o.exit_code, 0);
            EXPECT_NE(o.err.find(std::string("tamro: ") + kUpgradeWaitingText + "\n"), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(kUpgradeBlockedMessage), std::string::npos) << o.err;
            EXPECT_EQ(o.err.find("rename or delete"), std::string::npos) << o.err;
            EXPECT_EQ(read_value(db_path(), history), versions_before);
            EXPECT_TRUE(names_with(data_dir(), ".bak-").empty());
            EXPECT_TRUE(names_with(data_dir(), "failed-migration").empty());
        }
        EXPECT_EQ(read_value(db_path(), "SELECT COUNT(*) FROM stock_ledger WHERE ref_type = 'SALE' AND cost IS NULL"),
                  "2");
    }
    std::string log;
    for (const auto& f : fs::directory_iterator(dir / "logs")) log += read_file(f.path().string());
    EXPECT_EQ(log.find("attempting auto-restore"), std::string::npos) << log;
    // Once it is closed, the upgrade is made and the rows have their cost.
    Outcome again = call("", {"call", "get_setup_status"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(read_value(db_path(), history), std::to_string(db::program_migrations().size()));
    EXPECT_EQ(read_value(db_path(), costs), costs_before);
}

// tamro.db-shm or tamro.db-wal removed under a running serve: a second
// start neither makes a shared-memory index of its own beside serve's (the
// bills it acknowledged would be lost) nor fails with the system's words; it
// refuses to open the store in plain words until serve is closed. Every
// bill acknowledged is in tamro.db once serve has stopped.
TEST_F(StartRace, CompanionRemovedUnderServeKeepsASecondStartOut) {
    stock_and_let_go();
    std::vector<std::string> acknowledged;
    for (const std::string removed : {"tamro.db-shm", "tamro.db-wal"}) {
        SCOPED_TRACE(removed);
        Serving serve;
        ASSERT_TRUE(serve.server.start(data_dir()));
        serve.post_bills(one_bill, 3, acknowledged);
        ASSERT_TRUE(fs::remove(dir / removed));
        Outcome o = call(one_bill + one_bill);
        for (const std::string& id : acknowledged_ids(o)) acknowledged.push_back(id);
        serve.post_bills(one_bill, 3, acknowledged);
        EXPECT_NE(o.exit_code, 0) << o.out;
        const char* said = removed == "tamro.db-shm" ? kSharedMemoryGoneMessage : kLogGoneMessage;
        EXPECT_NE(o.err.find(said), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("disk I/O error"), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("rename or delete"), std::string::npos) << o.err;
        EXPECT_EQ(serve.server.stop(), 0);
        EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
        EXPECT_EQ(read_value(db_path(), "PRAGMA integrity_check"), "ok");
        // With serve closed, a start opens the store again.
        Outcome after = call(one_bill);
        EXPECT_EQ(after.exit_code, 0) << after.err;
        for (const std::string& id : acknowledged_ids(after)) acknowledged.push_back(id);
    }
    EXPECT_EQ(acknowledged.size(), 14u);
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
}

// A process part-way through opening the store, as SQLite leaves it for a
// moment: a lock on the database file (its shared bytes) and none yet on
// the shared-memory file it has not mapped. Held by this process for as
// long as the object lives; no other descriptor of this process may close
// the file meanwhile (that would let the lock go).
struct HalfOpened {
    int fd = -1;
    explicit HalfOpened(const std::string& db) {
        fd = ::open(db.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl{};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x40000002;
        fl.l_len = 510;
        EXPECT_EQ(::fcntl(fd, F_SETLK, &fl), 0) << std::strerror(errno);
    }
    ~HalfOpened() { ::close(fd); }
};

// The store's write lock held by this process, running under the name
// `name` meanwhile (a tamro writing, or another program).
struct WriteHeld {
    sqlite3* c = nullptr;
    char old_name[16] = {};
    WriteHeld(const std::string& db, const char* name) {
        EXPECT_EQ(sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(c, 5000);
        EXPECT_EQ(sqlite3_exec(c, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(c);
        pthread_getname_np(pthread_self(), old_name, sizeof old_name);
        pthread_setname_np(pthread_self(), name);
    }
    ~WriteHeld() {
        pthread_setname_np(pthread_self(), old_name);
        sqlite3_exec(c, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(c);
    }
};

// Many processes started at once on one store, beside `serve` or not,
// while what the row names goes on: none is refused for a removal that
// did not happen, and none says another program is to blame, or the
// library's text, unless another program holds the write lock. A start
// opens; a bill that cannot have the store within its wait is refused in
// words that say who keeps it busy. Every bill acknowledged is kept.
TEST_F(StartRace, ManyStartsAtOnceOpenAndTellWhoKeepsTheStoreBusy) {
    stock_and_let_go();
    const std::string busy = std::string("database error: ") + db::kStoreBusyMessage;
    const std::string elsewhere = std::string("database error: ") + db::kStoreBusyElsewhereMessage;
    enum class Meanwhile { Nothing, HalfOpened, TamroWriting, ProgramWriting };
    struct Row {
        const char* what;
        bool serving;
        Meanwhile meanwhile;
        int starts;
        std::string refused_with;  // the one text a bill may be refused with
    } rows[] = {
        {"beside serve", true, Meanwhile::Nothing, 60, busy},
        {"beside serve and a process opening the store", true, Meanwhile::HalfOpened, 30, busy},
        {"while a tamro holds the write lock", false, Meanwhile::TamroWriting, 20, busy},
        {"beside serve while another program holds the write lock", true, Meanwhile::ProgramWriting, 20, elsewhere},
    };
    std::vector<std::string> acknowledged;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<Serving> serve;
        if (row.serving) {
            serve.emplace();
            ASSERT_TRUE(serve->server.start(data_dir()));
            serve->post_bills(one_bill, 2, acknowledged);
        }
        std::vector<Outcome> outcomes;
        {
            std::optional<HalfOpened> opening;
            std::optional<WriteHeld> writing;
            if (row.meanwhile == Meanwhile::HalfOpened) opening.emplace(db_path());
            if (row.meanwhile == Meanwhile::TamroWriting) writing.emplace(db_path(), "tamro");
            if (row.meanwhile == Meanwhile::ProgramWriting) writing.emplace(db_path(), "reporting-tool");
            outcomes = start_together(data_dir(), std::vector<std::string>(row.starts, one_bill));
        }
        std::map<std::string, int> refusals;
        int opened = 0;
        for (const Outcome& o : outcomes) {
            std::vector<std::string> ids = acknowledged_ids(o);
            acknowledged.insert(acknowledged.end(), ids.begin(), ids.end());
            Json r = Json::parse(o.out, nullptr, false);
            if (r.is_object()) ++opened;
            if (ids.empty()) ++refusals[r.is_object() ? r["error"].value("message", o.out) : o.err];
        }
        int refused_in_words = 0;
        for (const auto& [said, times] : refusals) {
            if (said == row.refused_with) refused_in_words = times;
            else ADD_FAILURE() << times << " of " << row.starts << " refused with: " << said;
        }
        EXPECT_EQ(opened, row.starts);
        // While the write lock is held past every bill's wait, each is refused.
        if (row.meanwhile == Meanwhile::TamroWriting || row.meanwhile == Meanwhile::ProgramWriting)
            EXPECT_EQ(refused_in_words, row.starts);
        RecordProperty(std::string("refused_") + std::to_string(&row - rows), refused_in_words);
        if (serve) EXPECT_EQ(serve->server.stop(), 0);
        EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
    }
}

// tamro.db-wal removed under a running serve, which goes on acknowledging
// bills; then serve dies uncleanly (killed, a power cut). Every bill it
// acknowledged, before the removal and after, is in tamro.db.
TEST_F(StartRace, LogRemovedUnderServeLosesNoAcknowledgedBillToACrash) {
    stock_and_let_go();
    std::vector<std::string> acknowledged;
    Serving serve;
    ASSERT_TRUE(serve.server.start(data_dir()));
    serve.post_bills(one_bill, 3, acknowledged);
    ASSERT_TRUE(fs::remove(dir / "tamro.db-wal"));
    serve.post_bills(one_bill, 4, acknowledged);
    ASSERT_EQ(::kill(serve.server.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(serve.server.pid, &status, 0), serve.server.pid);
    serve.server.pid = -1;
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
    EXPECT_EQ(read_value(db_path(), "PRAGMA integrity_check"), "ok");
    // And a start after it opens the store and saves.
    Outcome after = call(one_bill);
    EXPECT_EQ(acknowledged_ids(after).size(), 1u) << after.out << after.err;
}

// The ids among `ids` that tamro.db itself holds, read as a file no one
// changes: without its log and index, and without opening either (a
// connection opened beside a running process whose log lost its name would
// start another log).
size_t bills_in_file_itself(const std::string& path, const std::vector<std::string>& ids) {
    return bills_held("file:" + path + "?immutable=1", ids);
}

// A file renamed under a running serve, and perhaps copied back to its
// name: the copy is another file.
void rename_away(const fs::path& file, bool copy_back) {
    const fs::path aside = file.string() + ".old";
    fs::rename(file, aside);
    if (copy_back) fs::copy_file(aside, file);
}

// tamro.db-wal or tamro.db-shm renamed under a running serve (and perhaps
// copied back): a second start is refused in words instead of writing a
// log or an index of its own beside serve's, and every bill acknowledged
// is in a whole tamro.db once serve has stopped.
TEST_F(StartRace, LogOrIndexRenamedUnderServeKeepsASecondStartOut) {
    stock_and_let_go();
    struct Row {
        const char* file;
        bool copy_back;
        const char* said;
    } rows[] = {
        {"tamro.db-wal", false, kLogGoneMessage},
        {"tamro.db-wal", true, kLogGoneMessage},
        {"tamro.db-shm", false, kSharedMemoryGoneMessage},
        {"tamro.db-shm", true, kSharedMemoryGoneMessage},
    };
    std::vector<std::string> acknowledged;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.file) + (row.copy_back ? " renamed and copied back" : " renamed"));
        Serving serve;
        ASSERT_TRUE(serve.server.start(data_dir()));
        serve.post_bills(one_bill, 3, acknowledged);
        rename_away(dir / row.file, row.copy_back);
        Outcome o = call(one_bill + one_bill);
        for (const std::string& id : acknowledged_ids(o)) acknowledged.push_back(id);
        serve.post_bills(one_bill, 3, acknowledged);
        EXPECT_NE(o.exit_code, 0) << o.out;
        EXPECT_NE(o.err.find(row.said), std::string::npos) << o.err;
        EXPECT_EQ(serve.server.stop(), 0);
        EXPECT_EQ(read_value(db_path(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
        std::error_code ec;
        fs::remove(dir / (std::string(row.file) + ".old"), ec);
        Outcome after = call(one_bill);
        EXPECT_EQ(after.exit_code, 0) << after.err;
        for (const std::string& id : acknowledged_ids(after)) acknowledged.push_back(id);
    }
    EXPECT_EQ(acknowledged.size(), 28u);
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
}

// The four ways a start meets a log or an index gone from under serve.
struct CompanionChange {
    const char* file;
    bool copy_back;  // renamed, and a copy put back at its name; else removed
    const char* said;
};
constexpr CompanionChange kCompanionChanges[] = {
    {"tamro.db-wal", false, kLogGoneMessage},
    {"tamro.db-wal", true, kLogGoneMessage},
    {"tamro.db-shm", false, kSharedMemoryGoneMessage},
    {"tamro.db-shm", true, kSharedMemoryGoneMessage},
};

void change(const fs::path& dir, const CompanionChange& c) {
    if (c.copy_back) rename_away(dir / c.file, true);
    else ASSERT_TRUE(fs::remove(dir / c.file));
}

std::string describe(const CompanionChange& c) {
    return std::string(c.file) + (c.copy_back ? " renamed and copied back" : " removed");
}

// What a change leaves in the data folder besides the store's own files,
// gone before the next.
void tidy(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.ends_with(".old") || name.find(".stale-") != std::string::npos || name.starts_with("hold"))
            fs::remove(e.path(), ec);
    }
}

// A start held by the test between its look at the companions and its
// opening of the store, while the log or the index is changed under serve:
// it is kept out in words all the same, and serve loses nothing.
TEST_F(StartRace, LogOrIndexChangedWhileAStartOpensKeepsItOut) {
    stock_and_let_go();
    std::vector<std::string> acknowledged;
    for (const CompanionChange& c : kCompanionChanges) {
        SCOPED_TRACE(describe(c));
        Serving serve;
        ASSERT_TRUE(serve.server.start(data_dir()));
        serve.post_bills(one_bill, 2, acknowledged);
        const std::string hold = dir / "hold";
        write_file(hold, "");
        Outcome o;
        std::thread start([&] {
            o = run_tamro({"call"},
                          {{"TAMRO_DATA_DIR", data_dir()}, {"TAMRO_LOG", "warn"}, {"TAMRO_TEST_HOLD_BEFORE_OPEN", hold}},
                          one_bill + one_bill);
        });
        for (int i = 0; i < 3000 && !fs::exists(hold + ".held"); ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(fs::exists(hold + ".held"));
        change(dir.path, c);
        fs::remove(hold);
        start.join();
        for (const std::string& id : acknowledged_ids(o)) acknowledged.push_back(id);
        serve.post_bills(one_bill, 2, acknowledged);
        EXPECT_NE(o.exit_code, 0) << o.out;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_EQ(serve.server.stop(), 0);
        EXPECT_EQ(read_value(db_path(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
        tidy(dir.path);
    }
}

// Locks taken and let go by this process all the time, as many SQLite
// programs starting and ending do: the system's list of locks is long, and
// changes while a start reads it.
struct LockChurn {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    LockChurn(const fs::path& dir, int n_threads, int locks) {
        for (int t = 0; t < n_threads; ++t)
            threads.emplace_back([this, file = (dir / ("churn-" + std::to_string(t))).string(), locks] {
                const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
                struct flock fl{};
                fl.l_whence = SEEK_SET;
                while (!stop) {
                    for (int i = 0; i < locks; ++i) {
                        fl.l_type = F_RDLCK;
                        fl.l_start = 2 * i;
                        fl.l_len = 1;
                        (void)::fcntl(fd, F_SETLK, &fl);
                    }
                    fl.l_type = F_UNLCK;
                    fl.l_start = 0;
                    fl.l_len = 0;
                    (void)::fcntl(fd, F_SETLK, &fl);
                }
                ::close(fd);
            });
    }
    ~LockChurn() {
        stop = true;
        for (auto& t : threads) t.join();
    }
};

// Several starts at once, again and again, beside a serve whose log or
// index is gone from under it, while the system's list of locks changes
// all the time: every one is kept out in words, whatever it reads when.
TEST_F(StartRace, StartsAtOnceBesideAChangedLogOrIndexAllStayOut) {
    stock_and_let_go();
    LockChurn churn(dir.path, 2, 200);
    constexpr int kRounds = 3, kStarts = 6;
    std::vector<std::string> acknowledged;
    int let_in = 0;
    for (const CompanionChange& c : kCompanionChanges) {
        SCOPED_TRACE(describe(c));
        Serving serve;
        ASSERT_TRUE(serve.server.start(data_dir()));
        serve.post_bills(one_bill, 2, acknowledged);
        change(dir.path, c);
        for (int round = 0; round < kRounds; ++round) {
            for (const Outcome& o : start_together(data_dir(), std::vector<std::string>(kStarts, one_bill))) {
                for (const std::string& id : acknowledged_ids(o)) acknowledged.push_back(id);
                if (o.exit_code == 0) ++let_in;
                EXPECT_NE(o.err.find(c.said), std::string::npos) << o.out << o.err;
            }
            serve.post_bills(one_bill, 1, acknowledged);
        }
        EXPECT_EQ(serve.server.stop(), 0);
        EXPECT_EQ(read_value(db_path(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
        tidy(dir.path);
    }
    EXPECT_EQ(let_in, 0);
}

// tamro.db-wal renamed under serve and a copy put back at its name; serve
// goes on acknowledging bills and is then killed. The copy is moved aside
// (under a name of its own) before any of those bills is acknowledged, so
// the next start replays nothing stale: every bill is there, the store is
// whole, and no number is given twice.
TEST_F(StartRace, LogCopiedBackUnderServeIsNeverReplayedAfterACrash) {
    stock_and_let_go();
    std::vector<std::string> acknowledged;
    for (const int before : {3, 12}) {
        SCOPED_TRACE(std::to_string(before) + " bills in the log when it was copied");
        Serving serve;
        ASSERT_TRUE(serve.server.start(data_dir()));
        serve.post_bills(one_bill, before, acknowledged);
        rename_away(dir / "tamro.db-wal", true);
        serve.post_bills(one_bill, 6, acknowledged);
        ASSERT_EQ(::kill(serve.server.pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(serve.server.pid, &status, 0), serve.server.pid);
        serve.server.pid = -1;
        EXPECT_EQ(names_with(data_dir(), "tamro.db-wal.stale-").size(), 1u);
        Outcome after = call(one_bill);
        EXPECT_EQ(after.exit_code, 0) << after.err;
        const std::vector<std::string> ids = acknowledged_ids(after);
        EXPECT_EQ(ids.size(), 1u) << after.out;
        acknowledged.insert(acknowledged.end(), ids.begin(), ids.end());
        EXPECT_EQ(read_value(db_path(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
        EXPECT_EQ(read_value(db_path(), "SELECT COUNT(*) FROM (SELECT bill_no FROM bills GROUP BY bill_no HAVING "
                                        "COUNT(*) > 1)"),
                  "0");
        tidy(dir.path);
    }
}

// serve reaches the data folder through another path (a bind mount, in a
// mount namespace of its own) and tamro.db-wal is removed through the
// first: a start there is refused in words, and every bill serve
// acknowledged is kept. Needs the right to make a mount namespace.
TEST_F(StartRace, LogRemovedThroughAnotherPathKeepsASecondStartOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "a bind mount needs root";
    stock_and_let_go();
    const std::string other_path = dir / "other-path";
    fs::create_directory(other_path);
    const std::string wrapper = dir / "serve-through-other-path";
    write_file(wrapper, "#!/bin/sh\nexec unshare -m --propagation private sh -c 'mount --bind \"$0\" \"$1\" && exec "
                        "\"$2\" serve' '" + data_dir() + "' '" + other_path + "' '" + std::string(TAMRO_EXE) + "'\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    Serving serve;
    serve.server.exe = wrapper;
    if (!serve.server.start(other_path)) GTEST_SKIP() << "no mount namespace here";
    std::vector<std::string> acknowledged;
    serve.post_bills(one_bill, 3, acknowledged);
    ASSERT_TRUE(fs::remove(dir / "tamro.db-wal"));
    Outcome o = call(one_bill);
    for (const std::string& id : acknowledged_ids(o)) acknowledged.push_back(id);
    serve.post_bills(one_bill, 3, acknowledged);
    EXPECT_NE(o.exit_code, 0) << o.out;
    EXPECT_NE(o.err.find(kLogGoneMessage), std::string::npos) << o.err;
    EXPECT_EQ(serve.server.stop(), 0);
    EXPECT_EQ(read_value(db_path(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
}

// tamro.db-wal removed under serve, and nothing saved after: the bills
// serve acknowledged before reach tamro.db itself by themselves (serve
// looks about every second), so serve killed then loses none of them.
TEST_F(StartRace, LogRemovedUnderIdleServeReachesTheStoreBeforeACrash) {
    stock_and_let_go();
    std::vector<std::string> acknowledged;
    Serving serve;
    ASSERT_TRUE(serve.server.start(data_dir()));
    serve.post_bills(one_bill, 5, acknowledged);
    ASSERT_TRUE(fs::remove(dir / "tamro.db-wal"));
    for (int i = 0; i < 300 && bills_in_file_itself(db_path(), acknowledged) < acknowledged.size(); ++i)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(::kill(serve.server.pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(serve.server.pid, &status, 0), serve.server.pid);
    serve.server.pid = -1;
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
    EXPECT_EQ(read_value(db_path(), "PRAGMA integrity_check"), "ok");
}

// SQLite's checkpoint byte of tamro.db-shm held by this process, as another
// connection's checkpoint holds it, for `hold` from now.
struct CheckpointHeld {
    int fd = -1;
    std::thread releaser;
    CheckpointHeld(const std::string& shm, std::chrono::milliseconds hold) {
        fd = ::open(shm.c_str(), O_RDWR | O_CLOEXEC);
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 121;
        fl.l_len = 1;
        EXPECT_EQ(::fcntl(fd, F_SETLK, &fl), 0) << std::strerror(errno);
        releaser = std::thread([this, hold] {
            std::this_thread::sleep_for(hold);
            ::close(fd);
        });
    }
    ~CheckpointHeld() { releaser.join(); }
};

// After tamro.db-wal is removed under serve, each save is copied into
// tamro.db before it is acknowledged; a checkpoint under way elsewhere at
// that moment is waited for, so no bill that is in the store is told
// refused: every bill is acknowledged, and the store holds those only.
TEST_F(StartRace, LogRemovedUnderServeTellsNoSavedBillRefused) {
    stock_and_let_go();
    std::vector<std::string> acknowledged;
    Serving serve;
    ASSERT_TRUE(serve.server.start(data_dir()));
    serve.post_bills(one_bill, 2, acknowledged);
    ASSERT_TRUE(fs::remove(dir / "tamro.db-wal"));
    const Json bill_args = Json::parse(one_bill)["args"];
    int refused = 0;
    for (int i = 0; i < 5; ++i) {
        CheckpointHeld held(dir / "tamro.db-shm", 300ms);
        Json r = serve.call("create_bill", bill_args);
        if (r["ok"] == true) acknowledged.push_back(r["value"]["id"]);
        else ++refused;
    }
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(serve.server.stop(), 0);
    EXPECT_EQ(read_value(db_path(), "SELECT COUNT(*) FROM bills"), std::to_string(acknowledged.size()));
    EXPECT_EQ(bills_held(db_path(), acknowledged), acknowledged.size());
}

// Starts that would upgrade the store, many at once beside an older
// program that has it open: each waits for that program by itself and
// refuses naming it, none waiting on another start that only waits.
TEST_F(StartRace, StartsBesideAnOlderProgramEachWaitForItTogether) {
    stock_for_bills();
    app.reset();
    make_newest_two_pending();
    OutsideWriter older(db_path());
    const auto started = std::chrono::steady_clock::now();
    const std::vector<Outcome> outcomes =
        start_together(data_dir(), std::vector<std::string>(10, command_line("get_setup_status", Json::object())));
    RecordProperty("seconds_for_all",
                   std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()));
    for (const Outcome& o : outcomes) {
        EXPECT_NE(o.exit_code, 0) << o.out;
        EXPECT_NE(o.err.find(kUpgradeWaitingText), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(kUpgradeBlockedMessage), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("restoring/upgrading"), std::string::npos) << o.err;
    }
}

// A start that waits for another process holding the store alone (here
// this test, as a process restoring or upgrading would) says so on stderr
// after about two seconds and goes on waiting; it starts once the holder
// lets go: `call` answers, `serve` prints its address after the notice.
TEST_F(StartRace, StartWaitingForTheStoreSaysWhy) {
    app.reset();
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
        if (!std::string(*e).starts_with("TAMRO_DATA_DIR=")) envs.push_back(*e);
    envs.push_back("TAMRO_DATA_DIR=" + data_dir());
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Reads what `fd` has for at most `limit`, until `enough` says so.
    auto read_until = [](int fd, std::string& into, std::chrono::seconds limit, auto enough) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!enough(into) && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[4096];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            into.append(buf, static_cast<size_t>(n));
        }
    };
    for (const std::vector<std::string>& how :
         {std::vector<std::string>{"call", "get_setup_status"}, std::vector<std::string>{"serve"}}) {
        SCOPED_TRACE(how[0]);
        const bool serving = how[0] == "serve";
        auto held = db::StoreLock::take(db::store_lock_path(db_path()), std::chrono::seconds(1));
        ASSERT_TRUE(held.ok() && held->alone());
        int err[2], out[2];
        ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> args = {TAMRO_EXE};
        args.insert(args.end(), how.begin(), how.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(err[1]);
        close(out[1]);

        const auto started = std::chrono::steady_clock::now();
        std::string said;
        read_until(err[0], said, 10s, [](const std::string& s) { return s.find('\n') != std::string::npos; });
        const double silent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_EQ(said, "tamro: " + start_waiting_text(::getpid()) + "\n");
#if defined(__SANITIZE_ADDRESS__)
        // A checked build on a busy machine takes seconds more to start at all.
        EXPECT_LT(silent, 9.0);
#else
        EXPECT_LT(silent, 5.0);
#endif
        EXPECT_GE(silent, 1.5);
        RecordProperty("seconds_of_silence_" + how[0], std::to_string(silent));
        // Still waiting, and serve has no address yet; it starts as soon as
        // the holder lets go.
        std::this_thread::sleep_for(300ms);
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0);
        std::string printed;
        if (serving) {
            pollfd p{out[0], POLLIN, 0};
            EXPECT_EQ(poll(&p, 1, 0), 0) << "serve printed its address while waiting";
        }
        held->release();
        if (serving) {
            read_until(out[0], printed, 20s,
                       [](const std::string& s) { return s.find("http://127.0.0.1:") != std::string::npos; });
            EXPECT_NE(printed.find("http://127.0.0.1:"), std::string::npos) << printed;
            kill(pid, SIGTERM);
        }
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        close(err[0]);
        close(out[0]);
    }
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
