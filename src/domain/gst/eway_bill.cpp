/*
 * Turns a posted sale bill and the transport details entered for it into the JSON request for an
 * e-way bill, builds the cancellation and vehicle-change request bodies, and stores and reads the
 * eway_bill_records rows that track each attempt. build_eway_bill_payload runs its checks first.
 * It then reads the branch as seller, the bill head, the buyer and the lines. It decides intra- or
 * inter-state from the taxes on the bill and hands the lines to write_eway_item_list.
 * insert_eway_bill_record adds one row per attempt, while find_active_eway_bill and
 * write_eway_vehicle work on the bill's latest GENERATED row through the shared record helpers in
 * gsp.cpp.
 */
#include "domain/gst/eway_bill.h"

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/gst/gsp_bill.h"
#include "domain/gst/gst_amounts.h"
#include "domain/gst/gstr1.h"
#include "domain/masters/masters.h"
#include "util/decimal.h"
#include "util/https.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

// Selects a bill's non-deleted lines in line order, joined to the product for name, HSN and unit.
// The column order matches the EwbLine fields built from it, and the last column falls back to the
// base unit when the product has no pack unit.
constexpr const char* kLinesSql =
    "SELECT bl.line_no, p.name, p.hsn_code, bl.pack_qty, bl.taxable_amount, bl.gst_rate, bl.cgst_amount, "
    "bl.sgst_amount, bl.igst_amount, COALESCE(p.pack_unit, p.base_unit) FROM bill_lines bl JOIN products p ON p.id = bl.product_id WHERE bl.bill_id = "
    "?1 AND bl.deleted_at IS NULL ORDER BY bl.line_no";
// Column list shared with read_bill_records; its order is the index order record_from_row reads,
// so the two must change together.
constexpr const char* kRecordColumns =
    "id, bill_id, bill_no, status, ewb_no, ewb_date, ewb_valid_till, transport_mode, vehicle_no, vehicle_type, "
    "transporter_id, transporter_name, distance_km, cancel_reason, cancel_remarks, cancelled_at, error_code, "
    "error_message, created_at";

// Trims, then reads a signed whole number; text that is empty, holds a non-digit or overflows
// gives 0, e.g. " 27 " -> 27 and "27A" -> 0.
int64_t whole_or_zero(std::string_view text) { return read_whole_number(trim_ws(text)).value_or(0); }

// A customer that cannot be read leaves the bill as a walk-in's.
GstBuyer read_ewb_buyer(sqlite3* conn, const std::optional<std::string>& customer_id,
                        const std::optional<std::string>& name_snapshot) {
    if (customer_id)
        if (auto buyer = read_gst_buyer(conn, *customer_id)) return std::move(*buyer);
    // With the other four fields empty, the payload later falls back to the seller's state, the
    // "URP" GSTIN, the "NA" address and the 999999 PIN.
    return GstBuyer{name_snapshot.value_or("Walk-in Customer"), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

// Maps one row selected with kRecordColumns into a record by index; id, bill_id, bill_no, status
// and created_at are read as non-null text, all other columns as optional.
EwayBillRecord record_from_row(const db::Stmt& s) {
    EwayBillRecord r;
    r.id = s.text(0);
    r.bill_id = s.text(1);
    r.bill_no = s.text(2);
    r.status = s.text(3);
    r.ewb_no = s.opt_text(4);
    r.ewb_date = s.opt_text(5);
    r.ewb_valid_till = s.opt_text(6);
    r.transport_mode = s.opt_text(7);
    r.vehicle_no = s.opt_text(8);
    r.vehicle_type = s.opt_text(9);
    r.transporter_id = s.opt_text(10);
    r.transporter_name = s.opt_text(11);
    r.distance_km = s.opt_i64(12);
    r.cancel_reason = s.opt_text(13);
    r.cancel_remarks = s.opt_text(14);
    r.cancelled_at = s.opt_text(15);
    r.error_code = s.opt_text(16);
    r.error_message = s.opt_text(17);
    r.created_at = s.text(18);
    return r;
}

}  // namespace

// Only the length and the dash at index 4 are checked, so any text of ten or more characters with
// a dash there is reordered from fixed positions, e.g. "2025-04-05T10:00" -> "05/04/2025".
std::string format_ewb_date(std::string_view date) {
    std::string_view t = trim_ws(date);
    if (t.size() >= 10 && t[4] == '-')
        return std::string(t.substr(8, 2)) + "/" + std::string(t.substr(5, 2)) + "/" + std::string(t.substr(0, 4));
    return std::string(t);
}

GspDoc write_eway_item_list(const std::vector<EwbLine>& lines, bool inter_state) {
    GspDoc items = GspDoc::array();
    for (const EwbLine& l : lines) {
        // A rate that cannot be parsed counts as 0.
        Decimal rate = parse_decimal_or_zero(l.gst_rate);
        auto half = div(rate, from_int(2));
        // CGST and SGST each get half the GST rate, e.g. "18" -> 9.00 and 9.00; if the division
        // reports an error the half rate falls back to 0.0.
        double half_rate = half.ok() ? decimal_to_f64_2dp(*half) : 0.0;
        // hsnCode goes as a number (0 when the text is not a whole number) and quantity as a
        // double of the pack count. Only the rates of the supply's nature are non-zero, e.g. "18"
        // inter-state gives igstRate 18.00 with CGST and SGST 0. Cess is always 0.
        items.push_back(GspDoc{{"productName", l.name},
                               {"productDesc", l.name},
                               {"hsnCode", whole_or_zero(l.hsn_code)},
                               {"quantity", static_cast<double>(l.pack_qty)},
                               {"qtyUnit", gst_unit_code(l.unit)},
                               {"taxableAmount", stored_amount_2dp(l.taxable_amount)},
                               {"sgstRate", inter_state ? 0.0 : half_rate},
                               {"cgstRate", inter_state ? 0.0 : half_rate},
                               {"igstRate", inter_state ? decimal_to_f64_2dp(rate) : 0.0},
                               {"cessRate", 0.0}});
    }
    return items;
}

// Accepts exactly "1" to "4", with no trimming, and returns the mode unchanged.
Result<std::string> check_transport_mode(const std::string& mode) {
    if (mode == "1" || mode == "2" || mode == "3" || mode == "4") return mode;
    return validation("Transport mode must be 1 (road), 2 (rail), 3 (air) or 4 (ship)");
}

// An absent or blank number is an error only when required; otherwise it yields an empty string,
// which the generation payload sends as vehicleNo. A given number must normalise, and the
// normalised form is returned, e.g. "mh-12 ab 1234" -> "MH12AB1234".
Result<std::string> check_vehicle_no(const std::optional<std::string>& vehicle_no, bool required) {
    if (!vehicle_no || is_blank(*vehicle_no)) {
        if (required) return validation("Vehicle number is required");
        return std::string();
    }
    auto v = normalise_vehicle_no(*vehicle_no);
    if (!v)
        return validation("Vehicle number " + trimmed(*vehicle_no) +
                          " is not in a form the e-way bill system accepts (e.g. MH12AB1234)");
    return *v;
}

// Checks run in this order and the first failure is returned: seller GSTIN length, distance
// present and within 0–4000, transport mode, optional vehicle number, a six-digit PIN in the
// branch address, then the bill head. Only after these are the lines read. Nothing is written to
// the database.
Result<GspDoc> build_eway_bill_payload(sqlite3* conn, const GenerateEwbInput& in, const std::string& seller_gstin) {
    TRY_ASSIGN(std::string branch_id, current_branch_id(conn));
    std::string seller = trimmed(seller_gstin);
    // Only the trimmed length is checked; the trimmed text is sent as fromGstin.
    if (seller.size() != 15) return validation("Seller GSTIN must be 15 characters");
    // kNoDistance marks a request that left distance out, so it gets its own message before the
    // range check.
    if (in.distance_km == GenerateEwbInput::kNoDistance)
        return validation("Distance is required for an e-way bill: enter the km from the store to the buyer (0 to "
                          "4000)");
    if (in.distance_km < 0 || in.distance_km > 4000) return validation("Distance must be between 0 and 4000 km");
    TRY_ASSIGN(std::string mode, check_transport_mode(in.transport_mode));
    TRY_ASSIGN(std::string vehicle, check_vehicle_no(in.vehicle_no, false));

    TRY_ASSIGN(GstSeller br, read_gst_seller(conn, branch_id));
    // The first run of exactly six digits in the address is taken; longer or shorter digit runs
    // are skipped.
    std::optional<std::string> seller_pin = find_pin_code(br.address);
    if (!seller_pin) return validation("Could not extract a 6-digit PIN from the seller's address");

    TRY_ASSIGN(GstBillHead b, read_registrable_bill(conn, in.bill_id, branch_id));

    GstBuyer buyer = read_ewb_buyer(conn, b.customer_id, b.customer_name);
    // The buyer's state is used only when its trimmed code has two characters; otherwise the
    // seller's state is assumed, which makes an untaxed bill intra-state below.
    std::string to_state =
        buyer.state_code && trim_ws(*buyer.state_code).size() == 2 ? *buyer.state_code : br.state_code;
    // A buyer with no address, or with no six-digit run in it, leaves to_pin empty, and 999999 is
    // sent as toPincode.
    std::optional<std::string> to_pin = buyer.address ? find_pin_code(*buyer.address) : std::nullopt;

    std::vector<EwbLine> lines;
    {
        TRY_ASSIGN(db::Stmt l, db::query(conn, kLinesSql, in.bill_id));
        for (;;) {
            TRY_ASSIGN(bool row, l.step());
            if (!row) break;
            // Each line's trimmed HSN must pass is_hsn_code; the first line that fails stops the
            // build with its product name and line number, so no partial payload is returned.
            if (!is_hsn_code(trim_ws(l.view(2))))
                return validation("HSN code of " + l.text(1) + " (line " + std::to_string(l.i64(0)) +
                                  ") must be 4, 6 or 8 digits for an e-way bill");
            lines.push_back(EwbLine{l.i64(0), l.text(1), l.text(2), l.i64(3), l.text(4), l.text(5), l.text(6),
                                    l.text(7), l.text(8), l.text(9)});
        }
    }
    // A bill with no lines, or only deleted ones, cannot be sent.
    if (lines.empty()) return validation("Bill has no lines");

    // State codes go to the payload as numbers; a code that is not a whole number becomes 0.
    int64_t from_state = whole_or_zero(br.state_code);
    int64_t to_state_no = whole_or_zero(to_state);
    // The tax charged tells the supply's nature; a bill without tax (all
    // lines at 0 %) is inter-state when the states differ.
    const bool taxed_igst = !is_zero(parse_decimal_or_zero(b.igst_amount));
    const bool taxed_local =
        !is_zero(parse_decimal_or_zero(b.cgst_amount)) || !is_zero(parse_decimal_or_zero(b.sgst_amount));
    // E.g. a bill with IGST 36.00 is inter-state whatever the states. One with CGST and SGST of
    // 18.00 each is intra-state even when the buyer's state differs. One with no tax, from state
    // 27 to state 29, is inter-state.
    const bool inter_state = taxed_igst || (!taxed_local && from_state != to_state_no);
    // supplyType, subSupplyType, docType and vehicleType fall back to "O", "1", "INV" and "R" when
    // the input leaves them out. The actual from/to state codes repeat the declared ones, and
    // addresses are cut to 120 by net::first_chars. The buyer's GSTIN is sent upper-cased only
    // when its trimmed length is 15; any other buyer gets "URP". The tax totals follow inter_state
    // just as the item rates do, so only IGST, or only CGST and SGST, is non-zero.
    return GspDoc{{"supplyType", in.supply_type.value_or("O")},
                  {"subSupplyType", in.sub_supply_type.value_or("1")},
                  {"docType", in.doc_type.value_or("INV")},
                  {"docNo", b.bill_no},
                  {"docDate", format_ewb_date(b.bill_date)},
                  {"fromGstin", seller},
                  {"fromTrdName", br.name},
                  {"fromAddr1", net::first_chars(br.address, 120)},
                  {"fromAddr2", ""},
                  {"fromPlace", ""},
                  {"fromPincode", whole_or_zero(*seller_pin)},
                  {"fromStateCode", from_state},
                  {"actFromStateCode", from_state},
                  {"toGstin", buyer.gstin && trimmed(*buyer.gstin).size() == 15 ? ascii_upper(trimmed(*buyer.gstin))
                                                                                 : std::string("URP")},
                  {"toTrdName", buyer.name},
                  {"toAddr1", net::first_chars(buyer.address.value_or("NA"), 120)},
                  {"toAddr2", ""},
                  {"toPlace", ""},
                  {"toPincode", to_pin ? whole_or_zero(*to_pin) : 999999},
                  {"toStateCode", to_state_no},
                  {"actToStateCode", to_state_no},
                  {"totalValue", stored_amount_2dp(b.taxable_amount)},
                  {"cgstValue", inter_state ? 0.0 : stored_amount_2dp(b.cgst_amount)},
                  {"sgstValue", inter_state ? 0.0 : stored_amount_2dp(b.sgst_amount)},
                  {"igstValue", inter_state ? stored_amount_2dp(b.igst_amount) : 0.0},
                  {"cessValue", 0.0},
                  // The bill's round-off, so that values and taxes add up to the total.
                  {"otherValue", stored_amount_2dp(b.round_off)},
                  {"totInvValue", stored_amount_2dp(b.grand_total)},
                  {"transactionType", 1},
                  {"transMode", mode},
                  {"transDistance", std::to_string(in.distance_km)},
                  {"transporterName", in.transporter_name.value_or("")},
                  {"transporterId", in.transporter_id.value_or("")},
                  {"transDocNo", ""},
                  {"transDocDate", ""},
                  {"vehicleNo", vehicle},
                  {"vehicleType", in.vehicle_type.value_or("R")},
                  {"itemList", write_eway_item_list(lines, inter_state)}};
}

// The reason is trimmed and must be "1" to "4"; remarks are limited to 50 by char_count and sent
// untrimmed. The reason and the e-way bill number go as numbers, the number becoming 0 if it is
// not a whole number.
Result<GspDoc> eway_cancel_body(const std::string& ewb_no, const std::string& reason_code,
                                const std::string& remarks) {
    std::string reason = trimmed(reason_code);
    if (reason != "1" && reason != "2" && reason != "3" && reason != "4")
        return validation("Cancel reason must be 1 (duplicate), 2 (order cancelled), 3 (data entry mistake) or 4 "
                          "(others)");
    if (char_count(remarks) > 50) return validation("Cancel remarks: at most 50 characters");
    return GspDoc{{"cancelRmrk", remarks}, {"cancelRsnCode", whole_or_zero(reason)}, {"ewbNo", whole_or_zero(ewb_no)}};
}

// Checks run in order: required vehicle number, transport mode (default "1"), a non-empty start
// place of at most 50, a two-character state code from 1 to 99, reason 1–4, then remarks of at
// most 50. The first failure is returned. Unlike the cancel body, the reason code here stays text
// while the state goes as a number.
Result<GspDoc> eway_vehicle_body(const std::string& ewb_no, const UpdateVehicleInput& in) {
    TRY_ASSIGN(std::string vehicle, check_vehicle_no(in.vehicle_no, true));
    std::string mode = in.transport_mode.value_or("1");
    TRY(check_transport_mode(mode));
    std::string place = trimmed(in.from_place.value_or(""));
    if (place.empty()) return validation("Place the vehicle starts from is required");
    if (char_count(place) > 50) return validation("Place the vehicle starts from: at most 50 characters");
    std::string state = trimmed(in.from_state_code.value_or(""));
    // The code is read only when it has two characters, so "7" or "007" fail; "00" and "AB" both
    // read 0 and are rejected by the range check.
    const int64_t state_no = state.size() == 2 ? whole_or_zero(state) : 0;
    if (state.size() != 2 || state_no < 1 || state_no > 99)
        return validation("State the vehicle starts from must be a 2-digit state code");
    std::string reason = trimmed(in.reason_code);
    if (reason != "1" && reason != "2" && reason != "3" && reason != "4")
        return validation("Reason for the vehicle change must be 1 (break-down), 2 (trans-shipment), 3 (others) or "
                          "4 (first time)");
    if (char_count(in.remarks) > 50) return validation("Remarks for the vehicle change: at most 50 characters");
    return GspDoc{{"ewbNo", whole_or_zero(ewb_no)},
                  {"fromPlace", place},
                  {"fromState", state_no},
                  {"reasonCode", reason},
                  {"reasonRem", in.remarks},
                  {"transDocDate", in.trans_doc_date.value_or("")},
                  {"transDocNo", in.trans_doc_no.value_or("")},
                  {"transMode", mode},
                  {"vehicleNo", vehicle},
                  {"vehicleType", in.vehicle_type.value_or("R")}};
}

// One key per EwayBillRecord field, named as its database column.
Json eway_bill_record_json(const EwayBillRecord& r) {
    return Json{{"id", r.id},
                {"bill_id", r.bill_id},
                {"bill_no", r.bill_no},
                {"status", r.status},
                {"ewb_no", r.ewb_no},
                {"ewb_date", r.ewb_date},
                {"ewb_valid_till", r.ewb_valid_till},
                {"transport_mode", r.transport_mode},
                {"vehicle_no", r.vehicle_no},
                {"vehicle_type", r.vehicle_type},
                {"transporter_id", r.transporter_id},
                {"transporter_name", r.transporter_name},
                {"distance_km", r.distance_km},
                {"cancel_reason", r.cancel_reason},
                {"cancel_remarks", r.cancel_remarks},
                {"cancelled_at", r.cancelled_at},
                {"error_code", r.error_code},
                {"error_message", r.error_message},
                {"created_at", r.created_at}};
}

// Stores one attempt: the outcome comes from the attempt, the transport details from the input,
// the id from new_id and the time from now_timestamp. error_code is always written as null. The
// current branch id, request_json, response_json and user_id go to the row only, not to the
// returned record.
Result<EwayBillRecord> insert_eway_bill_record(sqlite3* conn, const GenerateEwbInput& in, const EwbAttempt& a) {
    TRY_ASSIGN(std::string branch_id, current_branch_id(conn));
    EwayBillRecord r;
    r.id = new_id();
    r.bill_id = in.bill_id;
    r.bill_no = a.bill_no;
    r.status = a.status;
    r.ewb_no = a.ewb_no;
    r.ewb_date = a.ewb_date;
    r.ewb_valid_till = a.ewb_valid_till;
    r.transport_mode = in.transport_mode;
    r.vehicle_no = in.vehicle_no;
    r.vehicle_type = in.vehicle_type;
    r.transporter_id = in.transporter_id;
    r.transporter_name = in.transporter_name;
    r.distance_km = in.distance_km;
    r.error_message = a.error_message;
    r.created_at = now_timestamp();
    TRY(db::execute(conn,
                    "INSERT INTO eway_bill_records (id, branch_id, bill_id, bill_no, status, ewb_no, ewb_date, "
                    "ewb_valid_till, transport_mode, vehicle_no, vehicle_type, transporter_id, transporter_name, "
                    "distance_km, error_code, error_message, request_json, response_json, created_at, user_id) VALUES "
                    "(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
                    r.id, branch_id, r.bill_id, r.bill_no, r.status, r.ewb_no, r.ewb_date, r.ewb_valid_till,
                    r.transport_mode, r.vehicle_no, r.vehicle_type, r.transporter_id, r.transporter_name,
                    in.distance_km, nullptr, r.error_message, a.request_json, a.response_json, r.created_at,
                    a.user_id));
    return r;
}

Result<std::vector<EwayBillRecord>> read_eway_bill_records(sqlite3* conn, const std::string& bill_id) {
    // read_bill_records takes the table, the column list and the row mapper, so this table plugs
    // into the shared reader.
    return read_bill_records(conn, "eway_bill_records", kRecordColumns, bill_id, record_from_row);
}

Result<std::optional<ActiveRecord>> find_active_eway_bill(sqlite3* conn, const std::string& bill_id) {
    // Uses the shared GENERATED-row query with ewb_no as the number column; a bill with no such
    // row gives an empty optional, not an error.
    return find_active_record(conn, "eway_bill_records", "ewb_no", bill_id);
}

Status write_eway_vehicle(sqlite3* conn, const std::string& id, const UpdateVehicleInput& in,
                          const std::optional<std::string>& valid_till, const std::string& reply) {
    // Transport mode and vehicle type take the same defaults as eway_vehicle_body ("1" and "R"),
    // so the stored row matches the body that was sent.
    TRY(db::execute(conn,
                    "UPDATE eway_bill_records SET vehicle_no = ?1, transport_mode = ?2, vehicle_type = ?3, "
                    "ewb_valid_till = COALESCE(?4, ewb_valid_till), response_json = COALESCE(?5, response_json) "
                    "WHERE id = ?6",
                    in.vehicle_no, in.transport_mode.value_or("1"), in.vehicle_type.value_or("R"), valid_till, reply,
                    id));
    return {};
}

}  // namespace tamro
