// Bills: sale bills made at the counter and the sales-return bills made
// against them, their lines, and the readers every other part of the program
// uses to see a stored bill (printing, e-mail, returns, challans).
//
// A sale bill is posted once and never edited: it is undone as a whole by
// its cancellation, which mirrors its stock and money rows (both in
// domain/sales/bill_posting.h).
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

inline constexpr const char* kBillTypeSale = "SALE";
inline constexpr const char* kBillTypeReturn = "RETURN";
inline constexpr const char* kBillPosted = "POSTED";
inline constexpr const char* kBillCancelled = "CANCELLED";

// ---- stored rows ----------------------------------------------------------------

// A `bills` row as handed over; money is the stored text.
struct Bill {
    std::string id;
    std::string branch_id;
    std::string bill_no;
    std::string bill_date;
    std::string bill_type;
    std::optional<std::string> customer_id;
    std::optional<std::string> customer_name_snapshot;
    std::optional<std::string> customer_phone_snapshot;
    std::optional<std::string> doctor_id;
    std::optional<std::string> doctor_name;  // the doctor's current name
    std::optional<std::string> prescription_no;
    std::optional<std::string> prescription_date;
    std::optional<std::string> patient_name;
    std::optional<std::string> patient_address;
    bool is_inter_state = false;
    std::string subtotal;
    std::string discount_amount;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string round_off;
    std::string grand_total;
    std::string payment_mode;
    std::string payment_received;
    std::string payment_change;
    std::string credit_due;
    std::optional<std::string> payment_ref;
    std::optional<std::string> salesman_id;
    std::string status;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Bill& b);  // 33 keys in the order above

// A `bill_lines` row with the product's current name and HSN code.
struct BillLine {
    std::string id;
    std::string bill_id;
    int64_t line_no = 0;
    std::string product_id;
    std::optional<std::string> product_name;
    std::string batch_id;
    std::string batch_no;
    std::string expiry_date;
    std::optional<std::string> schedule;
    std::optional<std::string> pack_label;
    int64_t pack_qty = 0;
    int64_t base_qty = 0;
    std::string mrp;
    std::string pack_rate;
    std::string discount_pct;
    std::string discount_amount;
    std::string gst_rate;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string line_total;
    std::optional<std::string> hsn_code;  // the product's, as the tax invoice prints it
};
void to_json(Json& j, const BillLine& l);

// A bill and its lines in line_no order. JSON: the Bill's keys, then "lines".
struct BillWithLines {
    Bill bill;
    std::vector<BillLine> lines;
};
void to_json(Json& j, const BillWithLines& b);

// The live bill of the store's branch (any type, any status), or none.
// No branch yet: the Validation error of current_branch_id.
Result<std::optional<Bill>> load_bill_header(sqlite3* conn, const std::string& bill_id);

// load_bill_header and the bill's live lines, or none.
Result<std::optional<BillWithLines>> load_bill_lines(sqlite3* conn, const std::string& bill_id);

// ---- the bill list --------------------------------------------------------------------

struct BillListQuery {
    std::optional<std::string> q;
    std::optional<std::string> customer_id;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;   // default 200, 1..5000
    std::optional<int64_t> offset;  // default 0, never negative
    std::optional<std::string> bill_type;  // "SALE" or "RETURN"; none: both

    static constexpr const char* kName = "ListQuery";
    static auto fields() {
        using Q = BillListQuery;
        return std::make_tuple(field("q", &Q::q), field("customer_id", &Q::customer_id),
                               field("from_date", &Q::from_date), field("to_date", &Q::to_date),
                               field("limit", &Q::limit), field("offset", &Q::offset),
                               field("bill_type", &Q::bill_type));
    }
};

// Bills of the branch, newest bill_date first, then newest created first.
Result<std::vector<Bill>> list_bill_headers(sqlite3* conn, const std::optional<BillListQuery>& q);

// A search text's pieces for the trigram index: every three characters in
// a row, each quoted, once; none when the text is shorter or holds LIKE's
// wildcards, which the index cannot serve.
std::vector<std::string> trigram_phrases(const std::string& text);

// ---- batch lookup --------------------------------------------------------------------------

struct BatchChoice {
    std::string batch_id;
    std::string batch_no;
    std::string expiry_date;
    std::string mrp;
    std::string gst_rate;
    int64_t stock_base = 0;
    int64_t stock_packs = 0;
    int64_t stock_loose = 0;
    std::optional<int64_t> days_to_expiry;  // none when SQLite cannot read the expiry date
};
void to_json(Json& j, const BatchChoice& c);

// Every live batch of the product in the branch, earliest expiry first;
// batches whose expiry date is not a readable date come last.
Result<std::vector<BatchChoice>> list_batches_for_product(sqlite3* conn, const std::string& product_id);

}  // namespace tamro
