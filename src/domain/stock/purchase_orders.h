// Purchase orders: the store's written request to one supplier for products
// in whole packs, received later through goods received notes, and the
// reorder suggestion that proposes them from the products' reorder levels.
// A purchase order moves no stock and no money.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace tamro {

inline constexpr const char* kPoPending = "PENDING";
inline constexpr const char* kPoPartial = "PARTIAL";
inline constexpr const char* kPoCompleted = "COMPLETED";
inline constexpr const char* kPoCancelled = "CANCELLED";

struct PurchaseOrderLine {
    std::string id;
    std::string po_id;
    int64_t line_no = 0;
    std::string product_id;
    std::optional<std::string> product_name;
    std::optional<std::string> base_unit;
    int64_t ordered_qty = 0;   // packs
    int64_t received_qty = 0;  // packs, paid and free
    int64_t pending_qty = 0;   // ordered - received, never below 0
    std::optional<std::string> pack_rate;
    std::string estimated_value;  // ordered × pack rate, cut after 2 places
    std::optional<std::string> notes;
};
void to_json(Json& j, const PurchaseOrderLine& l);

struct PurchaseOrder {
    std::string id;
    std::string branch_id;
    std::string po_no;
    std::string po_date;
    std::string supplier_id;
    std::optional<std::string> supplier_name;
    std::optional<std::string> expected_delivery_date;
    std::optional<std::string> notes;
    std::string status;
    std::string total_estimated_value;
    std::string created_at;
    std::string updated_at;
    std::optional<std::vector<PurchaseOrderLine>> lines;  // none: the header alone
};
void to_json(Json& j, const PurchaseOrder& po);

struct PurchaseOrderLineInput {
    std::string product_id;
    int64_t ordered_qty = 0;
    std::optional<std::string> pack_rate;
    std::optional<std::string> notes;

    static constexpr const char* kName = "PurchaseOrderLineInput";
    static auto fields() {
        using L = PurchaseOrderLineInput;
        return std::make_tuple(field("product_id", &L::product_id), field("ordered_qty", &L::ordered_qty),
                               field("pack_rate", &L::pack_rate), field("notes", &L::notes));
    }
};

struct PurchaseOrderInput {
    std::optional<std::string> po_date;
    std::string supplier_id;
    std::optional<std::string> expected_delivery_date;
    std::optional<std::string> notes;
    std::vector<PurchaseOrderLineInput> lines;

    static constexpr const char* kName = "PurchaseOrderInput";
    static auto fields() {
        using P = PurchaseOrderInput;
        return std::make_tuple(field("po_date", &P::po_date), field("supplier_id", &P::supplier_id),
                               field("expected_delivery_date", &P::expected_delivery_date),
                               field("notes", &P::notes), field("lines", &P::lines));
    }
};

struct PurchaseOrderListQuery {
    std::optional<std::string> q;
    std::optional<std::string> supplier_id;
    std::optional<std::string> status;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "PurchaseOrderListQuery";
    static auto fields() {
        using Q = PurchaseOrderListQuery;
        return std::make_tuple(field("q", &Q::q), field("supplier_id", &Q::supplier_id), field("status", &Q::status),
                               field("from_date", &Q::from_date), field("to_date", &Q::to_date),
                               field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

// The checks that run before anything is read: supplier, lines, and per line
// product, quantity and pack rate (a number, not negative; blank = no rate).
Status validate_purchase_order_input(const PurchaseOrderInput& in);

Result<std::vector<PurchaseOrder>> list_purchase_order_headers(sqlite3* conn,
                                                               const std::optional<PurchaseOrderListQuery>& query);
// The live order of the store's branch with its lines, or none.
Result<std::optional<PurchaseOrder>> read_purchase_order(sqlite3* conn, const std::string& id);
Result<std::vector<PurchaseOrderLine>> read_po_lines(sqlite3* conn, const std::string& po_id);
Result<PurchaseOrder> insert_purchase_order(sqlite3* conn, const PurchaseOrderInput& in);
// PENDING or PARTIAL → CANCELLED; replies the header.
Result<PurchaseOrder> cancel_purchase_order_row(sqlite3* conn, const std::string& id);
// The supplier's live PENDING and PARTIAL orders with their lines, newest first.
Result<std::vector<PurchaseOrder>> pending_purchase_orders_for_supplier(sqlite3* conn,
                                                                        const std::string& supplier_id);

// Brings an order's stored status in line with its lines' received packs,
// inside the caller's open transaction (a goods received note's, right after
// it adds packs to one of the order's lines). A CANCELLED order stays so.
// Nothing received: PENDING; every line received in full: COMPLETED; less
// than ordered in total: PARTIAL; totals met although a line is short:
// COMPLETED.
Status recompute_status_in_tx(sqlite3* conn, const std::string& po_id);

// ---- the reorder suggestion -------------------------------------------------

struct AutoPoInput {
    std::optional<double> target_multiplier;  // default 2, clamped to 1..10
    std::optional<bool> include_unassigned;   // default true

    static constexpr const char* kName = "AutoPoInput";
    static auto fields() {
        return std::make_tuple(field("target_multiplier", &AutoPoInput::target_multiplier),
                               field("include_unassigned", &AutoPoInput::include_unassigned));
    }
};

struct PoSuggestionItem {
    std::string product_id;
    std::string product_name;
    std::optional<std::string> generic_name;
    std::optional<std::string> manufacturer;
    std::string base_unit;
    int64_t current_qty = 0;    // base units
    int64_t reorder_level = 0;  // base units
    int64_t suggested_qty = 0;  // base units
    // Base units per pack (the product's conv_pack_to_base, or 1 when that
    // is below 2): an order of ceil(suggested_qty ÷ it) packs at it × last_ptr
    // a pack covers the suggestion.
    int64_t conv_pack_to_base = 1;
    std::string last_ptr;         // per base unit
    std::string estimated_value;  // suggested_qty × last_ptr, cut after 2 places
};
void to_json(Json& j, const PoSuggestionItem& it);

struct PoSuggestionGroup {
    std::optional<std::string> supplier_id;
    std::string supplier_name;
    std::optional<std::string> supplier_email;
    std::optional<std::string> supplier_phone;
    int64_t item_count = 0;
    std::string estimated_value;
    std::vector<PoSuggestionItem> items;
};
void to_json(Json& j, const PoSuggestionGroup& g);

struct PoSuggestion {
    std::vector<PoSuggestionGroup> suppliers;
    int64_t total_items = 0;
    std::string total_estimated_value;
};
void to_json(Json& j, const PoSuggestion& s);
// The same JSON as to_json gives, written as text without a tree.
JsonText suggestion_text(const PoSuggestion& s);

// ceil(multiplier × level) in exact decimals, the multiplier taken from its
// shortest decimal text (1.1 is 1.1, not the double nearest to it), clamped
// to 1..10 first.
Result<int64_t> refill_target(double multiplier, int64_t reorder_level);

Result<PoSuggestion> suggest_purchase_orders(sqlite3* conn, const std::optional<AutoPoInput>& input);

}  // namespace tamro
