// Balance sheet: stock at purchase rate plus the money rows of the trial
// balance of the same day.
#include "domain/accounts/statements.h"
#include "domain/core/branch.h"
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

Status add_batch_movements(db::Stmt& rows, BatchQuantities& into) {
    for (;;) {
        TRY_ASSIGN(bool row, rows.step());
        if (!row) return {};
        TRY_ASSIGN(int64_t qty, whole_qty(rows, 1));
        auto it = into.find(rows.view(0));
        if (it == into.end()) into.emplace(rows.text(0), qty);
        else it->second += qty;
    }
}

Result<Decimal> value_at_cost(sqlite3* conn, const BatchQuantities& qty, bool live_only) {
    Decimal value;
    if (qty.empty()) return value;
    auto put = [&](int64_t q, std::string_view ptr) -> Status {
        if (q == 0) return {};
        TRY_ASSIGN(Decimal v, mul(from_int(q), parse_decimal_or_zero(ptr)));
        TRY_ASSIGN(value, add(value, v));
        return {};
    };
    // Rates come from the kept balances, which hold every batch's keyed by
    // the batch (one seek each); whether a batch is retired only the
    // batches say. Many of the batches: one pass over them all beats a
    // lookup each.
    TRY_ASSIGN(int64_t batches, db::query_i64(conn, "SELECT COALESCE(MAX(rowid), 0) FROM batches"));
    if (static_cast<int64_t>(qty.size()) * 8 > batches) {
        TRY_ASSIGN(db::Stmt s, db::prepare(conn, live_only ? "SELECT id, ptr FROM batches WHERE deleted_at IS NULL"
                                                           : "SELECT batch_id, ptr FROM stock_balances"));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            auto it = qty.find(s.view(0));
            if (it != qty.end()) TRY(put(it->second, s.view(1)));
        }
        return value;
    }
    TRY_ASSIGN(db::Stmt rate, db::prepare(conn, live_only ? "SELECT ptr FROM batches WHERE id = ?1 AND deleted_at IS NULL"
                                                          : "SELECT ptr FROM stock_balances WHERE batch_id = ?1"));
    for (const auto& [batch, q] : qty) {
        if (q == 0) continue;
        TRY(rate.reset());
        TRY(rate.bind(1, batch));
        TRY_ASSIGN(bool row, rate.step());
        if (row) TRY(put(q, rate.view(0)));
    }
    return value;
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
