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

// Where only the places a value is written with are left open: `keys` of
// each row of `got` hold the values of `want`, with at most two places;
// they then take `want`'s texts, so that the rows compare whole.
void same_values(Json& got, const Json& want, const std::vector<const char*>& keys) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        for (const char* key : keys) {
            std::string text = got.at(i).at(key);
            EXPECT_EQ(compare(dec(text), dec(want.at(i).at(key).get<std::string>())), 0) << key << " " << text;
            EXPECT_LE(text.size() - std::min(text.size(), text.find('.')), 3u) << key << " " << text;
            got.at(i)[key] = want.at(i).at(key);
        }
    }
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

// The suite's store, seeded once.
SharedStore* shared = nullptr;

sqlite3* conn() { return shared->conn(); }
const std::string& branch() { return shared->branch_id; }

// A command's reply; a report writes nothing.
Json ok(const std::string& command, const Json& args = Json::object()) {
    int64_t changes = sqlite3_total_changes64(conn());
    Json reply = shared->ok(command, args);
    EXPECT_EQ(sqlite3_total_changes64(conn()), changes) << command << " wrote to the store";
    return reply;
}

// Calls fn(statement) for each row of `sql` with its parameters.
template <class Fn, class... A>
void each(const std::string& sql, Fn fn, const A&... args) {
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
void with_changed(const std::vector<std::string>& changes, Fn fn) {
    shared->exec("SAVEPOINT verbatim_case");
    for (const std::string& sql : changes) shared->exec(sql);
    fn();
    shared->exec("ROLLBACK TO verbatim_case");
    shared->exec("RELEASE verbatim_case");
}

// Time stamps rewritten as the store's wall clock reads them, so that a
// statement taking the date or hour of a UTC stamp takes the local one.
std::string to_wall_clock(const std::string& table, const std::string& column) {
    return "UPDATE " + table + " SET " + column + " = strftime('%Y-%m-%dT%H:%M:%fZ', " + column + ", 'localtime')";
}

// The quarter's dates moved up so that 2025-07-15 falls on today: its
// documents then fall in every age bucket.
std::string moved_up(const std::string& table, const std::string& column) {
    int64_t shift = days_of(local_date()) - days_of("2025-07-15");
    return "UPDATE " + table + " SET " + column + " = date(" + column + ", '+" + std::to_string(shift) + " days')";
}

struct AnalyticsVerbatim : ::testing::Test {
    static void SetUpTestSuite() {
        shared = new SharedStore;
        shared->SetUp();
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(shared && shared->app) << "the shared store was not seeded"; }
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

Json first_sales_register(const Period& p) {
    const char* amount_keys[] = {"subtotal",    "discount_amount", "taxable_amount", "cgst_amount", "sgst_amount",
                                 "igst_amount", "round_off",       "grand_total",    "credit_due"};
    Json rows = Json::array();
    std::array<Decimal, 9> sums{};
    each(
        kSalesRegisterSql,
        [&](const db::Stmt& s) {
            Json r{{"bill_id", s.text(0)},      {"bill_no", s.text(1)},
                   {"bill_date", s.text(2)},    {"customer_name", opt_text(s, 3)},
                   {"payment_mode", s.text(4)}, {"is_inter_state", s.i64(5) != 0}};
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
}

void expect_sales_register(const Period& p) {
    Json want = first_sales_register(p);
    Json got = ok("report_sales_register", {{"range", p.range}});
    EXPECT_EQ(dumps(got.at("rows")), dumps(want.at("rows")));
    EXPECT_EQ(got.at("totals").dump(), want.at("totals").dump());
}

// The same days, counts and totals. The till's columns were first summed
// from what was tendered; they now hold what stayed, the change handed back
// taken off.
void expect_daily_totals(const Period& p) {
    std::map<std::string, std::array<Decimal, 3>> change;  // by day: cash, card, upi
    each(
        "SELECT bill_date, bill_type, payment_mode, payment_change FROM bills WHERE branch_id = ?1 AND deleted_at IS "
        "NULL AND status = 'POSTED' AND bill_type IN ('SALE', 'RETURN') AND bill_date >= COALESCE(?2, '') AND "
        "bill_date <= COALESCE(?3, '9999')",
        [&](const db::Stmt& s) {
            std::string mode = s.text(2);
            int col = mode == "CASH" || mode == "MIXED" ? 0 : mode == "CARD" ? 1 : mode == "UPI" ? 2 : -1;
            if (col < 0) return;
            Decimal c = dec(s.text(3));
            auto& day = change[s.text(0)][static_cast<size_t>(col)];
            day = s.text(1) == "SALE" ? *add(day, c) : *sub(day, c);
        },
        branch(), p.from, p.to);
    Json days = ok("report_daily_totals", {{"range", p.range}});
    std::vector<std::string> first_days, got_days;
    size_t row = 0;
    each(
        kDailyTotalsSql,
        [&](const db::Stmt& s) {
            const std::string date = s.text(0);
            first_days.push_back(date + "|" + std::to_string(s.i64(1)) + "|" + two_places(s.f64(2)) + "|" +
                                 two_places(s.f64(6)) + "|" + two_places(s.f64(7)) + "|" + two_places(s.f64(8)) +
                                 "|" + std::to_string(s.i64(9)));
            if (row >= days.size()) return;
            const Json& d = days.at(row++);
            const char* till[] = {"cash", "card", "upi"};
            for (size_t i = 0; i < 3; ++i) {
                Decimal stayed = dec(d.at(till[i]).get<std::string>());
                EXPECT_EQ(to_string_fixed(*add(stayed, change[date][i]), 2),
                          two_places(s.f64(3 + static_cast<int>(i))))
                    << date << " " << till[i];
            }
        },
        branch(), p.from, p.to);
    for (const Json& d : days)
        got_days.push_back(join(d, {"bill_date", "bill_count", "grand_total", "credit", "gross_sales",
                                    "returns_total", "returns_count"}));
    EXPECT_EQ(got_days, first_days);
}

TEST_F(AnalyticsVerbatim, SalesRegisterAndDailyTotals) {
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        expect_sales_register(p);
        expect_daily_totals(p);
    }
    // Some bills were paid in cash with change given, so the mend shows.
    EXPECT_GT(shared->count("SELECT COUNT(*) FROM bills WHERE status = 'POSTED' AND CAST(payment_change AS REAL) > 0"),
              0);

    // Amounts stored with trailing zeros, as another program would type
    // them: the register's totals keep the places of the stored texts.
    with_changed({"UPDATE bills SET grand_total = printf('%.2f', CAST(grand_total AS REAL)), subtotal = "
                  "printf('%.2f', CAST(subtotal AS REAL)), round_off = printf('%.2f', CAST(round_off AS REAL)) "
                  "WHERE rowid % 3 = 0"},
                 [] { expect_sales_register(kPeriods[1]); });
}

// ---- ageing -------------------------------------------------------------------

constexpr const char* kCustomerAgingSql =
    R"(SELECT c.id, c.name, c.phone, c.email, b.bill_date, b.credit_due FROM bills b JOIN customers c ON c.id = b.customer_id WHERE b.branch_id = ?1 AND b.deleted_at IS NULL AND b.status = 'POSTED' AND CAST(b.credit_due AS REAL) > 0)";

constexpr const char* kSupplierGrnsSql =
    R"(SELECT s.id, s.name, s.phone, s.email, g.id, g.grand_total, g.due_date, g.supplier_invoice_date, g.payment_terms_days FROM grns g JOIN suppliers s ON s.id = g.supplier_id WHERE g.branch_id = ?1 AND g.deleted_at IS NULL AND g.status = 'POSTED')";

constexpr const char* kSupplierPaidSql =
    R"(SELECT party_id, COALESCE(SUM(CAST(debit AS REAL)), 0) - COALESCE(SUM(CAST(credit AS REAL)), 0) AS paid FROM account_ledger WHERE branch_id = ?1 AND party_type = 'SUPPLIER' AND ref_type IN ('PAYMENT', 'PAYMENT_CANCEL', 'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL') GROUP BY party_id)";

struct Account {
    Json texts;  // name, phone, e-mail
    std::array<Decimal, 4> buckets{};
    int64_t documents = 0;
};

Json first_customer_aging(const std::string& today) {
    std::map<std::string, Account> accounts;
    each(
        kCustomerAgingSql,
        [&](const db::Stmt& s) {
            Account& a = accounts[s.text(0)];
            a.texts = Json{{"customer_name", s.text(1)}, {"customer_phone", opt_text(s, 2)},
                           {"customer_email", opt_text(s, 3)}};
            std::optional<int64_t> date = iso_date_to_days(s.text(4));
            int64_t age = date ? days_of(today) - *date : 0;
            size_t bucket = age < 31 ? 0 : age < 61 ? 1 : age < 91 ? 2 : 3;
            a.buckets[bucket] = *add(a.buckets[bucket], dec(s.text(5)));
            ++a.documents;
        },
        branch());
    std::vector<Ranked> rows;
    for (auto& [id, a] : accounts) {
        Json r{{"customer_id", id}};
        for (auto it = a.texts.begin(); it != a.texts.end(); ++it) r[it.key()] = it.value();
        Decimal total;
        const char* keys[] = {"bucket_0_30", "bucket_31_60", "bucket_61_90", "bucket_90_plus"};
        for (size_t i = 0; i < 4; ++i) {
            r[keys[i]] = to_string(a.buckets[i]);
            total = *add(total, a.buckets[i]);
        }
        r["total_outstanding"] = to_string(total);
        r["bills_with_due"] = a.documents;
        rows.push_back({total, id, std::move(r)});
    }
    return ranked(std::move(rows));
}

Json first_supplier_aging(const std::string& today) {
    std::map<std::string, Account> accounts;
    each(
        kSupplierGrnsSql,
        [&](const db::Stmt& s) {
            Account& a = accounts[s.text(0)];
            a.texts = Json{{"supplier_name", s.text(1)}, {"supplier_phone", opt_text(s, 2)},
                           {"supplier_email", opt_text(s, 3)}};
            std::optional<int64_t> due;
            if (!s.is_null(6)) {
                due = iso_date_to_days(s.text(6));
            } else if (std::optional<int64_t> invoice = iso_date_to_days(s.text(7))) {
                due = *invoice + s.i64(8);
            }
            if (!due) return;
            int64_t late = days_of(today) - *due;
            size_t bucket = late <= 30 ? 0 : late <= 60 ? 1 : late <= 90 ? 2 : 3;
            a.buckets[bucket] = *add(a.buckets[bucket], dec(s.text(5)));
            ++a.documents;
        },
        branch());
    each(
        kSupplierPaidSql,
        [&](const db::Stmt& s) {
            auto it = accounts.find(s.text(0));
            if (it == accounts.end()) return;
            Decimal remaining = real_to_decimal(s.f64(1));
            for (size_t i = 4; i-- > 0;) {
                if (sign(remaining) <= 0) break;
                Decimal& bucket = it->second.buckets[i];
                if (compare(bucket, remaining) >= 0) {
                    bucket = *sub(bucket, remaining);
                    remaining = Decimal{};
                } else {
                    remaining = *sub(remaining, bucket);
                    bucket = Decimal{};
                }
            }
        },
        branch());
    std::vector<Ranked> rows;
    for (auto& [id, a] : accounts) {
        Json r{{"supplier_id", id}};
        for (auto it = a.texts.begin(); it != a.texts.end(); ++it) r[it.key()] = it.value();
        Decimal total;
        const char* keys[] = {"bucket_0_30", "bucket_31_60", "bucket_61_90", "bucket_90_plus"};
        for (size_t i = 0; i < 4; ++i) {
            r[keys[i]] = to_string(round_dp(a.buckets[i], 2));
            total = *add(total, a.buckets[i]);
        }
        if (sign(total) <= 0) continue;
        r["total_outstanding"] = to_string(round_dp(total, 2));
        r["grns_with_due"] = a.documents;
        rows.push_back({round_dp(total, 2), id, std::move(r)});
    }
    return ranked(std::move(rows));
}

// Which buckets hold money in some row.
std::string buckets_used(const Json& rows) {
    std::string out;
    for (const char* key : {"bucket_0_30", "bucket_31_60", "bucket_61_90", "bucket_90_plus"}) {
        bool used = false;
        for (const Json& r : rows) used = used || sign(dec(r.at(key).get<std::string>())) != 0;
        out += used ? "1" : "0";
    }
    return out;
}

// Ages count from the store's own date; the first form took today's UTC
// date, the same day but between local midnight and 05:30. What was paid to
// a supplier is summed exactly, where the first form summed floating point
// and wrote it with four places: the same values, but a bucket the payments
// touch keeps the places of the amounts (10735, not 10735.00).
Json expect_customer_aging() {
    Json got = ok("report_customer_aging");
    EXPECT_EQ(dumps(got), dumps(first_customer_aging(local_date())));
    return got;
}

Json expect_supplier_aging() {
    Json got = ok("report_supplier_aging");
    Json want = first_supplier_aging(local_date());
    same_values(got, want, {"bucket_0_30", "bucket_31_60", "bucket_61_90", "bucket_90_plus", "total_outstanding"});
    EXPECT_EQ(dumps(got), dumps(want));
    return got;
}

TEST_F(AnalyticsVerbatim, CustomerAndSupplierAgeing) {
    // As stored, every document of the quarter is long past due.
    expect_customer_aging();
    expect_supplier_aging();

    with_changed({moved_up("bills", "bill_date"), moved_up("grns", "due_date"),
                  moved_up("grns", "supplier_invoice_date")},
                 [] {
                     EXPECT_EQ(buckets_used(expect_customer_aging()), "1111");
                     EXPECT_EQ(buckets_used(expect_supplier_aging()), "1111");
                 });
}

// ---- stock valuation -----------------------------------------------------------

constexpr const char* kStockValuationSql =
    R"(SELECT b.id, b.batch_no, b.expiry_date, b.ptr, b.mrp, p.id, p.name, p.manufacturer, p.base_unit, COALESCE((SELECT SUM(qty_delta) FROM stock_ledger sl WHERE sl.batch_id = b.id), 0) AS qty FROM batches b JOIN products p ON p.id = b.product_id WHERE b.branch_id = ?1 AND b.deleted_at IS NULL AND p.deleted_at IS NULL ORDER BY p.name COLLATE NOCASE, b.expiry_date)";

void expect_stock_valuation() {
    std::vector<Json> rows;
    int64_t qty_total = 0;
    Decimal cost_total, mrp_total;
    each(
        kStockValuationSql,
        [&](const db::Stmt& s) {
            int64_t qty = s.i64(9);
            if (qty < 1) return;
            Decimal cost = *mul(dec(s.text(3)), from_int(qty));
            Decimal at_mrp = *mul(dec(s.text(4)), from_int(qty));
            rows.push_back(Json{{"product_id", s.text(5)}, {"product_name", s.text(6)},
                                {"manufacturer", opt_text(s, 7)}, {"batch_id", s.text(0)},
                                {"batch_no", s.text(1)}, {"expiry_date", s.text(2)},
                                {"qty_base", qty}, {"base_unit", s.text(8)},
                                {"ptr", s.text(3)}, {"mrp", s.text(4)},
                                {"value_at_cost", to_string(cost)}, {"value_at_mrp", to_string(at_mrp)}});
            qty_total += qty;
            cost_total = *add(cost_total, cost);
            mrp_total = *add(mrp_total, at_mrp);
        },
        branch());
    // Batches of one product and expiry, which the statement leaves in no
    // order, by batch id as the report lists them.
    auto place = [](const Json& r) {
        return to_lower(r.at("product_name").get<std::string>()) + "|" + r.at("expiry_date").get<std::string>();
    };
    for (size_t i = 0, j; i < rows.size(); i = j) {
        for (j = i; j < rows.size() && place(rows[j]) == place(rows[i]);) ++j;
        std::sort(rows.begin() + static_cast<std::ptrdiff_t>(i), rows.begin() + static_cast<std::ptrdiff_t>(j),
                  [](const Json& x, const Json& y) { return x.at("batch_id") < y.at("batch_id"); });
    }

    Json got = ok("report_stock_valuation");
    ASSERT_EQ(got.at("rows").size(), rows.size());
    ASSERT_GT(rows.size(), 10u);
    // MRP is a pack's price: a base unit is valued at the MRP divided by the
    // units in a pack, to two places, where the first form multiplied a
    // pack's price by the base units. All else is as first written.
    Decimal got_mrp_total;
    bool packs_of_many = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        Json want = rows[i];
        const Json& row = got.at("rows").at(i);
        int64_t conv = shared->count("SELECT CASE WHEN conv_pack_to_base > 1 THEN conv_pack_to_base ELSE 1 END FROM "
                                     "products WHERE id = '" + want.at("product_id").get<std::string>() + "'");
        packs_of_many = packs_of_many || conv > 1;
        Decimal per_unit = round_dp(*div(dec(want.at("value_at_mrp").get<std::string>()), from_int(conv)), 2);
        EXPECT_EQ(row.at("value_at_mrp"), to_string(per_unit)) << want.at("batch_id") << " " << conv;
        want["value_at_mrp"] = row.at("value_at_mrp");
        EXPECT_EQ(row.dump(), want.dump());
        got_mrp_total = *add(got_mrp_total, per_unit);
    }
    const Json& t = got.at("totals");
    EXPECT_EQ(join(t, {"batch_count", "total_qty_base", "value_at_cost"}),
              std::to_string(rows.size()) + "|" + std::to_string(qty_total) + "|" + to_string(cost_total));
    EXPECT_EQ(t.at("value_at_mrp"), to_string(got_mrp_total));
    EXPECT_TRUE(packs_of_many);
    EXPECT_GT(compare(mrp_total, got_mrp_total), 0);
}

TEST_F(AnalyticsVerbatim, StockValuation) { expect_stock_valuation(); }

// ---- product rankings ------------------------------------------------------------

constexpr const char* kProductLinesSql =
    R"(SELECT bl.product_id, p.name, p.manufacturer, bl.bill_id, bl.pack_qty, bl.base_qty, bl.line_total, bl.taxable_amount FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id JOIN products p ON p.id = bl.product_id WHERE bl.branch_id = ?1 AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE' AND (?2 IS NULL OR b.bill_date >= ?2) AND (?3 IS NULL OR b.bill_date <= ?3))";

Json first_product_sales(const std::optional<std::string>& from, const std::optional<std::string>& to,
                         size_t row_count) {
    struct Entry {
        std::string name;
        Json manufacturer;
        std::set<std::string> bills;
        int64_t packs = 0, base = 0;
        Decimal revenue, taxable;
    };
    std::map<std::string, Entry> entries;
    each(
        kProductLinesSql,
        [&](const db::Stmt& s) {
            Entry& e = entries[s.text(0)];
            e.name = s.text(1);
            e.manufacturer = opt_text(s, 2);
            e.bills.insert(s.text(3));
            e.packs += s.i64(4);
            e.base += s.i64(5);
            e.revenue = *add(e.revenue, dec(s.text(6)));
            e.taxable = *add(e.taxable, dec(s.text(7)));
        },
        branch(), from, to);
    std::vector<Ranked> rows;
    for (auto& [id, e] : entries) {
        Decimal revenue = round_dp(e.revenue, 2);
        rows.push_back({revenue, id,
                        Json{{"product_id", id}, {"product_name", e.name}, {"manufacturer", e.manufacturer},
                             {"bill_count", e.bills.size()}, {"total_pack_qty", e.packs},
                             {"total_base_qty", e.base}, {"revenue", to_string(revenue)},
                             {"taxable", to_string(round_dp(e.taxable, 2))}}});
    }
    return ranked(std::move(rows), row_count);
}

Json first_abc(const Period& p) {
    Json products = first_product_sales(p.from, p.to, 10'000);
    Decimal total;
    for (const Json& r : products) total = *add(total, dec(r.at("revenue").get<std::string>()));
    const Decimal hundred = from_int(100);
    Decimal cumulative;
    int64_t counts[3] = {};
    Json rows = Json::array();
    for (const Json& r : products) {
        Decimal revenue = dec(r.at("revenue").get<std::string>());
        cumulative = *add(cumulative, revenue);
        Decimal share, cumulative_share;
        if (sign(total) > 0) {
            share = *mul(*div(revenue, total), hundred);
            cumulative_share = *mul(*div(cumulative, total), hundred);
        }
        Decimal c = round_dp(cumulative_share, 2);
        char klass = compare(c, from_int(80)) <= 0 ? 'A' : compare(c, from_int(95)) <= 0 ? 'B' : 'C';
        ++counts[klass - 'A'];
        rows.push_back(Json{{"product_id", r.at("product_id")}, {"product_name", r.at("product_name")},
                            {"manufacturer", r.at("manufacturer")}, {"revenue", r.at("revenue")},
                            {"revenue_share_pct", to_string(round_dp(share, 2))},
                            {"cumulative_share_pct", to_string(c)}, {"class", std::string(1, klass)}});
    }
    return Json{{"from_date", opt_text(p.from)}, {"to_date", opt_text(p.to)},
                {"total_revenue", to_string(round_dp(total, 2))}, {"a_count", counts[0]},
                {"b_count", counts[1]}, {"c_count", counts[2]}, {"rows", rows}};
}

void expect_top_products() {
    struct Case {
        Json query;
        std::optional<std::string> from, to;
        size_t rows;  // the row count the limit comes to
    };
    const Case cases[] = {
        {nullptr, std::nullopt, std::nullopt, 50},
        {{{"from_date", " 2025-05-01 "}, {"to_date", "2025-05-31"}, {"limit", 3}}, "2025-05-01", "2025-05-31", 3},
        {{{"to_date", "2025-04-30"}, {"limit", 0}}, std::nullopt, "2025-04-30", 1},
        {{{"from_date", "2025-06-15"}, {"to_date", ""}, {"limit", -5}}, "2025-06-15", std::nullopt, 1},
        {Json::array({ReportsStore::kFrom, ReportsStore::kTo, 1000}), ReportsStore::kFrom, ReportsStore::kTo, 500},
        {{{"from_date", "2025-06-01"}, {"to_date", "2025-05-01"}}, "2025-06-01", "2025-05-01", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.dump());
        EXPECT_EQ(dumps(ok("report_top_products", {{"query", c.query}})),
                  dumps(first_product_sales(c.from, c.to, c.rows)));
    }
}

// The shares are compared by value: the first form leaves open how many
// places an exact share is written with, at most two.
void expect_abc(const Period& p) {
    Json got = ok("report_abc_analysis", {{"range", p.range}});
    Json want = first_abc(p);
    same_values(got.at("rows"), want.at("rows"), {"revenue_share_pct", "cumulative_share_pct"});
    EXPECT_EQ(got.dump(), want.dump());
}

TEST_F(AnalyticsVerbatim, TopProductsAndAbcAnalysis) {
    expect_top_products();
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        expect_abc(p);
    }
    // The quarter's products fall in all three classes.
    Json quarter = first_abc(kPeriods[1]);
    for (const char* count : {"a_count", "b_count", "c_count"}) EXPECT_GT(quarter.at(count), 0) << count;
}

// ---- slow-moving stock --------------------------------------------------------------

constexpr const char* kSlowMovingSql =
    R"(SELECT p.id, p.name, p.manufacturer, p.schedule, COALESCE((SELECT SUM(qty_delta) FROM stock_ledger sl WHERE sl.product_id = p.id AND sl.branch_id = p.branch_id), 0) AS qty_on_hand, (SELECT MAX(substr(sl2.at, 1, 10)) FROM stock_ledger sl2 WHERE sl2.product_id = p.id AND sl2.branch_id = p.branch_id AND sl2.ref_type = 'SALE') AS last_sold, COALESCE((SELECT b.ptr FROM batches b WHERE b.product_id = p.id AND b.deleted_at IS NULL ORDER BY b.created_at DESC LIMIT 1), '0') AS last_ptr FROM products p WHERE p.branch_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1)";

Json first_slow_moving(const std::string& today, int64_t days, size_t limit) {
    const std::string cutoff = *days_to_iso_date(days_of(today) - days);
    std::vector<Ranked> rows;
    each(
        kSlowMovingSql,
        [&](const db::Stmt& s) {
            int64_t qty = s.i64(4);
            if (qty < 1) return;
            std::optional<std::string> last = s.opt_text(5);
            if (last && !(*last < cutoff)) return;
            Json since = nullptr;
            if (last)
                if (std::optional<int64_t> sold = iso_date_to_days(*last)) since = days_of(today) - *sold;
            Decimal value = round_dp(*mul(dec(s.text(6)), from_int(qty)), 2);
            rows.push_back({value, s.text(0),
                            Json{{"product_id", s.text(0)}, {"product_name", s.text(1)},
                                 {"manufacturer", opt_text(s, 2)}, {"schedule", opt_text(s, 3)},
                                 {"on_hand_base", qty}, {"last_sold_at", opt_text(last)},
                                 {"days_since_last_sale", since}, {"stock_value_at_ptr", to_string(value)}}});
        },
        branch());
    return ranked(std::move(rows), limit);
}

// As stored: the same products, stock and values. The last sale is now the
// local day of its stamp, which is the stamp's UTC day or, for a sale
// between local midnight and 05:30, the day after. Gives the days since the
// products' last sales.
std::set<int64_t> expect_slow_moving_as_stored() {
    Json got = ok("report_slow_moving_stock");
    Json first = first_slow_moving(utc_date(), 60, 200);
    const std::vector<const char*> untouched = {"product_id",   "product_name", "manufacturer",
                                                "schedule",     "on_hand_base", "stock_value_at_ptr"};
    std::set<int64_t> ages;
    EXPECT_EQ(got.size(), first.size());
    EXPECT_GT(got.size(), 5u);
    if (got.size() != first.size()) return ages;
    for (size_t i = 0; i < got.size(); ++i) {
        const Json& g = got.at(i);
        const Json& f = first.at(i);
        EXPECT_EQ(join(g, untouched), join(f, untouched));
        EXPECT_EQ(g.at("last_sold_at").is_null(), f.at("last_sold_at").is_null()) << g.dump();
        if (g.at("last_sold_at").is_null() || f.at("last_sold_at").is_null()) continue;
        int64_t ahead = days_of(g.at("last_sold_at")) - days_of(f.at("last_sold_at"));
        EXPECT_TRUE(ahead == 0 || ahead == 1) << g.dump() << "\n" << f.dump();
        ages.insert(g.at("days_since_last_sale").get<int64_t>());
    }
    return ages;
}

TEST_F(AnalyticsVerbatim, SlowMovingStock) {
    std::set<int64_t> ages = expect_slow_moving_as_stored();

    // Cut-offs on each product's last sale and the day before it, and cut
    // lists; the replies taken on the stamps as stored.
    struct Case {
        Json query;
        int64_t days;
        size_t limit;
        Json reply;
    };
    std::vector<Case> cases = {{nullptr, 60, 200, {}}, {{{"limit", 2}}, 60, 2, {}},
                               {Json::array({nullptr, 3}), 60, 3, {}}};
    std::set<int64_t> cutoffs;
    for (int64_t age : ages) cutoffs.insert({age - 1, age});
    for (int64_t days : cutoffs) cases.push_back({{{"days_no_sale", days}}, days, 200, {}});
    for (Case& c : cases) c.reply = ok("report_slow_moving_stock", {{"query", c.query}});
    // With the stock stamps written as the wall clock reads them, the first
    // statement takes the local day of each sale; counted from the local
    // today, the first form gives the report.
    with_changed({to_wall_clock("stock_ledger", "at")}, [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.query.dump());
            EXPECT_EQ(dumps(c.reply), dumps(first_slow_moving(local_date(), c.days, c.limit)));
        }
    });
}

// ---- sales breakdowns ---------------------------------------------------------------

constexpr const char* kManufacturerSql =
    R"(SELECT COALESCE(NULLIF(TRIM(p.manufacturer), ''), '(unspecified)') AS mfr, bl.product_id, bl.bill_id, bl.pack_qty, bl.line_total FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id JOIN products p ON p.id = bl.product_id WHERE bl.branch_id = ?1 AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE' AND (?2 IS NULL OR b.bill_date >= ?2) AND (?3 IS NULL OR b.bill_date <= ?3))";

constexpr const char* kSaltSql =
    R"(SELECT COALESCE(NULLIF(TRIM(p.generic_name), ''), '(unspecified)') AS salt, bl.bill_id, bl.pack_qty, bl.base_qty, bl.taxable_amount, bl.line_total FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id JOIN products p ON p.id = bl.product_id WHERE bl.branch_id = ?1 AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE' AND (?2 IS NULL OR b.bill_date >= ?2) AND (?3 IS NULL OR b.bill_date <= ?3))";

constexpr const char* kHourlySql =
    R"(SELECT CAST(substr(created_at, 12, 2) AS INTEGER) AS hr, COUNT(*), COALESCE(SUM(CAST(grand_total AS REAL)), 0) AS rev FROM bills WHERE branch_id = ?1 AND deleted_at IS NULL AND status = 'POSTED' AND bill_type = 'SALE' AND (?2 IS NULL OR bill_date >= ?2) AND (?3 IS NULL OR bill_date <= ?3) GROUP BY hr ORDER BY hr)";

Json first_manufacturers(const Period& p) {
    struct Entry {
        std::set<std::string> products, bills;
        int64_t packs = 0;
        Decimal revenue;
    };
    std::map<std::string, Entry> entries;
    each(
        kManufacturerSql,
        [&](const db::Stmt& s) {
            Entry& e = entries[s.text(0)];
            e.products.insert(s.text(1));
            e.bills.insert(s.text(2));
            e.packs += s.i64(3);
            e.revenue = *add(e.revenue, dec(s.text(4)));
        },
        branch(), p.from, p.to);
    std::vector<Ranked> rows;
    for (auto& [name, e] : entries) {
        Decimal revenue = round_dp(e.revenue, 2);
        rows.push_back({revenue, name,
                        Json{{"manufacturer", name}, {"product_count", e.products.size()},
                             {"bill_count", e.bills.size()}, {"total_pack_qty", e.packs},
                             {"revenue", to_string(revenue)}}});
    }
    return ranked(std::move(rows));
}

Json first_salts(const Period& p) {
    struct Entry {
        std::set<std::string> bills;
        int64_t lines = 0, packs = 0, base = 0;
        Decimal taxable, total;
    };
    std::map<std::string, Entry> entries;
    each(
        kSaltSql,
        [&](const db::Stmt& s) {
            Entry& e = entries[s.text(0)];
            e.bills.insert(s.text(1));
            ++e.lines;
            e.packs += s.i64(2);
            e.base += s.i64(3);
            e.taxable = *add(e.taxable, dec(s.text(4)));
            e.total = *add(e.total, dec(s.text(5)));
        },
        branch(), p.from, p.to);
    std::vector<Ranked> rows;
    for (auto& [salt, e] : entries)
        rows.push_back({e.total, salt,
                        Json{{"salt", salt}, {"bill_count", e.bills.size()}, {"line_count", e.lines},
                             {"total_pack_qty", e.packs}, {"total_base_qty", e.base},
                             {"taxable_amount", to_string(e.taxable)}, {"line_total", to_string(e.total)}}});
    return ranked(std::move(rows));
}

Json first_hours(const Period& p) {
    Json rows = Json::array();
    for (int h = 0; h < 24; ++h) rows.push_back(Json{{"hour", h}, {"bill_count", 0}, {"revenue", "0.00"}});
    each(
        kHourlySql,
        [&](const db::Stmt& s) {
            int64_t hour = s.i64(0);
            if (hour < 0 || hour > 23) return;
            rows.at(static_cast<size_t>(hour))["bill_count"] = s.i64(1);
            rows.at(static_cast<size_t>(hour))["revenue"] = two_places(s.f64(2));
        },
        branch(), p.from, p.to);
    return rows;
}

void expect_manufacturers_and_salts(const Period& p) {
    Json args{{"range", p.range}};
    EXPECT_EQ(dumps(ok("report_manufacturer_wise_sales", args)), dumps(first_manufacturers(p)));
    EXPECT_EQ(dumps(ok("report_salt_wise_sales", args)), dumps(first_salts(p)));
}

// The hour is now the local hour of entry, not the UTC one: the same bills
// and money, spread over other hours. Gives the report.
Json expect_hourly_as_stored(const Period& p) {
    Json got = ok("report_hourly_sales", {{"range", p.range}});
    Json first = first_hours(p);
    int64_t got_bills = 0, first_bills = 0;
    Decimal got_revenue, first_revenue;
    for (int h = 0; h < 24; ++h) {
        got_bills += got.at(h).at("bill_count").get<int64_t>();
        first_bills += first.at(h).at("bill_count").get<int64_t>();
        got_revenue = *add(got_revenue, dec(got.at(h).at("revenue").get<std::string>()));
        first_revenue = *add(first_revenue, dec(first.at(h).at("revenue").get<std::string>()));
    }
    EXPECT_EQ(got_bills, first_bills);
    EXPECT_EQ(compare(got_revenue, first_revenue), 0) << got_revenue << " " << first_revenue;
    if (p.from && p.to && *p.from == ReportsStore::kFrom) {
        EXPECT_NE(dumps(got), dumps(first));  // the quarter has bills entered near local midnight
    }
    return got;
}

TEST_F(AnalyticsVerbatim, ManufacturerSaltAndHourlySales) {
    std::vector<Json> hours;  // the hourly replies on the stamps as stored
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        expect_manufacturers_and_salts(p);
        hours.push_back(expect_hourly_as_stored(p));
    }
    // On stamps written as the wall clock reads them the first statement
    // takes the local hour, and gives the report as it is.
    with_changed({to_wall_clock("bills", "created_at")}, [&] {
        for (size_t i = 0; i < std::size(kPeriods); ++i) {
            SCOPED_TRACE(kPeriods[i].range.dump());
            EXPECT_EQ(dumps(hours[i]), dumps(first_hours(kPeriods[i])));
        }
    });
}

// ---- GST and HSN summaries --------------------------------------------------------------

constexpr const char* kGstOutwardSql =
    R"(SELECT bl.gst_rate, b.customer_id, c.gstin, bl.taxable_amount, bl.cgst_amount, bl.sgst_amount, bl.igst_amount, b.id FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id LEFT JOIN customers c ON c.id = b.customer_id WHERE bl.branch_id = ?1 AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE' AND (?2 IS NULL OR b.bill_date >= ?2) AND (?3 IS NULL OR b.bill_date <= ?3))";

constexpr const char* kGstInwardSql =
    R"(SELECT COALESCE(SUM(CAST(gl.taxable_amount AS REAL)), 0), COALESCE(SUM(CAST(gl.cgst_amount AS REAL)), 0), COALESCE(SUM(CAST(gl.sgst_amount AS REAL)), 0), COALESCE(SUM(CAST(gl.igst_amount AS REAL)), 0) FROM grn_lines gl JOIN grns g ON g.id = gl.grn_id WHERE gl.branch_id = ?1 AND g.deleted_at IS NULL AND gl.deleted_at IS NULL AND g.status = 'POSTED' AND (?2 IS NULL OR g.supplier_invoice_date >= ?2) AND (?3 IS NULL OR g.supplier_invoice_date <= ?3))";

constexpr const char* kHsnSql =
    R"(SELECT p.hsn_code, p.gst_rate, bl.bill_id, bl.pack_qty, bl.taxable_amount, bl.cgst_amount, bl.sgst_amount, bl.igst_amount, bl.line_total FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id JOIN products p ON p.id = bl.product_id WHERE bl.branch_id = ?1 AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE' AND (?2 IS NULL OR b.bill_date >= ?2) AND (?3 IS NULL OR b.bill_date <= ?3))";

// What the summaries now take off: the period's sales returns line by line
// (rate, B2B, the four tax columns, HSN code, packs, total) and its live
// purchase returns' tax by return date.
constexpr const char* kReturnLinesSql =
    "SELECT bl.gst_rate, TRIM(COALESCE(c.gstin, '')) <> '', bl.taxable_amount, bl.cgst_amount, bl.sgst_amount, "
    "bl.igst_amount, p.hsn_code, bl.pack_qty, bl.line_total FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id "
    "JOIN products p ON p.id = bl.product_id LEFT JOIN customers c ON c.id = b.customer_id WHERE bl.branch_id = ?1 "
    "AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'RETURN' AND "
    "b.bill_date >= COALESCE(?2, '') AND b.bill_date <= COALESCE(?3, '9999')";
constexpr const char* kPurchaseReturnTaxSql =
    "SELECT dec_sum(l.taxable_amount), dec_sum(l.cgst_amount), dec_sum(l.sgst_amount), dec_sum(l.igst_amount) FROM "
    "purchase_returns pr JOIN purchase_return_lines l ON l.purchase_return_id = pr.id WHERE pr.branch_id = ?1 AND "
    "pr.deleted_at IS NULL AND pr.status = 'POSTED' AND pr.return_date >= COALESCE(?2, '') AND pr.return_date <= "
    "COALESCE(?3, '9999')";

// A rate as its number: 12, 12.0 and 12.00 are one rate, written 12.
std::string rate_value(const std::string& stored) {
    std::string t = trimmed(stored);
    auto d = parse_decimal(t);
    return d.ok() ? to_string(normalize(*d)) : t;
}

const char* const kHeads[] = {"taxable", "cgst", "sgst", "igst"};

// Mended: rows by the rate's value instead of its text; a return's lines
// come off its rate's row (B2B by the same test) and off the outward
// totals, a purchase return's tax off the input tax; a row counts the sale
// bills. Where the stored texts of a rate agree, the rows are as first
// built.
void expect_gst_summary(const Period& p) {
    struct Rate {
        std::set<std::string> bills;
        std::array<Decimal, 8> sums{};  // B2C then B2B, each taxable, CGST, SGST, IGST
    };
    std::map<std::string, Rate> first;
    std::array<Decimal, 4> outward{}, inward{};
    each(
        kGstOutwardSql,
        [&](const db::Stmt& s) {
            bool b2b = !s.is_null(2) && !is_blank(s.text(2));
            Rate& r = first[s.text(0)];
            for (size_t i = 0; i < 4; ++i) {
                Decimal amount = dec(s.text(3 + static_cast<int>(i)));
                outward[i] = *add(outward[i], amount);
                r.sums[(b2b ? 4 : 0) + i] = *add(r.sums[(b2b ? 4 : 0) + i], amount);
            }
            r.bills.insert(s.text(7));
        },
        branch(), p.from, p.to);
    each(
        kGstInwardSql,
        [&](const db::Stmt& s) {
            for (size_t i = 0; i < 4; ++i) inward[i] = real_to_decimal(s.f64(static_cast<int>(i)));
        },
        branch(), p.from, p.to);

    std::map<std::string, Rate> rates;
    for (const auto& [stored, r] : first) {
        Rate& m = rates[rate_value(stored)];
        m.bills.insert(r.bills.begin(), r.bills.end());
        for (size_t k = 0; k < 8; ++k) m.sums[k] = *add(m.sums[k], r.sums[k]);
    }
    each(
        kReturnLinesSql,
        [&](const db::Stmt& s) {
            Rate& m = rates[rate_value(s.text(0))];
            bool b2b = s.i64(1) != 0;
            for (size_t i = 0; i < 4; ++i) {
                Decimal amount = dec(s.text(2 + static_cast<int>(i)));
                outward[i] = *sub(outward[i], amount);
                m.sums[(b2b ? 4 : 0) + i] = *sub(m.sums[(b2b ? 4 : 0) + i], amount);
            }
        },
        branch(), p.from, p.to);
    each(
        kPurchaseReturnTaxSql,
        [&](const db::Stmt& s) {
            for (size_t i = 0; i < 4; ++i) inward[i] = *sub(inward[i], dec(s.text(static_cast<int>(i))));
        },
        branch(), p.from, p.to);

    Json rows = Json::array();
    for (const auto& [rate, m] : rates) {
        Json r{{"gst_rate", rate}};
        for (size_t k = 0; k < 8; ++k) r[std::string(k < 4 ? "b2c_" : "b2b_") + kHeads[k % 4]] = to_string(m.sums[k]);
        r["bill_count"] = m.bills.size();
        rows.push_back(std::move(r));
    }
    Json want{{"by_rate", rows}};
    for (size_t i = 0; i < 4; ++i) want[std::string("outward_") + kHeads[i]] = to_string(outward[i]);
    for (size_t i = 0; i < 4; ++i) want[std::string("inward_") + kHeads[i]] = to_string_fixed(round_dp(inward[i], 2), 2);
    for (size_t i = 1; i < 4; ++i)
        want[std::string("net_") + kHeads[i]] = to_string_fixed(round_dp(*sub(outward[i], inward[i]), 2), 2);

    Json got = ok("report_gst_summary", {{"range", p.range}});
    EXPECT_EQ(dumps(got.at("by_rate")), dumps(want.at("by_rate")));
    got.erase("by_rate");
    want.erase("by_rate");
    EXPECT_EQ(got.dump(), want.dump());
}

// The first rows were grouped by the product's current rate, which the
// statement reads, where the report groups by the rate each line was taxed
// at, which it does not: per HSN code the sums agree once the period's
// returns are taken off, and the report's rows come in code and rate order.
void expect_hsn_summary(const Period& p) {
    struct Code {
        int64_t packs = 0;
        std::array<Decimal, 5> sums{};  // taxable, CGST, SGST, IGST, total
    };
    std::map<std::pair<std::string, std::string>, Code> first;
    each(
        kHsnSql,
        [&](const db::Stmt& s) {
            Code& g = first[{s.text(0), s.text(1)}];
            g.packs += s.i64(3);
            for (size_t i = 0; i < 5; ++i) g.sums[i] = *add(g.sums[i], dec(s.text(4 + static_cast<int>(i))));
        },
        branch(), p.from, p.to);
    std::map<std::string, Code> want, got;
    for (const auto& [key, g] : first) {
        Code& c = want[key.first];
        c.packs += g.packs;
        for (size_t i = 0; i < 5; ++i) c.sums[i] = *add(c.sums[i], round_dp(g.sums[i], 2));
    }
    each(
        kReturnLinesSql,
        [&](const db::Stmt& s) {
            Code& c = want[s.text(6)];
            c.packs -= s.i64(7);
            for (size_t i = 0; i < 5; ++i)
                c.sums[i] = *sub(c.sums[i], dec(s.text(i < 4 ? 2 + static_cast<int>(i) : 8)));
        },
        branch(), p.from, p.to);

    const char* amounts[] = {"taxable_amount", "cgst_amount", "sgst_amount", "igst_amount", "total"};
    Json rows = ok("report_hsn_summary", {{"range", p.range}});
    std::pair<std::string, std::string> last;
    for (const Json& r : rows) {
        std::pair<std::string, std::string> key{r.at("hsn_code"), r.at("gst_rate")};
        EXPECT_LT(last, key) << r.dump();
        last = key;
        Code& c = got[key.first];
        c.packs += r.at("total_qty_packs").get<int64_t>();
        for (size_t i = 0; i < 5; ++i) c.sums[i] = *add(c.sums[i], dec(r.at(amounts[i]).get<std::string>()));
    }
    auto text = [](const std::map<std::string, Code>& codes) {
        std::vector<std::string> out;
        for (const auto& [code, c] : codes) {
            std::string row = code + "|" + std::to_string(c.packs);
            for (const Decimal& d : c.sums) row += "|" + to_string(normalize(d));
            out.push_back(row);
        }
        return out;
    };
    EXPECT_EQ(text(got), text(want));
}

TEST_F(AnalyticsVerbatim, GstAndHsnSummaries) {
    for (const Period& p : kPeriods) {
        SCOPED_TRACE(p.range.dump());
        expect_gst_summary(p);
        expect_hsn_summary(p);
    }
}

// ---- what the first statements leave out ------------------------------------------------

// Soft-deleted bills, lines, a batch and a goods received note, a retired
// and an inactive product, a retired customer and supplier: each report
// leaves out or keeps them as its first statement does.
TEST_F(AnalyticsVerbatim, DeletedAndRetiredRowsAsFirstSelected) {
    const std::string at = "'2025-08-01T00:00:00.000Z'";
    const std::string paracetamol = "(SELECT id FROM products WHERE name = 'Paracetamol 500')";
    with_changed(
        {"UPDATE bills SET deleted_at = " + at + " WHERE rowid % 29 = 0",
         "UPDATE bill_lines SET deleted_at = " + at + " WHERE rowid % 13 = 0",
         "UPDATE products SET deleted_at = " + at + " WHERE name = 'Sunscreen'",
         "UPDATE products SET is_active = 0 WHERE name = 'Bandage roll'",
         // The older batches of a product at other rates, its newest gone.
         "UPDATE batches SET ptr = '1.9' || rowid WHERE product_id = " + paracetamol,
         "UPDATE batches SET deleted_at = " + at + " WHERE id = (SELECT id FROM batches WHERE product_id = " +
             paracetamol + " ORDER BY created_at DESC LIMIT 1)",
         "UPDATE grns SET deleted_at = " + at +
             " WHERE rowid = (SELECT MAX(rowid) FROM grns WHERE supplier_id = (SELECT id FROM suppliers WHERE name "
             "= 'Om Surgicals'))",
         "UPDATE customers SET deleted_at = " + at + " WHERE name = 'Ravi Kumar'",
         "UPDATE suppliers SET deleted_at = " + at + " WHERE name = 'Karnataka Distributors'"},
        [] {
            for (const Period* p : {&kPeriods[0], &kPeriods[2]}) {
                SCOPED_TRACE(p->range.dump());
                expect_sales_register(*p);
                expect_daily_totals(*p);
                expect_abc(*p);
                expect_manufacturers_and_salts(*p);
                expect_hourly_as_stored(*p);
                expect_gst_summary(*p);
                expect_hsn_summary(*p);
            }
            expect_top_products();
            expect_customer_aging();
            expect_supplier_aging();
            expect_stock_valuation();
            expect_slow_moving_as_stored();
        });
}

}  // namespace
}  // namespace tamro::testing
