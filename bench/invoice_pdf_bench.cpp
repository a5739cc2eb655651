// The invoice PDF of a 30-line bill with a Devanagari customer name: the
// first drawing (fonts found and loaded) and the ones after it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "auth/session.h"
#include "bench_util.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "domain/printing/invoice_pdf.h"
#include "lib.h"
#include "util/ids.h"
#include "util/time.h"

namespace {

using tamro::Json;
using namespace tamro::bench;

// Builds a fresh store in a temporary folder, seeds a shop through commands and direct inserts,
// then times one first render followed by 300 repeat renders of the same bill.
void BM_InvoicePdf_30Lines(benchmark::State& state) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tamro-bench-XXXXXX").string();
    // mkdtemp fills the XXXXXX of tmpl in place and returns that buffer, so dir names the folder
    // it just created.
    std::string dir = mkdtemp(tmpl.data());
    auto app = std::move(tamro::setup_app(dir, tamro::Transport::Call).app);
    // Each command gets a fresh context from the app; a failed reply marks the benchmark skipped,
    // but its value is still returned and setup goes on with it.
    auto call = [&](const std::string& name, const Json& args) {
        tamro::Ctx ctx = app->ctx();
        tamro::Reply r = tamro::dispatch(ctx, name, args);
        if (!r.ok) state.SkipWithError((name + ": " + r.value.dump()).c_str());
        return r.value;
    };
    sqlite3* conn = app->db.conn.get();
    Json setup = call("complete_setup", {{"input", {{"name", "शर्मा Medicals"}, {"code", "MAIN"}, {"admin_username", "admin"},
                                                    {"admin_full_name", "Admin"}, {"admin_email", "a@b.in"}}}});
    std::string branch = setup.value("branch_id", "");
    // complete_setup created the admin row, and its id becomes the session user so that create_grn
    // and create_bill run as a signed-in user.
    auto admin = tamro::db::query_opt_text(conn, "SELECT id FROM users WHERE username = 'admin'");
    tamro::set_session_user(app->auth, **admin);
    std::string now = tamro::now_timestamp(), supplier = tamro::new_id();
    (void)tamro::db::execute(conn, "INSERT INTO suppliers (id, branch_id, name, state_code, created_at, updated_at) "
                                   "VALUES (?1, ?2, 'Mehta Pharma', '27', ?3, ?3)", supplier, branch, now);
    Json grn = Json::array(), lines = Json::array();
    // Thirty products, each received as 10 packs in one GRN and sold as 2 packs on the bill, so
    // the bill carries 30 lines that all have received stock behind them.
    for (int i = 1; i <= 30; ++i) {
        std::string id = tamro::new_id();
        (void)tamro::db::execute(conn,
                                 "INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, pack_unit, "
                                 "conv_pack_to_base, created_at, updated_at) VALUES (?1, ?2, ?3, '3004', '12', 'tab', "
                                 "'strip', 10, ?4, ?4)",
                                 id, branch, "Paracetamol 650 mg strip " + std::to_string(i), now);
        grn.push_back({{"product_id", id}, {"batch_no", "B" + std::to_string(i)}, {"expiry_date", "2030-12-31"},
                       {"pack_qty", 10}, {"pack_rate", "20"}, {"mrp", "35.50"}});
        lines.push_back({{"product_id", id}, {"pack_qty", 2}});
    }
    call("create_grn", {{"input", {{"supplier_id", supplier}, {"supplier_invoice_no", "S-1"},
                                   {"supplier_invoice_date", "2026-04-10"}, {"lines", grn}}}});
    Json bill = call("create_bill", {{"input", {{"lines", lines}, {"customer_name", "आशा शर्मा"}, {"customer_phone", "9845012345"}}}});
    std::string bill_id = bill.value("id", "");

    // ms collects the 300 repeat timings; first holds the single cold render, because the loop
    // body runs once.
    std::vector<double> ms;
    double first = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        auto pdf = tamro::render_invoice_pdf(conn, bill_id);
        first = ms_since(t0);
        if (!pdf.ok()) {
            state.SkipWithError(pdf.error().display().c_str());
            return;
        }
        for (int i = 0; i < 300; ++i) {
            t0 = Clock::now();
            auto again = tamro::render_invoice_pdf(conn, bill_id);
            ms.push_back(ms_since(t0));
            // Only the size of the last repeat is kept; a failed repeat leaves 0.
            bytes = again.ok() ? again->size() : 0;
        }
    }
    state.counters["first_ms"] = first;
    // Percentiles are taken over the 300 repeat timings alone, so the cold render never shifts
    // them.
    state.counters["p50_ms"] = percentile(ms, 0.50);
    state.counters["p99_ms"] = percentile(ms, 0.99);
    state.counters["pdf_kb"] = static_cast<double>(bytes) / 1024;
    // The app, and with it the database connection, is released before its folder is deleted.
    app.reset();
    std::filesystem::remove_all(dir);
}
// One iteration only, because the cold render has to be the first render of the process and the
// pass already holds 301 renders.
BENCHMARK(BM_InvoicePdf_30Lines)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
