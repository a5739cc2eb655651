// A seeded stream of random sales, purchases, returns, vouchers, cheques and
// cancellations through the commands, many of them refused on purpose
// (amounts that round to nothing, journals that do not balance once
// rounded, second cancellations, bills held by a receipt); a refused step
// must leave the store exactly as it was. The property tests run it and
// then check what they are about.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "accounts_fixture.h"

namespace tamro::testing {

// Keeps the ids each step creates, per kind, so later steps can pick among them; every random
// choice draws from rng.
struct DocumentStream : AccountsStore {
    std::mt19937 rng;
    std::vector<std::string> customers, suppliers, bills, receipts, payments, expenses, journals, cheques;

    // Uniform index from 0 to n-1, so n must be at least 1; the steps check lists that start empty
    // before picking from them.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    template <class V>
    const std::string& any(const V& v) {
        return v[pick(v.size())];
    }
    // An amount with up to three decimals, sometimes rounding to nothing.
    std::string amount(int max_rupees) {
        // Draws thousandths of a rupee, e.g. 12345 gives "12.345": the whole part, then 1000 + 345
        // = 1345 with its leading 1 dropped, which keeps leading zeros, so 7 gives "0.007".
        int paise = std::uniform_int_distribution<int>(0, max_rupees * 1000)(rng);
        // One draw in twelve uses 0 to 5 thousandths, the tiny amounts that may round away.
        if (pick(12) == 0) paise = static_cast<int>(pick(6));  // 0.000 .. 0.005
        std::string s = std::to_string(paise / 1000) + "." + std::to_string(1000 + paise % 1000).substr(1);
        return s;
    }

    // Runs the command; a refusal must leave nothing behind.
    void attempt(const std::string& name, const Json& args, std::vector<std::string>* created = nullptr) {
        // The footprint is taken before the call and compared only after a refusal.
        std::string before = book_footprint(conn());
        Reply r = call(name, args);
        if (!r.ok) {
            EXPECT_EQ(book_footprint(conn()), before) << name << " refused (" << r.value.dump() << ") left rows";
            // Allowed refusal kinds are Validation and NotFound, plus a Db error about an already
            // recorded cheque, since random cheque numbers repeat.
            const std::string kind = r.value.value("kind", "");
            const bool repeated_cheque = kind == "Db" && r.value.value("message", "").find("already recorded") !=
                                                             std::string::npos;
            EXPECT_TRUE(kind == "Validation" || kind == "NotFound" || repeated_cheque) << name << ": " << r.value.dump();
            return;
        }
        // Only replies carrying an id are kept, so later steps pick records that exist.
        if (created && r.value.is_object() && r.value.contains("id")) created->push_back(r.value.at("id"));
    }

    void one_step() {
        // Draws 0 to 13: bills and receipts each take two values, and 13 falls to the cheque
        // default. Cancels and returns run only once there is something to pick.
        switch (pick(14)) {
            case 0:
            case 1: {
                // The bill is made through credit_bill rather than attempt(), so its id is always
                // recorded.
                std::string due_total = std::to_string(50 + pick(900));
                Json b = credit_bill(any(customers), due_total, "2026-0" + std::to_string(1 + pick(9)) + "-1" +
                                                                    std::to_string(pick(10)),
                                     pick(3) == 0 ? std::to_string(pick(40)) + ".5" : "");
                bills.push_back(b.at("id"));
                break;
            }
            case 2:
            case 3:
                attempt("create_receipt",
                        {{"input", receipt_input(any(customers), amount(1500), pick(2) ? "CASH" : "upi")}}, &receipts);
                break;
            case 4:
                if (!receipts.empty()) attempt("cancel_receipt", {{"id", any(receipts)}});
                break;
            case 5:
                attempt("create_payment", {{"input", payment_input(any(suppliers), amount(2000), "BANK")}}, &payments);
                break;
            case 6:
                if (!payments.empty()) attempt("cancel_payment", {{"id", any(payments)}});
                break;
            case 7:
                attempt("create_expense", {{"input", expense_input(amount(500), "OFFICE", "CHEQUE")}}, &expenses);
                // Half the time a random earlier expense is cancelled, possibly one already
                // cancelled.
                if (!expenses.empty() && pick(2)) attempt("cancel_expense", {{"id", any(expenses)}});
                break;
            case 8: {
                std::string a = amount(300);
                Json lines = Json::array({jline("CUSTOMER", any(customers), a, nullptr),
                                          jline("SUPPLIER", any(suppliers), nullptr, pick(3) ? a : amount(300))});
                attempt("create_journal_voucher", {{"input", journal_input(lines)}}, &journals);
                break;
            }
            case 9:
                if (!journals.empty()) attempt("cancel_journal_voucher", {{"id", any(journals)}});
                break;
            case 10:
                if (!bills.empty()) attempt("cancel_bill", {{"id", any(bills)}});
                break;
            case 11:
                if (!bills.empty()) {
                    const std::string& b = any(bills);
                    // Returns one pack of the chosen bill's first line, whatever has already
                    // happened to that bill.
                    Json sale = get(b);
                    Json ret{{"original_bill_id", b},
                             {"lines", Json::array({{{"original_line_id", sale.at("lines").at(0).at("id")},
                                                     {"return_pack_qty", 1}}})}};
                    attempt("create_sales_return", {{"input", ret}});
                }
                break;
            case 12: {
                // A function-level static counter, so invoice numbers stay distinct across every
                // stream in the process; the line's second argument uses the same number.
                static int invoice = 0;
                attempt("create_grn", {{"input", grn_input(any(suppliers), "PROP-" + std::to_string(++invoice),
                                                           Json::array({line(product_id, "PG-" +
                                                                             std::to_string(invoice), 5, "20", "40")}))}});
                break;
            }
            default: {
                const bool in = pick(2);
                // Only 50 cheque numbers, so repeats occur and can be refused as already recorded.
                std::string no = std::to_string(100000 + pick(50));
                attempt("create_pdc",
                        {{"input", pdc_input(no, in ? "RECEIVED" : "ISSUED", in ? "CUSTOMER" : "SUPPLIER",
                                             in ? any(customers) : any(suppliers), amount(800))}},
                        &cheques);
                if (!cheques.empty()) {
                    // Clearing is drawn twice as often as bouncing or cancelling. The cheque is
                    // any earlier one, so repeated and conflicting marks occur.
                    const char* cmds[] = {"pdc_mark_cleared", "pdc_mark_cleared", "pdc_mark_bounced", "pdc_cancel"};
                    attempt(cmds[pick(4)], {{"id", any(cheques)}});
                }
            }
        }
    }
};

}  // namespace tamro::testing
