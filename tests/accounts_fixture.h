// A set-up store for the accounting tests: the bill store (stock, a
// supplier, customers) plus credit bills of a chosen amount and date, the
// voucher commands' inputs, a second branch whose parties and documents
// this one must not see, and the whole set of invariants (both books, the
// bills, the accounts) checked after every step.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bill_fixture.h"

namespace tamro::testing {

struct AccountsStore : BillStore {
    std::string product_id;
    std::string other_branch = "branch-elsewhere";

    void SetUp() override {
        BillStore::SetUp();
        if (HasFatalFailure()) return;
        product_id = product("Paracetamol 500", 1, "0");
        stock(product_id, "P-1", 1000, "10000", "0");
        std::string now = now_timestamp();
        exec("INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('" + other_branch +
             "', 'Elsewhere', 'ELSE', '2099-01-01T00:00:00.000Z', '2099-01-01T00:00:00.000Z')");
    }

    // A sale of one pack at `total` (no tax), on credit to `customer_id`,
    // with `received` paid at the counter.
    Json credit_bill(const std::string& customer_id, const std::string& total, const std::string& date = "",
                     const std::string& received = "") {
        Json extra{{"customer_id", customer_id}, {"payment_mode", "CREDIT"}};
        if (!date.empty()) extra["bill_date"] = date;
        if (!received.empty()) extra["payment_received"] = received;
        return bill(Json::array({bill_line(product_id, 1, {{"pack_rate", total}, {"gst_rate", "0"}})}), extra);
    }
    std::string due(const std::string& bill_id) {
        return text("SELECT credit_due FROM bills WHERE id = '" + bill_id + "'");
    }

    std::string customer_elsewhere(const std::string& name) {
        std::string id = new_id(), now = now_timestamp();
        exec("INSERT INTO customers (id, branch_id, name, created_at, updated_at) VALUES ('" + id + "', '" +
             other_branch + "', '" + name + "', '" + now + "', '" + now + "')");
        return id;
    }
    std::string supplier_elsewhere(const std::string& name) {
        std::string id = new_id(), now = now_timestamp();
        exec("INSERT INTO suppliers (id, branch_id, name, created_at, updated_at) VALUES ('" + id + "', '" +
             other_branch + "', '" + name + "', '" + now + "', '" + now + "')");
        return id;
    }
    void retire(const std::string& table, const std::string& id) {
        exec("UPDATE " + table + " SET deleted_at = '" + now_timestamp() + "' WHERE id = '" + id + "'");
    }

    static Json receipt_input(const std::string& customer, const std::string& amount,
                              const std::string& mode = "CASH") {
        return {{"customer_id", customer}, {"amount", amount}, {"payment_mode", mode}};
    }
    static Json payment_input(const std::string& supplier, const std::string& amount,
                              const std::string& mode = "CASH") {
        return {{"supplier_id", supplier}, {"amount", amount}, {"payment_mode", mode}};
    }
    static Json expense_input(const std::string& amount, const std::string& category = "RENT",
                              const std::string& mode = "CASH") {
        return {{"category", category}, {"description", "Shop rent"}, {"amount", amount}, {"payment_mode", mode}};
    }
    static Json jline(const std::string& type, const Json& party, const Json& debit, const Json& credit) {
        return {{"party_type", type}, {"party_id", party}, {"debit", debit}, {"credit", credit}};
    }
    static Json journal_input(Json lines, const std::string& narration = "Adjustment") {
        return {{"narration", narration}, {"lines", std::move(lines)}};
    }
    static Json pdc_input(const std::string& no, const std::string& direction, const std::string& party_type,
                          const std::string& party, const std::string& amount,
                          const std::string& date = "2026-05-10") {
        return {{"cheque_no", no},       {"cheque_date", date},    {"amount", amount},
                {"direction", direction}, {"party_type", party_type}, {"party_id", party}};
    }

    // Runs a command that must succeed and checks every invariant after it.
    Json step(const std::string& name, const Json& args) {
        Json r = ok(name, args);
        expect_sound();
        return r;
    }
    // The ledger rows of one document as "PARTY:D|C amount" texts in order.
    std::string legs(const std::string& ref_type, const std::string& ref_id) {
        return text("SELECT group_concat(x, ',') FROM (SELECT party_type || ':' || CASE WHEN debit <> '0' THEN 'D' || "
                    "debit ELSE 'C' || credit END AS x FROM account_ledger WHERE ref_type = '" + ref_type +
                    "' AND ref_id = '" + ref_id + "' ORDER BY created_at, id)");
    }
    std::string allocations(const std::string& receipt_id) {
        return text("SELECT group_concat(amount, ',') FROM (SELECT ra.amount FROM receipt_allocations ra JOIN bills "
                    "b ON b.id = ra.bill_id WHERE ra.receipt_id = '" + receipt_id +
                    "' ORDER BY b.bill_date, b.created_at)");
    }
};

}  // namespace tamro::testing
