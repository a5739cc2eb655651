// The trial balance: every account's balance at the end of a day, and the
// connection's running record of the account ledger's sums that it (and
// the cash book) reads from.
//
// Every period is a span of local business days: a day's rows are those
// whose UTC `at` falls between its local midnight and the next one, and an
// entry's `date` is the local date of its `at`. Money is summed exactly and
// carried at four places, then written rounded to two.
// Nothing here writes to the store.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct TrialBalanceQuery {
    std::optional<std::string> as_on;

    static constexpr const char* kName = "TrialBalanceQuery";
    static auto fields() { return std::make_tuple(field("as_on", &TrialBalanceQuery::as_on)); }
};

struct TrialBalanceRow {
    std::string party_type;
    std::optional<std::string> party_id;
    std::string party_name;
    std::string debit;
    std::string credit;
};

struct TrialBalance {
    std::optional<std::string> as_on;
    std::vector<TrialBalanceRow> rows;
    std::string total_debit;
    std::string total_credit;
    bool is_balanced = true;
    bool vouchers_consistent = true;
    std::vector<std::string> inconsistent_vouchers;
};

// The balance of every account as at the end of the local day `as_on` (all
// rows when none): customers and suppliers with a balance (retired ones
// too) in name order, cash, bank, the three nominal accounts, and a derived
// row for what the opening balances leave unmatched; plus up to 20
// documents whose own legs do not balance.
Result<TrialBalance> build_trial_balance(sqlite3* conn, const std::optional<TrialBalanceQuery>& query);

// Brings the connection's record of the book up to date (the documents worth
// probing, and each account's exact totals): one scan of the whole book the
// first time, then only the rows added since. build_trial_balance calls it;
// a start-up may call it early to take the scan out of the first report.
Status refresh_ledger_probe(sqlite3* conn);
// The part of that record that holds each account's sums (per month and in
// all) alone, without the documents: what account_movement_before reads.
Status refresh_ledger_sums(sqlite3* conn);

// The exact debits and credits of one account without a party (CASH, BANK,
// INCOME, PURCHASES, EXPENSE) before the instant `end`, from the record
// refresh_ledger_sums has brought up to date and part of one month's rows.
struct AccountMovement {
    Decimal debit, credit;
};
Result<AccountMovement> account_movement_before(sqlite3* conn, const std::string& branch,
                                                const std::string& party_type, const std::string& end);

void to_json(Json& j, const TrialBalance& t);

}  // namespace tamro
