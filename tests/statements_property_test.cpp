// The statements against the raw rows: after a seeded stream of random
// documents and cancellations (document_stream.h), each document moved to
// an instant around the local midnights of a few days under India time,
// every statement equals this test's own reckoning from the rows of the
// ledgers, bills and expenses, added up in plain decimal loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "document_stream.h"
#include "util/decimal.h"

namespace tamro::testing {
namespace {

// A value that is not a JSON string is handed to parse_decimal_or_zero as an empty string, so a
// null amount from a report is parsed the same way every time.
Decimal dec(const Json& j) { return parse_decimal_or_zero(j.is_string() ? j.get<std::string>() : std::string()); }
// These unwrap the results of add, sub and mul without a check; the sums in this test are taken to
// stay within what Decimal holds.
Decimal plus(Decimal a, Decimal b) { return *add(a, b); }
Decimal minus(Decimal a, Decimal b) { return *sub(a, b); }
Decimal times(Decimal a, Decimal b) { return *mul(a, b); }

// The India-time day of a UTC stamp "YYYY-MM-DDTHH:MM:...".
std::string india_day(const std::string& at) {
    // Characters 11-12 are the hour and 14-15 the minute; India is 330 minutes ahead of UTC. For
    // 18:45 that gives 1125 + 330 = 1455, at or past 1440, so the stamp's date moves on a day;
    // 18:15 gives 1425 and stays.
    int minutes = std::stoi(at.substr(11, 2)) * 60 + std::stoi(at.substr(14, 2)) + 330;
    if (minutes < 24 * 60) return at.substr(0, 10);
    // Going through day numbers carries month ends, so 2026-03-31 at 18:45 UTC becomes 2026-04-01.
    return *days_to_iso_date(*iso_date_to_days(at.substr(0, 10)) + 1);
}

// A day range, each end optional and inclusive.
struct Days {
    std::optional<std::string> from, to;
    // Plain string comparison is enough because every day here is zero-padded YYYY-MM-DD.
    bool holds(const std::string& day) const { return (!from || day >= *from) && (!to || day <= *to); }
    // A missing end is sent as JSON null, the shape the reports take in "range" or "query".
    Json json() const { return {{"from_date", from ? Json(*from) : Json()}, {"to_date", to ? Json(*to) : Json()}}; }
};

// The days cross a month end, so a next-day shift in india_day and date ranges both meet March and
// April.
const char* const kDays[] = {"2026-03-30", "2026-03-31", "2026-04-01", "2026-04-02"};

// Builds on DocumentStream for the seeded documents and for conn, exec, ok, count and branch_id.
struct StatementsProperty : DocumentStream {
    // One account_ledger row, with its UTC stamp already turned into an India day.
    struct Leg {
        std::string party_type, party_id, day;
        Decimal debit, credit;
    };
    // A customer or supplier with its opening_balance, read as a decimal.
    struct Party {
        std::string id, name;
        Decimal opening;
    };

    // The rows of a query of this branch's (?1).
    db::Stmt select(const std::string& sql) {
        // The branch id is bound as ?1, so every query here must use ?1 for its branch filter.
        auto r = db::query(conn(), sql, branch_id);
        EXPECT_TRUE(r.ok()) << sql;
        return std::move(r).value();
    }

    // Every document (reference type and id) of both ledgers to one
    // instant: a day of kDays at 06:00, 18:15 or 18:45 UTC (the last is
    // 00:15 of the next day in India).
    void spread_documents() {
        static const char* times[] = {"T06:00:00.000Z", "T18:15:00.000Z", "T18:45:00.000Z"};
        std::vector<std::pair<std::string, std::string>> docs;
        // UNION drops duplicate pairs, so a document found in both ledgers is moved once and gets
        // one instant in both.
        db::Stmt s = select("SELECT ref_type, ref_id FROM account_ledger WHERE branch_id = ?1 UNION SELECT "
                                          "ref_type, ref_id FROM stock_ledger WHERE branch_id = ?1");
        while (*s.step()) docs.push_back({s.text(0), s.text(1)});
        // The reading statement is replaced by an empty one before the updates, so no read over
        // these tables is still open while they are written.
        s = db::Stmt();
        for (const auto& [type, id] : docs) {
            // One instant per document: all its rows in both ledgers share it, so no document is
            // split across two days.
            std::string at = std::string(kDays[pick(4)]) + times[pick(3)];
            std::string which = " WHERE ref_type = '" + type + "' AND ref_id = '" + id + "'";
            // created_at is moved with at, so either stamp gives the same day.
            exec("UPDATE account_ledger SET at = '" + at + "', created_at = '" + at + "'" + which);
            exec("UPDATE stock_ledger SET at = '" + at + "'" + which);
        }
    }

    // Each row's day comes from india_day, the same day the reports should use for UTC stamps.
    std::vector<Leg> ledger() {
        std::vector<Leg> out;
        db::Stmt s = select("SELECT party_type, party_id, debit, credit, at FROM account_ledger WHERE "
                                        "branch_id = ?1");
        while (*s.step())
            out.push_back({s.text(0), s.text(1), india_day(s.text(4)), *parse_decimal(s.text(2)),
                           *parse_decimal(s.text(3))});
        return out;
    }
    // Sorted by name, then id; the trial balance rows are compared as exact JSON, so this order
    // must match the report's.
    std::vector<Party> parties(const std::string& table) {
        std::vector<Party> out;
        db::Stmt s = select("SELECT id, name, opening_balance FROM " + table + " WHERE branch_id = ?1");
        while (*s.step()) out.push_back({s.text(0), s.text(1), parse_decimal_or_zero(s.text(2))});
        std::sort(out.begin(), out.end(),
                  [](const Party& a, const Party& b) { return std::tie(a.name, a.id) < std::tie(b.name, b.id); });
        return out;
    }
    // Debits less credits of one account's rows on the days.
    static Decimal net(const std::vector<Leg>& legs, const std::string& type, const std::string& id, const Days& d) {
        Decimal n;
        for (const Leg& l : legs)
            if (l.party_type == type && l.party_id == id && d.holds(l.day)) n = plus(n, minus(l.debit, l.credit));
        return n;
    }

    // The trial balance and balance sheet as on a day (none: everything).
    void check_as_on(const std::optional<std::string>& day) {
        SCOPED_TRACE("as on " + day.value_or("-"));
        // No start day: a balance as on a day counts every row up to and including it.
        const Days upto{std::nullopt, day};
        const std::vector<Leg> legs = ledger();
        Json rows = Json::array();
        Decimal debit, credit, receivables, payables;
        // A zero balance is left out. A positive one goes to the debit column, a negative one to
        // credit as its absolute value, at two places: -40.5 becomes credit "40.50".
        auto put = [&](const char* type, const Json& id, const std::string& name, Decimal balance) {
            if (is_zero(balance)) return;
            bool dr = sign(balance) > 0;
            (dr ? debit : credit) = plus(dr ? debit : credit, abs(balance));
            rows.push_back({{"party_type", type}, {"party_id", id}, {"party_name", name},
                            {"debit", dr ? to_string_fixed(balance, 2) : "0"},
                            {"credit", dr ? "0" : to_string_fixed(abs(balance), 2)}});
        };
        for (const Party& c : parties("customers")) {
            // A customer's balance is opening plus debits less credits; a positive one is owed to
            // the shop.
            Decimal b = plus(c.opening, net(legs, "CUSTOMER", c.id, upto));
            receivables = plus(receivables, b);
            put("CUSTOMER", c.id, c.name, b);
        }
        for (const Party& s : parties("suppliers")) {
            // What the shop owes a supplier is opening less (debits less credits). It goes in as
            // -owed so that it lands on the credit side: opening 1200 with no rows puts 1200.00
            // under credit.
            Decimal owed = minus(s.opening, net(legs, "SUPPLIER", s.id, upto));
            payables = plus(payables, owed);
            put("SUPPLIER", s.id, s.name, -owed);
        }
        std::map<std::string, Decimal> nominal;
        // Cash, bank and the nominal accounts have an empty party_id.
        for (const char* t : {"CASH", "BANK", "INCOME", "PURCHASES", "EXPENSE"}) nominal[t] = net(legs, t, "", upto);
        put("CASH", nullptr, "Cash in hand", nominal["CASH"]);
        put("BANK", nullptr, "Bank balance", nominal["BANK"]);
        put("INCOME", nullptr, "Sales income", nominal["INCOME"]);
        put("PURCHASES", nullptr, "Purchases", nominal["PURCHASES"]);
        put("EXPENSE", nullptr, "Direct & indirect expenses", nominal["EXPENSE"]);
        Decimal diff = minus(debit, credit);
        if (compare(abs(diff), Decimal{1, 2}) >= 0) {
            // More debit than credit gives a credit row named capital, otherwise a debit row named
            // drawings. It is then added to that column so both totals match the report's.
            bool capital = sign(diff) > 0;
            rows.push_back({{"party_type", "DERIVED"}, {"party_id", nullptr},
                            {"party_name", capital ? "Opening balances & capital (derived)"
                                                   : "Opening balances & drawings (derived)"},
                            {"debit", capital ? "0" : to_string_fixed(abs(diff), 2)},
                            {"credit", capital ? to_string_fixed(diff, 2) : "0"}});
            (capital ? credit : debit) = plus(capital ? credit : debit, abs(diff));
        }
        Json tb = ok("report_trial_balance", {{"query", {{"as_on", day ? Json(*day) : Json()}}}});
        // A comparison of JSON text: order, keys, nulls and two-place strings must all agree.
        EXPECT_EQ(tb["rows"].dump(), rows.dump());
        EXPECT_EQ(compare(dec(tb["total_debit"]), debit), 0) << tb["total_debit"] << " vs " << debit;
        EXPECT_EQ(compare(dec(tb["total_credit"]), credit), 0) << tb["total_credit"] << " vs " << credit;
        EXPECT_EQ(join(tb, {"is_balanced", "vouchers_consistent"}), "true|true");

        // Stock: each row of a live batch on the days at its batch's rate.
        Decimal stock;
        // Only batches not deleted are counted, each stock row valued at its batch's ptr and kept
        // only if its India day falls in range.
        db::Stmt s = select("SELECT sl.qty_delta, sl.at, b.ptr FROM stock_ledger sl JOIN batches b ON "
                                        "b.id = sl.batch_id WHERE b.branch_id = ?1 AND b.deleted_at IS NULL");
        while (*s.step())
            if (upto.holds(india_day(s.text(1))))
                stock = plus(stock, times(from_int(s.i64(0)), parse_decimal_or_zero(s.text(2))));
        Json bs = ok("report_balance_sheet", {{"query", {{"as_on", day ? Json(*day) : Json()}}}});
        // The order of want follows the report's assets array: stock, cash, bank, receivables.
        Decimal assets = plus(plus(stock, nominal["CASH"]), plus(nominal["BANK"], receivables));
        const Decimal want[] = {stock, nominal["CASH"], nominal["BANK"], receivables};
        // Rounding to two places on this side means the unrounded sums only have to agree to the
        // cent.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(compare(dec(bs["assets"][i]["amount"]), round_dp(want[i], 2)), 0)
                << bs["assets"][i] << " vs " << want[i];
        EXPECT_EQ(compare(dec(bs["total_liabilities"]), round_dp(payables, 2)), 0) << bs["total_liabilities"];
        EXPECT_EQ(compare(dec(bs["total_assets"]), round_dp(assets, 2)), 0) << bs["total_assets"];
        EXPECT_EQ(compare(dec(bs["net_worth"]), round_dp(minus(assets, payables), 2)), 0) << bs["net_worth"];
    }

    void check_profit_and_loss(const Days& d) {
        SCOPED_TRACE("profit and loss " + d.json().dump());
        Decimal revenue, returns, cogs;
        // bill_date is already a day, so it is tested as it stands and not passed through
        // india_day.
        db::Stmt b = select("SELECT bill_type, bill_date, grand_total FROM bills WHERE branch_id = ?1 "
                                        "AND deleted_at IS NULL AND status = 'POSTED'");
        while (*b.step()) {
            if (!d.holds(b.text(1))) continue;
            if (b.text(0) == "SALE") revenue = plus(revenue, *parse_decimal(b.text(2)));
            if (b.text(0) == "RETURN") returns = plus(returns, *parse_decimal(b.text(2)));
        }
        // Only sale, sale-return and sale-cancel stock rows count. qty_delta -2 at ptr 10 adds 20
        // to cost, and stock coming back lowers it.
        db::Stmt s = select("SELECT sl.ref_type, sl.qty_delta, sl.at, b.ptr FROM stock_ledger sl JOIN "
                                        "batches b ON b.id = sl.batch_id WHERE sl.branch_id = ?1");
        while (*s.step()) {
            const std::string type = s.text(0);
            if (type != "SALE" && type != "SALE_RETURN" && type != "SALE_CANCEL") continue;
            if (d.holds(india_day(s.text(2))))
                cogs = minus(cogs, times(from_int(s.i64(1)), parse_decimal_or_zero(s.text(3))));
        }
        std::map<std::string, Decimal> categories;
        Decimal expenses;
        db::Stmt e = select("SELECT category, expense_date, amount FROM expenses WHERE branch_id = ?1 "
                                        "AND deleted_at IS NULL AND status = 'POSTED'");
        while (*e.step())
            if (d.holds(e.text(1))) {
                // Each category gets its own sum, alongside the overall total of expenses.
                categories[e.text(0)] = plus(categories[e.text(0)], *parse_decimal(e.text(2)));
                expenses = plus(expenses, *parse_decimal(e.text(2)));
            }
        Json p = ok("report_profit_and_loss", {{"range", d.json()}});
        // Net profit is revenue less returns, less cost of goods, less expenses.
        Decimal net = minus(minus(minus(revenue, returns), cogs), expenses);
        const std::pair<const char*, Decimal> want[] = {{"revenue", revenue},  {"sale_returns", returns},
                                                        {"cogs", cogs},        {"total_expenses", expenses},
                                                        {"net_profit", net}};
        for (const auto& [key, value] : want)
            EXPECT_EQ(compare(dec(p[key]), round_dp(value, 2)), 0) << key << " " << p[key] << " vs " << value;
        std::map<std::string, Decimal> listed;
        for (const Json& c : p["expenses_by_category"]) listed[c["category"]] = dec(c["amount"]);
        // Equal sizes, together with the loop below, mean the report lists no category this test
        // lacks and omits none it has.
        EXPECT_EQ(listed.size(), categories.size());
        for (const auto& [name, amount] : categories)
            EXPECT_EQ(compare(listed[name], round_dp(amount, 2)), 0) << name;
    }

    // One account's statement (a customer's, a supplier's or the cash or
    // bank book) over the days: brought forward, totals, closing, rows.
    void check_account(const char* command, const Json& query, const std::string& type, const std::string& id,
                       Decimal opening, bool debit_grows, const Days& d) {
        SCOPED_TRACE(std::string(command) + " " + query.dump());
        const std::vector<Leg> legs = ledger();
        Decimal before, debit, credit;
        size_t rows = 0;
        for (const Leg& l : legs) {
            if (l.party_type != type || l.party_id != id) continue;
            // Rows before the first day go into the brought-forward amount. Rows after the last
            // day are skipped.
            if (d.from && l.day < *d.from) {
                before = plus(before, debit_grows ? minus(l.debit, l.credit) : minus(l.credit, l.debit));
            } else if (d.holds(l.day)) {
                debit = plus(debit, l.debit);
                credit = plus(credit, l.credit);
                ++rows;
            }
        }
        Decimal open = plus(opening, before);
        // debit_grows picks the side. A supplier with opening 1200, credits 300 and debits 100 in
        // range closes at 1200 + 200 = 1400.
        Decimal close = plus(open, debit_grows ? minus(debit, credit) : minus(credit, debit));
        Json r = ok(command, {{"query", query}});
        // Cash and bank books name their totals total_in and total_out, the others total_debit and
        // total_credit.
        const bool book = type == "CASH" || type == "BANK";
        EXPECT_EQ(compare(dec(r["opening_balance"]), round_dp(open, 2)), 0) << r["opening_balance"] << " vs " << open;
        EXPECT_EQ(compare(dec(r["closing_balance"]), round_dp(close, 2)), 0) << r["closing_balance"] << " vs " << close;
        EXPECT_EQ(compare(dec(r[book ? "total_in" : "total_debit"]), round_dp(debit, 2)), 0);
        EXPECT_EQ(compare(dec(r[book ? "total_out" : "total_credit"]), round_dp(credit, 2)), 0);
        ASSERT_EQ(r["entries"].size(), rows);
        // The last running balance must be the same JSON value as the closing balance, formatting
        // included.
        if (rows) EXPECT_EQ(r["entries"][rows - 1]["running_balance"], r["closing_balance"]);
        for (const Json& e : r["entries"]) EXPECT_TRUE(d.holds(e["date"])) << e.dump();
    }

    void check_all() {
        check_as_on(std::nullopt);
        for (const char* day : kDays) check_as_on(day);
        std::vector<Days> ranges = {{}, {"2026-03-31", "2026-04-01"}, {"2026-04-02", std::nullopt}};
        for (const char* day : kDays) ranges.push_back({day, day});
        for (const Days& d : ranges) check_profit_and_loss(d);
        // Statements are checked only for the full range, the two-day range and the open-ended
        // one. Profit and loss also gets the single days.
        for (const Days& d : {ranges[0], ranges[1], ranges[2]}) {
            Json q = d.json();
            for (const Party& c : parties("customers")) {
                q["party_id"] = c.id;
                check_account("report_customer_ledger", q, "CUSTOMER", c.id, c.opening, true, d);
            }
            for (const Party& s : parties("suppliers")) {
                q["party_id"] = s.id;
                check_account("report_supplier_ledger", q, "SUPPLIER", s.id, s.opening, false, d);
            }
            for (const char* book : {"CASH", "BANK"}) {
                // Built afresh from d, so the party_id left in q by the loops above is not sent to
                // the cash book.
                Json b = d.json();
                b["party_type"] = book;
                // Cash and bank books have no party id and start from zero, with no opening of
                // their own.
                check_account("report_cash_book", b, book, "", Decimal{}, true, d);
            }
        }
    }
};

TEST_F(StatementsProperty, StatementsEqualTheRowsAddedUp) {
    // The program's local midnights must fall where india_day puts them.
    ScopedTz tz("Asia/Kolkata");
    for (const char* n : {"Asha Patil", "Ravi Kumar", "Meena Shah"}) customers.push_back(customer(n));
    suppliers = {supplier_id, supplier("Cipla Stockist")};
    // Non-zero openings for one customer and one supplier, so brought-forward figures include an
    // opening.
    exec("UPDATE customers SET opening_balance = '250.75' WHERE id = '" + customers[0] + "'");
    exec("UPDATE suppliers SET opening_balance = '1200' WHERE id = '" + suppliers[1] + "'");
    // The second seed's steps add to the documents of the first, because nothing is reset between
    // passes.
    for (uint32_t seed : {5u, 2026u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rng.seed(seed);
        for (int i = 0; i < 150; ++i) one_step();
        // Each pass moves every document again, including those from the earlier seed, and then
        // checks all statements.
        spread_documents();
        expect_sound();
        check_all();
        // After one failing seed the next pass is not run, since its checks would build on the
        // same wrong state.
        if (HasFailure()) return;
    }
    // The stream reached the documents the statements read.
    for (const char* t : {"receipts", "payments", "expenses", "journal_vouchers", "grns"})
        EXPECT_GT(count(std::string("SELECT COUNT(*) FROM ") + t), 0) << t;
    // Returns and cancellations must have happened, so the RETURN and SALE_CANCEL branches above
    // were reached.
    EXPECT_GT(count("SELECT COUNT(*) FROM bills WHERE bill_type = 'RETURN'"), 0);
    EXPECT_GT(count("SELECT COUNT(*) FROM bills WHERE status = 'CANCELLED'"), 0);
}

}  // namespace
}  // namespace tamro::testing
