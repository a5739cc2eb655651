// Balance sheet: stock at purchase rate plus the money rows of the trial
// balance of the same day.
#include <algorithm>
#include <array>

#include "domain/accounts/balance_sheet.h"
#include "domain/accounts/trial_balance.h"
#include "domain/core/branch.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const BalanceSheetLine& l) { JsonObjectWriter(j, 2).add("label", l.label).add("amount", l.amount); }

namespace {

// A quantity column, which must hold a whole number.
Result<int64_t> whole_qty(const db::Stmt& s, int col) {
    if (sqlite3_column_type(s.get(), col) != SQLITE_INTEGER)
        return db_error("a stock quantity is not a whole number");
    return s.i64(col);
}

}  // namespace

namespace {

bool before(uint64_t hi_a, uint64_t lo_a, uint64_t hi_b, uint64_t lo_b) {
    return hi_a < hi_b || (hi_a == hi_b && lo_a < lo_b);
}

Status add_qty(int64_t& sum, int64_t qty) {
    if (__builtin_add_overflow(sum, qty, &sum)) return db_error("a batch's stock movements sum out of range");
    return {};
}

}  // namespace

Status BatchQuantities::add(std::string_view batch, int64_t qty) {
    uint64_t hi, lo;
    if (id_words(batch, hi, lo)) {
        words_.push_back({hi, lo, qty});
        folded_ = false;
        return {};
    }
    auto it = texts_.find(batch);
    if (it == texts_.end()) it = texts_.emplace(std::string(batch), 0).first;
    return add_qty(it->second, qty);
}

Status BatchQuantities::fold() {
    if (folded_) return {};
    std::sort(words_.begin(), words_.end(),
              [](const Moved& a, const Moved& b) { return before(a.hi, a.lo, b.hi, b.lo); });
    size_t out = 0;
    for (size_t i = 0; i < words_.size(); ++i) {
        if (out > 0 && words_[out - 1].hi == words_[i].hi && words_[out - 1].lo == words_[i].lo)
            TRY(add_qty(words_[out - 1].qty, words_[i].qty));
        else words_[out++] = words_[i];
    }
    words_.resize(out);
    finger_ = 0;
    folded_ = true;
    return {};
}

const int64_t* BatchQuantities::find(std::string_view batch) {
    uint64_t hi, lo;
    if (!id_words(batch, hi, lo)) {
        auto it = texts_.find(batch);
        return it == texts_.end() ? nullptr : &it->second;
    }
    auto below = [&](const Moved& m) { return before(m.hi, m.lo, hi, lo); };
    size_t first = 0, last = finger_;
    if (finger_ == 0 || below(words_[finger_ - 1])) {
        // At or after the last one found: gallop forward from there.
        first = last = finger_;
        for (size_t step = 1; last < words_.size() && below(words_[last]); step *= 2) {
            first = last + 1;
            last = first + step;
        }
        last = std::min(last, words_.size());
    }
    finger_ = static_cast<size_t>(
        std::partition_point(words_.begin() + static_cast<ptrdiff_t>(first),
                             words_.begin() + static_cast<ptrdiff_t>(last), below) -
        words_.begin());
    if (finger_ == words_.size() || words_[finger_].hi != hi || words_[finger_].lo != lo) return nullptr;
    return &words_[finger_].qty;
}

std::vector<std::pair<std::string, int64_t>> BatchQuantities::entries() const {
    std::vector<std::pair<std::string, int64_t>> out;
    out.reserve(size());
    for (const Moved& m : words_) out.emplace_back(id_text(m.hi, m.lo), m.qty);
    for (const auto& [id, q] : texts_) out.emplace_back(id, q);
    std::sort(out.begin(), out.end());
    return out;
}

Status add_batch_movements(db::Stmt& rows, BatchQuantities& into) {
    for (;;) {
        TRY_ASSIGN(bool row, rows.step());
        if (!row) break;
        TRY_ASSIGN(int64_t qty, whole_qty(rows, 1));
        TRY(into.add(rows.view(0), qty));
    }
    return into.fold();
}

namespace {

// Quantities times rates summed exactly. A rate of at most four places and
// fourteen whole digits (any purchase rate in practice) is counted in
// ten-thousandths in 128 bits: a term stays below 2^63 * 10^18 < 10^37 and
// the running count is handed to the decimal sum before it passes 10^37,
// so nothing wraps. Any other text is read as a decimal, zero when it is
// not one.
class CostSum {
public:
    Status put(int64_t qty, std::string_view rate) {
        if (qty == 0) return {};
        if (std::optional<int64_t> units = ten_thousandths(rate)) {
            units_ += static_cast<int128_t>(qty) * *units;
            if (units_ >= kFlushAt || units_ <= -kFlushAt) return flush();
            return {};
        }
        TRY_ASSIGN(Decimal v, mul(from_int(qty), parse_decimal_or_zero(rate)));
        TRY_ASSIGN(rest_, add(rest_, v));
        return {};
    }
    Result<Decimal> total() {
        TRY(flush());
        return rest_;
    }

private:
    static constexpr int128_t kFlushAt = [] {  // 10^37
        int128_t p = 1;
        for (int i = 0; i < 37; ++i) p *= 10;
        return p;
    }();

    Status flush() {
        TRY_ASSIGN(rest_, add(rest_, Decimal{units_, 4}));
        units_ = 0;
        return {};
    }

    // The plain decimal text ("12", "-0.50", "+7.", ".5") of at most four
    // places and fourteen whole digits, in ten-thousandths.
    static std::optional<int64_t> ten_thousandths(std::string_view t) {
        size_t i = 0;
        bool neg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
        int64_t whole = 0, frac = 0;
        int whole_digits = 0, places = 0;
        for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++whole_digits) {
            if (whole_digits == 14) return std::nullopt;
            whole = whole * 10 + (t[i] - '0');
        }
        if (i < t.size() && t[i] == '.')
            for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++places) {
                if (places == 4) return std::nullopt;
                frac = frac * 10 + (t[i] - '0');
            }
        if (i != t.size() || whole_digits + places == 0) return std::nullopt;
        static constexpr int64_t kPow[] = {10000, 1000, 100, 10, 1};
        int64_t units = whole * 10000 + frac * kPow[places];
        return neg ? -units : units;
    }

    int128_t units_ = 0;
    Decimal rest_;
};

}  // namespace

Result<Decimal> value_at_cost(sqlite3* conn, BatchQuantities& qty, bool live_only) {
    TRY(qty.fold());
    CostSum value;
    if (qty.empty()) return value.total();
    // Many of the batches: one pass over them all meets the sums in their
    // own order and beats a seek each (a seek reads its pages afresh, about
    // as dear as passing 16 rows).
    TRY_ASSIGN(int64_t batches, db::query_i64(conn, "SELECT COALESCE(MAX(rowid), 0) FROM batches"));
    if (static_cast<int64_t>(qty.size()) * 16 > batches) {
        TRY_ASSIGN(db::Stmt s, db::prepare(conn, live_only ? "SELECT id, ptr FROM batches WHERE deleted_at IS NULL"
                                                           : "SELECT id, ptr FROM batches"));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            if (const int64_t* q = qty.find(s.view(0))) TRY(value.put(*q, s.view(1)));
        }
        return value.total();
    }
    // Few: each batch sought in id order, so that neighbours share pages.
    std::vector<std::pair<std::string, int64_t>> moved = qty.entries();
    TRY_ASSIGN(db::Stmt rate, db::prepare(conn, live_only ? "SELECT ptr FROM batches WHERE id = ?1 AND deleted_at IS NULL"
                                                          : "SELECT ptr FROM batches WHERE id = ?1"));
    for (const auto& [batch, q] : moved) {
        if (q == 0) continue;
        TRY(rate.reset());
        TRY(rate.bind(1, batch));
        TRY_ASSIGN(bool row, rate.step());
        if (row) TRY(value.put(q, rate.view(0)));
    }
    return value.total();
}

Result<Decimal> moved_at_recorded_cost(sqlite3* conn, db::Stmt& rows) {
    CostSum recorded;
    BatchQuantities unrecorded;
    for (;;) {
        TRY_ASSIGN(bool row, rows.step());
        if (!row) break;
        TRY_ASSIGN(int64_t qty, whole_qty(rows, 1));
        if (rows.is_null(2)) TRY(unrecorded.add(rows.view(0), qty));
        else TRY(recorded.put(qty, rows.view(2)));
    }
    TRY_ASSIGN(Decimal at_recorded, recorded.total());
    TRY_ASSIGN(Decimal at_batch_rate, value_at_cost(conn, unrecorded, false));
    return add(at_recorded, at_batch_rate);
}

namespace {

// The live batches' stock at purchase rate per base unit: now from the kept
// per-batch balances, and before `end` by taking off what each batch moved
// since. A batch below zero lowers the value.
Result<Decimal> stock_value(sqlite3* conn, const std::string& branch, const std::optional<std::string>& end) {
    // A past day: now less what moved since, or when more moved since than
    // before, the movements before it valued afresh. The movements are read
    // kind by kind (the kinds found by a walk of the index), each a range
    // of the index by time.
    bool back = true;
    BatchQuantities moved;
    if (end) {
        std::vector<std::string> kinds;
        {
            TRY_ASSIGN(db::Stmt next, db::prepare(conn, "SELECT MIN(ref_type) FROM stock_ledger WHERE branch_id = ?1 "
                                                        "AND ref_type > ?2"));
            std::string after;
            for (;;) {
                TRY(next.reset());
                TRY(next.bind_all(branch, after));
                TRY_ASSIGN(bool row, next.step());
                if (!row || next.is_null(0)) break;
                after = next.text(0);
                kinds.push_back(after);
            }
        }
        std::string in = " AND ref_type IN (";
        for (size_t i = 0; i < kinds.size(); ++i) in += (i ? ", ?" : "?") + std::to_string(i + 3);
        in += ")";
        auto bound = [&](const std::string& sql) -> Result<db::Stmt> {
            TRY_ASSIGN(db::Stmt s, db::prepare(conn, sql + in));
            TRY(s.bind_all(branch, *end));
            for (size_t i = 0; i < kinds.size(); ++i) TRY(s.bind(static_cast<int>(i) + 3, kinds[i]));
            return s;
        };
        if (!kinds.empty()) {
            TRY_ASSIGN(db::Stmt since, bound("SELECT COUNT(*) FROM stock_ledger WHERE branch_id = ?1 AND at >= ?2"));
            TRY_ASSIGN(bool got_since, since.step());
            TRY_ASSIGN(db::Stmt before, bound("SELECT COUNT(*) FROM stock_ledger WHERE branch_id = ?1 AND at < ?2"));
            TRY_ASSIGN(bool got_before, before.step());
            back = !got_since || !got_before || since.i64(0) <= before.i64(0);
            TRY_ASSIGN(db::Stmt rows, bound(std::string("SELECT batch_id, qty_delta FROM stock_ledger WHERE branch_id "
                                                         "= ?1 AND at ") + (back ? ">= ?2" : "< ?2")));
            TRY(add_batch_movements(rows, moved));
        }
    }
    TRY_ASSIGN(Decimal moved_value, value_at_cost(conn, moved, true));
    if (!back) return moved_value;

    Decimal now;
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT sb.qty, sb.ptr FROM stock_balances sb WHERE sb.branch_id = ?1 AND sb.qty "
                                     "<> 0 AND (sb.live = 1 OR EXISTS (SELECT 1 FROM batches b WHERE b.id = "
                                     "sb.batch_id AND b.deleted_at IS NULL))",
                                     branch));
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        TRY_ASSIGN(int64_t qty, whole_qty(s, 0));
        TRY_ASSIGN(Decimal v, mul(from_int(qty), parse_decimal_or_zero(s.view(1))));
        TRY_ASSIGN(now, add(now, v));
    }
    return sub(now, moved_value);
}

}  // namespace

Result<BalanceSheet> build_balance_sheet(sqlite3* conn, const std::optional<BalanceSheetQuery>& query) {
    TRY_ASSIGN(TrialBalance tb, build_trial_balance(conn, TrialBalanceQuery{query ? query->as_on : std::nullopt}));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::optional<std::string> end = utc_bounds_of_local_dates(std::nullopt, tb.as_on).end;

    TRY_ASSIGN(Decimal stock, stock_value(conn, branch, end));

    Decimal cash, bank, receivables, payables;
    for (const TrialBalanceRow& r : tb.rows) {
        Decimal debit = parse_decimal_or_zero(r.debit), credit = parse_decimal_or_zero(r.credit);
        Decimal* into = r.party_type == "CASH"       ? &cash
                        : r.party_type == "BANK"     ? &bank
                        : r.party_type == "CUSTOMER" ? &receivables
                        : r.party_type == "SUPPLIER" ? &payables
                                                     : nullptr;
        if (!into) continue;
        TRY_ASSIGN(Decimal moved, r.party_type == "SUPPLIER" ? sub(credit, debit) : sub(debit, credit));
        TRY_ASSIGN(*into, add(*into, moved));
    }
    TRY_ASSIGN(Decimal assets, add(stock, cash));
    TRY_ASSIGN(assets, add(assets, bank));
    TRY_ASSIGN(assets, add(assets, receivables));
    TRY_ASSIGN(Decimal worth, sub(assets, payables));

    BalanceSheet b;
    b.as_on = tb.as_on;
    b.assets = {{"Stock in hand (at PTR)", to_string_fixed(stock, 2)},
                {"Cash in hand", decimal_to_string_2dp(cash)},
                {"Bank balance", decimal_to_string_2dp(bank)},
                {"Trade receivables (customers owe)", decimal_to_string_2dp(receivables)}};
    b.liabilities = {{"Trade payables (we owe suppliers)", decimal_to_string_2dp(payables)}};
    b.total_assets = to_string_fixed(assets, 2);
    b.total_liabilities = decimal_to_string_2dp(payables);
    b.net_worth = to_string_fixed(worth, 2);
    return b;
}

void to_json(Json& j, const BalanceSheet& b) {
    JsonObjectWriter(j, 6)
        .add("as_on", b.as_on)
        .add("assets", b.assets)
        .add("liabilities", b.liabilities)
        .add("total_assets", b.total_assets)
        .add("total_liabilities", b.total_liabilities)
        .add("net_worth", b.net_worth);
}

}  // namespace tamro
