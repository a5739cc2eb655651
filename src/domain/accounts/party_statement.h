// The running account of one customer or supplier over a period (party
// statement), and what the written ledgers share with it: their entries
// with the balance after each, and the room their reply text needs.
//
// Every period is a span of local business days: a day's rows are those
// whose UTC `at` falls between its local midnight and the next one, and an
// entry's `date` is the local date of its `at`. Money is summed exactly and
// carried at four places, then written rounded to two.
// Nothing here writes.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "db/sqlite.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/json_writer.h"
#include "util/record.h"
#include "util/time.h"

namespace tamro {

struct LedgerQuery {
    std::string party_id;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;

    static constexpr const char* kName = "LedgerQuery";
    static auto fields() {
        return std::make_tuple(field("party_id", &LedgerQuery::party_id),
                               field("from_date", &LedgerQuery::from_date), field("to_date", &LedgerQuery::to_date));
    }
};

// The running account of one party over a period of local days, written
// straight into its reply row by row as the ledger is read (a busy
// customer's runs to tens of thousands of rows): `party_type` CUSTOMER with
// table "customers" (balance = debit - credit, what the customer owes) or
// SUPPLIER with "suppliers" (credit - debit, what the store owes). A retired
// party is still found. The reply: party_id, party_name, party_phone,
// party_email, from_date, to_date, opening_balance, closing_balance,
// total_debit, total_credit, entries (at, date, ref_type, ref_id, ref_no,
// debit, credit, running_balance, notes).
Result<JsonText> party_statement_text(sqlite3* conn, std::string_view party_type, std::string_view table,
                                      const LedgerQuery& query, bool customer);

// One account of the ledger: a party (customer, supplier) or, without
// `party_id`, the cash or bank account. `debit_grows`: the balance is
// debit - credit (customers, cash, bank), else credit - debit (suppliers).
struct LedgerAccount {
    std::string branch;
    std::string party_type;
    std::optional<std::string> party_id;
    bool debit_grows = true;
};

// Written ledgers (party statements, the cash and bank book) share their
// entries: one object per row with the balance after it.
struct LedgerTotals {
    Decimal balance;  // in: the opening balance; out: the closing one
    Decimal total_debit, total_credit;
};
// Writes the rows of `rows` (columns at, ref_type, ref_id, debit, credit,
// notes, document number) into `out` as the entries array, running `run`
// on; the balance grows by debit - credit when `debit_grows`, else by
// credit - debit.
Status write_ledger_entries(db::Stmt& rows, bool debit_grows, std::string& out, LedgerTotals& run);
// At least how many rows the account has in [start, end): the kept monthly
// sums' count over the months the span touches (zero when unknown).
size_t ledger_rows_at_most(sqlite3* conn, const LedgerAccount& account, const UtcBounds& span);
// An empty reply text with room for that many entries and its head, so a
// reply of many rows is written without regrowing (and copying) it.
std::string ledger_reply_room(size_t rows);

}  // namespace tamro
