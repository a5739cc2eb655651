// A store with a quarter of trade for the report tests, built through the
// real write commands under India time: about 240 sale bills of every mode
// (cash with change among them), sales returns, cancellations, receipts
// (one cancelled), goods received notes with and without payment terms,
// purchase returns and supplier payments (one of each cancelled), H, H1, X
// and narcotic products, a narcotic changing rate and schedule mid-period,
// and documents stamped around local midnight and 05:30 (UTC midnight).
//
// Only the time stamps are moved by hand (the commands stamp "now"): each
// document's rows get the moment of its business day it stands for, so
// business days and UTC days differ where they should.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bill_fixture.h"
#include "test_util.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro::testing {

// Builds on BillStore: SetUp runs the base setup and then seed(). The id vectors keep creation
// order, so a test can pick a document by its position (sales[7] is the first cancelled bill).
struct ReportsStore : BillStore {
    // The period the documents fall in, both days inclusive.
    static constexpr const char* kFrom = "2025-04-01";
    // day(90) is this date (April 30 + May 31 + June 30 = 91 days), so the sales loop over d =
    // 0..90 fills the period exactly.
    static constexpr const char* kTo = "2025-06-30";
    // Codeine syrup goes from 12 % and schedule H to 5 % and schedule X on
    // this day.
    static constexpr const char* kChangeDay = "2025-05-16";

    // Being a member, it is set before SetUp runs, so every local date used by seed(), stamp() and
    // the commands is read under India time (UTC+05:30).
    ScopedTz tz{"Asia/Kolkata"};
    std::map<std::string, std::string> products;   // name -> id
    std::map<std::string, std::string> customers;  // name -> id
    std::map<std::string, std::string> doctors;    // name -> id
    std::map<std::string, std::string> suppliers;  // name -> id
    // cancelled holds a subset of sales. returns holds the ids of the return bills, not of the
    // bills they return.
    std::vector<std::string> sales, returns, cancelled, grns, purchase_returns, payments, receipts;
    std::string cancelled_payment, cancelled_receipt, cancelled_purchase_return;

    void SetUp() override {
        BillStore::SetUp();
        // If the base setup failed fatally, the store is not seeded and no commands run against
        // it.
        if (HasFatalFailure()) return;
        seed();
    }

    // The row time stamp of a local moment "HH:MM" of a business day.
    static std::string stamp(const std::string& date, const std::string& hh_mm) {
        // Takes the UTC moment of local midnight and adds the minutes. Under India time,
        // stamp("2025-04-01", "00:10") is 2025-03-31 18:40 UTC, the UTC day before. "05:35" gives
        // 00:05 UTC on the 1st.
        auto start = parse_timestamp(*utc_start_of_local_date(date));
        // Expects exactly "HH:MM": hours from characters 0-1 and minutes from 3-4. For example,
        // "23:50" is 1430 minutes.
        int minutes = std::stoi(hh_mm.substr(0, 2)) * 60 + std::stoi(hh_mm.substr(3, 2));
        return format_timestamp(*start + std::chrono::minutes(minutes));
    }
    // Offsets count from kFrom: day(0) is 2025-04-01, day(90) is 2025-06-30, day(96) is
    // 2025-07-06.
    static std::string day(int offset) { return *days_to_iso_date(*iso_date_to_days(kFrom) + offset); }

    // Moves a document's own rows (the bill or voucher, its ledger rows of
    // `ref_type` or of every type, its stock rows) to `at`.
    void retime(const std::string& table, const std::string& id, const std::string& at,
                const std::string& ref_type = "") {
        // The ref_type filter applies only to the two ledger tables. The document row, if any, is
        // always moved.
        std::string only = ref_type.empty() ? "" : " AND ref_type = '" + ref_type + "'";
        // An empty table name leaves the bill or voucher row where it is and moves only ledger and
        // stock rows. The cancellation steps use this form.
        if (!table.empty())
            exec("UPDATE " + table + " SET created_at = '" + at + "', updated_at = '" + at + "' WHERE id = '" + id +
                 "'");
        // Ledger and stock rows are matched only by ref_id. Every row that names this document,
        // including rows written when it was cancelled, is moved unless ref_type narrows it.
        exec("UPDATE account_ledger SET at = '" + at + "', created_at = '" + at + "' WHERE ref_id = '" + id + "'" +
             only);
        exec("UPDATE stock_ledger SET at = '" + at + "', created_at = '" + at + "' WHERE ref_id = '" + id + "'" +
             only);
    }

    // The statements a command runs (values bound in) with their query
    // plans, one "SQL\n  plan lines" text each.
    std::vector<std::string> command_plans(const std::string& name, const Json& args) {
        std::vector<std::string> sqls;
        sqlite3_trace_v2(
            conn(), SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* stmt, void*) {
                char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
                // Only statements whose text begins with exactly "SELECT" are kept. Writes and
                // statements that start with anything else are not collected.
                if (sql && std::string_view(sql).substr(0, 6) == "SELECT")
                    static_cast<std::vector<std::string>*>(ctx)->push_back(sql);
                // sqlite3_expanded_sql allocates the text, which must be released with
                // sqlite3_free. Freeing a null pointer does nothing.
                sqlite3_free(sql);
                return 0;
            },
            &sqls);
        ok(name, args);
        // Tracing stops before the EXPLAIN queries run, so their statements are not collected.
        // This also means the callback never holds the pointer to the local sqls after this method
        // returns.
        sqlite3_trace_v2(conn(), 0, nullptr, nullptr);
        std::vector<std::string> out;
        for (const std::string& sql : sqls) {
            std::string plan = sql;
            auto s = db::query(conn(), "EXPLAIN QUERY PLAN " + sql);
            EXPECT_TRUE(s.ok()) << sql;
            while (s.ok() && *s->step()) plan += "\n  " + s->text(3);
            out.push_back(plan);
        }
        return out;
    }

    // The order of the steps is needed. Stock must arrive before the sales can draw on it, sales
    // must exist before they are cancelled or returned, and credit bills must exist before
    // receipts from those customers.
    void seed() {
        // Masters.
        struct P {
            const char* name;
            int64_t conv;
            const char* gst;
            const char* schedule;
            const char* generic;
            const char* manufacturer;  // nullptr: none
            const char* hsn;
            int narcotic;
            const char* mrp;
        };
        // Some rows store awkward values as written: manufacturers that differ only in case or
        // padding, a rate typed "12.00", a blank generic name, and both a null and an empty
        // manufacturer. The narcotic flag is set on Codeine, Morphine and Tramadol.
        const P catalogue[] = {
            {"Paracetamol 500", 10, "12", "", "Paracetamol", "Cipla", "3004", 0, "35.00"},
            {"Amoxicillin 250", 10, "12", "H", "Amoxicillin", "Sun Pharma", "3004", 0, "89.50"},
            {"Azithromycin 500", 3, "12", "H1", "Azithromycin", "cipla", "30042019", 0, "120"},
            {"Codeine syrup", 1, "12", "H", "Codeine", "Abbott", "30049099", 1, "145.25"},
            {"Morphine 10", 10, "12", "X", "Morphine", " Abbott ", "30049099", 1, "210"},
            {"Tramadol 50", 10, "12", "", "Tramadol", "Abbott", "30049099", 1, "64.80"},
            {"Vitamin C 500", 1, "5", "OTC", "Ascorbic acid", nullptr, "2936", 0, "25"},
            {"Cough syrup", 1, "12.00", "", "  ", "", "3004", 0, "78.40"},
            {"Sunscreen", 1, "18", "", "", "Lakme", "3304", 0, "299"},
            {"Bandage roll", 1, "0", "", "", nullptr, "3005", 0, "40"},
            {"Insulin pen", 1, "5", "H", "Insulin", "Novo", "30043110", 0, "450.75"},
        };
        // Mehta Pharma reuses the base fixture's supplier_id. The other two are created here:
        // Karnataka Distributors with "29" and Om Surgicals with "27".
        for (const char* s : {"Mehta Pharma Distributors", "Karnataka Distributors", "Om Surgicals"})
            suppliers[s] = s == std::string("Mehta Pharma Distributors") ? supplier_id
                                                                        : supplier(s, s[0] == 'K' ? "29" : "27");
        for (const P& p : catalogue) {
            // The product is created through the command, then updated for the manufacturer, HSN
            // code and narcotic flag, which the spec does not carry.
            std::string id = product(ProductSpec{p.name, p.conv, p.gst, p.schedule, p.generic, "", 0});
            exec(std::string("UPDATE products SET manufacturer = ") +
                 (p.manufacturer ? "'" + std::string(p.manufacturer) + "'" : "NULL") + ", hsn_code = '" + p.hsn +
                 "', is_narcotic = " + std::to_string(p.narcotic) + " WHERE id = '" + id + "'");
            products[p.name] = id;
        }
        customers["Kiran Traders"] = customer("Kiran Traders", "27", "9820000001");
        customers["Apollo Clinic"] = customer("Apollo Clinic", "29");
        customers["Blank Gstin Co"] = customer("Blank Gstin Co", "27");
        customers["Ravi Kumar"] = customer("Ravi Kumar", "27", "9820000004");
        customers["Sunita Rao"] = customer("Sunita Rao", "27");
        // The GSTINs go in by direct update: one clean, one padded with spaces, one all blanks.
        exec("UPDATE customers SET gstin = '27AAAPL1234C1Z5' WHERE id = '" + customers["Kiran Traders"] + "'");
        exec("UPDATE customers SET gstin = '  29ABCDE1234F1Z5 ' WHERE id = '" + customers["Apollo Clinic"] + "'");
        exec("UPDATE customers SET gstin = '   ' WHERE id = '" + customers["Blank Gstin Co"] + "'");
        doctors["Dr. Mehta"] = doctor("Dr. Mehta");
        doctors["Dr. Iyer"] = doctor("Dr. Iyer");
        doctors["Dr. Khan"] = doctor("Dr. Khan");
        exec("UPDATE doctors SET registration_no = 'MH-1234' WHERE id = '" + doctors["Dr. Mehta"] + "'");

        // Goods: two notes a supplier, invoice dates before and inside the
        // period, one with payment terms.
        int invoice = 0;
        // Each line gets its own batch "B<n>" from a counter shared by all notes. The invoice
        // number takes the counter after the last line, so the first note (six lines) gets B1..B6
        // and INV-6, and the second gets B7..B11 and INV-11. Every name passed in must be in the
        // catalogue, since p is dereferenced.
        auto receive = [&](const std::string& sup, const std::string& date, int terms,
                           const std::vector<std::string>& names, int64_t packs) {
            Json lines = Json::array();
            for (const std::string& n : names) {
                const P* p = nullptr;
                for (const P& c : catalogue)
                    if (n == c.name) p = &c;
                Json l = line(products[n], "B" + std::to_string(++invoice), packs, "20.50", p->mrp, "2027-12-31");
                l["gst_rate"] = p->gst;
                lines.push_back(l);
            }
            Json in = grn_input(sup, "INV-" + std::to_string(invoice), lines);
            in["supplier_invoice_date"] = date;
            // A terms value of 0 leaves payment_terms_days out of the input altogether.
            if (terms > 0) in["payment_terms_days"] = terms;
            std::string id = post(in).at("id");
            // The note's rows are moved to 10:30 on the supplier's invoice date. Two notes
            // therefore fall before kFrom (28 and 30 March) and one after kTo (2 July).
            retime("grns", id, stamp(date, "10:30"));
            grns.push_back(id);
            return id;
        };
        std::vector<std::string> names;
        for (const P& p : catalogue) names.push_back(p.name);
        // The first six catalogue products come from Mehta and the remaining five from Om
        // Surgicals, 400 packs each. This stocks every product before the first sale.
        receive(suppliers["Mehta Pharma Distributors"], "2025-03-28", 30,
                std::vector<std::string>(names.begin(), names.begin() + 6), 400);
        receive(suppliers["Om Surgicals"], "2025-03-30", 0, std::vector<std::string>(names.begin() + 6, names.end()),
                400);
        receive(suppliers["Karnataka Distributors"], "2025-04-20", 45,
                                  {"Paracetamol 500", "Vitamin C 500", "Sunscreen"}, 200);
        receive(suppliers["Mehta Pharma Distributors"], "2025-05-16", 0, {"Codeine syrup", "Insulin pen"}, 200);
        receive(suppliers["Om Surgicals"], "2025-06-10", 15, {"Bandage roll", "Cough syrup"}, 100);
        receive(suppliers["Mehta Pharma Distributors"], "2025-07-02", 0, {"Paracetamol 500"}, 50);

        // Sales: two or three bills a day, at moments that cycle through
        // local midnight, 05:30 and the working day.
        const char* moments[] = {"00:10", "05:25", "05:35", "09:15", "11:40", "14:05", "18:30", "21:45", "23:50"};
        const char* modes[] = {"CASH", "CARD", "UPI", "CASH", "MIXED", "CREDIT", "CASH", "COD", "UPI", "CASH"};
        const char* patients[] = {"Ravi", "ravi", "Ravi ", "  ", "Meena", "Arjun"};
        // A fixed seed makes the same store every run. Each draw advances one shared state, so
        // adding, removing or reordering any next() call changes every bill after it.
        uint32_t rng = 12345;
        auto next = [&](uint32_t n) {
            rng = rng * 1103515245u + 12345u;
            return (rng >> 16) % n;
        };
        int moment = 0;
        for (int d = 0; d < 91; ++d) {
            std::string date = day(d);
            // The master's rate and schedule change just before that day's first bill, so every
            // bill from kChangeDay on sees Codeine as 5 % and schedule X.
            if (date == kChangeDay) {
                exec("UPDATE products SET gst_rate = '5', schedule = 'X' WHERE id = '" + products["Codeine syrup"] +
                     "'");
            }
            // Two or three bills a day, about 228 in all over 91 days.
            int bills_today = 2 + static_cast<int>(next(2));
            for (int b = 0; b < bills_today; ++b) {
                Json lines = Json::array();
                bool prescription = false;
                int n_lines = 1 + static_cast<int>(next(3));
                for (int i = 0; i < n_lines; ++i) {
                    // Products are drawn with replacement, so one bill may carry the same product
                    // on several lines.
                    const P& p = catalogue[next(std::size(catalogue))];
                    Json l = bill_line(products[p.name], 1 + next(3));
                    // ISO dates compare correctly as strings, so ">=" picks every day from the
                    // change on.
                    if (p.name == std::string("Codeine syrup") && date >= kChangeDay) l["gst_rate"] = "5";
                    // The schedule is read from the master at the moment of sale. From the change
                    // day, Codeine (now X) no longer forces a prescription.
                    std::string sched = text("SELECT COALESCE(schedule, '') FROM products WHERE id = '" +
                                             products[p.name] + "'");
                    if (sched == "H" || sched == "H1") prescription = true;
                    lines.push_back(l);
                }
                std::string mode = modes[next(std::size(modes))];
                Json extra{{"bill_date", date}, {"payment_mode", mode}};
                const char* buyer[] = {"", "", "Kiran Traders", "Apollo Clinic", "Blank Gstin Co", "Ravi Kumar",
                                       "Sunita Rao"};
                std::string who = buyer[next(std::size(buyer))];
                // Credit and COD bills need a customer, so an empty pick becomes Ravi Kumar.
                if ((mode == "CREDIT" || mode == "COD") && who.empty()) who = "Ravi Kumar";
                if (!who.empty()) extra["customer_id"] = customers[who];
                // An H or H1 line always brings a prescription. Otherwise one bill in four gets
                // one. Because of short-circuiting, next(4) is drawn only when no H line forced
                // it.
                if (prescription || next(4) == 0) {
                    const char* doc[] = {"Dr. Mehta", "Dr. Iyer", "Dr. Khan"};
                    extra["doctor_id"] = doctors[doc[next(3)]];
                    extra["prescription_no"] = "RX-" + std::to_string(d) + "-" + std::to_string(b);
                    extra["prescription_date"] = date;
                    std::string patient = patients[next(std::size(patients))];
                    // A blank patient name becomes "Meena" only on bills that needed a
                    // prescription. Optional prescriptions keep the blank or differently spaced
                    // names as drawn.
                    extra["patient_name"] = is_blank(patient) && prescription ? "Meena" : patient;
                    extra["patient_address"] = "Pune";
                }
                // On about one cash bill in three, 2000 is tendered, more than any bill here comes
                // to, so change is given.
                if (mode == "CASH" && next(3) == 0) extra["payment_received"] = "2000";  // change given
                if (mode == "CREDIT" && next(2) == 0) extra["payment_received"] = "10";
                Json r = ok("create_bill", {{"input", bill_input(lines, extra)}});
                std::string id = r.at("id");
                // The bill row, its ledger rows and its stock rows all move to the chosen moment
                // of the bill's date.
                retime("bills", id, stamp(date, moments[moment++ % std::size(moments)]));
                sales.push_back(id);
            }
        }
        // A few rates stored as another program would type them.
        exec("UPDATE bill_lines SET gst_rate = '12.00' WHERE product_id = '" + products["Cough syrup"] +
             "' AND bill_id IN (SELECT id FROM bills WHERE bill_date < '2025-05-01')");

        // Cancellations, then returns of one pack of the first line, two
        // days after the sale (some after the period). Neither touches a bill
        // a receipt settles.
        for (size_t i = 7; i < sales.size(); i += 31) {
            // Every ledger and stock row naming the bill, including any written by the cancel, is
            // put at the bill's already retimed moment.
            ok("cancel_bill", {{"id", sales[i]}});
            retime("", sales[i], text("SELECT created_at FROM bills WHERE id = '" + sales[i] + "'"));
            cancelled.push_back(sales[i]);
        }
        for (size_t i = 12; i < sales.size(); i += 23) {
            // A sale that was also picked for cancelling (indices 7+31j and 12+23k can meet) is
            // not returned.
            if (std::find(cancelled.begin(), cancelled.end(), sales[i]) != cancelled.end()) continue;
            // Returns one pack of the sale's first line.
            Json lines = get(sales[i]).at("lines");
            Json r = ok("create_sales_return",
                        {{"input", {{"original_bill_id", sales[i]},
                                    {"lines", Json::array({{{"original_line_id", lines.at(0).at("id")},
                                                            {"return_pack_qty", 1}}})}}}});
            std::string id = r.at("id");
            // The return is created now and then redated two days after its sale. A sale on
            // 2025-06-29 gives a return on 2025-07-01, after kTo.
            std::string date = *days_to_iso_date(
                *iso_date_to_days(text("SELECT bill_date FROM bills WHERE id = '" + sales[i] + "'")) + 2);
            exec("UPDATE bills SET bill_date = '" + date + "' WHERE id = '" + id + "'");
            retime("bills", id, stamp(date, "12:00"));
            returns.push_back(id);
        }

        // Receipts from the credit customers; the last one cancelled.
        const std::pair<const char*, const char*> receipts_in[] = {
            {"Ravi Kumar", "150"}, {"Apollo Clinic", "75.50"}, {"Ravi Kumar", "40"}, {"Sunita Rao", "20"}};
        // Receipts fall on days 20, 39, 58 and 77, which are 21 April, 10 May, 29 May and 17 June.
        // At 17:00 local, each one's UTC day matches its local day.
        int r_day = 20;
        for (const auto& [who, amount] : receipts_in) {
            Json in{{"customer_id", customers[who]}, {"amount", amount}, {"payment_mode", "CASH"},
                    {"receipt_date", day(r_day)}};
            std::string id = ok("create_receipt", {{"input", in}}).at("id");
            retime("receipts", id, stamp(day(r_day), "17:00"));
            receipts.push_back(id);
            r_day += 19;
        }
        // The last receipt is Sunita Rao's 20.
        cancelled_receipt = receipts.back();
        ok("cancel_receipt", {{"id", cancelled_receipt}});
        // After the loop r_day is 96, so only the RECEIPT_CANCEL ledger rows move, to 2025-07-06
        // 10:00, after the period. The receipt itself stays on 17 June.
        retime("", cancelled_receipt, stamp(day(r_day), "10:00"), "RECEIPT_CANCEL");

        // Supplier payments: cash (one at 00:15 local, the UTC day before),
        // bank, and a cash payment cancelled on a later day.
        struct Pay {
            const char* supplier;
            const char* amount;
            const char* mode;
            int day;
            const char* at;
        };
        // Day 10 at 00:15 local is 11 April locally but 18:45 UTC on 10 April. Day 25 at 05:25 is
        // 23:55 UTC on 25 April.
        const Pay pays[] = {{"Mehta Pharma Distributors", "5000", "CASH", 10, "00:15"},
                            {"Om Surgicals", "1250.50", "CASH", 25, "05:25"},
                            {"Karnataka Distributors", "3000", "UPI", 40, "16:00"},
                            {"Mehta Pharma Distributors", "2500.25", "CASH", 55, "19:45"},
                            {"Om Surgicals", "800", "CASH", 70, "11:00"}};
        for (const Pay& p : pays) {
            Json in{{"supplier_id", suppliers[p.supplier]}, {"amount", p.amount}, {"payment_mode", p.mode},
                    {"payment_date", day(p.day)}};
            std::string id = ok("create_payment", {{"input", in}}).at("id");
            retime("payments", id, stamp(day(p.day), p.at));
            payments.push_back(id);
        }
        // payments[3] is Mehta's 2500.25 in cash on day 55 (26 May). Its cancel rows move to day
        // 60 (31 May).
        cancelled_payment = payments[3];
        ok("cancel_payment", {{"id", cancelled_payment}});
        retime("", cancelled_payment, stamp(day(60), "10:00"), "PAYMENT_CANCEL");

        // Purchase returns by return date; the second cancelled.
        auto purchase_return = [&](const std::string& product, int64_t packs, int d) {
            // Takes the product's batch with the lowest rowid, then the goods note that brought it
            // and that note's supplier. The return goes back to whoever supplied that batch.
            std::string batch = text("SELECT id FROM batches WHERE product_id = '" + product +
                                     "' ORDER BY rowid LIMIT 1");
            std::string grn = text("SELECT grn_id FROM grn_lines WHERE batch_id = '" + batch + "'");
            std::string sup = text("SELECT supplier_id FROM grns WHERE id = '" + grn + "'");
            Json in{{"supplier_id", sup},
                    {"reason", "EXPIRY"},
                    {"return_date", day(d)},
                    {"grn_id", grn},
                    {"lines", Json::array({{{"product_id", product},
                                            {"batch_id", batch},
                                            {"pack_qty", packs},
                                            {"pack_rate", "20.50"}}})}};
            std::string id = ok("create_purchase_return", {{"input", in}}).at("id");
            retime("purchase_returns", id, stamp(day(d), "15:00"));
            purchase_returns.push_back(id);
            return id;
        };
        // The returns are dated 16 April (day 15), 4 May (day 33, cancelled on 5 May) and 20 June
        // (day 80).
        purchase_return(products["Vitamin C 500"], 5, 15);
        cancelled_purchase_return = purchase_return(products["Paracetamol 500"], 3, 33);
        ok("cancel_purchase_return", {{"id", cancelled_purchase_return}});
        retime("", cancelled_purchase_return, stamp(day(34), "09:00"), "PURCHASE_RETURN_CANCEL");
        purchase_return(products["Sunscreen"], 2, 80);
        expect_sound();
    }
};

}  // namespace tamro::testing
