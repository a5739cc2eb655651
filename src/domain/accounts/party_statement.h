// The running account of one customer or supplier over a period (party
// statement), and the pieces other ledgers run with: an account's balance
// brought forward, its rows with the balance after each, and the document
// numbers of the rows.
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
#include <vector>

#include "db/sqlite.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"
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

struct PartyStatementEntry {
    std::string at;
    std::string date;  // the local business day of `at`
    std::string ref_type;
    std::optional<std::string> ref_id;
    std::optional<std::string> ref_no;
    std::string debit;
    std::string credit;
    std::string running_balance;
    std::optional<std::string> notes;
};

struct PartyStatement {
    std::string party_id;
    std::string party_name;
    std::optional<std::string> party_phone;
    std::optional<std::string> party_email;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::string opening_balance;
    std::string closing_balance;
    std::string total_debit;
    std::string total_credit;
    std::vector<PartyStatementEntry> entries;
};

// The statement of one party: `party_type` CUSTOMER with table "customers"
// (balance = debit - credit, what the customer owes) or SUPPLIER with
// "suppliers" (credit - debit, what the store owes). A retired party is
// still found.
Result<PartyStatement> build_party_statement(sqlite3* conn, std::string_view party_type, std::string_view table,
                                             const LedgerQuery& query, bool customer);

void write_party_statement_json(Json& j, const PartyStatement& s);

// The same statement written straight into its reply, row by row as the
// ledger is read: the text write_party_statement_json gives for
// build_party_statement, without the entries held in between. The reply of a
// busy party runs to tens of thousands of rows.
Result<JsonText> party_statement_text(sqlite3* conn, std::string_view party_type, std::string_view table,
                                      const LedgerQuery& query, bool customer);

// The document number a prepared one-parameter lookup finds for `ref_id`;
// an error when there is no row, it is NULL, or the query fails.
Result<std::string> lookup_ref_no(db::Stmt& lookup, const std::string& ref_id);

// The lookups of document numbers by ledger reference type, each prepared on
// first use and reused for the rest of one command: sales and returns,
// GRNs, receipts and payments.
class RefNoLookups {
public:
    explicit RefNoLookups(sqlite3* conn) : conn_(conn) {}
    // The document number of a row, or none (no lookup for the type, no
    // document, any failure).
    std::optional<std::string> find(std::string_view ref_type, const std::optional<std::string>& ref_id);

private:
    sqlite3* conn_;
    std::optional<db::Stmt> stmts_[4];
};

// One account's rows over a period of local days, for the party
// statements: what came before the period and
// each row with the balance after it. `debit_grows`: the balance is
// debit - credit (customers, cash, bank), else credit - debit (suppliers).
struct LedgerAccount {
    std::string branch;
    std::string party_type;
    std::optional<std::string> party_id;  // customers and suppliers only
    bool debit_grows = true;
};
struct LedgerRun {
    Decimal balance;  // in: the opening balance; out: the closing one
    Decimal total_debit, total_credit;
    std::vector<PartyStatementEntry> entries;
};
// The movement before `start`, at four places.
Result<Decimal> brought_forward(sqlite3* conn, const LedgerAccount& account, const std::string& start);
// The rows in [start, end), in ledger order, run on from `run.balance`.
Status run_ledger(sqlite3* conn, const LedgerAccount& account, const std::optional<std::string>& start,
                  const std::optional<std::string>& end, RefNoLookups& numbers, LedgerRun& run);
void to_json(Json& j, const PartyStatementEntry& e);


// Written ledgers (party statements, the cash and bank book) share their
// entries: one object per row with the balance after it.
struct LedgerTotals {
    Decimal balance;  // in: the opening balance; out: the closing one
    Decimal total_debit, total_credit;
};
// Writes the rows of `rows` (columns at, ref_type, ref_id, debit, credit,
// notes, document number) into `out` as the entries array, running
// `run` on; the balance grows by debit - credit when `debit_grows`, else by
// credit - debit.
Status write_ledger_entries(db::Stmt& rows, bool debit_grows, std::string& out, LedgerTotals& run);
// At least how many rows the account has in [start, end): the kept monthly
// sums' count over the months the span touches (zero when unknown).
size_t ledger_rows_at_most(sqlite3* conn, const LedgerAccount& account, const UtcBounds& span);
// An empty reply text with room for that many entries and its head, so a
// reply of many rows is written without regrowing (and copying) it.
std::string ledger_reply_room(size_t rows);

}  // namespace tamro
