// Batches and the stock ledger: what every document that moves goods shares.
//
// Stock is kept per batch. Every movement is one append-only row of
// `stock_ledger` (a signed quantity in the product's base unit, caused by one
// document); stock on hand of a batch is the sum of its rows and nothing else.
//
// Reading that sum over two million rows for every screen is too slow, so the
// database also keeps `stock_balances`: one row per batch holding the sum of
// its ledger rows, plus copies of the batch and product fields the stock
// screens sort, filter and aggregate by (live, pack factor, MRP, purchase
// rate, julianday of the expiry date, schedule, and the rack the batch is
// found under: its own, else its product's default rack). The table and its
// indexes are made by the numbered migrations; the triggers that keep it are
// created at every start when missing (by lib.cpp, after the migrations). The
// triggers on `stock_ledger`, `batches` and `products` update it in the same
// statement — so in the same transaction — as every write, whoever makes it.
// Its rows are filled from the ledger at start-up when a trigger was missing
// or the rows are out of step. Nothing writes it but those triggers and the
// fill.
//
// Beside it, `product_stock` holds per product the sum of all its ledger rows
// in its branch and the reorder level that counts (the product's while it is
// live and active, else 0), kept by triggers of the same kind, so that the
// products below their reorder level are counted from one partial index. It
// also holds the product's stock over its live batches and the purchase rate
// of its newest live batch, so that the reorder suggestion reads the products
// below their level with both figures from one partial index.
//
// Writers post stock rows through post_stock_row only; readers may read
// stock_balances.qty as the batch's stock on hand.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "db/state.h"
#include "util/time.h"
#include "util/decimal.h"
#include "util/error.h"

namespace tamro {

// ---- kinds of stock row (stock_ledger.ref_type) ------------------------------

inline constexpr const char* kStockGrn = "GRN";                         // + paid and free units received
inline constexpr const char* kStockOpening = "OPENING";                 // + opening stock; adjustment reason OPENING
inline constexpr const char* kStockPurchaseReturn = "PURCHASE_RETURN";  // - on posting, + on cancellation
inline constexpr const char* kStockAdjustment = "ADJUSTMENT";           // signed; also every adjustment cancellation
inline constexpr const char* kStockExpiryWriteoff = "EXPIRY_WRITEOFF";  // signed
inline constexpr const char* kStockTransferOut = "TRANSFER_OUT";        // signed
inline constexpr const char* kStockSale = "SALE";                       // - units sold
inline constexpr const char* kStockSaleCancel = "SALE_CANCEL";          // negation of each SALE row
inline constexpr const char* kStockSaleReturn = "SALE_RETURN";          // + units taken back

// ---- units ---------------------------------------------------------------------

// Base units per pack: conv_pack_to_base when it is above 1, else 1 (0, 1 and
// negative values all count as 1, never as a divisor of zero).
inline int64_t effective_conversion(int64_t conv_pack_to_base) { return conv_pack_to_base > 1 ? conv_pack_to_base : 1; }

// packs × factor in base units; Validation "{label} is too large" when the
// product leaves 64 bits.
Result<int64_t> packs_to_base(int64_t packs, int64_t factor, std::string_view label);

// The purchase cost of one base unit: pack rate ÷ factor, rounded once half
// to even to 4 places (batches.ptr and the GRN stock row's rate).
Result<Decimal> rate_per_base(Decimal pack_rate, int64_t factor);

// Whole packs (rounded towards minus infinity) and the loose base units left,
// which lie in 0..factor-1 also for negative stock (-3 of 10 is -1 pack, 7).
struct PacksAndLoose {
    int64_t packs = 0;
    int64_t loose = 0;
};
PacksAndLoose split_packs(int64_t qty_base, int64_t conv_pack_to_base);

// ---- inter-state supply ------------------------------------------------------------

// Whether a document between the store and another party is inter-state
// (IGST) rather than intra-state (CGST + SGST): both state codes present and,
// trimmed of surrounding white space, different. A code that is NULL, empty
// or blank counts as absent, and an absent code on either side makes the
// document intra-state. Every document decides it here.
bool is_inter_state(const std::optional<std::string>& branch_state_code,
                    const std::optional<std::string>& party_state_code);

// ---- checked inputs ----------------------------------------------------------------

// Dates typed on documents (expiry dates) are checked with is_iso_date, a
// calendar date written exactly "YYYY-MM-DD" (util/time.h).

// parse_decimal_field, then Validation "{label} cannot be negative" for a
// value below 0. For rates, MRPs and GST rates typed on documents.
Result<Decimal> parse_non_negative_field(std::string_view label, std::string_view text);

// ---- batches ---------------------------------------------------------------------------

// A batch to find or create. Texts as they are to be stored: batch_no,
// mfg_date and expiry_date trimmed, mrp/ptr/gst_rate in their stored form.
struct NewBatch {
    std::string product_id;
    std::string batch_no;
    std::optional<std::string> mfg_date;
    std::string expiry_date;
    std::string mrp;
    std::string ptr;
    std::string gst_rate;
    std::optional<std::string> rack_id;
};

// The live batch (branch, product, batch_no) — exact, case-sensitive match of
// the batch number as given (callers trim it first) — or none.
Result<std::optional<std::string>> find_live_batch(sqlite3* conn, const std::string& branch_id,
                                                   const std::string& product_id, const std::string& batch_no);

// Inserts a new batch (new id, version 1, dirty 1, created = updated = now)
// and returns its id. A live batch with the same natural key is refused by
// the database's unique index.
Result<std::string> insert_batch(sqlite3* conn, const std::string& branch_id, const NewBatch& b,
                                 const std::string& now);

// The live batch with b's natural key, unchanged when found (its expiry, MRP,
// rates stay as first recorded), else a new batch made from b.
Result<std::string> find_or_create_batch(sqlite3* conn, const std::string& branch_id, const NewBatch& b,
                                         const std::string& now);

// ---- the stock ledger --------------------------------------------------------------------

// One signed movement of one batch caused by one document.
struct StockMove {
    std::string branch_id;
    std::string product_id;  // the batch's product
    std::string batch_id;
    std::string ref_type;    // one of the kStock... kinds
    std::optional<std::string> ref_id;
    int64_t qty_delta = 0;   // base units: + in, - out
    std::optional<std::string> rate;  // per base unit, decimal text
    // Rows of a sale, a sale cancellation or a sales return: the purchase
    // cost of one base unit as it stands at posting (decimal text), which
    // values them in the cost of goods sold; none on other rows.
    std::optional<std::string> cost;
    std::optional<std::string> notes;
    std::string at;          // the posting's time stamp; also created_at
};

// Appends the row (new id, user NULL, dirty 1) inside the caller's
// transaction. A zero quantity is refused as an Internal error: every
// movement moves something. The batch's balance follows in the same
// statement.
Status post_stock_row(sqlite3* conn, const StockMove& m);

// The purchase cost of a base unit that the sale `sale_id` recorded for the
// batch (what goods of it taken back cost), else the batch's purchase rate;
// none when neither is found.
Result<std::optional<std::string>> sold_cost(sqlite3* conn, const std::string& branch_id, const std::string& sale_id,
                                             const std::string& batch_id);

// Stock on hand of one batch (0 for a batch with no rows, or no such batch).
Result<int64_t> batch_stock(sqlite3* conn, const std::string& batch_id);

// Refuses taking `taking` base units out of a batch that holds less, unless
// the store allows negative stock, in the entry screens' words naming the
// product ("Crocin 500: Qty must not exceed on-hand stock"). Call it inside
// the write transaction, after the rows of the document's earlier lines.
Status check_on_hand(sqlite3* conn, const std::string& branch, const std::string& product_id,
                     const std::string& batch_id, int64_t taking);

// The same figure summed from the ledger rows themselves (checks and tests).
Result<int64_t> batch_stock_from_ledger(sqlite3* conn, const std::string& batch_id);

// Stock on hand of a product: the sum over its live batches in the branch.
Result<int64_t> product_stock(sqlite3* conn, const std::string& branch_id, const std::string& product_id);

// ---- the balance table ----------------------------------------------------------------------

// Checks that stock_balances and product_stock (made by the migrations) have
// the columns this version keeps, else fails (Internal); creates their
// triggers when missing, drops those of older versions, and fills the rows
// from the ledger when a trigger was missing. With full_check it also sums
// the ledger (stock_balances_agree) and refills when the two are out of step.
// Idempotent; any failure leaves the store as it was. Run at every start after
// the numbered migrations (a failure stops the start), with full_check only when
// a migration ran: the triggers keep the balances for every writer, so the
// full check of an unchanged store is left to the background
// (start_stock_balance_check) instead of delaying the first command.
Status ensure_stock_balances(sqlite3* conn, bool full_check = true);

// The cheap whole-store test of the kept balances: one balance row per batch
// and one product row per product, the same grand totals as the ledger, the
// live stock and newest rates consistent. Reads every stock row once; writes
// nothing. Balances that are not whole numbers (a sum that left 64 bits)
// are logged as an error and counted as out of step.
Result<bool> stock_balances_agree(sqlite3* conn);

// Runs stock_balances_agree on a connection of its own in a thread and, only
// when it finds the balances out of step, rebuilds them on db's connection
// under its lock. The thread stops early and is joined when the returned
// handle is destroyed. No thread for a database in memory.
std::jthread start_stock_balance_check(DbState& db);

// Empties and refills stock_balances and product_stock from batches, products
// and the ledger, in one transaction.
Status rebuild_stock_balances(sqlite3* conn);

// The number of batches whose balance row is missing, extra or differs from
// the sum of their ledger rows or from their batch and product, plus the
// products whose product_stock row is missing, extra or differs — its sums
// recounted from the ledger, its newest rate read from the batches — (0 = in
// step).
// Reads every row: for tests and maintenance, not for commands.
Result<int64_t> stock_balance_mismatches(sqlite3* conn);

}  // namespace tamro
