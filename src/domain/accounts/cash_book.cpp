// The cash book and the bank book.
#include "domain/accounts/statements.h"
#include "domain/core/branch.h"
#include "util/date_range.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

Result<CashBook> build_cash_book(sqlite3* conn, const CashBookQuery& query) {
    LedgerAccount account;
    TRY_ASSIGN(account.branch, current_branch_id(conn));
    account.party_type = ascii_upper(trimmed(query.party_type));
    if (account.party_type != "CASH" && account.party_type != "BANK")
        return validation("party_type must be CASH or BANK");
    TRY_ASSIGN(DateBounds days, checked_date_range_bounds(DateRange{query.from_date, query.to_date}));
    UtcBounds span = utc_bounds_of_local_dates(days.from, days.to);

    LedgerRun run;
    if (span.start) {
        TRY_ASSIGN(run.balance, brought_forward(conn, account, *span.start));
    }
    CashBook book;
    book.opening_balance = decimal_to_string_2dp(run.balance);
    RefNoLookups numbers(conn, true);
    TRY(run_ledger(conn, account, span.start, span.end, numbers, run));
    book.party_type = std::move(account.party_type);
    book.from_date = std::move(days.from);
    book.to_date = std::move(days.to);
    book.total_in = decimal_to_string_2dp(run.total_debit);
    book.total_out = decimal_to_string_2dp(run.total_credit);
    book.closing_balance = decimal_to_string_2dp(run.balance);
    book.entries = std::move(run.entries);
    return book;
}

void to_json(Json& j, const CashBook& b) {
    JsonObjectWriter(j, 8)
        .add("party_type", b.party_type)
        .add("from_date", b.from_date)
        .add("to_date", b.to_date)
        .add("opening_balance", b.opening_balance)
        .add("total_in", b.total_in)
        .add("total_out", b.total_out)
        .add("closing_balance", b.closing_balance)
        .add("entries", b.entries);
}

}  // namespace tamro
