/*
 * Records purchase returns, which are goods sent back to a supplier out of a batch. Each return
 * takes base units out of stock, debits the supplier and credits purchases, and can later be
 * cancelled. post_purchase_return checks the header without the database first. Then, in one
 * transaction, it confirms the supplier and any named goods received note, writes a header with
 * zero sums, prices and posts each line (a line row plus an outgoing stock row), writes the sums,
 * posts the ledger legs and commits. cancel_purchase_return_row reverses a return in its own
 * transaction: it puts each line's base units back into its batch and posts the ledger legs with
 * their sides swapped. Every header read goes through kHeaderSelect, whose column order map_header
 * follows.
 */
#include "domain/stock/purchase_returns.h"

#include <algorithm>
#include <array>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/accounts/ledger.h"
#include "domain/core/quantity.h"
#include "domain/masters/masters.h"
#include "domain/core/numbering.h"
#include "domain/stock/stock.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/time_input.h"

namespace tamro {

// The 18 passed to the writer equals the number of add calls below, one per line field.
void to_json(Json& j, const PurchaseReturnLine& l) {
    JsonObjectWriter(j, 18)
        .add("id", l.id)
        .add("purchase_return_id", l.purchase_return_id)
        .add("line_no", l.line_no)
        .add("grn_line_id", l.grn_line_id)
        .add("product_id", l.product_id)
        .add("product_name", l.product_name)
        .add("batch_id", l.batch_id)
        .add("batch_no", l.batch_no)
        .add("expiry_date", l.expiry_date)
        .add("pack_qty", l.pack_qty)
        .add("base_qty", l.base_qty)
        .add("pack_rate", l.pack_rate)
        .add("gst_rate", l.gst_rate)
        .add("taxable_amount", l.taxable_amount)
        .add("cgst_amount", l.cgst_amount)
        .add("sgst_amount", l.sgst_amount)
        .add("igst_amount", l.igst_amount)
        .add("line_total", l.line_total);
}

void to_json(Json& j, const PurchaseReturn& r) {
    // Twenty slots: nineteen header fields plus the lines, which are added only when they were
    // read; headers from the list carry no lines and are written without the key.
    JsonObjectWriter w(j, 20);
    w.add("id", r.id)
        .add("branch_id", r.branch_id)
        .add("return_no", r.return_no)
        .add("return_date", r.return_date)
        .add("supplier_id", r.supplier_id)
        .add("supplier_name", r.supplier_name)
        .add("grn_id", r.grn_id)
        .add("grn_no", r.grn_no)
        .add("reason", r.reason)
        .add("notes", r.notes)
        .add("subtotal", r.subtotal)
        .add("cgst_amount", r.cgst_amount)
        .add("sgst_amount", r.sgst_amount)
        .add("igst_amount", r.igst_amount)
        .add("grand_total", r.grand_total)
        .add("is_inter_state", r.is_inter_state)
        .add("status", r.status)
        .add("created_at", r.created_at)
        .add("updated_at", r.updated_at);
    if (r.lines) w.add("lines", *r.lines);
}

namespace {

// The accepted reasons, compared after trimming and upper-casing, so " damage " is accepted and
// stored as DAMAGE; the refusal message lists them in this order.
constexpr std::array<const char*, 5> kReasons{"EXPIRY", "DAMAGE", "WRONG_DELIVERY", "SURPLUS", "OTHER"};

// Nineteen columns in the exact order map_header reads them. The LEFT JOINs keep a return whose
// supplier or note row is absent, with the name or number then reading as none. The trailing space
// lets callers append their WHERE clause directly.
constexpr const char* kHeaderSelect =
    "SELECT pr.id, pr.branch_id, pr.return_no, pr.return_date, pr.supplier_id, s.name AS supplier_name, pr.grn_id, "
    "g.grn_no, pr.reason, pr.notes, pr.subtotal, pr.cgst_amount, pr.sgst_amount, pr.igst_amount, pr.grand_total, "
    "pr.is_inter_state, pr.status, pr.created_at, pr.updated_at FROM purchase_returns pr LEFT JOIN suppliers s ON "
    "s.id = pr.supplier_id LEFT JOIN grns g ON g.id = pr.grn_id ";

}  // namespace

static std::string line_msg(size_t n, std::string_view text) {
    return "Line " + std::to_string(n) + ": " + std::string(text);
}
static std::string line_label(size_t n, std::string_view what) {
    return "Line " + std::to_string(n) + " " + std::string(what);
}

// Columns are read strictly in sequence, so any change to kHeaderSelect's column list must be
// mirrored here; the reader's status is checked once, after every read.
static Result<PurchaseReturn> map_header(const db::Stmt& s) {
    RowReader r(s);
    PurchaseReturn h;
    h.id = r.text();
    h.branch_id = r.text();
    h.return_no = r.text();
    h.return_date = r.text();
    h.supplier_id = r.text();
    h.supplier_name = r.opt_text();
    h.grn_id = r.opt_text();
    h.grn_no = r.opt_text();
    h.reason = r.text();
    h.notes = r.opt_text();
    h.subtotal = r.text();
    h.cgst_amount = r.text();
    h.sgst_amount = r.text();
    h.igst_amount = r.text();
    h.grand_total = r.text();
    h.is_inter_state = r.flag();
    h.status = r.text();
    h.created_at = r.text();
    h.updated_at = r.text();
    TRY(r.status());
    return h;
}

// Same sequential contract as map_header, against the 18-column lines SELECT in
// read_purchase_return_lines; batch number and expiry come through a LEFT JOIN and may be none.
static Result<PurchaseReturnLine> map_line(const db::Stmt& s) {
    RowReader r(s);
    PurchaseReturnLine l;
    l.id = r.text();
    l.purchase_return_id = r.text();
    l.line_no = r.i64();
    l.grn_line_id = r.opt_text();
    l.product_id = r.text();
    l.product_name = r.opt_text();
    l.batch_id = r.text();
    l.batch_no = r.opt_text();
    l.expiry_date = r.opt_text();
    l.pack_qty = r.i64();
    l.base_qty = r.i64();
    l.pack_rate = r.text();
    l.gst_rate = r.text();
    l.taxable_amount = r.text();
    l.cgst_amount = r.text();
    l.sgst_amount = r.text();
    l.igst_amount = r.text();
    l.line_total = r.text();
    TRY(r.status());
    return l;
}

// The header is found only in the current branch and among undeleted rows. Its statement lives in
// its own block, so it is finished before the lines query runs.
Result<std::optional<PurchaseReturn>> read_purchase_return_lines(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::optional<PurchaseReturn> pr;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         std::string(kHeaderSelect) +
                                             "WHERE pr.id = ?1 AND pr.branch_id = ?2 AND pr.deleted_at IS NULL",
                                         id, branch));
        TRY_ASSIGN(pr, first_row<PurchaseReturn>(s, map_header));
    }
    // No header means no lines query at all; the caller gets none.
    if (!pr) return pr;
    // Lines are selected by return id alone, because the branch check was already made on the
    // header, and they come back in line_no order.
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT prl.id, prl.purchase_return_id, prl.line_no, prl.grn_line_id, "
                                     "prl.product_id, p.name, prl.batch_id, b.batch_no, b.expiry_date, prl.pack_qty, "
                                     "prl.base_qty, prl.pack_rate, prl.gst_rate, prl.taxable_amount, "
                                     "prl.cgst_amount, prl.sgst_amount, prl.igst_amount, prl.line_total FROM "
                                     "purchase_return_lines prl LEFT JOIN products p ON p.id = prl.product_id LEFT "
                                     "JOIN batches b ON b.id = prl.batch_id WHERE prl.purchase_return_id = ?1 ORDER "
                                     "BY prl.line_no",
                                     id));
    TRY_ASSIGN(pr->lines, collect_rows<PurchaseReturnLine>(s, map_line));
    return pr;
}

Result<std::vector<PurchaseReturn>> list_purchase_return_headers(sqlite3* conn,
                                                                 const std::optional<PurchaseReturnListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    PurchaseReturnListQuery q = query.value_or(PurchaseReturnListQuery{});
    // The limit defaults to 200 and is clamped to 1..1000, so 5000 becomes 1000 and 0 becomes 1; a
    // negative offset becomes 0.
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, 1000) : 200;
    int64_t offset = q.offset ? std::max<int64_t>(*q.offset, 0) : 0;
    // A filter whose parameter is NULL imposes nothing, so a blank supplier or date is ignored.
    // The search pattern is matched against both the return number and the supplier name. Results
    // are newest return date first, with ties broken by creation time.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         std::string(kHeaderSelect) +
                             "WHERE pr.branch_id = ?1 AND pr.deleted_at IS NULL AND (?2 IS NULL OR pr.return_no LIKE "
                             "?2 OR s.name LIKE ?2) AND (?3 IS NULL OR pr.supplier_id = ?3) AND (?4 IS NULL OR "
                             "pr.return_date >= ?4) AND (?5 IS NULL OR pr.return_date <= ?5) ORDER BY pr.return_date "
                             "DESC, pr.created_at DESC LIMIT ?6 OFFSET ?7",
                         branch, like_pattern(q.q), non_empty_trimmed(q.supplier_id), non_empty_trimmed(q.from_date),
                         non_empty_trimmed(q.to_date), limit, offset));
    return collect_rows<PurchaseReturn>(s, map_header);
}

namespace {

// What a line posts, computed before any of its rows is written.
struct ReturnLine {
    std::optional<std::string> grn_line_id;
    std::string product_id, batch_id;
    int64_t pack_qty = 0, base_qty = 0;
    // Amounts stay exact here and are cut to two places only when written. rate_per_base is the
    // pack rate spread over one pack's base units, the rate carried on the stock row.
    Decimal pack_rate, gst_rate, taxable, cgst, sgst, igst, total, rate_per_base;
};

}  // namespace

// a ÷ b rounded once, half to even, to 2 places; a quotient with fewer
// places keeps them (2400 ÷ 200 is 12, not 12.00).
static Result<Decimal> div_round2(Decimal a, Decimal b) {
    // div keeps all its places for a zero quotient; 0 stays 0 here.
    if (is_zero(a)) return round_dp(Decimal{0, std::max(a.scale - b.scale, 0)}, 2);
    TRY_ASSIGN(Decimal q, div(a, b));
    // An exact quotient with two places or fewer is returned as is; otherwise the division is
    // redone to 2 places. Example: taxable 2.50 at GST 10 gives a tax base of 25.00. 25.00 ÷ 200
    // is 0.125, so CGST and SGST are each 0.12 under half-to-even.
    if (q.scale <= 2) return q;
    return div(a, b, 2);
}

// The line's checks and amounts: quantity, rate, GST rate, the product, the
// batch (of this product) and the goods received note line (of this
// supplier, on the named note, for this batch).
static Result<ReturnLine> price_line(sqlite3* conn, size_t n, const PurchaseReturnLineInput& in,
                                     const std::string& branch, const std::string& supplier,
                                     const std::optional<std::string>& grn_id, bool inter_state) {
    ReturnLine l;
    // Zero and negative pack counts are refused with their own message before the general quantity
    // check runs.
    if (in.pack_qty < 1) return validation(line_msg(n, "pack_qty must be > 0"));
    TRY(check_quantity(in.pack_qty, line_msg(n, "pack_qty")));
    // The rate is trimmed before parsing; an unparsable rate and a negative one are refused with
    // different messages.
    auto rate = parse_decimal(trim_ws(in.pack_rate));
    if (!rate.ok()) return validation(line_msg(n, "invalid pack_rate"));
    if (sign(*rate) < 0) return validation(line_label(n, "pack rate cannot be negative"));
    l.pack_rate = *rate;
    l.product_id = trimmed(in.product_id);
    l.batch_id = trimmed(in.batch_id);
    l.grn_line_id = non_empty_trimmed(in.grn_line_id);

    std::string product_rate;
    int64_t conv = 1;
    {
        // The product lookup is not limited to a branch, and its cached statement is reused line
        // after line. Its GST rate is the fallback when the line gives none, and its pack
        // conversion decides base_qty.
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "SELECT gst_rate, conv_pack_to_base FROM products WHERE id = ?1",
                                                l.product_id));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return validation(line_msg(n, "product not found"));
        product_rate = s.text(0);
        conv = s.i64(1);
    }
    // A GST rate that is given but blank counts as absent. Whichever source is used must parse as
    // a non-negative number, and the error label names that source.
    if (in.gst_rate && !is_blank(*in.gst_rate)) {
        TRY_ASSIGN(l.gst_rate, parse_non_negative_field(line_label(n, "GST rate"), *in.gst_rate));
    } else {
        TRY_ASSIGN(l.gst_rate, parse_non_negative_field(line_label(n, "product GST rate"), product_rate));
    }

    // The batch must belong to the current branch and to this line's product.
    TRY_ASSIGN(std::optional<std::string> batch_product,
               db::query_opt_text(conn, "SELECT product_id FROM batches WHERE id = ?1 AND branch_id = ?2", l.batch_id,
                                  branch));
    if (!batch_product) return validation(line_msg(n, "batch not found"));
    if (*batch_product != l.product_id) return validation(line_msg(n, "the batch is not a batch of this product"));

    // A named note line ties the return to one delivery: a live note of this branch, from this
    // supplier, on the header's note when one is named, for the same batch. A line without one
    // gets only the batch checks above.
    if (l.grn_line_id) {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT gl.grn_id, gl.batch_id, g.supplier_id FROM grn_lines gl JOIN grns g "
                                         "ON g.id = gl.grn_id WHERE gl.id = ?1 AND g.branch_id = ?2 AND "
                                         "g.deleted_at IS NULL",
                                         *l.grn_line_id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return validation(line_msg(n, "goods received note line not found"));
        if (s.text(2) != supplier)
            return validation(line_msg(n, "the goods received note line is not from this supplier"));
        if (grn_id && s.text(0) != *grn_id)
            return validation(line_msg(n, "the goods received note line is not on the named note"));
        if (s.text(1) != l.batch_id)
            return validation(line_msg(n, "the batch is not the one received on that goods received note line"));
    }

    // Example, if the effective conversion is 10: 3 packs at 10.50 with GST 12, intra-state, give
    // base_qty 30, taxable 31.50, tax base 378.00, CGST and SGST 1.89 each, total 35.28, and rate
    // per base 1.05.
    int64_t factor = effective_conversion(conv);
    TRY_ASSIGN(l.base_qty, packs_to_base(in.pack_qty, factor, line_label(n, "quantity")));
    l.pack_qty = in.pack_qty;
    TRY_ASSIGN(l.taxable, mul(l.pack_rate, from_int(in.pack_qty)));
    TRY_ASSIGN(Decimal tax_base, mul(l.taxable, l.gst_rate));
    l.cgst = l.sgst = l.igst = from_int(0);
    // An inter-state line carries only IGST at the full rate. Otherwise half goes to CGST, rounded
    // once, and is copied to SGST, so the two halves always match.
    if (inter_state) {
        TRY_ASSIGN(l.igst, div_round2(tax_base, from_int(100)));
    } else {
        TRY_ASSIGN(l.cgst, div_round2(tax_base, from_int(200)));
        l.sgst = l.cgst;
    }
    // The total adds all three taxes, of which at least one is always zero on any line.
    TRY_ASSIGN(Decimal t1, add(l.taxable, l.cgst));
    TRY_ASSIGN(Decimal t2, add(t1, l.sgst));
    TRY_ASSIGN(l.total, add(t2, l.igst));
    TRY_ASSIGN(l.rate_per_base, div_round2(l.pack_rate, from_int(factor)));
    return l;
}

namespace {

// The header's input after its checks: a supplier named, at least one
// line, a known reason (upper case) and a business date (today when none).
struct ReturnHeader {
    std::string supplier;
    std::string reason;
    std::string date;
};

// What names the return on its header, lines, stock rows and ledger legs.
struct ReturnKeys {
    std::string branch;
    std::string id;
    std::string number;
    // One timestamp for the whole posting: the header's creation and update, the lines, the stock
    // rows and the ledger all carry it.
    std::string now;
};

// The return's sums over its lines, exact until they are written.
struct ReturnTotals {
    // Every sum starts at exact zero and grows line by line in post_return_line.
    Decimal taxable = from_int(0), cgst = from_int(0), sgst = from_int(0), igst = from_int(0), total = from_int(0);
};

}  // namespace

// The checks that need no database, in the order they are reported.
static Result<ReturnHeader> check_return_header(const PurchaseReturnInput& in) {
    ReturnHeader h;
    // The supplier id is trimmed first, so an id of spaces counts as missing.
    h.supplier = trimmed(in.supplier_id);
    if (h.supplier.empty()) return validation("Supplier is required");
    if (in.lines.empty()) return validation("Add at least one line");
    // The input is trimmed and ASCII upper-cased before the lookup, and this upper-cased form is
    // what the header stores.
    h.reason = ascii_upper(trim_ws(in.reason));
    if (std::find_if(kReasons.begin(), kReasons.end(), [&](const char* r) { return h.reason == r; }) ==
        kReasons.end()) {
        std::string names;
        for (const char* r : kReasons) names += (names.empty() ? "" : ", ") + std::string(r);
        return validation("Reason must be one of " + names);
    }
    // An absent date becomes today; a given one is checked under the label "Return date".
    TRY_ASSIGN(h.date, business_date_or_today(in.return_date, "Return date"));
    return h;
}

// Whether the supplier, who must exist, is in another state than the
// branch (the tax is then IGST).
static Result<bool> supplier_is_inter_state(sqlite3* conn, const std::string& branch, const std::string& supplier) {
    // The branch's state comes from a subquery, so a branch without a state still yields a row;
    // only a missing supplier yields no row and the refusal.
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT (SELECT state_code FROM branches WHERE id = ?1), s.state_code FROM "
                                     "suppliers s WHERE s.id = ?2",
                                     branch, supplier));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return validation("Supplier not found");
    return is_inter_state(s.opt_text(0), s.opt_text(1));
}

// A named goods received note must be a live note of this branch from this
// supplier.
static Status check_return_grn(sqlite3* conn, const std::string& branch, const std::string& supplier,
                               const std::optional<std::string>& grn_id) {
    // When no note is named there is nothing to check here; any note lines named by the lines are
    // still checked against the supplier one by one.
    if (!grn_id) return {};
    TRY_ASSIGN(std::optional<std::string> grn_supplier,
               db::query_opt_text(conn,
                                  "SELECT supplier_id FROM grns WHERE id = ?1 AND branch_id = ?2 AND deleted_at "
                                  "IS NULL",
                                  *grn_id, branch));
    if (!grn_supplier) return validation("Goods received note not found");
    if (*grn_supplier != supplier) return validation("The goods received note is not from this supplier");
    return {};
}

// Posts line `n`, already priced: refused unless the batch holds the
// quantity, then added to the totals, written, and taken out of stock by one
// purchase-return stock row.
static Status post_return_line(sqlite3* conn, const ReturnKeys& k, size_t n, const ReturnLine& l,
                               ReturnTotals& totals) {
    // The stock check comes before anything about this line is added to the totals or written.
    TRY(check_on_hand(conn, k.branch, l.product_id, l.batch_id, l.base_qty));
    // The totals collect the exact line amounts, not the two-place strings written below.
    TRY_ASSIGN(totals.taxable, add(totals.taxable, l.taxable));
    TRY_ASSIGN(totals.cgst, add(totals.cgst, l.cgst));
    TRY_ASSIGN(totals.sgst, add(totals.sgst, l.sgst));
    TRY_ASSIGN(totals.igst, add(totals.igst, l.igst));
    TRY_ASSIGN(totals.total, add(totals.total, l.total));
    TRY(db::execute(conn,
                    "INSERT INTO purchase_return_lines (id, purchase_return_id, line_no, grn_line_id, product_id, "
                    "batch_id, pack_qty, base_qty, pack_rate, gst_rate, taxable_amount, cgst_amount, sgst_amount, "
                    "igst_amount, line_total, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                    "?12, ?13, ?14, ?15, ?16)",
                    new_id(), k.id, static_cast<int64_t>(n), l.grn_line_id, l.product_id, l.batch_id, l.pack_qty,
                    l.base_qty, decimal_to_string_2dp(l.pack_rate), decimal_to_string_2dp(l.gst_rate),
                    decimal_to_string_2dp(l.taxable), decimal_to_string_2dp(l.cgst), decimal_to_string_2dp(l.sgst),
                    decimal_to_string_2dp(l.igst), decimal_to_string_2dp(l.total), k.now));
    StockMove m;
    m.branch_id = k.branch;
    m.product_id = l.product_id;
    m.batch_id = l.batch_id;
    m.ref_type = kStockPurchaseReturn;
    m.ref_id = k.id;
    // A negative delta takes the base units out of the batch; the rate is per base unit, to match
    // the base quantity.
    m.qty_delta = -l.base_qty;
    m.rate = decimal_to_string_2dp(l.rate_per_base);
    m.notes = "Purchase return " + k.number + " line " + std::to_string(n);
    m.at = k.now;
    return post_stock_row(conn, m);
}

// The supplier is debited what the goods were worth; purchases are
// credited the same, so the posting balances (a zero return keeps its
// zero supplier row alone).
static Status post_return_ledger(sqlite3* conn, const ReturnKeys& k, const ReturnHeader& h,
                                 const ReturnTotals& totals, const std::string& grand_total) {
    // The legs are built in memory and posted together under the return's id, the same id the
    // cancellation posts against.
    LedgerPosting p{k.branch, kLedgerPurchaseReturn, k.id, k.now, {}};
    p.legs.push_back(
        debit_leg(kPartySupplier, h.supplier, grand_total, "Purchase return " + k.number + " (" + h.reason + ")"));
    // Rates and quantities are never negative, so a zero total is the only case left without a
    // credit leg.
    if (sign(totals.total) > 0)
        p.legs.push_back(credit_leg(kPartyPurchases, std::nullopt, grand_total,
                                    "Purchase return " + k.number + " — reverses purchases"));
    return post_ledger_legs(conn, p);
}

Result<PurchaseReturn> post_purchase_return(sqlite3* conn, const PurchaseReturnInput& in) {
    // The header checks need no database, so a malformed request never opens a transaction.
    TRY_ASSIGN(ReturnHeader h, check_return_header(in));
    ReturnKeys k;
    k.now = now_timestamp();
    TRY_ASSIGN(k.branch, current_branch_id(conn));
    k.id = new_id();

    // The header is written first with zero sums, and given its sums once
    // every line is posted.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // From here on every step runs inside the transaction, and any failing TRY returns before
    // commit.
    TRY_ASSIGN(bool inter_state, supplier_is_inter_state(conn, k.branch, h.supplier));
    // The number is drawn inside the transaction, only after the supplier is confirmed.
    TRY_ASSIGN(k.number, next_document_number_current_fy(conn, k.branch, kDocPurchaseReturn, kPrefixPurchaseReturn));
    std::optional<std::string> grn_id = non_empty_trimmed(in.grn_id);
    TRY(check_return_grn(conn, k.branch, h.supplier, grn_id));
    // The sums go in as '0' and are filled in after the loop; the row is written with dirty set to
    // 1.
    TRY(db::execute(conn,
                    "INSERT INTO purchase_returns (id, branch_id, return_no, return_date, supplier_id, grn_id, reason, "
                    "notes, subtotal, cgst_amount, sgst_amount, igst_amount, grand_total, is_inter_state, status, "
                    "created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, '0', '0', '0', '0', '0', "
                    "?9, 'POSTED', ?10, ?10, 1)",
                    k.id, k.branch, k.number, h.date, h.supplier, grn_id, h.reason, non_empty_trimmed(in.notes),
                    inter_state, k.now));

    ReturnTotals totals;
    // n is one-based and serves as the message prefix, line_no and the stock row note. Each line
    // is priced and posted before the next is read, so the first bad line stops the whole return.
    for (size_t i = 0; i < in.lines.size(); ++i) {
        size_t n = i + 1;
        TRY_ASSIGN(ReturnLine l, price_line(conn, n, in.lines[i], k.branch, h.supplier, grn_id, inter_state));
        TRY(post_return_line(conn, k, n, l, totals));
    }

    // The grand total is formatted once and used for both the header and the ledger legs, so both
    // carry the same text.
    std::string grand_total = decimal_to_string_2dp(totals.total);
    TRY(db::execute(conn,
                    "UPDATE purchase_returns SET subtotal = ?1, cgst_amount = ?2, sgst_amount = ?3, igst_amount = ?4, "
                    "grand_total = ?5, updated_at = ?6 WHERE id = ?7",
                    decimal_to_string_2dp(totals.taxable), decimal_to_string_2dp(totals.cgst),
                    decimal_to_string_2dp(totals.sgst), decimal_to_string_2dp(totals.igst), grand_total, k.now, k.id));
    TRY(post_return_ledger(conn, k, h, totals, grand_total));
    TRY(tx.commit());
    // The return is read back after commit through the branch-limited reader; if it is not found,
    // the given message becomes the error.
    return read_back(read_purchase_return_lines(conn, k.id), "Purchase return missing post-insert");
}

Result<PurchaseReturn> cancel_purchase_return_row(sqlite3* conn, const std::string& id) {
    // The timestamp and branch are fixed before the transaction opens and are shared by every row
    // this cancellation writes.
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    std::string number, supplier, status, grand_total;
    {
        // The row is read inside the transaction, so the status check and the update below see the
        // same row.
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT return_no, supplier_id, status, grand_total FROM purchase_returns "
                                         "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                         id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return not_found("Purchase return not found");
        number = s.text(0);
        supplier = s.text(1);
        status = s.text(2);
        grand_total = s.text(3);
    }
    // Only CANCELLED is refused; any other stored status is cancelled.
    if (status == "CANCELLED") return validation("Already cancelled");
    TRY(db::execute(conn, "UPDATE purchase_returns SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2",
                    now, id));
    // The lines are copied out and their statement finished before any stock row is posted.
    struct Back {
        int64_t line_no = 0;
        std::string product_id, batch_id;
        int64_t base_qty = 0;
    };
    std::vector<Back> lines;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT line_no, product_id, batch_id, base_qty FROM purchase_return_lines "
                                         "WHERE purchase_return_id = ?1 ORDER BY line_no",
                                         id));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            lines.push_back({s.i64(0), s.text(1), s.text(2), s.i64(3)});
        }
    }
    for (const auto& l : lines) {
        // Lines with no base units post no stock row.
        if (l.base_qty == 0) continue;
        StockMove m;
        m.branch_id = branch;
        m.product_id = l.product_id;
        m.batch_id = l.batch_id;
        m.ref_type = kStockPurchaseReturn;
        m.ref_id = id;
        // A positive delta puts the returned base units back into the batch; this row sets no
        // rate.
        m.qty_delta = l.base_qty;
        m.notes = "Purchase return " + number + " CANCELLED line " + std::to_string(l.line_no);
        m.at = now;
        TRY(post_stock_row(conn, m));
    }
    // The legs mirror the posting's with the sides swapped and the stored grand total. Both legs
    // are posted even for a zero return, which at posting had only the supplier leg.
    LedgerPosting p{branch, kLedgerPurchaseReturnCancel, id, now, {}};
    p.legs.push_back(credit_leg(kPartySupplier, supplier, grand_total, "Purchase return " + number + " CANCELLED"));
    p.legs.push_back(debit_leg(kPartyPurchases, std::nullopt, grand_total,
                               "Purchase return " + number + " CANCELLED — restores purchases"));
    TRY(post_ledger_legs(conn, p));
    TRY(tx.commit());
    // This reread filters on the id only, not on branch or deletion.
    TRY_ASSIGN(db::Stmt s, db::query(conn, std::string(kHeaderSelect) + "WHERE pr.id = ?1", id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    return map_header(s);
}

}  // namespace tamro
