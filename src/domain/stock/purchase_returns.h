// Purchase returns (debit notes): goods sent back to the supplier they came
// from. Posting one takes the packs out of stock batch by batch (whatever
// the negative-stock policy: the goods have left the shop) and lowers what
// the store owes the supplier; cancelling puts both back with mirror rows.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct PurchaseReturnLine {
    std::string id;
    std::string purchase_return_id;
    int64_t line_no = 0;
    std::optional<std::string> grn_line_id;
    std::string product_id;
    std::optional<std::string> product_name;
    std::string batch_id;
    std::optional<std::string> batch_no;
    std::optional<std::string> expiry_date;
    int64_t pack_qty = 0;
    int64_t base_qty = 0;
    std::string pack_rate;
    std::string gst_rate;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string line_total;
};
void to_json(Json& j, const PurchaseReturnLine& l);

struct PurchaseReturn {
    std::string id;
    std::string branch_id;
    std::string return_no;
    std::string return_date;
    std::string supplier_id;
    std::optional<std::string> supplier_name;
    std::optional<std::string> grn_id;
    std::optional<std::string> grn_no;
    std::string reason;
    std::optional<std::string> notes;
    std::string subtotal;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string grand_total;
    bool is_inter_state = false;
    std::string status;
    std::string created_at;
    std::string updated_at;
    std::optional<std::vector<PurchaseReturnLine>> lines;  // none: the header alone
};
void to_json(Json& j, const PurchaseReturn& r);

struct PurchaseReturnLineInput {
    std::optional<std::string> grn_line_id;
    std::string product_id;
    std::string batch_id;
    int64_t pack_qty = 0;
    std::string pack_rate;
    std::optional<std::string> gst_rate;

    static constexpr const char* kName = "PurchaseReturnLineInput";
    static auto fields() {
        using L = PurchaseReturnLineInput;
        return std::make_tuple(field("grn_line_id", &L::grn_line_id), field("product_id", &L::product_id),
                               field("batch_id", &L::batch_id), field("pack_qty", &L::pack_qty),
                               field("pack_rate", &L::pack_rate), field("gst_rate", &L::gst_rate));
    }
};

struct PurchaseReturnInput {
    std::optional<std::string> return_date;
    std::string supplier_id;
    std::optional<std::string> grn_id;
    std::string reason;
    std::optional<std::string> notes;
    std::vector<PurchaseReturnLineInput> lines;

    static constexpr const char* kName = "PurchaseReturnInput";
    static auto fields() {
        using P = PurchaseReturnInput;
        return std::make_tuple(field("return_date", &P::return_date), field("supplier_id", &P::supplier_id),
                               field("grn_id", &P::grn_id), field("reason", &P::reason), field("notes", &P::notes),
                               field("lines", &P::lines));
    }
};

struct PurchaseReturnListQuery {
    std::optional<std::string> q;
    std::optional<std::string> supplier_id;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "PurchaseReturnListQuery";
    static auto fields() {
        using Q = PurchaseReturnListQuery;
        return std::make_tuple(field("q", &Q::q), field("supplier_id", &Q::supplier_id),
                               field("from_date", &Q::from_date), field("to_date", &Q::to_date),
                               field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

Result<std::vector<PurchaseReturn>> list_purchase_return_headers(sqlite3* conn,
                                                                 const std::optional<PurchaseReturnListQuery>& q);
// The live return of the store's branch with its lines, or none.
Result<std::optional<PurchaseReturn>> read_purchase_return_lines(sqlite3* conn, const std::string& id);
// Posts the return in one transaction and reads it back.
Result<PurchaseReturn> post_purchase_return(sqlite3* conn, const PurchaseReturnInput& in);
// Marks it CANCELLED, puts the stock back, reverses both legs; replies the header.
Result<PurchaseReturn> cancel_purchase_return_row(sqlite3* conn, const std::string& id);

}  // namespace tamro
