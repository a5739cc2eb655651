// The product master: the medicines and other goods the store sells, with
// their units, tax rate and drug schedule; the HSN reference list; and the
// one product insert that the product screen, the CSV import and the
// catalogue import share.
//
// Listing and counting with a search text go through the in-memory search
// index of domain/masters/product_index.h, which gives exactly the rows of the plain
// LIKE statement (kept below as the fallback) in a few milliseconds.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/masters/masters.h"
#include "util/json.h"

namespace tamro {

// The allowed drug schedules, in this order.
inline constexpr std::array<std::string_view, 5> kProductSchedules{"H", "H1", "X", "G", "OTC"};

struct Product {
    std::string id;
    std::string branch_id;
    std::string name;
    std::optional<std::string> generic_name;
    std::optional<std::string> manufacturer;
    std::string hsn_code;
    std::string gst_rate;
    std::optional<std::string> schedule;
    bool is_narcotic = false;
    bool is_refrigerated = false;
    std::optional<std::string> pack_label;
    std::string base_unit;
    std::optional<std::string> pack_unit;
    int64_t conv_pack_to_base = 1;
    std::optional<std::string> box_unit;
    int64_t conv_box_to_base = 1;
    int64_t reorder_level_base = 0;
    std::optional<std::string> default_rack_id;
    std::optional<std::string> default_supplier_id;
    std::optional<std::string> barcode;
    bool is_active = true;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> rack_code;
    std::optional<std::string> rack_label;
    // Taken regularly: a customer who bought it is reminded to refill it
    // every refill_days days.
    bool is_chronic = false;
    int64_t refill_days = 30;
};
void to_json(Json& j, const Product& p);

// A row of the product list: the product and its stock on hand in base
// units (the live batches' balances summed), shown beside each choice.
struct ListedProduct {
    Product product;
    int64_t stock_base = 0;
};
void to_json(Json& j, const ListedProduct& p);

struct ProductInput {
    std::string name;
    std::optional<std::string> generic_name;
    std::optional<std::string> manufacturer;
    std::string hsn_code;
    std::string gst_rate;
    std::optional<std::string> schedule;
    std::optional<bool> is_narcotic;
    std::optional<bool> is_refrigerated;
    std::optional<std::string> pack_label;
    std::string base_unit;
    std::optional<std::string> pack_unit;
    std::optional<int64_t> conv_pack_to_base;
    std::optional<std::string> box_unit;
    std::optional<int64_t> conv_box_to_base;
    std::optional<int64_t> reorder_level_base;
    std::optional<std::string> default_rack_id;
    std::optional<std::string> default_supplier_id;
    std::optional<std::string> barcode;
    std::optional<bool> is_active;
    std::optional<std::string> notes;
    // Absent: a new product is not taken regularly (refills every 30 days
    // once it is); an update keeps what is stored.
    std::optional<bool> is_chronic;
    std::optional<int64_t> refill_days;

    static constexpr const char* kName = "ProductInput";
    static auto fields() {
        using P = ProductInput;
        return std::make_tuple(
            field("name", &P::name), field("generic_name", &P::generic_name), field("manufacturer", &P::manufacturer),
            field("hsn_code", &P::hsn_code), field("gst_rate", &P::gst_rate), field("schedule", &P::schedule),
            field("is_narcotic", &P::is_narcotic), field("is_refrigerated", &P::is_refrigerated),
            field("pack_label", &P::pack_label), field("base_unit", &P::base_unit), field("pack_unit", &P::pack_unit),
            field("conv_pack_to_base", &P::conv_pack_to_base), field("box_unit", &P::box_unit),
            field("conv_box_to_base", &P::conv_box_to_base), field("reorder_level_base", &P::reorder_level_base),
            field("default_rack_id", &P::default_rack_id), field("default_supplier_id", &P::default_supplier_id),
            field("barcode", &P::barcode), field("is_active", &P::is_active), field("notes", &P::notes),
            field("is_chronic", &P::is_chronic), field("refill_days", &P::refill_days));
    }
};

// The six-field list query of the product list and count.
struct ProductListQuery {
    std::optional<std::string> q;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;
    std::optional<std::string> schedule;
    std::optional<bool> only_active;
    std::optional<bool> only_with_stock;

    static constexpr const char* kName = "ListQuery";
    static auto fields() {
        using Q = ProductListQuery;
        return std::make_tuple(field("q", &Q::q), field("limit", &Q::limit), field("offset", &Q::offset),
                               field("schedule", &Q::schedule), field("only_active", &Q::only_active),
                               field("only_with_stock", &Q::only_with_stock));
    }
};

// A product list query made ready for its statement.
struct ProductFilter {
    std::optional<std::string> text;      // trimmed search text (matched whole against the barcode)
    std::optional<std::string> pattern;   // "%" + text + "%": bound, never spliced into SQL
    std::optional<std::string> schedule;  // exact
    bool only_active = false;
    bool only_with_stock = false;
    int64_t limit = kListDefaultLimit;
    int64_t offset = 0;
};
ProductFilter normalize_product_query(const std::optional<ProductListQuery>& q);

struct HsnCode {
    std::string code;
    std::string description;
    std::string default_gst_rate;
};
void to_json(Json& j, const HsnCode& h);

// The longest refill interval a product may have, in days.
inline constexpr int64_t kMaxRefillDays = 365;

// The product checks, in order; the first failure is the Validation error.
Status validate_product_input(const ProductInput& in);

// The live product of the store's branch with this id, or none.
Result<std::optional<Product>> read_product_by_id(sqlite3* conn, const std::string& id);

// Checks, stores and reads back one new product of the store's branch. The
// caller holds the lock (and, for the importers, an open transaction).
Result<Product> insert_product(sqlite3* conn, const ProductInput& in);

// The importers' insert: the same checks and the same statement as
// insert_product, for a branch the caller resolved once, without the
// read-back. Returns the new id.
Result<std::string> insert_product_row(sqlite3* conn, const std::string& branch_id, const ProductInput& in);

Result<Product> update_product_row(sqlite3* conn, const std::string& id, const ProductInput& in);
Status retire_product(sqlite3* conn, const std::string& id);

// The list and the count of the product screen.
Result<std::vector<Product>> query_products(sqlite3* conn, const ProductFilter& f);
Result<std::vector<ListedProduct>> list_products_with_stock(sqlite3* conn, const ProductFilter& f);
Result<int64_t> count_products_matching(sqlite3* conn, const ProductFilter& f);

// The same two through the plain LIKE statements only (the fallback of the
// search index, and the reference its tests compare with).
Result<std::vector<Product>> query_products_plain(sqlite3* conn, const std::string& branch, const ProductFilter& f);
Result<int64_t> count_products_plain(sqlite3* conn, const std::string& branch, const ProductFilter& f);

// The counter's scanner lookup: the live, active product with exactly this
// barcode (trimmed); none for a blank barcode.
Result<std::optional<Product>> find_product_by_barcode_text(sqlite3* conn, const std::string& barcode);

Result<std::vector<std::string>> query_manufacturers(sqlite3* conn);
Result<std::vector<HsnCode>> query_hsn_codes(sqlite3* conn, const std::optional<std::string>& query);

// Reads the given live products of the branch (the column list of every
// product read), in the order given; an id without a live row is skipped.
Result<std::vector<Product>> read_products_by_ids(sqlite3* conn, const std::string& branch,
                                                   const std::vector<std::string>& ids);

// The product column list: "SELECT p.id, ... FROM products p LEFT JOIN racks r ...".
extern const char* const kProductSelect;
Result<Product> map_product(const db::Stmt& s);

}  // namespace tamro
