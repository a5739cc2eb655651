#include "domain/stock/purchase_orders.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "db/sqlite.h"
#include "util/json_writer.h"
#include "domain/core/branch.h"
#include "domain/core/quantity.h"
#include "domain/masters/masters.h"
#include "domain/core/numbering.h"
#include "util/sqlite_like.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const PurchaseOrderLine& l) {
    JsonObjectWriter(j, 12)
        .add("id", l.id)
        .add("po_id", l.po_id)
        .add("line_no", l.line_no)
        .add("product_id", l.product_id)
        .add("product_name", l.product_name)
        .add("base_unit", l.base_unit)
        .add("ordered_qty", l.ordered_qty)
        .add("received_qty", l.received_qty)
        .add("pending_qty", l.pending_qty)
        .add("pack_rate", l.pack_rate)
        .add("estimated_value", l.estimated_value)
        .add("notes", l.notes);
}

void to_json(Json& j, const PurchaseOrder& po) {
    JsonObjectWriter w(j, 13);
    w.add("id", po.id)
        .add("branch_id", po.branch_id)
        .add("po_no", po.po_no)
        .add("po_date", po.po_date)
        .add("supplier_id", po.supplier_id)
        .add("supplier_name", po.supplier_name)
        .add("expected_delivery_date", po.expected_delivery_date)
        .add("notes", po.notes)
        .add("status", po.status)
        .add("total_estimated_value", po.total_estimated_value)
        .add("created_at", po.created_at)
        .add("updated_at", po.updated_at);
    if (po.lines) w.add("lines", *po.lines);
}

void to_json(Json& j, const PoSuggestionItem& it) {
    JsonObjectWriter(j, 11)
        .add("product_id", it.product_id)
        .add("product_name", it.product_name)
        .add("generic_name", it.generic_name)
        .add("manufacturer", it.manufacturer)
        .add("base_unit", it.base_unit)
        .add("current_qty", it.current_qty)
        .add("reorder_level", it.reorder_level)
        .add("suggested_qty", it.suggested_qty)
        .add("conv_pack_to_base", it.conv_pack_to_base)
        .add("last_ptr", it.last_ptr)
        .add("estimated_value", it.estimated_value);
}

void to_json(Json& j, const PoSuggestionGroup& g) {
    JsonObjectWriter(j, 7)
        .add("supplier_id", g.supplier_id)
        .add("supplier_name", g.supplier_name)
        .add("supplier_email", g.supplier_email)
        .add("supplier_phone", g.supplier_phone)
        .add("item_count", g.item_count)
        .add("estimated_value", g.estimated_value)
        .add("items", g.items);
}

void to_json(Json& j, const PoSuggestion& s) {
    JsonObjectWriter(j, 3)
        .add("suppliers", s.suppliers)
        .add("total_items", s.total_items)
        .add("total_estimated_value", s.total_estimated_value);
}

// The suggestion's reply written straight as JSON text: the same document
// as to_json above gives, without a tree of it first. A big store's reply
// holds tens of thousands of items, and a tree of them took several times
// the text's size, which the heap kept after the call.
JsonText suggestion_text(const PoSuggestion& s) {
    JsonText out;
    size_t items = 0;
    for (const PoSuggestionGroup& g : s.suppliers) items += g.items.size();
    out.text.reserve(256 + items * 320);
    JsonWriter w(out.text);
    auto text_or_null = [&w](const std::optional<std::string>& t) {
        if (t) w.string(*t);
        else w.null();
    };
    w.begin_object().written_key(R"("suppliers":)").begin_array();
    for (const PoSuggestionGroup& g : s.suppliers) {
        w.begin_object().written_key(R"("supplier_id":)");
        text_or_null(g.supplier_id);
        w.written_key(R"("supplier_name":)").string(g.supplier_name).written_key(R"("supplier_email":)");
        text_or_null(g.supplier_email);
        w.written_key(R"("supplier_phone":)");
        text_or_null(g.supplier_phone);
        w.written_key(R"("item_count":)").number(g.item_count);
        w.written_key(R"("estimated_value":)").string(g.estimated_value);
        w.written_key(R"("items":)").begin_array();
        for (const PoSuggestionItem& it : g.items) {
            w.begin_object();
            w.written_key(R"("product_id":)").string(it.product_id);
            w.written_key(R"("product_name":)").string(it.product_name);
            w.written_key(R"("generic_name":)");
            text_or_null(it.generic_name);
            w.written_key(R"("manufacturer":)");
            text_or_null(it.manufacturer);
            w.written_key(R"("base_unit":)").string(it.base_unit);
            w.written_key(R"("current_qty":)").number(it.current_qty);
            w.written_key(R"("reorder_level":)").number(it.reorder_level);
            w.written_key(R"("suggested_qty":)").number(it.suggested_qty);
            w.written_key(R"("conv_pack_to_base":)").number(it.conv_pack_to_base);
            w.written_key(R"("last_ptr":)").string(it.last_ptr);
            w.written_key(R"("estimated_value":)").string(it.estimated_value);
            w.end_object();
        }
        w.end_array().end_object();
    }
    w.end_array();
    w.written_key(R"("total_items":)").number(s.total_items);
    w.written_key(R"("total_estimated_value":)").string(s.total_estimated_value);
    w.end_object();
    return out;
}

// ---- values ------------------------------------------------------------------

// Order values are written with two places, further places cut off.
static std::string money_cut2(const Decimal& d) { return to_string_truncated(d, 2); }

// A stored pack rate as a number; text that is not one (rows written before
// rates were checked) counts as 0.
static Decimal stored_rate(const std::optional<std::string>& text) {
    if (!text) return from_int(0);
    auto d = parse_decimal(trim_ws(*text));
    return d.ok() ? *d : from_int(0);
}

// ordered × rate; an amount too large for the decimal type counts as 0
// (no realistic order reaches it).
static Decimal line_value(int64_t ordered, const std::optional<std::string>& rate) {
    auto v = mul(from_int(ordered), stored_rate(rate));
    return v.ok() ? *v : from_int(0);
}

static std::string line_label(size_t n, const char* what) { return "Line " + std::to_string(n) + " " + what; }

Status validate_purchase_order_input(const PurchaseOrderInput& in) {
    if (is_blank(in.supplier_id)) return validation("Supplier is required");
    if (in.lines.empty()) return validation("Add at least one line");
    for (size_t i = 0; i < in.lines.size(); ++i) {
        const auto& l = in.lines[i];
        size_t n = i + 1;
        if (is_blank(l.product_id)) return validation("Line " + std::to_string(n) + ": product is required");
        if (l.ordered_qty <= 0) return validation("Line " + std::to_string(n) + ": ordered_qty must be > 0");
        TRY(check_quantity(l.ordered_qty, "Line " + std::to_string(n) + ": ordered_qty"));
        if (l.pack_rate && !is_blank(*l.pack_rate)) {
            TRY_ASSIGN(Decimal rate, parse_decimal_field(line_label(n, "pack rate"), *l.pack_rate));
            if (sign(rate) < 0) return validation("Line " + std::to_string(n) + ": pack rate cannot be negative");
        }
    }
    return {};
}

// ---- reads -------------------------------------------------------------------

static constexpr const char* kPoColumns =
    "SELECT po.id, po.branch_id, po.po_no, po.po_date, po.supplier_id, s.name AS supplier_name, "
    "po.expected_delivery_date, po.notes, po.status, po.total_estimated_value, po.created_at, po.updated_at ";

static Result<PurchaseOrder> map_po(const db::Stmt& s) {
    RowReader r(s);
    PurchaseOrder po;
    po.id = r.text();
    po.branch_id = r.text();
    po.po_no = r.text();
    po.po_date = r.text();
    po.supplier_id = r.text();
    po.supplier_name = r.opt_text();
    po.expected_delivery_date = r.opt_text();
    po.notes = r.opt_text();
    po.status = r.text();
    po.total_estimated_value = r.text();
    po.created_at = r.text();
    po.updated_at = r.text();
    TRY(r.status());
    return po;
}

static Result<PurchaseOrderLine> map_po_line(const db::Stmt& s) {
    RowReader r(s);
    PurchaseOrderLine l;
    l.id = r.text();
    l.po_id = r.text();
    l.line_no = r.i64();
    l.product_id = r.text();
    l.product_name = r.opt_text();
    l.base_unit = r.opt_text();
    l.ordered_qty = r.i64();
    l.received_qty = r.i64();
    l.pack_rate = r.opt_text();
    l.notes = r.opt_text();
    TRY(r.status());
    l.pending_qty = std::max<int64_t>(0, l.ordered_qty - l.received_qty);
    l.estimated_value = money_cut2(line_value(l.ordered_qty, l.pack_rate));
    return l;
}

Result<std::vector<PurchaseOrderLine>> read_po_lines(sqlite3* conn, const std::string& po_id) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT pol.id, pol.po_id, pol.line_no, pol.product_id, p.name, "
                                            "p.base_unit, pol.ordered_qty, pol.received_qty, pol.pack_rate, "
                                            "pol.notes FROM purchase_order_lines pol LEFT JOIN products p ON p.id "
                                            "= pol.product_id WHERE pol.po_id = ?1 ORDER BY pol.line_no",
                                            po_id));
    return collect_rows<PurchaseOrderLine>(s, map_po_line);
}

Result<std::optional<PurchaseOrder>> read_purchase_order(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::optional<PurchaseOrder> po;
    {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                std::string(kPoColumns) +
                                                    "FROM purchase_orders po LEFT JOIN suppliers s ON s.id = "
                                                    "po.supplier_id WHERE po.id = ?1 AND po.branch_id = ?2 AND "
                                                    "po.deleted_at IS NULL",
                                                id, branch));
        TRY_ASSIGN(po, first_row<PurchaseOrder>(s, map_po));
    }
    if (!po) return po;
    TRY_ASSIGN(po->lines, read_po_lines(conn, po->id));
    return po;
}

Result<std::vector<PurchaseOrder>> list_purchase_order_headers(sqlite3* conn,
                                                               const std::optional<PurchaseOrderListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    PurchaseOrderListQuery q = query.value_or(PurchaseOrderListQuery{});
    std::optional<std::string> pattern;
    if (q.q) pattern = "%" + *q.q + "%";
    std::optional<std::string> status;
    if (q.status) {
        status = *q.status;
        for (char& c : *status)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, 1000) : 200;
    int64_t offset = q.offset ? std::max<int64_t>(*q.offset, 0) : 0;
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         std::string(kPoColumns) +
                             "FROM purchase_orders po LEFT JOIN suppliers s ON s.id = po.supplier_id WHERE "
                             "po.branch_id = ?1 AND po.deleted_at IS NULL AND (?2 IS NULL OR po.po_no LIKE ?2 OR "
                             "s.name LIKE ?2) AND (?3 IS NULL OR po.supplier_id = ?3) AND (?4 IS NULL OR po.status "
                             "= ?4) AND (?5 IS NULL OR po.po_date >= ?5) AND (?6 IS NULL OR po.po_date <= ?6) ORDER "
                             "BY po.po_date DESC, po.created_at DESC LIMIT ?7 OFFSET ?8",
                         branch, pattern, q.supplier_id, status, q.from_date, q.to_date, limit, offset));
    return collect_rows<PurchaseOrder>(s, map_po);
}

Result<std::vector<PurchaseOrder>> pending_purchase_orders_for_supplier(sqlite3* conn,
                                                                        const std::string& supplier_id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::vector<PurchaseOrder> out;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         std::string(kPoColumns) +
                                             "FROM purchase_orders po LEFT JOIN suppliers s ON s.id = "
                                             "po.supplier_id WHERE po.branch_id = ?1 AND po.supplier_id = ?2 AND "
                                             "po.deleted_at IS NULL AND po.status IN ('PENDING', 'PARTIAL') ORDER "
                                             "BY po.po_date DESC",
                                         branch, supplier_id));
        TRY_ASSIGN(out, collect_rows<PurchaseOrder>(s, map_po));
    }
    for (auto& po : out) {
        TRY_ASSIGN(po.lines, read_po_lines(conn, po.id));
    }
    return out;
}

// ---- writes ------------------------------------------------------------------

Result<PurchaseOrder> insert_purchase_order(sqlite3* conn, const PurchaseOrderInput& in) {
    TRY(validate_purchase_order_input(in));
    std::string po_date = in.po_date ? *in.po_date : local_date();
    std::string supplier = trimmed(in.supplier_id);
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();

    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(int64_t suppliers,
               db::query_i64(conn,
                             "SELECT COUNT(*) FROM suppliers WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                             supplier, branch));
    if (suppliers == 0) return validation("Supplier not found");
    TRY_ASSIGN(std::string po_no,
               next_document_number_current_fy(conn, branch, kDocPurchaseOrder, kPrefixPurchaseOrder));

    Decimal total = from_int(0);
    std::vector<std::optional<std::string>> rates;
    for (const auto& l : in.lines) {
        std::optional<std::string> rate = non_empty_trimmed(l.pack_rate);
        if (rate) {
            TRY_ASSIGN(Decimal v, mul(from_int(l.ordered_qty), stored_rate(rate)));
            TRY_ASSIGN(total, add(total, v));
        }
        rates.push_back(std::move(rate));
    }

    TRY(db::execute(conn,
                    "INSERT INTO purchase_orders (id, branch_id, po_no, po_date, supplier_id, "
                    "expected_delivery_date, notes, status, total_estimated_value, created_at, updated_at, dirty) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'PENDING', ?8, ?9, ?9, 1)",
                    id, branch, po_no, po_date, supplier, in.expected_delivery_date, in.notes, money_cut2(total),
                    now));
    for (size_t i = 0; i < in.lines.size(); ++i) {
        const auto& l = in.lines[i];
        TRY(check_reference(conn, "products", l.product_id, "Line " + std::to_string(i + 1) + ": product"));
        TRY(db::execute(conn,
                        "INSERT INTO purchase_order_lines (id, po_id, line_no, product_id, ordered_qty, "
                        "received_qty, pack_rate, notes, created_at) VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7, ?8)",
                        new_id(), id, static_cast<int64_t>(i + 1), trimmed(l.product_id), l.ordered_qty, rates[i],
                        l.notes, now));
    }
    TRY(tx.commit());
    return read_back(read_purchase_order(conn, id), "PO vanished after insert");
}

Result<PurchaseOrder> cancel_purchase_order_row(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(std::optional<std::string> status,
               db::query_opt_text(conn,
                                  "SELECT status FROM purchase_orders WHERE id = ?1 AND branch_id = ?2 AND "
                                  "deleted_at IS NULL",
                                  id, branch));
    if (!status) return not_found("Purchase order not found");
    if (*status == kPoCancelled) return validation("PO already cancelled");
    if (*status == kPoCompleted) return validation("PO is fully received — cannot cancel");
    TRY(db::execute(conn, "UPDATE purchase_orders SET status = 'CANCELLED', updated_at = ?1, dirty = 1 WHERE id = ?2",
                    now, id));
    TRY(tx.commit());
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     std::string(kPoColumns) +
                                         "FROM purchase_orders po LEFT JOIN suppliers s ON s.id = po.supplier_id "
                                         "WHERE po.id = ?1",
                                     id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    return map_po(s);
}

Status recompute_status_in_tx(sqlite3* conn, const std::string& po_id) {
    TRY_ASSIGN(std::optional<std::string> current,
               db::query_opt_text(conn, "SELECT status FROM purchase_orders WHERE id = ?1", po_id));
    if (!current) return db_error(db::kNoRows);
    if (*current == kPoCancelled) return {};
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT COALESCE(SUM(ordered_qty), 0), COALESCE(SUM(received_qty), 0), "
                                            "COALESCE(SUM(CASE WHEN received_qty >= ordered_qty THEN 1 ELSE 0 END), "
                                            "0), COUNT(*) FROM purchase_order_lines WHERE po_id = ?1",
                                            po_id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    int64_t ordered = s.i64(0), received = s.i64(1), full_lines = s.i64(2), lines = s.i64(3);
    const char* next;
    if (received < 1) next = kPoPending;
    else if (lines > 0 && full_lines == lines) next = kPoCompleted;
    else if (received < ordered) next = kPoPartial;
    else next = kPoCompleted;  // the totals are met although a line is short
    if (*current == next) return {};
    TRY(db::execute(conn, "UPDATE purchase_orders SET status = ?1, updated_at = ?2, dirty = 1 WHERE id = ?3", next,
                    now_timestamp(), po_id));
    return {};
}

// ---- the reorder suggestion -------------------------------------------------

static constexpr const char* kUnassignedSupplier = "(unassigned supplier)";

// The suggestion reads two streams, both in product-id order, and joins them
// in memory:
//   * the products below their reorder level, with their stock over their
//     live batches and the purchase rate (ptr) of their newest live batch,
//     from product_stock (kept by the ledger's and the batches' triggers);
//   * the live, active products of the branch with a reorder level, from a
//     partial index that holds every column read here.
// Only the products in both are built into items.
static constexpr const char* kSuggestionBelowLevel =
    "SELECT product_id, live_qty, last_ptr FROM product_stock INDEXED BY idx_product_stock_reorder WHERE "
    "branch_id = ?1 AND level > 0 AND live_qty < level ORDER BY product_id";
static constexpr const char* kSuggestionProducts =
    "SELECT p.id, p.name, p.generic_name, p.manufacturer, p.base_unit, p.reorder_level_base, "
    "p.default_supplier_id, p.conv_pack_to_base FROM products p INDEXED BY idx_products_suggestion WHERE "
    "p.branch_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 AND p.reorder_level_base > 0 ORDER BY p.id";

// The clamped multiplier as the exact decimal of its shortest text.
static Result<Decimal> multiplier_decimal(double multiplier) {
    double m = std::clamp(multiplier, 1.0, 10.0);
    if (std::isnan(multiplier)) m = 2.0;
    // The shortest text that reads back as the same double: what the user typed.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::fixed);
    if (res.ec != std::errc()) return internal("multiplier could not be written");
    return parse_decimal(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
}

// ceil(md × level).
static Result<int64_t> refill_target_of(const Decimal& md, int64_t reorder_level) {
    TRY_ASSIGN(Decimal product, mul(md, from_int(reorder_level)));
    Decimal whole = truncate_dp(product, 0);
    if (whole < product) {
        TRY_ASSIGN(whole, add(whole, from_int(1)));
    }
    if (whole.scale != 0) return internal("refill target is not whole");
    if (whole.coef > INT64_MAX || whole.coef < INT64_MIN) return validation("Refill target is too large");
    return static_cast<int64_t>(whole.coef);
}

Result<int64_t> refill_target(double multiplier, int64_t reorder_level) {
    TRY_ASSIGN(Decimal md, multiplier_decimal(multiplier));
    return refill_target_of(md, reorder_level);
}

namespace {
struct SupplierContact {
    std::string name;
    std::optional<std::string> email, phone;
};

// One product that may be suggested, as read from the products.
struct Candidate {
    PoSuggestionItem item;
    std::optional<std::string> supplier;
};

// A candidate's sort key kept apart from the candidate itself, so that sorts
// and merges walk a small array.
struct KeyRef {
    std::string_view key;
    std::string_view id;
    uint32_t index;
};
}  // namespace

namespace {
// The caller's choices, with their defaults: refill to twice the level, and
// keep the products that have no default supplier.
struct SuggestionOptions {
    double multiplier = 2.0;
    bool include_unassigned = true;
};

// The products below their level, as product_stock holds them: ids laid end
// to end in one text, rates in another, each row pointing into both.
struct BelowLevel {
    struct Row {
        size_t id_at, id_len, ptr_at, ptr_len;
        int64_t qty;
        bool rated;
    };
    std::vector<Row> rows;
    std::string ids, ptrs;

    std::string_view id(const Row& b) const { return std::string_view(ids).substr(b.id_at, b.id_len); }
    std::string_view ptr(const Row& b) const { return std::string_view(ptrs).substr(b.ptr_at, b.ptr_len); }
};

// The items priced and put in the groups of their default suppliers, the
// suppliers not yet named. Each group's value is the sum of its items'
// values as written (cut to two places).
struct GroupedItems {
    std::vector<PoSuggestionGroup> groups;  // in the order their first item came
    std::vector<Decimal> group_values;      // one per group
    std::optional<PoSuggestionGroup> unassigned;
    Decimal unassigned_value = from_int(0);
};
}  // namespace

static SuggestionOptions suggestion_options(const std::optional<AutoPoInput>& input) {
    SuggestionOptions o;
    if (input) {
        if (input->target_multiplier) o.multiplier = *input->target_multiplier;
        if (input->include_unassigned) o.include_unassigned = *input->include_unassigned;
    }
    return o;
}

// The first stream: every product of the branch below its level, in id order.
static Result<BelowLevel> read_below_level(sqlite3* conn, const std::string& branch) {
    BelowLevel below;
    TRY_ASSIGN(db::Stmt s, db::query(conn, kSuggestionBelowLevel, branch));
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        std::string_view id = s.view(0);
        bool rated = sqlite3_column_type(s.get(), 2) != SQLITE_NULL;
        std::string_view ptr = s.view(2);
        below.rows.push_back({below.ids.size(), id.size(), below.ptrs.size(), ptr.size(), s.i64(1), rated});
        below.ids.append(id);
        below.ptrs.append(ptr);
    }
    return below;
}

// The second stream merged with the first: the live, active products with a
// reorder level that are below it, in id order, each with its stock and the
// rate of its newest live batch ("0" when it has none). The products are not
// read at all when none is below its level.
static Result<std::vector<Candidate>> read_candidates(sqlite3* conn, const std::string& branch,
                                                      const BelowLevel& below) {
    std::vector<Candidate> cands;
    cands.reserve(below.rows.size());
    if (below.rows.empty()) return cands;
    TRY_ASSIGN(db::Stmt s, db::query(conn, kSuggestionProducts, branch));
    size_t pos = 0;
    while (pos < below.rows.size()) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        std::string_view id = s.view(0);
        while (pos < below.rows.size() && below.id(below.rows[pos]) < id) ++pos;
        if (pos == below.rows.size() || below.id(below.rows[pos]) != id) continue;
        const BelowLevel::Row& b = below.rows[pos++];
        RowReader r(s);
        Candidate& c = cands.emplace_back();
        c.item.product_id = r.text();
        c.item.product_name = r.text();
        c.item.generic_name = r.opt_text();
        c.item.manufacturer = r.opt_text();
        c.item.base_unit = r.text();
        c.item.reorder_level = r.i64();
        c.supplier = r.opt_text();
        int64_t conv = r.i64();
        TRY(r.status());
        c.item.conv_pack_to_base = conv > 1 ? conv : 1;
        c.item.current_qty = b.qty;
        if (b.rated)
            c.item.last_ptr.assign(below.ptr(b));
        else
            c.item.last_ptr = "0";
    }
    return cands;
}

// The candidates to suggest (below their level, and with a supplier unless
// unassigned ones are wanted) in name order without regard to case, as the
// product list shows them, equal names by id. The names are compared through
// a copy folded to lower case once each, kept in `folded` (the same order as
// nocase_compare gives while no name holds a NUL character, which stops that
// comparison); the keys point into `folded` or into the candidates.
static std::vector<KeyRef> in_name_order(const std::vector<Candidate>& cands, bool include_unassigned,
                                         std::string& folded) {
    std::vector<KeyRef> by_name;
    by_name.reserve(cands.size());
    size_t folded_size = 0;
    bool has_nul = false;
    for (size_t i = 0; i < cands.size(); ++i) {
        const Candidate& c = cands[i];
        if (c.item.current_qty >= c.item.reorder_level) continue;
        if (!c.supplier && !include_unassigned) continue;
        by_name.push_back({c.item.product_name, c.item.product_id, static_cast<uint32_t>(i)});
        folded_size += c.item.product_name.size();
        has_nul = has_nul || c.item.product_name.find('\0') != std::string::npos;
    }
    if (has_nul) {
        std::sort(by_name.begin(), by_name.end(), [](const KeyRef& a, const KeyRef& b) {
            int c = nocase_compare(a.key, b.key);
            if (c != 0) return c < 0;
            return a.id < b.id;
        });
    } else {
        folded.resize(folded_size);
        size_t at = 0;
        for (KeyRef& k : by_name) {
            char* out = folded.data() + at;
            for (size_t i = 0; i < k.key.size(); ++i) {
                char ch = k.key[i];
                out[i] = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
            }
            k.key = std::string_view(out, k.key.size());
            at += k.key.size();
        }
        std::sort(by_name.begin(), by_name.end(), [](const KeyRef& a, const KeyRef& b) {
            int c = a.key.compare(b.key);
            if (c != 0) return c < 0;
            return a.id < b.id;
        });
    }
    return by_name;
}

// Each item, in name order, given its suggested quantity (the refill target
// for its level less its stock) and value (that quantity at its last rate;
// 0 when the rate is not a number), then moved out of its candidate into the
// group of its default supplier, or the unassigned group when it has none.
static Result<GroupedItems> price_and_group(std::vector<Candidate>& cands, const std::vector<KeyRef>& by_name,
                                            const Decimal& md) {
    GroupedItems out;
    std::unordered_map<std::string_view, size_t> group_of;
    std::unordered_map<int64_t, int64_t> target_of;
    for (const KeyRef& k : by_name) {
        Candidate& c = cands[k.index];
        PoSuggestionItem& it = c.item;
        // Reorder levels repeat: each target is worked out once.
        auto [known, fresh_level] = target_of.try_emplace(it.reorder_level, 0);
        if (fresh_level) {
            TRY_ASSIGN(known->second, refill_target_of(md, it.reorder_level));
        }
        int64_t target = known->second;
        it.suggested_qty = target - it.current_qty;
        auto ptr = parse_decimal(trim_ws(it.last_ptr));
        Decimal value = from_int(0);
        if (ptr.ok()) {
            TRY_ASSIGN(value, mul(from_int(it.suggested_qty), *ptr));
        }
        it.estimated_value = money_cut2(value);
        Decimal cut = truncate_dp(value, 2);  // the value as written
        PoSuggestionGroup* g;
        if (!c.supplier) {
            if (!out.unassigned) {
                out.unassigned.emplace();
                out.unassigned->supplier_name = kUnassignedSupplier;
            }
            g = &*out.unassigned;
            TRY_ASSIGN(out.unassigned_value, add(out.unassigned_value, cut));
        } else {
            auto [pos, fresh] = group_of.emplace(*c.supplier, out.groups.size());
            if (fresh) {
                out.groups.emplace_back();
                out.groups.back().supplier_id = *c.supplier;
                out.group_values.push_back(from_int(0));
            }
            g = &out.groups[pos->second];
            TRY_ASSIGN(out.group_values[pos->second], add(out.group_values[pos->second], cut));
        }
        g->items.push_back(std::move(it));
    }
    return out;
}

// The name, email and phone of every supplier that has a group, in one read;
// none is read when there is no group.
static Result<std::unordered_map<std::string, SupplierContact>> read_supplier_contacts(
    sqlite3* conn, const std::vector<PoSuggestionGroup>& groups) {
    std::unordered_map<std::string, SupplierContact> contacts;
    if (groups.empty()) return contacts;
    std::string sql = "SELECT id, name, email, phone FROM suppliers WHERE id IN (";
    for (size_t i = 0; i < groups.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    TRY_ASSIGN(db::Stmt q, db::prepare(conn, sql));
    for (size_t i = 0; i < groups.size(); ++i) TRY(q.bind(static_cast<int>(i + 1), *groups[i].supplier_id));
    for (;;) {
        TRY_ASSIGN(bool row, q.step());
        if (!row) break;
        RowReader r(q);
        std::string id = r.text();
        SupplierContact c{r.text(), r.opt_text(), r.opt_text()};
        TRY(r.status());
        contacts.emplace(std::move(id), std::move(c));
    }
    return contacts;
}

// Each group named with its supplier's contact; a supplier no longer in the
// store is shown under the unassigned name (its id kept).
static void name_groups(std::vector<PoSuggestionGroup>& groups,
                        const std::unordered_map<std::string, SupplierContact>& contacts) {
    for (auto& g : groups) {
        auto it = contacts.find(*g.supplier_id);
        if (it != contacts.end()) {
            g.supplier_name = it->second.name;
            g.supplier_email = it->second.email;
            g.supplier_phone = it->second.phone;
        } else {
            g.supplier_name = kUnassignedSupplier;
        }
    }
}

// The groups' positions, richest supplier first; equal values by supplier
// name, then id, so the order is the same on every run.
static std::vector<size_t> richest_first(const GroupedItems& grouped) {
    const std::vector<PoSuggestionGroup>& groups = grouped.groups;
    const std::vector<Decimal>& group_values = grouped.group_values;
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        int c = compare(group_values[a], group_values[b]);
        if (c != 0) return c > 0;
        if (groups[a].supplier_name != groups[b].supplier_name) return groups[a].supplier_name < groups[b].supplier_name;
        return *groups[a].supplier_id < *groups[b].supplier_id;
    });
    return order;
}

// The reply: the groups moved out in `order`, the unassigned group last,
// each with its item count and value, and the totals over all of them.
static Result<PoSuggestion> assemble_suggestion(GroupedItems& grouped, const std::vector<size_t>& order) {
    PoSuggestion out;
    Decimal total = from_int(0);
    for (size_t i : order) {
        PoSuggestionGroup& g = grouped.groups[i];
        g.item_count = static_cast<int64_t>(g.items.size());
        g.estimated_value = money_cut2(grouped.group_values[i]);
        TRY_ASSIGN(total, add(total, grouped.group_values[i]));
        out.total_items += g.item_count;
        out.suppliers.push_back(std::move(g));
    }
    if (grouped.unassigned) {
        PoSuggestionGroup& u = *grouped.unassigned;
        u.item_count = static_cast<int64_t>(u.items.size());
        u.estimated_value = money_cut2(grouped.unassigned_value);
        TRY_ASSIGN(total, add(total, grouped.unassigned_value));
        out.total_items += u.item_count;
        out.suppliers.push_back(std::move(u));
    }
    out.total_estimated_value = money_cut2(total);
    return out;
}

Result<PoSuggestion> suggest_purchase_orders(sqlite3* conn, const std::optional<AutoPoInput>& input) {
    const SuggestionOptions opts = suggestion_options(input);
    TRY_ASSIGN(Decimal md, multiplier_decimal(opts.multiplier));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));

    TRY_ASSIGN(BelowLevel below, read_below_level(conn, branch));
    TRY_ASSIGN(std::vector<Candidate> cands, read_candidates(conn, branch, below));
    if (cands.size() > UINT32_MAX) return internal("too many products");

    std::string folded;  // the folded names the sort keys point into
    const std::vector<KeyRef> by_name = in_name_order(cands, opts.include_unassigned, folded);
    TRY_ASSIGN(GroupedItems grouped, price_and_group(cands, by_name, md));

    TRY_ASSIGN(auto contacts, read_supplier_contacts(conn, grouped.groups));
    name_groups(grouped.groups, contacts);
    const std::vector<size_t> order = richest_first(grouped);
    return assemble_suggestion(grouped, order);
}

}  // namespace tamro
