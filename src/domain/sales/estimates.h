// Estimates: the store's quotations. An estimate is priced and taxed with the
// sale bill's line arithmetic (domain/bill_amounts.h) but moves no stock and
// no money and writes no audit row. When the customer accepts, the sale is
// made as an ordinary bill and the estimate records which bill it became.
//
// Status: DRAFT on creation; DRAFT → SENT; DRAFT or SENT → CONVERTED (to a
// posted sale bill) or CANCELLED. CONVERTED and CANCELLED are final;
// converting again to the same bill is a harmless repeat.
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

inline constexpr const char* kEstimateDraft = "DRAFT";
inline constexpr const char* kEstimateSent = "SENT";
inline constexpr const char* kEstimateConverted = "CONVERTED";
inline constexpr const char* kEstimateCancelled = "CANCELLED";

struct EstimateLine {
    std::string id;
    std::string estimate_id;
    int64_t line_no = 0;
    std::string product_id;
    std::optional<std::string> product_name;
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
    std::optional<std::string> notes;
};
void to_json(Json& j, const EstimateLine& l);

// The header (24 keys); with `lines` it is the whole estimate.
struct Estimate {
    std::string id;
    std::string branch_id;
    std::string estimate_no;
    std::string estimate_date;
    std::optional<std::string> valid_till;
    std::optional<std::string> customer_id;
    std::optional<std::string> customer_name_snapshot;
    std::optional<std::string> customer_phone_snapshot;
    std::optional<std::string> doctor_id;
    std::optional<std::string> doctor_name;
    std::optional<std::string> notes;
    bool is_inter_state = false;
    std::string subtotal;
    std::string discount_amount;
    std::string taxable_amount;
    std::string cgst_amount;
    std::string sgst_amount;
    std::string igst_amount;
    std::string round_off;
    std::string grand_total;
    std::string status;
    std::optional<std::string> converted_bill_id;
    std::string created_at;
    std::string updated_at;
    std::optional<std::vector<EstimateLine>> lines;  // none: the header alone
};
void to_json(Json& j, const Estimate& e);

struct EstimateLineInput {
    std::string product_id;
    int64_t pack_qty = 0;
    std::optional<std::string> pack_rate;     // none or blank: the MRP
    std::optional<std::string> discount_pct;  // none or blank: 0
    std::optional<std::string> gst_rate;      // none or blank: the product's
    std::optional<std::string> notes;

    static constexpr const char* kName = "EstimateLineInput";
    static auto fields() {
        using L = EstimateLineInput;
        return std::make_tuple(field("product_id", &L::product_id), field("pack_qty", &L::pack_qty),
                               field("pack_rate", &L::pack_rate), field("discount_pct", &L::discount_pct),
                               field("gst_rate", &L::gst_rate), field("notes", &L::notes));
    }
};

struct EstimateInput {
    std::optional<std::string> estimate_date;
    std::optional<std::string> valid_till;
    std::optional<std::string> customer_id;
    std::optional<std::string> customer_name;
    std::optional<std::string> customer_phone;
    std::optional<std::string> doctor_id;
    std::optional<std::string> notes;
    std::vector<EstimateLineInput> lines;

    static constexpr const char* kName = "EstimateInput";
    static auto fields() {
        using E = EstimateInput;
        return std::make_tuple(field("estimate_date", &E::estimate_date), field("valid_till", &E::valid_till),
                               field("customer_id", &E::customer_id), field("customer_name", &E::customer_name),
                               field("customer_phone", &E::customer_phone), field("doctor_id", &E::doctor_id),
                               field("notes", &E::notes), field("lines", &E::lines));
    }
};

struct EstimateListQuery {
    std::optional<std::string> q;
    std::optional<std::string> status;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "EstimateListQuery";
    static auto fields() {
        using Q = EstimateListQuery;
        return std::make_tuple(field("q", &Q::q), field("status", &Q::status), field("from_date", &Q::from_date),
                               field("to_date", &Q::to_date), field("limit", &Q::limit),
                               field("offset", &Q::offset));
    }
};

// Headers of the branch's live estimates, newest date first (limit 200 by
// default, 1..1000).
Result<std::vector<Estimate>> list_estimate_headers(sqlite3* conn, const std::optional<EstimateListQuery>& query);

// The branch's live estimate with its lines, or none.
Result<std::optional<Estimate>> load_estimate(sqlite3* conn, const std::string& id);

// Checks, prices and numbers one estimate and stores it with its lines in one
// transaction; a refused estimate leaves nothing behind, its number included.
Result<Estimate> post_estimate(sqlite3* conn, const EstimateInput& in);

// The status changes; each replies the header as stored afterwards and fails
// with NotFound "Estimate not found" when the branch has no such estimate.
Result<Estimate> cancel_estimate_row(sqlite3* conn, const std::string& id);
Result<Estimate> mark_estimate_sent_row(sqlite3* conn, const std::string& id);
Result<Estimate> mark_estimate_converted_row(sqlite3* conn, const std::string& estimate_id,
                                             const std::string& bill_id);

}  // namespace tamro
