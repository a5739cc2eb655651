/*
 * Turns a supplier invoice into a posted goods received note, and reads notes back as structs and
 * JSON. post_grn runs check_input, which needs no database, then opens one transaction. Inside it,
 * read_parties and price_lines settle every figure before anything is written: per line they read
 * the product, choose the GST rate, compute the amounts, convert to base units and check the order
 * line. Then number_note, insert_grn_header, one post_grn_line per line and post_grn_ledger write.
 * Each CheckedLine carries its line's values from stage to stage and points back into the caller's
 * GrnInput, so that input must outlive the call. Every read is scoped to the current branch and
 * skips deleted rows.
 */
#include "domain/stock/grns.h"

#include <chrono>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/accounts/ledger.h"
#include "domain/core/quantity.h"
#include "domain/masters/masters.h"
#include "domain/core/numbering.h"
#include "domain/stock/purchase_orders.h"
#include "domain/stock/stock.h"
#include "util/input_limits.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/time_input.h"

namespace tamro {

// ---- JSON ---------------------------------------------------------------------------

// The receipt's header fields, written alone or followed by its lines.
static JsonObjectWriter& add_grn_fields(JsonObjectWriter& w, const Grn& g) {
    // Shared by the plain-header writer and the header-with-lines writer, so both emit the same 23
    // keys in the same order. Returning the writer lets a caller chain more keys after them.
    return w.add("id", g.id)
        .add("branch_id", g.branch_id)
        .add("grn_no", g.grn_no)
        .add("supplier_id", g.supplier_id)
        .add("supplier_name", g.supplier_name)
        .add("supplier_invoice_no", g.supplier_invoice_no)
        .add("supplier_invoice_date", g.supplier_invoice_date)
        .add("ref_no", g.ref_no)
        .add("is_inter_state", g.is_inter_state)
        .add("subtotal", g.subtotal)
        .add("discount_amount", g.discount_amount)
        .add("taxable_amount", g.taxable_amount)
        .add("cgst_amount", g.cgst_amount)
        .add("sgst_amount", g.sgst_amount)
        .add("igst_amount", g.igst_amount)
        .add("round_off", g.round_off)
        .add("grand_total", g.grand_total)
        .add("payment_terms_days", g.payment_terms_days)
        .add("due_date", g.due_date)
        .add("status", g.status)
        .add("notes", g.notes)
        .add("created_at", g.created_at)
        .add("updated_at", g.updated_at);
}

void to_json(Json& j, const Grn& g) {
    // The 23 passed equals the number of keys add_grn_fields adds, so a field added there needs
    // this count raised too.
    JsonObjectWriter w(j, 23);
    add_grn_fields(w, g);
}

void to_json(Json& j, const GrnLine& l) {
    // 23 keys are added below, matching the count passed. Keep the two in step when a line field
    // is added.
    JsonObjectWriter(j, 23)
        .add("id", l.id)
        .add("grn_id", l.grn_id)
        .add("line_no", l.line_no)
        .add("product_id", l.product_id)
        .add("product_name", l.product_name)
        .add("batch_id", l.batch_id)
        .add("batch_no", l.batch_no)
        .add("mfg_date", l.mfg_date)
        .add("expiry_date", l.expiry_date)
        .add("pack_qty", l.pack_qty)
        .add("free_qty_packs", l.free_qty_packs)
        .add("base_qty", l.base_qty)
        .add("free_qty_base", l.free_qty_base)
        .add("pack_rate", l.pack_rate)
        .add("mrp", l.mrp)
        .add("discount_pct", l.discount_pct)
        .add("discount_amount", l.discount_amount)
        .add("gst_rate", l.gst_rate)
        .add("taxable_amount", l.taxable_amount)
        .add("cgst_amount", l.cgst_amount)
        .add("sgst_amount", l.sgst_amount)
        .add("igst_amount", l.igst_amount)
        .add("line_total", l.line_total);
}

void to_json(Json& j, const GrnWithLines& g) {
    // One more than the header's 23, for the lines array chained after the header keys.
    JsonObjectWriter w(j, 24);
    add_grn_fields(w, g.header).add("lines", g.lines);
}

// ---- amounts ------------------------------------------------------------------------------

Result<GrnLineAmounts> grn_line_amounts(Decimal pack_rate, int64_t pack_qty, Decimal discount_pct, Decimal gst_rate,
                                        bool inter_state) {
    // Built once per process. kTwoHundred halves the tax in the same division that takes the
    // percentage.
    static const Decimal kHundred = from_int(100);
    static const Decimal kTwoHundred = from_int(200);
    GrnLineAmounts a;
    // Example, 3 packs at 100.00 with 10% discount and 12% GST in the same state: gross 300,
    // discount 3000 ÷ 100 = 30.00, taxable 270.00, tax_raw 3240, each half 3240 ÷ 200 = 16.20,
    // total 302.40. Inter-state gives IGST 32.40 and the same total.
    TRY_ASSIGN(a.gross, mul(pack_rate, from_int(pack_qty)));
    TRY_ASSIGN(Decimal disc_raw, mul(a.gross, discount_pct));
    TRY_ASSIGN(a.discount, div(disc_raw, kHundred));
    // Rounded before taxable is taken, so taxable is gross minus the discount as shown, not minus
    // the exact one.
    a.discount = round_dp(a.discount, 2);
    TRY_ASSIGN(Decimal taxable, sub(a.gross, a.discount));
    a.taxable = round_dp(taxable, 2);
    // Tax is taken on the rounded taxable, so every tax figure follows from the taxable printed on
    // the line.
    TRY_ASSIGN(Decimal tax_raw, mul(a.taxable, gst_rate));
    if (inter_state) {
        TRY_ASSIGN(Decimal igst, div(tax_raw, kHundred));
        a.igst = round_dp(igst, 2);
    } else {
        // Each half is rounded once and SGST copies CGST, so the two always match. Their sum can
        // differ by 0.01 from the inter-state figure: tax_raw 200.8 gives halves of 1.00 each
        // (2.00) but IGST 2.01.
        TRY_ASSIGN(Decimal half, div(tax_raw, kTwoHundred));
        a.cgst = round_dp(half, 2);
        a.sgst = a.cgst;
    }
    // Total adds all three tax fields whichever branch ran. Any failed decimal operation returns
    // its error through TRY_ASSIGN and no amounts are produced.
    TRY_ASSIGN(Decimal t1, add(a.taxable, a.cgst));
    TRY_ASSIGN(Decimal t2, add(t1, a.sgst));
    TRY_ASSIGN(a.total, add(t2, a.igst));
    return a;
}

// Sums the line fields as already rounded to two places, so each header field equals the sum of
// its lines. Only the grand total is rounded again.
Result<GrnTotals> grn_totals(const std::vector<GrnLineAmounts>& lines) {
    GrnTotals t;
    for (const auto& l : lines) {
        TRY_ASSIGN(t.subtotal, add(t.subtotal, l.gross));
        TRY_ASSIGN(t.discount, add(t.discount, l.discount));
        TRY_ASSIGN(t.taxable, add(t.taxable, l.taxable));
        TRY_ASSIGN(t.cgst, add(t.cgst, l.cgst));
        TRY_ASSIGN(t.sgst, add(t.sgst, l.sgst));
        TRY_ASSIGN(t.igst, add(t.igst, l.igst));
    }
    TRY_ASSIGN(Decimal t1, add(t.taxable, t.cgst));
    TRY_ASSIGN(Decimal t2, add(t1, t.sgst));
    TRY_ASSIGN(Decimal total, add(t2, t.igst));
    // Example: lines totalling 302.40 give a grand total of 302 and a round-off of −0.40; 1234.56
    // gives 1235 and +0.44.
    t.grand_total = round_dp(total, 0);
    // Signed as grand total minus exact total, so exact total plus round-off always equals the
    // grand total.
    TRY_ASSIGN(t.round_off, sub(t.grand_total, total));
    return t;
}

// ---- reading --------------------------------------------------------------------------------

namespace {

// The select list shared by the single read and the list query. map_grn reads these columns by
// position, so their order and count must match its reads. s.name needs the suppliers table
// aliased as s.
constexpr const char* kGrnColumns =
    "g.id, g.branch_id, g.grn_no, g.supplier_id, s.name, g.supplier_invoice_no, g.supplier_invoice_date, g.ref_no, "
    "g.is_inter_state, g.subtotal, g.discount_amount, g.taxable_amount, g.cgst_amount, g.sgst_amount, "
    "g.igst_amount, g.round_off, g.grand_total, g.payment_terms_days, g.due_date, g.status, g.notes, g.created_at, "
    "g.updated_at";

Result<Grn> map_grn(const db::Stmt& s) {
    // Reads columns strictly in kGrnColumns order. The row is returned only when r.status() holds
    // after every read.
    RowReader r(s);
    Grn g;
    g.id = r.text();
    g.branch_id = r.text();
    g.grn_no = r.text();
    g.supplier_id = r.text();
    g.supplier_name = r.opt_text();
    g.supplier_invoice_no = r.text();
    g.supplier_invoice_date = r.text();
    g.ref_no = r.opt_text();
    g.is_inter_state = r.flag();
    g.subtotal = r.text();
    g.discount_amount = r.text();
    g.taxable_amount = r.text();
    g.cgst_amount = r.text();
    g.sgst_amount = r.text();
    g.igst_amount = r.text();
    g.round_off = r.text();
    g.grand_total = r.text();
    g.payment_terms_days = r.i64();
    g.due_date = r.opt_text();
    g.status = r.text();
    g.notes = r.opt_text();
    g.created_at = r.text();
    g.updated_at = r.text();
    TRY(r.status());
    return g;
}

Result<GrnLine> map_grn_line(const db::Stmt& s) {
    // Reads in the order of the line SELECT in read_grn_with_lines, so a column added there must
    // be added here at the same position.
    RowReader r(s);
    GrnLine l;
    l.id = r.text();
    l.grn_id = r.text();
    l.line_no = r.i64();
    l.product_id = r.text();
    l.product_name = r.opt_text();
    l.batch_id = r.text();
    l.batch_no = r.text();
    l.mfg_date = r.opt_text();
    l.expiry_date = r.text();
    l.pack_qty = r.i64();
    l.free_qty_packs = r.i64();
    l.base_qty = r.i64();
    l.free_qty_base = r.i64();
    l.pack_rate = r.text();
    l.mrp = r.text();
    l.discount_pct = r.text();
    l.discount_amount = r.text();
    l.gst_rate = r.text();
    l.taxable_amount = r.text();
    l.cgst_amount = r.text();
    l.sgst_amount = r.text();
    l.igst_amount = r.text();
    l.line_total = r.text();
    TRY(r.status());
    return l;
}

}  // namespace

Result<std::optional<Grn>> read_grn_header(sqlite3* conn, const std::string& id) {
    // Filtered by the store's current branch and by deleted_at, so an id of another branch, or of
    // a deleted note, reads as none rather than as an error.
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string("SELECT ") + kGrnColumns +
                                                " FROM grns g JOIN suppliers s ON s.id = g.supplier_id WHERE g.id = "
                                                "?1 AND g.branch_id = ?2 AND g.deleted_at IS NULL",
                                            id, branch));
    // first_row gives an empty optional when the query returns no row.
    return first_row<Grn>(s, map_grn);
}

Result<std::optional<GrnWithLines>> read_grn_with_lines(sqlite3* conn, const std::string& id) {
    // The header read does the branch and deleted filtering. The lines query below filters by note
    // id only and relies on that check having passed.
    TRY_ASSIGN(std::optional<Grn> header, read_grn_header(conn, id));
    if (!header) return std::optional<GrnWithLines>{};
    // Ordered by line_no, which post_grn assigns 1-based in input order, so lines come back as
    // they were entered.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT l.id, l.grn_id, l.line_no, l.product_id, p.name, l.batch_id, l.batch_no, l.mfg_date, "
                         "l.expiry_date, l.pack_qty, l.free_qty_packs, l.base_qty, l.free_qty_base, l.pack_rate, "
                         "l.mrp, l.discount_pct, l.discount_amount, l.gst_rate, l.taxable_amount, l.cgst_amount, "
                         "l.sgst_amount, l.igst_amount, l.line_total FROM grn_lines l JOIN products p ON p.id = "
                         "l.product_id WHERE l.grn_id = ?1 AND l.deleted_at IS NULL ORDER BY l.line_no",
                         id));
    TRY_ASSIGN(std::vector<GrnLine> lines, collect_rows<GrnLine>(s, map_grn_line));
    return std::optional<GrnWithLines>(GrnWithLines{std::move(*header), std::move(lines)});
}

Result<std::vector<Grn>> query_grns(sqlite3* conn, const std::optional<GrnListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // An absent query behaves like an empty one: every filter off and default paging.
    GrnListQuery q = query.value_or(GrnListQuery{});
    // Blank or all-space filter values become none. The SQL's "?N IS NULL OR …" tests read none as
    // no filter on that field.
    std::optional<std::string> supplier = non_empty_trimmed(q.supplier_id);
    std::optional<std::string> from = non_empty_trimmed(q.from_date);
    std::optional<std::string> to = non_empty_trimmed(q.to_date);
    std::optional<std::string> pattern = like_pattern(q.q);
    // Example: limit 0 becomes 1, 10000 becomes 5000, an absent limit gives 200, and a negative
    // offset becomes 0.
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, 5000) : 200;
    int64_t offset = q.offset ? std::max<int64_t>(*q.offset, 0) : 0;
    // Both date bounds are inclusive and compare as stored text. The search pattern matches GRN
    // number, invoice number or supplier name. Results are newest invoice date first, ties broken
    // by newest creation.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         std::string("SELECT ") + kGrnColumns +
                             " FROM grns g JOIN suppliers s ON s.id = g.supplier_id WHERE g.branch_id = ?1 AND "
                             "g.deleted_at IS NULL AND (?2 IS NULL OR g.supplier_id = ?2) AND (?3 IS NULL OR "
                             "g.supplier_invoice_date >= ?3) AND (?4 IS NULL OR g.supplier_invoice_date <= ?4) AND "
                             "(?5 IS NULL OR g.grn_no LIKE ?5 OR g.supplier_invoice_no LIKE ?5 OR s.name LIKE ?5 "
                             "COLLATE NOCASE) ORDER BY g.supplier_invoice_date DESC, g.created_at DESC LIMIT ?6 "
                             "OFFSET ?7",
                         branch, supplier, from, to, pattern, limit, offset));
    return collect_rows<Grn>(s, map_grn);
}

// ---- posting -----------------------------------------------------------------------------------

namespace {

// Line numbers in messages are 1-based, as the user counts them. line_label builds the field name
// that check_length and the parsers put into their own messages.
std::string line_msg(size_t n, std::string_view rest) { return "Line " + std::to_string(n) + ": " + std::string(rest); }
std::string line_label(size_t n, std::string_view what) {
    return "Line " + std::to_string(n) + " " + std::string(what);
}

// One line after its checks, with everything the writes need.
struct CheckedLine {
    // Points into the caller's GrnInput lines. It is valid only while that input lives and its
    // lines vector is not resized.
    const GrnLineInput* in = nullptr;
    std::string batch_no;
    std::optional<std::string> mfg_date;
    std::string expiry_date;
    int64_t free_packs = 0;
    Decimal pack_rate;
    Decimal mrp;
    Decimal discount_pct;
    // Trimmed order line id, none when blank. With none, the line is neither checked against nor
    // applied to any purchase order.
    std::optional<std::string> po_line_id;
    // from the product and the amounts
    std::string product_gst_text;
    // Packs-to-base factor, 1 until read_line_product replaces it with the product's conversion.
    int64_t factor = 1;
    Decimal gst_rate;
    // Text stored on the batch: the line's trimmed rate, or the product's text as stored.
    std::string batch_gst_text;
    GrnLineAmounts amounts;
    int64_t base_qty = 0;
    int64_t free_base = 0;
    // base_qty plus free_base, the single quantity written on the line's stock row.
    int64_t stock_qty = 0;
    // Per-base rate from the paid pack rate, stored on both the batch and the stock row.
    Decimal rate_base;
};

// The input checks that need no database, line by line in input order.
Result<std::vector<CheckedLine>> check_input(const GrnInput& in) {
    // Header checks run first, in a fixed order, so the first missing or bad field is the one
    // reported. Lines are examined only once the header passes.
    if (is_blank(in.supplier_id)) return validation("Supplier is required");
    if (is_blank(in.supplier_invoice_no)) return validation("Supplier invoice number is required");
    TRY(check_length("Supplier invoice number", in.supplier_invoice_no, kMaxNameChars));
    TRY(check_length("Reference no.", in.ref_no, kMaxNameChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    if (is_blank(in.supplier_invoice_date)) return validation("Invoice date is required");
    // Only business_date's refusal matters here; post_grn stores the trimmed invoice text.
    TRY(business_date(in.supplier_invoice_date, "Invoice date"));
    if (in.lines.empty()) return validation("At least one line is required");
    std::vector<CheckedLine> out;
    out.reserve(in.lines.size());
    for (size_t i = 0; i < in.lines.size(); ++i) {
        const GrnLineInput& l = in.lines[i];
        size_t n = i + 1;
        CheckedLine c;
        c.in = &l;
        if (is_blank(l.product_id)) return validation(line_msg(n, "product is required"));
        // Batch number and expiry are trimmed before the blank test, so whitespace alone counts as
        // missing.
        c.batch_no = trimmed(l.batch_no);
        if (c.batch_no.empty()) return validation(line_msg(n, "batch number is required"));
        TRY(check_length(line_label(n, "batch number"), c.batch_no, kMaxNameChars));
        c.expiry_date = trimmed(l.expiry_date);
        if (c.expiry_date.empty()) return validation(line_msg(n, "expiry date is required"));
        if (!is_iso_date(c.expiry_date))
            return validation(line_msg(n, "expiry date must be a date written YYYY-MM-DD, for example 2027-03-31"));
        // Pack qty must be at least 1. Free qty may be absent or zero but not negative.
        // check_quantity then applies the shared quantity limits to each.
        if (l.pack_qty < 1) return validation(line_msg(n, "pack qty must be ≥ 1"));
        if (l.free_qty_packs && *l.free_qty_packs < 0) return validation(line_msg(n, "free qty cannot be negative"));
        TRY(check_quantity(l.pack_qty, line_msg(n, "pack qty")));
        if (l.free_qty_packs) TRY(check_quantity(*l.free_qty_packs, line_msg(n, "free qty")));
        // An absent free qty counts as zero packs from here on, in amounts, stock and order
        // receipts.
        c.free_packs = l.free_qty_packs.value_or(0);
        TRY_ASSIGN(c.pack_rate, parse_decimal_field(line_label(n, "pack rate"), l.pack_rate));
        if (sign(c.pack_rate) < 0) return validation(line_msg(n, "pack rate cannot be negative"));
        TRY_ASSIGN(c.mrp, parse_decimal_field(line_label(n, "MRP"), l.mrp));
        if (sign(c.mrp) < 0) return validation(line_msg(n, "MRP cannot be negative"));
        // An absent discount is not parsed. The bounds are inclusive: 0 passes, and 100 passes
        // too, making the discount equal to gross and the taxable zero.
        if (l.discount_pct) {
            TRY_ASSIGN(c.discount_pct, parse_decimal_field(line_label(n, "discount %"), *l.discount_pct));
            if (sign(c.discount_pct) < 0 || c.discount_pct > from_int(100))
                return validation(line_msg(n, "discount % must be between 0 and 100"));
        }
        // Blank manufacturing dates and order line ids become none, so they are stored as null
        // rather than empty text.
        c.mfg_date = non_empty_trimmed(l.mfg_date);
        c.po_line_id = non_empty_trimmed(l.po_line_id);
        out.push_back(std::move(c));
    }
    return out;
}

// "%Y-%m-%d" of the date plus `days`, or none when the date is not one or
// the sum leaves the years 1-9999.
std::optional<std::string> add_days(const std::string& date, int64_t days) {
    // Reads fixed character positions, so it relies on is_iso_date having accepted the
    // four-two-two shape first.
    if (!is_iso_date(date)) return std::nullopt;
    using namespace std::chrono;
    int y = std::stoi(date.substr(0, 4));
    unsigned m = static_cast<unsigned>(std::stoi(date.substr(5, 2)));
    unsigned d = static_cast<unsigned>(std::stoi(date.substr(8, 2)));
    // 4,000,000 days is over 10,950 years, more than any four-digit year can gain and stay within
    // 9999. Larger terms therefore give none before any chrono arithmetic.
    if (days > 4'000'000) return std::nullopt;
    // Arithmetic goes through sys_days, so month and year ends roll over: one day past a month's
    // last day lands on the 1st of the next.
    sys_days t = sys_days(year_month_day{year{y}, month{m}, day{d}}) + std::chrono::days{days};
    year_month_day r{t};
    int ry = static_cast<int>(r.year());
    if (ry < 1 || ry > 9999) return std::nullopt;
    char buf[16];
    // Zero-padded to the same four-two-two form that is_iso_date accepts.
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", ry, static_cast<unsigned>(r.month()),
                  static_cast<unsigned>(r.day()));
    return std::string(buf);
}

// Recognises a unique-constraint failure on the supplier invoice number by the words in the
// database message. insert_grn_header returns every other error unchanged.
bool is_supplier_invoice_clash(const AppError& e) {
    return e.kind == ErrorKind::Db && e.detail.find("UNIQUE") != std::string::npos &&
           e.detail.find("supplier_invoice_no") != std::string::npos;
}

// Adds received packs to a purchase-order line and brings its order's status
// up to date, inside the note's transaction.
Status apply_po_line_receipt(sqlite3* conn, const std::string& po_line_id, int64_t packs) {
    // Zero packs leave both the order line and its order's status untouched.
    if (packs < 1) return {};
    TRY_ASSIGN(db::Stmt up, db::query_cached(conn,
                                             "UPDATE purchase_order_lines SET received_qty = received_qty + ?1 WHERE "
                                             "id = ?2",
                                             packs, po_line_id));
    TRY(up.run());
    // sqlite3_changes counts the rows this UPDATE touched, so zero means no order line has that
    // id.
    if (sqlite3_changes(conn) == 0) return validation("PO line " + po_line_id + " not found");
    // The order id is read after the update, so the status is recomputed from the new received
    // quantity within the same transaction.
    TRY_ASSIGN(auto po_id,
               db::query_opt_text(conn, "SELECT po_id FROM purchase_order_lines WHERE id = ?1", po_line_id));
    if (!po_id) return validation("PO line " + po_line_id + " not found");
    return recompute_status_in_tx(conn, *po_id);
}


// The two sides of the note as the store holds them, read inside its
// transaction: the receiving branch and its number prefix, the supplier (who
// must exist and not be deleted), and whether the tax is IGST.
struct GrnParties {
    // The receiving branch is the store's current one; nothing in the input chooses it.
    std::string branch;
    std::string invoice_prefix;
    std::string supplier_id;  // as the input names it, trimmed
    bool inter_state = false;
};

Result<GrnParties> read_parties(sqlite3* conn, const GrnInput& in) {
    GrnParties p;
    TRY_ASSIGN(p.branch, current_branch_id(conn));
    std::optional<std::string> branch_state;
    {
        // A current branch with no branches row is a store fault, returned as a database error
        // rather than a validation message.
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "SELECT state_code, invoice_prefix FROM branches WHERE id = ?1",
                                                p.branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return db_error(db::kNoRows);
        branch_state = s.opt_text(0);
        p.invoice_prefix = s.text(1);
    }
    std::optional<std::string> supplier_state;
    {
        // This lookup is what refuses a note for a missing or deleted supplier, before any line is
        // priced.
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                "SELECT state_code FROM suppliers WHERE id = ?1 AND deleted_at IS NULL",
                                                in.supplier_id));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return validation("Supplier not found or deleted");
        supplier_state = s.opt_text(0);
    }
    // Either state code may be null. The answer applies to every line: IGST alone, or the
    // CGST/SGST split.
    p.inter_state = is_inter_state(branch_state, supplier_state);
    // The trimmed id is what the header stores and what check_po_line compares with the order's
    // supplier.
    p.supplier_id = trimmed(in.supplier_id);
    return p;
}

// The line's product, live in this branch: its GST rate as stored and its
// pack-to-base conversion.
Status read_line_product(sqlite3* conn, const std::string& branch, CheckedLine& c) {
    const GrnLineInput& l = *c.in;
    // Filtered by branch and live rows, so a product of another branch is reported as not found,
    // like a missing one.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT name, gst_rate, conv_pack_to_base FROM products WHERE id = "
                                            "?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                            l.product_id, branch));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return validation("Product " + quoted_input(l.product_id) + " not found or deleted");
    c.product_gst_text = s.text(1);
    c.factor = effective_conversion(s.i64(2));
    return {};
}

// The line's GST rate: the one typed on the line, else the product's; the
// batch keeps the text it came from. Either way it lies within the product
// master's bounds, 0 to 28.
Status choose_line_gst(CheckedLine& c, size_t n) {
    const GrnLineInput& l = *c.in;
    // A blank line rate counts as none and falls back to the product's stored rate.
    std::optional<std::string> line_gst = non_empty_trimmed(l.gst_rate);
    if (line_gst) {
        TRY_ASSIGN(c.gst_rate, parse_decimal_field("GST rate", *l.gst_rate));
        c.batch_gst_text = *line_gst;
    } else {
        TRY_ASSIGN(c.gst_rate, parse_decimal_field("product GST rate", c.product_gst_text));
        c.batch_gst_text = c.product_gst_text;
    }
    // Zero passes. A negative rate is refused whether it was typed on the line or taken from the
    // product.
    if (sign(c.gst_rate) < 0) return validation(line_msg(n, "GST rate cannot be negative"));
    // The product master's bound holds on every line.
    if (c.gst_rate > from_int(28)) return validation(line_msg(n, "GST rate must be between 0 and 28"));
    return {};
}

// The line's quantities in base units (paid, free, and both together as
// the stock row's quantity) and its rate per base unit; a quantity too
// large to hold is refused.
Status convert_line_to_base(CheckedLine& c, size_t n) {
    const GrnLineInput& l = *c.in;
    // Paid and free packs convert with the same factor. Example: 3 packs plus 1 free at 10 per
    // pack give 30 paid, 10 free and a stock quantity of 40.
    TRY_ASSIGN(c.base_qty, packs_to_base(l.pack_qty, c.factor, line_label(n, "pack qty")));
    TRY_ASSIGN(c.free_base, packs_to_base(c.free_packs, c.factor, line_label(n, "free qty")));
    if (__builtin_add_overflow(c.base_qty, c.free_base, &c.stock_qty))
        return validation(line_label(n, "quantity") + " is too large");
    // The per-base rate comes from the paid pack rate and the factor only, so free units do not
    // lower it. normalize settles its form before it is written.
    TRY_ASSIGN(c.rate_base, rate_per_base(c.pack_rate, c.factor));
    c.rate_base = normalize(c.rate_base);
    return {};
}

// A line received against a purchase order must name a line of this
// supplier's order for the same product.
Status check_po_line(sqlite3* conn, const GrnParties& p, const CheckedLine& c, size_t n) {
    // Lines without an order line need no check.
    if (!c.po_line_id) return {};
    // Filtered by branch and by orders not deleted, so an out-of-branch or deleted order's line
    // reads as not found.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT pol.product_id, po.supplier_id FROM purchase_order_lines "
                                            "pol JOIN purchase_orders po ON po.id = pol.po_id WHERE pol.id = "
                                            "?1 AND po.branch_id = ?2 AND po.deleted_at IS NULL",
                                            *c.po_line_id, p.branch));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return validation("PO line " + *c.po_line_id + " not found");
    // Compared with the trimmed supplier id from read_parties and with the line's product id
    // exactly as given.
    if (s.text(1) != p.supplier_id)
        return validation(line_msg(n, "purchase order line " + *c.po_line_id +
                                          " belongs to an order of another supplier"));
    if (s.text(0) != c.in->product_id)
        return validation(line_msg(n, "purchase order line " + *c.po_line_id + " is for another product"));
    return {};
}

// Completes every line from the store, in input order (the first bad line
// is the one reported), and totals the note. Reads only.
Result<GrnTotals> price_lines(sqlite3* conn, const GrnParties& p, std::vector<CheckedLine>& lines) {
    std::vector<GrnLineAmounts> amounts;
    amounts.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        CheckedLine& c = lines[i];
        size_t n = i + 1;
        // Steps within a line depend on each other: the product read comes first so
        // choose_line_gst can fall back to its rate, the amounts need that rate, and the
        // conversion needs the product's factor.
        TRY(read_line_product(conn, p.branch, c));
        TRY(choose_line_gst(c, n));
        TRY_ASSIGN(c.amounts,
                   grn_line_amounts(c.pack_rate, c.in->pack_qty, c.discount_pct, c.gst_rate, p.inter_state));
        amounts.push_back(c.amounts);
        TRY(convert_line_to_base(c, n));
        // Nothing here writes, so a refusal at any line leaves nothing for the transaction to
        // undo.
        TRY(check_po_line(conn, p, c, n));
    }
    return grn_totals(amounts);
}

// When the supplier's bill falls due: the invoice date plus the payment
// terms, none without terms (negative terms count as none).
struct PaymentTerms {
    int64_t days = 0;
    std::optional<std::string> due_date;
};

// Example: 30 days of terms gives a due date 30 days after the invoice date. Absent, zero or −5
// give 0 days and no due date. If add_days cannot form the date, the days are still stored but the
// due date is none.
PaymentTerms payment_terms(const GrnInput& in, const std::string& invoice_date) {
    PaymentTerms t;
    t.days = std::max<int64_t>(in.payment_terms_days.value_or(0), 0);
    t.due_date = t.days > 0 ? add_days(invoice_date, t.days) : std::nullopt;
    return t;
}

// What names the note on its header, lines, stock rows and ledger legs.
struct NoteKeys {
    std::string now;
    std::string grn_no;
    std::string grn_id;
};

// Takes the next number of the branch's series for this financial year
// (inside the transaction, so a refused note gives its number back).
Result<NoteKeys> number_note(sqlite3* conn, const GrnParties& p) {
    NoteKeys k;
    // One timestamp is reused for the header, lines, batches, stock rows and ledger legs, so every
    // row of the note carries the same time.
    k.now = now_timestamp();
    const std::string fy = current_fy_label(conn, p.branch);
    // The series is keyed by branch, the financial-year label and the branch's invoice prefix read
    // in read_parties.
    TRY_ASSIGN(k.grn_no, next_grn_number(conn, p.branch, fy, p.invoice_prefix));
    k.grn_id = new_id();
    return k;
}

// Writes the note's header, POSTED. A second note for the same supplier's
// invoice number is refused in the user's words.
Status insert_grn_header(sqlite3* conn, const GrnInput& in, const GrnParties& p, const NoteKeys& k,
                         const std::string& invoice_date, const PaymentTerms& terms, const GrnTotals& totals) {
    // created_at and updated_at both bind ?20, so they start equal. version and dirty start at 1,
    // and status is fixed as POSTED in the SQL.
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(
                   conn,
                   "INSERT INTO grns (id, branch_id, grn_no, supplier_id, supplier_invoice_no, "
                   "supplier_invoice_date, ref_no, is_inter_state, subtotal, discount_amount, taxable_amount, "
                   "cgst_amount, sgst_amount, igst_amount, round_off, grand_total, payment_terms_days, due_date, "
                   "status, notes, created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                   "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, 'POSTED', ?19, ?20, ?20, 1, 1)",
                   k.grn_id, p.branch, k.grn_no, p.supplier_id, trimmed(in.supplier_invoice_no), invoice_date,
                   non_empty_trimmed(in.ref_no), p.inter_state ? 1 : 0, decimal_to_string(totals.subtotal),
                   decimal_to_string(totals.discount), decimal_to_string(totals.taxable),
                   decimal_to_string(totals.cgst), decimal_to_string(totals.sgst), decimal_to_string(totals.igst),
                   decimal_to_string(totals.round_off), decimal_to_string(totals.grand_total), terms.days,
                   terms.due_date, non_empty_trimmed(in.notes), k.now));
    Status st = s.run();
    if (!st.ok()) {
        if (is_supplier_invoice_clash(st.error()))
            return validation("This supplier invoice number is already recorded for this supplier");
        return std::move(st).error();
    }
    return {};
}

// Receives line `n`: finds or creates its batch, writes the line row,
// raises the purchase-order line it names by its paid and free packs, and
// appends its one GRN stock row (paid and free units together).
Status post_grn_line(sqlite3* conn, const GrnParties& p, const NoteKeys& k, const CheckedLine& c, int64_t n) {
    const GrnLineInput& l = *c.in;
    // The batch takes this line's MRP, per-base rate and GST text. find_or_create_batch returns a
    // batch id either way, and that id goes on the line row and the stock row.
    NewBatch nb{l.product_id, c.batch_no,  c.mfg_date, c.expiry_date, decimal_to_string(c.mrp),
                to_string(c.rate_base), c.batch_gst_text, std::nullopt};
    TRY_ASSIGN(std::string batch_id, find_or_create_batch(conn, p.branch, nb, k.now));
    {
        // n is the 1-based input position, stored as line_no, which read_grn_with_lines orders by.
        TRY_ASSIGN(db::Stmt s,
                   db::query_cached(
                       conn,
                       "INSERT INTO grn_lines (id, grn_id, branch_id, line_no, product_id, batch_id, batch_no, "
                       "mfg_date, expiry_date, pack_qty, free_qty_packs, base_qty, free_qty_base, pack_rate, mrp, "
                       "discount_pct, discount_amount, gst_rate, taxable_amount, cgst_amount, sgst_amount, "
                       "igst_amount, line_total, po_line_id, created_at, version, dirty) VALUES (?1, ?2, ?3, ?4, "
                       "?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
                       "?24, ?25, 1, 1)",
                       new_id(), k.grn_id, p.branch, n, l.product_id, batch_id, c.batch_no, c.mfg_date,
                       c.expiry_date, l.pack_qty, c.free_packs, c.base_qty, c.free_base,
                       decimal_to_string(c.pack_rate), decimal_to_string(c.mrp), decimal_to_string(c.discount_pct),
                       decimal_to_string(c.amounts.discount), decimal_to_string(c.gst_rate),
                       decimal_to_string(c.amounts.taxable), decimal_to_string(c.amounts.cgst),
                       decimal_to_string(c.amounts.sgst), decimal_to_string(c.amounts.igst),
                       decimal_to_string(c.amounts.total), c.po_line_id, k.now));
        TRY(s.run());
    }
    if (c.po_line_id) {
        int64_t packs = 0;
        // The order line receives paid plus free packs. Example: 10 paid and 2 free raise its
        // received_qty by 12.
        if (__builtin_add_overflow(l.pack_qty, c.free_packs, &packs))
            return validation(line_label(static_cast<size_t>(n), "quantity") + " is too large");
        TRY(apply_po_line_receipt(conn, *c.po_line_id, packs));
    }
    StockMove m;
    m.branch_id = p.branch;
    m.product_id = l.product_id;
    m.batch_id = batch_id;
    m.ref_type = kStockGrn;
    m.ref_id = k.grn_id;
    // One row for paid and free units together, at the paid per-base rate, referenced by the note
    // id.
    m.qty_delta = c.stock_qty;
    m.rate = to_string(c.rate_base);
    m.notes = "GRN " + k.grn_no + " line " + std::to_string(n);
    m.at = k.now;
    return post_stock_row(conn, m);
}

// The note's account legs: the supplier credited with the grand total
// (always, a zero one included) and purchases debited with it when it is
// above zero.
Status post_grn_ledger(sqlite3* conn, const GrnParties& p, const NoteKeys& k, const GrnTotals& totals) {
    // Both legs carry the rounded grand total, so when the debit is posted it equals the supplier
    // credit.
    LedgerPosting posting{p.branch, kLedgerGrn, k.grn_id, k.now, {}};
    const std::string grand = decimal_to_string(totals.grand_total);
    posting.legs.push_back(credit_leg(kPartySupplier, p.supplier_id, grand, "GRN " + k.grn_no));
    if (sign(totals.grand_total) > 0)
        posting.legs.push_back(debit_leg(kPartyPurchases, std::nullopt, grand, "GRN " + k.grn_no + " — purchases"));
    return post_ledger_legs(conn, posting);
}

}  // namespace

Result<Grn> post_grn(sqlite3* conn, const GrnInput& in) {
    // Input checks run before the transaction opens, so an invalid note is refused without one.
    TRY_ASSIGN(std::vector<CheckedLine> lines, check_input(in));

    // Supplier, products and order lines are read inside the write
    // transaction that stores the note.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(GrnParties parties, read_parties(conn, in));
    // Every read and every figure is settled before a number is taken or any row is written.
    TRY_ASSIGN(GrnTotals totals, price_lines(conn, parties, lines));
    const std::string invoice_date = trimmed(in.supplier_invoice_date);
    const PaymentTerms terms = payment_terms(in, invoice_date);

    TRY_ASSIGN(NoteKeys keys, number_note(conn, parties));
    TRY(insert_grn_header(conn, in, parties, keys, invoice_date, terms, totals));
    // Lines are posted in input order with 1-based numbers. The first failing line returns before
    // commit.
    for (size_t i = 0; i < lines.size(); ++i)
        TRY(post_grn_line(conn, parties, keys, lines[i], static_cast<int64_t>(i + 1)));
    TRY(post_grn_ledger(conn, parties, keys, totals));
    // Only this commit makes the note's rows visible. Every earlier early return skips it.
    TRY(tx.commit());

    // Read back after commit through the branch-scoped read, so the caller gets the supplier name
    // and the amounts as stored. The message covers the case where that read finds nothing.
    return read_back(read_grn_header(conn, keys.grn_id), "GRN vanished after insert");
}

}  // namespace tamro
