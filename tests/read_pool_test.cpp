// The readers beside the writer (db/read_pool.h, App::call): read-only
// commands run on connections of their own, see every acknowledged write,
// never write, and run side by side with the writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bill_fixture.h"
#include "commands/read_only.h"
#include "db/checkpointer.h"
#include "db/read_pool.h"
#include "db/write_feed.h"
#include "domain/masters/product_index.h"
#include "domain/stock/inventory.h"
#include "domain/stock/stock_list_cache.h"
#include "domain/stock/stock_list_warmup.h"
#include "lib.h"
#include "test_util.h"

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
    // changes, or they write. The searches go to the search reader.
    for (const char* name : {"list_products", "count_products", "list_stock", "stock_summary", "report_trial_balance",
                             "report_balance_sheet", "report_cash_book", "create_bill", "nope"})
        EXPECT_FALSE(is_read_only_command(name)) << name;
    for (const char* name : {"list_products", "count_products", "list_stock"}) {
        EXPECT_TRUE(is_search_command(name)) << name;
        EXPECT_TRUE(table.find(name)) << name;
    }
    for (const char* name : {"get_bill", "create_bill", "stock_summary"}) EXPECT_FALSE(is_search_command(name)) << name;
}

struct ReadPoolStore : BillStore {
    void SetUp() override {
        BillStore::SetUp();
        if (HasFatalFailure()) return;
        app->open_readers(4);
        ASSERT_TRUE(app->searcher);
        ASSERT_TRUE(app->stock_reader);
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
    // The caches' change tracking: TEMP triggers on the main file's tables.
    EXPECT_TRUE(db::exec(c, "CREATE TEMP TRIGGER seen AFTER INSERT ON bills BEGIN SELECT 1; END; "
                            "DROP TRIGGER temp.seen").ok());
    for (const char* sql : {"CREATE TRIGGER main.seen AFTER INSERT ON bills BEGIN SELECT 1; END",
                            "DROP TRIGGER main.stock_balances_v4_ledger_ai", "CREATE VIEW main.v AS SELECT 1"}) {
        EXPECT_FALSE(db::exec(c, sql).ok()) << sql;
        EXPECT_TRUE(db::ReadPool::write_attempted()) << sql;
    }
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

// A reader looks at the store's generation, then the writer commits, then
// the reader pulls: the next pull sees the generation moved by that commit,
// which is the writer's own, and must not take it for another process's
// write (a whole read of the catalogue and of every batch).
TEST(WriteFeed, AWriterCommitBetweenTheReadersLooksIsNotAnOutsideWrite) {
    db::WriteFeed feed;
    db::FeedCursor cur;
    std::vector<db::FeedEntry> keys;
    EXPECT_FALSE(feed.pull(cur, 1, &keys, feed.marks())) << "the first look reads whole";
    const uint64_t generation = cur.generation;

    const db::WriteFeed::Marks before = feed.marks();  // the reader looks...
    feed.commit_started();                              // ...the writer commits meanwhile...
    feed.touched(db::FeedKind::Batch, "b1");
    feed.committed();
    EXPECT_TRUE(feed.pull(cur, 1, &keys, before));      // ...with the generation looked at before the commit
    EXPECT_TRUE(feed.pull(cur, 2, &keys, feed.marks())) << "the writer's own commit was taken for an outside write";
    EXPECT_EQ(cur.generation, generation);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].id, "b1");

    // A commit by another process, with this process's writer idle: whole.
    EXPECT_FALSE(feed.pull(cur, 3, &keys, feed.marks()));
    EXPECT_EQ(cur.generation, generation + 1);
    // A store whose generation cannot be told: whole, every time.
    EXPECT_FALSE(feed.pull(cur, 0, &keys, feed.marks()));
    EXPECT_FALSE(feed.pull(cur, 0, &keys, feed.marks()));
}

// The feed's readers and the shared report caches tell commits by the one
// watch of the store file. On real connections to one file: the writer's
// commits come as keys; a commit by a connection outside the feed (another
// process) makes the readers read whole, whether the writer was idle or
// committed too between the readers' looks (then the writer's own test,
// before its next command, resets the feed).
TEST(WriteFeed, ReadersNeverMissAnotherConnectionsCommit) {
    TempDir dir;
    const std::string path = dir / "store.db";
    auto open = [&] {
        auto c = open_database(path);
        EXPECT_TRUE(c.ok());
        return c.ok() ? std::move(c).value() : db::Conn();
    };
    db::Conn writer = open(), reader = open(), outsider = open();
    ASSERT_TRUE(db::exec(writer.get(), "CREATE TABLE t (k TEXT)").ok());
    auto feed = std::make_shared<db::WriteFeed>();
    ASSERT_TRUE(db::attach_feed_writer(writer.get(), feed).ok());
    ASSERT_TRUE(db::exec(writer.get(), "CREATE TEMP TRIGGER t_ai AFTER INSERT ON t "
                                       "BEGIN SELECT tamro_feed_touched(0, NEW.k); END")
                    .ok());
    db::attach_feed_reader(reader.get(), feed);

    db::FeedCursor cur;
    std::vector<db::FeedEntry> keys;
    // Whether the reader may patch (and with which keys) or must read whole.
    auto pull = [&]() -> std::optional<std::vector<std::string>> {
        keys.clear();
        auto in_step = db::pull_feed(reader.get(), *feed, cur, &keys);
        EXPECT_TRUE(in_step.ok());
        if (!in_step.ok() || !*in_step) return std::nullopt;
        std::vector<std::string> ids;
        for (const db::FeedEntry& k : keys) ids.push_back(k.id);
        return ids;
    };
    auto write = [&](sqlite3* c, const char* k) {
        ASSERT_TRUE(db::exec(c, std::string("INSERT INTO t VALUES ('") + k + "')").ok());
    };
    EXPECT_EQ(pull(), std::nullopt) << "the first look reads whole";
    EXPECT_EQ(pull(), std::vector<std::string>{});

    write(writer.get(), "w1");
    write(writer.get(), "w2");
    EXPECT_EQ(pull(), (std::vector<std::string>{"w1", "w2"}));

    // Another connection commits while the writer is idle.
    write(outsider.get(), "o1");
    EXPECT_EQ(pull(), std::nullopt);
    EXPECT_EQ(pull(), std::vector<std::string>{});

    // Another connection and the writer both commit between two looks: the
    // reader cannot tell the outside commit from the writer's, and the
    // writer's own test, run before its next command, resets the feed.
    write(outsider.get(), "o2");
    write(writer.get(), "w3");
    (void)pull();
    ASSERT_TRUE(db::note_outside_writes(writer.get()).ok());
    EXPECT_EQ(pull(), std::nullopt);
    ASSERT_TRUE(db::note_outside_writes(writer.get()).ok());
    EXPECT_EQ(pull(), std::vector<std::string>{}) << "nothing more was written from outside";
}

// The writer's log is copied back into the store by the checkpointer's
// thread, not by its commits: nothing else checkpoints here (the feed takes
// the WAL hook over), so the store file grows only by that thread's work.
TEST(WriteFeed, TheCheckpointerCopiesTheLogBack) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-checkpointer-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::string path = tmpl + "/store.db";
    sqlite3* conn = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &conn), SQLITE_OK);
    ASSERT_TRUE(db::exec(conn, "PRAGMA journal_mode = WAL; CREATE TABLE t (b BLOB)").ok());
    ASSERT_TRUE(db::attach_feed_writer(conn, std::make_shared<db::WriteFeed>()).ok());
    EXPECT_EQ(db::writer_checkpoints(conn), 0);
    const auto store_size = [&] { return std::filesystem::file_size(path); };
    const auto before = store_size();
    for (int i = 0; i < 40; ++i)  // about 1,200 pages of 4 KiB
        ASSERT_TRUE(db::exec(conn, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                                   "INSERT INTO t SELECT zeroblob(4000) FROM n")
                        .ok());
    // The thread counts a run once its checkpoint is done, syncs included:
    // the file grows before that, so wait for both (a busy disk can hold a
    // sync for seconds).
    for (int waited = 0;
         waited < 1200 && (store_size() < before + 1000 * 4096 || db::writer_checkpoints(conn) < 1); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(store_size(), before + 1000 * 4096);
    EXPECT_GE(db::writer_checkpoints(conn), 1);
    sqlite3_close(conn);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
}

// A store in a folder of its own, with the writer's connection (the write
// feed and its checkpointer attached) and commits of some 120 KB.
struct LogStore {
    TempDir dir;
    std::string path = dir / "store.db";
    sqlite3* writer = nullptr;
    LogStore() {
        writer = open();
        EXPECT_TRUE(db::exec(writer, "PRAGMA journal_mode = WAL; PRAGMA journal_size_limit = " +
                                         std::to_string(db::kWalKeep) + "; CREATE TABLE t (b BLOB)")
                        .ok());
        EXPECT_TRUE(db::attach_feed_writer(writer, std::make_shared<db::WriteFeed>()).ok());
    }
    ~LogStore() { sqlite3_close(writer); }
    sqlite3* open() const {
        sqlite3* c = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &c), SQLITE_OK);
        sqlite3_busy_timeout(c, 5000);
        return c;
    }
    bool commit() const {
        return db::exec(writer, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30) "
                                "INSERT INTO t SELECT zeroblob(4000) FROM n")
            .ok();
    }
    uintmax_t wal_size() const {
        std::error_code ec;
        auto n = std::filesystem::file_size(path + "-wal", ec);
        return ec ? uintmax_t{0} : n;
    }
    // The log's header counts the times it started afresh.
    uint32_t log_restarts() const {
        FILE* f = std::fopen((path + "-wal").c_str(), "rb");
        unsigned char h[16] = {};
        const bool ok = f && std::fread(h, 1, sizeof h, f) == sizeof h;
        if (f) std::fclose(f);
        return ok ? (uint32_t{h[12]} << 24 | uint32_t{h[13]} << 16 | uint32_t{h[14]} << 8 | h[15]) : 0;
    }
};

// A long read under way while the log grew past its limit: the next long
// read waits (briefly) for it to end, then begins on a log copied back
// whole; with no commit after it to ask, the log's file is cut back.
TEST(WriteFeed, TheNextLongReadWaitsForTheOneBeforeAndBeginsOnALogCopiedBack) {
    LogStore store;
    sqlite3 *first = store.open(), *next = store.open();
    const auto began_after = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        auto r = std::make_unique<db::LongRead>(next, std::chrono::milliseconds(20'000));
        return std::chrono::steady_clock::now() - t0;
    };
    EXPECT_LT(began_after(), std::chrono::milliseconds(100)) << "a small log held a long read back";
    auto first_read = std::make_unique<db::LongRead>(first);
    ASSERT_TRUE(db::exec(first, "BEGIN; SELECT COUNT(*) FROM t").ok());
    while (store.wal_size() < 2 * static_cast<uintmax_t>(db::kWalKeep) + (8u << 20)) ASSERT_TRUE(store.commit());
    std::atomic<bool> next_began{false};
    std::thread waiting([&] {
        db::LongRead r(next, std::chrono::milliseconds(20'000));
        // The writer's checkpointer may be at a checkpoint of its own just
        // now (busy, nothing counted): asked again once it is done.
        int log = -1, copied = -1, rc = SQLITE_BUSY;
        for (int tries = 0; tries < 500 && rc == SQLITE_BUSY && log < 0; ++tries) {
            if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            rc = sqlite3_wal_checkpoint_v2(next, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        }
        EXPECT_EQ(rc, SQLITE_OK);
        EXPECT_EQ(copied, log) << "the next long read began before the log was copied back";
        next_began = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(next_began) << "the next long read began while the one before held the log back";
    ASSERT_TRUE(db::exec(first, "COMMIT").ok());
    first_read.reset();
    waiting.join();
    EXPECT_TRUE(next_began);
    for (int waited = 0; waited < 200 && store.wal_size() > static_cast<uintmax_t>(db::kWalKeep); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LE(store.wal_size(), static_cast<uintmax_t>(db::kWalKeep));
    // Nothing was lost on the way.
    EXPECT_GT(*db::query_i64(next, "SELECT COUNT(*) FROM t"), 30 * 500);
    sqlite3_close(next);
    sqlite3_close(first);
}

// Long reads back to back beside a till that commits all the time and
// short reads that keep marks in the log: the log is never found copied
// back whole at a commit by itself, so each long read starts it afresh.
TEST(WriteFeed, LongReadsBackToBackBesideABusyTillStillLetTheLogStartAfresh) {
    LogStore store;
    sqlite3* first = store.open();
    // A long read held while the log grows past its limit.
    auto held = std::make_unique<db::LongRead>(first);
    ASSERT_TRUE(db::exec(first, "BEGIN; SELECT COUNT(*) FROM t").ok());
    while (store.wal_size() < 2 * static_cast<uintmax_t>(db::kWalKeep) + (8u << 20)) ASSERT_TRUE(store.commit());
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::thread till([&] {
        while (!stop) {
            if (!store.commit()) ADD_FAILURE() << "a commit failed";
            ++commits;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> short_reads;
    for (int i = 0; i < 2; ++i)
        short_reads.emplace_back([&] {
            sqlite3* c = store.open();
            while (!stop) EXPECT_TRUE(db::exec(c, "BEGIN; SELECT MAX(rowid) FROM t; COMMIT").ok());
            sqlite3_close(c);
        });
    ASSERT_TRUE(db::exec(first, "COMMIT").ok());
    held.reset();
    const uint32_t restarts_before = store.log_restarts();
    // Each long read ends while the till still commits, and the next begins
    // at once.
    for (int i = 0; i < 8; ++i) {
        db::LongRead r(first);
        ASSERT_TRUE(db::exec(first, "BEGIN; SELECT COUNT(*) FROM t").ok());
        const int at = commits;
        while (commits < at + 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(db::exec(first, "COMMIT").ok());
    }
    const uintmax_t log_at_end = store.wal_size();
    stop = true;
    till.join();
    for (std::thread& t : short_reads) t.join();
    EXPECT_GT(store.log_restarts(), restarts_before) << "the log never started afresh";
    EXPECT_LE(log_at_end, 2 * static_cast<uintmax_t>(db::kWalKeep)) << "the log's file was not cut back";
    sqlite3_close(first);
}

// ---- the search reader ----------------------------------------------------------

struct SearchReaderStore : ReadPoolStore {
    // The stock list answers a search from its snapshot, never a walk.
    void SetUp() override {
        ReadPoolStore::SetUp();
        set_stock_search_walk_limit(std::chrono::milliseconds(0));
    }
    void TearDown() override {
        set_stock_search_walk_limit(std::chrono::milliseconds(25));
        ReadPoolStore::TearDown();
    }
    std::vector<std::string> product_names(const std::string& q) {
        std::vector<std::string> out;
        for (const Json& p : app_ok("list_products", {{"query", {{"q", q}}}})) out.push_back(p["name"]);
        std::sort(out.begin(), out.end());
        return out;
    }
    // batch_no -> qty_base of the stock list's rows for `q`.
    std::map<std::string, int64_t> stock_rows(const std::string& q) {
        std::map<std::string, int64_t> out;
        for (const Json& r : app_ok("list_stock", {{"query", {{"q", q}}}}))
            out[r["batch_no"].get<std::string>()] = r["qty_base"].get<int64_t>();
        return out;
    }
    // How often the search readers built their product index and read
    // their stock snapshot whole.
    std::pair<uint64_t, int64_t> whole_reads() {
        db::ReadPool::Lease s = app->searcher->acquire();
        db::ReadPool::Lease k = app->stock_reader->acquire();
        return {product_search_stats(s.db().conn.get()).builds, stock_search_snapshot_reads(k.db().conn.get())};
    }
};

// After each acknowledged write, by a command or straight on the writer's
// connection, the search and the stock list show it, and the search reader
// patched its indexes instead of reading them whole again.
TEST_F(SearchReaderStore, SearchesSeeEachAcknowledgedWriteByPatching) {
    const std::string p = product("Crocin 500", 10);
    stock(p, "B1", 100);
    ASSERT_EQ(product_names("crocin"), std::vector<std::string>{"Crocin 500"});
    ASSERT_EQ(stock_rows("crocin"), (std::map<std::string, int64_t>{{"B1", 1000}}));
    const auto before = whole_reads();
    ASSERT_EQ(before.first, 1u);
    ASSERT_EQ(before.second, 1);

    std::string cold;
    struct Step {
        const char* what;
        std::function<void()> write;
        std::function<void()> check;
    };
    const std::vector<Step> steps = {
        {"a bill", [&] { app_ok("create_bill", {{"input", bill_input(Json::array({bill_line(p, 3)}))}}); },
         [&] { EXPECT_EQ(stock_rows("crocin"), (std::map<std::string, int64_t>{{"B1", 970}})); }},
        {"a new product",
         [&] {
             cold = app_ok("create_product", {{"input",
                                               {{"name", "Crocin Cold"},
                                                {"hsn_code", "3004"},
                                                {"gst_rate", "12"},
                                                {"base_unit", "tab"},
                                                {"pack_unit", "strip"},
                                                {"conv_pack_to_base", 10}}}})["id"];
         },
         [&] { EXPECT_EQ(product_names("crocin"), (std::vector<std::string>{"Crocin 500", "Crocin Cold"})); }},
        {"a rename straight on the writer", [&] { exec("UPDATE products SET name = 'Dolo 650' WHERE id = '" + p + "'"); },
         [&] {
             EXPECT_EQ(product_names("crocin"), std::vector<std::string>{"Crocin Cold"});
             EXPECT_EQ(product_names("dolo"), std::vector<std::string>{"Dolo 650"});
             EXPECT_EQ(stock_rows("dolo"), (std::map<std::string, int64_t>{{"B1", 970}}));
             EXPECT_TRUE(stock_rows("crocin").empty());
         }},
        {"a new batch", [&] { stock(p, "B2", 5); },
         [&] { EXPECT_EQ(stock_rows("dolo"), (std::map<std::string, int64_t>{{"B1", 970}, {"B2", 50}})); }},
        {"a deleted product", [&] { app_ok("delete_product", {{"id", cold}}); },
         [&] { EXPECT_TRUE(product_names("crocin").empty()); }},
        {"a refused bill", [&] { EXPECT_FALSE(app->call("create_bill", {{"input", bill_input(Json::array({bill_line(p, 5000)}))}}).ok); },
         [&] { EXPECT_EQ(stock_rows("dolo"), (std::map<std::string, int64_t>{{"B1", 970}, {"B2", 50}})); }},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        st.write();
        st.check();
    }
    EXPECT_EQ(whole_reads(), before) << "the search reader read its indexes whole again";
    expect_sound();
}

// A write by another connection (another process) is in no key the writer
// fed: the search reader notices it and reads whole.
TEST_F(SearchReaderStore, AWriteByAnotherConnectionIsSeenToo) {
    const std::string p = product("Crocin 500", 10);
    stock(p, "B1", 100);
    ASSERT_EQ(product_names("crocin"), std::vector<std::string>{"Crocin 500"});
    ASSERT_EQ(stock_rows("crocin").size(), 1u);
    auto other = open_database(app->db.db_path);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(db::exec(other->get(), "UPDATE products SET name = 'Dolo 650' WHERE id = '" + p + "'").ok());
    EXPECT_EQ(product_names("dolo"), std::vector<std::string>{"Dolo 650"});
    EXPECT_EQ(stock_rows("dolo").size(), 1u);
    EXPECT_TRUE(product_names("crocin").empty());
    // ... and so does the writer, when the other connection writes while
    // the writer commits too.
    ASSERT_TRUE(db::exec(other->get(), "UPDATE products SET name = 'Pan 40' WHERE id = '" + p + "'").ok());
    app_ok("create_bill", {{"input", bill_input(Json::array({bill_line(p, 1)}))}});
    EXPECT_EQ(product_names("pan"), std::vector<std::string>{"Pan 40"});
    EXPECT_EQ(stock_rows("pan"), (std::map<std::string, int64_t>{{"B1", 990}}));
}

// Clients billing and searching side by side: each client's stock list,
// asked straight after its own bill was acknowledged, never shows more
// stock than that bill left.
TEST_F(SearchReaderStore, NoStaleStockAfterABillSideBySide) {
    const std::string p = product("Dolo 650", 1);
    stock(p, "B1", 100000);
    ASSERT_EQ(stock_rows("dolo").size(), 1u);
    std::atomic<int> failures{0}, stale{0};
    std::atomic<int64_t> acknowledged{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back([&] {
            for (int i = 0; i < 15; ++i) {
                Reply r = app->call("create_bill", {{"input", bill_input(Json::array({bill_line(p, 1)}))}});
                if (!r.ok) {
                    ++failures;
                    continue;
                }
                // The bills acknowledged so far, this one included.
                const int64_t billed = ++acknowledged;
                Reply s = app->call("list_stock", {{"query", {{"q", "dolo"}}}});
                Reply c = app->call("count_products", {{"query", {{"q", "dolo"}}}});
                if (!s.ok || !c.ok || reply_json(c) != 1) {
                    ++failures;
                    continue;
                }
                Json rows = reply_json(s);
                if (rows.size() != 1 || rows[0]["qty_base"].get<int64_t>() > 100000 - billed) ++stale;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(stale.load(), 0);
    EXPECT_EQ(stock_rows("dolo"), (std::map<std::string, int64_t>{{"B1", 100000 - 60}}));
    expect_sound();
}

// The list's readers asking together (at start-up) share one read of
// every batch: each answers from a snapshot of its own, with the bills
// written before the read began and after it patched in, as if it had read
// it itself. Once another connection has written, neither keeps what it
// was given: each reads anew.
TEST_F(SearchReaderStore, TheListReadersShareOneReadOfEveryBatch) {
    const std::string p = product("Crocin 500", 10), q = product("Dolo 650", 1);
    stock(p, "B1", 100);
    stock(q, "B2", 40);
    std::vector<db::ReadPool::Lease> held;
    std::vector<DbState*> readers;
    for (size_t i = 0; i < kStockListReaders; ++i) {
        held.push_back(app->stock_reader->acquire());
        ASSERT_TRUE(held.back());
        readers.push_back(&held.back().db());
    }
    const auto list_on = [&](DbState& reader, const std::string& text) {
        Ctx c{reader, app->auth, app->services};
        Reply r = dispatch_read_only(c, "list_stock", {{"query", {{"q", text}}}});
        EXPECT_TRUE(r.ok) << reply_text(r);
        std::map<std::string, int64_t> out;
        for (const Json& row : reply_json(r)) out[row["batch_no"].get<std::string>()] = row["qty_base"].get<int64_t>();
        return out;
    };
    const int64_t reads_before = background_list_reads();
    std::promise<void> asked;
    std::shared_future<void> go = asked.get_future().share();
    start_stock_search_warmup(readers, [go] { go.wait(); });
    // A bill saved after the readers asked, before the read began.
    app_ok("create_bill", {{"input", bill_input(Json::array({bill_line(p, 2)}))}});
    asked.set_value();
    for (DbState* r : readers) ASSERT_TRUE(wait_stock_search_warmup(r->conn.get()));
    EXPECT_EQ(background_list_reads(), reads_before + 1) << "each reader read every batch itself";
    app_ok("create_bill", {{"input", bill_input(Json::array({bill_line(q, 5)}))}});
    for (DbState* r : readers) {
        EXPECT_EQ(list_on(*r, "o"), (std::map<std::string, int64_t>{{"B1", 980}, {"B2", 35}}));
        EXPECT_EQ(stock_search_snapshot_reads(r->conn.get()), 0);
    }
    EXPECT_EQ(background_list_reads(), reads_before + 1);

    auto other = open_database(app->db.db_path);
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(db::exec(other->get(), "UPDATE products SET name = 'Pan 40' WHERE id = '" + q + "'").ok());
    for (DbState* r : readers) {
        EXPECT_EQ(list_on(*r, "pan"), (std::map<std::string, int64_t>{{"B2", 35}}));
        EXPECT_EQ(stock_search_snapshot_reads(r->conn.get()), 1);
    }
    EXPECT_EQ(background_list_reads(), reads_before + 1 + static_cast<int64_t>(readers.size()));
}

// A stock list asked while another holds one of the list's readers is
// answered beside it by the other, the same rows, without waiting.
TEST_F(SearchReaderStore, TwoStockListsAreAnsweredSideBySide) {
    const std::string p = product("Crocin 500", 10), q = product("Dolo 650", 1);
    stock(p, "B1", 100);
    stock(q, "B2", 40);
    const Json query = {{"query", {{"q", "o"}, {"limit", 1}}}};
    const Json alone = app_ok("list_stock", query);
    ASSERT_EQ(alone.size(), 1u);
    std::optional<db::ReadPool::Lease> held(app->stock_reader->acquire());
    ASSERT_TRUE(*held);
    std::future<Reply> beside = std::async(std::launch::async, [&] { return app->call("list_stock", query); });
    const bool answered = beside.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    held.reset();  // lets a queued call through, so that the test ends either way
    ASSERT_TRUE(answered) << "the list waited for the busy reader";
    Reply r = beside.get();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(reply_json(r), alone);
}

}  // namespace
}  // namespace tamro::testing
