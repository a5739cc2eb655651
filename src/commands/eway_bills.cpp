// E-way bills of a bill: generation, cancellation, vehicle change and the
// list of attempts, with the e-invoice provider's settings. The lock is
// held while the database is read or written, never during the provider
// call; a generation is claimed in the store before it is sent, so that no
// other call or process sends a second one for the bill meanwhile.
#include "commands/all.h"
#include "domain/gst/eway_bill.h"
#include "domain/gst/gsp.h"
#include "domain/gst/gsp_bill.h"
#include "util/https.h"

namespace tamro {

namespace {

// Input of ewb_cancel; the reason code and remarks are checked when eway_cancel_body builds the
// request.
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

// Used by cancellation and vehicle change; generation gives its own fuller messages.
constexpr const char* kNotConfigured = "GSP not configured";
constexpr const char* kEwbInFlight = "An e-way bill for this bill is already being generated \u2014 wait for it to "
                                     "finish, then look at the bill again";

// The flow mirrors IRN generation: settings, payload and claim under the lock, then the provider
// call without it, then the outcome stored with the claim released. There is no takeover of an
// earlier e-way bill. So a request that may have arrived tells the user to check the portal rather
// than retry.
Result<Json> ewb_generate(Ctx& ctx, GenerateEwbInput input) {
    EwbAttempt attempt;
    attempt.user_id = current_session_user_id(ctx.auth);
    EInvoiceConfig cfg;
    // Released with the outcome kept, or on any other way out.
    std::optional<GenerationClaim> claim;
    {
        DbLock db = lock_db(ctx.db);
        TRY_ASSIGN(cfg, require_complete_gsp_config(db.conn,
                                                    "GSP not configured. Open Settings → E-invoice first (e-way bill "
                                                    "reuses the same credentials).",
                                                    "GSP config incomplete (token, endpoint or GSTIN missing)."));
        TRY_ASSIGN(GspDoc doc, build_eway_bill_payload(db.conn, input, cfg.gstin));
        // The record keeps the vehicle number as sent (spaces and dashes dropped).
        if (input.vehicle_no && !doc["vehicleNo"].get<std::string>().empty())
            input.vehicle_no = doc["vehicleNo"].get<std::string>();
        attempt.request_json = compact_json(doc);
        // Refuses when the bill already has an active e-way bill; otherwise it yields the bill
        // number for the claim.
        auto check = [&](sqlite3* conn) {
            return unregistered_bill_no(conn, find_active_eway_bill, input.bill_id,
                                        "An e-way bill is already active for this bill");
        };
        TRY_ASSIGN(GenerationClaimed claimed,
                   claim_generation(db.conn, kEwbGeneration, input.bill_id, kEwbInFlight, check));
        attempt.bill_no = std::move(claimed.bill_no);
        claim.emplace(ctx.db, kEwbGeneration, input.bill_id, std::move(claimed.claimed_at));
    }
    TRY_ASSIGN(GspOutcome out, gsp_post(cfg, "EWayBill/GenerateEWayBill", attempt.request_json));
    if (out.transport_failure) {
        std::string message = net::sentence_case(*out.transport_failure);
        if (out.may_have_arrived)
            message += ". The e-way bill may have been generated: check the e-way bill portal before generating "
                       "it again.";
        return validation(message);
    }
    // Stores a FAILED attempt with the error and reply and releases the claim under one lock. A
    // failure to store is ignored, so the provider's answer still reaches the caller.
    auto record_failure = [&](std::string error, std::string reply) {
        attempt.status = "FAILED";
        attempt.error_message = std::move(error);
        attempt.response_json = std::move(reply);
        DbLock db = lock_db(ctx.db);
        (void)insert_eway_bill_record(db.conn, input, attempt);
        claim->release(db.conn);
    };
    if (!out.success()) {
        std::string message = net::sentence_case(gsp_refusal_words(out));
        // For a refusal, the raw body is kept, since it may not parse.
        record_failure(message, out.body);
        return validation(message);
    }
    // An unparseable success reply returns the parse error, and no attempt is stored.
    TRY_ASSIGN(Json parsed, parse_gsp_reply(out.body));
    auto reply = &parsed;
    std::string reply_text = compact_json(*reply);
    const Json& result = gsp_result_object(*reply);
    // The number is read from either key name; without one, nothing was generated.
    attempt.ewb_no = gsp_text_value(gsp_field(result, "ewayBillNo", "EwbNo"));
    if (!attempt.ewb_no) {
        std::string errors = collect_gsp_errors(*reply);
        if (errors.empty()) errors = "its reply has no e-way bill number";
        record_failure(errors, reply_text);
        return validation("The GST provider did not generate the e-way bill: " + errors);
    }
    attempt.status = "GENERATED";
    attempt.ewb_date = gsp_text(gsp_field(result, "ewayBillDate", "EwbDt"));
    attempt.ewb_valid_till = gsp_text(gsp_field(result, "validUpto", "EwbValidTill"));
    attempt.response_json = std::move(reply_text);
    DbLock db = lock_db(ctx.db);
    // The claim is released before an insert failure is returned, so the bill is freed either way.
    auto rec = insert_eway_bill_record(db.conn, input, attempt);
    claim->release(db.conn);
    if (!rec.ok()) return rec.error();
    return Json{{"record", eway_bill_record_json(*rec)}};
}

// The bill's active e-way bill, read under the lock with the settings.
Result<std::pair<EInvoiceConfig, ActiveRecord>> active_eway_bill(Ctx& ctx, const std::string& bill_id,
                                                              const char* none_message) {
    // Both reads share one lock. The pair is returned so the caller can make the provider call
    // with the lock released.
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(EInvoiceConfig cfg, require_gsp_config(db.conn, kNotConfigured));
    TRY_ASSIGN(ActiveRecord ewb,
               require_active_record(db.conn, find_active_eway_bill, bill_id, none_message, "record has no EWB no."));
    return std::make_pair(std::move(cfg), std::move(ewb));
}

Result<Json> ewb_cancel(Ctx& ctx, CancelEwbInput input) {
    TRY_ASSIGN(auto active, active_eway_bill(ctx, input.bill_id, "No active e-way bill to cancel for this bill"));
    auto& [cfg, ewb] = active;
    // eway_cancel_body builds the request from the active number and the given reason and remarks.
    TRY_ASSIGN(GspDoc body, eway_cancel_body(*ewb.number, input.reason_code, input.remarks));
    TRY_ASSIGN(GspOutcome out,
               post_gsp_change(cfg, "EWayBill/CancelEWayBill", body, "cancelDate", "cancel_date", kGspCancelWords));
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(EwayBillRecord rec,
               cancel_bill_record(db.conn, "eway_bill_records", read_eway_bill_records, input.bill_id, ewb.id,
                                  input.reason_code, input.remarks, out.body));
    return eway_bill_record_json(rec);
}

// The vehicle number is stored as the request sent it. The reply's validity date, which may be
// absent, is stored with the compact result object, and the record is read back by id for the
// reply.
Result<Json> update_eway_bill_vehicle(Ctx& ctx, UpdateVehicleInput input) {
    TRY_ASSIGN(auto active, active_eway_bill(ctx, input.bill_id, "No active e-way bill to update for this bill"));
    auto& [cfg, ewb] = active;
    TRY_ASSIGN(GspDoc body, eway_vehicle_body(*ewb.number, input));
    input.vehicle_no = body["vehicleNo"].get<std::string>();  // stored as sent
    TRY_ASSIGN(GspOutcome out, post_gsp_change(cfg, "EWayBill/UpdateVehicleNo", body, nullptr, nullptr,
                                               kGspVehicleWords));
    // The reply is parsed here only for the new validity date.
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
    return bill_records_json(db.conn, read_eway_bill_records, eway_bill_record_json, bill_id);
}

}  // namespace

void register_eway_bill_commands(Registry& r) {
    r.add("ewb_generate", ewb_generate, key<GenerateEwbInput>("input"));
    r.add("ewb_cancel", ewb_cancel, key<CancelEwbInput>("input"));
    // The command name differs from the handler's name: ewb_update_vehicle calls
    // update_eway_bill_vehicle.
    r.add("ewb_update_vehicle", update_eway_bill_vehicle, key<UpdateVehicleInput>("input"));
    r.add("ewb_list_records", ewb_list_records, key<std::string>("billId"));
}

}  // namespace tamro
