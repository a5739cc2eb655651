// E-way bills: the request built from a posted sale bill and the transport
// details typed on the bill screen, and the records of every attempt the
// provider answered (generation adds rows; cancellation and vehicle
// updates change the bill's active GENERATED row).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/gst/gsp.h"
#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct GenerateEwbInput {
    std::string bill_id;
    std::optional<std::string> supply_type;      // none: "O"
    std::optional<std::string> sub_supply_type;  // none: "1"
    std::optional<std::string> doc_type;         // none: "INV"
    std::string transport_mode;                  // "1" road, "2" rail, "3" air, "4" ship
    std::optional<std::string> vehicle_no;
    std::optional<std::string> vehicle_type;  // none: "R"
    std::optional<std::string> transporter_id;
    std::optional<std::string> transporter_name;
    int64_t distance_km = kNoDistance;  // 0 to 4000; kNoDistance when not given
    static constexpr int64_t kNoDistance = INT64_MIN;

    static constexpr const char* kName = "GenerateEwbInput";
    static auto fields() {
        using G = GenerateEwbInput;
        return std::make_tuple(field("bill_id", &G::bill_id), field("supply_type", &G::supply_type),
                               field("sub_supply_type", &G::sub_supply_type), field("doc_type", &G::doc_type),
                               field("transport_mode", &G::transport_mode), field("vehicle_no", &G::vehicle_no),
                               field("vehicle_type", &G::vehicle_type), field("transporter_id", &G::transporter_id),
                               field("transporter_name", &G::transporter_name), field_default("distance_km", &G::distance_km));
    }
};

struct UpdateVehicleInput {
    std::string bill_id;
    std::string vehicle_no;
    std::optional<std::string> from_place;
    std::optional<std::string> from_state_code;  // sent as text
    std::string reason_code;
    std::string remarks;
    std::optional<std::string> transport_mode;  // none: "1"
    std::optional<std::string> vehicle_type;    // none: "R"
    std::optional<std::string> trans_doc_no;
    std::optional<std::string> trans_doc_date;

    static constexpr const char* kName = "UpdateVehicleInput";
    static auto fields() {
        using U = UpdateVehicleInput;
        return std::make_tuple(field("bill_id", &U::bill_id), field("vehicle_no", &U::vehicle_no),
                               field("from_place", &U::from_place), field("from_state_code", &U::from_state_code),
                               field("reason_code", &U::reason_code), field("remarks", &U::remarks),
                               field("transport_mode", &U::transport_mode), field("vehicle_type", &U::vehicle_type),
                               field("trans_doc_no", &U::trans_doc_no), field("trans_doc_date", &U::trans_doc_date));
    }
};

// "2025-04-05" (and anything after the tenth character) -> "05/04/2025";
// other text trimmed and unchanged.
std::string format_ewb_date(std::string_view date);

struct EwbLine {
    int64_t line_no = 0;
    std::string name;
    std::string hsn_code;
    int64_t pack_qty = 0;
    std::string taxable_amount, gst_rate, cgst_amount, sgst_amount, igst_amount;
    std::string unit;  // the product's pack unit (else its base unit), as stored
};

// One entry per line, carrying only the rates of the supply's nature:
// CGST and SGST within the state, IGST between states (the others 0), and
// the unit as the GST unit code GSTR-1's HSN rows use (gst_unit_code).
GspDoc write_eway_item_list(const std::vector<EwbLine>& lines, bool inter_state);

// The request for one bill of the store's branch, every check made before
// anything is sent (distance 0–4000, transport mode 1–4, a vehicle number
// the system accepts, spaces and dashes dropped). The caller holds the
// connection lock.
Result<GspDoc> build_eway_bill_payload(sqlite3* conn, const GenerateEwbInput& input, const std::string& seller_gstin);

// The cancellation and vehicle-change bodies ("ewbNo" the number read as a
// whole number, 0 when it is not one), each field checked first with a
// message naming it: reason codes 1–4, remarks up to 50 characters, the
// vehicle number normalised (normalise_vehicle_no), transport mode 1–4, the
// place the vehicle starts from and its two-digit state (sent as a number).
Result<GspDoc> eway_cancel_body(const std::string& ewb_no, const std::string& reason_code,
                                const std::string& remarks);
Result<GspDoc> eway_vehicle_body(const std::string& ewb_no, const UpdateVehicleInput& in);

struct EwayBillRecord {
    std::string id;
    std::string bill_id;
    std::string bill_no;
    std::string status;
    std::optional<std::string> ewb_no, ewb_date, ewb_valid_till, transport_mode, vehicle_no, vehicle_type,
        transporter_id, transporter_name;
    std::optional<int64_t> distance_km;
    std::optional<std::string> cancel_reason, cancel_remarks, cancelled_at, error_code, error_message;
    std::string created_at;
};

Json eway_bill_record_json(const EwayBillRecord& r);

struct EwbAttempt {
    std::string bill_no;
    std::string status;
    std::optional<std::string> ewb_no, ewb_date, ewb_valid_till, error_message;
    std::string request_json;
    std::string response_json;
    std::optional<std::string> user_id;
};

// The input's transport details are kept as received (null stays null).
Result<EwayBillRecord> insert_eway_bill_record(sqlite3* conn, const GenerateEwbInput& input, const EwbAttempt& a);

// Newest first.
Result<std::vector<EwayBillRecord>> read_eway_bill_records(sqlite3* conn, const std::string& bill_id);

// The bill's latest GENERATED row: its id and e-way bill number (which may be null).
Result<std::optional<ActiveRecord>> find_active_eway_bill(sqlite3* conn, const std::string& bill_id);

// New vehicle; a validity of none keeps the stored one.
Status write_eway_vehicle(sqlite3* conn, const std::string& id, const UpdateVehicleInput& in,
                          const std::optional<std::string>& valid_till, const std::string& reply);

}  // namespace tamro
