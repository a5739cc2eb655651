// Statements read from the account ledger: the running account of one
// customer or supplier (party statement) and the trial balance.
//
// Every period is a span of local business days: a day's rows are those
// whose UTC `at` falls between its local midnight and the next one, and an
// entry's `date` is the local date of its `at`. Money is summed exactly in
// SQL (dec_sum) and carried at four places, then written rounded to two.
// Nothing here writes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/sqlite.h"
#include "util/date_range.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

// ---- party statements -------------------------------------------------------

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

// ---- cash and bank book ---------------------------------------------------------

struct CashBookQuery {
    std::string party_type;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;

    static constexpr const char* kName = "CashBookQuery";
    static auto fields() {
        return std::make_tuple(field("party_type", &CashBookQuery::party_type),
                               field("from_date", &CashBookQuery::from_date),
                               field("to_date", &CashBookQuery::to_date));
    }
};

// The cash (or bank) account's rows over a period with the balance brought
// forward from before it (zero without a from date: the book has no opening
// balance of its own). A debit is money in, a credit money out. The reply
// (party_type, from_date, to_date, opening_balance, total_in, total_out,
// closing_balance, entries as party statement entries) is written as the
// rows are read: a book of all dates runs to a hundred thousand rows and
// more.
Result<Json> build_cash_book(sqlite3* conn, const CashBookQuery& query);

// ---- stock at cost ----------------------------------------------------------------

// A hash of texts that also finds a key by a view of it, without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Base units per batch id. A year's sales move some hundred thousand
// batches in no order, so the movements are gathered first and folded into
// one sum per batch, sorted by id, which a pass over the batches in id
// order then meets without a lookup each. Ids in the form the store makes
// them (36 characters of lowercase hex in groups 8-4-4-4-12) are kept as
// two 64-bit words, whose order is the texts' order; any other id is kept
// by its text.
class BatchQuantities {
public:
    // Adds a movement of the batch; call fold() before reading.
    Status add(std::string_view batch, int64_t qty);
    // One sum per batch (nothing to do when nothing was added since); a
    // sum past the range of whole quantities fails with a Db error.
    Status fold();
    // The batch's sum, or null when it never moved. Quickest when asked in
    // increasing id order.
    const int64_t* find(std::string_view batch);
    size_t size() const { return words_.size() + texts_.size(); }
    bool empty() const { return size() == 0; }
    // Every batch id with its sum, in id order.
    std::vector<std::pair<std::string, int64_t>> entries() const;

private:
    struct Moved {
        uint64_t hi, lo;
        int64_t qty;
    };
    std::vector<Moved> words_;
    std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>> texts_;
    size_t finger_ = 0;  // where the last find ended in words_
    bool folded_ = true;
};
// Adds each row's (batch_id, qty_delta) to the batch's quantity and folds
// them; a quantity that is not a whole number fails with a Db error.
Status add_batch_movements(db::Stmt& rows, BatchQuantities& into);
// The quantities at their batches' purchase rate per base unit, exactly,
// each batch's rate read once; a batch not found (or retired, with
// `live_only`) counts nothing.
Result<Decimal> value_at_cost(sqlite3* conn, BatchQuantities& qty, bool live_only);

// ---- balance sheet ----------------------------------------------------------------

struct BalanceSheetQuery {
    std::optional<std::string> as_on;

    static constexpr const char* kName = "BalanceSheetQuery";
    static auto fields() { return std::make_tuple(field("as_on", &BalanceSheetQuery::as_on)); }
};

struct BalanceSheetLine {
    std::string label;
    std::string amount;
};

struct BalanceSheet {
    std::optional<std::string> as_on;
    std::vector<BalanceSheetLine> assets;       // stock, cash, bank, receivables
    std::vector<BalanceSheetLine> liabilities;  // payables
    std::string total_assets;
    std::string total_liabilities;
    std::string net_worth;
};

// What the store owns and owes at the end of the local day `as_on` (now
// when none): the live batches' stock at purchase rate, and the cash, bank,
// customer and supplier rows of the trial balance of the same day.
Result<BalanceSheet> build_balance_sheet(sqlite3* conn, const std::optional<BalanceSheetQuery>& query);
void to_json(Json& j, const BalanceSheet& b);

// ---- profit and loss -------------------------------------------------------------

struct ExpenseCategoryTotal {
    std::string category;
    std::string amount;
};

struct StatementLine {
    std::string label;
    std::string amount;
    uint8_t indent = 0;
    bool emphasis = false;
};

// Every amount and percentage with exactly two decimals.
struct ProfitAndLoss {
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::string revenue;
    std::string sale_returns;
    std::string net_revenue;
    std::string cogs;
    std::string gross_profit;
    std::string gross_margin_pct;
    std::string total_expenses;
    std::vector<ExpenseCategoryTotal> expenses_by_category;
    std::string net_profit;
    std::string net_margin_pct;
    std::vector<StatementLine> lines;
};

// Sales less returns (by bill date), the goods sold at their batches'
// purchase rate (by the local day of the stock movement), the posted
// expenses by category (by expense date), all exact.
Result<ProfitAndLoss> build_profit_and_loss(sqlite3* conn, const std::optional<DateRange>& range);
void to_json(Json& j, const ProfitAndLoss& p);

// ---- financial-year closure ---------------------------------------------------------

struct FyClosureInput {
    std::string fy_label;
    std::optional<std::string> notes;

    static constexpr const char* kName = "FyClosureInput";
    static auto fields() {
        return std::make_tuple(field("fy_label", &FyClosureInput::fy_label), field("notes", &FyClosureInput::notes));
    }
};

struct FyClosure {
    std::string id;
    std::string branch_id;
    std::string fy_label;
    std::string closed_at;
    std::optional<std::string> closed_by;
    std::string snapshot_json;
    std::optional<std::string> notes;
    std::string created_at;
};
void to_json(Json& j, const FyClosure& c);

// Records the named year's snapshot: its profit and loss over its days and
// the balance sheet at the end of its last day (the year starts on the
// first of the branch's fy_start_month). A label already closed is refused
// by the store's unique index; nothing is stored then.
Result<FyClosure> close_financial_year(sqlite3* conn, const FyClosureInput& input);
Result<std::vector<FyClosure>> list_fy_closure_rows(sqlite3* conn);

// ---- trial balance ------------------------------------------------------------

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
