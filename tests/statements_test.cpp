// Party statements and the trial balance over one small hand-built store,
// read through the commands under India time, with the expected replies
// written out whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "accounts_fixture.h"
#include "build_paths.h"
#include "db/migrations.h"
#include "domain/accounts/fy_closure.h"
#include "util/decimal.h"

namespace tamro::testing {
namespace {

struct StatementStore : AccountsStore {
    std::map<std::string, std::string> names;  // placeholder -> id or number
    std::string asha, bina, zeta, kumar;

    // Moves the ledger rows of a document (of one reference type, or all of
    // them) to one instant.
    void post_at(const std::string& ref_id, const std::string& at, const std::string& ref_type = "") {
        std::string which = "ref_id = '" + ref_id + "'" + (ref_type.empty() ? "" : " AND ref_type = '" + ref_type + "'");
        exec("UPDATE account_ledger SET at = '" + at + "', created_at = '" + at + "' WHERE " + which);
        exec("UPDATE stock_ledger SET at = '" + at + "' WHERE " + which);
    }

    void SetUp() override {
        AccountsStore::SetUp();
        if (HasFatalFailure()) return;
        asha = customer("Asha Traders", "27", "9800000001");
        bina = customer("Bina Stores");
        zeta = customer("Zeta Clinic");
        kumar = supplier("Kumar Agencies");
        exec("UPDATE customers SET opening_balance = '1000', email = 'asha@example.in' WHERE id = '" + asha + "'");
        exec("UPDATE customers SET opening_balance = '5000' WHERE id = '" + zeta + "'");
        exec("UPDATE suppliers SET opening_balance = '1000' WHERE id = '" + kumar + "'");
        retire("customers", zeta);
        post_at(text("SELECT id FROM grns WHERE supplier_id = '" + supplier_id + "'"), "2026-03-01T05:00:00.000Z");

        Json sale1 = credit_bill(asha, "800");
        Json sale2 = credit_bill(asha, "1500");
        Json rct = step("create_receipt", {{"input", receipt_input(asha, "200.50")}});
        Json l = line(product_id, "K-1", 10, "50", "10000");
        l["gst_rate"] = "0";
        Json grn = post(grn_input(kumar, "K-INV-1", Json::array({l})));
        Json pmt = step("create_payment", {{"input", payment_input(kumar, "300")}});
        post_at(sale1["id"], "2026-03-30T10:00:00.000Z");
        post_at(sale2["id"], "2026-03-31T19:00:00.000Z");  // 00:30 on 1 April in India
        post_at(rct["id"], "2026-04-02T06:00:00.000Z");
        post_at(grn["id"], "2026-04-01T04:00:00.000Z");
        post_at(pmt["id"], "2026-04-05T05:00:00.000Z");
        names = {{"asha", asha},
                 {"bina", bina},
                 {"zeta", zeta},
                 {"kumar", kumar},
                 {"mehta", supplier_id},
                 {"sale1", sale1["id"]},
                 {"sale2", sale2["id"]},
                 {"rct", rct["id"]},
                 {"grn", grn["id"]},
                 {"pmt", pmt["id"]},
                 {"sale1_no", sale1["bill_no"]},
                 {"sale2_no", sale2["bill_no"]},
                 {"rct_no", rct["receipt_no"]},
                 {"grn_no", text("SELECT grn_no FROM grns WHERE id = '" + grn["id"].get<std::string>() + "'")},
                 {"pmt_no", pmt["payment_no"]}};
    }

    // The statements of one day agree: the trial balance foots with every
    // document balanced, its derived row is the customers' opening balances
    // less the suppliers', and the balance sheet's net worth is the stock
    // plus the trial balance's capital, income, purchases and expenses.
    void expect_statements_agree(const Json& as_on) {
        Json tb = ok("report_trial_balance", {{"query", {{"as_on", as_on}}}});
        Json bs = ok("report_balance_sheet", {{"query", {{"as_on", as_on}}}});
        EXPECT_EQ(join(tb, {"is_balanced", "vouchers_consistent"}), "true|true") << as_on;
        Decimal openings = parse_decimal_or_zero(text(
            "SELECT dec_sub((SELECT dec_sum(opening_balance) FROM customers WHERE branch_id = '" + branch_id +
            "'), (SELECT dec_sum(opening_balance) FROM suppliers WHERE branch_id = '" + branch_id + "'))"));
        Decimal derived, beyond_money;
        for (const Json& r : tb["rows"]) {
            const std::string type = r["party_type"];
            Decimal net = *sub(parse_decimal_or_zero(r["credit"].get<std::string>()),
                               parse_decimal_or_zero(r["debit"].get<std::string>()));
            if (type == "DERIVED") derived = net;
            if (type == "DERIVED" || type == "INCOME" || type == "PURCHASES" || type == "EXPENSE")
                beyond_money = *add(beyond_money, net);
        }
        EXPECT_EQ(compare(derived, openings), 0) << as_on << ": " << derived << " vs " << openings;
        Decimal stock = parse_decimal_or_zero(bs["assets"][0]["amount"].get<std::string>());
        Decimal assets = parse_decimal_or_zero(bs["total_assets"].get<std::string>());
        Decimal owed = parse_decimal_or_zero(bs["total_liabilities"].get<std::string>());
        Decimal worth = parse_decimal_or_zero(bs["net_worth"].get<std::string>());
        EXPECT_EQ(compare(*sub(assets, owed), worth), 0) << as_on;
        EXPECT_EQ(compare(*add(stock, beyond_money), worth), 0) << as_on << ": " << worth;
    }

    // The two columns of every row of `sql`.
    std::vector<std::pair<std::string, std::string>> text_rows(const std::string& sql) {
        std::vector<std::pair<std::string, std::string>> out;
        auto s = db::prepare(conn(), sql);
        EXPECT_TRUE(s.ok()) << sql;
        if (!s.ok()) return out;
        while (*s->step()) out.push_back({s->text(0), s->text(1)});
        return out;
    }

    // The expected reply with each {name} replaced by its id or number.
    Json expected(std::string tmpl) {
        for (const auto& [k, v] : names) {
            std::string key = "{" + k + "}";
            for (size_t at; (at = tmpl.find(key)) != std::string::npos;) tmpl.replace(at, key.size(), v);
        }
        return Json::parse(tmpl);
    }
};

TEST_F(StatementStore, CustomerStatementRunsOnLocalDays) {
    ScopedTz tz("Asia/Kolkata");
    // The whole account: the master's opening balance, every row in order.
    EXPECT_EQ(ok("report_customer_ledger", {{"query", {{"party_id", " " + asha + " "}}}}).dump(),
              expected(R"J({"party_id":"{asha}","party_name":"Asha Traders","party_phone":"9800000001",
        "party_email":"asha@example.in","from_date":null,"to_date":null,"opening_balance":"1000",
        "closing_balance":"3099.50","total_debit":"2300","total_credit":"200.50","entries":[
        {"at":"2026-03-30T10:00:00.000Z","date":"2026-03-30","ref_type":"SALE","ref_id":"{sale1}","ref_no":"{sale1_no}",
         "debit":"800","credit":"0","running_balance":"1800","notes":"Bill {sale1_no} (credit)"},
        {"at":"2026-03-31T19:00:00.000Z","date":"2026-04-01","ref_type":"SALE","ref_id":"{sale2}","ref_no":"{sale2_no}",
         "debit":"1500","credit":"0","running_balance":"3300","notes":"Bill {sale2_no} (credit)"},
        {"at":"2026-04-02T06:00:00.000Z","date":"2026-04-02","ref_type":"RECEIPT","ref_id":"{rct}","ref_no":"{rct_no}",
         "debit":"0","credit":"200.50","running_balance":"3099.50","notes":"Receipt {rct_no} via CASH"}]})J")
                  .dump());
    // 1 April: the bill at 00:30 India time is that day's, not brought
    // forward; the brought-forward balance carries four places, shown at two.
    EXPECT_EQ(ok("report_customer_ledger", {{"query", Json::array({asha, "2026-04-01", "2026-04-01"})}}).dump(),
              expected(R"J({"party_id":"{asha}","party_name":"Asha Traders","party_phone":"9800000001",
        "party_email":"asha@example.in","from_date":"2026-04-01","to_date":"2026-04-01","opening_balance":"1800.00",
        "closing_balance":"3300.00","total_debit":"1500","total_credit":"0","entries":[
        {"at":"2026-03-31T19:00:00.000Z","date":"2026-04-01","ref_type":"SALE","ref_id":"{sale2}","ref_no":"{sale2_no}",
         "debit":"1500","credit":"0","running_balance":"3300.00","notes":"Bill {sale2_no} (credit)"}]})J")
                  .dump());
}

// The replies of the party statements and the cash and bank book, written
// row by row as the ledger is read, are pinned byte for byte in
// tests/fixtures/ledger_replies.golden (ids and document numbers as their
// {names}) over every kind of party and period: cancelled documents, a
// party with no rows, a retired one, a brought-forward balance, days before
// and after every row, a note that needs escaping. A differing text is
// written beside the test's store for a look.
TEST_F(StatementStore, LedgerRepliesKeepTheirText) {
    ScopedTz tz("Asia/Kolkata");
    Json rct = step("create_receipt", {{"input", receipt_input(asha, "75.25")}});
    post_at(rct["id"], "2026-04-03T05:00:00.000Z");
    step("cancel_receipt", {{"id", rct["id"]}});
    post_at(rct["id"], "2026-04-03T07:00:00.000Z", "RECEIPT_CANCEL");
    Json sale = credit_bill(bina, "420.10");
    post_at(sale["id"], "2026-04-02T08:00:00.000Z");
    step("cancel_bill", {{"id", sale["id"]}});
    post_at(sale["id"], "2026-04-02T09:00:00.000Z", "SALE_CANCEL");
    Json pmt = step("create_payment", {{"input", payment_input(kumar, "99.99", "UPI")}});
    post_at(pmt["id"], "2026-04-04T05:00:00.000Z");
    step("cancel_payment", {{"id", pmt["id"]}});
    post_at(pmt["id"], "2026-04-04T06:00:00.000Z", "PAYMENT_CANCEL");
    exec("UPDATE account_ledger SET notes = 'Says \"paid\" \u20b9 \t' WHERE ref_id = '" +
         rct["id"].get<std::string>() + "'");
    // Whatever the store's own set-up posted today, at one instant in order.
    exec("UPDATE account_ledger SET at = '2026-04-06T05:00:00.000Z', created_at = '2026-04-06T05:00:00.' || "
         "printf('%03d', rowid % 1000) || 'Z' WHERE at > '2026-05'");
    names["rct2"] = rct["id"];
    names["rct2_no"] = rct["receipt_no"];
    names["sale3"] = sale["id"];
    names["sale3_no"] = sale["bill_no"];
    names["pmt2"] = pmt["id"];
    names["pmt2_no"] = pmt["payment_no"];
    names["product"] = product_id;
    names["branch"] = branch_id;
    // The set-up's own documents and numbers, named in the ledger's order.
    int n = 0;
    for (const auto& [kind, value] : text_rows(
             "SELECT 'doc', ref_id FROM account_ledger WHERE ref_id IS NOT NULL GROUP BY ref_id ORDER BY MIN(rowid), "
             "ref_id"))
        if (std::none_of(names.begin(), names.end(), [&](const auto& x) { return x.second == value; }))
            names[kind + std::to_string(++n)] = value;
    for (const auto& [kind, value] : text_rows(
             "SELECT 'no', bill_no FROM bills UNION ALL SELECT 'no', grn_no FROM grns UNION ALL SELECT 'no', "
             "receipt_no FROM receipts UNION ALL SELECT 'no', payment_no FROM payments ORDER BY 2"))
        if (std::none_of(names.begin(), names.end(), [&](const auto& x) { return x.second == value; }))
            names[kind + std::to_string(++n)] = value;

    struct Case {
        const char* command;
        Json query;
    };
    const std::vector<Case> cases = {
        {"report_customer_ledger", {{"party_id", asha}}},
        {"report_customer_ledger", {{"party_id", asha}, {"from_date", "2026-04-01"}, {"to_date", "2026-04-03"}}},
        {"report_customer_ledger", {{"party_id", asha}, {"from_date", "2026-04-02"}}},
        {"report_customer_ledger", {{"party_id", asha}, {"to_date", "2026-03-31"}}},
        {"report_customer_ledger", {{"party_id", asha}, {"from_date", "2027-01-01"}, {"to_date", "2027-01-31"}}},
        {"report_customer_ledger", {{"party_id", bina}}},
        {"report_customer_ledger", {{"party_id", bina}, {"from_date", "2026-04-02"}, {"to_date", "2026-04-02"}}},
        {"report_customer_ledger", {{"party_id", zeta}}},
        {"report_supplier_ledger", {{"party_id", kumar}}},
        {"report_supplier_ledger", {{"party_id", kumar}, {"from_date", "2026-04-01"}, {"to_date", "2026-04-05"}}},
        {"report_supplier_ledger", {{"party_id", supplier_id}, {"from_date", "2026-03-01"}}},
        {"report_cash_book", {{"party_type", "CASH"}}},
        {"report_cash_book", {{"party_type", "CASH"}, {"from_date", "2026-04-02"}, {"to_date", "2026-04-04"}}},
        {"report_cash_book", {{"party_type", "BANK"}}},
    };
    // Every id and number in the text as its {name}, longest first.
    std::vector<std::pair<std::string, std::string>> by_length(names.begin(), names.end());
    std::sort(by_length.begin(), by_length.end(),
              [](const auto& x, const auto& y) { return x.second.size() > y.second.size(); });
    auto named = [&](std::string text) {
        for (const auto& [name, value] : by_length) {
            if (value.empty()) continue;
            const std::string mark = "{" + name + "}";
            for (size_t at = 0; (at = text.find(value, at)) != std::string::npos; at += mark.size())
                text.replace(at, value.size(), mark);
        }
        return text;
    };
    std::string got;
    for (const Case& c : cases)
        got += "== " + std::string(c.command) + " " + named(c.query.dump()) + "\n" +
               named(reply_text(call(c.command, {{"query", c.query}}))) + "\n";
    const std::string golden = std::string(TAMRO_SOURCE_DIR) + "/tests/fixtures/ledger_replies.golden";
    const std::string want = std::filesystem::exists(golden) ? read_file(golden) : "";
    if (got != want) {
        const std::filesystem::path out = dir.path / "ledger_replies.golden";
        std::ofstream(out, std::ios::binary) << got;
        ADD_FAILURE() << "the replies differ from " << golden << "; this run's are in " << out;
    }
}

TEST_F(StatementStore, SupplierStatementAndItsBounds) {
    ScopedTz tz("Asia/Kolkata");
    Json s = ok("report_supplier_ledger", {{"query", {{"party_id", kumar}, {"from_date", "2026-04-01"}}}});
    EXPECT_EQ(s.dump(), expected(R"J({"party_id":"{kumar}","party_name":"Kumar Agencies","party_phone":null,
        "party_email":null,"from_date":"2026-04-01","to_date":null,"opening_balance":"1000.00",
        "closing_balance":"1200.00","total_debit":"300","total_credit":"500","entries":[
        {"at":"2026-04-01T04:00:00.000Z","date":"2026-04-01","ref_type":"GRN","ref_id":"{grn}","ref_no":"{grn_no}",
         "debit":"0","credit":"500","running_balance":"1500.00","notes":"GRN {grn_no}"},
        {"at":"2026-04-05T05:00:00.000Z","date":"2026-04-05","ref_type":"PAYMENT","ref_id":"{pmt}","ref_no":"{pmt_no}",
         "debit":"300","credit":"0","running_balance":"1200.00","notes":"Payment {pmt_no} via CASH"}]})J")
                            .dump());

    struct Case {
        Json query;
        const char* opening;
        const char* closing;
        size_t entries;
    } cases[] = {
        {{kumar, nullptr, "2026-03-31"}, "1000", "1000", 0},           // before anything
        {{kumar, "2026-04-02", "2026-04-05"}, "1500.00", "1200.00", 1},  // the payment only
        {{kumar, "2026-04-06", "2026-04-01"}, "1200.00", "1200.00", 0},  // reversed: nothing listed
        {{kumar, "  ", ""}, "1000", "1200", 2},                         // blank bounds are none
    };
    for (const Case& c : cases) {
        Json r = ok("report_supplier_ledger", {{"query", c.query}});
        EXPECT_EQ(join(r, {"opening_balance", "closing_balance"}), std::string(c.opening) + "|" + c.closing)
            << c.query.dump();
        EXPECT_EQ(r["entries"].size(), c.entries) << c.query.dump();
    }
    // A receipt whose voucher row is gone keeps its line, without a number.
    exec("DELETE FROM receipt_allocations");
    exec("DELETE FROM receipts");
    Json a = ok("report_customer_ledger", {{"query", {{"party_id", asha}}}});
    EXPECT_EQ(a["entries"][2]["ref_no"], nullptr);
    EXPECT_EQ(a["closing_balance"], "3099.50");
}

TEST_F(StatementStore, PartyStatementRefusals) {
    struct Case {
        const char* command;
        Json args;
        const char* message;
    } cases[] = {
        {"report_customer_ledger", {{"query", {{"party_id", "  "}}}}, "validation: Customer is required"},
        {"report_supplier_ledger", {{"query", {{"party_id", ""}}}}, "validation: Supplier is required"},
        {"report_customer_ledger", {{"query", {{"party_id", "nobody"}}}}, "not found: Customer not found"},
        {"report_customer_ledger", {{"query", {{"party_id", "$kumar"}}}}, "not found: Customer not found"},
        {"report_supplier_ledger", {{"query", {{"party_id", "$asha"}}}}, "not found: Supplier not found"},
        {"report_customer_ledger", {{"query", {{"party_id", "$elsewhere"}}}}, "not found: Customer not found"},
        {"report_customer_ledger", {{"query", {{"party_id", "$asha"}, {"from_date", "2026-02-30"}}}},
         "validation: From date must be a date written YYYY-MM-DD"},
        {"report_customer_ledger", {{"query", {{"party_id", "$asha"}, {"to_date", "1/4/2026"}}}},
         "validation: To date must be a date written YYYY-MM-DD"},
    };
    std::string elsewhere = customer_elsewhere("Far Away");
    for (Case& c : cases) {
        std::string& id = c.args["query"]["party_id"].get_ref<std::string&>();
        if (id == "$kumar") id = kumar;
        if (id == "$asha") id = asha;
        if (id == "$elsewhere") id = elsewhere;
        EXPECT_EQ(fail(c.command, c.args), c.message) << c.args.dump();
    }
    // The decoder's refusals name the record.
    EXPECT_NE(fail("report_customer_ledger", {{"query", 7}}).find("struct LedgerQuery"), std::string::npos);
    EXPECT_NE(fail("report_customer_ledger", {{"query", {{"from_date", "2026-04-01"}}}}).find("party_id"),
              std::string::npos);
    EXPECT_NE(fail("report_customer_ledger", Json::object()).find("query"), std::string::npos);
}

TEST_F(StatementStore, TrialBalanceOnLocalDaysWithRetiredParties) {
    ScopedTz tz("Asia/Kolkata");
    // The retired clinic still owes its opening balance: it keeps its row.
    EXPECT_EQ(ok("report_trial_balance", {{"query", nullptr}}).dump(), expected(R"J({"as_on":null,"rows":[
        {"party_type":"CUSTOMER","party_id":"{asha}","party_name":"Asha Traders","debit":"3099.50","credit":"0"},
        {"party_type":"CUSTOMER","party_id":"{zeta}","party_name":"Zeta Clinic","debit":"5000.00","credit":"0"},
        {"party_type":"SUPPLIER","party_id":"{kumar}","party_name":"Kumar Agencies","debit":"0","credit":"1200.00"},
        {"party_type":"SUPPLIER","party_id":"{mehta}","party_name":"Mehta Pharma Distributors","debit":"0","credit":"50000.00"},
        {"party_type":"CASH","party_id":null,"party_name":"Cash in hand","debit":"0","credit":"99.50"},
        {"party_type":"INCOME","party_id":null,"party_name":"Sales income","debit":"0","credit":"2300.00"},
        {"party_type":"PURCHASES","party_id":null,"party_name":"Purchases","debit":"50500.00","credit":"0"},
        {"party_type":"DERIVED","party_id":null,"party_name":"Opening balances & capital (derived)","debit":"0","credit":"5000.00"}],
        "total_debit":"58599.50","total_credit":"58599.50","is_balanced":true,"vouchers_consistent":true,
        "inconsistent_vouchers":[]})J")
                                                                              .dump());
    // As on 31 March India time: the bill at 00:30 on 1 April is left out.
    EXPECT_EQ(ok("report_trial_balance", {{"query", Json::array({" 2026-03-31 "})}}).dump(),
              expected(R"J({"as_on":"2026-03-31","rows":[
        {"party_type":"CUSTOMER","party_id":"{asha}","party_name":"Asha Traders","debit":"1800.00","credit":"0"},
        {"party_type":"CUSTOMER","party_id":"{zeta}","party_name":"Zeta Clinic","debit":"5000.00","credit":"0"},
        {"party_type":"SUPPLIER","party_id":"{kumar}","party_name":"Kumar Agencies","debit":"0","credit":"1000.00"},
        {"party_type":"SUPPLIER","party_id":"{mehta}","party_name":"Mehta Pharma Distributors","debit":"0","credit":"50000.00"},
        {"party_type":"INCOME","party_id":null,"party_name":"Sales income","debit":"0","credit":"800.00"},
        {"party_type":"PURCHASES","party_id":null,"party_name":"Purchases","debit":"50000.00","credit":"0"},
        {"party_type":"DERIVED","party_id":null,"party_name":"Opening balances & capital (derived)","debit":"0","credit":"5000.00"}],
        "total_debit":"56800.00","total_credit":"56800.00","is_balanced":true,"vouchers_consistent":true,
        "inconsistent_vouchers":[]})J")
                  .dump());
    for (const Json& day : {Json(nullptr), Json("2026-03-29"), Json("2026-03-31"), Json("2026-04-01"),
                            Json("2026-04-04")})
        expect_statements_agree(day);
    // Under UTC the same bill is 31 March's.
    {
        ScopedTz utc("UTC");
        Json r = ok("report_trial_balance", {{"query", {{"as_on", "2026-03-31"}}}});
        EXPECT_EQ(join(r["rows"][0], {"party_name", "debit"}), "Asha Traders|3300.00");
    }
    // A receipt's cash leg without its customer leg is reported.
    exec("INSERT INTO account_ledger (id, branch_id, party_type, ref_type, ref_id, debit, credit, at, notes, "
         "created_at) VALUES ('x1', '" + branch_id + "', 'CASH', 'RECEIPT', 'lonely', '10', '0', "
         "'2026-04-03T00:00:00.000Z', 'half', '2026-04-03T00:00:00.000Z')");
    Json r = ok("report_trial_balance", Json::object());
    EXPECT_EQ(join(r, {"total_debit", "total_credit", "is_balanced", "vouchers_consistent"}),
              "58599.50|58599.50|true|false");
    EXPECT_EQ(r["inconsistent_vouchers"], Json::array({"RECEIPT lonely"}));
}

// The probe keeps up with rows added after its first look: a half
// document shows until its other leg arrives; a document whose legs were
// written on two days is out of balance only on the first; a document
// without an id fails the report instead of being listed without a name.
TEST_F(StatementStore, VoucherProbeFollowsTheBook) {
    ScopedTz tz("Asia/Kolkata");
    auto leg = [&](const std::string& id, const std::string& ref_id, const char* party, const char* debit,
                   const char* credit, const char* at) {
        exec("INSERT INTO account_ledger (id, branch_id, party_type, ref_type, ref_id, debit, credit, at, "
             "created_at) VALUES ('" + id + "', '" + branch_id + "', '" + party + "', 'JOURNAL', " + ref_id + ", '" +
             debit + "', '" + credit + "', '" + at + "', '" + at + "')");
    };
    auto probe = [&](const Json& as_on) {
        return ok("report_trial_balance", {{"query", {{"as_on", as_on}}}})["inconsistent_vouchers"].dump();
    };
    EXPECT_EQ(probe(nullptr), "[]");
    leg("h1", "'half'", "CASH", "25", "0", "2026-04-03T05:00:00.000Z");
    EXPECT_EQ(probe(nullptr), R"(["JOURNAL half"])");
    EXPECT_EQ(probe("2026-04-02"), "[]");
    leg("h2", "'half'", "BANK", "0", "25", "2026-04-03T06:00:00.000Z");
    EXPECT_EQ(probe(nullptr), "[]");
    // Legs on 3 and 4 April (India time: 4 April 00:10 is 3 April 18:40 UTC).
    leg("s1", "'split'", "CASH", "40", "0", "2026-04-03T05:00:00.000Z");
    leg("s2", "'split'", "BANK", "0", "40", "2026-04-03T18:40:00.000Z");
    struct Case {
        Json as_on;
        const char* listed;
    } cases[] = {{nullptr, "[]"}, {"2026-04-02", "[]"}, {"2026-04-03", R"(["JOURNAL split"])"}, {"2026-04-04", "[]"}};
    for (const Case& c : cases) EXPECT_EQ(probe(c.as_on), c.listed) << c.as_on;
    // A new start of the app finds the same by its first full look.
    app.reset();
    app = std::move(setup_app(data_dir(), Transport::Call).app);
    ASSERT_TRUE(app);
    for (const Case& c : cases) EXPECT_EQ(probe(c.as_on), c.listed) << "reopened " << c.as_on;
    leg("n1", "NULL", "CASH", "5", "0", "2026-04-03T05:00:00.000Z");
    EXPECT_EQ(fail("report_trial_balance", Json::object()), "database error: Invalid column type Null at index: 1");
    EXPECT_EQ(probe("2026-04-02"), "[]");
}

// Rows posted after a statement has read the book are counted by the next
// one, whichever side of a month's middle its day falls on.
TEST_F(StatementStore, KeptSumsFollowNewRows) {
    ScopedTz tz("Asia/Kolkata");
    auto cash_on = [&](const Json& as_on) {
        Json tb = ok("report_trial_balance", {{"query", {{"as_on", as_on}}}});
        for (const Json& r : tb["rows"])
            if (r["party_type"] == "CASH")
                return *sub(parse_decimal_or_zero(r["debit"].get<std::string>()),
                            parse_decimal_or_zero(r["credit"].get<std::string>()));
        return Decimal{};
    };
    auto opening_from = [&](const char* day) {
        Json b = ok("report_cash_book", {{"query", {{"party_type", "CASH"}, {"from_date", day}}}});
        return parse_decimal_or_zero(b["opening_balance"].get<std::string>());
    };
    struct Case {
        Json as_on;
        const char* added;  // of the rows below, the cash up to the day
    } cases[] = {{"2026-04-05", "0"},   {"2026-04-12", "100"}, {"2026-04-25", "107.25"},
                 {"2026-05-01", "107.25"}, {"2026-05-03", "137.25"}, {nullptr, "137.25"}};
    std::vector<Decimal> before;
    for (const Case& c : cases) before.push_back(cash_on(c.as_on));
    const Decimal opening_before = opening_from("2026-04-21");
    int n = 0;
    for (auto [amount, at] : {std::pair{"100", "2026-04-10T05:00:00.000Z"}, {"7.25", "2026-04-20T05:00:00.000Z"},
                              {"30", "2026-05-02T05:00:00.000Z"}}) {
        std::string ref = "'kept" + std::to_string(++n) + "'";
        for (auto [party, debit, credit] : {std::tuple{"CASH", amount, "0"}, {"INCOME", "0", amount}})
            exec(std::string("INSERT INTO account_ledger (id, branch_id, party_type, ref_type, ref_id, debit, "
                             "credit, at, created_at) VALUES (") + "'" + party + std::to_string(n) + "', '" +
                 branch_id + "', '" + party + "', 'JOURNAL', " + ref + ", '" + debit + "', '" + credit + "', '" +
                 at + "', '" + at + "')");
    }
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(*sub(cash_on(cases[i].as_on), before[i]), *parse_decimal(cases[i].added)) << cases[i].as_on;
    EXPECT_EQ(*sub(opening_from("2026-04-21"), opening_before), *parse_decimal("107.25"));
}

TEST_F(StatementStore, TrialBalanceRefusals) {
    EXPECT_EQ(fail("report_trial_balance", {{"query", {{"as_on", "31-03-2026"}}}}),
              "validation: As on date must be a date written YYYY-MM-DD");
    EXPECT_EQ(ok("report_trial_balance", {{"query", {{"as_on", "   "}}}})["as_on"], nullptr);
    EXPECT_NE(fail("report_trial_balance", {{"query", "2026-03-31"}}).find("struct TrialBalanceQuery"),
              std::string::npos);
}

TEST_F(StatementStore, CashAndBankBooks) {
    ScopedTz tz("Asia/Kolkata");
    Json cash = bill(Json::array({bill_line(product_id, 1, {{"pack_rate", "250"}, {"gst_rate", "0"}})}),
                     {{"payment_mode", "CASH"}});
    step("cancel_bill", {{"id", cash["id"]}});
    Json exp = step("create_expense", {{"input", expense_input("120", "RENT", "CARD")}});
    Json jv = step("create_journal_voucher",
                   {{"input", journal_input(Json::array({jline("CASH", nullptr, "50", "0"),
                                                          jline("CUSTOMER", asha, "0", "50")}))}});
    post_at(cash["id"], "2026-04-01T18:45:00.000Z", "SALE");  // 00:15 on 2 April in India
    post_at(cash["id"], "2026-04-02T07:00:00.000Z", "SALE_CANCEL");
    post_at(exp["id"], "2026-04-03T05:00:00.000Z");
    post_at(jv["id"], "2026-04-04T05:00:00.000Z");
    names["cash"] = cash["id"];
    names["cash_no"] = cash["bill_no"];
    names["exp"] = exp["id"];
    names["exp_no"] = exp["voucher_no"];
    names["jv"] = jv["id"];
    names["jv_no"] = jv["voucher_no"];

    // A sale and its cancellation carry the bill's number, the journal none;
    // the sale at 00:15 is 2 April's, the payment on 5 April is after the book.
    EXPECT_EQ(ok("report_cash_book", {{"query", {{"party_type", " cash "}, {"from_date", "2026-04-02"},
                                                 {"to_date", "2026-04-04"}}}})
                  .dump(),
              expected(R"J({"party_type":"CASH","from_date":"2026-04-02","to_date":"2026-04-04",
        "opening_balance":"0.00","total_in":"500.50","total_out":"250","closing_balance":"250.50","entries":[
        {"at":"2026-04-01T18:45:00.000Z","date":"2026-04-02","ref_type":"SALE","ref_id":"{cash}","ref_no":"{cash_no}",
         "debit":"250","credit":"0","running_balance":"250.00","notes":"Bill {cash_no} paid via CASH"},
        {"at":"2026-04-02T06:00:00.000Z","date":"2026-04-02","ref_type":"RECEIPT","ref_id":"{rct}","ref_no":"{rct_no}",
         "debit":"200.50","credit":"0","running_balance":"450.50","notes":"Receipt {rct_no} from customer"},
        {"at":"2026-04-02T07:00:00.000Z","date":"2026-04-02","ref_type":"SALE_CANCEL","ref_id":"{cash}","ref_no":"{cash_no}",
         "debit":"0","credit":"250","running_balance":"200.50","notes":"Bill {cash_no} CANCELLED"},
        {"at":"2026-04-04T05:00:00.000Z","date":"2026-04-04","ref_type":"JOURNAL","ref_id":"{jv}","ref_no":null,
         "debit":"50","credit":"0","running_balance":"250.50","notes":"Adjustment"}]})J")
                  .dump());
    // The bank book: the card expense with its voucher number; no from date,
    // no brought-forward balance.
    EXPECT_EQ(ok("report_cash_book", {{"query", Json::array({"Bank", nullptr, ""})}}).dump(),
              expected(R"J({"party_type":"BANK","from_date":null,"to_date":null,"opening_balance":"0",
        "total_in":"0","total_out":"120","closing_balance":"-120","entries":[
        {"at":"2026-04-03T05:00:00.000Z","date":"2026-04-03","ref_type":"EXPENSE","ref_id":"{exp}","ref_no":"{exp_no}",
         "debit":"0","credit":"120","running_balance":"-120","notes":"Expense {exp_no}: Shop rent"}]})J")
                  .dump());
    // From 3 April the cash book brings forward what came before.
    Json later = ok("report_cash_book", {{"query", {{"party_type", "CASH"}, {"from_date", "2026-04-03"}}}});
    EXPECT_EQ(join(later, {"opening_balance", "total_in", "total_out", "closing_balance"}),
              "200.50|50|300|-49.50");

    struct Case {
        Json query;
        const char* message;
    } cases[] = {
        {{{"party_type", "CUSTOMER"}}, "validation: party_type must be CASH or BANK"},
        {{{"party_type", "  "}}, "validation: party_type must be CASH or BANK"},
        {{{"party_type", "CASH"}, {"from_date", "2026-4-1"}}, "validation: From date must be a date written YYYY-MM-DD"},
        {{{"party_type", "BANK"}, {"to_date", "tomorrow"}}, "validation: To date must be a date written YYYY-MM-DD"},
    };
    for (const Case& c : cases) EXPECT_EQ(fail("report_cash_book", {{"query", c.query}}), c.message) << c.query.dump();
    EXPECT_NE(fail("report_cash_book", {{"query", 5}}).find("struct CashBookQuery"), std::string::npos);
    EXPECT_NE(fail("report_cash_book", {{"query", {{"from_date", "2026-04-01"}}}}).find("party_type"),
              std::string::npos);
}

TEST_F(StatementStore, ProfitAndLossAtCostOnLocalDays) {
    ScopedTz tz("Asia/Kolkata");
    // Bills count by bill date, goods sold by the local day of the stock
    // movement, expenses by expense date.
    auto move = [&](const std::string& bill_id, const std::string& date, const std::string& at) {
        exec("UPDATE bills SET bill_date = '" + date + "' WHERE id = '" + bill_id + "'");
        exec("UPDATE stock_ledger SET at = '" + at + "' WHERE ref_id = '" + bill_id + "'");
    };
    move(names["sale1"], "2026-03-30", "2026-03-30T10:00:00.000Z");
    move(names["sale2"], "2026-04-01", "2026-03-31T19:00:00.000Z");  // 00:30 on 1 April in India
    Json cash = bill(Json::array({bill_line(product_id, 2, {{"pack_rate", "250"}, {"gst_rate", "0"}})}),
                     {{"payment_mode", "CASH"}});
    step("cancel_bill", {{"id", cash["id"]}});
    move(cash["id"], "2026-04-02", "2026-04-02T05:00:00.000Z");
    Json rent = step("create_expense", {{"input", expense_input("120")}});
    Json power = step("create_expense", {{"input", expense_input("300.50", "UTILITY", "CARD")}});
    Json salary = step("create_expense", {{"input", expense_input("99", "SALARY")}});
    step("cancel_expense", {{"id", salary["id"]}});
    exec("UPDATE expenses SET expense_date = '2026-04-03'");

    // The goods cost 50 a pack whatever they sold for; the cancelled bill and
    // the cancelled expense drop out.
    EXPECT_EQ(ok("report_profit_and_loss", {{"range", {{"from_date", "2026-04-01"}, {"to_date", "2026-04-30"}}}}).dump(),
              R"J({"from_date":"2026-04-01","to_date":"2026-04-30","revenue":"1500.00","sale_returns":"0.00",)J"
              R"J("net_revenue":"1500.00","cogs":"50.00","gross_profit":"1450.00","gross_margin_pct":"96.67",)J"
              R"J("total_expenses":"420.50","expenses_by_category":[{"category":"UTILITY","amount":"300.50"},)J"
              R"J({"category":"RENT","amount":"120.00"}],"net_profit":"1029.50","net_margin_pct":"68.63","lines":[)J"
              R"J({"label":"Revenue","amount":"1500.00","indent":0,"emphasis":false},)J"
              R"J({"label":"Less: Sale returns","amount":"-0.00","indent":1,"emphasis":false},)J"
              R"J({"label":"Net revenue","amount":"1500.00","indent":0,"emphasis":true},)J"
              R"J({"label":"Cost of goods sold","amount":"-50.00","indent":0,"emphasis":false},)J"
              R"J({"label":"Gross profit","amount":"1450.00","indent":0,"emphasis":true},)J"
              R"J({"label":"Utilities","amount":"-300.50","indent":1,"emphasis":false},)J"
              R"J({"label":"Rent","amount":"-120.00","indent":1,"emphasis":false},)J"
              R"J({"label":"Total operating expenses","amount":"-420.50","indent":0,"emphasis":false},)J"
              R"J({"label":"Net profit","amount":"1029.50","indent":0,"emphasis":true}]})J");

    struct Case {
        Json range;
        const char* figures;  // revenue|cogs|gross_profit|gross_margin_pct|total_expenses|net_profit
    } cases[] = {
        {{"2026-03-30", "2026-03-30"}, "800.00|50.00|750.00|93.75|0.00|750.00"},
        {{"2026-03-31", "2026-03-31"}, "0.00|0.00|0.00|0.00|0.00|0.00"},  // the 00:30 movement is 1 April's
        {nullptr, "2300.00|100.00|2200.00|95.65|420.50|1779.50"},
        {{"2026-05-01", "2026-04-01"}, "0.00|0.00|0.00|0.00|0.00|0.00"},  // reversed: nothing
    };
    for (const Case& c : cases) {
        Json r = ok("report_profit_and_loss", {{"range", c.range}});
        EXPECT_EQ(join(r, {"revenue", "cogs", "gross_profit", "gross_margin_pct", "total_expenses", "net_profit"}),
                  c.figures)
            << c.range.dump();
    }
    // Figures that cancel to the paisa make a profit of exactly zero.
    exec("UPDATE bills SET grand_total = '12402' WHERE id = '" + names["sale2"] + "'");
    exec("UPDATE stock_ledger SET cost = '10231.10' WHERE ref_id = '" + names["sale2"] + "'");
    exec("UPDATE expenses SET amount = '1870.40' WHERE id = '" + power["id"].get<std::string>() + "'");
    Json r = ok("report_profit_and_loss", {{"range", Json::array({"2026-04-01", "2026-04-30"})}});
    EXPECT_EQ(join(r, {"gross_profit", "total_expenses", "net_profit", "net_margin_pct"}),
              "2170.90|1990.40|180.50|1.46");
    exec("UPDATE expenses SET amount = '2050.90' WHERE id = '" + power["id"].get<std::string>() + "'");
    r = ok("report_profit_and_loss", {{"range", Json::array({"2026-04-01", "2026-04-30"})}});
    EXPECT_EQ(join(r, {"net_profit", "net_margin_pct"}), "0.00|0.00");
    EXPECT_EQ(r["lines"].back()["amount"], "0.00");

    EXPECT_EQ(fail("report_profit_and_loss", {{"range", {{"from_date", "2026-4-1"}}}}),
              "validation: From date must be a date written YYYY-MM-DD");
    for (const Json& bad : {Json(5), Json::array({"2026-04-01"}), Json::array({"2026-04-01", "2026-04-30", ""})})
        EXPECT_NE(fail("report_profit_and_loss", {{"range", bad}}).find("struct DateRange"), std::string::npos)
            << bad.dump();
}

TEST_F(StatementStore, BalanceSheetFromTheTrialBalanceOfTheDay) {
    ScopedTz tz("Asia/Kolkata");
    // 31 March: the second bill (00:30 on 1 April) and the April goods are
    // not in; the retired clinic still owes its 5000.
    EXPECT_EQ(ok("report_balance_sheet", {{"query", {{"as_on", "2026-03-31"}}}}).dump(),
              R"J({"as_on":"2026-03-31","assets":[{"label":"Stock in hand (at PTR)","amount":"49950.00"},)J"
              R"J({"label":"Cash in hand","amount":"0"},{"label":"Bank balance","amount":"0"},)J"
              R"J({"label":"Trade receivables (customers owe)","amount":"6800.00"}],)J"
              R"J("liabilities":[{"label":"Trade payables (we owe suppliers)","amount":"51000.00"}],)J"
              R"J("total_assets":"56750.00","total_liabilities":"51000.00","net_worth":"5750.00"})J");
    EXPECT_EQ(ok("report_balance_sheet", {{"query", nullptr}}).dump(),
              R"J({"as_on":null,"assets":[{"label":"Stock in hand (at PTR)","amount":"50400.00"},)J"
              R"J({"label":"Cash in hand","amount":"-99.50"},{"label":"Bank balance","amount":"0"},)J"
              R"J({"label":"Trade receivables (customers owe)","amount":"8099.50"}],)J"
              R"J("liabilities":[{"label":"Trade payables (we owe suppliers)","amount":"51200.00"}],)J"
              R"J("total_assets":"58400.00","total_liabilities":"51200.00","net_worth":"7200.00"})J");
    // Net worth = stock + the derived capital + income - purchases - expenses.
    Json tb = ok("report_trial_balance", {{"query", {{"as_on", "2026-03-31"}}}});
    EXPECT_EQ(join(tb["rows"].back(), {"party_type", "credit"}), "DERIVED|5000.00");

    {
        ScopedTz utc("UTC");
        expect_statements_agree("2026-03-31");
    }
    // A retired batch is worth nothing; a stock valuation that cannot be
    // done fails the report instead of showing no stock.
    exec("UPDATE batches SET deleted_at = '2026-04-01T00:00:00.000Z' WHERE batch_no = 'K-1'");
    EXPECT_EQ(ok("report_balance_sheet", {{"query", Json::array({"2026-04-30"})}})["assets"][0]["amount"],
              "49900.00");
    exec("UPDATE stock_ledger SET qty_delta = 0.5 WHERE rowid = (SELECT MIN(rowid) FROM stock_ledger)");
    EXPECT_EQ(fail("report_balance_sheet", {{"query", nullptr}}).rfind("database error: ", 0), 0u);
    exec("UPDATE stock_ledger SET qty_delta = 0.5, at = '2026-05-01T00:00:00.000Z' WHERE rowid = (SELECT "
         "MAX(rowid) FROM stock_ledger)");
    EXPECT_EQ(fail("report_balance_sheet", {{"query", {{"as_on", "2026-04-30"}}}}).rfind("database error: ", 0), 0u);

    EXPECT_EQ(fail("report_balance_sheet", {{"query", {{"as_on", "2026-02-30"}}}}),
              "validation: As on date must be a date written YYYY-MM-DD");
    EXPECT_NE(fail("report_balance_sheet", {{"query", true}}).find("struct BalanceSheetQuery"), std::string::npos);
}

// A return of the first bill's pack at 00:30 on 4 April India time: of its
// 800, the 599.50 the customer still owed comes off the account and the
// 200.50 the receipt had settled goes back in cash; the pack comes back
// into stock at its cost of 50. Each statement as on 4 April (before the
// payment of 5 April) moves by exactly that; 3 April's do not move.
TEST_F(StatementStore, SalesReturnInEveryStatement) {
    ScopedTz tz("Asia/Kolkata");
    auto statements = [&](const Json& day) {
        return std::vector<Json>{ok("report_trial_balance", {{"query", {{"as_on", day}}}}),
                                 ok("report_balance_sheet", {{"query", {{"as_on", day}}}}),
                                 ok("report_customer_ledger", {{"query", {{"party_id", asha}, {"to_date", day}}}}),
                                 ok("report_cash_book", {{"query", {{"party_type", "CASH"}, {"to_date", day}}}})};
    };
    const std::vector<Json> before = statements("2026-04-04"), third = statements("2026-04-03");
    Json sale = get(names["sale1"]);
    Json ret = step("create_sales_return",
                    {{"input", {{"original_bill_id", names["sale1"]},
                                {"lines", Json::array({{{"original_line_id", sale["lines"][0]["id"]},
                                                        {"return_pack_qty", 1}}})}}}});
    std::string ret_id = ret.contains("bill") ? ret["bill"]["id"] : ret["id"];
    names["ret"] = ret_id;
    names["ret_no"] = text("SELECT bill_no FROM bills WHERE id = '" + ret_id + "'");
    post_at(ret_id, "2026-04-03T19:00:00.000Z");
    exec("UPDATE bills SET bill_date = '2026-04-04' WHERE id = '" + ret_id + "'");
    EXPECT_EQ(legs("SALE_RETURN", ret_id), "CUSTOMER:C599.50,CASH:C200.50,INCOME:D800");

    // 3 April: nothing moved.
    EXPECT_EQ(statements("2026-04-03"), third);
    // 4 April: each statement by the return's amounts.
    const std::vector<Json> after = statements("2026-04-04");
    EXPECT_EQ(join(before[0]["rows"][0], {"party_name", "debit"}), "Asha Traders|3099.50");
    EXPECT_EQ(join(after[0]["rows"][0], {"party_name", "debit"}), "Asha Traders|2500.00");
    auto row = [](const Json& tb, const char* type) {
        for (const Json& r : tb["rows"])
            if (r["party_type"] == type) return join(r, {"debit", "credit"});
        return std::string("none");
    };
    EXPECT_EQ(row(before[0], "CASH") + "," + row(after[0], "CASH"), "200.50|0,none");
    EXPECT_EQ(row(before[0], "INCOME") + "," + row(after[0], "INCOME"), "0|2300.00,0|1500.00");
    EXPECT_EQ(join(before[0], {"total_debit", "total_credit"}), "58800.00|58800.00");
    EXPECT_EQ(join(after[0], {"total_debit", "total_credit", "is_balanced", "vouchers_consistent"}),
              "58000.00|58000.00|true|true");
    auto amounts = [](const Json& bs) {
        std::string out;
        for (const Json& a : bs["assets"]) out += a["amount"].get<std::string>() + ",";
        return out + join(bs, {"total_assets", "total_liabilities", "net_worth"});
    };
    EXPECT_EQ(amounts(before[1]), "50400.00,200.50,0,8099.50,58700.00|51500.00|7200.00");
    EXPECT_EQ(amounts(after[1]), "50450.00,0,0,7500.00,57950.00|51500.00|6450.00");
    EXPECT_EQ(after[2]["entries"].back().dump(), expected(R"J({"at":"2026-04-03T19:00:00.000Z","date":"2026-04-04",
        "ref_type":"SALE_RETURN","ref_id":"{ret}","ref_no":"{ret_no}","debit":"0","credit":"599.50",
        "running_balance":"2500.00","notes":"Return {ret_no} (refund)"})J").dump());
    EXPECT_EQ(join(after[3], {"total_out", "closing_balance"}), "200.50|0.00");
    EXPECT_EQ(join(after[3]["entries"].back(), {"date", "ref_type", "ref_no", "credit"}),
              "2026-04-04|SALE_RETURN|" + names["ret_no"] + "|200.50");
    // The day's profit and loss: the 800 returned less the pack's cost of 50
    // back in stock, the net worth's fall.
    Json pl = ok("report_profit_and_loss", {{"range", {{"from_date", "2026-04-04"}, {"to_date", "2026-04-04"}}}});
    EXPECT_EQ(join(pl, {"revenue", "sale_returns", "net_revenue", "cogs", "gross_profit", "net_profit"}),
              "0.00|800.00|-800.00|-50.00|-750.00|-750.00");
    EXPECT_EQ(pl["lines"][1]["amount"], "-800.00");
    EXPECT_EQ(ok("report_profit_and_loss", {{"range", {{"from_date", "2026-04-03"}, {"to_date", "2026-04-03"}}}})
                  ["sale_returns"],
              "0.00");
}

TEST_F(StatementStore, YearClosureSnapshotsTheNamedYear) {
    ScopedTz tz("Asia/Kolkata");
    exec("UPDATE bills SET bill_date = '2026-03-30' WHERE id = '" + names["sale1"] + "'");
    exec("UPDATE bills SET bill_date = '2026-04-01' WHERE id = '" + names["sale2"] + "'");
    // 2025-26 with the year from April: the first bill's profit and the
    // balance sheet at the end of 31 March, not what came after.
    Json c = ok("create_fy_closure", {{"input", {{"fy_label", " 2025-26 "}, {"notes", "  "}}}});
    EXPECT_EQ(join(c, {"branch_id", "fy_label", "closed_by", "notes"}), branch_id + "|2025-26|null|null");
    EXPECT_EQ(c["closed_at"], c["created_at"]);
    EXPECT_EQ(c["snapshot_json"].get<std::string>(),
              R"J({"balance_sheet":{"as_on":"2026-03-31","assets":[{"amount":"49950.00","label":"Stock in hand (at PTR)"},)J"
              R"J({"amount":"0","label":"Cash in hand"},{"amount":"0","label":"Bank balance"},)J"
              R"J({"amount":"6800.00","label":"Trade receivables (customers owe)"}],"liabilities":[{"amount":"51000.00",)J"
              R"J("label":"Trade payables (we owe suppliers)"}],"net_worth":"5750.00","total_assets":"56750.00",)J"
              R"J("total_liabilities":"51000.00"},"fy_label":"2025-26","profit_and_loss":{"cogs":"50.00",)J"
              R"J("expenses_by_category":[],"from_date":"2025-04-01","gross_margin_pct":"93.75","gross_profit":"750.00",)J"
              R"J("lines":[{"amount":"800.00","emphasis":false,"indent":0,"label":"Revenue"},)J"
              R"J({"amount":"-0.00","emphasis":false,"indent":1,"label":"Less: Sale returns"},)J"
              R"J({"amount":"800.00","emphasis":true,"indent":0,"label":"Net revenue"},)J"
              R"J({"amount":"-50.00","emphasis":false,"indent":0,"label":"Cost of goods sold"},)J"
              R"J({"amount":"750.00","emphasis":true,"indent":0,"label":"Gross profit"},)J"
              R"J({"amount":"-0.00","emphasis":false,"indent":0,"label":"Total operating expenses"},)J"
              R"J({"amount":"750.00","emphasis":true,"indent":0,"label":"Net profit"}],"net_margin_pct":"93.75",)J"
              R"J("net_profit":"750.00","net_revenue":"800.00","revenue":"800.00","sale_returns":"0.00",)J"
              R"J("to_date":"2026-03-31","total_expenses":"0.00"}})J");

    // A year from January: 2024-25 is the calendar year 2024 (the stock
    // received in it is the store's first entry).
    post_at(text("SELECT id FROM grns WHERE supplier_id = '" + supplier_id + "'"), "2024-06-01T05:00:00.000Z");
    exec("UPDATE branches SET fy_start_month = 1");
    Json jan = ok("create_fy_closure", {{"input", Json::array({"2024-25", "calendar"})}});
    Json snap = Json::parse(jan["snapshot_json"].get<std::string>());
    EXPECT_EQ(join(snap["profit_and_loss"], {"from_date", "to_date", "revenue"}), "2024-01-01|2024-12-31|0.00");
    EXPECT_EQ(snap["balance_sheet"]["as_on"], "2024-12-31");
    EXPECT_EQ(jan["notes"], "calendar");

    struct Case {
        Json input;
        std::string message;
    } cases[] = {
        {{{"fy_label", "   "}}, "validation: FY label is required (e.g. 2025-26)"},
        {{{"fy_label", "2025-27"}}, "validation: FY label must look like 2025-26"},
        {{{"fy_label", "2025/26"}}, "validation: FY label must look like 2025-26"},
        {{{"fy_label", "25-26"}}, "validation: FY label must look like 2025-26"},
        {{{"fy_label", "2099-2100"}}, "validation: FY label must look like 2025-26"},
        {{{"fy_label", "2025-26"}}, "validation: FY 2025-26 is already closed"},
    };
    for (const Case& k : cases) EXPECT_EQ(fail("create_fy_closure", {{"input", k.input}}), k.message) << k.input.dump();
    EXPECT_NE(fail("create_fy_closure", {{"input", 2025}}).find("struct FyClosureInput"), std::string::npos);
    Json list = ok("list_fy_closures");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(join(list[0], {"fy_label", "notes"}) + "," + join(list[1], {"fy_label", "notes"}),
              "2025-26|null,2024-25|calendar");
    EXPECT_EQ(list[0], c);
}

// A year is closed only once its last day is past: this year and a later
// one are refused, naming the year's last day, and leave no row; the year
// before this one closes. Labels are worked out from today.
TEST_F(StatementStore, AYearClosesOnlyOnceItIsOver) {
    post_at(text("SELECT id FROM grns WHERE supplier_id = '" + supplier_id + "'"), "2020-01-01T05:00:00.000Z");
    const std::string today = local_date();
    const int year = std::stoi(today.substr(0, 4)), month = std::stoi(today.substr(5, 2));
    auto label = [](int first) {
        std::string next = std::to_string((first + 1) % 100);
        return std::to_string(first) + "-" + (next.size() < 2 ? "0" : "") + next;
    };
    struct Case {
        int start_month;  // of the branch's year
        int first_year;   // of the label, from the year now running
        std::string message;  // empty: closed
    };
    const int april = month >= 4 ? year : year - 1;  // first year of the April year now running
    const std::vector<Case> cases = {
        {4, april, "validation: " + label(april) + " ends on 31/03/" + std::to_string(april + 1) +
                       "; close it after that day"},
        {4, april + 4, "validation: " + label(april + 4) + " ends on 31/03/" + std::to_string(april + 5) +
                           "; close it after that day"},
        {1, year, "validation: " + label(year) + " ends on 31/12/" + std::to_string(year) + "; close it after that day"},
        {4, april - 1, ""},
        {1, year - 1, ""},
    };
    for (const Case& k : cases) {
        exec("UPDATE branches SET fy_start_month = " + std::to_string(k.start_month));
        exec("DELETE FROM fy_closures");
        Json input = {{"fy_label", label(k.first_year)}};
        if (k.message.empty()) {
            EXPECT_EQ(ok("create_fy_closure", {{"input", input}})["fy_label"], label(k.first_year));
        } else {
            EXPECT_EQ(fail("create_fy_closure", {{"input", input}}), k.message);
            EXPECT_EQ(ok("list_fy_closures").size(), 0u) << input.dump();
        }
    }
}

// The year's last day is still inside it: on 31 March at any hour 2026-27
// is refused (a bill later that day would be missing from the snapshot),
// from 1 April it closes. Business dates are the local calendar's.
TEST_F(StatementStore, AYearClosesFromTheDayAfterItsLastDay) {
    ScopedTz tz("Asia/Kolkata");
    const FyClosureInput input{"2026-27", std::nullopt};
    auto on_last_day = close_financial_year(conn(), input, "2027-03-31");
    ASSERT_FALSE(on_last_day.ok());
    EXPECT_EQ(on_last_day.error().display(), "validation: 2026-27 ends on 31/03/2027; close it after that day");
    EXPECT_EQ(text("SELECT COUNT(*) FROM fy_closures"), "0");
    auto next_day = close_financial_year(conn(), input, "2027-04-01");
    ASSERT_TRUE(next_day.ok()) << next_day.error().display();
    EXPECT_EQ(next_day->fy_label, "2026-27");
}

// Only years that are over and by whose end something was recorded can be
// closed: the list offers them newest first, without those already closed,
// and a year before the store's first entry is refused, leaving no row.
// The fixture's first entry is stock received on 1 March 2026.
TEST_F(StatementStore, OnlyYearsWithEntriesAreOfferedAndClosed) {
    ScopedTz tz("Asia/Kolkata");
    auto offered = [&](const char* today) {
        auto r = closable_fy_labels(conn(), today);
        EXPECT_TRUE(r.ok()) << r.error().display();
        std::string out;
        for (const std::string& l : r.ok() ? *r : std::vector<std::string>{}) out += (out.empty() ? "" : ",") + l;
        return out;
    };
    EXPECT_EQ(offered("2026-12-14"), "2025-26");
    EXPECT_EQ(offered("2028-04-01"), "2027-28,2026-27,2025-26");
    EXPECT_EQ(offered("2026-03-31"), "");
    EXPECT_EQ(ok("list_closable_fy_labels"), Json::array({"2025-26"}));

    auto before = close_financial_year(conn(), FyClosureInput{"2024-25", std::nullopt}, "2026-12-14");
    ASSERT_FALSE(before.ok());
    EXPECT_EQ(before.error().display(),
              "validation: Nothing was recorded in 2024-25 or before it (it ended on 31/03/2025): there is nothing to "
              "close");
    EXPECT_EQ(text("SELECT COUNT(*) FROM fy_closures"), "0");

    ASSERT_TRUE(close_financial_year(conn(), FyClosureInput{"2026-27", std::nullopt}, "2028-04-01").ok());
    EXPECT_EQ(offered("2028-04-01"), "2027-28,2025-26");

    // With the year from January the store's first entry falls in 2026.
    exec("UPDATE branches SET fy_start_month = 1");
    EXPECT_EQ(offered("2028-04-01"), "2027-28");
}

// Repricing does not reopen a closed year: the goods a year sold keep the
// cost they had when sold, so its profit and loss reads the same to the
// byte after `set_ptr`, and the closure's snapshot is that statement. Goods
// sold after the change cost the new rate; goods taken back cost what they
// were sold at.
TEST_F(StatementStore, RepricingLeavesAClosedYearAsItWas) {
    ScopedTz tz("Asia/Kolkata");
    exec("UPDATE bills SET bill_date = '2026-03-30' WHERE id = '" + names["sale1"] + "'");
    const Json year = {{"range", {{"from_date", "2025-04-01"}, {"to_date", "2026-03-31"}}}};
    const Json before = ok("report_profit_and_loss", year);
    EXPECT_EQ(join(before, {"revenue", "cogs", "gross_profit"}), "800.00|50.00|750.00");
    Json c = ok("create_fy_closure", {{"input", {{"fy_label", "2025-26"}}}});
    auto unordered = [](const Json& j) { return nlohmann::json::parse(j.dump()); };
    EXPECT_EQ(unordered(Json::parse(c["snapshot_json"].get<std::string>())["profit_and_loss"]), unordered(before));

    ok("bulk_update_mrp_rate", {{"input", {{"product_id", product_id}, {"set_ptr", "15"}}}});
    ASSERT_EQ(text("SELECT group_concat(DISTINCT ptr) FROM batches WHERE product_id = '" + product_id +
                   "' AND deleted_at IS NULL"),
              "15");
    EXPECT_EQ(ok("report_profit_and_loss", year).dump(), before.dump());

    // Today: one pack sold at the new rate, and a pack of the first bill
    // taken back at the 50 it was sold at.
    Json sale = get(names["sale1"]);
    bill(Json::array({bill_line(product_id, 1, {{"pack_rate", "250"}, {"gst_rate", "0"}})}),
         {{"payment_mode", "CASH"}});
    step("create_sales_return",
         {{"input", {{"original_bill_id", names["sale1"]},
                     {"lines", Json::array({{{"original_line_id", sale["lines"][0]["id"]}, {"return_pack_qty", 1}}})}}}});
    const std::string today = local_date();
    EXPECT_EQ(ok("report_profit_and_loss", {{"range", {{"from_date", today}, {"to_date", today}}}})["cogs"], "-35.00");
    EXPECT_EQ(ok("report_profit_and_loss", year).dump(), before.dump());
}

// Goods sold are read from the index of stock rows by kind and time alone,
// and come to the rows added up one by one at their recorded cost (a row
// without one at its batch's rate, a retired batch's too; a cost of more
// places exactly; one that is not a number as zero), over ranges of local
// days, after bills, a cancellation, a return, a reprice and rows written
// by hand; and the same after an upgrade brings the cost into the index of
// a store that had the older one.
TEST_F(StatementStore, GoodsSoldFromTheIndexEqualTheRowsAtTheirCost) {
    ScopedTz tz("Asia/Kolkata");
    std::string strip = product("Cetirizine 10", 10, "0");
    std::string strip_batch = stock(strip, "C-1", 20);
    std::string old_batch = stock(product_id, "P-OLD", 5);
    Json cash = bill(Json::array({bill_line(product_id, 3, {{"pack_rate", "70"}, {"gst_rate", "0"}}),
                                  bill_line(strip, 2, {{"pack_rate", "40"}})}),
                     {{"payment_mode", "CASH"}});
    Json cancelled = bill(Json::array({bill_line(strip, 1, {{"pack_rate", "40"}})}), {{"payment_mode", "CASH"}});
    step("cancel_bill", {{"id", cancelled["id"]}});
    ok("bulk_update_mrp_rate", {{"input", {{"product_id", strip}, {"set_ptr", "3.3333"}}}});
    Json later = bill(Json::array({bill_line(strip, 4, {{"pack_rate", "40"}})}), {{"payment_mode", "CASH"}});
    Json ret = step("create_sales_return",
                    {{"input", {{"original_bill_id", cash["id"]},
                                {"lines", Json::array({{{"original_line_id", get(cash["id"])["lines"][1]["id"]},
                                                        {"return_pack_qty", 1}}})}}}});
    post_at(cash["id"], "2026-04-01T04:00:00.000Z");
    post_at(cancelled["id"], "2026-04-14T19:00:00.000Z");  // 00:30 on 15 April in India
    post_at(later["id"], "2026-05-02T06:00:00.000Z");
    post_at(ret["id"], "2026-05-03T06:00:00.000Z");
    exec("UPDATE stock_ledger SET cost = '3.14159' WHERE ref_id = '" + later["id"].get<std::string>() + "'");
    exec("UPDATE stock_ledger SET cost = 'n/a' WHERE ref_id = '" + names["sale2"] + "'");
    // Rows written by hand, without a cost: one of a batch that is retired
    // after.
    int n = 0;
    auto by_hand = [&](const std::string& product, const std::string& batch, const char* type, int qty,
                       const std::string& at) {
        exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, rate, at, "
             "created_at) VALUES ('hand-" + std::to_string(++n) + "', '" + branch_id + "', '" + product + "', '" +
             batch + "', '" + type + "', 'by hand', " + std::to_string(qty) + ", '1', '" + at + "', '" + at + "')");
    };
    by_hand(strip, strip_batch, "SALE", -7, "2026-04-30T18:29:59.999Z");
    by_hand(product_id, old_batch, "SALE", -2, "2026-05-10T10:00:00.000Z");
    by_hand(product_id, old_batch, "SALE_RETURN", 1, "2026-05-11T10:00:00.000Z");
    retire("batches", old_batch);
    ASSERT_EQ(count("SELECT COUNT(*) FROM stock_ledger WHERE ref_type IN ('SALE', 'SALE_RETURN', 'SALE_CANCEL') "
                    "AND cost IS NULL"),
              3);

    // Each row at its recorded cost, else at its batch's rate, added up apart.
    auto rows_at_cost = [&](const Json& range) {
        auto bound = [&](const char* key) {
            return range.contains(key) ? std::optional<std::string>(range[key].get<std::string>()) : std::nullopt;
        };
        UtcBounds span = utc_bounds_of_local_dates(bound("from_date"), bound("to_date"));
        std::string sql = "SELECT dec_sum(dec_mul(-qty_delta, dec_or_zero(COALESCE(cost, (SELECT ptr FROM batches b "
                          "WHERE b.id = stock_ledger.batch_id))))) FROM stock_ledger WHERE branch_id = '" +
                          branch_id + "' AND ref_type IN ('SALE', 'SALE_RETURN', 'SALE_CANCEL')";
        if (span.start) sql += " AND at >= '" + *span.start + "'";
        if (span.end) sql += " AND at < '" + *span.end + "'";
        return to_string_fixed(parse_decimal_or_zero(text(sql)), 2);
    };
    const Json ranges[] = {
        Json::object(),
        {{"from_date", "2026-04-01"}, {"to_date", "2026-04-30"}},
        {{"from_date", "2026-04-15"}, {"to_date", "2026-04-15"}},
        {{"from_date", "2026-05-01"}},
        {{"to_date", "2026-04-14"}},
        {{"from_date", "2026-05-03"}, {"to_date", "2026-05-31"}},
    };
    // The figures of every range, and whether each statement the report
    // runs over the stock rows reads an index alone.
    auto figures = [&](bool index_alone) {
        std::vector<std::string> out;
        for (const Json& range : ranges) {
            std::vector<std::string> sqls;
            sqlite3_trace_v2(
                conn(), SQLITE_TRACE_STMT,
                [](unsigned, void* ctx, void* stmt, void*) {
                    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
                    if (sql) static_cast<std::vector<std::string>*>(ctx)->push_back(sql);
                    sqlite3_free(sql);
                    return 0;
                },
                &sqls);
            Json r = ok("report_profit_and_loss", {{"range", range}});
            sqlite3_trace_v2(conn(), 0, nullptr, nullptr);
            EXPECT_EQ(r["cogs"], rows_at_cost(range)) << range.dump();
            out.push_back(r.dump());
            for (const std::string& sql : sqls) {
                if (sql.find("FROM stock_ledger") == std::string::npos) continue;
                std::string plan;
                auto s = db::query(conn(), "EXPLAIN QUERY PLAN " + sql);
                while (s.ok() && *s->step()) plan += s->text(3) + "\n";
                EXPECT_EQ(plan.find("USING COVERING INDEX") != std::string::npos &&
                              plan.find("SUBQUERY") == std::string::npos,
                          index_alone)
                    << sql << "\n" << plan;
            }
        }
        return out;
    };
    const std::vector<std::string> now = figures(true);
    // 50 + 0 + 150 + 100 + 50 - 50 + 7 x 3.3333 + 40 x 3.14159 - 50 + 100 - 50
    EXPECT_EQ(Json::parse(now[0])["cogs"], "449.00");

    // The store as the release before left it: the index without the cost;
    // then the upgrade that puts the cost in it.
    exec("DROP INDEX idx_stock_ledger_type_at_moves; CREATE INDEX idx_stock_ledger_type_at_moves ON "
         "stock_ledger(branch_id, ref_type, at, batch_id, qty_delta)");
    EXPECT_EQ(figures(false), now);
    const auto& all = db::program_migrations();
    auto v29 = std::find_if(all.begin(), all.end(), [](const db::Migration& m) { return m.version == 29; });
    ASSERT_NE(v29, all.end());
    exec(v29->sql);
    EXPECT_EQ(figures(true), now);
}

struct EmptyStore : CoreStore {
    std::string branch_id;
    void SetUp() override {
        CoreStore::SetUp();
        if (!HasFatalFailure()) set_up_store(branch_id);
    }
};

TEST_F(EmptyStore, ProfitAndLossOfNothing) {
    EXPECT_EQ(ok("report_profit_and_loss").dump(),
              R"J({"from_date":null,"to_date":null,"revenue":"0.00","sale_returns":"0.00","net_revenue":"0.00",)J"
              R"J("cogs":"0.00","gross_profit":"0.00","gross_margin_pct":"0.00","total_expenses":"0.00",)J"
              R"J("expenses_by_category":[],"net_profit":"0.00","net_margin_pct":"0.00","lines":[)J"
              R"J({"label":"Revenue","amount":"0.00","indent":0,"emphasis":false},)J"
              R"J({"label":"Less: Sale returns","amount":"-0.00","indent":1,"emphasis":false},)J"
              R"J({"label":"Net revenue","amount":"0.00","indent":0,"emphasis":true},)J"
              R"J({"label":"Cost of goods sold","amount":"-0.00","indent":0,"emphasis":false},)J"
              R"J({"label":"Gross profit","amount":"0.00","indent":0,"emphasis":true},)J"
              R"J({"label":"Total operating expenses","amount":"-0.00","indent":0,"emphasis":false},)J"
              R"J({"label":"Net profit","amount":"0.00","indent":0,"emphasis":true}]})J");
}

// Goods sold and a past day's stock over batches of every kind of id (the
// store's own, upper case, free text) and of every kind of rate text (up
// to four places, more places, more whole digits, signed, not a number:
// zero), and in July goods whose cost passes 10^33 (10^37 ten-thousandths).
// The figures hold whether the rates are read in one pass over the batches
// or sought batch by batch (300 idle batches later), and whatever the
// order of the batches' rows.
TEST_F(EmptyStore, GoodsAtCostOverAnyBatchIdsAndRates) {
    ScopedTz tz("UTC");
    const std::string big = "4000000000000000000";
    struct Batch {
        const char* id;
        const char* ptr;
        std::string in, sold, back;  // back: returned or cancelled
        const char* back_type;
        bool july;  // in on 15 July and all sold on 20 July, else in on 1 June
    } batches[] = {
        {"0190a0b1-0000-7000-8000-000000000001", "12.5", "10", "3", "", "", false},
        {"ffffffff-ffff-7fff-bfff-ffffffffffff", "0.3333", "10", "7", "", "", false},
        {"0190A0B1-0000-7000-8000-00000000000A", "0.33335", "10", "2", "", "", false},
        {"batch-7", "123456789012345.25", "10", "1", "", "", false},
        {"0190a0b1-0000-7000-8000-000000000004", "1234567890123456789012.5", "10", "1", "", "", false},
        {"00000000-0000-7000-8000-000000000000", "abc", "10", "4", "", "", false},
        {"b", "-2", "10", "5", "", "", false},
        {"0190a0b1-0000-7000-8000-000000000002", "+7.", "10", "2", "1", "SALE_RETURN", false},
        {"0190a0b1-0000-7000-8000-000000000003", ".5", "10", "2", "2", "SALE_CANCEL", false},
        {"0190a0b1-0000-7000-8000-00000000000b", "99999999999999.9999", big, big, "", "", true},
        {"0190a0b1-0000-7000-8000-00000000000c", "99999999999999.9999", big, big, "", "", true},
        {"0190a0b1-0000-7000-8000-00000000000d", "99999999999999.9999", big, big, "", "", true},
    };
    int n = 0;
    auto batch = [&](const std::string& id, const std::string& ptr) {
        std::string product = "p" + std::to_string(++n);
        exec("INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, conv_pack_to_base, is_active, "
             "created_at, updated_at) VALUES ('" + product + "', '" + branch_id + "', 'Product " + product +
             "', '3004', '12', 'tab', 1, 1, '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
        exec("INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, gst_rate, created_at, "
             "updated_at) VALUES ('" + id + "', '" + branch_id + "', '" + product + "', 'B', '2028-06-30', '100', '" +
             ptr + "', '12', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
        return product;
    };
    auto move = [&](const std::string& product, const std::string& id, const std::string& type,
                    const std::string& qty, const std::string& day) {
        std::string at = day + "T10:00:00.000Z";
        exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, rate, at, "
             "created_at) VALUES ('m" + std::to_string(++n) + "', '" + branch_id + "', '" + product + "', '" + id +
             "', '" + type + "', 'doc', " + qty + ", '1', '" + at + "', '" + at + "')");
    };
    for (const Batch& b : batches) {
        std::string product = batch(b.id, b.ptr);
        move(product, b.id, "OPENING", b.in, b.july ? "2026-07-15" : "2026-06-01");
        move(product, b.id, "SALE", "-" + b.sold, b.july ? "2026-07-20" : "2026-06-10");
        if (*b.back_type) move(product, b.id, b.back_type, b.back, "2026-06-11");
        if (!b.july) move(product, b.id, "SALE", "-1", "2026-07-05");  // after the day of the stock below
    }
    // Worked out apart: the sums of (sold - back) x rate and of (in - sold +
    // back) x rate, exactly, then to two places.
    Json june = {{"range", Json::array({"2026-06-01", "2026-06-30"})}};
    Json late_july = {{"range", Json::array({"2026-07-15", "2026-07-31"})}};
    Json june_end = {{"query", {{"as_on", "2026-06-30"}}}};
    for (int idle : {0, 300}) {
        for (int i = 0; i < idle; ++i) batch("idle-" + std::to_string(i), "1");
        EXPECT_EQ(ok("report_profit_and_loss", june)["cogs"], "1234568013580245801395.25") << idle << " idle batches";
        EXPECT_EQ(ok("report_profit_and_loss", late_july)["cogs"], "1199999999999999998800000000000000.00") << idle;
        EXPECT_EQ(ok("report_balance_sheet", june_end)["assets"][0]["amount"], "11111112122222212212368.92") << idle;
    }
}

TEST_F(EmptyStore, BalanceSheetOfNothing) {
    EXPECT_EQ(ok("report_balance_sheet").dump(),
              R"J({"as_on":null,"assets":[{"label":"Stock in hand (at PTR)","amount":"0.00"},)J"
              R"J({"label":"Cash in hand","amount":"0"},{"label":"Bank balance","amount":"0"},)J"
              R"J({"label":"Trade receivables (customers owe)","amount":"0"}],)J"
              R"J("liabilities":[{"label":"Trade payables (we owe suppliers)","amount":"0"}],)J"
              R"J("total_assets":"0.00","total_liabilities":"0","net_worth":"0.00"})J");
}

TEST_F(EmptyStore, TrialBalanceOfAnEmptyBook) {
    EXPECT_EQ(ok("report_trial_balance").dump(),
              R"({"as_on":null,"rows":[],"total_debit":"0","total_credit":"0","is_balanced":true,)"
              R"("vouchers_consistent":true,"inconsistent_vouchers":[]})");
}

}  // namespace
}  // namespace tamro::testing
