// The trial balance: every account's balance at the end of a day, and an
// account's movement before an instant (the cash book's balance brought
// forward), both read from the monthly sums the store keeps beside the
// account ledger (account_month_sums, kept by the schema's triggers) and
// from part of one month's ledger rows.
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

// The exact debits and credits of one account before the instant `end`:
// one without a party (CASH, BANK, INCOME, PURCHASES, EXPENSE), or with
// `party_id` that customer's or supplier's.
struct AccountMovement {
    Decimal debit, credit;
};
Result<AccountMovement> account_movement_before(sqlite3* conn, const std::string& branch,
                                                const std::string& party_type, const std::string& end,
                                                const std::optional<std::string>& party_id = std::nullopt);

void to_json(Json& j, const TrialBalance& t);

}  // namespace tamro
