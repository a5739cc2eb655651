// The account sums the store keeps beside the ledger (per account and
// month, and the documents worth a look): they follow every row written,
// changed or removed, by this program or any other, and the trial balance
// and the cash book read from them give what the rows add up to.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <random>

#include "db/migrations.h"
#include "domain/accounts/ledger.h"
#include "invariants.h"
#include "lib.h"
#include "stock_fixture.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

// Amount texts as the units view reads them: ten-thousandths, or NULL when
// the text is not a plain decimal of at most eleven whole digits and four
// places (such amounts are summed from their texts).
TEST(AccountLedgerUnits, ReadsPlainDecimalsExactlyAndNothingElse) {
    struct Case {
        const char* text;
        std::optional<int64_t> units;
    };
    const Case cases[] = {
        {"12.50", 125000},  {"0", 0},          {"-0.05", -500},      {"+7.", 70000},
        {".5", 5000},       {"007.0100", 70100}, {"99999999999.9999", 999999999999999},
        {"1.23456", {}},    {"123456789012", {}}, {"abc", {}},          {"", {}},
        {"1e3", {}},        {"1.2.3", {}},     {" 5", {}},           {"-", {}},
        {".", {}},          {"+-5", {}},       {"5-", {}},
    };
    TempDir d;
    auto conn = open_database(d / "tamro.db");
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::run_migrations(*conn, d / "tamro.db").ok());
    ASSERT_TRUE(db::exec(conn->get(), "INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('b', "
                                      "'S', 'S', 't', 't')")
                    .ok());
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string id = "r" + std::to_string(n++);
        ASSERT_TRUE(db::execute(conn->get(),
                                "INSERT INTO account_ledger (id, branch_id, party_type, ref_type, ref_id, debit, "
                                "credit, at, created_at) VALUES (?1, 'b', 'CASH', 'SALE', ?1, ?2, ?2, "
                                "'2026-01-01T00:00:00.000Z', 't')",
                                id, std::string(c.text))
                        .ok());
        auto s = db::query(conn->get(),
                           "SELECT debit_units, credit_units FROM account_ledger_units WHERE row_id = (SELECT rowid "
                           "FROM account_ledger WHERE id = ?1)",
                           id);
        ASSERT_TRUE(s.ok() && *s->step());
        for (int col : {0, 1}) {
            if (c.units) EXPECT_EQ(s->i64(col), *c.units);
            else EXPECT_TRUE(s->is_null(col)) << s->i64(col);
        }
    }
    EXPECT_EQ(kept_account_sums_failures(conn->get()), "");
}

// A store written by a build without the kept sums gets them, whole, when
// it is opened: every month and every document worth a look.
TEST(AccountSumsUpgrade, FillsTheSumsOfTheRowsAlreadyThere) {
    TempDir d;
    const std::string path = d / "tamro.db";
    const auto& all = db::program_migrations();
    {
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(db::run_migrations_with(*conn, path, std::vector<db::Migration>(all.begin(), all.begin() + 22)).ok());
        ASSERT_TRUE(db::exec(conn->get(),
                             "INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('b', 'S', 'S', "
                             "'t', 't');"
                             "INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, "
                             "credit, at, created_at) VALUES "
                             "('1', 'b', 'CASH', NULL, 'SALE', 'x', '12.50', '0', '2026-01-05T10:00:00.000Z', 't'), "
                             "('2', 'b', 'INCOME', NULL, 'SALE', 'x', '0', '12.5', '2026-01-05T10:00:00.000Z', 't'), "
                             "('3', 'b', 'CASH', NULL, 'SALE', 'y', '0.005', '0', '2026-01-31T20:00:00.000Z', 't'), "
                             "('4', 'b', 'INCOME', NULL, 'SALE', 'y', '0', '0.004', '2026-01-31T20:00:00.000Z', 't'), "
                             "('5', 'b', 'CUSTOMER', 'c', 'RECEIPT', 'z', '0', '100', '2026-02-01T10:00:00.000Z', 't'), "
                             "('6', 'b', 'CASH', NULL, 'RECEIPT', 'z', '100', '0', '2026-02-02T10:00:00.000Z', 't'), "
                             "('7', 'b', 'CASH', NULL, 'GRN', 'w', 'n/a', '0', '2026-02-03T10:00:00.000Z', 't')")
                        .ok());
    }
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::run_migrations(*conn, path).ok());
    EXPECT_EQ(kept_account_sums_failures(conn->get()), "");
    auto kept = db::query_opt_text(conn->get(),
                                   "SELECT group_concat(party_type || ' ' || party_key || ' ' || month || ' ' || debit || "
                                   "'/' || credit || '/' || rows || '/' || odd, ', ') FROM (SELECT * FROM "
                                   "account_month_sums ORDER BY party_type, party_key, month)");
    ASSERT_TRUE(kept.ok() && *kept);
    EXPECT_EQ(**kept,
              "CASH  2026-01 125050/0/2/0, CASH  2026-02 1000000/0/2/1, CUSTOMER c 2026-02 0/1000000/1/0, "
              "INCOME  2026-01 0/125040/2/0");
    auto docs = db::query_opt_text(conn->get(),
                                   "SELECT group_concat(ref_type || ' ' || ref_id || ' ' || net || '/' || odd, ', ') FROM "
                                   "(SELECT * FROM account_documents_to_check ORDER BY ref_type, ref_id)");
    ASSERT_TRUE(docs.ok() && *docs);
    // y differs by a tenth of a paisa only; z was written at two instants.
    EXPECT_EQ(**docs, "GRN w 0/1, RECEIPT z 0/0");
}

// One ledger row as the test reads it back.
struct Row {
    std::string type, key, ref_type, ref_id, debit, credit, at;
};

// The accounts a row may belong to: party type and party id.
struct Account {
    const char* type;
    std::optional<std::string> id;
};

struct AccountSums : StockStore {
    std::mt19937 rng;
    std::vector<std::string> customers, suppliers;
    std::vector<Account> accounts;

    static constexpr const char* kDocTypes[] = {"SALE", "RECEIPT", "PAYMENT", "GRN", "EXPENSE", "JOURNAL"};
    // Days either side of month ends and mid-months; hours either side of
    // India's midnight (18:30 UTC).
    static constexpr const char* kDays[] = {"2026-01-30", "2026-01-31", "2026-02-01", "2026-02-15",
                                            "2026-02-16", "2026-02-28", "2026-03-01", "2026-03-31"};
    static constexpr const char* kTimes[] = {"00:05:00.000Z", "18:29:59.999Z", "18:30:00.000Z", "23:59:00.000Z"};
    // Texts a repair by hand may leave: plain, finer than the units, too
    // long, signed, not numbers at all.
    static constexpr const char* kOddTexts[] = {"12.5",  "0.00001", "abc",          "",
                                                "-3.25", "7.",      "123456789012", "99999999999.9999"};

    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }
    template <class T, size_t N>
    const T& pick(const T (&a)[N]) {
        return a[pick(N)];
    }
    std::string stamp() { return std::string(pick(kDays)) + "T" + pick(kTimes); }
    std::string doc_id() { return "doc-" + std::to_string(pick(12)); }

    // A plain decimal of 0 to 4 places, now and then 6 (an amount as
    // computed, which the units cannot carry).
    std::string amount() {
        int places = pick(8) == 0 ? 6 : static_cast<int>(pick(5));
        int64_t coef = std::uniform_int_distribution<int64_t>(0, 5000000)(rng);
        return to_string(Decimal{coef, places});
    }

    void SetUp() override {
        StockStore::SetUp();
        if (HasFatalFailure()) return;
        for (const char* n : {"Asha Patil", "Ravi Kumar"}) {
            std::string id = new_id(), now = now_timestamp();
            exec("INSERT INTO customers (id, branch_id, name, opening_balance, created_at, updated_at) VALUES ('" + id +
                 "', '" + branch_id + "', '" + n + "', '10.5', '" + now + "', '" + now + "')");
            customers.push_back(id);
        }
        suppliers = {supplier("Cipla Stockist")};
        accounts = {{"CUSTOMER", customers[0]}, {"CUSTOMER", customers[1]}, {"SUPPLIER", suppliers[0]},
                    {"CASH", {}},  {"BANK", {}}, {"INCOME", {}}, {"PURCHASES", {}}, {"EXPENSE", {}}};
    }

    // A balanced posting of two or three legs through the ledger service,
    // kept or rolled back.
    void post() {
        LedgerPosting p{branch_id, pick(kDocTypes), doc_id(), stamp(), {}};
        std::string total = amount();
        const Account& d = accounts[pick(accounts.size())];
        p.legs.push_back(debit_leg(d.type, d.id, total, "d"));
        std::string part = to_string(round_dp(parse_decimal_or_zero(total), static_cast<int>(pick(3))));
        if (compare(parse_decimal_or_zero(part), parse_decimal_or_zero(total)) > 0) part = "0";
        const Account& c1 = accounts[pick(accounts.size())];
        const Account& c2 = accounts[pick(accounts.size())];
        p.legs.push_back(credit_leg(c1.type, c1.id, part, "c"));
        p.legs.push_back(credit_leg(c2.type, c2.id, to_string(*sub(parse_decimal_or_zero(total),
                                                                    parse_decimal_or_zero(part))), "c"));
        auto tx = db::begin(conn());
        ASSERT_TRUE(tx.ok());
        Status st = post_ledger_legs(conn(), p);
        ASSERT_TRUE(st.ok()) << st.error().display();
        if (pick(6) == 0) return;  // rolled back as the transaction goes
        ASSERT_TRUE(tx->commit().ok());
    }

    // A cancellation: the mirror of a document's rows.
    void mirror() {
        const std::string type = pick(kDocTypes), id = doc_id();
        auto tx = db::begin(conn());
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(post_ledger_mirror(conn(), branch_id, type, id, type + "_CANCEL", "cancelled", stamp()).ok());
        ASSERT_TRUE(tx->commit().ok());
    }

    // A row of the ledger picked at random, by rowid; none when empty.
    std::optional<int64_t> some_row() {
        auto n = db::query_i64(conn(), "SELECT COUNT(*) FROM account_ledger");
        if (!n.ok() || *n == 0) return std::nullopt;
        auto r = db::query_i64(conn(), "SELECT rowid FROM account_ledger LIMIT 1 OFFSET ?1",
                               static_cast<int64_t>(pick(static_cast<size_t>(*n))));
        if (!r.ok()) return std::nullopt;
        return *r;
    }

    // A repair by hand: one row's amount, time, account or document
    // changed, or the row removed; by this program's connection or by
    // another program's, which knows none of this program's functions.
    void repair() {
        std::optional<int64_t> row = some_row();
        if (!row) return;
        const std::string where = " WHERE rowid = " + std::to_string(*row);
        const Account& a = accounts[pick(accounts.size())];
        std::string sql;
        switch (pick(6)) {
            case 0: sql = "UPDATE account_ledger SET debit = '" + std::string(pick(kOddTexts)) + "'" + where; break;
            case 1: sql = "UPDATE account_ledger SET credit = '" + amount() + "'" + where; break;
            case 2: sql = "UPDATE account_ledger SET at = '" + stamp() + "'" + where; break;
            case 3:
                sql = "UPDATE account_ledger SET party_type = '" + std::string(a.type) + "', party_id = " +
                      (a.id ? "'" + *a.id + "'" : std::string("NULL")) + where;
                break;
            case 4: sql = "UPDATE account_ledger SET ref_id = '" + doc_id() + "'" + where; break;
            default: sql = "DELETE FROM account_ledger" + where; break;
        }
        if (pick(2) == 0) exec(sql);
        else exec_elsewhere(sql);
    }

    // A row written by another program.
    void write_elsewhere() {
        const Account& a = accounts[pick(accounts.size())];
        const bool debit = pick(2) == 0;
        const std::string amt = pick(4) == 0 ? std::string(pick(kOddTexts)) : amount();
        const std::string at = stamp();
        exec_elsewhere("INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, "
                       "credit, at, created_at) VALUES ('" + new_id() + "', '" + branch_id + "', '" + a.type + "', " +
                       (a.id ? "'" + *a.id + "'" : std::string("NULL")) + ", '" + pick(kDocTypes) + "', '" +
                       doc_id() + "', '" + (debit ? amt : "0") + "', '" + (debit ? "0" : amt) + "', '" + at +
                       "', '" + at + "')");
    }

    std::vector<Row> rows() {
        std::vector<Row> out;
        auto s = db::query(conn(), "SELECT party_type, COALESCE(party_id, ''), ref_type, ref_id, debit, credit, at "
                                   "FROM account_ledger");
        EXPECT_TRUE(s.ok());
        while (s.ok() && *s->step())
            out.push_back({s->text(0), s->text(1), s->text(2), s->text(3), s->text(4), s->text(5), s->text(6)});
        return out;
    }

    // The trial balance as on `day` (all rows when none) against the rows
    // added up here: every account's row, and the documents whose rows up
    // to the day differ by a cent or more.
    void check_trial_balance(const std::optional<std::string>& day) {
        SCOPED_TRACE("as on " + day.value_or("-"));
        const std::optional<std::string> end = utc_bounds_of_local_dates(std::nullopt, day).end;
        struct Sides {
            Decimal debit, credit;
        };
        std::map<std::string, Sides> sums;
        std::map<std::pair<std::string, std::string>, Sides> docs;
        const std::string probed = " RECEIPT RECEIPT_CANCEL PAYMENT PAYMENT_CANCEL JOURNAL JOURNAL_CANCEL SALE "
                                   "SALE_CANCEL SALE_RETURN GRN PURCHASE_RETURN PURCHASE_RETURN_CANCEL EXPENSE "
                                   "EXPENSE_CANCEL ";
        for (const Row& r : rows()) {
            if (end && r.at >= *end) continue;
            Decimal d = parse_decimal_or_zero(r.debit), c = parse_decimal_or_zero(r.credit);
            Sides& a = sums[r.type + "|" + r.key];
            a.debit = *add(a.debit, d);
            a.credit = *add(a.credit, c);
            if (probed.find(" " + r.ref_type + " ") == std::string::npos) continue;
            Sides& doc = docs[{r.ref_type, r.ref_id}];
            doc.debit = *add(doc.debit, d);
            doc.credit = *add(doc.credit, c);
        }
        auto net = [&](const std::string& key) {
            const Sides& s = sums[key];
            return *sub(*rescale(s.debit, 4), *rescale(s.credit, 4));
        };
        std::map<std::string, std::string> want;
        auto put = [&](const std::string& key, Decimal balance) {
            if (is_zero(balance)) return;
            want[key] = sign(balance) > 0 ? to_string_fixed(balance, 2) + "/0" : "0/" + to_string_fixed(abs(balance), 2);
        };
        for (const std::string& c : customers) put("CUSTOMER|" + c, *add(Decimal{105, 1}, net("CUSTOMER|" + c)));
        for (const std::string& s : suppliers) put("SUPPLIER|" + s, net("SUPPLIER|" + s));
        for (const char* t : {"CASH", "BANK", "INCOME", "PURCHASES", "EXPENSE"}) put(std::string(t) + "|", net(std::string(t) + "|"));
        std::vector<std::string> uneven;
        for (const auto& [doc, s] : docs) {
            Decimal gap = abs(*sub(s.debit, s.credit));
            if (compare(gap, Decimal{1, 2}) >= 0 && uneven.size() < 20) uneven.push_back(doc.first + " " + doc.second);
        }

        Json query = Json::object();
        if (day) query["as_on"] = *day;
        Json tb = ok("report_trial_balance", {{"query", query}});
        std::map<std::string, std::string> got;
        for (const Json& r : tb["rows"]) {
            if (r["party_type"] == "DERIVED") continue;
            got[r["party_type"].get<std::string>() + "|" + (r["party_id"].is_null() ? "" : r["party_id"].get<std::string>())] =
                r["debit"].get<std::string>() + "/" + r["credit"].get<std::string>();
        }
        EXPECT_EQ(got, want);
        EXPECT_EQ(tb["inconsistent_vouchers"].get<std::vector<std::string>>(), uneven);

        // The cash book's balance brought forward to the next day.
        if (!day) return;
        const std::string next = *days_to_iso_date(*iso_date_to_days(*day) + 1);
        Json book = ok("report_cash_book", {{"query", {{"party_type", "CASH"}, {"from_date", next}, {"to_date", next}}}});
        EXPECT_EQ(compare(parse_decimal_or_zero(book["opening_balance"].get<std::string>()), round_dp(net("CASH|"), 2)),
                  0)
            << book["opening_balance"] << " vs " << net("CASH|");
    }
};

TEST_F(AccountSums, KeptSumsFollowEveryWriteAndRepairAndTheStatementsAgree) {
    ScopedTz tz("Asia/Kolkata");
    for (uint32_t seed : {3u, 29u, 2026u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        rng.seed(seed);
        exec("DELETE FROM account_ledger");
        ASSERT_EQ(count("SELECT COUNT(*) FROM account_month_sums") + count("SELECT COUNT(*) FROM "
                                                                            "account_documents_to_check"),
                  0);
        for (int step = 0; step < 160; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            size_t what = pick(10);
            if (what < 5) post();
            else if (what < 6) mirror();
            else if (what < 9) repair();
            else write_elsewhere();
            if (HasFatalFailure()) return;
            ASSERT_EQ(kept_account_sums_failures(conn()), "");
            if (step % 40 == 39) {
                check_trial_balance(std::nullopt);
                for (const char* day : {"2026-01-31", "2026-02-15", "2026-02-16", "2026-02-28", "2026-03-01"})
                    check_trial_balance(day);
                if (HasFailure()) return;
            }
        }
        // The stream reached the paths that matter: amounts the units do not
        // carry, and documents written at more than one instant.
        EXPECT_GT(count("SELECT COUNT(*) FROM account_month_sums WHERE odd > 0"), 0);
        EXPECT_GT(count("SELECT COUNT(*) FROM account_documents_to_check WHERE first_at <> last_at"), 0);
    }
}

}  // namespace
}  // namespace tamro::testing
