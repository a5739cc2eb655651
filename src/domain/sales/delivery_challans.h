// Delivery challans: the store's goods-movement note, made by hand or from a
// posted sale bill. A challan is a printable document only; it moves no
// stock and no money, and writes no audit row.
//
// Status: OPEN (by hand) or BILLED (from a bill) on creation; OPEN may become
// DELIVERED; any live challan but a CANCELLED one may be CANCELLED, which is
// final. A bill has at most one live (not cancelled) challan made from it:
// asking again returns that one.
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

inline constexpr const char* kDcOpen = "OPEN";
inline constexpr const char* kDcDelivered = "DELIVERED";
inline constexpr const char* kDcBilled = "BILLED";
inline constexpr const char* kDcCancelled = "CANCELLED";

struct DeliveryChallanLine {
    std::string id;
    std::string dc_id;
    int64_t line_no = 0;
    std::string product_id;
    std::optional<std::string> product_name;
    std::optional<std::string> batch_no;
    int64_t pack_qty = 0;
    std::optional<std::string> notes;
};
void to_json(Json& j, const DeliveryChallanLine& l);

// The header with its linked bill's number; `lines` none = the header alone.
struct DeliveryChallan {
    std::string id;
    std::string branch_id;
    std::string dc_no;
    std::string dc_date;
    std::optional<std::string> customer_id;
    std::optional<std::string> customer_name_snapshot;
    std::optional<std::string> customer_phone_snapshot;
    std::optional<std::string> delivery_address;
    std::optional<std::string> transporter;
    std::optional<std::string> vehicle_no;
    std::optional<std::string> notes;
    std::optional<std::string> bill_id;
    std::optional<std::string> bill_no;
    std::string status;
    std::string created_at;
    std::string updated_at;
    std::optional<std::vector<DeliveryChallanLine>> lines;
};
void to_json(Json& j, const DeliveryChallan& dc);

struct DeliveryChallanLineInput {
    std::string product_id;
    std::optional<std::string> batch_no;
    int64_t pack_qty = 0;
    std::optional<std::string> notes;

    static constexpr const char* kName = "DeliveryChallanLineInput";
    static auto fields() {
        using L = DeliveryChallanLineInput;
        return std::make_tuple(field("product_id", &L::product_id), field("batch_no", &L::batch_no),
                               field("pack_qty", &L::pack_qty), field("notes", &L::notes));
    }
};

struct DeliveryChallanInput {
    std::optional<std::string> dc_date;
    std::optional<std::string> customer_id;
    std::optional<std::string> customer_name;
    std::optional<std::string> customer_phone;
    std::optional<std::string> delivery_address;
    std::optional<std::string> transporter;
    std::optional<std::string> vehicle_no;
    std::optional<std::string> notes;
    std::vector<DeliveryChallanLineInput> lines;

    static constexpr const char* kName = "DeliveryChallanInput";
    static auto fields() {
        using I = DeliveryChallanInput;
        return std::make_tuple(field("dc_date", &I::dc_date), field("customer_id", &I::customer_id),
                               field("customer_name", &I::customer_name),
                               field("customer_phone", &I::customer_phone),
                               field("delivery_address", &I::delivery_address),
                               field("transporter", &I::transporter), field("vehicle_no", &I::vehicle_no),
                               field("notes", &I::notes), field("lines", &I::lines));
    }
};

struct DeliveryChallanListQuery {
    std::optional<std::string> q;
    std::optional<std::string> status;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "DeliveryChallanListQuery";
    static auto fields() {
        using Q = DeliveryChallanListQuery;
        return std::make_tuple(field("q", &Q::q), field("status", &Q::status), field("from_date", &Q::from_date),
                               field("to_date", &Q::to_date), field("limit", &Q::limit),
                               field("offset", &Q::offset));
    }
};

// Headers of the branch's live challans, newest date first (limit 200 by
// default, 1..1000).
Result<std::vector<DeliveryChallan>> list_delivery_challan_headers(
    sqlite3* conn, const std::optional<DeliveryChallanListQuery>& query);

// The branch's live challan with its lines, or none.
Result<std::optional<DeliveryChallan>> load_delivery_challan(sqlite3* conn, const std::string& id);

// A challan typed by hand, OPEN, numbered DC/<fy>/<n> in one transaction.
Result<DeliveryChallan> post_delivery_challan(sqlite3* conn, const DeliveryChallanInput& in);

// Any live challan of the branch → CANCELLED; NotFound when there is none,
// Validation when it is already cancelled. Replies the header.
Result<DeliveryChallan> cancel_delivery_challan_row(sqlite3* conn, const std::string& id);

// OPEN → DELIVERED; a challan in another status is replied unchanged.
// NotFound when the branch has no such live challan.
Result<DeliveryChallan> mark_delivery_challan_delivered_row(sqlite3* conn, const std::string& id);

// The bill's live challan when it has one (nothing written), else a new
// BILLED challan copying the posted sale bill's customer and lines.
Result<DeliveryChallan> dc_from_bill(sqlite3* conn, const std::string& bill_id);

// The header of the bill's live challan, or none.
Result<std::optional<DeliveryChallan>> find_live_dc_by_bill(sqlite3* conn, const std::string& bill_id);

}  // namespace tamro
