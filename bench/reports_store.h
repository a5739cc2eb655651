// The reports benchmarks' store: the accounts store of accounts_store.h
// (250,000 products, 100,000 cash bills of 5 lines in 2026, 2,000,000 stock
// rows, 20,000 customers, 300 suppliers, a year of vouchers) made to look
// like three years of trade:
//
//   * products: 5 % schedule H, 5 % H1, 5 % X, 1 % narcotic, manufacturers,
//     salts and HSN codes; the sold lines carry the schedule as sold and
//     their product's rate;
//   * the 2026 bills: mixed payment modes (cash with change among them),
//     30 % to customers (10 % of customers with a GSTIN), 40 % prescribed by
//     one of 500 doctors, 2 % cancelled and 3 % returned (one line back);
//   * 20,000 GRNs of 20 lines (400,000 lines) from 2024 to 2026, with their
//     purchase and supplier legs; 2,000 purchase returns of 2 lines, one in
//     ten cancelled; 5 % of the payments cancelled;
//   * the sales of 2024 and 2025 in the ledger (cash and income legs), so
//     the account ledger holds over 1,000,000 rows.
//
// Built once per process by direct prepared inserts after the accounts store.
#pragma once

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "accounts_store.h"

namespace tamro::bench::reports {

using namespace tamro::bench::sales;
using namespace tamro::bench::accounts;
using tamro::bench::Clock;

// Each entry is a new id kept in `doctors`; prescribed bills later pick one of them at random
// through `rng`, so a doctor may be chosen many times or never.
constexpr int kDoctors = 500;
// 20,000 GRNs of 20 lines give 400,000 GRN lines; GRN `i` is dated on day `i * 1095 / kGrns`, so
// GRN 10,000 falls on day 547 and GRN 19,999 on day 1094.
constexpr int kGrns = 20000, kGrnLines = 20;
// Returns are spread evenly over the GRNs: return `i` takes GRN `i * 20000 / 2000`, that is every
// tenth GRN.
constexpr int kPurchaseReturns = 2000;
// The closing loop posts sale legs in pairs while the ledger count is below this, so the final
// count is the target or one more, depending on the parity of the rows already there.
constexpr size_t kLedgerTarget = 1000000;

// Runs a statement with one bound id and aborts the process on failure, printing the SQL, so the
// fixture never goes on half built.
inline void write(sqlite3* c, const char* sql, const std::string& id) {
    if (!tamro::db::execute(c, sql, id).ok()) {
        std::fprintf(stderr, "reports bench fixture: %s\n", sql);
        std::abort();
    }
}

// Day `d` of 2024-01-01 .. 2026-12-31 (0 .. 1095).
inline std::string day_of_three_years(int d) { return *tamro::days_to_iso_date(*tamro::iso_date_to_days("2024-01-01") + d); }

// Extends the accounts store in place on its own connection; every change from `BEGIN` to `COMMIT`
// is one transaction.
struct ReportsBenchStore {
    // The process-wide accounts store; its connection, branch, customers and suppliers are reused
    // throughout.
    AccountsStore& a;
    // Doctor ids in insertion order, filled before any bill is assigned a doctor.
    std::vector<std::string> doctors;
    // Wall time of the whole build, from before `BEGIN` to after the WAL checkpoint.
    double build_seconds = 0;

    // Calling `accounts()` first makes sure the base store exists before it is reshaped.
    ReportsBenchStore() : a(tamro::bench::accounts::accounts()) {
        auto t0 = Clock::now();
        sqlite3* c = a.s.conn();
        const std::string& branch = a.s.branch;
        std::string now = tamro::now_timestamp();
        // A fixed seed makes the random doctor, patient and GRN batch choices repeat from run to
        // run.
        std::mt19937_64 rng(97);
        must(tamro::db::exec(c, "BEGIN"), "begin");
        // Wraps `exec` for the fixed, parameterless statements below; a failure reports the SQL
        // itself.
        auto run = [&](const std::string& sql) { must(tamro::db::exec(c, sql), sql.c_str()); };

        // Masters.
        run("UPDATE products SET schedule = CASE rowid % 20 WHEN 0 THEN 'H' WHEN 1 THEN 'H1' WHEN 2 THEN 'X' ELSE "
            "NULL END, is_narcotic = rowid % 100 = 3, manufacturer = CASE WHEN rowid % 50 = 0 THEN NULL ELSE "
            "'Maker ' || (rowid % 400) END, generic_name = 'Salt ' || (rowid % 3000), hsn_code = CASE rowid % 4 WHEN "
            "0 THEN '3004' WHEN 1 THEN '30049011' WHEN 2 THEN '30042019' ELSE '3003' END");
        // The `-4` in `substr` keeps the last four characters of the padded rowid, so rowid 20
        // gives '0020' and rowid 12340 gives '2340'.
        run("UPDATE customers SET gstin = '27AAAPL' || substr('0000' || rowid, -4) || 'C1Z5' WHERE rowid % 10 = 0");
        {
            // `?5` fills both `created_at` and `updated_at`.
            auto d = prep(c, "INSERT INTO doctors (id, branch_id, name, registration_no, created_at, updated_at) "
                             "VALUES (?1, ?2, ?3, ?4, ?5, ?5)");
            for (int i = 0; i < kDoctors; ++i) {
                doctors.push_back(tamro::new_id());
                (void)d.bind_all(doctors.back(), branch, "Dr. " + std::to_string(i), "MH-" + std::to_string(i), now);
                must(d.run(), "doctor");
                (void)d.reset();
            }
        }
        // The lines as sold: their product's schedule and rate.
        run("UPDATE bill_lines SET schedule = (SELECT schedule FROM products p WHERE p.id = bill_lines.product_id), "
            "gst_rate = (SELECT gst_rate FROM products p WHERE p.id = bill_lines.product_id)");

        // The 2026 cash bills: modes, buyers, doctors.
        {
            // Rowid and id pairs are read in full first; rowid drives every choice below.
            std::vector<std::pair<int64_t, std::string>> bills;
            // Selects the bills whose number starts with 'OLD/'; the same filter picks the cancel
            // and return candidates later.
            auto s = prep(c, "SELECT rowid, id FROM bills WHERE bill_no LIKE 'OLD/%'");
            while (*s.step()) bills.push_back({s.i64(0), s.text(1)});
            // Assigning an empty `Stmt` releases the SELECT before the updates to `bills` start.
            s = tamro::db::Stmt();
            auto u = prep(c, "UPDATE bills SET payment_mode = ?2, payment_received = ?3, payment_change = ?4, "
                             "customer_id = ?5, doctor_id = ?6, patient_name = ?7, prescription_no = ?8 WHERE id = ?1");
            // Indexed by rowid % 10: five CASH, three UPI, one CARD (5) and one MIXED (6).
            static const char* modes[] = {"CASH", "CASH", "CASH", "UPI", "UPI", "CARD", "MIXED", "CASH", "UPI", "CASH"};
            for (const auto& [rowid, id] : bills) {
                std::string mode = modes[rowid % 10];
                // Cash bills with rowid divisible by 3 record 1000 received and 440 change,
                // netting 560; all others record 560 received. Rowid 30 is CASH (30 % 10 = 0) and
                // 30 % 3 = 0, so it gets change.
                bool change = mode == "CASH" && rowid % 3 == 0;
                std::optional<std::string> customer, doctor, patient, rx;
                // Rowid % 10 in 0..2 gives 30 %; those slots are all CASH in `modes`, so every
                // bill with a customer is a cash bill.
                if (rowid % 10 < 3) customer = a.customers[static_cast<size_t>(rowid) % a.customers.size()];
                // Rowid % 5 below 2 gives 40 % prescribed; the doctor and patient number come from
                // `rng`, the prescription number from the rowid.
                if (rowid % 5 < 2) {
                    doctor = doctors[rng() % doctors.size()];
                    patient = "Patient " + std::to_string(rng() % 20000);
                    rx = "RX-" + std::to_string(rowid);
                }
                (void)u.bind_all(id, mode, change ? "1000" : "560", change ? "440" : "0", customer, doctor, patient, rx);
                must(u.run(), "bill");
                (void)u.reset();
            }
        }

        // Prepared once and reused by `post`; every leg gets a null user, the note 'bench',
        // `dirty` = 1 and `created_at` equal to its `at`.
        auto leg = prep(c, "INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, "
                           "credit, at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                           "?9, NULL, 'bench', ?9, 1)");
        // Starting from the existing row count lets the final loop top the whole ledger up to
        // `kLedgerTarget`, not just the rows added here.
        size_t legs = static_cast<size_t>(*tamro::db::query_i64(c, "SELECT COUNT(*) FROM account_ledger"));
        // Binds a fresh id and the branch, runs and resets the shared statement, and keeps `legs`
        // in step with the table.
        auto post = [&](const char* party, const std::optional<std::string>& party_id, const char* ref_type,
                        const std::string& ref, const std::string& debit, const std::string& credit,
                        const std::string& at) {
            (void)leg.bind_all(tamro::new_id(), branch, party, party_id, ref_type, ref, debit, credit, at);
            must(leg.run(), "leg");
            (void)leg.reset();
            ++legs;
        };
        // Spreads timestamps over a day: hour 3 + i % 14, minute (i / 14) % 60, second i % 60. For
        // i = 100 that is "T05:07:40.250Z".
        auto at_of = [](const std::string& date, size_t i) {
            char at[40];
            std::snprintf(at, sizeof at, "%sT%02zu:%02zu:%02zu.250Z", date.c_str(), 3 + i % 14, (i / 14) % 60, i % 60);
            return std::string(at);
        };

        // 2 % cancelled, 3 % returned (one line, three days later).
        {
            // Ids are collected first so the SELECT is released before `bills` is modified.
            std::vector<std::string> cancel, ret;
            auto s = prep(c, "SELECT id, rowid FROM bills WHERE bill_no LIKE 'OLD/%'");
            while (*s.step()) {
                int64_t r = s.i64(1);
                // Rowid % 50 == 7 marks 2 % for cancelling; such rowids end in 07 or 57 modulo
                // 100, never below 3, so the `else` takes nothing away from the 3 % returned.
                if (r % 50 == 7) cancel.push_back(s.text(0));
                else if (r % 100 < 3) ret.push_back(s.text(0));
            }
            s = tamro::db::Stmt();
            // Cancelled bills also have `credit_due` cleared to '0'.
            for (const std::string& id : cancel) write(c, "UPDATE bills SET status = 'CANCELLED', credit_due = '0' WHERE id = ?1", id);
            // The return bill copies branch, customer and payment mode from the original (`?1`)
            // and carries fixed totals: 100 taxable plus 6 CGST and 6 SGST makes 112.
            auto rb = prep(c, "INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, "
                              "is_inter_state, subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, "
                              "igst_amount, round_off, grand_total, payment_mode, payment_received, payment_change, "
                              "credit_due, status, notes, created_at, updated_at, version, dirty) SELECT ?2, branch_id, "
                              "?3, ?4, 'RETURN', customer_id, 0, '100', '0', '100', '6', '6', '0', '0', '112', "
                              "payment_mode, '112', '0', '0', 'POSTED', ?5, ?6, ?6, 1, 1 FROM bills WHERE id = ?1");
            auto rl = prep(c, "INSERT INTO bill_lines (id, bill_id, branch_id, line_no, product_id, batch_id, "
                              "batch_no, expiry_date, schedule, pack_qty, base_qty, mrp, pack_rate, discount_pct, "
                              "discount_amount, gst_rate, taxable_amount, cgst_amount, sgst_amount, igst_amount, "
                              "line_total, created_at, version, dirty) SELECT ?2, ?3, branch_id, 1, product_id, "
                              "batch_id, batch_no, expiry_date, schedule, 1, base_qty, mrp, pack_rate, '0', '0', "
                              "gst_rate, '100', '6', '6', '0', '112', ?4, 1, 1 FROM bill_lines WHERE bill_id = ?1 "
                              "AND line_no = 1");
            // Numbers the returns from 1 for their bill numbers and also feeds `at_of`.
            int n = 0;
            for (const std::string& id : ret) {
                // The double dereference assumes the original bill is found and has a date.
                auto date = tamro::db::query_opt_text(c, "SELECT bill_date FROM bills WHERE id = ?1", id);
                std::string d = *tamro::days_to_iso_date(*tamro::iso_date_to_days(**date) + 3);
                std::string rid = tamro::new_id(), at = at_of(d, static_cast<size_t>(n));
                // The notes link the return to its original bill by id; the original number is a
                // fixed placeholder.
                std::string notes = "{\"lines\":[],\"original_bill_id\":\"" + id + "\",\"original_bill_no\":\"x\"}";
                (void)rb.bind_all(id, rid, "RET/2025-26/" + std::to_string(++n), d, notes, at);
                must(rb.run(), "return");
                (void)rb.reset();
                (void)rl.bind_all(id, tamro::new_id(), rid, at);
                must(rl.run(), "return line");
                (void)rl.reset();
                // The return is booked as 112 debited to income and 112 credited to cash.
                post("INCOME", std::nullopt, "SALE_RETURN", rid, "112", "0", at);
                post("CASH", std::nullopt, "SALE_RETURN", rid, "0", "112", at);
            }
        }

        // Goods received notes over three years, 20 lines each.
        std::vector<std::pair<std::string, std::string>> batches;  // product, batch
        {
            // Every seventh batch, kept with its product so each GRN line names a batch of its own
            // product.
            auto s = prep(c, "SELECT product_id, id FROM batches WHERE rowid % 7 = 0");
            while (*s.step()) batches.push_back({s.text(0), s.text(1)});
        }
        // Kept so purchase returns can pick a GRN and date from it.
        std::vector<std::pair<std::string, std::string>> grn_of;  // grn id, its date
        {
            // `?8` fills subtotal and taxable, `?9` both CGST and SGST, `?10` IGST; the grand
            // total 9240.00 is 8250.00 taxable plus 990.00 tax either way.
            auto g = prep(c, "INSERT INTO grns (id, branch_id, grn_no, supplier_id, supplier_invoice_no, "
                             "supplier_invoice_date, is_inter_state, subtotal, taxable_amount, cgst_amount, "
                             "sgst_amount, igst_amount, grand_total, payment_terms_days, due_date, status, "
                             "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, ?9, ?10, ?11, "
                             "?12, ?13, 'POSTED', ?14, ?14)");
            // Each line is fixed at 10 packs of 41.25 = 412.50 taxable at 12 %, with a line total
            // of 462.00; 20 such lines sum to the header's 9240.00.
            auto gl = prep(c, "INSERT INTO grn_lines (id, grn_id, branch_id, line_no, product_id, batch_id, batch_no, "
                              "expiry_date, pack_qty, base_qty, pack_rate, mrp, gst_rate, taxable_amount, cgst_amount, "
                              "sgst_amount, igst_amount, line_total, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'B', "
                              "'2028-06-30', 10, 10, '41.25', '60', '12', '412.50', ?7, ?7, ?8, ?9, ?10)");
            for (int i = 0; i < kGrns; ++i) {
                std::string id = tamro::new_id(), date = day_of_three_years(i * 1095 / kGrns);
                std::string at = at_of(date, static_cast<size_t>(i));
                // One GRN in nine is inter-state and carries all its tax as IGST, matching the
                // line split below.
                bool inter = i % 9 == 0;
                // One GRN in three is payable on receipt with no due date; the rest are due 30
                // days after the GRN date.
                int terms = i % 3 == 0 ? 0 : 30;
                std::optional<std::string> due;
                if (terms) due = *tamro::days_to_iso_date(*tamro::iso_date_to_days(date) + terms);
                // 20 lines of 412.50 + 12 %: 8250.00 taxable, 990.00 tax.
                (void)g.bind_all(id, branch, "GRN/" + std::to_string(i + 1),
                                 a.suppliers[static_cast<size_t>(i) % a.suppliers.size()], "INV-" + std::to_string(i),
                                 date, inter ? 1 : 0, "8250.00", inter ? "0" : "495.00", inter ? "990.00" : "0",
                                 "9240.00", terms, due, at);
                must(g.run(), "grn");
                (void)g.reset();
                for (int l = 0; l < kGrnLines; ++l) {
                    // Lines pick batches with `rng`, so a GRN may repeat a batch.
                    const auto& [product, batch] = batches[rng() % batches.size()];
                    (void)gl.bind_all(tamro::new_id(), id, branch, l + 1, product, batch, inter ? "0" : "24.75",
                                      inter ? "49.50" : "0", "462.00", at);
                    must(gl.run(), "grn line");
                    (void)gl.reset();
                }
                // Each GRN posts 9240.00 debited to purchases and credited to its supplier, the
                // same supplier as the header.
                post("PURCHASES", std::nullopt, "GRN", id, "9240.00", "0", at);
                post("SUPPLIER", a.suppliers[static_cast<size_t>(i) % a.suppliers.size()], "GRN", id, "0", "9240.00",
                     at);
                grn_of.push_back({id, date});
            }
        }
        // Purchase returns of two lines, one in ten cancelled.
        {
            // Supplier and GRN id are copied from the GRN named by `?7`; the totals are two units
            // of 41.25 (82.50) plus 4.95 + 4.95 tax, 92.40 in all.
            auto pr = prep(c, "INSERT INTO purchase_returns (id, branch_id, return_no, return_date, supplier_id, "
                              "grn_id, reason, subtotal, cgst_amount, sgst_amount, igst_amount, grand_total, status, "
                              "created_at, updated_at) SELECT ?1, ?2, ?3, ?4, supplier_id, id, 'EXPIRY', '82.50', "
                              "'4.95', '4.95', '0', '92.40', ?5, ?6, ?6 FROM grns WHERE id = ?7");
            auto pl = prep(c, "INSERT INTO purchase_return_lines (id, purchase_return_id, line_no, grn_line_id, "
                              "product_id, batch_id, pack_qty, base_qty, pack_rate, gst_rate, taxable_amount, "
                              "cgst_amount, sgst_amount, igst_amount, line_total, created_at) SELECT ?1 || line_no, ?2, line_no, "
                              "id, product_id, batch_id, 1, 1, '41.25', '12', '41.25', '2.48', '2.47', '0', '46.20', ?3 "
                              "FROM grn_lines WHERE grn_id = ?4 AND line_no IN (1, 2)");
            for (int i = 0; i < kPurchaseReturns; ++i) {
                // The `size_t` product avoids int overflow in `i * 20000`.
                const auto& [grn, date] = grn_of[static_cast<size_t>(i) * grn_of.size() / kPurchaseReturns];
                std::string id = tamro::new_id();
                // Each return is dated ten days after its GRN; no ledger legs are posted for them.
                std::string d = *tamro::days_to_iso_date(*tamro::iso_date_to_days(date) + 10);
                std::string at = at_of(d, static_cast<size_t>(i));
                (void)pr.bind_all(id, branch, "PR/" + std::to_string(i + 1), d, i % 10 == 4 ? "CANCELLED" : "POSTED",
                                  at, grn);
                must(pr.run(), "purchase return");
                (void)pr.reset();
                (void)pl.bind_all(tamro::new_id(), id, at, grn);
                must(pl.run(), "purchase return lines");
                (void)pl.reset();
            }
        }
        // 5 % of the payments cancelled a week later.
        {
            std::vector<std::tuple<std::string, std::string, std::string, std::string>> pays;  // id, amount, at, supplier
            // Rowid % 20 == 3 selects 5 % of the payments.
            auto s = prep(c, "SELECT p.id, p.amount, p.created_at, p.supplier_id FROM payments p WHERE p.rowid % 20 = 3");
            while (*s.step()) pays.push_back({s.text(0), s.text(1), s.text(2), s.text(3)});
            s = tamro::db::Stmt();
            for (const auto& [id, amount, at, supplier] : pays) {
                // The first ten characters of `created_at` are the date; seven days are added and
                // the time part is kept unchanged.
                std::string later = *tamro::days_to_iso_date(*tamro::iso_date_to_days(at.substr(0, 10)) + 7) +
                                    at.substr(10);
                write(c, "UPDATE payments SET status = 'CANCELLED' WHERE id = ?1", id);
                // The cancellation posts the payment's amount as a cash debit and a supplier
                // credit at the later time.
                post("CASH", std::nullopt, "PAYMENT_CANCEL", id, amount, "0", later);
                post("SUPPLIER", supplier, "PAYMENT_CANCEL", id, "0", amount, later);
            }
        }
        // The sales of 2024 and 2025 in the books, up to a million rows.
        for (size_t i = 0; legs < kLedgerTarget; ++i) {
            // `i % 731` cycles over 2024-01-01 .. 2025-12-31 (366 + 365 days), so these sales
            // never reach 2026.
            std::string date = day_of_three_years(static_cast<int>(i % 731));
            std::string at = at_of(date, i), ref = tamro::new_id();
            // Each sale books 560 debited to cash and 560 credited to income under one shared
            // reference id.
            post("CASH", std::nullopt, "SALE", ref, "560", "0", at);
            post("INCOME", std::nullopt, "SALE", ref, "0", "560", at);
        }
        // Releases the shared insert before the transaction ends.
        leg = tamro::db::Stmt();
        must(tamro::db::exec(c, "COMMIT"), "commit");
        // Refreshes the query planner's statistics after the bulk load, before any benchmark query
        // runs.
        must(tamro::db::exec(c, "ANALYZE"), "analyze");
        // Folds the WAL into the database file and truncates it, so the benchmarks do not start
        // behind a large log.
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        build_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::fprintf(stderr, "reports bench fixture: %d GRNs of %d lines, %zu ledger rows in %.1f s\n", kGrns,
                     kGrnLines, legs, build_seconds);
    }
};

// Builds the store on first call; the function-local static is initialised once, and the heap
// object is never deleted, so it lives until the process exits.
inline ReportsBenchStore& reports_store() {
    static ReportsBenchStore* r = new ReportsBenchStore();
    return *r;
}

}  // namespace tamro::bench::reports
