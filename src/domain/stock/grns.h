// Goods received notes: one supplier invoice posted into stock and money.
//
// post_grn checks the input, prices and taxes every line with exact
// decimals, and in ONE transaction numbers the note, writes its header and
// lines, finds or creates each batch, appends one GRN stock row per line,
// raises the received packs of the purchase-order lines it names (and their
// orders' status), and posts its two account legs (supplier credited,
// purchases debited). A refused or failed note leaves nothing behind, its
// number included. A posted note is final: nothing edits or cancels it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "util/record.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct GrnLineInput {
    std::string product_id;
    std::string batch_no;
    std::optional<std::string> mfg_date;
    std::string expiry_date;
    int64_t pack_qty = 0;
    std::optional<int64_t> free_qty_packs;
    std::string pack_rate;
    std::string mrp;
    std::optional<std::string> discount_pct;
    std::optional<std::string> gst_rate;
    std::optional<std::string> po_line_id;

    static constexpr const char* kName = "GrnLineInput";
    static auto fields() {
        using L = GrnLineInput;
        return std::make_tuple(field("product_id", &L::product_id), field("batch_no", &L::batch_no),
                               field("mfg_date", &L::mfg_date), field("expiry_date", &L::expiry_date),
                               field("pack_qty", &L::pack_qty), field("free_qty_packs", &L::free_qty_packs),
                               field("pack_rate", &L::pack_rate), field("mrp", &L::mrp),
                               field("discount_pct", &L::discount_pct), field("gst_rate", &L::gst_rate),
                               field("po_line_id", &L::po_line_id));
    }
};

struct GrnInput {
    std::string supplier_id;
    std::string supplier_invoice_no;
    std::string supplier_invoice_date;
    std::optional<std::string> ref_no;
    std::optional<int64_t> payment_terms_days;
    std::optional<std::string> notes;
    std::vector<GrnLineInput> lines;

    static constexpr const char* kName = "GrnInput";
    static auto fields() {
        using G = GrnInput;
        return std::make_tuple(field("supplier_id", &G::supplier_id),
                               field("supplier_invoice_no", &G::supplier_invoice_no),
                               field("supplier_invoice_date", &G::supplier_invoice_date), field("ref_no", &G::ref_no),
                               field("payment_terms_days", &G::payment_terms_days), field("notes", &G::notes),
                               field("lines", &G::lines));
    }
};

// The filter of list_grns (the decoder calls it "struct ListQuery").
struct GrnListQuery {
    std::optional<std::string> q;
    std::optional<std::string> supplier_id;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "ListQuery";
    static auto fields() {
        using Q = GrnListQuery;
        return std::make_tuple(field("q", &Q::q), field("supplier_id", &Q::supplier_id),
                               field("from_date", &Q::from_date), field("to_date", &Q::to_date),
                               field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

// The stored header as read back.
struct Grn {
    std::string id;
    std::string branch_id;
    std::string grn_no;
    std::string supplier_id;
    std::optional<std::string> supplier_name;
    std::string supplier_invoice_no;
    std::string supplier_invoice_date;
    std::optional<std::string> ref_no;
    bool is_inter_state = false;
    std::string subtotal;
    std::string discount_amount;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string round_off;
    std::string grand_total;
    int64_t payment_terms_days = 0;
    std::optional<std::string> due_date;
    std::string status;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Grn& g);

struct GrnLine {
    std::string id;
    std::string grn_id;
    int64_t line_no = 0;
    std::string product_id;
    std::optional<std::string> product_name;
    std::string batch_id;
    std::string batch_no;
    std::optional<std::string> mfg_date;
    std::string expiry_date;
    int64_t pack_qty = 0;
    int64_t free_qty_packs = 0;
    int64_t base_qty = 0;
    int64_t free_qty_base = 0;
    std::string pack_rate;
    std::string mrp;
    std::string discount_pct;
    std::string discount_amount;
    std::string gst_rate;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string line_total;
};
void to_json(Json& j, const GrnLine& l);

struct GrnWithLines {
    Grn header;
    std::vector<GrnLine> lines;
};
void to_json(Json& j, const GrnWithLines& g);

// The amounts of one line, GST-exclusive: gross = rate × packs; discount =
// round2(gross × pct ÷ 100); taxable = round2(gross − discount); inter-state
// IGST = round2(taxable × rate ÷ 100), else CGST = SGST = round2(taxable ×
// rate ÷ 200); total = taxable + taxes.
struct GrnLineAmounts {
    Decimal gross;
    Decimal discount;
    Decimal taxable;
    Decimal cgst;
    Decimal sgst;
    Decimal igst;
    Decimal total;
};
Result<GrnLineAmounts> grn_line_amounts(Decimal pack_rate, int64_t pack_qty, Decimal discount_pct, Decimal gst_rate,
                                        bool inter_state);

// The header's totals from its lines: grand total = total rounded half to
// even to whole rupees, round-off = grand total − total.
struct GrnTotals {
    Decimal subtotal;
    Decimal discount;
    Decimal taxable;
    Decimal cgst;
    Decimal sgst;
    Decimal igst;
    Decimal round_off;
    Decimal grand_total;
};
Result<GrnTotals> grn_totals(const std::vector<GrnLineAmounts>& lines);

// Posts the note (see the top of this file) and returns its header read back.
Result<Grn> post_grn(sqlite3* conn, const GrnInput& in);

// The live note of the store's branch, or none.
Result<std::optional<Grn>> read_grn_header(sqlite3* conn, const std::string& id);
Result<std::optional<GrnWithLines>> read_grn_with_lines(sqlite3* conn, const std::string& id);
Result<std::vector<Grn>> query_grns(sqlite3* conn, const std::optional<GrnListQuery>& query);

}  // namespace tamro
