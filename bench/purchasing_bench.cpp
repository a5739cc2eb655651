// Purchasing and stock at a big store's size.
//
// One store, built once per process into a temporary folder by direct
// prepared inserts: 250,000 products (a third with a reorder level, most
// with a default supplier and rack, a mix of schedules), 400,000 batches
// (expiry dates from half a year ago to three years ahead, a few that SQLite
// cannot read as dates, half of them on a rack of their own) and 2,000,000
// stock-ledger rows (a receipt and four sales per batch; some batches sold
// out, a few below zero). The per-batch balances are rebuilt from the ledger
// once the rows are in, exactly as at start-up.
//
// Timed call by call through the dispatcher, as a page calls them:
//   * list_stock, first page of 1,000 rows: unfiltered and with each filter
//     (search text, schedule, only in stock, expiring within, rack);
//   * stock_summary;
//   * create_grn of 20 lines (new batches), interleaved with the same rows
//     written by hand-written prepared statements in one transaction;
//   * auto_purchase_order_suggest over the 250,000 products;
//   * the same under `tamro serve`, 20 calls over HTTP: the server's
//     resident memory after the first call and after the twentieth.
// Counters: 50th and 99th percentile and the slowest call in ms, on an
// unchanged store and (after_write_*) each call just after a stock movement
// was committed; for the
// GRN the two medians and their ratio. With TAMRO_BENCH_PLANS set, the
// query plan of every statement each command ran is printed to stderr.
#include <benchmark/benchmark.h>
#include "../tests/build_paths.h"
#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_util.h"
#include "auth/session.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "domain/stock/stock.h"
#include "lib.h"
#include "util/ids.h"
#include "util/time.h"

namespace {

using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::ms_since;
using tamro::bench::percentile;

// Sizes of the built store. reopen compares a kept store against these same counts, so changing
// any of them makes a folder kept by an earlier build refuse. Batches beyond kProducts give a
// random product a second batch.
constexpr int kProducts = 250'000;
constexpr int kBatches = 400'000;
// One receipt row and four sale rows per batch. fill splits the sold quantity into a four-entry
// array indexed by k - 1, so this must stay 5 while that array holds four shares.
constexpr int kRowsPerBatch = 5;  // 2,000,000 ledger rows
constexpr int kSuppliers = 400;
constexpr int kRacks = 60;

// Turns a failed Result into an exception carrying the step's label and the error text. Any
// fixture or timing step that fails then stops the run instead of timing a half-built or
// half-changed store.
template <class T>
void must(const tamro::Result<T>& st, const char* what) {
    if (!st.ok()) throw std::runtime_error(std::string(what) + ": " + st.error().display());
}

// A product name of two or three syllables and a strength, such as
// "Paracimol 500".
std::string product_name(std::mt19937_64& rng) {
    // Syllables are drawn with replacement, so a name can repeat one. Every entry begins with a
    // lowercase ASCII letter, which the capitalising step below relies on.
    static const char* const kSyl[] = {"pa", "ra", "ce", "ta", "mol", "do", "lo", "zi", "thro", "my", "cin", "am",
                                       "lo", "di", "pine", "met", "for", "min", "at", "or", "va", "sta", "tin",
                                       "pan", "to", "pra", "zole", "cef", "ix", "ime", "ser", "tra", "line", "al",
                                       "bu", "te", "rol", "gli", "cla", "zide", "ome", "sar", "tan", "lev", "o"};
    // n is taken from the array itself, so syllables can be added without touching the draw.
    constexpr size_t n = sizeof kSyl / sizeof kSyl[0];
    std::string s;
    // Two or three syllables. For example "pa", "ra" and "ce" give "parace", which becomes
    // "Parace", and with " 500" the name is "Parace 500".
    int parts = 2 + static_cast<int>(rng() % 2);
    for (int i = 0; i < parts; ++i) s += kSyl[rng() % n];
    // Shifts the first letter from lowercase to uppercase ASCII. s is never empty because at least
    // two syllables are appended.
    s[0] = static_cast<char>(s[0] - 'a' + 'A');
    static const char* const kStrength[] = {" 5", " 10", " 20", " 40", " 250", " 500", " 650", " 100ml"};
    // The modulus 8 matches the eight strengths; adding a strength means changing it too.
    return s + kStrength[rng() % 8];
}

// Returns today's date (whole days of the system clock, so UTC) moved by `days`, as YYYY-MM-DD; a
// negative count gives a past date. The 16-byte buffer holds the ten characters and the
// terminator.
std::string date_plus(int days) {
    using namespace std::chrono;
    year_month_day d{floor<std::chrono::days>(system_clock::now()) + std::chrono::days{days}};
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                  static_cast<unsigned>(d.day()));
    return buf;
}

// The one fixture every benchmark shares: the folder, the app opened on it for in-process calls,
// the branch id, and id lists kept in insertion order that benchmarks index into directly (racks[i
// * 7], suppliers[1], suppliers[2]).
struct Store {
    std::string dir;
    std::unique_ptr<tamro::App> app;
    std::string branch;
    std::vector<std::string> suppliers, racks, products;
    // Seconds spent on setup and fill; it stays 0 when a kept store is reused.
    double build_s = 0;

    Store() {
        auto t0 = Clock::now();
        // TAMRO_BENCH_REUSE names a folder kept by an earlier run
        // (TAMRO_BENCH_KEEP): its store is used as it is.
        if (const char* reuse = getenv("TAMRO_BENCH_REUSE")) {
            dir = reuse;
            reopen();
            return;
        }
        // mkdtemp rewrites the trailing XXXXXX of tmpl in place and returns that same buffer,
        // which is why the writable data() pointer is passed.
        std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-purchasing-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        auto out = tamro::setup_app(dir, tamro::Transport::Call);
        if (!out.app) throw std::runtime_error("setup_app failed");
        app = std::move(out.app);
        // complete_setup creates the branch and the admin user; its reply carries the branch id
        // that every row below is written under.
        Json in{{"name", "Big Store"}, {"code", "MAIN"}, {"admin_username", "admin"},
                {"admin_full_name", "Admin"}, {"admin_email", "owner@example.in"}};
        tamro::Reply r = call("complete_setup", {{"input", in}});
        if (!r.ok) throw std::runtime_error(r.value.dump());
        branch = r.value.value("branch_id", "");
        sqlite3* c = conn();
        // The branch is given the state code that fill gives most suppliers; only every seventh
        // supplier gets a different one.
        must(tamro::db::execute(c, "UPDATE branches SET state_code = '27' WHERE id = ?1", branch), "branch");
        auto user = tamro::db::query_opt_text(c, "SELECT id FROM users WHERE username = 'admin'");
        // The session user is set before fill and before any timed call, so commands run as the
        // admin.
        tamro::set_session_user(app->auth, **user);
        fill();
        // build_s covers setup, fill, ANALYZE and the checkpoint.
        build_s = std::chrono::duration<double>(Clock::now() - t0).count();
        std::fprintf(stderr, "purchasing fixture: %d products, %d batches, %d stock rows built in %.1f s\n", kProducts,
                     kBatches, kBatches * kRowsPerBatch, build_s);
    }

    // Opens the store a TAMRO_BENCH_KEEP run left in `dir`. Anything else
    // is refused before a benchmark indexes into its lists: a folder without
    // a store (setup_app would make an empty one there) or a store that is
    // not this fixture's.
    void reopen() {
        // Builds the error thrown for any folder that cannot be reused: it names the folder and
        // the reason, and points to the kept-folder message that store() prints.
        const auto refuse = [this](const std::string& why) {
            return std::runtime_error("TAMRO_BENCH_REUSE=" + dir + ": " + why +
                                      " (name the folder a TAMRO_BENCH_KEEP run printed as kept)");
        };
        if (!std::filesystem::is_regular_file(std::filesystem::path(dir) / "tamro.db"))
            throw refuse("no store there");
        auto out = tamro::setup_app(dir, tamro::Transport::Call);
        if (!out.app) throw refuse("the store does not open");
        app = std::move(out.app);
        sqlite3* c = conn();
        // Reads the first column of every row of `sql` into a vector, throwing on any prepare or
        // step error.
        auto ids = [&](const std::string& sql) {
            std::vector<std::string> v;
            auto s = tamro::db::prepare(c, sql);
            must(s, "read the kept store");
            for (;;) {
                auto row = s->step();
                must(row, "read the kept store");
                if (!*row) break;
                v.push_back(s->text(0));
            }
            return v;
        };
        const std::vector<std::string> branches = ids("SELECT id FROM branches");
        // ORDER BY rowid returns the rows in the order fill inserted them, so fixed indexes such
        // as suppliers[1] or racks[7] name the same rows as in a fresh build.
        suppliers = ids("SELECT id FROM suppliers ORDER BY rowid");
        racks = ids("SELECT id FROM racks ORDER BY rowid");
        products = ids("SELECT id FROM products ORDER BY rowid");
        // Batches are only checked as at least kBatches, since each create_grn benchmark run adds
        // new batches to a kept store.
        auto batches = tamro::db::query_i64(c, "SELECT COUNT(*) FROM batches");
        must(batches, "count batches");
        // Creating GRNs adds batches; nothing here adds the rest.
        if (branches.size() != 1 || suppliers.size() != size_t{kSuppliers} || racks.size() != size_t{kRacks} ||
            products.size() != size_t{kProducts} || *batches < kBatches)
            throw refuse("not this benchmark's store (" + std::to_string(branches.size()) + " branches, " +
                         std::to_string(products.size()) + " products, " + std::to_string(*batches) + " batches)");
        branch = branches[0];
        auto user = tamro::db::query_opt_text(c, "SELECT id FROM users WHERE username = 'admin'");
        must(user, "find the admin");
        if (!*user) throw refuse("no admin user");
        tamro::set_session_user(app->auth, **user);
        // Folds anything left in the write-ahead log into the database file, matching the
        // checkpoint at the end of fill, so both paths start timing from the same state.
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        // TAMRO_BENCH_PRAGMA runs one extra statement taken from the environment, and only on this
        // reuse path.
        if (const char* extra = getenv("TAMRO_BENCH_PRAGMA")) must(tamro::db::exec(c, extra), "pragma");
    }

    // The app's own connection. Fixture writes, plan tracing and the hand-written GRN statements
    // all go through it, the same connection the commands use.
    sqlite3* conn() { return app->db.conn.get(); }
    // A fresh Ctx from the app for every call. The Reply is returned as is, failures included, so
    // callers decide whether to throw.
    tamro::Reply call(const std::string& name, const Json& args) {
        tamro::Ctx ctx = app->ctx();
        return tamro::dispatch(ctx, name, args);
    }
    // Same as call, but a failed reply becomes an exception naming the command; otherwise it
    // returns reply_json of the reply.
    Json ok(const std::string& name, const Json& args) {
        tamro::Reply r = call(name, args);
        if (!r.ok) throw std::runtime_error(name + ": " + r.value.dump());
        return tamro::reply_json(r);
    }

    void fill() {
        sqlite3* c = conn();
        // A fixed seed makes every build draw the same names, mixes and quantities. Ids come from
        // new_id and differ from build to build.
        std::mt19937_64 rng(20250401);
        // One timestamp is shared by every row's created_at and updated_at.
        const std::string now = tamro::now_timestamp();
        // The balance triggers would run once per row; the balances are
        // rebuilt from the ledger in one pass afterwards instead.
        {
            // ESCAPE makes the underscores literal, so only triggers whose names start with
            // "stock_balances_" are dropped, not names where any character stands in their place.
            auto s = tamro::db::prepare(c, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                           "'stock\\_balances\\_%' ESCAPE '\\'");
            std::vector<std::string> names;
            while (*s->step()) names.push_back(s->text(0));
            // All names are collected before the first DROP, so sqlite_master is not changed while
            // it is still being read.
            for (const auto& n : names) must(tamro::db::exec(c, "DROP TRIGGER \"" + n + "\""), "drop trigger");
        }
        // The whole load is one transaction: a single commit instead of one per inserted row.
        must(tamro::db::exec(c, "BEGIN"), "begin");
        {
            auto s = tamro::db::prepare(c, "INSERT INTO suppliers (id, branch_id, name, state_code, email, phone, "
                                           "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7)");
            for (int i = 0; i < kSuppliers; ++i) {
                std::string id = tamro::new_id();
                must(s->reset(), "reset");
                // Every seventh supplier (i = 0, 7, 14, ...) gets state code "29". The email and
                // phone are made distinct by i; for example i = 3 gives the phone 9845010003.
                must(s->bind_all(id, branch, "Distributor " + std::to_string(i), i % 7 == 0 ? "29" : "27",
                                 "orders" + std::to_string(i) + "@example.in", "98450" + std::to_string(10000 + i),
                                 now),
                     "bind");
                must(s->run(), "supplier");
                suppliers.push_back(id);
            }
        }
        {
            // The code and the label are both bound to ?3, so rack i is labelled "R<i>", from "R0"
            // to "R59".
            auto s = tamro::db::prepare(c, "INSERT INTO racks (id, branch_id, code, label, created_at, updated_at) "
                                           "VALUES (?1, ?2, ?3, ?3, ?4, ?4)");
            for (int i = 0; i < kRacks; ++i) {
                std::string id = tamro::new_id();
                must(s->reset(), "reset");
                must(s->bind_all(id, branch, "R" + std::to_string(i), now), "bind");
                must(s->run(), "rack");
                racks.push_back(id);
            }
        }
        // The repeats weight the draw: H is three draws in eight, OTC two, and H1, G and X one
        // each. Only about 60% of products get a schedule at all; the rest keep NULL.
        static const char* const kSchedules[] = {"H", "H", "H", "H1", "G", "OTC", "OTC", "X"};
        // Each product's conversion is kept so that a batch's ptr can be divided by its own
        // product's conversion.
        std::vector<int64_t> convs(kProducts);
        {
            auto s = tamro::db::prepare(
                c, "INSERT INTO products (id, branch_id, name, generic_name, manufacturer, hsn_code, gst_rate, "
                   "schedule, base_unit, pack_unit, conv_pack_to_base, reorder_level_base, default_rack_id, "
                   "default_supplier_id, is_active, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, '3004', ?6, "
                   "?7, 'tab', 'strip', ?8, ?9, ?10, ?11, ?12, ?13, ?13)");
            products.reserve(kProducts);
            for (int i = 0; i < kProducts; ++i) {
                std::string id = tamro::new_id();
                // Conversions cycle 1, 10, 15 by index: i = 0 gives 1, i = 1 gives 10, i = 2 gives
                // 15, i = 3 gives 1 again.
                int64_t conv = (i % 3 == 0) ? 1 : (i % 3 == 1 ? 10 : 15);
                convs[static_cast<size_t>(i)] = conv;
                std::optional<std::string> schedule;
                if (rng() % 10 < 6) schedule = kSchedules[rng() % 8];
                // A reorder level of 10 to 509 is set only when i % 3 == 0. Those are exactly the
                // products whose conversion is 1; all others get 0.
                int64_t reorder = (i % 3 == 0) ? static_cast<int64_t>(10 + rng() % 500) : 0;
                std::optional<std::string> rack;
                // About three products in four get a default rack, and about nine in ten a default
                // supplier; the others bind NULL.
                if (rng() % 4 != 0) rack = racks[rng() % racks.size()];
                std::optional<std::string> sup;
                if (rng() % 10 != 0) sup = suppliers[rng() % suppliers.size()];
                must(s->reset(), "reset");
                // GST is "5" for every fifth product and "12" otherwise. About one product in
                // fifty is written inactive.
                must(s->bind_all(id, branch, product_name(rng), product_name(rng), "Maker " + std::to_string(rng() % 2000),
                                 (i % 5 == 0) ? "5" : "12", schedule, conv, reorder, rack, sup,
                                 (rng() % 50 == 0) ? 0 : 1, now),
                     "bind");
                must(s->run(), "product");
                products.push_back(id);
            }
        }
        {
            auto b = tamro::db::prepare(c, "INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, "
                                           "ptr, gst_rate, rack_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
                                           "?5, ?6, ?7, '12', ?8, ?9, ?9)");
            auto l = tamro::db::prepare(c, "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, "
                                           "ref_id, qty_delta, rate, at, notes, created_at) VALUES (?1, ?2, ?3, ?4, "
                                           "?5, ?6, ?7, ?8, ?9, ?10, ?9)");
            for (int i = 0; i < kBatches; ++i) {
                // The first 250,000 batches give every product one; the rest
                // a second batch of a random product.
                size_t p = i < kProducts ? static_cast<size_t>(i) : rng() % products.size();
                std::string id = tamro::new_id();
                // Batches 7, 20,007, 20,027... every 20,000th batch from 7 on gets a day-first
                // text that SQLite's date functions cannot read, 20 in all. The rest get a date
                // from 200 days ago to 1,099 days ahead.
                std::string expiry = (i % 20000 == 7) ? "31/12/2027" : date_plus(static_cast<int>(rng() % 1300) - 200);
                int64_t mrp_paise = 500 + static_cast<int64_t>(rng() % 50000);
                // The whole part is mrp_paise / 100, and the fraction is 10 + mrp_paise % 90,
                // which always has two digits. For example 12345 gives "123." followed by 10 + 15,
                // that is "123.25".
                std::string mrp = std::to_string(mrp_paise / 100) + "." + std::to_string(10 + mrp_paise % 90);
                // For example mrp_paise 12345 with conversion 10: 12345 / 200 = 61, then 61 / 10 =
                // 6, plus 1 gives "7.25". The +1 keeps ptr above zero.
                std::string ptr = std::to_string(mrp_paise / 200 / convs[p] + 1) + ".25";
                std::optional<std::string> rack;
                // About half the batches get a rack of their own; the rest bind NULL.
                if (rng() % 2 == 0) rack = racks[rng() % racks.size()];
                must(b->reset(), "reset");
                must(b->bind_all(id, branch, products[p], "B" + std::to_string(i), expiry, mrp, ptr, rack, now), "bind");
                must(b->run(), "batch");
                // A receipt, then four sales: about one batch in five sold
                // out, one in a hundred below zero.
                int64_t received = 20 + static_cast<int64_t>(rng() % 400);
                int64_t sold_total = 0;
                // Values 0 to 19 (20%) sell exactly the receipt, 20 (1%) sells five more than
                // received, and 21 to 99 sell a random amount below the receipt.
                int kind = static_cast<int>(rng() % 100);
                if (kind < 20) sold_total = received;
                else if (kind == 20) sold_total = received + 5;
                else sold_total = static_cast<int64_t>(rng() % static_cast<uint64_t>(received));
                // Three equal shares, with the last taking the remainder. For example 10 sold
                // gives 2, 2, 2, 4.
                int64_t sold[4] = {sold_total / 4, sold_total / 4, sold_total / 4, sold_total - 3 * (sold_total / 4)};
                for (int k = 0; k < kRowsPerBatch; ++k) {
                    int64_t q = k == 0 ? received : -sold[k - 1];
                    // The receipt is at least 20 and never zero, so only a zero sale share is
                    // replaced. For example 3 sold gives shares 0, 0, 0, 3, written as -1, +1, -1,
                    // -3, which still nets -3.
                    if (q == 0) q = k % 2 == 0 ? 1 : -1;  // every row moves something
                    must(l->reset(), "reset");
                    // Each row gets a new ref_id of its own rather than the id of a real GRN or
                    // bill, and uses the batch's ptr as its rate.
                    must(l->bind_all(tamro::new_id(), branch, products[p], id, k == 0 ? "GRN" : "SALE", tamro::new_id(),
                                     q, ptr, now, k == 0 ? "GRN bench" : "Bill bench"),
                         "bind");
                    must(l->run(), "stock row");
                }
            }
        }
        must(tamro::db::exec(c, "COMMIT"), "commit");
        // The per-batch balances are rebuilt from the ledger only after the commit, since the
        // balance triggers were dropped above.
        must(tamro::ensure_stock_balances(c), "balances");
        // ANALYZE gathers table statistics, so the plans of the timed queries are chosen with the
        // fixture's real row counts.
        must(tamro::db::exec(c, "ANALYZE"), "analyze");
        // The bulk load went through the write-ahead log; fold it into the
        // database file as the running program's checkpoints would.
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        // One balance row per batch is expected; any other count means the rebuild did not cover
        // the load.
        auto mism = tamro::db::query_i64(c, "SELECT COUNT(*) FROM stock_balances");
        if (!mism.ok() || *mism != kBatches) throw std::runtime_error("stock_balances not rebuilt");
    }
};

Store& store() {
    // Built lazily by the first benchmark that asks for it, then shared by all of them; the Store
    // is allocated once and never deleted.
    static Store* s = [] {
        auto* made = new Store();
        // The folder path is copied into a static because the atexit handler must be a captureless
        // lambda and cannot reach `made`.
        static std::string dir = made->dir;
        // TAMRO_BENCH_KEEP keeps the folder for a look at the database.
        std::atexit([] {
            // A folder is kept when either variable is set, so a reused folder is never removed by
            // the run that reused it.
            if (getenv("TAMRO_BENCH_KEEP") || getenv("TAMRO_BENCH_REUSE")) {
                std::fprintf(stderr, "purchasing fixture kept in %s\n", dir.c_str());
                return;
            }
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        });
        return made;
    }();
    return *s;
}

// ---- query plans ---------------------------------------------------------------

std::set<std::string>* g_traced = nullptr;

// Statement-trace callback: p is the statement. sqlite3_sql returns its SQL text with parameters
// unexpanded, so a statement run many times with different bindings collapses into one set entry.
int trace_statement(unsigned, void*, void* p, void*) {
    if (g_traced) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
        if (sql) g_traced->insert(sql);
    }
    return 0;
}

// The statements one command runs, each with its query plan.
void print_plans(Store& s, const std::string& title, const std::string& command, const Json& args) {
    // Without TAMRO_BENCH_PLANS nothing runs, so the command is not executed an extra time.
    if (!getenv("TAMRO_BENCH_PLANS")) return;
    std::set<std::string> seen;
    g_traced = &seen;
    // The command runs once, untimed, with tracing on. The set keeps each distinct SQL text once,
    // in sorted order. Tracing is turned off again before any timing.
    sqlite3_trace_v2(s.conn(), SQLITE_TRACE_STMT, trace_statement, nullptr);
    s.ok(command, args);
    sqlite3_trace_v2(s.conn(), 0, nullptr, nullptr);
    g_traced = nullptr;
    std::fprintf(stderr, "\n=== %s: %s %s\n", title.c_str(), command.c_str(), args.dump().c_str());
    for (const auto& sql : seen) {
        // rfind with position 0 is a prefix test. Only SELECT and WITH statements are explained;
        // writes are listed by nothing here.
        if (sql.rfind("SELECT", 0) != 0 && sql.rfind("WITH", 0) != 0) continue;
        std::fprintf(stderr, "--- %s\n", sql.c_str());
        // The plan is prepared on the same connection the command used, so it reflects the same
        // schema and statistics. The statement's parameters are left unbound.
        auto st = tamro::db::prepare(s.conn(), "EXPLAIN QUERY PLAN " + sql);
        if (!st.ok()) {
            std::fprintf(stderr, "    (%s)\n", st.error().display().c_str());
            continue;
        }
        for (;;) {
            auto row = st->step();
            if (!row.ok() || !*row) break;
            // Column 3 of EXPLAIN QUERY PLAN output is the detail text of each plan step.
            std::fprintf(stderr, "    %s\n", st->text(3).c_str());
        }
    }
}

// ---- list_stock and stock_summary ---------------------------------------------

std::vector<double> time_calls(Store& s, const std::string& command, const std::vector<Json>& args, int rounds,
                               size_t* rows = nullptr) {
    // Every call of every round is timed by serialised_ms from t0 and the reply. A failed reply is
    // timed first and then throws with the command and the reply.
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        for (const Json& a : args) {
            auto t0 = Clock::now();
            tamro::Reply r = s.call(command, a);
            ms.push_back(tamro::bench::serialised_ms(t0, r));
            if (!r.ok) throw std::runtime_error(command + ": " + r.value.dump());
            // Rows are counted only in the first round and only for array replies. The caller
            // divides the total by the number of queries to get rows per call.
            if (rows && round == 0 && r.value.is_array()) *rows += r.value.size();
        }
    }
    return ms;
}

void report(benchmark::State& state, const std::vector<double>& ms) {
    tamro::bench::report_calls(state, ms);
}

// filter matches both kFilterNames and the DenseRange(0, 6) registration below. Each case returns
// the set of requests one benchmark cycles through.
std::vector<Json> stock_queries(Store& s, int filter) {
    std::vector<Json> out;
    auto q = [](Json query) { return Json{{"query", std::move(query)}}; };
    switch (filter) {
        // The unfiltered case has two requests: no arguments at all, and an explicit limit of
        // 1,000.
        case 0: out.push_back(Json::object()); out.push_back(q(Json{{"limit", 1000}})); break;
        case 1:
            for (const char* t : {"para", "mol", "zithro", "B12345", "cef", "ta 500"}) out.push_back(q({{"q", t}}));
            break;
        case 2:
            for (const char* t : {"H", "H1", "G", "OTC", "X"}) out.push_back(q({{"schedule", t}}));
            break;
        case 3: out.push_back(q({{"only_in_stock", true}})); break;
        case 4:
            for (int d : {0, 30, 90, 365}) out.push_back(q({{"expiring_within_days", d}}));
            break;
        case 5:
            // Uses racks 0, 7, ..., 35, so it needs at least 36 racks; kRacks is 60.
            for (int i = 0; i < 6; ++i) out.push_back(q({{"rack_id", s.racks[static_cast<size_t>(i * 7)]}}));
            break;
        case 6:
            out.push_back(q({{"only_in_stock", true}, {"schedule", "H"}, {"q", "ra"}, {"expiring_within_days", 180}}));
            break;
    }
    return out;
}

// One stock movement of one batch committed on its own, as a bill line or
// an adjustment moves stock between two looks at the stock screens: +1 and
// -1 in turn, so the store stays as built.
void move_stock(Store& s, int i) {
    // Chosen once, on first use: up to 100 batches spread across the table by rowid % 1999 == 5.
    // Later calls reuse the list.
    static std::vector<std::pair<std::string, std::string>> picked = [&] {
        std::vector<std::pair<std::string, std::string>> v;
        auto st = tamro::db::prepare(s.conn(), "SELECT id, product_id FROM batches WHERE rowid % 1999 = 5 LIMIT 100");
        while (*st->step()) v.emplace_back(st->text(0), st->text(1));
        return v;
    }();
    // i / 2 sends each consecutive pair of moves to the same batch. i = 0 adds one to picked[0], i
    // = 1 takes it back off, and i = 2 moves to picked[1].
    const auto& [batch, product] = picked[static_cast<size_t>(i / 2) % picked.size()];
    tamro::StockMove m;
    m.branch_id = s.branch;
    m.product_id = product;
    m.batch_id = batch;
    m.ref_type = tamro::kStockAdjustment;
    m.ref_id = tamro::new_id();
    m.qty_delta = i % 2 == 0 ? 1 : -1;
    m.at = tamro::now_timestamp();
    // The move commits on its own before the timed call starts, so the command sees a store that
    // has just changed.
    must(tamro::db::exec(s.conn(), "BEGIN"), "begin");
    must(tamro::post_stock_row(s.conn(), m), "stock row");
    must(tamro::db::exec(s.conn(), "COMMIT"), "commit");
}

// Each call just after a stock movement: what a screen opened after a sale
// pays.
std::vector<double> time_after_writes(Store& s, const std::string& command, const std::vector<Json>& args,
                                      int rounds) {
    // The counter is shared by every benchmark that calls this, so pairs carry across benchmarks.
    // Each count passed here is even (six searches times three rounds is 18; the rest are 20), so
    // no batch is left one unit off.
    static int moves = 0;
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        for (const Json& a : args) {
            move_stock(s, moves++);
            // Each call is timed on its own, right after its own move.
            std::vector<double> one = time_calls(s, command, {a}, 1);
            ms.push_back(one[0]);
        }
    }
    return ms;
}

void report_after_writes(benchmark::State& state, const std::vector<double>& ms) {
    tamro::bench::report_calls(state, ms, "after_write_");
}

// Indexed by the benchmark's range argument; the same order as the cases of stock_queries.
const char* const kFilterNames[] = {"none", "q", "schedule", "only_in_stock", "expiring_within_days", "rack_id",
                                    "combined"};

void BM_ListStock(benchmark::State& state) {
    Store& s = store();
    int filter = static_cast<int>(state.range(0));
    std::vector<Json> args = stock_queries(s, filter);
    // Only the first request of the filter has its plan printed.
    print_plans(s, std::string("list_stock ") + kFilterNames[filter], "list_stock", args[0]);
    // A search text is answered from a snapshot of the batches, read again
    // after the store changes when a short walk does not fill the page. The
    // run's first search is reported apart (first_ms), and so are a common
    // and a rare text just after a write to the store (after_write_common_ms
    // served by the short walk; after_write_rare_ms includes reading the
    // snapshot again). p50/p99 are the searches of an unchanged store.
    if (filter == 1) {
        // Taken before the warm-up pass, so first_ms includes whatever the first search has to
        // read.
        auto t0 = Clock::now();
        time_calls(s, "list_stock", {args[0]}, 1);
        state.counters["first_ms"] = ms_since(t0);
    }
    // One untimed pass over every request, so the timed rounds do not pay for the first reads.
    time_calls(s, "list_stock", args, 1);  // warm the page cache
    for (auto _ : state) {
        size_t rows = 0;
        // About 40 calls per iteration: six searches run six rounds (36 calls), and a single
        // request runs 40.
        int rounds = std::max(1, 40 / static_cast<int>(args.size()));
        std::vector<double> ms = time_calls(s, "list_stock", args, rounds, &rows);
        report(state, ms);
        state.counters["rows_per_call"] = static_cast<double>(rows) / static_cast<double>(args.size());
    }
    // About 20 calls after writes: 20 / n rounds. For example five schedule filters give four
    // rounds.
    report_after_writes(state, time_after_writes(s, "list_stock", args, std::max(1, 20 / static_cast<int>(args.size()))));
    if (filter == 1) {
        const char* names[] = {"after_write_common_ms", "after_write_rare_ms"};
        const char* texts[] = {"a", "B12345"};
        for (int i = 0; i < 2; ++i) {
            // A write that leaves every value as it was, committed in autocommit, changes the
            // store without moving any stock before the single timed search.
            must(tamro::db::execute(s.conn(), "UPDATE branches SET state_code = state_code WHERE id = ?1", s.branch),
                 "write");
            auto t0 = Clock::now();
            time_calls(s, "list_stock", {Json{{"query", {{"q", texts[i]}}}}}, 1);
            state.counters[names[i]] = ms_since(t0);
        }
    }
    state.SetLabel(kFilterNames[filter]);
}
// DenseRange gives one run per filter, 0 to 6. Iterations(1) runs the body once; all sampling
// happens in the inner loops.
BENCHMARK(BM_ListStock)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StockSummary(benchmark::State& state) {
    Store& s = store();
    print_plans(s, "stock_summary", "stock_summary", Json::object());
    // The first call is timed before the 40 timed rounds, so it is reported apart from them.
    state.counters["first_ms"] = time_calls(s, "stock_summary", {Json::object()}, 1)[0];
    for (auto _ : state) report(state, time_calls(s, "stock_summary", {Json::object()}, 40));
    report_after_writes(state, time_after_writes(s, "stock_summary", {Json::object()}, 20));
    // An extra untimed call, made after the after-write moves, supplies total_batches for the
    // counter.
    Json sum = s.ok("stock_summary", Json::object());
    state.counters["batches_counted"] = static_cast<double>(sum.value("total_batches", int64_t{0}));
}
BENCHMARK(BM_StockSummary)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- create_grn against hand-written statements ----------------------------------

struct RawGrn {
    // Every statement is prepared once and then bound, stepped and reset on each posting, so post
    // times execution only and no SQL parsing.
    tamro::db::Stmt seq, seq_new, grn, find_batch, batch, line, stock, leg, audit;
    explicit RawGrn(sqlite3* c) {
        auto prep = [&](const char* sql) {
            auto s = tamro::db::prepare(c, sql);
            if (!s.ok()) throw std::runtime_error(s.error().display());
            return std::move(*s);
        };
        // RETURNING raises the sequence and reads the new value in one statement. It needs the
        // invoice_sequences row that BM_CreateGrn20Lines inserts first.
        seq = prep("UPDATE invoice_sequences SET current_value = current_value + 1, updated_at = ?1 WHERE branch_id = "
                   "?2 AND document_type = 'GRN' AND financial_year = ?3 RETURNING current_value, padding");
        // The totals are fixed literals. Only ids, the number, the supplier, the invoice and the
        // timestamps change from one posting to the next.
        grn = prep("INSERT INTO grns (id, branch_id, grn_no, supplier_id, supplier_invoice_no, supplier_invoice_date, "
                   "ref_no, is_inter_state, subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, "
                   "igst_amount, round_off, grand_total, payment_terms_days, due_date, status, notes, created_at, "
                   "updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, '2026-04-10', NULL, 0, '2000', '0', "
                   "'2000', '120', '120', '0', '0', '2240', 0, NULL, 'POSTED', NULL, ?6, ?6, 1, 1)");
        // Looks up a live batch with the same product and number before inserting one. The numbers
        // carry the serial and the line index, so a lookup normally finds nothing.
        find_batch = prep("SELECT id FROM batches WHERE branch_id = ?1 AND product_id = ?2 AND batch_no = ?3 AND "
                          "deleted_at IS NULL");
        batch = prep("INSERT INTO batches (id, branch_id, product_id, batch_no, mfg_date, expiry_date, mrp, ptr, "
                     "gst_rate, rack_id, created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, NULL, "
                     "'2028-03-31', '150', '10', '12', NULL, ?5, ?5, 1, 1)");
        line = prep("INSERT INTO grn_lines (id, grn_id, branch_id, line_no, product_id, batch_id, batch_no, mfg_date, "
                    "expiry_date, pack_qty, free_qty_packs, base_qty, free_qty_base, pack_rate, mrp, discount_pct, "
                    "discount_amount, gst_rate, taxable_amount, cgst_amount, sgst_amount, igst_amount, line_total, "
                    "po_line_id, created_at, version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, NULL, '2028-03-31', "
                    "10, 0, 10, 0, '10', '150', '0', '0', '12', '100', '6', '6', '0', '112', NULL, ?8, 1, 1)");
        stock = prep("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, "
                     "rate, at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, 'GRN', ?5, 10, '10', ?6, "
                     "NULL, ?7, ?6, 1)");
        leg = prep("INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, "
                   "at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, 'GRN', ?5, ?6, ?7, ?8, NULL, ?9, "
                   "?8, 1)");
        audit = prep("INSERT INTO audit_log (id, branch_id, user_id, table_name, row_id, action, at) VALUES (?1, ?2, "
                     "NULL, 'grns', ?3, 'INSERT', ?4)");
    }
    // Steps until the statement is done, then resets it so it can be bound again. RETURNING
    // statements need the same final steps before reuse.
    static void run(tamro::db::Stmt& s) {
        for (;;) {
            auto row = s.step();
            if (!row.ok()) throw std::runtime_error(row.error().display());
            if (!*row) break;
        }
        must(s.reset(), "reset");
    }
    template <class... A>
    static void exec(tamro::db::Stmt& s, const A&... args) {
        must(s.bind_all(args...), "bind");
        run(s);
    }

    // One transaction per GRN: raise the sequence, insert the header, and for each line find or
    // insert the batch, then insert the line and its stock row. Then come two account rows and one
    // audit row.
    void post(sqlite3* c, const std::string& branch, const std::string& supplier, const std::string& invoice,
              const std::vector<std::string>& products, int serial) {
        must(tamro::db::exec(c, "BEGIN"), "begin");
        std::string now = tamro::now_timestamp();
        must(seq.bind_all(now, branch, "2026-27"), "bind");
        // The first step yields the RETURNING row. Its current_value is appended to the fixed
        // prefix, so 7 gives the prefix followed by 7. run() then finishes the statement and
        // resets it.
        auto row = seq.step();
        if (!row.ok() || !*row) throw std::runtime_error("GRN sequence row missing");
        std::string no = "GRN/26-27/" + std::to_string(seq.i64(0));
        run(seq);
        std::string grn_id = tamro::new_id();
        exec(grn, grn_id, branch, no, supplier, invoice, now);
        for (size_t i = 0; i < products.size(); ++i) {
            std::string batch_no = "RAW" + std::to_string(serial) + "-" + std::to_string(i);
            must(find_batch.bind_all(branch, products[i], batch_no), "bind");
            auto found = find_batch.step();
            if (!found.ok()) throw std::runtime_error(found.error().display());
            std::string batch_id;
            if (*found) batch_id = find_batch.text(0);
            must(find_batch.reset(), "reset");
            // An empty id means the lookup found no batch, so a new batch is inserted with the
            // line's number.
            if (batch_id.empty()) {
                batch_id = tamro::new_id();
                exec(batch, batch_id, branch, products[i], batch_no, now);
            }
            exec(line, tamro::new_id(), grn_id, branch, static_cast<int64_t>(i + 1), products[i], batch_id, batch_no,
                 now);
            exec(stock, tamro::new_id(), branch, products[i], batch_id, grn_id, now,
                 "GRN " + no + " line " + std::to_string(i + 1));
        }
        // The supplier is credited 2240; the second row debits the same amount to purchases with a
        // NULL party.
        exec(leg, tamro::new_id(), branch, "SUPPLIER", supplier, grn_id, "0", "2240", now, "GRN " + no);
        exec(leg, tamro::new_id(), branch, "PURCHASES", std::optional<std::string>{}, grn_id, "2240", "0", now,
             "GRN " + no + " — purchases");
        exec(audit, tamro::new_id(), branch, grn_id, now);
        must(tamro::db::exec(c, "COMMIT"), "commit");
    }
};

void BM_CreateGrn20Lines(benchmark::State& state) {
    Store& s = store();
    // A fixed seed gives the same product picks in every run. Twenty picks are drawn with
    // replacement, so a GRN can list one product twice, on lines with different batch numbers.
    std::mt19937_64 rng(7);
    static int serial = 0;
    auto pick = [&] {
        std::vector<std::string> p;
        for (int i = 0; i < 20; ++i) p.push_back(s.products[rng() % s.products.size()]);
        return p;
    };
    // Batch numbers and the invoice number carry the serial, so each GRN made by the command
    // creates new batches instead of adding to earlier ones.
    auto command_args = [&](const std::vector<std::string>& products) {
        Json lines = Json::array();
        for (size_t i = 0; i < products.size(); ++i)
            lines.push_back({{"product_id", products[i]}, {"batch_no", "CMD" + std::to_string(serial) + "-" + std::to_string(i)},
                             {"expiry_date", "2028-03-31"}, {"pack_qty", 10}, {"pack_rate", "10"}, {"mrp", "150"}});
        return Json{{"input",
                     {{"supplier_id", s.suppliers[1]}, {"supplier_invoice_no", "CMD-" + std::to_string(serial)},
                      {"supplier_invoice_date", "2026-04-10"}, {"lines", lines}}}};
    };
    // With plans enabled, this posts one real GRN, untimed, under the current serial; the serial
    // is then raised so no timed GRN reuses its numbers.
    print_plans(s, "create_grn", "create_grn", command_args(pick()));
    ++serial;
    // The sequence row the hand-written posting raises.
    must(tamro::db::execute(s.conn(),
                            "INSERT OR IGNORE INTO invoice_sequences (id, branch_id, document_type, financial_year, "
                            "prefix, current_value, padding, created_at, updated_at) VALUES (?1, ?2, 'GRN', '2026-27', "
                            "'GRN', 0, 5, ?3, ?3)",
                            tamro::new_id(), s.branch, tamro::now_timestamp()),
         "sequence");
    RawGrn raw(s.conn());
    for (auto _ : state) {
        std::vector<double> cmd_ms, raw_ms;
        // Sixty rounds alternate command and hand-written postings, so both are timed against the
        // same growing store. Each side draws its own 20 products, and they use different
        // suppliers.
        for (int round = 0; round < 60; ++round) {
            ++serial;
            Json args = command_args(pick());
            auto t0 = Clock::now();
            tamro::Reply r = s.call("create_grn", args);
            cmd_ms.push_back(tamro::bench::serialised_ms(t0, r));
            if (!r.ok) throw std::runtime_error(r.value.dump());
            std::vector<std::string> products = pick();
            t0 = Clock::now();
            raw.post(s.conn(), s.branch, s.suppliers[2], "RAW-" + std::to_string(serial), products, serial);
            raw_ms.push_back(ms_since(t0));
        }
        tamro::bench::report_calls(state, cmd_ms, "cmd_");
        tamro::bench::report_calls(state, raw_ms, "raw_");
        // The ratio of medians; for example 12 ms against 4 ms gives 3.
        state.counters["cmd_over_raw_p50"] = percentile(cmd_ms, 0.5) / percentile(raw_ms, 0.5);
    }
}
BENCHMARK(BM_CreateGrn20Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- auto_purchase_order_suggest -------------------------------------------------

void BM_AutoPurchaseOrderSuggest(benchmark::State& state) {
    Store& s = store();
    // Three inputs: defaults, a larger target multiplier, and unassigned products left out. Seven
    // rounds give 21 timed calls per iteration.
    std::vector<Json> args = {Json::object(), Json{{"input", {{"target_multiplier", 1.5}}}},
                              Json{{"input", {{"include_unassigned", false}}}}};
    print_plans(s, "auto_purchase_order_suggest", "auto_purchase_order_suggest", args[0]);
    // The slowest of the first three calls (percentile at 1.0), taken before the timed rounds.
    state.counters["first_round_max_ms"] = percentile(time_calls(s, "auto_purchase_order_suggest", args, 1), 1.0);
    for (auto _ : state) report(state, time_calls(s, "auto_purchase_order_suggest", args, 7));
    Json r = s.ok("auto_purchase_order_suggest", Json::object());
    // An untimed default call after the rounds supplies total_items for the counter.
    state.counters["items"] = static_cast<double>(r.value("total_items", int64_t{0}));
}
BENCHMARK(BM_AutoPurchaseOrderSuggest)->Unit(benchmark::kMillisecond)->Iterations(1);

// A field of /proc/PID/status in MiB (VmRSS, VmHWM); -1 when unreadable.
double status_mib(pid_t pid, const char* field) {
    // Reads the status file line by line; a missing process or file gives -1.
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    double kib = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kib = std::atof(line + n + 1);
    std::fclose(f);
    return kib < 0 ? -1 : kib / 1024;
}

// `tamro serve` on the store: 20 calls of auto_purchase_order_suggest over
// HTTP, each timed to its last reply byte. Counters: resident and peak
// memory of the server after the first call and after the last, the peak's
// growth, the reply's size, and the calls' median.
void BM_AutoPoSuggestUnderServe_Memory(benchmark::State& state) {
    Store& s = store();
    const std::string token = "bench-token-0123456789abcdef";
    // TAMRO_BENCH_EXE, when set and not empty, replaces the executable path from build_paths.h.
    // The server runs on the same folder as the fixture.
    const char* exe = std::getenv("TAMRO_BENCH_EXE");
    pid_t pid = 0;
    const int out = tamro::bench::spawn_reading_output(
        {exe && *exe ? exe : TAMRO_EXE, "serve"},
        {"TAMRO_DATA_DIR=" + s.dir, "TAMRO_SERVE_TOKEN=" + token, "TAMRO_LOG=warn"}, pid);
    if (out < 0) {
        state.SkipWithError("spawn");
        return;
    }
    std::string line;
    char c = 0;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    ::close(out);
    int port = 0;
    // The port is the number after the last colon; for example a line ending ":8123" gives 8123.
    // If the line has no port, the server is stopped and reaped before the benchmark is skipped.
    if (size_t colon = line.rfind(':'); colon != std::string::npos) port = std::atoi(line.c_str() + colon + 1);
    if (port <= 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        state.SkipWithError(("no address from serve: " + line).c_str());
        return;
    }
    httplib::Client cli("127.0.0.1", port);
    // A read timeout of 600 s, so a slow call over the full product list is not cut off.
    cli.set_read_timeout(600, 0);
    httplib::Headers headers = {{"X-Tamro-Token", token}};
    std::vector<double> ms;
    double rss1 = 0, hwm1 = 0, reply_mb = 0;
    const int calls = 20;
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            auto t0 = Clock::now();
            auto res = cli.Post("/api/invoke/auto_purchase_order_suggest", headers, "{}", "application/json");
            ms.push_back(ms_since(t0));
            // A call counts only with status 200 and a body starting {"ok":true; the first failure
            // marks the run as errored and ends the calls.
            if (!res || res->status != 200 || res->body.rfind("{\"ok\":true", 0) != 0) {
                state.SkipWithError("the call failed");
                break;
            }
            // The size is in decimal megabytes, taken from the last reply read.
            reply_mb = static_cast<double>(res->body.size()) / 1e6;
            // Memory is sampled right after the first call, as the baseline for the twentieth.
            if (i == 0) {
                rss1 = status_mib(pid, "VmRSS");
                hwm1 = status_mib(pid, "VmHWM");
            }
        }
    }
    // The readings are taken before the server is told to stop; waitpid then reaps it so no zombie
    // is left.
    double rss20 = status_mib(pid, "VmRSS"), hwm20 = status_mib(pid, "VmHWM");
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    state.counters["reply_MB"] = reply_mb;
    state.counters["first_call_ms"] = ms.empty() ? 0 : ms.front();
    // The first call is dropped from the median, so call_p50_ms covers warm calls only. With only
    // one call, it is kept.
    if (ms.size() > 1) ms.erase(ms.begin());
    state.counters["call_p50_ms"] = percentile(ms, 0.5);
    state.counters["rss_after_1_MiB"] = rss1;
    state.counters["rss_after_20_MiB"] = rss20;
    state.counters["peak_after_1_MiB"] = hwm1;
    state.counters["peak_after_20_MiB"] = hwm20;
    // For example a peak of 300 MiB after the first call and 360 after the last gives 1.2. It is 0
    // when the first reading failed.
    state.counters["peak_growth"] = hwm1 > 0 ? hwm20 / hwm1 : 0;
}
BENCHMARK(BM_AutoPoSuggestUnderServe_Memory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
