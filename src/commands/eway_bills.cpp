// E-way bills of a bill: generation, cancellation, vehicle change and the
// list of attempts, with the e-invoice provider's settings. The lock is
// held while the database is read or written, never during the provider
// call.
#include "commands/all.h"
#include "domain/gst/eway_bill.h"
#include "domain/gst/gsp.h"
#include "util/time.h"

namespace tamro {

namespace {

struct CancelEwbInput {
    std::string bill_id;
    std::string reason_code;
    std::string remarks;

    static constexpr const char* kName = "CancelEwbInput";
    static auto fields() {
        return std::make_tuple(field("bill_id", &CancelEwbInput::bill_id),
                               field("reason_code", &CancelEwbInput::reason_code),
                               field("remarks", &CancelEwbInput::remarks));
    }
};

constexpr const char* kNotConfigured = "GSP not configured";

std::string refusal_text(const char* prefix, const GspOutcome& out, size_t limit) {
    return prefix + std::to_string(out.status) + ": " + gsp_body_excerpt(out.body, limit);
}

Result<Json> ewb_generate(Ctx& ctx, GenerateEwbInput input) {
    EwbAttempt attempt;
    attempt.user_id = current_session_user_id(ctx.auth);
    EInvoiceConfig cfg;
    {
        DbLock db = lock_db(ctx.db);
        TRY_ASSIGN(cfg, require_gsp_config(db.conn, "GSP not configured. Open Settings → E-invoice first (e-way bill "
                                                    "reuses the same credentials)."));
        if (!einvoice_configured(cfg)) return validation("GSP config incomplete (token, endpoint or GSTIN missing).");
        TRY_ASSIGN(GspDoc doc, build_eway_bill_payload(db.conn, input, cfg.gstin));
        // The record keeps the vehicle number as sent (spaces and dashes dropped).
        if (input.vehicle_no && !doc["vehicleNo"].get<std::string>().empty())
            input.vehicle_no = doc["vehicleNo"].get<std::string>();
        attempt.request_json = compact_json(doc);
        TRY_ASSIGN(auto active, find_active_eway_bill(db.conn, input.bill_id));
        if (active) return validation("An e-way bill is already active for this bill");
        TRY_ASSIGN(auto bill_no, db::query_opt_text(db.conn, "SELECT bill_no FROM bills WHERE id = ?1", input.bill_id));
        if (!bill_no) return db_error(db::kNoRows);
        attempt.bill_no = *bill_no;
    }
    TRY_ASSIGN(GspOutcome out, gsp_post(cfg, "EWayBill/GenerateEWayBill", attempt.request_json));
    if (out.transport_failure) return validation("Could not reach GSP: " + *out.transport_failure);
    auto record_failure = [&](std::string error, std::string reply) {
        attempt.status = "FAILED";
        attempt.error_message = std::move(error);
        attempt.response_json = std::move(reply);
        DbLock db = lock_db(ctx.db);
        (void)insert_eway_bill_record(db.conn, input, attempt);
    };
    if (!out.success()) {
        std::string message = refusal_text("HTTP ", out, 800);
        record_failure(message, out.body);
        return validation(message);
    }
    auto reply = parse_gsp_reply(out.body);
    if (!reply.ok()) return internal("EWB response not JSON: " + reply.error().detail);
    std::string reply_text = compact_json(*reply);
    const Json& result = gsp_result_object(*reply);
    attempt.ewb_no = gsp_text_value(gsp_field(result, "ewayBillNo", "EwbNo"));
    if (!attempt.ewb_no) {
        std::string errors = collect_gsp_errors(*reply);
        record_failure(errors, reply_text);
        return validation("EWB not returned by GSP: " + errors);
    }
    attempt.status = "GENERATED";
    attempt.ewb_date = gsp_text(gsp_field(result, "ewayBillDate", "EwbDt"));
    attempt.ewb_valid_till = gsp_text(gsp_field(result, "validUpto", "EwbValidTill"));
    attempt.response_json = std::move(reply_text);
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(EwayBillRecord rec, insert_eway_bill_record(db.conn, input, attempt));
    return Json{{"record", eway_bill_record_json(rec)}};
}

// The bill's active e-way bill, read under the lock with the settings.
Result<std::pair<EInvoiceConfig, ActiveRecord>> active_eway_bill(Ctx& ctx, const std::string& bill_id,
                                                              const char* none_message) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(EInvoiceConfig cfg, require_gsp_config(db.conn, kNotConfigured));
    auto found = find_active_eway_bill(db.conn, bill_id);
    if (!found.ok() || !*found) return validation(none_message);
    if (!(*found)->number) return internal("record has no EWB no.");
    return std::make_pair(std::move(cfg), std::move(**found));
}

Result<Json> ewb_cancel(Ctx& ctx, CancelEwbInput input) {
    TRY_ASSIGN(auto active, active_eway_bill(ctx, input.bill_id, "No active e-way bill to cancel for this bill"));
    auto& [cfg, ewb] = active;
    TRY_ASSIGN(GspDoc body, eway_cancel_body(*ewb.number, input.reason_code, input.remarks));
    TRY_ASSIGN(GspOutcome out, gsp_post(cfg, "EWayBill/CancelEWayBill", compact_json(body)));
    if (out.transport_failure) return validation("Cancel transport error: " + *out.transport_failure);
    if (!out.success()) return validation(refusal_text("Cancel HTTP ", out, 0));
    TRY(check_gsp_confirmation(out.body, "cancelDate", "cancel_date", "Cancel not confirmed by GSP: "));
    std::string at = now_timestamp();
    DbLock db = lock_db(ctx.db);
    TRY(mark_record_cancelled(db.conn, "eway_bill_records", ewb.id, input.reason_code, input.remarks, at, out.body));
    TRY_ASSIGN(auto list, read_eway_bill_records(db.conn, input.bill_id));
    TRY_ASSIGN(EwayBillRecord rec, pick_record_by_id(list, ewb.id, "record vanished after cancel"));
    return eway_bill_record_json(rec);
}

Result<Json> update_eway_bill_vehicle(Ctx& ctx, UpdateVehicleInput input) {
    TRY_ASSIGN(auto active, active_eway_bill(ctx, input.bill_id, "No active e-way bill to update for this bill"));
    auto& [cfg, ewb] = active;
    TRY_ASSIGN(GspDoc body, eway_vehicle_body(*ewb.number, input));
    input.vehicle_no = body["vehicleNo"].get<std::string>();  // stored as sent
    TRY_ASSIGN(GspOutcome out, gsp_post(cfg, "EWayBill/UpdateVehicleNo", compact_json(body)));
    if (out.transport_failure) return validation("Vehicle update transport: " + *out.transport_failure);
    if (!out.success()) return validation(refusal_text("Vehicle update HTTP ", out, 0));
    TRY(check_gsp_confirmation(out.body, nullptr, nullptr, "Vehicle update not confirmed by GSP: "));
    TRY_ASSIGN(Json reply, parse_gsp_reply(out.body));
    const Json& result = gsp_result_object(reply);
    std::optional<std::string> valid_till = gsp_text(gsp_field(result, "validUpto", "EwbValidTill"));
    DbLock db = lock_db(ctx.db);
    TRY(write_eway_vehicle(db.conn, ewb.id, input, valid_till,
                           compact_json(result)));
    TRY_ASSIGN(auto list, read_eway_bill_records(db.conn, input.bill_id));
    TRY_ASSIGN(EwayBillRecord rec, pick_record_by_id(list, ewb.id, "record vanished after update"));
    return eway_bill_record_json(rec);
}

Result<Json> ewb_list_records(Ctx& ctx, std::string bill_id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(auto list, read_eway_bill_records(db.conn, bill_id));
    Json out = Json::array();
    for (const auto& r : list) out.push_back(eway_bill_record_json(r));
    return out;
}

}  // namespace

void register_eway_bill_commands(Registry& r) {
    r.add("ewb_generate", ewb_generate, key<GenerateEwbInput>("input"));
    r.add("ewb_cancel", ewb_cancel, key<CancelEwbInput>("input"));
    r.add("ewb_update_vehicle", update_eway_bill_vehicle, key<UpdateVehicleInput>("input"));
    r.add("ewb_list_records", ewb_list_records, key<std::string>("billId"));
}

}  // namespace tamro
