// Bill readers, the bill list and the batch lookup of the billing screen.
// Posting and cancelling live in bill_posting.cpp.
#include "domain/sales/bills.h"

#include <algorithm>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/stock/stock.h"
#include "util/text.h"

namespace tamro {

// The bill's header fields, written alone or followed by its lines.
static JsonObjectWriter& add_bill_fields(JsonObjectWriter& w, const Bill& b) {
    // Writes the 33 header keys in the same order as kBillSelect's columns and map_bill's reads.
    // It returns the writer so the BillWithLines writer can add "lines" after them.
    return w.add("id", b.id)
        .add("branch_id", b.branch_id)
        .add("bill_no", b.bill_no)
        .add("bill_date", b.bill_date)
        .add("bill_type", b.bill_type)
        .add("customer_id", b.customer_id)
        .add("customer_name_snapshot", b.customer_name_snapshot)
        .add("customer_phone_snapshot", b.customer_phone_snapshot)
        .add("doctor_id", b.doctor_id)
        .add("doctor_name", b.doctor_name)
        .add("prescription_no", b.prescription_no)
        .add("prescription_date", b.prescription_date)
        .add("patient_name", b.patient_name)
        .add("patient_address", b.patient_address)
        .add("is_inter_state", b.is_inter_state)
        .add("subtotal", b.subtotal)
        .add("discount_amount", b.discount_amount)
        .add("taxable_amount", b.taxable_amount)
        .add("cgst_amount", b.cgst_amount)
        .add("sgst_amount", b.sgst_amount)
        .add("igst_amount", b.igst_amount)
        .add("round_off", b.round_off)
        .add("grand_total", b.grand_total)
        .add("payment_mode", b.payment_mode)
        .add("payment_received", b.payment_received)
        .add("payment_change", b.payment_change)
        .add("credit_due", b.credit_due)
        .add("payment_ref", b.payment_ref)
        .add("salesman_id", b.salesman_id)
        .add("status", b.status)
        .add("notes", b.notes)
        .add("created_at", b.created_at)
        .add("updated_at", b.updated_at);
}

void to_json(Json& j, const Bill& b) {
    // 33 is the number of keys add_bill_fields writes.
    JsonObjectWriter w(j, 33);
    add_bill_fields(w, b);
}

void to_json(Json& j, const BillLine& l) {
    // 23 is the number of keys written here. product_name and hsn_code come from the products join
    // in load_bill_lines, not from bill_lines.
    JsonObjectWriter(j, 23)
        .add("id", l.id)
        .add("bill_id", l.bill_id)
        .add("line_no", l.line_no)
        .add("product_id", l.product_id)
        .add("product_name", l.product_name)
        .add("batch_id", l.batch_id)
        .add("batch_no", l.batch_no)
        .add("expiry_date", l.expiry_date)
        .add("schedule", l.schedule)
        .add("pack_label", l.pack_label)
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
        .add("hsn_code", l.hsn_code);
}

void to_json(Json& j, const BillWithLines& b) {
    // 34 is the 33 header keys plus the "lines" key added after them.
    JsonObjectWriter w(j, 34);
    add_bill_fields(w, b.bill).add("lines", b.lines);
}

void to_json(Json& j, const BatchChoice& c) {
    JsonObjectWriter(j, 9)
        .add("batch_id", c.batch_id)
        .add("batch_no", c.batch_no)
        .add("expiry_date", c.expiry_date)
        .add("mrp", c.mrp)
        .add("gst_rate", c.gst_rate)
        .add("stock_base", c.stock_base)
        .add("stock_packs", c.stock_packs)
        .add("stock_loose", c.stock_loose)
        .add("days_to_expiry", c.days_to_expiry);
}

namespace {

// The 33 columns of a Bill, in its order; the header reader and the list use it.
constexpr const char* kBillSelect =
    "SELECT b.id, b.branch_id, b.bill_no, b.bill_date, b.bill_type, b.customer_id, b.customer_name_snapshot, "
    "b.customer_phone_snapshot, b.doctor_id, d.name AS doctor_name, b.prescription_no, b.prescription_date, "
    "b.patient_name, b.patient_address, b.is_inter_state, b.subtotal, b.discount_amount, b.taxable_amount, "
    "b.cgst_amount, b.sgst_amount, b.igst_amount, b.round_off, b.grand_total, b.payment_mode, b.payment_received, "
    "b.payment_change, b.credit_due, b.payment_ref, b.salesman_id, b.status, b.notes, b.created_at, b.updated_at "
    "FROM bills b LEFT JOIN doctors d ON d.id = b.doctor_id ";

// Reads the columns strictly left to right, so the assignment order must follow kBillSelect;
// moving one line shifts every later field. The reads do not stop early; r.status() after the last
// read decides whether the row maps.
Result<Bill> map_bill(const db::Stmt& s) {
    RowReader r(s);
    Bill b;
    b.id = r.text();
    b.branch_id = r.text();
    b.bill_no = r.text();
    b.bill_date = r.text();
    b.bill_type = r.text();
    b.customer_id = r.opt_text();
    b.customer_name_snapshot = r.opt_text();
    b.customer_phone_snapshot = r.opt_text();
    b.doctor_id = r.opt_text();
    b.doctor_name = r.opt_text();
    b.prescription_no = r.opt_text();
    b.prescription_date = r.opt_text();
    b.patient_name = r.opt_text();
    b.patient_address = r.opt_text();
    // is_inter_state is read as a flag, unlike the amounts, which stay text as stored.
    b.is_inter_state = r.flag();
    b.subtotal = r.text();
    b.discount_amount = r.text();
    b.taxable_amount = r.text();
    b.cgst_amount = r.text();
    b.sgst_amount = r.text();
    b.igst_amount = r.text();
    b.round_off = r.text();
    b.grand_total = r.text();
    b.payment_mode = r.text();
    b.payment_received = r.text();
    b.payment_change = r.text();
    b.credit_due = r.text();
    b.payment_ref = r.opt_text();
    b.salesman_id = r.opt_text();
    b.status = r.text();
    b.notes = r.opt_text();
    b.created_at = r.text();
    b.updated_at = r.text();
    TRY(r.status());
    return b;
}

// Column order follows the SELECT in load_bill_lines, where the fifth column is p.name and the
// last is p.hsn_code.
Result<BillLine> map_line(const db::Stmt& s) {
    RowReader r(s);
    BillLine l;
    l.id = r.text();
    l.bill_id = r.text();
    l.line_no = r.i64();
    l.product_id = r.text();
    l.product_name = r.opt_text();
    l.batch_id = r.text();
    l.batch_no = r.text();
    l.expiry_date = r.text();
    l.schedule = r.opt_text();
    l.pack_label = r.opt_text();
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
    l.hsn_code = r.opt_text();
    TRY(r.status());
    return l;
}

}  // namespace

// The bill must belong to the current branch and not be soft-deleted. Otherwise the result is an
// empty optional rather than an error, so another branch's bill looks the same as a missing one.
Result<std::optional<Bill>> load_bill_header(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                std::string(kBillSelect) +
                                    "WHERE b.id = ?1 AND b.branch_id = ?2 AND b.deleted_at IS NULL",
                                bill_id, branch));
    return first_row<Bill>(s, map_bill);
}

// The header lookup is the only branch check: the lines query filters by bill id alone, so it runs
// only after the header was found in this branch.
Result<std::optional<BillWithLines>> load_bill_lines(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(std::optional<Bill> header, load_bill_header(conn, bill_id));
    if (!header) return std::optional<BillWithLines>{};
    BillWithLines out;
    out.bill = std::move(*header);
    // The inner JOIN on products drops any line whose product row is missing. Soft-deleted lines
    // are skipped, and the rest come back in line_no order.
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                "SELECT l.id, l.bill_id, l.line_no, l.product_id, p.name, l.batch_id, l.batch_no, "
                                "l.expiry_date, l.schedule, l.pack_label, l.pack_qty, l.base_qty, l.mrp, l.pack_rate, "
                                "l.discount_pct, l.discount_amount, l.gst_rate, l.taxable_amount, l.cgst_amount, "
                                "l.sgst_amount, l.igst_amount, l.line_total, p.hsn_code FROM bill_lines l JOIN products p ON "
                                "p.id = l.product_id WHERE l.bill_id = ?1 AND l.deleted_at IS NULL ORDER BY "
                                "l.line_no",
                                bill_id));
    TRY_ASSIGN(out.lines, collect_rows<BillLine>(s, map_line));
    return std::optional<BillWithLines>(std::move(out));
}

// Turns a search text into overlapping three-character pieces, counting UTF-8 characters rather
// than bytes. Each piece is wrapped in double quotes, and repeats are dropped in first-seen order.
// For example, "abcd" gives "abc" and "bcd" (each quoted), and "aaaa" gives a single "aaa". A text
// under three characters gives nothing.
std::vector<std::string> trigram_phrases(const std::string& text) {
    // Where each character starts (UTF-8 continuation bytes are 10xxxxxx).
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // A text holding LIKE's wildcard characters gets no pieces at all, so such a search never
        // uses the index.
        if (c == '%' || c == '_') return {};
        if ((c & 0xC0) != 0x80) starts.push_back(i);
    }
    std::vector<std::string> out;
    for (size_t k = 0; k + 3 <= starts.size(); ++k) {
        // Piece k runs up to the start of character k+3, or to the end of the text for the last
        // piece, so a multi-byte final character stays whole.
        size_t end = k + 3 < starts.size() ? starts[k + 3] : text.size();
        std::string p = "\"";
        for (size_t i = starts[k]; i < end; ++i) {
            // An embedded double quote is doubled so the piece stays one quoted phrase in the
            // MATCH syntax.
            if (text[i] == '"') p += '"';
            p += text[i];
        }
        p += '"';
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    }
    return out;
}

namespace {

// More bills than this holding every piece of a text: the list-order walk
// fills its page sooner than the index would gather them.
constexpr int64_t kDenseBills = 1000;

// The index query for a search text, built from its two rarest pieces, or
// nothing when the index cannot serve it or every piece is common.
Result<std::optional<std::string>> rare_trigrams(sqlite3* conn, const std::string& text) {
    // Only the first 16 pieces are counted, which bounds the index lookups to 16 per search.
    std::vector<std::string> pieces = trigram_phrases(text);
    if (pieces.size() > 16) pieces.resize(16);  // the rest only narrow a superset further
    std::vector<std::pair<int64_t, std::string>> rare;
    for (std::string& p : pieces) {
        // The inner LIMIT caps each count at 1000, so no count scans more than 1000 matches and n
        // ranges from 0 to 1000.
        TRY_ASSIGN(int64_t n, db::query_i64(conn,
                                            "SELECT count(*) FROM (SELECT 1 FROM bills_search WHERE bills_search "
                                            "MATCH ?1 LIMIT 1000)",
                                            p));
        // A piece reaching 1000 (kDenseBills) is dropped as common. A piece with 0 matches is kept
        // and sorts first.
        if (n < kDenseBills) rare.emplace_back(n, std::move(p));
    }
    if (rare.empty()) return std::optional<std::string>{};
    // The sort puts the lowest counts first, with ties broken by the piece text. For example,
    // counts "abc"=5, "bcd"=40 and "cde"=1000 give the match "abc" AND "bcd".
    std::sort(rare.begin(), rare.end());
    std::string match = rare[0].second;
    if (rare.size() > 1) match += " AND " + rare[1].second;
    return std::optional<std::string>(std::move(match));
}

}  // namespace

// Builds one statement from whichever filters are given, binds only those, and returns one page of
// headers, newest bill date first.
Result<std::vector<Bill>> list_bill_headers(sqlite3* conn, const std::optional<BillListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    BillListQuery q = query.value_or(BillListQuery{});
    std::optional<std::string> pattern = like_pattern(q.q);
    // A limit is clamped to 1..5000, so 0 becomes 1 and 9000 becomes 5000. An absent limit means
    // 200, and a negative offset becomes 0.
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, 5000) : 200;
    int64_t offset = q.offset ? std::max<int64_t>(*q.offset, 0) : 0;
    std::optional<std::string> bill_type;
    // A blank bill type means no filter. Otherwise it is trimmed and ASCII upper-cased, so "sale"
    // matches SALE, and anything else is refused with a validation error.
    if (q.bill_type && !is_blank(*q.bill_type)) {
        std::string t = trimmed(*q.bill_type);
        for (char& c : t)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (t != kBillTypeSale && t != kBillTypeReturn)
            return validation("Unknown bill type: " + t + " (allowed: SALE, RETURN)");
        bill_type = std::move(t);
    }

    // A text of three characters or more that few bills hold is first looked
    // up in the trigram index by its rarest pieces; the LIKE below still
    // decides, so the rows are the plain search's own. A text whose every
    // piece many bills hold ("Cus"), a shorter one or one with LIKE's
    // wildcards reads the bills in list order, where the page fills early.
    std::optional<std::string> phrase;
    // The index is consulted only when like_pattern produced a pattern. It receives the trimmed
    // text, so leading and trailing spaces form no pieces.
    if (pattern) {
        TRY_ASSIGN(std::optional<std::string> rare, rare_trigrams(conn, trimmed(*q.q)));
        phrase = std::move(rare);
    }

    // Only the filters that are given go into the statement, so the planner
    // can walk the date index in list order and stop at the page's end; with
    // the index's few bills, it reads those by id instead (the unary + keeps
    // it off the branch's indexes).
    std::string sql = std::string(kBillSelect) + (phrase ? "WHERE +b.branch_id = ?1" : "WHERE b.branch_id = ?1") +
                      " AND b.deleted_at IS NULL";
    // Each filter keeps a fixed parameter number whichever others are present, so the bind calls
    // below can use the same numbers. Every combination of filters is its own SQL text in the
    // statement cache.
    if (q.customer_id) sql += " AND b.customer_id = ?2";
    if (q.from_date) sql += " AND b.bill_date >= ?3";
    if (q.to_date) sql += " AND b.bill_date <= ?4";
    if (phrase) sql += " AND b.id IN (SELECT bill_id FROM bills_search WHERE bills_search MATCH ?9)";
    if (pattern)
        sql += " AND (b.bill_no LIKE ?5 OR b.customer_name_snapshot LIKE ?5 COLLATE NOCASE OR "
               "b.customer_phone_snapshot LIKE ?5)";
    if (bill_type) sql += " AND b.bill_type = ?8";
    // created_at breaks ties between bills of the same date, so paging by offset sees a stable
    // order.
    sql += " ORDER BY b.bill_date DESC, b.created_at DESC LIMIT ?6 OFFSET ?7";
    TRY_ASSIGN(db::Stmt s, db::prepare_cached(conn, sql));
    // Each bind runs under the same condition that added its placeholder above; ?1, ?6 and ?7 are
    // always in the statement.
    TRY(s.bind(1, branch));
    if (q.customer_id) TRY(s.bind(2, *q.customer_id));
    if (q.from_date) TRY(s.bind(3, *q.from_date));
    if (q.to_date) TRY(s.bind(4, *q.to_date));
    if (pattern) TRY(s.bind(5, *pattern));
    TRY(s.bind(6, limit));
    TRY(s.bind(7, offset));
    if (bill_type) TRY(s.bind(8, *bill_type));
    if (phrase) TRY(s.bind(9, *phrase));
    return collect_rows<Bill>(s, map_bill);
}

// Lists the current branch's live batches of one product, with stock split into packs and loose
// units and the days left to expiry.
Result<std::vector<BatchChoice>> list_batches_for_product(sqlite3* conn, const std::string& product_id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Stock on hand comes from the per-batch balance the ledger's triggers
    // keep equal to the sum of the batch's rows.
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                "SELECT b.id, b.batch_no, b.expiry_date, b.mrp, b.gst_rate, p.conv_pack_to_base, "
                                "COALESCE(sb.qty, 0), CAST(julianday(b.expiry_date) - julianday('now') AS INTEGER) "
                                "FROM batches b JOIN products p ON p.id = b.product_id LEFT JOIN stock_balances sb "
                                "ON sb.batch_id = b.id WHERE b.branch_id = ?1 AND b.product_id = ?2 AND "
                                "b.deleted_at IS NULL ORDER BY julianday(b.expiry_date) IS NULL, "
                                "julianday(b.expiry_date), b.created_at",
                                branch, product_id));
    std::vector<BatchChoice> out;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        // days_to_expiry is whole days from now, truncated toward zero by CAST. At noon, a batch
        // expiring at tomorrow's midnight gives 0.5, which becomes 0; an expired batch gives a
        // negative number.
        BatchChoice c;
        c.batch_id = s.text(0);
        c.batch_no = s.text(1);
        c.expiry_date = s.text(2);
        c.mrp = s.text(3);
        c.gst_rate = s.text(4);
        // conv is the product's base units per pack and is used to split the batch's base quantity
        // into packs and loose units.
        int64_t conv = s.i64(5);
        // COALESCE makes a batch with no stock_balances row show 0 units rather than being
        // skipped.
        c.stock_base = s.i64(6);
        PacksAndLoose pl = split_packs(c.stock_base, conv);
        c.stock_packs = pl.packs;
        c.stock_loose = pl.loose;
        // An expiry date SQLite cannot read has no days to expiry (not 0).
        if (!s.is_null(7)) c.days_to_expiry = s.i64(7);
        out.push_back(std::move(c));
    }
    return out;
}

}  // namespace tamro
