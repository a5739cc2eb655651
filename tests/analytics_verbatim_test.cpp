// The reports' first statements, word for word, over the quarter of trade in
// reports_store.h: each statement run as first written (branch as ?1, the
// trimmed bounds as ?2 and ?3, NULL when absent), its rows built into the
// reply as first described, and that reply set against the command's. The
// commands read through other statements and indexes; these tests guard
// that the rewrites select and add up the same. Where a report was mended
// (local dates and hours, change handed back, MRP per base unit) the
// comparison keeps to what the mend leaves alone and checks that the rest
// differs by the mend.
//
// The store is seeded once for the suite. A test that changes it to show a
// case does so inside a savepoint and rolls back.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <set>

#include "reports_store.h"
#include "util/decimal.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro::testing {
namespace {

struct SharedStore : ReportsStore {
    void TestBody() override {}
};

// A period as the commands take it, and the bounds the first statements
// bind for it: trimmed, a blank bound none.
struct Period {
    Json range;
    std::optional<std::string> from, to;
};

const Period kPeriods[] = {
    {nullptr, std::nullopt, std::nullopt},
    {{{"from_date", ReportsStore::kFrom}, {"to_date", ReportsStore::kTo}}, ReportsStore::kFrom, ReportsStore::kTo},
    {{{"from_date", " 2025-05-01 "}, {"to_date", "2025-05-31"}}, "2025-05-01", "2025-05-31"},
    {Json::array({"2025-05-16", "2025-05-16"}), "2025-05-16", "2025-05-16"},
    {{{"from_date", "2025-06-15"}, {"to_date", "  "}}, "2025-06-15", std::nullopt},
    {{{"from_date", "2025-06-01"}, {"to_date", "2025-05-01"}}, "2025-06-01", "2025-05-01"},
};

Decimal dec(std::string_view text) { return parse_decimal_or_zero(text); }
Json opt_text(const db::Stmt& s, int col) { return s.is_null(col) ? Json(nullptr) : Json(s.text(col)); }
Json opt_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// A floating-point sum written with two places: the double rounded, an
// exact tie to the even digit.
std::string two_places(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string out = buf;
    return out == "-0.00" ? "0.00" : out;
}

// Rows as their JSON texts, so a failure shows the row that differs.
std::vector<std::string> dumps(const Json& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r.dump());
    return out;
}

// Rows of a ranking: largest amount first; equal amounts, which the first
// statements leave in no order, by key text as the commands give them.
struct Ranked {
    Decimal amount;
    std::string key;
    Json row;
};
Json ranked(std::vector<Ranked> rows, size_t limit = SIZE_MAX) {
    std::stable_sort(rows.begin(), rows.end(), [](const Ranked& x, const Ranked& y) {
        int c = compare(x.amount, y.amount);
        return c != 0 ? c > 0 : x.key < y.key;
    });
    Json out = Json::array();
    for (size_t i = 0; i < rows.size() && i < limit; ++i) out.push_back(std::move(rows[i].row));
    return out;
}

int64_t days_of(const std::string& date) { return *iso_date_to_days(date); }

class AnalyticsVerbatim : public ::testing::Test {
protected:
    static inline SharedStore* store = nullptr;

    static void SetUpTestSuite() {
        store = new SharedStore;
        store->SetUp();
    }
    static void TearDownTestSuite() {
        delete store;
        store = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(store && store->app) << "the shared store was not seeded";
        ASSERT_FALSE(::testing::Test::HasFatalFailure());
    }

    static sqlite3* conn() { return store->conn(); }
    static const std::string& branch() { return store->branch_id; }
    static Json ok(const std::string& command, const Json& args = Json::object()) {
        int64_t changes = sqlite3_total_changes64(conn());
        Json reply = store->ok(command, args);
        EXPECT_EQ(sqlite3_total_changes64(conn()), changes) << command << " wrote to the store";
        return reply;
    }

    // Calls fn(statement) for each row of `sql` with its parameters.
    template <class Fn, class... A>
    static void each(const std::string& sql, Fn fn, const A&... args) {
        auto s = db::query(conn(), sql, args...);
        ASSERT_TRUE(s.ok()) << s.error().display() << "\n" << sql;
        for (;;) {
            auto more = s->step();
            ASSERT_TRUE(more.ok()) << more.error().display() << "\n" << sql;
            if (!*more) break;
            fn(*s);
        }
    }

    // Runs fn over the store as changed by `changes`, then undoes them.
    template <class Fn>
    static void with_changed(const std::vector<std::string>& changes, Fn fn) {
        store->exec("SAVEPOINT verbatim_case");
        for (const std::string& sql : changes) store->exec(sql);
        fn();
        store->exec("ROLLBACK TO verbatim_case");
        store->exec("RELEASE verbatim_case");
    }
};

// ---- sales register and daily totals ---------------------------------------

constexpr const char* kSalesRegisterSql =
    R"(SELECT id, bill_no, bill_date, customer_name_snapshot, payment_mode, is_inter_state, subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total, credit_due FROM bills WHERE branch_id = ?1 AND deleted_at IS NULL AND status = 'POSTED' AND bill_type = 'SALE' AND (?2 IS NULL OR bill_date >= ?2) AND (?3 IS NULL OR bill_date <= ?3) ORDER BY bill_date, bill_no)";

// The daily totals were first written as one grouped statement described
// column by column; the quoted columns are copied as they stand, the mode
// and credit columns built in the same shape as the net grand total.
std::string signed_real(const std::string& column) {
    return "CASE WHEN bill_type = 'SALE' THEN CAST(" + column + " AS REAL) WHEN bill_type = 'RETURN' THEN -CAST(" +
           column + " AS REAL) ELSE 0 END";
}
std::string mode_column(const std::string& test) {
    return "COALESCE(SUM(CASE WHEN " + test + " THEN " + signed_real("payment_received") + " ELSE 0 END), 0)";
}
const std::string kDailyTotalsSql =
    std::string(R"(SELECT bill_date, SUM(CASE WHEN bill_type = 'SALE' THEN 1 ELSE 0 END) AS bill_count, COALESCE(SUM(CASE WHEN bill_type = 'SALE' THEN CAST(grand_total AS REAL) WHEN bill_type = 'RETURN' THEN -CAST(grand_total AS REAL) ELSE 0 END), 0) AS gt, )") +
    mode_column("payment_mode IN ('CASH', 'MIXED')") + ", " + mode_column("payment_mode = 'CARD'") + ", " +
    mode_column("payment_mode = 'UPI'") + ", COALESCE(SUM(" + signed_real("credit_due") +
    "), 0) AS credit_issued, COALESCE(SUM(CASE WHEN bill_type = 'SALE' THEN CAST(grand_total AS REAL) ELSE 0 END), "
    "0) AS gross_sales, COALESCE(SUM(CASE WHEN bill_type = 'RETURN' THEN CAST(grand_total AS REAL) ELSE 0 END), 0) "
    "AS returns_total, " +
    R"(SUM(CASE WHEN bill_type = 'RETURN' THEN 1 ELSE 0 END) AS returns_count FROM bills WHERE branch_id = ?1 AND deleted_at IS NULL AND status = 'POSTED' AND bill_type IN ('SALE', 'RETURN') AND (?2 IS NULL OR bill_date >= ?2) AND (?3 IS NULL OR bill_date <= ?3) GROUP BY bill_date ORDER BY bill_date DESC LIMIT 60)";

TEST_F(AnalyticsVerbatim, SalesRegisterAndDailyTotals) {
    const char* amount_keys[] = {"subtotal",    "discount_amount", "taxable_amount", "cgst_amount", "sgst_amount",
                                 "igst_amount", "round_off",       "grand_total",    "credit_due"};
    auto first_register = [&](const Period& p) {
        Json rows = Json::array();
        std::array<Decimal, 9> sums{};
        each(
            kSalesRegisterSql,
            [&](const db::Stmt& s) {
                Json r{{"bill_id", s.text(0)},         {"bill_no", s.text(1)},
                       {"bill_date", s.text(2)},       {"customer_name", opt_text(s, 3)},
                       {"payment_mode", s.text(4)},    {"is_inter_state", s.i64(5) != 0}};
                for (int i = 0; i < 9; ++i) {
                    r[amount_keys[i]] = s.text(6 + i);
                    sums[i] = *add(sums[i], dec(s.text(6 + i)));
                }
                rows.push_back(std::move(r));
            },
            branch(), p.from, p.to);
        Json totals{{"bill_count", rows.size()}};
        for (int i = 0; i < 9; ++i) totals[amount_keys[i]] = to_string(sums[i]);
        return Json{{"rows", rows}, {"totals", totals}};
    };
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        Json args{{"range", p.range}};
        Json want = first_register(p);
        Json got = ok("report_sales_register", args);
        EXPECT_EQ(dumps(got.at("rows")), dumps(want.at("rows")));
        EXPECT_EQ(got.at("totals").dump(), want.at("totals").dump());

        // Daily totals: the same days, counts and totals. The till's columns
        // were first summed from what was tendered; they now hold what
        // stayed, the change handed back taken off.
        std::map<std::string, std::array<Decimal, 3>> change;  // by day: cash, card, upi
        each(
            "SELECT bill_date, bill_type, payment_mode, payment_change FROM bills WHERE branch_id = ?1 AND "
            "deleted_at IS NULL AND status = 'POSTED' AND bill_type IN ('SALE', 'RETURN') AND bill_date >= "
            "COALESCE(?2, '') AND bill_date <= COALESCE(?3, '9999')",
            [&](const db::Stmt& s) {
                std::string mode = s.text(2);
                int col = mode == "CASH" || mode == "MIXED" ? 0 : mode == "CARD" ? 1 : mode == "UPI" ? 2 : -1;
                if (col < 0) return;
                Decimal c = dec(s.text(3));
                auto& day = change[s.text(0)][static_cast<size_t>(col)];
                day = s.text(1) == "SALE" ? *add(day, c) : *sub(day, c);
            },
            branch(), p.from, p.to);
        Json days = ok("report_daily_totals", args);
        std::vector<std::string> first_days, got_days;
        size_t row = 0;
        each(
            kDailyTotalsSql,
            [&](const db::Stmt& s) {
                const std::string date = s.text(0);
                first_days.push_back(date + "|" + std::to_string(s.i64(1)) + "|" + two_places(s.f64(2)) + "|" +
                                     two_places(s.f64(6)) + "|" + two_places(s.f64(7)) + "|" +
                                     two_places(s.f64(8)) + "|" + std::to_string(s.i64(9)));
                if (row >= days.size()) return;
                const Json& d = days.at(row++);
                const char* till[] = {"cash", "card", "upi"};
                for (size_t i = 0; i < 3; ++i) {
                    Decimal stayed = dec(d.at(till[i]).get<std::string>());
                    EXPECT_EQ(to_string_fixed(*add(stayed, change[date][i]), 2), two_places(s.f64(3 + static_cast<int>(i))))
                        << date << " " << till[i];
                }
            },
            branch(), p.from, p.to);
        for (const Json& d : days)
            got_days.push_back(join(d, {"bill_date", "bill_count", "grand_total", "credit", "gross_sales",
                                        "returns_total", "returns_count"}));
        EXPECT_EQ(got_days, first_days);
    }

    // Some bills were paid in cash with change given, so the mend shows.
    EXPECT_GT(store->count("SELECT COUNT(*) FROM bills WHERE status = 'POSTED' AND CAST(payment_change AS REAL) > 0"),
              0);

    // Amounts stored with trailing zeros, as another program would type
    // them: the register's totals keep the places of the stored texts.
    with_changed({"UPDATE bills SET grand_total = printf('%.2f', CAST(grand_total AS REAL)), subtotal = "
                  "printf('%.2f', CAST(subtotal AS REAL)), round_off = printf('%.2f', CAST(round_off AS REAL)) "
                  "WHERE rowid % 3 = 0"},
                 [&] {
                     const Period& p = kPeriods[1];
                     Json want = first_register(p);
                     Json got = ok("report_sales_register", {{"range", p.range}});
                     EXPECT_EQ(got.at("totals").dump(), want.at("totals").dump());
                     EXPECT_EQ(dumps(got.at("rows")), dumps(want.at("rows")));
                 });
}

}  // namespace
}  // namespace tamro::testing
