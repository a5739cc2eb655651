/*
 * Stores, checks and reads the products of the connection's current branch; retired rows, those
 * with deleted_at set, are never read back. Writes run validate_product_input, turn the input into
 * StoredProduct values (blanks become null, absent numbers get their defaults), check the named
 * rack and supplier exist, write, and read the row back through kProductSelect. List pages and
 * counts ask the in-memory search index first and run the plain statement when it answers none. If
 * a row the index listed can no longer be read, the index is dropped and the statement answers
 * instead.
 */
#include "domain/masters/products.h"

#include <algorithm>

#include "domain/core/branch.h"
#include "domain/core/quantity.h"
#include "domain/masters/product_index.h"
#include "util/input_limits.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

// The 28 passed to the writer equals the number of add calls below; the field names are the JSON
// keys.
void to_json(Json& j, const Product& p) {
    JsonObjectWriter(j, 28)
        .add("id", p.id)
        .add("branch_id", p.branch_id)
        .add("name", p.name)
        .add("generic_name", p.generic_name)
        .add("manufacturer", p.manufacturer)
        .add("hsn_code", p.hsn_code)
        .add("gst_rate", p.gst_rate)
        .add("schedule", p.schedule)
        .add("is_narcotic", p.is_narcotic)
        .add("is_refrigerated", p.is_refrigerated)
        .add("pack_label", p.pack_label)
        .add("base_unit", p.base_unit)
        .add("pack_unit", p.pack_unit)
        .add("conv_pack_to_base", p.conv_pack_to_base)
        .add("box_unit", p.box_unit)
        .add("conv_box_to_base", p.conv_box_to_base)
        .add("reorder_level_base", p.reorder_level_base)
        .add("default_rack_id", p.default_rack_id)
        .add("default_supplier_id", p.default_supplier_id)
        .add("barcode", p.barcode)
        .add("is_active", p.is_active)
        .add("notes", p.notes)
        .add("created_at", p.created_at)
        .add("updated_at", p.updated_at)
        .add("rack_code", p.rack_code)
        .add("rack_label", p.rack_label)
        .add("is_chronic", p.is_chronic)
        .add("refill_days", p.refill_days);
}

// A listed product is the product's own object with stock_base added as one more key.
void to_json(Json& j, const ListedProduct& p) {
    to_json(j, p.product);
    j["stock_base"] = p.stock_base;
}

void to_json(Json& j, const HsnCode& h) {
    JsonObjectWriter(j, 3)
        .add("code", h.code)
        .add("description", h.description)
        .add("default_gst_rate", h.default_gst_rate);
}

// Its 28 columns are in the order map_product reads them. The rack comes through a LEFT JOIN that
// skips deleted racks, so a product whose rack is gone or retired still lists, with null rack_code
// and rack_label. product_by_id_sql splices its stock column in front of the text " FROM products
// p", so that text must stay exactly as written.
const char* const kProductSelect =
    "SELECT p.id, p.branch_id, p.name, p.generic_name, p.manufacturer, p.hsn_code, p.gst_rate, p.schedule, "
    "p.is_narcotic, p.is_refrigerated, p.pack_label, p.base_unit, p.pack_unit, p.conv_pack_to_base, p.box_unit, "
    "p.conv_box_to_base, p.reorder_level_base, p.default_rack_id, p.default_supplier_id, p.barcode, p.is_active, "
    "p.notes, p.created_at, p.updated_at, r.code AS rack_code, r.label AS rack_label, p.is_chronic, "
    "p.refill_days FROM products p LEFT JOIN racks r ON r.id = p.default_rack_id AND r.deleted_at IS NULL";

// RowReader reads the columns by position, so each line here must match its column in
// kProductSelect. A failed read is reported only once, by r.status() at the end, and then no
// Product is returned.
Result<Product> map_product(const db::Stmt& s) {
    RowReader r(s);
    Product p;
    p.id = r.text();
    p.branch_id = r.text();
    p.name = r.text();
    p.generic_name = r.opt_text();
    p.manufacturer = r.opt_text();
    p.hsn_code = r.text();
    p.gst_rate = r.text();
    p.schedule = r.opt_text();
    p.is_narcotic = r.flag();
    p.is_refrigerated = r.flag();
    p.pack_label = r.opt_text();
    p.base_unit = r.text();
    p.pack_unit = r.opt_text();
    p.conv_pack_to_base = r.i64();
    p.box_unit = r.opt_text();
    p.conv_box_to_base = r.i64();
    p.reorder_level_base = r.i64();
    p.default_rack_id = r.opt_text();
    p.default_supplier_id = r.opt_text();
    p.barcode = r.opt_text();
    p.is_active = r.flag();
    p.notes = r.opt_text();
    p.created_at = r.text();
    p.updated_at = r.text();
    p.rack_code = r.opt_text();
    p.rack_label = r.opt_text();
    p.is_chronic = r.flag();
    p.refill_days = r.i64();
    TRY(r.status());
    return p;
}

// With no query, the filter keeps its defaults. The text is trimmed, and a blank text means no
// search at all. A text such as "para" becomes the pattern "%para%". A % or _ typed in it is not
// escaped, so it acts as a LIKE wildcard. The limit is clamped into 1..kListMaxLimit (0 becomes
// 1), and a negative offset becomes 0.
ProductFilter normalize_product_query(const std::optional<ProductListQuery>& q) {
    ProductFilter f;
    if (!q) return f;
    f.text = non_empty_trimmed(q->q);
    if (f.text) f.pattern = "%" + *f.text + "%";
    if (q->limit) f.limit = std::clamp<int64_t>(*q->limit, 1, kListMaxLimit);
    if (q->offset) f.offset = std::max<int64_t>(*q->offset, 0);
    f.schedule = non_empty_trimmed(q->schedule);
    f.only_active = q->only_active.value_or(false);
    f.only_with_stock = q->only_with_stock.value_or(false);
    return f;
}

// ---- checks and writes ---------------------------------------------------------

static std::string schedule_message() {
    // Lists every allowed schedule, each in double quotes and separated by ", ", inside square
    // brackets.
    std::string m = "Schedule must be one of [";
    for (size_t i = 0; i < kProductSchedules.size(); ++i) {
        if (i) m += ", ";
        m += '"';
        m += kProductSchedules[i];
        m += '"';
    }
    return m + "]";
}

// Returns the first failing check, in the order written, so for example a bad GST rate is reported
// before a blank base unit. The GST rate is trimmed before parsing and may be from 0 to 28
// inclusive. A schedule is checked only when it is non-blank. A conversion below 1 gets its own
// message before check_conversion runs. Refill days must fall in 1..kMaxRefillDays.
Status validate_product_input(const ProductInput& in) {
    if (is_blank(in.name)) return validation("Product name is required");
    if (is_blank(in.hsn_code)) return validation("HSN code is required");
    // Pairs each optional field with its label, so one loop applies the same length limit to all
    // of them.
    const std::pair<const char*, const std::optional<std::string>*> names[] = {
        {"Generic name", &in.generic_name}, {"Manufacturer", &in.manufacturer}, {"Pack label", &in.pack_label},
        {"Pack unit", &in.pack_unit},       {"Box unit", &in.box_unit},         {"Barcode", &in.barcode}};
    TRY(check_length("Product name", in.name, kMaxNameChars));
    TRY(check_length("HSN code", in.hsn_code, kMaxNameChars));
    TRY(check_length("Base unit", in.base_unit, kMaxNameChars));
    for (const auto& [label, value] : names) TRY(check_length(label, *value, kMaxNameChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    auto rate = parse_decimal(trim_ws(in.gst_rate));
    if (!rate.ok()) return validation("GST rate must be a number (e.g., 5, 12, 18)");
    if (*rate < from_int(0) || *rate > from_int(28)) return validation("GST rate must be between 0 and 28");
    if (auto sch = non_empty_trimmed(in.schedule)) {
        if (std::find(kProductSchedules.begin(), kProductSchedules.end(), *sch) == kProductSchedules.end())
            return validation(schedule_message());
    }
    if (is_blank(in.base_unit)) return validation("Base unit is required");
    if (in.conv_pack_to_base && *in.conv_pack_to_base < 1) return validation("Pack-to-base conversion must be ≥ 1");
    if (in.conv_box_to_base && *in.conv_box_to_base < 1) return validation("Box-to-base conversion must be ≥ 1");
    if (in.reorder_level_base && *in.reorder_level_base < 0) return validation("Reorder level cannot be negative");
    if (in.conv_pack_to_base) TRY(check_conversion(*in.conv_pack_to_base, "Pack-to-base conversion"));
    if (in.conv_box_to_base) TRY(check_conversion(*in.conv_box_to_base, "Box-to-base conversion"));
    if (in.reorder_level_base) TRY(check_quantity(*in.reorder_level_base, "Reorder level"));
    if (in.refill_days && (*in.refill_days < 1 || *in.refill_days > kMaxRefillDays))
        return validation("Refill days must be a whole number from 1 to 365");
    return {};
}

// The values of an input as the INSERT and UPDATE store them.
struct StoredProduct {
    std::string name;
    std::optional<std::string> generic_name, manufacturer;
    std::string hsn_code, gst_rate;
    std::optional<std::string> schedule;
    int64_t is_narcotic, is_refrigerated;
    std::optional<std::string> pack_label;
    std::string base_unit;
    std::optional<std::string> pack_unit;
    int64_t conv_pack_to_base;
    std::optional<std::string> box_unit;
    int64_t conv_box_to_base, reorder_level_base;
    std::optional<std::string> default_rack_id, default_supplier_id, barcode;
    int64_t is_active;
    std::optional<std::string> notes;
    std::optional<int64_t> is_chronic, refill_days;  // none: the column default, or the stored value
};

// Absent values take these defaults: both conversions 1, reorder level 0, active true, narcotic
// and refrigerated false. is_chronic and refill_days stay none, so INSERT falls back to the column
// defaults and UPDATE keeps the stored values.
static StoredProduct stored_values(const ProductInput& in) {
    return StoredProduct{trimmed(in.name),
                         non_empty_trimmed(in.generic_name),
                         non_empty_trimmed(in.manufacturer),
                         trimmed(in.hsn_code),
                         trimmed(in.gst_rate),
                         non_empty_trimmed(in.schedule),
                         in.is_narcotic.value_or(false) ? 1 : 0,
                         in.is_refrigerated.value_or(false) ? 1 : 0,
                         non_empty_trimmed(in.pack_label),
                         trimmed(in.base_unit),
                         non_empty_trimmed(in.pack_unit),
                         in.conv_pack_to_base.value_or(1),
                         non_empty_trimmed(in.box_unit),
                         in.conv_box_to_base.value_or(1),
                         in.reorder_level_base.value_or(0),
                         non_empty_trimmed(in.default_rack_id),
                         non_empty_trimmed(in.default_supplier_id),
                         non_empty_trimmed(in.barcode),
                         in.is_active.value_or(true) ? 1 : 0,
                         non_empty_trimmed(in.notes),
                         in.is_chronic ? std::optional<int64_t>(*in.is_chronic ? 1 : 0) : std::nullopt,
                         in.refill_days};
}

// A duplicate barcode can arrive in two forms. One is a database error whose detail names the
// branch_id and barcode columns together. The other is a unique violation of uq_products_barcode
// whose detail mentions barcode. Both become the same validation message, and every other error
// passes through unchanged.
static AppError map_product_write_error(AppError e) {
    if (e.kind == ErrorKind::Db && e.detail.find("products.branch_id, products.barcode") != std::string::npos)
        return validation("Barcode already in use by another product");
    if (is_unique_violation(e, "uq_products_barcode") && e.detail.find("barcode") != std::string::npos)
        return validation("Barcode already in use by another product");
    return e;
}

// The usual rack and supplier, when named, exist.
static Status check_product_references(sqlite3* conn, const StoredProduct& v) {
    // A reference is checked only when it is present; null rack or supplier ids need no check.
    if (v.default_rack_id) TRY(check_reference(conn, "racks", *v.default_rack_id, "Rack"));
    if (v.default_supplier_id) TRY(check_reference(conn, "suppliers", *v.default_supplier_id, "Supplier"));
    return {};
}

// There are 25 parameters. ?23 fills both created_at and updated_at, so a new row has equal
// timestamps. A new row starts at version 1 and dirty 1. COALESCE gives is_chronic 0 and
// refill_days 30 when those are bound as null.
static constexpr const char* kInsertProduct =
    "INSERT INTO products (id, branch_id, name, generic_name, manufacturer, hsn_code, gst_rate, schedule, "
    "is_narcotic, is_refrigerated, pack_label, base_unit, pack_unit, conv_pack_to_base, box_unit, conv_box_to_base, "
    "reorder_level_base, default_rack_id, default_supplier_id, barcode, is_active, notes, created_at, updated_at, "
    "version, dirty, is_chronic, refill_days) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
    "?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?23, 1, 1, COALESCE(?24, 0), COALESCE(?25, 30))";

// Validates on its own, so a direct caller with its own branch id gets the same checks. A failed
// check or a missing reference returns before any id is made. On success it returns the new id,
// not the row.
Result<std::string> insert_product_row(sqlite3* conn, const std::string& branch_id, const ProductInput& in) {
    TRY(validate_product_input(in));
    StoredProduct v = stored_values(in);
    TRY(check_product_references(conn, v));
    std::string id = new_id();
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, kInsertProduct, id, branch_id, v.name, v.generic_name,
                                            v.manufacturer, v.hsn_code, v.gst_rate, v.schedule, v.is_narcotic,
                                            v.is_refrigerated, v.pack_label, v.base_unit, v.pack_unit,
                                            v.conv_pack_to_base, v.box_unit, v.conv_box_to_base, v.reorder_level_base,
                                            v.default_rack_id, v.default_supplier_id, v.barcode, v.is_active, v.notes,
                                            now_timestamp(), v.is_chronic, v.refill_days));
    Status st = s.run();
    if (!st.ok()) return map_product_write_error(std::move(st).error());
    return id;
}

// Only a live product of the current branch is found; any other id gives none rather than an
// error.
Result<std::optional<Product>> read_product_by_id(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kProductSelect) +
                                                " WHERE p.id = ?1 AND p.branch_id = ?2 AND p.deleted_at IS NULL",
                                            id, branch));
    return first_row<Product>(s, map_product);
}

// Reads the row back so that its timestamps and rack columns come from the database. read_back
// turns a missing row into the given error.
Result<Product> insert_product(sqlite3* conn, const ProductInput& in) {
    TRY(validate_product_input(in));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(std::string id, insert_product_row(conn, branch, in));
    return read_back(read_product_by_id(conn, id), "product vanished after insert");
}

// The statement binds ?24 and ?25 last, after id and branch. COALESCE then leaves is_chronic and
// refill_days unchanged when the input omits them. version is incremented and dirty set. If no row
// changed, the product is absent, retired or in another branch, and the result is not found.
Result<Product> update_product_row(sqlite3* conn, const std::string& id, const ProductInput& in) {
    TRY(validate_product_input(in));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    StoredProduct v = stored_values(in);
    TRY(check_product_references(conn, v));
    auto r = db::execute(
        conn,
        "UPDATE products SET name = ?1, generic_name = ?2, manufacturer = ?3, hsn_code = ?4, gst_rate = ?5, "
        "schedule = ?6, is_narcotic = ?7, is_refrigerated = ?8, pack_label = ?9, base_unit = ?10, pack_unit = ?11, "
        "conv_pack_to_base = ?12, box_unit = ?13, conv_box_to_base = ?14, reorder_level_base = ?15, "
        "default_rack_id = ?16, default_supplier_id = ?17, barcode = ?18, is_active = ?19, notes = ?20, "
        "updated_at = ?21, is_chronic = COALESCE(?24, is_chronic), refill_days = COALESCE(?25, refill_days), "
        "version = version + 1, dirty = 1 WHERE id = ?22 AND branch_id = ?23 AND deleted_at IS NULL",
        v.name, v.generic_name, v.manufacturer, v.hsn_code, v.gst_rate, v.schedule, v.is_narcotic, v.is_refrigerated,
        v.pack_label, v.base_unit, v.pack_unit, v.conv_pack_to_base, v.box_unit, v.conv_box_to_base,
        v.reorder_level_base, v.default_rack_id, v.default_supplier_id, v.barcode, v.is_active, v.notes,
        now_timestamp(), id, branch, v.is_chronic, v.refill_days);
    if (!r.ok()) return map_product_write_error(std::move(r).error());
    if (r.value() == 0) return record_not_found("Product", id);
    return read_back(read_product_by_id(conn, id), "product vanished after update");
}

// Retiring goes through retire_row with the current branch and a timestamp. When it reports that
// no row was retired, the result is not found.
Status retire_product(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(bool retired, retire_row(conn, "products", id, branch, now_timestamp()));
    if (!retired) return record_not_found("Product", id);
    return {};
}

// ---- reads -----------------------------------------------------------------------

// The list's filter; the order adds the id so that equal names always come
// out in the same order.
static constexpr const char* kListFilter =
    " WHERE p.branch_id = ?1 AND p.deleted_at IS NULL AND (?2 = 0 OR p.is_active = 1) AND (?3 IS NULL OR "
    "p.schedule = ?3) AND (?4 IS NULL OR p.name LIKE ?4 COLLATE NOCASE OR p.generic_name LIKE ?4 COLLATE NOCASE OR "
    "p.manufacturer LIKE ?4 COLLATE NOCASE OR p.barcode = ?5)";

Result<std::vector<Product>> query_products_plain(sqlite3* conn, const std::string& branch, const ProductFilter& f) {
    // A search lists the names that begin with the text first, then those
    // with a word that begins with it, then the generic names that begin
    // with it, then the rest (product_search_rank).
    const bool ranked = f.pattern && f.text;
    // The rank function must be registered on the connection before a statement that calls it is
    // prepared.
    if (ranked) TRY(ensure_name_rank_function(conn));
    // The binds are: ?1 branch, ?2 only_active, ?3 schedule, ?4 pattern, ?5 text (also the exact
    // barcode), ?6 only_with_stock, ?7 limit and ?8 offset. A product counts as in stock when one
    // of its live batches has a positive ledger sum. The ranked and unranked forms are different
    // SQL texts.
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                std::string(kProductSelect) + kListFilter +
                                    " AND (?6 = 0 OR EXISTS ( SELECT 1 FROM batches b WHERE b.product_id = p.id AND "
                                    "b.deleted_at IS NULL AND (SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger "
                                    "sl WHERE sl.batch_id = b.id) > 0 )) ORDER BY " +
                                    (ranked ? "tamro_name_rank(p.name, ?5, p.generic_name), " : "") +
                                    "p.name COLLATE NOCASE, p.id LIMIT ?7 OFFSET ?8",
                                branch, f.only_active, f.schedule, f.pattern, f.text, f.only_with_stock, f.limit,
                                f.offset));
    return collect_rows<Product>(s, map_product);
}

// Binds only ?1..?5 of kListFilter, so the count has no stock clause, order or paging. A COUNT(*)
// always yields a row, and db::kNoRows guards the case where it does not.
Result<int64_t> count_products_plain(sqlite3* conn, const std::string& branch, const ProductFilter& f) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn, std::string("SELECT COUNT(*) FROM products p") + kListFilter,
                                            branch, f.only_active, f.schedule, f.pattern, f.text));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    return s.i64(0);
}

// One live product by id; with the stock column, its stock on hand (its
// live batches' balances summed) as the last column.
static const std::string& product_by_id_sql(bool with_stock) {
    // Both statements are built once per process. The stocked one puts the live balance sum as the
    // last column, which is where read_listed_products_by_ids looks for it.
    static constexpr const char* kById = " WHERE p.id = ?1 AND p.branch_id = ?2 AND p.deleted_at IS NULL";
    static const std::string plain = std::string(kProductSelect) + kById;
    static const std::string stocked = [] {
        std::string sql(kProductSelect);
        sql.insert(sql.find(" FROM products p"),
                   ", (SELECT COALESCE(SUM(sb.qty), 0) FROM stock_balances sb WHERE sb.product_id = p.id AND "
                   "sb.live = 1)");
        return sql + kById;
    }();
    return with_stock ? stocked : plain;
}

// Sums the live balances of every batch of the product. With no balances the sum is 0, and the
// guard also gives 0 if no row comes back.
static Result<int64_t> product_stock(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT COALESCE(SUM(qty), 0) FROM stock_balances WHERE product_id = ?1 "
                                            "AND live = 1",
                                            id));
    TRY_ASSIGN(bool row, s.step());
    return row ? s.i64(0) : 0;
}

// Runs one cached statement per id and keeps the ids' order. An id with no live row in the branch
// is skipped, so a result shorter than ids means a row went missing, and the callers check for
// that.
Result<std::vector<Product>> read_products_by_ids(sqlite3* conn, const std::string& branch,
                                                   const std::vector<std::string>& ids) {
    std::vector<Product> out;
    out.reserve(ids.size());
    for (const std::string& id : ids) {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, product_by_id_sql(false), id, branch));
        TRY_ASSIGN(auto p, first_row<Product>(s, map_product));
        if (p) out.push_back(std::move(*p));
    }
    return out;
}

// The rows of a page the index chose, each with its stock, one statement a row.
static Result<std::vector<ListedProduct>> read_listed_products_by_ids(sqlite3* conn, const std::string& branch,
                                                                      const std::vector<std::string>& ids) {
    std::vector<ListedProduct> out;
    out.reserve(ids.size());
    for (const std::string& id : ids) {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn, product_by_id_sql(true), id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) continue;
        TRY_ASSIGN(Product p, map_product(s));
        // The stock is read from the last column by index, after map_product has read the 28
        // product columns.
        out.push_back(ListedProduct{std::move(p), s.i64(sqlite3_column_count(s.get()) - 1)});
    }
    return out;
}

// A page the index chose is read back row by row. The index's answer is used only when every
// listed id still reads back.
Result<std::vector<Product>> query_products(sqlite3* conn, const ProductFilter& f) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(auto ids, search_product_ids(conn, branch, f));
    if (ids) {
        TRY_ASSIGN(std::vector<Product> rows, read_products_by_ids(conn, branch, *ids));
        // Equal sizes mean every id listed by the index was read back.
        if (rows.size() == ids->size()) return rows;
        // A row the index listed is gone: a write it was not told of. Start
        // it again and let the statement answer this time.
        invalidate_product_search(conn);
    }
    return query_products_plain(conn, branch, f);
}

// The fallback reads the page first and then each product's stock with one statement per row.
Result<std::vector<ListedProduct>> list_products_with_stock(sqlite3* conn, const ProductFilter& f) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(auto ids, search_product_ids(conn, branch, f));
    if (ids) {
        TRY_ASSIGN(std::vector<ListedProduct> rows, read_listed_products_by_ids(conn, branch, *ids));
        if (rows.size() == ids->size()) return rows;
        invalidate_product_search(conn);  // as in query_products
    }
    // Reached when the index answers none or one of its rows is missing. In the second case the
    // index was dropped just before.
    TRY_ASSIGN(std::vector<Product> rows, query_products_plain(conn, branch, f));
    std::vector<ListedProduct> out;
    out.reserve(rows.size());
    for (Product& p : rows) {
        TRY_ASSIGN(int64_t stock, product_stock(conn, p.id));
        out.push_back(ListedProduct{std::move(p), stock});
    }
    return out;
}

// Uses the index's count when it has one, otherwise the plain COUNT.
Result<int64_t> count_products_matching(sqlite3* conn, const ProductFilter& f) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(auto n, search_product_count(conn, branch, f));
    if (n) return *n;
    return count_products_plain(conn, branch, f);
}

// The barcode is trimmed, and a blank code gives none without a query. Only active, live products
// of the branch are matched. When several share the code, the one with the largest ledger sum
// across its live batches wins, and ties go to the smallest id.
Result<std::optional<Product>> find_product_by_barcode_text(sqlite3* conn, const std::string& barcode) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string code = trimmed(barcode);
    if (code.empty()) return std::optional<Product>{};
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                std::string(kProductSelect) +
                                    " WHERE p.branch_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 AND "
                                    "p.barcode = ?2 ORDER BY (SELECT COALESCE(SUM(sl.qty_delta), 0) FROM batches b "
                                    "JOIN stock_ledger sl ON sl.batch_id = b.id WHERE b.product_id = p.id AND "
                                    "b.deleted_at IS NULL) DESC, p.id LIMIT 1",
                                branch, code));
    return first_row<Product>(s, map_product);
}

// Returns trimmed names with blanks dropped, ordered without case, at most 500. DISTINCT compares
// the trimmed text exactly, so two spellings that differ only in case both appear.
Result<std::vector<std::string>> query_manufacturers(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT DISTINCT TRIM(manufacturer) FROM products WHERE branch_id = ?1 AND "
                                            "deleted_at IS NULL AND manufacturer IS NOT NULL AND TRIM(manufacturer) "
                                            "!= '' ORDER BY TRIM(manufacturer) COLLATE NOCASE LIMIT 500",
                                            branch));
    return collect_rows<std::string>(s, [](const db::Stmt& st) -> Result<std::string> {
        RowReader r(st);
        std::string m = r.text();
        TRY(r.status());
        return m;
    });
}

// A blank or absent query gives no pattern, and the first 20 codes are listed. Otherwise a code or
// description containing the text matches, ordered by code, at most 20.
Result<std::vector<HsnCode>> query_hsn_codes(sqlite3* conn, const std::optional<std::string>& query) {
    std::optional<std::string> pattern;
    if (auto t = non_empty_trimmed(query)) pattern = "%" + *t + "%";
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT code, description, default_gst_rate FROM hsn_codes WHERE ?1 IS "
                                            "NULL OR code LIKE ?1 OR description LIKE ?1 COLLATE NOCASE ORDER BY "
                                            "code LIMIT 20",
                                            pattern));
    return collect_rows<HsnCode>(s, [](const db::Stmt& st) -> Result<HsnCode> {
        RowReader r(st);
        // Braced initialisation evaluates left to right, so the three reads take code, description
        // and rate in column order.
        HsnCode h{r.text(), r.text(), r.text()};
        TRY(r.status());
        return h;
    });
}

}  // namespace tamro
