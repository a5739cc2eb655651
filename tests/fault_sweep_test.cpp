// Fault sweep: every write command run with its n-th write, sync or
// truncate failing (n = 1, 2, 3, ... until the command gets through without
// reaching the fault), through the test VFS in tests/fault_vfs.h. After each
// attempt the database is read afresh and must be sound (integrity_check,
// both books, the bill invariants, no half document, gap-free numbers) and
// hold either the whole effect of the command or none of it; a failed
// command then succeeds when retried, taking the number it would have had.
// File steps (migrations, backups, the staged restore) must leave the data
// folder with a usable database or the safety copy they promise. The kill
// sweeps do the same with the process killed (SIGKILL, in a forked child)
// at its n-th write instead of an I/O error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bill_fixture.h"
#include "db/migrations.h"
#include "domain/core/backup.h"
#include "fault_checks.h"
#include "fault_vfs.h"
#include "lib.h"

namespace tamro::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxN = 100;  // calls past the probe's count before giving up

const fault::Plan kPlans[] = {
    {fault::Op::Write, 0, SQLITE_IOERR, false},
    {fault::Op::Write, 0, SQLITE_FULL, true},
    {fault::Op::Sync, 0, SQLITE_IOERR, false},
    {fault::Op::Sync, 0, SQLITE_FULL, true},
    {fault::Op::Truncate, 0, SQLITE_IOERR, true},
};

struct Tally {
    int attempts = 0;   // runs with a fault armed
    int injected = 0;   // calls made to fail
    int failed = 0;     // runs whose command reported failure
    int survived = 0;   // runs that reached a fault and still succeeded
    int retried = 0;    // failed runs retried successfully
};

std::map<std::string, Tally>& tallies() {
    static std::map<std::string, Tally> t;
    return t;
}

void print_tally(const std::string& name) {
    const Tally& t = tallies()[name];
    std::printf("[fault sweep] %-24s attempts %4d  faults injected %5d  refused %4d  succeeded past a fault %4d  "
                "retried %4d\n",
                name.c_str(), t.attempts, t.injected, t.failed, t.survived, t.retried);
}

std::unique_ptr<App> start(const std::string& dir) {
    SetupOutcome out = setup_app(dir, Transport::Call);
    return std::move(out.app);
}

Reply run(App& app, const std::string& name, const Json& args) {
    Ctx ctx = app.ctx();
    return dispatch(ctx, name, args);
}

void sign_in_admin(App& app) {
    auto id = db::query_opt_text(app.db.conn.get(), "SELECT id FROM users WHERE username = 'admin'");
    if (id.ok() && *id) set_session_user(app.auth, **id);
}

// Opens the file afresh with the program's own open; the store's failures
// (empty when sound) and its footprint.
struct Look {
    std::string failures;
    std::string footprint;
};
Look look(const std::string& db_path) {
    auto conn = open_database(db_path);
    if (!conn.ok()) return {"cannot open: " + conn.error().display(), ""};
    return {store_failures(conn->get()), store_footprint(conn->get())};
}

void copy_into(const std::string& from_dir, const std::string& to_dir) {
    for (const auto& e : fs::directory_iterator(from_dir))
        if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(to_dir) / e.path().filename());
}

std::vector<std::string> names_with(const std::string& dir, const std::string& part) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        if (n.find(part) != std::string::npos) out.push_back(n);
    }
    return out;
}

// One sweep per plan: a fault-free probe counts the calls the command makes;
// then n = 1, 2, 3, ... (every n up to kDense calls; beyond that the first
// kDense/2 and as many more spread evenly up to the last), and on past the
// count until a run gets through without reaching the fault. `attempt`
// reports whether its run did.
constexpr int kDense = 48;

void sweep(const std::string& name, const std::function<bool(const fault::Plan&)>& attempt) {
    fault::Install shim;
    for (fault::Plan base : kPlans) {
        fault::Plan probe = base;
        probe.n = std::numeric_limits<int>::max();
        {
            SCOPED_TRACE(name + ", fault-free probe");
            attempt(probe);
        }
        const int total = fault::seen(base.op);
        if (std::getenv("TAMRO_FAULT_VERBOSE"))
            std::printf("[fault sweep] %s: %s calls %d\n", name.c_str(), fault::describe(base).c_str(), total);
        std::vector<int> ns;
        if (total <= kDense) {
            for (int n = 1; n <= total; ++n) ns.push_back(n);
        } else {
            for (int n = 1; n <= kDense / 2; ++n) ns.push_back(n);
            for (int i = 1; i <= kDense / 2; ++i) ns.push_back(kDense / 2 + (total - kDense / 2) * i / (kDense / 2));
        }
        bool done = false;
        for (int n : ns) {
            fault::Plan plan = base;
            plan.n = n;
            SCOPED_TRACE(name + ", " + fault::describe(plan) + " of " + std::to_string(total));
            done = attempt(plan);
            if (::testing::Test::HasFatalFailure()) return;
        }
        for (int n = total + 1; n <= total + kMaxN && !done; ++n) {
            fault::Plan plan = base;
            plan.n = n;
            SCOPED_TRACE(name + ", " + fault::describe(plan) + " past " + std::to_string(total));
            done = attempt(plan);
            if (::testing::Test::HasFatalFailure()) return;
        }
        EXPECT_TRUE(done) << name << ": " << fault::describe(base) << " still reached after " << total + kMaxN
                          << " calls";
    }
}

// The footprint without the audit row count, and that count: the audit row
// follows the document's commit and a failure to write it is only logged,
// so a fault may cost a successful command its audit row, nothing else.
std::string sans_audit(const std::string& fp) {
    auto at = fp.find("audit_log=");
    if (at == std::string::npos) return fp;
    auto end = fp.find(' ', at);
    return fp.substr(0, at) + (end == std::string::npos ? "" : fp.substr(end + 1));
}
int audit_rows(const std::string& fp) {
    auto at = fp.find("audit_log=");
    return at == std::string::npos ? -1 : std::atoi(fp.c_str() + at + 10);
}
void expect_full_effect(const std::string& fp, const std::string& before, const std::string& after, bool hit,
                        const char* when) {
    EXPECT_EQ(sans_audit(fp), sans_audit(after)) << when << ": succeeded, but its effect is not all there";
    const int audit = audit_rows(fp);
    EXPECT_TRUE(audit == audit_rows(after) || (hit && audit == audit_rows(before)))
        << when << ": " << audit << " audit rows";
}

// Runs `body` in a forked child, which arms the plan where its count should
// start; true when the child was killed at the planned call, false when it
// got through.
bool crashed(const std::function<void()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        fault::disarm();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// ---- the document commands -----------------------------------------------------------

struct FaultSweep : BillStore, ::testing::WithParamInterface<std::string> {
    struct Command {
        std::string name;
        Json args;
    };

    std::string template_dir;  // the store's folder, closed
    std::string password = "pw-123";

    // The store every document command starts from: stock in two products,
    // two posted bills (one to cancel, one to return from), a customer.
    std::vector<Command> build_store() {
        exec("UPDATE branches SET state_code = '27'");
        std::string tabs = product("Paracetamol 500", 10, "12");
        std::string syrup = product("Cough syrup", 1, "18");
        std::string b_tabs = stock(tabs, "T-1", 40, "30");
        std::string b_syrup = stock(syrup, "S-1", 20, "90", "18");
        std::string cust = customer("Asha Patil");
        Json to_cancel = bill(Json::array({bill_line(tabs, 2), bill_line(syrup, 1)}), {{"customer_id", cust}});
        Json to_return = bill(Json::array({bill_line(tabs, 3)}), {{"customer_id", cust}, {"payment_mode", "CREDIT"}});
        std::string ret_line = get(to_return.at("id")).at("lines").at(0).at("id");

        // A customer owing on two credit bills, a receipt and a journal to
        // cancel, a received cheque to clear.
        std::string owing = customer("Ravi Kumar");
        bill(Json::array({bill_line(tabs, 1)}), {{"customer_id", owing}, {"payment_mode", "CREDIT"}});
        bill(Json::array({bill_line(syrup, 1)}), {{"customer_id", owing}, {"payment_mode", "CREDIT"}});
        Json rct = ok("create_receipt", {{"input", {{"customer_id", owing}, {"amount", "5"}, {"payment_mode", "CASH"}}}});
        Json jv_lines = Json::array({{{"party_type", "CUSTOMER"}, {"party_id", owing}, {"debit", "12.50"}},
                                     {{"party_type", "CASH"}, {"credit", "12.50"}}});
        Json jv = ok("create_journal_voucher", {{"input", {{"narration", "Cash short"}, {"lines", jv_lines}}}});
        Json chq = ok("create_pdc", {{"input", {{"cheque_no", "445566"}, {"cheque_date", "2026-05-10"},
                                                {"amount", "60"}, {"direction", "RECEIVED"},
                                                {"party_type", "CUSTOMER"}, {"party_id", owing}}}});

        Json grn = grn_input(supplier_id, "INV-FAULT-9",
                             Json::array({line(tabs, "T-2", 6, "25", "30"), line(syrup, "S-2", 4, "60", "90")}));
        return {
            {"create_bill",
             {{"input", bill_input(Json::array({bill_line(tabs, 2), bill_line(syrup, 2)}),
                                   {{"customer_id", cust}, {"payment_mode", "CASH"}})}}},
            {"cancel_bill", {{"id", to_cancel.at("id")}}},
            {"create_sales_return",
             {{"input", {{"original_bill_id", to_return.at("id")},
                         {"lines", Json::array({{{"original_line_id", ret_line}, {"return_pack_qty", 1}}})}}}}},
            {"create_grn", {{"input", grn}}},
            {"create_purchase_return",
             {{"input", {{"supplier_id", supplier_id},
                         {"reason", "EXPIRY"},
                         {"lines", Json::array({{{"product_id", tabs}, {"batch_id", b_tabs}, {"pack_qty", 2},
                                                 {"pack_rate", "25"}}})}}}}},
            {"create_stock_adjustment",
             {{"input", {{"reason", "DAMAGE"},
                         {"lines", Json::array({{{"product_id", syrup}, {"batch_id", b_syrup}, {"delta_base", -1}}})}}}}},
            {"create_receipt",
             {{"input", {{"customer_id", owing}, {"amount", "150.505"}, {"payment_mode", "upi"}}}}},
            {"cancel_receipt", {{"id", rct.at("id")}}},
            {"create_payment",
             {{"input", {{"supplier_id", supplier_id}, {"amount", "800"}, {"payment_mode", "CHEQUE"}}}}},
            {"create_expense",
             {{"input", {{"category", "FREIGHT"}, {"description", "Courier"}, {"amount", "240"},
                         {"payment_mode", "CASH"}}}}},
            {"create_journal_voucher", {{"input", {{"narration", "Contra"}, {"lines", jv_lines}}}}},
            {"cancel_journal_voucher", {{"id", jv.at("id")}}},
            {"pdc_mark_cleared", {{"id", chq.at("id")}}},
        };
    }

    std::string template_db() const { return template_dir + "/tamro.db"; }

    // The footprint a fault-free run leaves.
    std::string reference_after(const Command& c) {
        TempDir d;
        copy_into(template_dir, d.str());
        auto a = start(d.str());
        EXPECT_TRUE(a);
        if (!a) return {};
        sign_in_admin(*a);
        Reply r = run(*a, c.name, c.args);
        EXPECT_TRUE(r.ok) << c.name << ": " << r.value.dump();
        a.reset();
        Look l = look(d / "tamro.db");
        EXPECT_EQ(l.failures, "") << c.name << " without faults";
        return l.footprint;
    }

    // One run of `c` under `plan`; true when it got through without
    // reaching the fault.
    bool attempt(const Command& c, const fault::Plan& plan, const std::string& before, const std::string& after) {
        TempDir d;
        copy_into(template_dir, d.str());
        const std::string db_path = d / "tamro.db";
        auto a = start(d.str());
        if (!a) {
            ADD_FAILURE() << "cannot start the store";
            return true;
        }
        sign_in_admin(*a);
        // Sync and truncate happen at a checkpoint: let every commit make one.
        if (plan.op != fault::Op::Write) {
            EXPECT_TRUE(db::exec(a->db.conn.get(), "PRAGMA wal_autocheckpoint = 1").ok());
        }

        Tally& t = tallies()[c.name];
        fault::arm(plan);
        Reply r = run(*a, c.name, c.args);
        const bool hit = fault::reached();
        if (hit && plan.sticky) {
            // The disk stays full or broken while the program closes; the
            // next start is on a working disk.
            a.reset();
            t.injected += fault::injected();
            fault::disarm();
            a = start(d.str());
            if (!a) {
                ADD_FAILURE() << "the store does not start again after the fault";
                return true;
            }
            sign_in_admin(*a);
        } else {
            t.injected += fault::injected();
            fault::disarm();
        }
        ++t.attempts;
        if (!r.ok) ++t.failed;
        if (r.ok && hit) ++t.survived;
        EXPECT_TRUE(hit || r.ok) << c.name << " failed without a fault: " << r.value.dump();

        Look l = look(db_path);
        EXPECT_EQ(l.failures, "") << "after the fault";
        if (r.ok) expect_full_effect(l.footprint, before, after, hit, "after the fault");
        else EXPECT_EQ(l.footprint, before) << "refused (" << r.value.dump() << "), but left something behind";

        if (!r.ok) {
            // The same command again, on the same connection or the
            // reopened one: it goes through and takes the number the failed
            // run did not use.
            Reply again = run(*a, c.name, c.args);
            EXPECT_TRUE(again.ok) << "retry: " << again.value.dump();
            if (again.ok) ++t.retried;
            a.reset();
            Look closed = look(db_path);
            EXPECT_EQ(closed.failures, "") << "after the retry";
            EXPECT_EQ(closed.footprint, after) << "after the retry";
        }
        return r.ok && !hit;
    }
};

// The store, closed as the template, and the command under test.
#define FAULT_SWEEP_STORE()                                                            \
    std::vector<Command> commands = build_store();                                     \
    std::erase_if(commands, [&](const Command& c) { return c.name != GetParam(); });   \
    ASSERT_EQ(commands.size(), 1u);                                                    \
    const std::string before = store_footprint(conn());                                \
    ASSERT_EQ(store_failures(conn()), "");                                             \
    app.reset();                                                                       \
    template_dir = dir.str()

TEST_P(FaultSweep, AllOrNothingUnderIoErrors) {
    FAULT_SWEEP_STORE();
    for (const Command& c : commands) {
        std::string after = reference_after(c);
        ASSERT_NE(after, before) << c.name << " changes nothing";
        sweep(c.name, [&](const fault::Plan& p) { return attempt(c, p, before, after); });
        print_tally(c.name);
    }
}

// The process killed at its n-th write during each document command: the
// store holds the whole document or none of it, and a restarted program
// posts it (again) with the next number.
TEST_P(FaultSweep, SurvivesAKillAtEveryWrite) {
    FAULT_SWEEP_STORE();
    fault::Install shim;

    for (const Command& c : commands) {
        std::string after = reference_after(c);
        int total = 0;
        {
            TempDir d;
            copy_into(template_dir, d.str());
            auto a = start(d.str());
            ASSERT_TRUE(a);
            sign_in_admin(*a);
            fault::arm({fault::Op::Write, std::numeric_limits<int>::max(), SQLITE_IOERR, false, false});
            EXPECT_TRUE(run(*a, c.name, c.args).ok);
            total = fault::seen(fault::Op::Write);
            fault::disarm();
        }
        const int step = std::max(1, total / 40);
        int kills = 0, whole = 0;
        for (int n = 1; n <= total + 1; n += step) {
            TempDir d;
            copy_into(template_dir, d.str());
            const fault::Plan plan{fault::Op::Write, n, SQLITE_IOERR, false, true};
            SCOPED_TRACE(c.name + ", " + fault::describe(plan) + " of " + std::to_string(total));
            kills += crashed([&] {
                auto a = start(d.str());
                if (!a) return;
                sign_in_admin(*a);
                fault::arm(plan);  // counted from the command on, as in the probe
                run(*a, c.name, c.args);
            });
            Look l = look(d / "tamro.db");
            EXPECT_EQ(l.failures, "");
            const bool posted = sans_audit(l.footprint) == sans_audit(after);
            whole += posted;
            if (!posted) EXPECT_EQ(l.footprint, before) << "neither the whole document nor none of it";
            if (!posted) {
                auto a = start(d.str());
                ASSERT_TRUE(a);
                sign_in_admin(*a);
                Reply again = run(*a, c.name, c.args);
                EXPECT_TRUE(again.ok) << again.value.dump();
                a.reset();
                EXPECT_EQ(sans_audit(look(d / "tamro.db").footprint), sans_audit(after));
            }
            if (HasFailure()) break;
        }
        // Points past the command's own writes fall in the close that follows.
        std::printf("[fault sweep] %-24s killed at %d points of the command's %d writes and its close (%d with the "
                    "document whole, the rest with none of it)\n",
                    c.name.c_str(), kills, total, whole);
    }
}

INSTANTIATE_TEST_SUITE_P(DocumentCommands, FaultSweep,
                         ::testing::Values("create_bill", "cancel_bill", "create_sales_return", "create_grn",
                                           "create_purchase_return", "create_stock_adjustment", "create_receipt",
                                           "cancel_receipt", "create_payment", "create_expense",
                                           "create_journal_voucher", "cancel_journal_voucher", "pdc_mark_cleared"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// ---- complete_setup ----------------------------------------------------------------------

TEST(FaultSweepFiles, CompleteSetup) {
    TempDir tmpl;
    { ASSERT_TRUE(start(tmpl.str())); }
    const std::string before = look(tmpl / "tamro.db").footprint;
    const Json args = {{"input", {{"name", "Sharma Medicals"}, {"code", "MAIN"}, {"admin_username", "admin"},
                                  {"admin_full_name", "R. Sharma"}, {"admin_email", "owner@example.in"}}}};
    std::string after;
    {
        TempDir d;
        copy_into(tmpl.str(), d.str());
        auto a = start(d.str());
        ASSERT_TRUE(run(*a, "complete_setup", args).ok);
        a.reset();
        after = look(d / "tamro.db").footprint;
    }
    sweep("complete_setup", [&](const fault::Plan& plan) {
        TempDir d;
        copy_into(tmpl.str(), d.str());
        auto a = start(d.str());
        if (!a) return ADD_FAILURE() << "cannot start", true;
        if (plan.op != fault::Op::Write) {
            EXPECT_TRUE(db::exec(a->db.conn.get(), "PRAGMA wal_autocheckpoint = 1").ok());
        }
        Tally& t = tallies()["complete_setup"];
        fault::arm(plan);
        Reply r = run(*a, "complete_setup", args);
        const bool hit = fault::reached();
        a.reset();
        t.injected += fault::injected();
        fault::disarm();
        ++t.attempts;
        t.failed += !r.ok;
        t.survived += r.ok && hit;
        Look l = look(d / "tamro.db");
        EXPECT_EQ(l.failures, "");
        if (r.ok) expect_full_effect(l.footprint, before, after, hit, "after the fault");
        else EXPECT_EQ(l.footprint, before) << r.value.dump();
        if (!r.ok) {
            a = start(d.str());
            Reply again = a ? run(*a, "complete_setup", args) : Reply{false, "no start"};
            EXPECT_TRUE(again.ok) << again.value.dump();
            t.retried += again.ok;
            a.reset();
            EXPECT_EQ(look(d / "tamro.db").footprint, after);
        }
        return r.ok && !hit;
    });
    print_tally("complete_setup");
}

// ---- a migration of an older database ---------------------------------------------------------

// A database left at V12 by an older program, with a branch and a supplier.
constexpr size_t kOld = 12;

void make_old_store(const TempDir& tmpl) {
    {
        const std::string path = tmpl / "tamro.db";
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        const auto& all = db::program_migrations();
        std::vector<db::Migration> old(all.begin(), all.begin() + kOld);
        ASSERT_TRUE(db::run_migrations_with(*conn, path, old).ok());
        ASSERT_TRUE(db::exec(conn->get(),
                             "INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('b1', 'Old "
                             "Store', 'OLD', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z');"
                             "INSERT INTO suppliers (id, branch_id, name, created_at, updated_at) VALUES ('s1', "
                             "'b1', 'Mehta', '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')")
                        .ok());
    }
}

bool old_data_intact(sqlite3* c) {
    auto n = db::query_i64(c, "SELECT (SELECT COUNT(*) FROM branches WHERE name = 'Old Store') * 10 + (SELECT "
                              "COUNT(*) FROM suppliers WHERE name = 'Mehta')");
    return n.ok() && *n == 11;
}

// The folder starts normally, migrated to the newest schema, old rows kept.
void expect_migrated_and_intact(const TempDir& d) {
    SetupOutcome out = setup_app(d.str(), Transport::Call);
    ASSERT_TRUE(out.app) << "the data folder no longer starts: " << (out.error ? out.error->display() : "");
    auto& a = out.app;
    sqlite3* c = a->db.conn.get();
    EXPECT_EQ(store_failures(c), "");
    auto hist = db::query_i64(c, "SELECT COUNT(*) FROM refinery_schema_history");
    EXPECT_TRUE(hist.ok() && *hist == static_cast<int64_t>(db::program_migrations().size()));
    EXPECT_TRUE(old_data_intact(c)) << "the old rows are gone";
}

TEST(FaultSweepFiles, MigrationOfAnOlderDatabase) {
    TempDir tmpl;
    make_old_store(tmpl);
    if (HasFatalFailure()) return;

    sweep("migration", [&](const fault::Plan& plan) {
        TempDir d;
        copy_into(tmpl.str(), d.str());
        Tally& t = tallies()["migration"];
        fault::arm(plan);
        auto a = start(d.str());
        const bool ok = a != nullptr;
        const bool hit = fault::reached();
        if (plan.sticky) a.reset();  // closed on the broken disk
        t.injected += fault::injected();
        fault::disarm();
        a.reset();
        ++t.attempts;
        t.failed += !ok;
        t.survived += ok && hit;
        EXPECT_TRUE(ok || hit) << "start-up failed without a fault";

        // A failed migration leaves the copy it promised, holding the old data.
        if (!names_with(d.str(), ".failed-migration-").empty()) {
            auto baks = names_with(d.str(), ".bak-");
            bool good_copy = false;
            for (const auto& b : baks) {
                auto c = db::open(d / b);
                if (!c.ok()) continue;
                auto hist = db::query_i64(c->get(), "SELECT COUNT(*) FROM refinery_schema_history");
                good_copy = good_copy || (integrity_failures(c->get()).empty() && hist.ok() &&
                                          *hist == static_cast<int64_t>(kOld) && old_data_intact(c->get()));
            }
            EXPECT_TRUE(good_copy) << "no sound pre-migration copy beside the failed database";
        }
        // And the folder starts normally afterwards, migrated, data intact.
        expect_migrated_and_intact(d);
        if (!ok) ++t.retried;
        return ok && !hit;
    });
    print_tally("migration");
}

// The process killed at its n-th write while it migrates, for every n: the
// next start migrates and keeps the old rows.
TEST(FaultSweepFiles, MigrationKilledAtEveryWrite) {
    fault::Install shim;
    TempDir tmpl;
    make_old_store(tmpl);
    if (HasFatalFailure()) return;
    int total = 0;
    {
        TempDir d;
        copy_into(tmpl.str(), d.str());
        fault::arm({fault::Op::Write, std::numeric_limits<int>::max(), SQLITE_IOERR, false, false});
        ASSERT_TRUE(start(d.str()));
        total = fault::seen(fault::Op::Write);
        fault::disarm();
    }
    const int step = std::max(1, total / 100);
    int kills = 0;
    for (int n = 1; n <= total + 1; n += (n < 40 ? 1 : step)) {
        TempDir d;
        copy_into(tmpl.str(), d.str());
        const fault::Plan plan{fault::Op::Write, n, SQLITE_IOERR, false, true};
        SCOPED_TRACE(fault::describe(plan) + " of " + std::to_string(total));
        kills += crashed([&] {
            fault::arm(plan);
            start(d.str());
        });
        expect_migrated_and_intact(d);
        if (HasFailure()) break;
    }
    std::printf("[fault sweep] %-24s killed at %d points (every write up to 40, then every %dth) of %d writes; "
                "every restart migrated with the old rows\n",
                "migration (kill)", kills, step, total);
}

// ---- create_backup and the staged restore ---------------------------------------------------------

struct FaultSweepBackup : BillStore {};

// A sound pre-restore safety copy with the given footprint in the folder.
bool safety_copy_holds(const TempDir& d, const std::string& footprint) {
    for (const auto& n : names_with(d.str(), "bak-prerestore-")) {
        if (n.find("-wal") != std::string::npos || n.find("-shm") != std::string::npos) continue;
        if (n.find(".tmp-") != std::string::npos) continue;
        Look l = look(d / n);
        if (l.failures.empty() && l.footprint == footprint) return true;
    }
    return false;
}

TEST_F(FaultSweepBackup, CreateBackupAndStagedRestore) {
    // State A: a goods received note and a bill. State B (the backup that
    // gets restored): A plus a second note.
    std::string tabs = product("Paracetamol 500", 10, "12");
    stock(tabs, "T-1", 30, "30");
    bill(Json::array({bill_line(tabs, 2)}));
    app.reset();
    TempDir store_a;
    copy_into(dir.str(), store_a.str());
    const std::string foot_a = look(store_a / "tamro.db").footprint;
    TempDir backup_b;
    {
        auto a = start(dir.str());
        ASSERT_TRUE(a);
        sign_in_admin(*a);
        Json l = line(tabs, "T-2", 10, "25", "30");
        ASSERT_TRUE(run(*a, "create_grn", {{"input", grn_input(supplier_id, "INV-B", Json::array({l}))}}).ok);
        ASSERT_TRUE(run(*a, "create_backup", {{"targetPath", backup_b / "b.db"}}).ok);
    }
    const std::string foot_b = look(backup_b / "b.db").footprint;
    ASSERT_NE(foot_a, foot_b);

    // create_backup: the chosen name holds a whole, restorable copy or
    // nothing at all; the live store is untouched either way.
    sweep("create_backup", [&](const fault::Plan& plan) {
        TempDir d;
        copy_into(store_a.str(), d.str());
        auto a = start(d.str());
        if (!a) return ADD_FAILURE() << "cannot start", true;
        sign_in_admin(*a);
        const std::string target = d / "backups/out.db";
        Tally& t = tallies()["create_backup"];
        fault::arm(plan);
        Reply r = run(*a, "create_backup", {{"targetPath", target}});
        const bool hit = fault::reached();
        t.injected += fault::injected();
        fault::disarm();
        ++t.attempts;
        t.failed += !r.ok;
        t.survived += r.ok && hit;
        if (r.ok) {
            EXPECT_TRUE(check_restorable(target).ok()) << "the backup is not restorable";
            Look l = look(target);
            EXPECT_EQ(l.failures, "");
            EXPECT_EQ(l.footprint, foot_a);
        } else {
            EXPECT_FALSE(fs::exists(target)) << "a failed backup left a file under the chosen name";
            EXPECT_TRUE(names_with(d / "backups", ".tmp-").empty()) << "a failed backup left its temporary file";
            Reply again = run(*a, "create_backup", {{"targetPath", target}});
            EXPECT_TRUE(again.ok) << again.value.dump();
            t.retried += again.ok;
        }
        a.reset();
        Look live = look(d / "tamro.db");
        EXPECT_EQ(live.failures, "");
        EXPECT_EQ(live.footprint, foot_a) << "the live store changed";
        return r.ok && !hit;
    });
    print_tally("create_backup");

    // The staged restore at start-up: afterwards the folder holds either the
    // old store with the restore still staged, or the restored store with a
    // safety copy of the old one; the next start finishes the job.
    sweep("staged restore", [&](const fault::Plan& plan) {
        TempDir d;
        copy_into(store_a.str(), d.str());
        fs::copy_file(backup_b / "b.db", d / kStagedRestoreFile);
        Tally& t = tallies()["staged restore"];
        fault::arm(plan);
        auto a = start(d.str());
        const bool ok = a != nullptr;
        const bool hit = fault::reached();
        const bool was_applied = !fs::exists(d / kStagedRestoreFile);
        if (plan.sticky) a.reset();
        t.injected += fault::injected();
        fault::disarm();
        a.reset();
        ++t.attempts;
        t.failed += !ok || !was_applied;
        t.survived += ok && was_applied && hit;

        auto safety_holds_a = [&] { return safety_copy_holds(d, foot_a); };
        Look now = look(d / "tamro.db");
        EXPECT_EQ(now.failures, "");
        if (was_applied) {
            EXPECT_EQ(now.footprint, foot_b) << "the staged file is gone but the store is not the restored one";
            EXPECT_TRUE(safety_holds_a()) << "restored without a sound safety copy of the old store";
        } else {
            EXPECT_EQ(now.footprint, foot_a) << "not applied, yet the old store changed";
        }
        // The next start, on a working disk.
        a = start(d.str());
        EXPECT_TRUE(a) << "the data folder no longer starts";
        a.reset();
        Look next = look(d / "tamro.db");
        EXPECT_EQ(next.failures, "");
        EXPECT_EQ(next.footprint, foot_b) << "the restore was not completed by the next start";
        EXPECT_TRUE(safety_holds_a()) << "no sound safety copy of the old store";
        if (!was_applied) ++t.retried;
        return ok && was_applied && !hit;
    });
    print_tally("staged restore");

    // The program killed at every write of the start that applies the
    // restore: the next start finishes it, and the old store's safety copy
    // is there.
    int total = 0;
    {
        TempDir d;
        copy_into(store_a.str(), d.str());
        fs::copy_file(backup_b / "b.db", d / kStagedRestoreFile);
        fault::Install shim;
        fault::arm({fault::Op::Write, std::numeric_limits<int>::max(), SQLITE_IOERR, false, false});
        ASSERT_TRUE(start(d.str()));
        total = fault::seen(fault::Op::Write);
        fault::disarm();
    }
    fault::Install shim;
    int kills = 0;
    for (int n = 1; n <= total + 1; n += std::max(1, total / 40)) {
        TempDir d;
        copy_into(store_a.str(), d.str());
        fs::copy_file(backup_b / "b.db", d / kStagedRestoreFile);
        const fault::Plan plan{fault::Op::Write, n, SQLITE_IOERR, false, true};
        SCOPED_TRACE(fault::describe(plan) + " of " + std::to_string(total));
        kills += crashed([&] {
            fault::arm(plan);
            start(d.str());
        });
        auto a = start(d.str());
        EXPECT_TRUE(a) << "the data folder no longer starts";
        a.reset();
        Look next = look(d / "tamro.db");
        EXPECT_EQ(next.failures, "");
        EXPECT_EQ(next.footprint, foot_b) << "the restore was not completed by the next start";
        EXPECT_TRUE(safety_copy_holds(d, foot_a)) << "no sound safety copy of the old store";
        if (HasFailure()) break;
    }
    std::printf("[fault sweep] %-24s killed at %d points of %d writes; every next start completed it\n",
                "staged restore (kill)", kills, total);
}

}  // namespace
}  // namespace tamro::testing
