#include "domain/reports/sales_register.h"

#include <algorithm>
#include <array>
#include <map>

#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/huge_pages.h"
#include "util/json_writer.h"
#include "util/time.h"

namespace tamro {

Result<JsonText> sales_register(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    const std::string bills =
        "FROM bills INDEXED BY idx_bills_posted_period WHERE branch_id = ?1 AND bill_type = 'SALE' AND "
        "deleted_at IS NULL AND status = 'POSTED'" +
        period_sql(bounds, "bill_date");
    // A year's register runs to tens of megabytes of text: room for it is
    // made once, from the count of the bills (read from the index alone),
    // instead of the text growing step by step, each step a copy of all
    // written so far.
    constexpr size_t kRowBytes = 640;  // a row with a customer's name, and some to spare
    TRY_ASSIGN(db::Stmt counted, query_period(conn, "SELECT count(*) " + bills, branch, bounds));
    TRY_ASSIGN(bool counted_row, counted.step());
    const size_t expected = counted_row ? static_cast<size_t>(std::max<int64_t>(counted.i64(0), 0)) : 0;
    std::string sql =
        "SELECT id, bill_no, bill_date, customer_name_snapshot, payment_mode, is_inter_state, subtotal, "
        "discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total, "
        "credit_due " +
        bills + " ORDER BY bill_date, bill_no";
    TRY_ASSIGN(db::Stmt s, query_period(conn, sql, branch, bounds));

    // A year holds a hundred thousand bills: each row is written out as it
    // is read, its amounts as stored, its keys written once beforehand.
    static constexpr std::array<std::string_view, 9> kAmounts{
        "subtotal",    "discount_amount", "taxable_amount", "cgst_amount", "sgst_amount",
        "igst_amount", "round_off",       "grand_total",    "credit_due"};
    static const std::array<std::string, kAmounts.size()> kAmountKeys = [] {
        std::array<std::string, kAmounts.size()> keys;
        for (size_t i = 0; i < kAmounts.size(); ++i) {
            append_json_string(keys[i], kAmounts[i]);
            keys[i] += ':';
        }
        return keys;
    }();
    std::array<DecimalSum, kAmounts.size()> sums;
    int64_t count = 0;
    JsonText out;
    out.text.reserve(expected * kRowBytes + 512);
    advise_huge_pages(out.text.data(), out.text.capacity());
    JsonWriter w(out.text);
    w.begin_object().key("rows").begin_array();
    for (;; ++count) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        w.begin_object().written_key(R"("bill_id":)").string(s.view(0));
        w.written_key(R"("bill_no":)").string(s.view(1));
        w.written_key(R"("bill_date":)").string(s.view(2)).written_key(R"("customer_name":)");
        if (sqlite3_column_type(s.get(), 3) == SQLITE_NULL)
            w.null();
        else
            w.string(s.view(3));
        w.written_key(R"("payment_mode":)").string(s.view(4));
        w.written_key(R"("is_inter_state":)").boolean(s.i64(5) != 0);
        for (size_t i = 0; i < kAmounts.size(); ++i) {
            std::string_view amount = s.view(static_cast<int>(6 + i));
            w.written_key(kAmountKeys[i]).string(amount);
            TRY(sums[i].add(amount));
        }
        w.end_object();
    }
    // Exact sums, written with the places of the stored texts: 100.00 and
    // 50.50 total 150.50, nothing rounded or cut.
    w.end_array().key("totals").begin_object().key("bill_count").number(count);
    for (size_t i = 0; i < kAmounts.size(); ++i) w.key(kAmounts[i]).string(to_string(sums[i].value()));
    w.end_object().end_object();
    return out;
}

// Only the newest `days` dates are listed: the earliest of them, found by
// one index seek per date walking back from the newest, becomes the lower
// bound, so the bills of older days are never read. Fewer dates than that in
// the period leave the bounds as they are, and a period of no more calendar
// days than that needs no walk.
static Status keep_newest_dates(sqlite3* conn, const std::string& branch, DateBounds& bounds, int days) {
    if (bounds.from && bounds.to) {
        std::optional<int64_t> first = iso_date_to_days(*bounds.from), last = iso_date_to_days(*bounds.to);
        if (first && last && *last - *first < days) return {};
    }
    auto newest = [&](std::string_view type, bool below) {
        return "(SELECT bill_date FROM bills WHERE branch_id = ?1 AND bill_type = '" + std::string(type) +
               "' AND deleted_at IS NULL AND status = 'POSTED'" +
               // Below a date already found, that date is the only upper
               // bound, so the seek starts there.
               (below ? std::string(bounds.from ? " AND bill_date >= ?2" : "") + " AND bill_date < ?4"
                      : period_sql(bounds, "bill_date")) +
               " ORDER BY bill_date DESC LIMIT 1)";
    };
    auto statement = [&](bool below) {
        return query_period_cached(conn,
                                   "SELECT max(d) FROM (SELECT " + newest("SALE", below) + " AS d UNION ALL SELECT " +
                                       newest("RETURN", below) + ")",
                                   branch, bounds);
    };
    TRY_ASSIGN(db::Stmt first, statement(false));
    std::optional<db::Stmt> next;
    db::Stmt* s = &first;
    std::string date;
    for (int found = 0; found < days; ++found) {
        if (found > 0) {
            if (!next) {
                TRY_ASSIGN(next, statement(true));
            } else {
                sqlite3_reset(next->get());  // the branch and bounds stay bound
            }
            TRY(next->bind(4, date));
            s = &*next;
        }
        TRY_ASSIGN(bool row, s->step());
        if (!row || sqlite3_column_type(s->get(), 0) == SQLITE_NULL) return {};
        date = s->text(0);
        if (bounds.from && date <= *bounds.from) return {};  // nothing older in the period
    }
    bounds.from = date;
    return {};
}

Result<JsonText> daily_totals(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(range));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    constexpr int kDays = 60;
    TRY(keep_newest_dates(conn, branch, bounds, kDays));
    // The few days' bills read once and summed here, exactly: a sale adds
    // and a return takes off; an amount that is not a number counts as zero.
    // Money taken is what stayed in the till: received less the change
    // handed back.
    std::string sql =
        "SELECT bill_date, bill_type = 'SALE', payment_mode, grand_total, payment_received, payment_change, "
        "credit_due FROM bills WHERE branch_id = ?1 AND bill_type IN ('SALE', 'RETURN') AND deleted_at IS NULL AND "
        "status = 'POSTED'" +
        period_sql(bounds, "bill_date");
    TRY_ASSIGN(db::Stmt s, query_period_cached(conn, sql, branch, bounds));
    // Sales and returns are summed apart, each amount as a sum of stored
    // texts; the day's figures are their differences, worked out once.
    struct Sums {
        int64_t count = 0;
        DecimalSum total, credit;
        std::array<DecimalSum, 3> received, change;  // cash, card, upi
    };
    struct Day {
        Sums sales, returns;
    };
    std::map<std::string, Day, std::less<>> days;
    // A day's bills come together, so the day is sought only when it changes.
    Day* day = nullptr;
    std::string_view day_date;
    auto add = [&s](DecimalSum& sum, int col) -> Status {
        sqlite3_value* v = sqlite3_column_value(s.get(), col);
        const int type = sqlite3_value_type(v);
        if (type != SQLITE_TEXT && type != SQLITE_INTEGER) return {};
        return sum.add(db::value_view(v));
    };
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        std::string_view date = s.view(0);
        if (!day || date != day_date) {
            auto it = days.find(date);
            if (it == days.end()) it = days.emplace(std::string(date), Day{}).first;
            day = &it->second;
            day_date = it->first;
        }
        Sums& sums = s.i64(1) != 0 ? day->sales : day->returns;
        ++sums.count;
        TRY(add(sums.total, 3));
        TRY(add(sums.credit, 6));
        const std::string_view mode = s.view(2);
        const int till = mode == "CASH" || mode == "MIXED" ? 0 : mode == "CARD" ? 1 : mode == "UPI" ? 2 : -1;
        if (till >= 0) {
            TRY(add(sums.received[static_cast<size_t>(till)], 4));
            TRY(add(sums.change[static_cast<size_t>(till)], 5));
        }
    }

    JsonText out;
    JsonWriter w(out.text);
    w.begin_array();
    int listed = 0;
    for (auto it = days.rbegin(); it != days.rend() && listed < kDays; ++it, ++listed) {
        const Sums& sale = it->second.sales;
        const Sums& ret = it->second.returns;
        auto money = [](const Decimal& d) { return to_string_fixed(d, 2); };
        auto net = [](const DecimalSum& a, const DecimalSum& b) { return sub(a.value(), b.value()); };
        w.begin_object().key("bill_date").string(it->first).key("bill_count").number(sale.count);
        TRY_ASSIGN(Decimal total, net(sale.total, ret.total));
        w.key("grand_total").string(money(total));
        static constexpr std::array<std::string_view, 3> kTills{"cash", "card", "upi"};
        for (size_t i = 0; i < kTills.size(); ++i) {
            TRY_ASSIGN(Decimal sold, net(sale.received[i], sale.change[i]));
            TRY_ASSIGN(Decimal refunded, net(ret.received[i], ret.change[i]));
            TRY_ASSIGN(Decimal taken, sub(sold, refunded));
            w.key(kTills[i]).string(money(taken));
        }
        TRY_ASSIGN(Decimal credit, net(sale.credit, ret.credit));
        w.key("credit").string(money(credit));
        w.key("gross_sales").string(money(sale.total.value()));
        w.key("returns_total").string(money(ret.total.value()));
        w.key("returns_count").number(ret.count).end_object();
    }
    w.end_array();
    return out;
}

}  // namespace tamro
