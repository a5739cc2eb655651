// Balance sheet: stock at purchase rate plus the money rows of the trial
// balance of the same day.
#include "domain/accounts/statements.h"
#include "domain/core/branch.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const BalanceSheetLine& l) { JsonObjectWriter(j, 2).add("label", l.label).add("amount", l.amount); }

Result<BalanceSheet> build_balance_sheet(sqlite3* conn, const std::optional<BalanceSheetQuery>& query) {
    TRY_ASSIGN(TrialBalance tb, build_trial_balance(conn, TrialBalanceQuery{query ? query->as_on : std::nullopt}));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::optional<std::string> end = utc_bounds_of_local_dates(std::nullopt, tb.as_on).end;

    // Each live batch's quantity on hand at the end of the day times its
    // purchase rate per base unit; a batch below zero lowers the value.
    Decimal stock;
    {
        TRY_ASSIGN(db::Stmt s, db::prepare(conn, std::string("SELECT dec_sum(dec_mul(q.qty, dec_or_zero(b.ptr))) FROM "
                                                             "(SELECT batch_id, SUM(qty_delta) AS qty FROM "
                                                             "stock_ledger WHERE branch_id = ?1") +
                                                     (end ? " AND at < ?2" : "") +
                                                     " GROUP BY batch_id) q JOIN batches b ON b.id = q.batch_id WHERE "
                                                     "b.branch_id = ?1 AND b.deleted_at IS NULL"));
        TRY(s.bind(1, branch));
        if (end) TRY(s.bind(2, *end));
        TRY_ASSIGN(bool row, s.step());
        if (row) stock = parse_decimal_or_zero(s.view(0));
    }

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
