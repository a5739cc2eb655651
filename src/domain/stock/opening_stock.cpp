/*
 * Posts opening stock: the header fields and every line are checked before any write, then inside
 * one transaction each line looks up its product's conversion and GST rate, creates its batch and
 * posts a single stock row for it. The base units posted are summed into the result, which counts
 * one batch per line.
 */
#include "domain/stock/opening_stock.h"

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/core/quantity.h"
#include "domain/masters/masters.h"
#include "domain/stock/stock.h"
#include "util/decimal.h"
#include "util/input_limits.h"
#include "util/text.h"
#include "util/time.h"
#include "util/time_input.h"

namespace tamro {

void to_json(Json& j, const OpeningStockResult& r) {
    JsonObjectWriter(j, 2)
        .add("batches_created", r.batches_created)
        .add("total_units", r.total_units);
}

namespace {
// A line's pack rate and MRP, parsed once during checking; the vector holds one per input line, at
// the same index, for post_opening_line to use.
struct CheckedLine {
    Decimal pack_rate, mrp;
};
}  // namespace

static std::string line_msg(size_t n, std::string_view text) {
    return "Line " + std::to_string(n) + ": " + std::string(text);
}
static std::string line_label(size_t n, std::string_view what) {
    return "Line " + std::to_string(n) + " " + std::string(what);
}

// Every line checked before anything is written, in input order (the first
// bad line is the one reported).
static Result<std::vector<CheckedLine>> check_opening_lines(const OpeningStockInput& in) {
    std::vector<CheckedLine> checked;
    for (size_t i = 0; i < in.lines.size(); ++i) {
        const auto& l = in.lines[i];
        size_t n = i + 1;
        if (is_blank(l.batch_no)) return validation(line_msg(n, "batch number is required"));
        TRY(check_length(line_label(n, "batch number"), l.batch_no, kMaxNameChars));
        if (is_blank(l.expiry_date)) return validation(line_msg(n, "expiry date is required"));
        if (!is_iso_date(trim_ws(l.expiry_date)))
            return validation(line_msg(n, "expiry date must be a date written YYYY-MM-DD"));
        // Zero and negative quantities stop here, before the generic quantity check runs.
        if (l.pack_qty < 1) return validation(line_msg(n, "opening qty must be ≥ 1"));
        TRY(check_quantity(l.pack_qty, line_msg(n, "opening qty")));
        CheckedLine c;
        TRY_ASSIGN(c.pack_rate, parse_non_negative_field(line_label(n, "pack rate"), l.pack_rate));
        TRY_ASSIGN(c.mrp, parse_non_negative_field(line_label(n, "MRP"), l.mrp));
        checked.push_back(c);
    }
    return checked;
}

// Opens the batch of line `n` (a batch number already live for the product
// is refused) and puts its packs into stock with one opening stock row;
// gives the base units added.
static Result<int64_t> post_opening_line(sqlite3* conn, const std::string& branch, const OpeningStockInput& in,
                                         const std::string& entry_date, const std::string& now, size_t n,
                                         const OpeningStockLineInput& l, const CheckedLine& c) {
    int64_t conv = 1;
    std::string gst_rate;
    {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                "SELECT conv_pack_to_base, gst_rate FROM products WHERE id = ?1 "
                                                "AND branch_id = ?2 AND deleted_at IS NULL",
                                                l.product_id, branch));
        TRY_ASSIGN(bool row, s.step());
        // The product must belong to the current branch and be live; the message does not say
        // which line failed.
        if (!row) return validation("Product not found for one of the lines");
        conv = s.i64(0);
        gst_rate = s.text(1);
    }
    int64_t factor = effective_conversion(conv);
    // The purchase rate stored on the batch and on the stock row is the pack rate spread over the
    // conversion factor, not the rate per pack.
    TRY_ASSIGN(Decimal ptr, rate_per_base(c.pack_rate, factor));
    TRY_ASSIGN(int64_t base_qty, packs_to_base(l.pack_qty, factor, line_label(n, "opening qty")));

    NewBatch b;
    b.product_id = l.product_id;
    b.batch_no = trimmed(l.batch_no);
    b.mfg_date = non_empty_trimmed(l.mfg_date);
    b.expiry_date = trimmed(l.expiry_date);
    // MRP is rounded to two places, while ptr is only normalized and keeps its scale.
    b.mrp = to_string(round_dp(c.mrp, 2));
    b.ptr = to_string(normalize(ptr));
    b.gst_rate = gst_rate;
    std::string clash = "Batch '" + b.batch_no + "' already exists for this product — pick a different batch number";
    // The live-batch lookup gives the clear message up front; a clash that still reaches the
    // insert through the uq_batches_natural index gets the same message, and any other insert
    // failure passes through unchanged.
    TRY_ASSIGN(std::optional<std::string> existing, find_live_batch(conn, branch, b.product_id, b.batch_no));
    if (existing) return validation(clash);
    auto batch_id = insert_batch(conn, branch, b, now);
    if (!batch_id.ok()) {
        if (is_unique_violation(batch_id.error(), "uq_batches_natural")) return validation(clash);
        return std::move(batch_id).error();
    }

    StockMove m;
    m.branch_id = branch;
    m.product_id = l.product_id;
    m.batch_id = *batch_id;
    m.ref_type = kStockOpening;
    m.ref_id = *batch_id;  // opening stock has no document of its own
    m.qty_delta = base_qty;
    m.rate = b.ptr;
    // Notes, when given, are used for every line; otherwise each row names the entry date.
    m.notes = in.notes ? *in.notes : "Opening stock as on " + entry_date;
    m.at = now;
    TRY(post_stock_row(conn, m));
    return base_qty;
}

Result<OpeningStockResult> post_opening_stock(sqlite3* conn, const OpeningStockInput& in) {
    if (in.lines.empty()) return validation("At least one line is required for opening stock");
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(std::string entry_date, business_date_or_today(in.entry_date, "Entry date"));
    // One timestamp is shared by every batch and stock row of this entry.
    std::string now = now_timestamp();
    // Checking runs before the transaction begins, so bad input never opens one.
    TRY_ASSIGN(std::vector<CheckedLine> checked, check_opening_lines(in));

    // Any error below returns before commit, so no line's batch or stock row is committed.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    OpeningStockResult out;
    for (size_t i = 0; i < in.lines.size(); ++i) {
        TRY_ASSIGN(int64_t base_qty,
                   post_opening_line(conn, branch, in, entry_date, now, i + 1, in.lines[i], checked[i]));
        ++out.batches_created;
        // Stops with a validation error if the running total of base units would overflow int64.
        if (__builtin_add_overflow(out.total_units, base_qty, &out.total_units))
            return validation("Opening stock quantities are too large");
    }
    TRY(tx.commit());
    return out;
}

}  // namespace tamro
