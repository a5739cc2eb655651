/*
 * Stores and reads estimates (quotations) in SQLite. post_estimate checks the input, resolves the
 * customer, doctor and inter-state tax, takes the next estimate number, prices each line through
 * price_line, and writes the header and lines inside one transaction before reading them back.
 * Header reads go through kHeaderSelect and map_header, whose column orders must match, and
 * load_in_branch adds the lines through map_line. Each header lookup is limited to the current
 * branch and to rows with no deleted_at. The status functions cancel an estimate, mark it sent or
 * link it to a posted sale bill, and each replies with the stored header without its lines.
 */
#include "domain/sales/estimates.h"

#include <algorithm>

#include "db/sqlite.h"
#include "domain/core/quantity.h"
#include "domain/sales/bill_amounts.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/core/numbering.h"
#include "domain/stock/stock.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/time_input.h"

namespace tamro {

void to_json(Json& j, const EstimateLine& l) {
    // Writes the line fields in declaration order; the 18 given to the writer equals the number of
    // keys added.
    JsonObjectWriter(j, 18)
        .add("id", l.id)
        .add("estimate_id", l.estimate_id)
        .add("line_no", l.line_no)
        .add("product_id", l.product_id)
        .add("product_name", l.product_name)
        .add("pack_qty", l.pack_qty)
        .add("base_qty", l.base_qty)
        .add("mrp", l.mrp)
        .add("pack_rate", l.pack_rate)
        .add("discount_pct", l.discount_pct)
        .add("discount_amount", l.discount_amount)
        .add("gst_rate", l.gst_rate)
        .add("taxable_amount", l.taxable_amount)
        .add("cgst_amount", l.cgst_amount)
        .add("sgst_amount", l.sgst_amount)
        .add("igst_amount", l.igst_amount)
        .add("line_total", l.line_total)
        .add("notes", l.notes);
}

void to_json(Json& j, const Estimate& e) {
    // 25 covers the 24 header keys plus the optional lines key.
    JsonObjectWriter w(j, 25);
    w.add("id", e.id)
        .add("branch_id", e.branch_id)
        .add("estimate_no", e.estimate_no)
        .add("estimate_date", e.estimate_date)
        .add("valid_till", e.valid_till)
        .add("customer_id", e.customer_id)
        .add("customer_name_snapshot", e.customer_name_snapshot)
        .add("customer_phone_snapshot", e.customer_phone_snapshot)
        .add("doctor_id", e.doctor_id)
        .add("doctor_name", e.doctor_name)
        .add("notes", e.notes)
        .add("is_inter_state", e.is_inter_state)
        .add("subtotal", e.subtotal)
        .add("discount_amount", e.discount_amount)
        .add("taxable_amount", e.taxable_amount)
        .add("cgst_amount", e.cgst_amount)
        .add("sgst_amount", e.sgst_amount)
        .add("igst_amount", e.igst_amount)
        .add("round_off", e.round_off)
        .add("grand_total", e.grand_total)
        .add("status", e.status)
        .add("converted_bill_id", e.converted_bill_id)
        .add("created_at", e.created_at)
        .add("updated_at", e.updated_at);
    // Only load_in_branch fills lines. Header-only replies from listing and status changes emit no
    // lines key at all, rather than an empty array.
    if (e.lines) w.add("lines", *e.lines);
}

namespace {

// The column order here is the order in which map_header reads, so a column added or moved must
// change in both places. The trailing space lets callers append a WHERE clause directly.
constexpr const char* kHeaderSelect =
    "SELECT e.id, e.branch_id, e.estimate_no, e.estimate_date, e.valid_till, e.customer_id, "
    "e.customer_name_snapshot, e.customer_phone_snapshot, e.doctor_id, e.doctor_name, e.notes, e.is_inter_state, "
    "e.subtotal, e.discount_amount, e.taxable_amount, e.cgst_amount, e.sgst_amount, e.igst_amount, e.round_off, "
    "e.grand_total, e.status, e.converted_bill_id, e.created_at, e.updated_at FROM estimates e ";

// Reads columns by position through RowReader, so the assignments must follow kHeaderSelect's
// order. Any read failure is reported by the single r.status() check after all fields are read.
Result<Estimate> map_header(const db::Stmt& s) {
    RowReader r(s);
    Estimate e;
    e.id = r.text();
    e.branch_id = r.text();
    e.estimate_no = r.text();
    e.estimate_date = r.text();
    e.valid_till = r.opt_text();
    e.customer_id = r.opt_text();
    e.customer_name_snapshot = r.opt_text();
    e.customer_phone_snapshot = r.opt_text();
    e.doctor_id = r.opt_text();
    e.doctor_name = r.opt_text();
    e.notes = r.opt_text();
    e.is_inter_state = r.flag();
    e.subtotal = r.text();
    e.discount_amount = r.text();
    e.taxable_amount = r.text();
    e.cgst_amount = r.text();
    e.sgst_amount = r.text();
    e.igst_amount = r.text();
    e.round_off = r.text();
    e.grand_total = r.text();
    e.status = r.text();
    e.converted_bill_id = r.opt_text();
    e.created_at = r.text();
    e.updated_at = r.text();
    TRY(r.status());
    return e;
}

// Uses the same positional pattern for the query in load_in_branch. product_name is optional
// because that query LEFT JOINs products, so a line whose product row is missing still maps, with
// no name.
Result<EstimateLine> map_line(const db::Stmt& s) {
    RowReader r(s);
    EstimateLine l;
    l.id = r.text();
    l.estimate_id = r.text();
    l.line_no = r.i64();
    l.product_id = r.text();
    l.product_name = r.opt_text();
    l.pack_qty = r.i64();
    l.base_qty = r.i64();
    l.mrp = r.text();
    l.pack_rate = r.text();
    l.discount_pct = r.text();
    l.discount_amount = r.text();
    l.gst_rate = r.text();
    l.taxable_amount = r.text();
    l.cgst_amount = r.text();
    l.sgst_amount = r.text();
    l.igst_amount = r.text();
    l.line_total = r.text();
    l.notes = r.opt_text();
    TRY(r.status());
    return l;
}

// The branch's live estimate header, or none.
Result<std::optional<Estimate>> read_header(sqlite3* conn, const std::string& id, const std::string& branch) {
    // Reads the header only; lines stays none, so to_json omits the key.
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     std::string(kHeaderSelect) +
                                         "WHERE e.id = ?1 AND e.branch_id = ?2 AND e.deleted_at IS NULL",
                                     id, branch));
    return first_row<Estimate>(s, map_header);
}

// The header is read first, so lines are queried only for an estimate that is live in this branch.
// The lines come back ordered by line_no.
Result<std::optional<Estimate>> load_in_branch(sqlite3* conn, const std::string& id, const std::string& branch) {
    TRY_ASSIGN(std::optional<Estimate> e, read_header(conn, id, branch));
    if (!e) return e;
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT el.id, el.estimate_id, el.line_no, el.product_id, p.name, el.pack_qty, "
                                     "el.base_qty, el.mrp, el.pack_rate, el.discount_pct, el.discount_amount, "
                                     "el.gst_rate, el.taxable_amount, el.cgst_amount, el.sgst_amount, el.igst_amount, "
                                     "el.line_total, el.notes FROM estimate_lines el LEFT JOIN products p ON p.id = "
                                     "el.product_id WHERE el.estimate_id = ?1 ORDER BY el.line_no",
                                     id));
    // An estimate with no line rows gets an empty vector, which still serialises a lines key.
    TRY_ASSIGN(e->lines, collect_rows<EstimateLine>(s, map_line));
    return e;
}

std::string line_label(size_t n, std::string_view what) { return "Line " + std::to_string(n) + " " + std::string(what); }
std::string line_msg(size_t n, std::string_view what) { return "Line " + std::to_string(n) + ": " + std::string(what); }

// A line checked and priced, ready to be written.
struct PricedLine {
    std::string product_id;
    int64_t pack_qty = 0, base_qty = 0;
    // These stay as Decimal until the inserts, where each is written as two-decimal text by
    // decimal_to_string_2dp.
    Decimal mrp, pack_rate, discount_pct, gst_rate;
    LineAmounts amounts;
    std::optional<std::string> notes;
};

// n is the 1-based line number and is used only in messages. Checks run in this order: quantity,
// product, GST, conversion, MRP, rate, discount, and the first one that fails is the one reported.
// Example: with no pack_rate given and a latest live batch MRP of 50.00, the line is priced at a
// pack_rate of 50.00.
Result<PricedLine> price_line(sqlite3* conn, size_t n, const EstimateLineInput& in, bool inter_state) {
    // Zero and negative quantities are refused here; check_quantity then applies its own bounds.
    if (in.pack_qty < 1) return validation(line_msg(n, "qty must be > 0"));
    TRY(check_quantity(in.pack_qty, line_msg(n, "qty")));
    PricedLine l;
    l.product_id = trimmed(in.product_id);
    if (l.product_id.empty()) return validation(line_msg(n, "product is required"));

    std::string product_gst;
    int64_t conv = 1;
    {
        // Any product by id, retired ones included.
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, "SELECT gst_rate, conv_pack_to_base, name FROM products WHERE "
                                                      "id = ?1",
                                                l.product_id));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return db_error(line_msg(n, "product not found"));
        product_gst = s.text(0);
        // A NULL conversion factor counts as 1.
        conv = s.is_null(1) ? 1 : s.i64(1);
    }
    // A blank override falls back to the product's stored rate.
    std::optional<std::string> gst = non_empty_trimmed(in.gst_rate);
    if (gst) {
        TRY_ASSIGN(l.gst_rate, parse_non_negative_field(line_label(n, "GST rate"), *gst));
        // The product master's bound holds on every line.
        if (l.gst_rate > from_int(28)) return validation(line_msg(n, "GST rate must be between 0 and 28"));
    } else {
        // The master's rate is parsed as well, so an unreadable stored rate fails the line instead
        // of pricing it.
        TRY_ASSIGN(l.gst_rate, parse_non_negative_field(line_label(n, "product GST rate"), product_gst));
    }
    // base_qty comes from packs_to_base; any failure there is labelled with the line number and
    // "quantity".
    TRY_ASSIGN(l.base_qty, packs_to_base(in.pack_qty, effective_conversion(conv), line_label(n, "quantity")));
    l.pack_qty = in.pack_qty;

    // The quoted MRP: the product's most recently created live batch,
    // whatever its stock or expiry; none (or an unreadable MRP) quotes 0.
    {
        TRY_ASSIGN(std::optional<std::string> mrp,
                   db::query_opt_text(conn,
                                      "SELECT mrp FROM batches WHERE product_id = ?1 AND deleted_at IS NULL ORDER BY "
                                      "created_at DESC LIMIT 1",
                                      l.product_id));
        if (mrp) {
            auto parsed = parse_decimal(*mrp);
            if (parsed.ok()) l.mrp = *parsed;
        }
    }
    // An explicit rate of 0 is accepted; only unparseable text and negative values are refused.
    std::optional<std::string> rate = non_empty_trimmed(in.pack_rate);
    if (rate) {
        auto parsed = parse_decimal(*rate);
        if (!parsed.ok()) return validation(line_msg(n, "invalid pack_rate"));
        if (sign(*parsed) < 0) return validation(line_label(n, "pack rate cannot be negative"));
        l.pack_rate = *parsed;
    } else {
        // With no rate given, the line is quoted at the MRP found above, so a product with no live
        // batch is quoted at 0.
        l.pack_rate = l.mrp;
    }
    std::optional<std::string> pct = non_empty_trimmed(in.discount_pct);
    if (pct) {
        TRY_ASSIGN(l.discount_pct, parse_decimal_field(line_label(n, "discount %"), *pct));
        // Both ends are inclusive: 0 and 100 pass, while 100.01 or -1 fail.
        if (sign(l.discount_pct) < 0 || compare(l.discount_pct, from_int(100)) > 0)
            return validation(line_msg(n, "discount % must be 0–100"));
    }
    // The money arithmetic is done by compute_line_amounts, the same line arithmetic sale bills
    // use; inter_state is passed through for the tax split.
    TRY_ASSIGN(l.amounts, compute_line_amounts(l.pack_rate, l.pack_qty, l.discount_pct, l.gst_rate, inter_state));
    l.notes = in.notes;
    return l;
}

}  // namespace

// Each absent filter is bound as NULL, which switches off its "?n IS NULL OR ..." clause. Example:
// a limit of 5000 becomes 1000, a limit of 0 becomes 1, and an offset of -5 becomes 0. Passing no
// query at all lists the newest 200.
Result<std::vector<Estimate>> list_estimate_headers(sqlite3* conn, const std::optional<EstimateListQuery>& query) {
    EstimateListQuery q = query.value_or(EstimateListQuery{});
    std::optional<std::string> status;
    // The status is upper-cased, so "draft" matches the stored "DRAFT".
    if (q.status) status = ascii_upper(*q.status);
    std::optional<std::string> pattern;
    // Matches the text anywhere in the estimate number or the customer name snapshot.
    if (q.q) pattern = "%" + *q.q + "%";
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, 1000) : 200;
    int64_t offset = q.offset ? std::max<int64_t>(*q.offset, 0) : 0;
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Ordered newest estimate_date first, and within a date, newest created first.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         std::string(kHeaderSelect) +
                             "WHERE e.branch_id = ?1 AND e.deleted_at IS NULL AND (?2 IS NULL OR e.estimate_no LIKE ?2 "
                             "OR e.customer_name_snapshot LIKE ?2) AND (?3 IS NULL OR e.status = ?3) AND (?4 IS NULL "
                             "OR e.estimate_date >= ?4) AND (?5 IS NULL OR e.estimate_date <= ?5) ORDER BY "
                             "e.estimate_date DESC, e.created_at DESC LIMIT ?6 OFFSET ?7",
                         branch, pattern, status, q.from_date, q.to_date, limit, offset));
    return collect_rows<Estimate>(s, map_header);
}

// Resolves the current branch, so an id that belongs to another branch reads as none.
Result<std::optional<Estimate>> load_estimate(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    return load_in_branch(conn, id, branch);
}

// Checks that need no database (at least one line, valid dates) run before begin. Everything from
// the customer lookup to the line inserts runs inside tx, and any early return before commit
// abandons it.
Result<Estimate> post_estimate(sqlite3* conn, const EstimateInput& in) {
    if (in.lines.empty()) return validation("Add at least one line");
    TRY_ASSIGN(std::string estimate_date, business_date_or_today(in.estimate_date, "Estimate date"));
    std::optional<std::string> valid_till = in.valid_till;
    // Only a non-blank valid_till is parsed as a business date.
    if (valid_till && !is_blank(*valid_till)) {
        TRY_ASSIGN(valid_till, business_date(*valid_till, "Valid till"));
    }
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // The id is created before the inserts so that each line can reference it as estimate_id.
    std::string id = new_id();

    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // A blank customer or doctor is none, as on a bill.
    std::optional<std::string> customer_id = non_empty_trimmed(in.customer_id);
    std::optional<std::string> doctor_id = non_empty_trimmed(in.doctor_id);
    // The typed name and phone are kept when no customer is picked, or when the picked customer is
    // not found in this branch.
    std::optional<std::string> name = in.customer_name, phone = in.customer_phone;
    if (customer_id) {
        // When the customer exists in this branch, its stored name and phone replace the typed
        // ones as the snapshot.
        TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT name, phone FROM customers WHERE id = ?1 AND branch_id = ?2",
                                         *customer_id, branch));
        TRY_ASSIGN(bool row, s.step());
        // With no row in this branch, check_reference decides whether the id is acceptable at all;
        // if it passes, the typed name and phone stay.
        if (!row) TRY(check_reference(conn, "customers", *customer_id, "Customer"));
        if (row) {
            name = s.opt_text(0);
            phone = s.opt_text(1);
        }
    }
    std::optional<std::string> doctor_name;
    if (doctor_id) {
        // doctor_name stays none when the doctor passes check_reference but has no row in this
        // branch.
        TRY(check_reference(conn, "doctors", *doctor_id, "Doctor"));
        TRY_ASSIGN(doctor_name, db::query_opt_text(conn, "SELECT name FROM doctors WHERE id = ?1 AND branch_id = ?2",
                                                   *doctor_id, branch));
    }
    // Estimates with no customer are never inter-state.
    bool inter_state = false;
    if (customer_id) {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT (SELECT state_code FROM branches WHERE id = ?1), (SELECT state_code "
                                         "FROM customers WHERE id = ?2)",
                                         branch, *customer_id));
        TRY_ASSIGN(bool row, s.step());
        // Compares the branch and customer state codes; either may be NULL, and is_inter_state
        // decides what that means.
        if (row) inter_state = is_inter_state(s.opt_text(0), s.opt_text(1));
    }
    // The number is taken inside the transaction, before any line is priced, so a line that fails
    // validation abandons the number along with everything else.
    TRY_ASSIGN(std::string number,
               next_document_number(conn, branch, kDocEstimate, current_fy_label(conn, branch), kPrefixEstimate));

    std::vector<PricedLine> lines;
    std::vector<LineAmounts> amounts;
    for (size_t i = 0; i < in.lines.size(); ++i) {
        // Lines are numbered from 1, matching both the line_no written below and the "Line n" in
        // messages.
        TRY_ASSIGN(PricedLine l, price_line(conn, i + 1, in.lines[i], inter_state));
        amounts.push_back(l.amounts);
        lines.push_back(std::move(l));
    }
    // The header totals, including round_off and grand_total, are derived from the per-line
    // amounts.
    TRY_ASSIGN(DocumentTotals t, compute_document_totals(amounts));

    // Every new estimate starts as DRAFT. ?21 binds now to both created_at and updated_at, and all
    // money is written as two-decimal text.
    TRY(db::execute(conn,
                    "INSERT INTO estimates (id, branch_id, estimate_no, estimate_date, valid_till, customer_id, "
                    "customer_name_snapshot, customer_phone_snapshot, doctor_id, doctor_name, notes, is_inter_state, "
                    "subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, "
                    "grand_total, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                    "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, 'DRAFT', ?21, ?21, 1)",
                    id, branch, number, estimate_date, valid_till, customer_id, name, phone, doctor_id,
                    doctor_name, in.notes, inter_state, decimal_to_string_2dp(t.subtotal),
                    decimal_to_string_2dp(t.discount_amount), decimal_to_string_2dp(t.taxable_amount),
                    decimal_to_string_2dp(t.cgst_amount), decimal_to_string_2dp(t.sgst_amount),
                    decimal_to_string_2dp(t.igst_amount), decimal_to_string_2dp(t.round_off),
                    decimal_to_string_2dp(t.grand_total), now));
    for (size_t i = 0; i < lines.size(); ++i) {
        const PricedLine& l = lines[i];
        // Each line gets a fresh id, and line_no is i + 1, the same numbering price_line used in
        // its messages.
        TRY(db::execute(conn,
                        "INSERT INTO estimate_lines (id, estimate_id, line_no, product_id, pack_qty, base_qty, mrp, "
                        "pack_rate, discount_pct, discount_amount, gst_rate, taxable_amount, cgst_amount, "
                        "sgst_amount, igst_amount, line_total, notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                        "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18)",
                        new_id(), id, static_cast<int64_t>(i + 1), l.product_id, l.pack_qty, l.base_qty,
                        decimal_to_string_2dp(l.mrp), decimal_to_string_2dp(l.pack_rate),
                        decimal_to_string_2dp(l.discount_pct), decimal_to_string_2dp(l.amounts.discount_amount),
                        decimal_to_string_2dp(l.gst_rate), decimal_to_string_2dp(l.amounts.taxable_amount),
                        decimal_to_string_2dp(l.amounts.cgst_amount), decimal_to_string_2dp(l.amounts.sgst_amount),
                        decimal_to_string_2dp(l.amounts.igst_amount), decimal_to_string_2dp(l.amounts.line_total),
                        l.notes, now));
    }
    TRY(tx.commit());
    // After commit, reads the full estimate back with its lines; read_back turns a missing row
    // into an error carrying the given message.
    return read_back(load_in_branch(conn, id, branch), "Estimate vanished after insert");
}

// The read and the write share one transaction, so the status that is checked is the status that
// gets updated. DRAFT and SENT can be cancelled; cancelling again fails with a validation error.
Result<Estimate> cancel_estimate_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    {
        TRY_ASSIGN(db::Tx tx, db::begin(conn));
        TRY_ASSIGN(std::optional<std::string> status,
                   db::query_opt_text(conn,
                                      "SELECT status FROM estimates WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS "
                                      "NULL",
                                      id, branch));
        if (!status) return not_found("Estimate not found");
        if (*status == kEstimateCancelled || *status == kEstimateConverted)
            return validation("Cannot cancel — current status is " + *status);
        // The branch was already checked by the SELECT in this transaction, so the update matches
        // by id alone.
        TRY(db::execute(conn, "UPDATE estimates SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2",
                        now, id));
        TRY(tx.commit());
    }
    // Replies with the header only, read after the transaction closes.
    return read_back(read_header(conn, id, branch), "Estimate vanished after cancel");
}

// Runs as one statement with no explicit transaction. The CASE moves only DRAFT to SENT and leaves
// any other status as it is, while still setting updated_at and dirty. Example: a CONVERTED
// estimate succeeds here and comes back still CONVERTED.
Result<Estimate> mark_estimate_sent_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                           "UPDATE estimates SET status = CASE WHEN status = 'DRAFT' THEN 'SENT' ELSE status END, "
                           "updated_at = ?1, dirty = 1 WHERE id = ?2 AND branch_id = ?3 AND deleted_at IS NULL",
                           now, id, branch));
    // changed counts the matched rows, so zero means there is no live estimate with that id in
    // this branch.
    if (changed == 0) return not_found("Estimate not found");
    return read_back(read_header(conn, id, branch), "Estimate vanished after update");
}

// The checks run in order: the estimate exists, it is not cancelled, and it is not converted to
// another bill; then the bill must be a live POSTED SALE bill in this branch. Converting twice to
// the same bill returns the header unchanged.
Result<Estimate> mark_estimate_converted_row(sqlite3* conn, const std::string& estimate_id,
                                             const std::string& bill_id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    {
        TRY_ASSIGN(db::Tx tx, db::begin(conn));
        std::string status;
        std::optional<std::string> converted_to;
        {
            TRY_ASSIGN(db::Stmt s, db::query(conn,
                                             "SELECT status, converted_bill_id FROM estimates WHERE id = ?1 AND "
                                             "branch_id = ?2 AND deleted_at IS NULL",
                                             estimate_id, branch));
            TRY_ASSIGN(bool row, s.step());
            if (!row) return not_found("Estimate not found");
            status = s.text(0);
            converted_to = s.opt_text(1);
        }
        if (status == kEstimateCancelled) return validation("Cannot convert a cancelled estimate");
        if (status == kEstimateConverted) {
            // Commits the read-only transaction and returns without an update, so updated_at is
            // left as it was.
            if (converted_to && *converted_to == bill_id) {
                TRY(tx.commit());
                return read_back(read_header(conn, estimate_id, branch), "Estimate vanished after update");
            }
            return validation("Estimate is already converted to a different bill");
        }
        std::string bill_type, bill_status;
        {
            TRY_ASSIGN(db::Stmt s, db::query(conn,
                                             "SELECT bill_type, status FROM bills WHERE id = ?1 AND branch_id = ?2 AND "
                                             "deleted_at IS NULL",
                                             bill_id, branch));
            TRY_ASSIGN(bool row, s.step());
            // A missing bill is a validation error; NotFound is kept for the estimate itself.
            if (!row) return validation("Linked bill not found");
            bill_type = s.text(0);
            bill_status = s.text(1);
        }
        if (bill_type != "SALE") return validation("An estimate can only be converted into a sale bill");
        if (bill_status != "POSTED") return validation("A cancelled bill cannot be linked to an estimate");
        // Only DRAFT or SENT estimates reach this update.
        TRY(db::execute(conn,
                        "UPDATE estimates SET status = 'CONVERTED', converted_bill_id = ?1, updated_at = ?2, dirty = "
                        "1 WHERE id = ?3",
                        bill_id, now, estimate_id));
        TRY(tx.commit());
    }
    return read_back(read_header(conn, estimate_id, branch), "Estimate vanished after update");
}

}  // namespace tamro
