// Financial statements: party statements, the trial balance, the cash and
// bank book, profit and loss, the balance sheet, the financial-year closure.
#include "commands/all.h"
#include "util/time.h"
#include "domain/accounts/balance_sheet.h"
#include "domain/accounts/cash_book.h"
#include "domain/accounts/fy_closure.h"
#include "domain/accounts/party_statement.h"
#include "domain/accounts/profit_and_loss.h"
#include "domain/accounts/trial_balance.h"

namespace tamro {

static Result<JsonText> report_customer_ledger(Ctx& ctx, LedgerQuery query) {
    DbLock db = lock_db(ctx.db);
    // Customer and supplier ledgers share party_statement_text and differ only in the party kind,
    // the table and the last flag. A JsonText result becomes already written reply text, so no
    // Json tree is built.
    return party_statement_text(db.conn, "CUSTOMER", "customers", query, true);
}

static Result<JsonText> report_supplier_ledger(Ctx& ctx, LedgerQuery query) {
    DbLock db = lock_db(ctx.db);
    return party_statement_text(db.conn, "SUPPLIER", "suppliers", query, false);
}

static Result<TrialBalance> report_trial_balance(Ctx& ctx, std::optional<TrialBalanceQuery> query) {
    DbLock db = lock_db(ctx.db);
    // The trial balance and the reports built on it stay on the writer rather than a reader, as
    // read_only.h explains.
    return build_trial_balance(db.conn, query);
}

static Result<JsonText> report_cash_book(Ctx& ctx, CashBookQuery query) {
    DbLock db = lock_db(ctx.db);
    // Unlike the period reports, the cash book's query key is required.
    return cash_book_text(db.conn, query);
}

static Result<ProfitAndLoss> report_profit_and_loss(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    // A missing range reaches build_profit_and_loss as std::nullopt.
    return build_profit_and_loss(db.conn, range);
}

static Result<BalanceSheet> report_balance_sheet(Ctx& ctx, std::optional<BalanceSheetQuery> query) {
    DbLock db = lock_db(ctx.db);
    return build_balance_sheet(db.conn, query);
}

static Result<FyClosure> create_fy_closure(Ctx& ctx, FyClosureInput input) {
    DbLock db = lock_db(ctx.db);
    // Both the closure and list_closable_fy_labels take today's date from local_date(), read while
    // the lock is held.
    return close_financial_year(db.conn, input, local_date());
}

static Result<std::vector<std::string>> list_closable_fy_labels(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return closable_fy_labels(db.conn, local_date());
}

static Result<std::vector<FyClosure>> list_fy_closures(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return list_fy_closure_rows(db.conn);
}

void register_statement_commands(Registry& r) {
    r.add("create_fy_closure", create_fy_closure, key<FyClosureInput>("input"));
    // Commands registered with no keys never read their args, so any args value, even a
    // non-object, is accepted.
    r.add("list_fy_closures", list_fy_closures);
    r.add("list_closable_fy_labels", list_closable_fy_labels);
    r.add("report_balance_sheet", report_balance_sheet, key<std::optional<BalanceSheetQuery>>("query"));
    r.add("report_profit_and_loss", report_profit_and_loss, key<std::optional<DateRange>>("range"));
    r.add("report_cash_book", report_cash_book, key<CashBookQuery>("query"));
    r.add("report_trial_balance", report_trial_balance, key<std::optional<TrialBalanceQuery>>("query"));
    // Both ledger commands require the same LedgerQuery shape under the key "query".
    r.add("report_customer_ledger", report_customer_ledger, key<LedgerQuery>("query"));
    r.add("report_supplier_ledger", report_supplier_ledger, key<LedgerQuery>("query"));
}

}  // namespace tamro
