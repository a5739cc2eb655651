// Crash sweeps with the real executable, on a store in a temporary folder:
// a stream of documents (bills, goods received notes, sales returns,
// purchase returns, stock adjustments, cancellations, some refused) goes to
//   - `tamro call` on its standard input, or
//   - `tamro serve` over HTTP, one request after another, with the token,
//     Host and Origin a page of its own would send,
// and the process is killed with SIGKILL at seeded moments: after a random
// number of replies plus a few hundred microseconds (so usually while the
// next command runs), now and then during start-up. After every kill the
// database is opened afresh and must pass integrity_check and every
// invariant (both books, the bill invariants, no half document, gap-free
// numbers); every document whose reply arrived must be there, and at most
// the one in flight besides. The next round starts the program again on
// the same store.
//
// TAMRO_CRASH_KILLS and TAMRO_CRASH_SEED scale and vary the runs
// (bench/crash_soak.sh runs long ones). A sweep is bounded by its rounds,
// never by the clock, so a slow machine or a sanitizer build makes it
// longer, not weaker.
#include <fcntl.h>
#include "build_paths.h"
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "auth/session.h"
#include "commands/registry.h"
#include "fault_checks.h"
#include "lib.h"
#include "shell/http.h"
#include "test_util.h"
#include "util/ids.h"
#include "util/json.h"
#include "util/time.h"

extern char** environ;

namespace tamro::testing {
namespace {

using Clock = std::chrono::steady_clock;

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// ---- the process ------------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int in = -1;   // its stdin
    int out = -1;  // its stdout
};

// The environment of a child: this process's, with the data folder set,
// only errors logged, and no access token of its own.
struct ChildEnv {
    std::vector<std::string> vars;
    std::vector<char*> envp;
    ChildEnv(const ChildEnv&) = delete;  // envp points into vars
    explicit ChildEnv(const std::string& data_dir) {
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            const std::string k = kv.substr(0, kv.find('='));
            if (k == "TAMRO_DATA_DIR" || k == "TAMRO_LOG" || k == "TAMRO_SERVE_TOKEN") continue;
            vars.push_back(kv);
        }
        vars.push_back("TAMRO_DATA_DIR=" + data_dir);
        vars.push_back("TAMRO_LOG=error");
        for (auto& v : vars) envp.push_back(v.data());
        envp.push_back(nullptr);
    }
};

Child spawn_call(const std::string& data_dir) {
    ChildEnv env(data_dir);
    std::string exe = TAMRO_EXE, call = "call";
    char* argv[] = {exe.data(), call.data(), nullptr};

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Child c;
    int rc = posix_spawn(&c.pid, TAMRO_EXE, &fa, nullptr, argv, env.envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    if (rc != 0) {
        close(in[1]);
        close(out[0]);
        return {};
    }
    c.in = in[1];
    c.out = out[0];
    fcntl(c.in, F_SETFL, O_NONBLOCK);
    return c;
}

// ---- the store and the stream -------------------------------------------------------

struct SoldLine {
    std::string bill_id, line_id;
};

// What the next stream may refer to, read from the database.
struct World {
    std::string supplier, customer;
    std::vector<std::string> products;
    // Batches of the products that bills never sell: purchase returns and
    // adjustments take from these, within their stock (a purchase return
    // is not checked against stock by design, and may take a batch below
    // zero; the stream keeps clear of that).
    struct Batch {
        std::string product, id;
        int64_t stock = 0, conv = 1;
    };
    std::vector<Batch> batches;
    size_t sold_products = 0;  // bills sell products[0 .. sold_products)
    std::vector<SoldLine> open_bills;                          // posted sales, no return yet
};

World read_world(sqlite3* c) {
    World w;
    w.supplier = **db::query_opt_text(c, "SELECT id FROM suppliers LIMIT 1");
    w.customer = **db::query_opt_text(c, "SELECT id FROM customers LIMIT 1");
    auto p = db::query(c, "SELECT id FROM products ORDER BY id");
    while (*p->step()) w.products.push_back(p->text(0));
    w.sold_products = w.products.size() - 2;
    for (size_t i = w.sold_products; i < w.products.size(); ++i) {
        auto b = db::query(c,
                           "SELECT sl.batch_id, SUM(sl.qty_delta), MAX(p.conv_pack_to_base, 1) FROM stock_ledger sl JOIN "
                           "products p ON p.id = sl.product_id WHERE sl.product_id = ?1 GROUP BY sl.batch_id ORDER BY "
                           "sl.batch_id",
                           w.products[i]);
        while (*b->step()) w.batches.push_back({w.products[i], b->text(0), b->i64(1), b->i64(2)});
    }
    auto s = db::query(c,
                       "SELECT b.id, (SELECT l.id FROM bill_lines l WHERE l.bill_id = b.id ORDER BY line_no LIMIT 1) "
                       "FROM bills b WHERE b.bill_type = 'SALE' AND b.status = 'POSTED' AND NOT EXISTS (SELECT 1 FROM "
                       "bills r WHERE r.bill_type = 'RETURN' AND r.notes LIKE '%' || b.id || '%') ORDER BY b.id");
    while (*s->step()) w.open_bills.push_back({s->text(0), s->text(1)});
    return w;
}

struct Request {
    std::string cmd;
    Json args;
};

std::vector<Request> make_stream(const World& w, std::mt19937_64& rng, int round, int count) {
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    std::vector<Request> out;
    std::vector<SoldLine> bills = w.open_bills;
    std::vector<World::Batch> batches = w.batches;  // stock as the stream leaves it
    // A batch that can still give one unit (or one whole pack), or none.
    auto batch_with = [&](bool whole_pack) -> World::Batch* {
        std::vector<World::Batch*> ok;
        for (auto& b : batches)
            if (b.stock >= (whole_pack ? b.conv : 1)) ok.push_back(&b);
        return ok.empty() ? nullptr : ok[pick(ok.size())];
    };
    std::shuffle(bills.begin(), bills.end(), rng);
    for (int i = 0; i < count; ++i) {
        const int kind = static_cast<int>(rng() % 100);
        const std::string tag = std::to_string(round) + "-" + std::to_string(i);
        World::Batch* from = kind >= 75 && kind < 95 ? batch_with(kind >= 85) : nullptr;
        // Without a bill to cancel or return, or a batch to take from: a bill.
        if (kind < 40 || (kind >= 55 && kind < 75 && bills.empty()) || (kind >= 75 && kind < 95 && !from)) {
            Json lines = Json::array();
            for (size_t n = 1 + pick(3); n > 0; --n)
                lines.push_back({{"product_id", w.products[pick(w.sold_products)]},
                                 {"pack_qty", static_cast<int64_t>(1 + pick(3))}});
            Json in{{"lines", lines}};
            if (rng() % 2) {
                in["customer_id"] = w.customer;
                in["payment_mode"] = "CREDIT";
            }
            out.push_back({"create_bill", {{"input", in}}});
        } else if (kind < 55) {
            Json l{{"product_id", w.products[pick(w.products.size())]}, {"batch_no", "C" + tag},
                   {"expiry_date", "2031-06-30"}, {"pack_qty", 40}, {"pack_rate", "50"}, {"mrp", "100"}};
            out.push_back({"create_grn",
                           {{"input", {{"supplier_id", w.supplier}, {"supplier_invoice_no", "CR-" + tag},
                                       {"supplier_invoice_date", "2026-04-10"}, {"lines", Json::array({l})}}}}});
        } else if (kind < 65) {
            out.push_back({"cancel_bill", {{"id", bills.back().bill_id}}});
            bills.pop_back();
        } else if (kind < 75) {
            out.push_back({"create_sales_return",
                           {{"input", {{"original_bill_id", bills.back().bill_id},
                                       {"lines", Json::array({{{"original_line_id", bills.back().line_id},
                                                               {"return_pack_qty", 1}}})}}}}});
            bills.pop_back();
        } else if (kind < 85) {
            from->stock -= 1;
            out.push_back({"create_stock_adjustment",
                           {{"input", {{"reason", "DAMAGE"},
                                       {"lines", Json::array({{{"product_id", from->product}, {"batch_id", from->id},
                                                               {"delta_base", -1}}})}}}}});
        } else if (kind < 95) {
            from->stock -= from->conv;
            out.push_back({"create_purchase_return",
                           {{"input", {{"supplier_id", w.supplier}, {"reason", "EXPIRY"},
                                       {"lines", Json::array({{{"product_id", from->product}, {"batch_id", from->id},
                                                               {"pack_qty", 1}, {"pack_rate", "50"}}})}}}}});
        } else {
            // Refused: a product that does not exist.
            out.push_back({"create_bill",
                           {{"input", {{"lines", Json::array({{{"product_id", "no-such-product"}, {"pack_qty", 1}}})}}}}});
        }
    }
    return out;
}

// The table a created document lives in, by command.
const char* table_of(const std::string& cmd) {
    if (cmd == "create_bill" || cmd == "create_sales_return") return "bills";
    if (cmd == "create_grn") return "grns";
    if (cmd == "create_purchase_return") return "purchase_returns";
    if (cmd == "create_stock_adjustment") return "stock_adjustments";
    return nullptr;
}

int64_t documents(sqlite3* c) {
    return *db::query_i64(c, "SELECT (SELECT COUNT(*) FROM bills) + (SELECT COUNT(*) FROM grns) + (SELECT COUNT(*) "
                             "FROM purchase_returns) + (SELECT COUNT(*) FROM stock_adjustments)");
}

struct Totals {
    int rounds = 0, kills = 0, during_startup = 0, acknowledged = 0, refused = 0, checks = 0, unanswered = 0;
};

// One round: start, send the stream, kill after `after_replies` replies and
// `delay_us` more (or let it finish when the stream ends first). Returns the
// replies read.
std::vector<Json> run_round(const std::string& data_dir, const std::vector<Request>& stream, int after_replies,
                            int delay_us, bool& killed) {
    std::vector<Json> replies;
    killed = false;
    Child c = spawn_call(data_dir);
    if (c.pid < 0) {
        ADD_FAILURE() << "cannot start " << TAMRO_EXE;
        return replies;
    }
    std::string input;
    for (const auto& r : stream) input += Json{{"cmd", r.cmd}, {"args", r.args}}.dump() + "\n";
    size_t written = 0;
    std::string buf;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    bool out_open = true;
    auto kill_now = [&] {
        if (delay_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        kill(c.pid, SIGKILL);
        killed = true;
    };
    if (after_replies == 0) kill_now();
    while (out_open && !killed) {
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the stream did not finish in time";
            kill(c.pid, SIGKILL);
            break;
        }
        std::vector<pollfd> fds{{c.out, POLLIN, 0}};
        if (c.in >= 0) fds.push_back({c.in, POLLOUT, 0});
        if (poll(fds.data(), fds.size(), 200) <= 0) continue;
        if (fds.size() > 1 && fds[1].revents) {
            ssize_t n = write(c.in, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN) written = input.size();
            if (written == input.size()) {
                close(c.in);  // end of stream: the process exits after the last reply
                c.in = -1;
            }
        }
        if (fds[0].revents) {
            char chunk[65536];
            ssize_t n = read(c.out, chunk, sizeof chunk);
            if (n <= 0) {
                out_open = false;
                break;
            }
            buf.append(chunk, static_cast<size_t>(n));
            size_t nl;
            while ((nl = buf.find('\n')) != std::string::npos) {
                replies.push_back(Json::parse(buf.substr(0, nl), nullptr, false));
                buf.erase(0, nl + 1);
                if (static_cast<int>(replies.size()) == after_replies) {
                    kill_now();
                    break;
                }
            }
        }
    }
    if (c.in >= 0) close(c.in);
    int status = 0;
    waitpid(c.pid, &status, 0);
    if (killed) {
        // Replies written before the kill are acknowledgements too.
        char chunk[65536];
        ssize_t n;
        while ((n = read(c.out, chunk, sizeof chunk)) > 0) buf.append(chunk, static_cast<size_t>(n));
        size_t nl;
        while ((nl = buf.find('\n')) != std::string::npos) {
            replies.push_back(Json::parse(buf.substr(0, nl), nullptr, false));
            buf.erase(0, nl + 1);
        }
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    close(c.out);
    return replies;
}

// ---- `tamro serve` -------------------------------------------------------------------

Child spawn_serve(const std::string& data_dir) {
    ChildEnv env(data_dir);
    std::string exe = TAMRO_EXE, serve = "serve", port_flag = "--port", any = "0";
    char* argv[] = {exe.data(), serve.data(), port_flag.data(), any.data(), nullptr};

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    Child c;
    int rc = posix_spawn(&c.pid, TAMRO_EXE, &fa, nullptr, argv, env.envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (rc != 0) {
        close(out[0]);
        return {};
    }
    c.out = out[0];
    return c;
}

// The one line serve prints, http://127.0.0.1:PORT/?token=TOKEN, read into
// port and token; false when it does not come in time or looks otherwise.
bool read_address(int fd, int& port, std::string& token) {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        line.append(buf, static_cast<size_t>(n));
    }
    line.erase(line.find('\n'));
    const std::string prefix = "http://127.0.0.1:", tq = "/?token=";
    const size_t slash = line.find('/', prefix.size());
    if (line.rfind(prefix, 0) != 0 || slash == std::string::npos || line.compare(slash, tq.size(), tq) != 0)
        return false;
    port = std::atoi(line.substr(prefix.size(), slash - prefix.size()).c_str());
    token = line.substr(slash + tq.size());
    return port > 0 && !token.empty();
}

// One round over HTTP: start serve, post the stream one request at a time,
// and from another thread kill the process `delay_us` after the
// `after_replies`-th reply (or, with 0, that long after the start, before
// its address is read). Without a kill (`after_replies` < 0, or the stream
// ends first) the server is stopped with SIGTERM and must exit cleanly.
std::vector<Json> run_serve_round(const std::string& data_dir, const std::vector<Request>& stream, int after_replies,
                                  int delay_us, bool& killed) {
    std::vector<Json> replies;
    killed = false;
    Child c = spawn_serve(data_dir);
    if (c.pid < 0) {
        ADD_FAILURE() << "cannot start " << TAMRO_EXE << " serve";
        return replies;
    }
    auto finish = [&](bool expect_clean) {
        int status = 0;
        waitpid(c.pid, &status, 0);
        close(c.out);
        if (expect_clean) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    };
    if (after_replies == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        kill(c.pid, SIGKILL);
        killed = true;
        finish(false);
        return replies;
    }
    int port = 0;
    std::string token;
    if (!read_address(c.out, port, token)) {
        ADD_FAILURE() << "serve did not print its address";
        kill(c.pid, SIGKILL);
        finish(false);
        return replies;
    }

    std::mutex m;
    std::condition_variable cv;
    int answered = 0;
    bool done = false;
    std::atomic<bool> kill_sent{false};
    std::thread killer([&] {
        if (after_replies < 0) return;
        {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return done || answered >= after_replies; });
            if (answered < after_replies) return;  // the stream ended first
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        kill_sent = true;
        kill(c.pid, SIGKILL);
    });

    httplib::Client client("127.0.0.1", port);
    // A connection per request: on a kept-alive one the server's second
    // write of a reply waits for the delayed ACK of its first (~40 ms), so
    // a kill would hardly ever meet a command at work.
    client.set_keep_alive(false);
    client.set_tcp_nodelay(true);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(30, 0);
    client.set_write_timeout(30, 0);
    const httplib::Headers headers{{"X-Tamro-Token", token}, {"Origin", "http://127.0.0.1:" + std::to_string(port)}};
    for (const Request& q : stream) {
        auto res = client.Post(("/api/invoke/" + q.cmd).c_str(), headers, q.args.dump(), "application/json");
        if (!res) {
            // Only the kill may cut a request short.
            if (!kill_sent) ADD_FAILURE() << q.cmd << ": no response: " << httplib::to_string(res.error());
            break;
        }
        if (res->status != 200) {
            ADD_FAILURE() << q.cmd << ": HTTP " << res->status << " " << res->body;
            break;
        }
        std::lock_guard lock(m);
        replies.push_back(Json::parse(res->body, nullptr, false));
        ++answered;
        cv.notify_all();
    }
    {
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    }
    killer.join();
    client.stop();
    killed = kill_sent;
    if (!killed) kill(c.pid, SIGTERM);
    finish(!killed);
    return replies;
}

// ---- the sweep ----------------------------------------------------------------------

// Set up, products with stock, a supplier and a customer.
void build_store(const std::string& data_dir) {
    SetupOutcome out = setup_app(data_dir, Transport::Call);
    ASSERT_TRUE(out.app) << (out.error ? out.error->display() : "");
    App& app = *out.app;
    Ctx ctx = app.ctx();
    Json in{{"name", "Sharma Medicals"}, {"code", "MAIN"}, {"admin_username", "admin"},
            {"admin_full_name", "R. Sharma"}, {"admin_email", "owner@example.in"}};
    ASSERT_TRUE(dispatch(ctx, "complete_setup", {{"input", in}}).ok);
    sqlite3* c = app.db.conn.get();
    const std::string branch = **db::query_opt_text(c, "SELECT id FROM branches");
    const std::string now = now_timestamp();
    ASSERT_TRUE(db::exec(c, "UPDATE branches SET state_code = '27'").ok());
    ASSERT_TRUE(db::execute(c, "INSERT INTO suppliers (id, branch_id, name, state_code, created_at, updated_at) "
                               "VALUES (?1, ?2, 'Mehta Pharma', '27', ?3, ?3)",
                            new_id(), branch, now)
                    .ok());
    ASSERT_TRUE(db::execute(c, "INSERT INTO customers (id, branch_id, name, state_code, created_at, updated_at) "
                               "VALUES (?1, ?2, 'Asha Patil', '27', ?3, ?3)",
                            new_id(), branch, now)
                    .ok());
    const char* gst[] = {"5", "12", "18", "12", "0", "28"};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(db::execute(c,
                                "INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, "
                                "pack_unit, conv_pack_to_base, created_at, updated_at) VALUES (?1, ?2, ?3, "
                                "'3004', ?4, 'tab', 'strip', ?5, ?6, ?6)",
                                new_id(), branch, "Medicine " + std::to_string(i), gst[i], int64_t{i % 2 ? 10 : 1}, now)
                        .ok());
    }
    World w = read_world(c);
    for (size_t i = 0; i < w.products.size(); ++i) {
        Json l{{"product_id", w.products[i]}, {"batch_no", "OPEN-" + std::to_string(i)},
               {"expiry_date", "2031-06-30"}, {"pack_qty", 200}, {"pack_rate", "50"}, {"mrp", "100"}};
        Reply r = dispatch(ctx, "create_grn",
                           {{"input", {{"supplier_id", w.supplier}, {"supplier_invoice_no", "OPEN-" + std::to_string(i)},
                                       {"supplier_invoice_date", "2026-04-10"}, {"lines", Json::array({l})}}}});
        ASSERT_TRUE(r.ok) << r.value.dump();
    }
}

// Runs one round: start the program on the store, send the stream, kill it
// after `after_replies` replies and `delay_us` more; returns the replies.
using RoundRunner = std::vector<Json> (*)(const std::string& data_dir, const std::vector<Request>& stream,
                                          int after_replies, int delay_us, bool& killed);

// Rounds until `kills` kills, the store checked after each; then one clean
// start that must answer. A round kills unless the stream ends first, which
// is rare: twice as many rounds are allowed.
void crash_sweep(const char* name, RoundRunner run) {
    const int kills = env_int("TAMRO_CRASH_KILLS", 20);
    const int max_rounds = 2 * kills + 5;
    const uint64_t seed = static_cast<uint64_t>(env_int("TAMRO_CRASH_SEED", 20260412));
    std::mt19937_64 rng(seed);
    SCOPED_TRACE(std::string(name) + ", seed " + std::to_string(seed));

    TempDir dir;
    build_store(dir.str());
    if (::testing::Test::HasFatalFailure()) return;
    const std::string db_path = dir / "tamro.db";

    Totals t;
    while (t.kills < kills && t.rounds < max_rounds) {
        World w;
        int64_t docs_before = 0;
        {
            auto conn = open_database(db_path);
            ASSERT_TRUE(conn.ok());
            w = read_world(conn->get());
            docs_before = documents(conn->get());
        }
        const int count = 30;
        std::vector<Request> stream = make_stream(w, rng, t.rounds, count);
        const bool at_startup = rng() % 10 == 0;
        const int after = at_startup ? 0 : 1 + static_cast<int>(rng() % (count - 1));
        const int delay = at_startup ? static_cast<int>(rng() % 40000) : static_cast<int>(rng() % 1500);
        bool killed = false;
        std::vector<Json> replies = run(dir.str(), stream, after, delay, killed);
        ++t.rounds;
        t.kills += killed;
        t.during_startup += killed && at_startup;
        SCOPED_TRACE("round " + std::to_string(t.rounds) + ", killed after " + std::to_string(replies.size()) +
                     " replies + " + std::to_string(delay) + " us");
        if (::testing::Test::HasFatalFailure()) return;

        auto conn = open_database(db_path);
        ASSERT_TRUE(conn.ok()) << conn.error().display();
        sqlite3* c = conn->get();
        const std::string failures = store_failures(c);
        EXPECT_EQ(failures, "");
        if (!failures.empty()) {
            if (const char* keep = std::getenv("TAMRO_CRASH_KEEP")) {
                conn = db::Conn();
                std::filesystem::copy(dir.path, keep, std::filesystem::copy_options::recursive);
            }
            return;
        }
        ++t.checks;

        // Every acknowledged document is there; refusals are the user's kind.
        int created = 0;
        for (size_t i = 0; i < replies.size(); ++i) {
            const Json& r = replies[i];
            ASSERT_TRUE(r.is_object() && r.contains("ok")) << r.dump();
            const Request& q = stream[i];
            if (!r["ok"].get<bool>()) {
                ++t.refused;
                const Json& e = r["error"];
                const std::string kind = e.is_object() ? e.value("kind", "") : "";
                EXPECT_TRUE(kind == "Validation" || kind == "NotFound") << q.cmd << " refused: " << e.dump();
                continue;
            }
            ++t.acknowledged;
            const std::string id = r["value"].value("id", "");
            if (const char* table = table_of(q.cmd)) {
                ++created;
                EXPECT_EQ(*db::query_i64(c, std::string("SELECT COUNT(*) FROM ") + table + " WHERE id = ?1", id), 1)
                    << q.cmd << " acknowledged " << id << " but it is not there";
            } else if (q.cmd == "cancel_bill") {
                auto status = db::query_opt_text(c, "SELECT status FROM bills WHERE id = ?1", id);
                EXPECT_TRUE(status.ok() && *status && **status == "CANCELLED") << "cancel of " << id << " acknowledged";
            }
        }
        // Nothing beyond them but, perhaps, the one in flight.
        const int64_t extra = documents(c) - docs_before - created;
        EXPECT_TRUE(extra == 0 || (extra == 1 && killed)) << extra << " documents beyond the acknowledged ones";
        t.unanswered += extra == 1;
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(t.kills, kills) << "too few kills in " << t.rounds << " rounds";

    // A last clean start: the store opens and answers.
    {
        bool killed = false;
        std::vector<Json> r = run(dir.str(), {{"get_setup_status", Json::object()}}, -1, 0, killed);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_TRUE(r[0]["ok"].get<bool>()) << r[0].dump();
    }
    auto conn = open_database(db_path);
    ASSERT_TRUE(conn.ok());
    std::printf("[crash sweep, %s] seed %llu: %d rounds, %d kills (%d during start-up), %d replies acknowledged, %d "
                "refused, %d full checks, %d documents committed but killed before their reply; %lld documents in the "
                "store\n",
                name, static_cast<unsigned long long>(seed), t.rounds, t.kills, t.during_startup, t.acknowledged,
                t.refused, t.checks, t.unanswered, static_cast<long long>(documents(conn->get())));
}

TEST(CrashSweep, KilledStoreKeepsEveryInvariantAndEveryAcknowledgedDocument) {
    crash_sweep("call", run_round);
}

TEST(CrashSweep, KilledServerKeepsEveryInvariantAndEveryAcknowledgedDocument) {
    crash_sweep("serve", run_serve_round);
}

}  // namespace
}  // namespace tamro::testing
