#include "domain/stock/stock_adjustments.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "db/sqlite.h"
#include "domain/core/branch.h"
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

void to_json(Json& j, const StockAdjustmentLine& l) {
    JsonObjectWriter(j, 13)
        .add("id", l.id)
        .add("adjustment_id", l.adjustment_id)
        .add("line_no", l.line_no)
        .add("product_id", l.product_id)
        .add("product_name", l.product_name)
        .add("batch_id", l.batch_id)
        .add("batch_no", l.batch_no)
        .add("expiry_date", l.expiry_date)
        .add("on_hand_at_post", l.on_hand_at_post)
        .add("counted_qty", l.counted_qty)
        .add("delta_base", l.delta_base)
        .add("rate_per_base", l.rate_per_base)
        .add("notes", l.notes);
}

void to_json(Json& j, const StockAdjustment& a) {
    JsonObjectWriter w(j, 10);
    w.add("id", a.id)
        .add("branch_id", a.branch_id)
        .add("adjustment_no", a.adjustment_no)
        .add("adjustment_date", a.adjustment_date)
        .add("reason", a.reason)
        .add("notes", a.notes)
        .add("status", a.status)
        .add("created_at", a.created_at)
        .add("updated_at", a.updated_at);
    if (a.lines) w.add("lines", *a.lines);
}

namespace {

struct Reason {
    const char* name;
    const char* ref_type;  // of the stock rows its lines write
};

// In the order the refusal message lists them.
constexpr std::array<Reason, 6> kReasons{{
    {"CYCLE_COUNT", kStockAdjustment},
    {"TRANSFER", kStockTransferOut},
    {"EXPIRY_WRITEOFF", kStockExpiryWriteoff},
    {"DAMAGE", kStockAdjustment},
    {"OPENING", kStockOpening},
    {"OTHER", kStockAdjustment},
}};

constexpr const char* kHeaderColumns =
    "id, branch_id, adjustment_no, adjustment_date, reason, notes, status, created_at, updated_at";

}  // namespace

// ASCII letters upper-cased; anything else kept as it is.
static std::string line_msg(size_t n, std::string_view text) {
    return "Line " + std::to_string(n) + ": " + std::string(text);
}

static Result<StockAdjustment> map_header(const db::Stmt& s) {
    RowReader r(s);
    StockAdjustment a;
    a.id = r.text();
    a.branch_id = r.text();
    a.adjustment_no = r.text();
    a.adjustment_date = r.text();
    a.reason = r.text();
    a.notes = r.opt_text();
    a.status = r.text();
    a.created_at = r.text();
    a.updated_at = r.text();
    TRY(r.status());
    return a;
}

static Result<StockAdjustmentLine> map_line(const db::Stmt& s) {
    RowReader r(s);
    StockAdjustmentLine l;
    l.id = r.text();
    l.adjustment_id = r.text();
    l.line_no = r.i64();
    l.product_id = r.text();
    l.product_name = r.opt_text();
    l.batch_id = r.text();
    l.batch_no = r.opt_text();
    l.expiry_date = r.opt_text();
    l.counted_qty = s.opt_i64(r.col++);  // NULL when the line carried no count
    l.delta_base = r.i64();
    l.rate_per_base = r.opt_text();
    l.notes = r.opt_text();
    TRY(r.status());
    return l;
}

Result<std::optional<StockAdjustment>> read_stock_adjustment(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::optional<StockAdjustment> adj;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         std::string("SELECT ") + kHeaderColumns +
                                             " FROM stock_adjustments WHERE id = ?1 AND branch_id = ?2 AND "
                                             "deleted_at IS NULL",
                                         id, branch));
        TRY_ASSIGN(adj, first_row<StockAdjustment>(s, map_header));
    }
    if (!adj) return adj;
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT al.id, al.adjustment_id, al.line_no, al.product_id, p.name, "
                                     "al.batch_id, b.batch_no, b.expiry_date, al.counted_qty, al.delta_base, "
                                     "al.rate_per_base, al.notes FROM stock_adjustment_lines al LEFT JOIN products "
                                     "p ON p.id = al.product_id LEFT JOIN batches b ON b.id = al.batch_id WHERE "
                                     "al.adjustment_id = ?1 ORDER BY al.line_no",
                                     id));
    TRY_ASSIGN(adj->lines, collect_rows<StockAdjustmentLine>(s, map_line));
    return adj;
}

Result<std::vector<StockAdjustment>> list_stock_adjustment_headers(
    sqlite3* conn, const std::optional<StockAdjustmentListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    StockAdjustmentListQuery q = query.value_or(StockAdjustmentListQuery{});
    std::optional<std::string> pattern = like_pattern(q.q);
    std::optional<std::string> reason = non_empty_trimmed(q.reason);
    if (reason) reason = ascii_upper(*reason);
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, 1000) : 200;
    int64_t offset = q.offset ? std::max<int64_t>(*q.offset, 0) : 0;
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         std::string("SELECT ") + kHeaderColumns +
                             " FROM stock_adjustments WHERE branch_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR "
                             "adjustment_no LIKE ?2 OR notes LIKE ?2) AND (?3 IS NULL OR reason = ?3) AND (?4 IS "
                             "NULL OR adjustment_date >= ?4) AND (?5 IS NULL OR adjustment_date <= ?5) ORDER BY "
                             "adjustment_date DESC, created_at DESC LIMIT ?6 OFFSET ?7",
                         branch, pattern, reason, non_empty_trimmed(q.from_date), non_empty_trimmed(q.to_date),
                         limit, offset));
    return collect_rows<StockAdjustment>(s, map_header);
}

// The batch must be a batch of the branch and of the line's product.
static Status check_line_batch(sqlite3* conn, size_t n, const std::string& branch, const std::string& product,
                               const std::string& batch) {
    TRY_ASSIGN(std::optional<std::string> owner,
               db::query_opt_text(conn, "SELECT product_id FROM batches WHERE id = ?1 AND branch_id = ?2", batch,
                                  branch));
    if (!owner) return validation(line_msg(n, "batch not found"));
    if (*owner != product) return validation(line_msg(n, "the batch is not a batch of this product"));
    return {};
}

namespace {

// The header's input after its checks: a known reason (upper case), at
// least one line, and a business date (today when none).
struct AdjustmentHeader {
    std::string reason_name;
    const Reason* reason = nullptr;
    std::string date;
    bool cycle_count = false;  // lines give counted quantities, not changes
};

// What names the adjustment on its lines and stock rows.
struct AdjustmentKeys {
    std::string branch;
    std::string id;
    std::string number;
    std::string now;
};

}  // namespace

// The checks that need no database, in the order they are reported.
static Result<AdjustmentHeader> check_adjustment_header(const StockAdjustmentInput& in) {
    AdjustmentHeader h;
    h.reason_name = ascii_upper(trim_ws(in.reason));
    for (const auto& r : kReasons)
        if (h.reason_name == r.name) h.reason = &r;
    if (!h.reason) {
        std::string names;
        for (const auto& r : kReasons) names += (names.empty() ? "" : ", ") + std::string(r.name);
        return validation("Reason must be one of " + names);
    }
    if (in.lines.empty()) return validation("Add at least one line");
    TRY_ASSIGN(h.date, business_date_or_today(in.adjustment_date, "Adjustment date"));
    h.cycle_count = h.reason_name == "CYCLE_COUNT";
    return h;
}

// Posts line `n` after its checks: the change it makes (the counted
// quantity less what the batch holds now, for a count; the given change
// otherwise, a reduction refused when it would take the batch below
// nothing), then, unless the change is nothing, its line row and one stock
// row. A line with no change writes nothing.
static Status post_adjustment_line(sqlite3* conn, const AdjustmentHeader& h, const AdjustmentKeys& k, size_t n,
                                   const StockAdjustmentLineInput& l) {
    std::string product = trimmed(l.product_id);
    if (product.empty()) return validation(line_msg(n, "product is required"));
    std::string batch = trimmed(l.batch_id);
    if (batch.empty()) return validation(line_msg(n, "batch is required"));
    if (h.cycle_count) {
        if (!l.counted_qty) return validation(line_msg(n, "counted_qty is required for CYCLE_COUNT"));
        if (*l.counted_qty < 0) return validation(line_msg(n, "counted_qty must be >= 0"));
        TRY(check_quantity(*l.counted_qty, line_msg(n, "counted_qty")));
    } else if (l.delta_base) {
        TRY(check_quantity(*l.delta_base, line_msg(n, "delta_base")));
    }
    std::optional<std::string> rate = non_empty_trimmed(l.rate_per_base);
    if (rate) {
        TRY(parse_decimal_field("Line " + std::to_string(n) + " rate per base unit", *rate));
    }
    TRY(check_line_batch(conn, n, k.branch, product, batch));

    int64_t change = 0;
    if (h.cycle_count) {
        // Read inside the transaction, so an earlier line of this
        // adjustment on the same batch is already counted.
        TRY_ASSIGN(int64_t on_hand, batch_stock(conn, batch));
        change = *l.counted_qty - on_hand;
    } else {
        if (!l.delta_base) return {};
        change = *l.delta_base;
        // A reduction may not take the batch below nothing; increases
        // and counts stay free.
        if (change < 0) TRY(check_on_hand(conn, k.branch, product, batch, -change));
    }
    if (change == 0) return {};

    TRY(db::execute(conn,
                    "INSERT INTO stock_adjustment_lines (id, adjustment_id, line_no, product_id, batch_id, "
                    "counted_qty, delta_base, rate_per_base, notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                    "?7, ?8, ?9, ?10)",
                    new_id(), k.id, static_cast<int64_t>(n), product, batch, l.counted_qty, change, rate,
                    non_empty_trimmed(l.notes), k.now));
    StockMove m;
    m.branch_id = k.branch;
    m.product_id = product;
    m.batch_id = batch;
    m.ref_type = h.reason->ref_type;
    m.ref_id = k.id;
    m.qty_delta = change;
    m.rate = rate;
    m.notes = "Adjustment " + k.number + " (" + h.reason_name + ") line " + std::to_string(n);
    m.at = k.now;
    return post_stock_row(conn, m);
}

Result<StockAdjustment> post_stock_adjustment(sqlite3* conn, const StockAdjustmentInput& in) {
    TRY_ASSIGN(AdjustmentHeader h, check_adjustment_header(in));
    AdjustmentKeys k;
    k.now = now_timestamp();
    TRY_ASSIGN(k.branch, current_branch_id(conn));
    k.id = new_id();

    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(k.number,
               next_document_number_current_fy(conn, k.branch, kDocStockAdjustment, kPrefixStockAdjustment));
    TRY(db::execute(conn,
                    "INSERT INTO stock_adjustments (id, branch_id, adjustment_no, adjustment_date, reason, notes, "
                    "status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'POSTED', ?7, ?7, 1)",
                    k.id, k.branch, k.number, h.date, h.reason_name, non_empty_trimmed(in.notes), k.now));
    for (size_t i = 0; i < in.lines.size(); ++i) TRY(post_adjustment_line(conn, h, k, i + 1, in.lines[i]));
    TRY(tx.commit());
    return read_back(read_stock_adjustment(conn, k.id), "Adjustment vanished");
}

namespace {

// One posted line as its cancellation undoes it.
struct AdjustmentMirror {
    std::string product_id, batch_id;
    int64_t delta = 0;  // as posted; the cancellation writes its negation
};

}  // namespace

// A cancellation that takes stock out of a batch (it undoes an increase:
// a count above the book, an opening, any positive change) is held to the
// rule of a sale and of a reduction: where the store does not allow negative
// stock it may not take more than the batch holds. Lines of one batch are
// netted first, so the order of an adjustment's lines does not matter. Run
// inside the cancellation's transaction, before any mirror row.
static Status check_cancellation_stock(sqlite3* conn, const std::string& branch,
                                       const std::vector<AdjustmentMirror>& lines) {
    std::vector<std::pair<const AdjustmentMirror*, int64_t>> taking;  // per batch, in line order
    for (const auto& l : lines) {
        auto at = std::find_if(taking.begin(), taking.end(),
                               [&](const auto& t) { return t.first->batch_id == l.batch_id; });
        if (at == taking.end()) {
            taking.emplace_back(&l, l.delta);
        } else {
            at->second += l.delta;
        }
    }
    for (const auto& [line, out] : taking) {
        if (out <= 0) continue;
        Status allowed = check_on_hand(conn, branch, line->product_id, line->batch_id, out);
        if (allowed.ok() || allowed.error().kind != ErrorKind::Validation) return allowed;
        // The same refusal, naming the batch and what it still holds.
        TRY_ASSIGN(int64_t left, batch_stock(conn, line->batch_id));
        TRY_ASSIGN(std::optional<std::string> name,
                   db::query_opt_text(conn, "SELECT name FROM products WHERE id = ?1", line->product_id));
        TRY_ASSIGN(std::optional<std::string> batch_no,
                   db::query_opt_text(conn, "SELECT batch_no FROM batches WHERE id = ?1", line->batch_id));
        return validation((name ? *name : std::string("This item")) + " batch " + batch_no.value_or("?") +
                          ": Qty must not exceed on-hand stock (" + std::to_string(left) +
                          " left, cancelling takes out " + std::to_string(out) + ")");
    }
    return {};
}

Result<StockAdjustment> cancel_stock_adjustment_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    std::string number, reason, status;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT adjustment_no, reason, status FROM stock_adjustments WHERE id = ?1 "
                                         "AND branch_id = ?2 AND deleted_at IS NULL",
                                         id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return not_found("Adjustment not found");
        number = s.text(0);
        reason = s.text(1);
        status = s.text(2);
    }
    if (status == "CANCELLED") return validation("Already cancelled");
    TRY(db::execute(conn, "UPDATE stock_adjustments SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2",
                    now, id));
    std::vector<AdjustmentMirror> lines;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT product_id, batch_id, delta_base FROM stock_adjustment_lines WHERE "
                                         "adjustment_id = ?1 ORDER BY line_no",
                                         id));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            lines.push_back(AdjustmentMirror{s.text(0), s.text(1), s.i64(2)});
        }
    }
    TRY(check_cancellation_stock(conn, branch, lines));
    for (const auto& l : lines) {
        if (l.delta == 0) continue;
        StockMove m;
        m.branch_id = branch;
        m.product_id = l.product_id;
        m.batch_id = l.batch_id;
        m.ref_type = kStockAdjustment;
        m.ref_id = id;
        m.qty_delta = -l.delta;
        m.notes = "Adjustment " + number + " (" + reason + ") CANCELLED";
        m.at = now;
        TRY(post_stock_row(conn, m));
    }
    TRY(tx.commit());
    TRY_ASSIGN(db::Stmt s, db::query(conn, std::string("SELECT ") + kHeaderColumns +
                                               " FROM stock_adjustments WHERE id = ?1",
                                     id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    return map_header(s);
}

}  // namespace tamro
