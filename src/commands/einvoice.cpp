// E-invoice: the provider's connection settings, and the IRN of a bill:
// preview, generation, cancellation and the list of attempts. The lock is
// held while the database is read or written, never during the provider
// call; a generation is claimed in the store before it is sent, so that no
// other call or process sends a second one for the bill meanwhile.
#include "commands/all.h"
#include "domain/gst/einvoice.h"
#include "domain/gst/einvoice_config.h"
#include "domain/gst/gsp.h"
#include "domain/gst/gsp_bill.h"
#include "util/https.h"
#include "util/text.h"

namespace tamro {

namespace {

// Input of einvoice_cancel_irn; fields() maps each request key to its member. The reason code and
// remarks are checked in einvoice_cancel_irn, not here.
struct CancelIrnInput {
    std::string bill_id;
    std::string reason_code;
    std::string remarks;

    static constexpr const char* kName = "CancelIrnInput";
    static auto fields() {
        return std::make_tuple(field("bill_id", &CancelIrnInput::bill_id),
                               field("reason_code", &CancelIrnInput::reason_code),
                               field("remarks", &CancelIrnInput::remarks));
    }
};

Result<Json> einvoice_status(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(auto cfg, load_einvoice_config(db.conn));
    return einvoice_status_json(cfg);
}

// The settings are checked before the lock is taken. Every save stores the settings as not
// verified, even a save that changes only the endpoint. The reply is built from the row read back,
// not from the input, so it shows what was stored.
Result<Json> einvoice_save_config(Ctx& ctx, EInvoiceConfig input) {
    TRY(check_einvoice_settings(input));
    DbLock db = lock_db(ctx.db);
    // A blank token keeps the stored one, so the other fields can be
    // changed without typing it again.
    if (is_blank(input.access_token)) {
        TRY_ASSIGN(auto stored, load_einvoice_config(db.conn));
        if (stored) input.access_token = std::move(stored->access_token);
    }
    input.verified = false;
    TRY(store_einvoice_config(db.conn, input));
    TRY_ASSIGN(auto back, load_einvoice_config(db.conn));
    return einvoice_status_json(back);
}

Status einvoice_clear_config(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return clear_einvoice_config(db.conn);
}

// A configured endpoint is trimmed and used; a missing or blank one gives the fallback. For
// example, " Invoice/Gen " gives "Invoice/Gen", and "" gives "Invoice/Generate".
std::string endpoint_or(const std::optional<std::string>& endpoint, const char* fallback) {
    return endpoint && !is_blank(*endpoint) ? trimmed(*endpoint) : std::string(fallback);
}

// Builds the same payload that generation sends but sends nothing. The compact text is parsed
// back, so the reply carries the payload as an object.
Result<Json> einvoice_preview_payload(Ctx& ctx, std::string bill_id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(EInvoiceConfig cfg, require_gsp_config(db.conn, "E-invoice not configured"));
    TRY_ASSIGN(GspDoc doc, build_irn_payload(db.conn, bill_id, cfg.gstin));
    return Json::parse(compact_json(doc));
}

// kIrnActive refuses a bill whose active IRN already has its QR code; kIrnInFlight is passed to
// claim_generation for a bill another generation holds.
constexpr const char* kIrnActive = "An IRN is already registered for this bill";
constexpr const char* kIrnInFlight =
    "An IRN for this bill is already being generated \u2014 wait for it to finish, then look at the bill again";

// A FAILED attempt is kept for the record; a failure to keep it does not
// hide the provider's answer. The claim goes with it.
void record_failed_irn(Ctx& ctx, GenerationClaim& claim, EInvoiceAttempt attempt, const std::string& message) {
    attempt.status = "FAILED";
    attempt.irn.reset();
    attempt.error_message = message;
    DbLock db = lock_db(ctx.db);
    (void)insert_einvoice_record(db.conn, attempt);
    // The release happens under the same lock as the insert, so the bill cannot be claimed again
    // before the failed attempt is written.
    claim.release(db.conn);
}

// The IRN the provider registered for the document of `request_json`, read
// back by the document's type, number and date; none when it cannot say.
struct GspFetchedIrn {
    DuplicateIrn registered;
    std::optional<std::string> signed_qr_code, signed_invoice;
    // The look-up's whole reply in compact form, kept as the attempt's response when this answer
    // is used.
    std::string reply;
    bool cancelled = false;  // the portal gives it as cancelled ("CNL")
};
std::optional<GspFetchedIrn> fetch_registered_irn(const EInvoiceConfig& cfg, const std::string& request_json) {
    // With exceptions off, bad text parses to a discarded value, which is not an object. A
    // malformed request therefore gives no look-up.
    Json request = Json::parse(request_json, nullptr, false);
    const Json* doc = request.is_object() ? gsp_field(request, "DocDtls", "doc_dtls") : nullptr;
    std::optional<std::string> no = doc ? gsp_text(gsp_field(*doc, "No", "no")) : std::nullopt;
    std::optional<std::string> date = doc ? gsp_text(gsp_field(*doc, "Dt", "dt")) : std::nullopt;
    // Without both the document number and the date there is nothing to look up by, so no request
    // is sent.
    if (!no || !date) return std::nullopt;
    // The number and date are encoded as path segments, so characters in them cannot change the
    // query.
    auto out = gsp_get(cfg, "Invoice/irnbydocdetails?doctype=INV&docnum=" + net::encode_path_segment(*no) +
                                "&docdate=" + net::encode_path_segment(*date));
    // A transport error, a failed status or an unparseable reply each give none rather than an
    // error, so the callers fall back to what they already have.
    if (!out.ok() || !out->success()) return std::nullopt;
    auto reply = parse_gsp_reply(out->body);
    if (!reply.ok()) return std::nullopt;
    const Json& result = gsp_result_object(*reply);
    std::optional<std::string> irn = gsp_text(gsp_field(result, "Irn", "irn"));
    if (!irn || !is_irn(*irn)) return std::nullopt;
    std::optional<std::string> qr = gsp_text(gsp_field(result, "SignedQRCode", "signed_qr_code"));
    // A blank QR code counts as none, so callers treat it as still missing.
    if (qr && is_blank(*qr)) qr.reset();
    std::optional<std::string> status = gsp_text(gsp_field(result, "Status", "status"));
    return GspFetchedIrn{DuplicateIrn{*irn, gsp_text_value(gsp_field(result, "AckNo", "ack_no")),
                                      gsp_text(gsp_field(result, "AckDt", "ack_dt"))},
                         std::move(qr), gsp_text(gsp_field(result, "SignedInvoice", "signed_invoice")),
                         compact_json(*reply), status && ascii_upper(trimmed(*status)) == "CNL"};
}

// IRNs are compared case-insensitively in ASCII: "ab12" and "AB12" match.
bool same_irn(std::string_view a, std::string_view b) { return ascii_upper(a) == ascii_upper(b); }

// The portal answers a cancelled IRN for its invoice number ever after; it
// is no registration of this bill.
std::string cancelled_irn_words(const std::string& bill_no) {
    return "The e-invoice portal gives no new IRN for invoice number " + bill_no +
           " once its IRN was cancelled \u2014 to register this sale, cancel the bill and bill it again";
}

// The same for an IRN cancelled on the portal itself, not through here.
std::string portal_cancelled_irn_words(const std::string& bill_no) {
    return "The IRN of invoice number " + bill_no +
           " was cancelled on the e-invoice portal, and the portal gives no new IRN for that invoice number \u2014 "
           "to register this sale, cancel the bill and bill it again";
}

// A registered IRN whose signed QR code is still missing (taken over from
// a duplicate answer when the look-up failed): the look-up again, and the
// record completed.
Result<Json> fetch_missing_qr(Ctx& ctx, const EInvoiceConfig& cfg, GenerationClaim& claim, const std::string& bill_id,
                              const ActiveRecord& active, const std::string& request_json) {
    std::optional<GspFetchedIrn> found = fetch_registered_irn(cfg, request_json);
    // The record is marked only when the portal's cancelled IRN is the one this record holds.
    if (found && found->cancelled && same_irn(found->registered.irn, *active.number)) {
        // Cancelled on the portal since it was taken over: no longer live.
        DbLock db = lock_db(ctx.db);
        // The outcome of the write is checked only after the claim is released, so a failed write
        // still frees the bill.
        Status kept = mark_irn_cancelled_on_portal(db.conn, active.id, found->reply);
        claim.release(db.conn);
        TRY(kept);
        TRY_ASSIGN(std::string bill_no, gst_bill_no(db.conn, bill_id));
        return validation(portal_cancelled_irn_words(bill_no));
    }
    // A failed look-up, a missing QR code or a different IRN leaves the record untouched, so a
    // later Generate IRN tries the look-up again.
    if (!found || !found->signed_qr_code || !same_irn(found->registered.irn, *active.number))
        return validation("IRN " + *active.number +
                          " is registered for this bill, but the GST provider did not give its signed QR code "
                          "this time \u2014 press Generate IRN again in a while to fetch it");
    DbLock db = lock_db(ctx.db);
    Status kept = complete_einvoice_record(db.conn, active.id,
                                           EInvoiceCompletion{found->registered.ack_no, found->registered.ack_dt,
                                                              found->signed_qr_code, found->signed_invoice});
    claim.release(db.conn);
    TRY(kept);
    TRY_ASSIGN(auto list, read_einvoice_records(db.conn, bill_id));
    // The record is read back by its id, so the reply shows the stored state after completion.
    TRY_ASSIGN(EInvoiceRecord rec, pick_record_by_id(list, active.id, "record vanished after its QR code was kept"));
    return Json{{"record", einvoice_record_json(rec)}};
}

// Generation runs in order: under the lock, it checks the settings, builds the payload and claims
// the bill. With the lock released, it calls the provider. It then stores the outcome and releases
// the claim under the lock. A transport failure stores nothing. A duplicate answer takes over the
// IRN already registered. A refusal or an unusable IRN stores a FAILED attempt; anything else
// stores GENERATED.
Result<Json> einvoice_generate_irn(Ctx& ctx, std::string bill_id) {
    EInvoiceAttempt attempt;
    attempt.bill_id = bill_id;
    attempt.user_id = current_session_user_id(ctx.auth);
    EInvoiceConfig cfg;
    // An IRN registered before whose signed QR code is still to be fetched.
    std::optional<ActiveRecord> without_qr;
    std::optional<GenerationClaim> claim;
    {
        DbLock db = lock_db(ctx.db);
        // The first message is for missing settings, the second for incomplete ones.
        TRY_ASSIGN(cfg, require_complete_gsp_config(db.conn,
                                                    "E-invoice not configured. Open Settings → E-invoice first.",
                                                    "E-invoice config incomplete (token, endpoint or GSTIN missing)."));
        TRY_ASSIGN(GspDoc doc, build_irn_payload(db.conn, bill_id, cfg.gstin));
        attempt.request_json = compact_json(doc);
        // Run by claim_generation on its connection; its result is the bill number. An active IRN
        // that has its QR code, or has no number, is refused. One with a number but no QR code is
        // kept in without_qr, so this call becomes a QR fetch instead of a new request.
        auto check = [&](sqlite3* conn) -> Result<std::string> {
            TRY_ASSIGN(auto active, find_active_irn(conn, bill_id));
            if (active) {
                TRY_ASSIGN(bool lacks_qr, einvoice_lacks_qr(conn, active->id));
                if (!lacks_qr || !active->number) return validation(kIrnActive);
                without_qr = *active;
            }
            return gst_bill_no(conn, bill_id);
        };
        // claimed carries the bill number and the claim time; the claim time lets the
        // GenerationClaim release this same claim after the lock is gone.
        TRY_ASSIGN(GenerationClaimed claimed, claim_generation(db.conn, kIrnGeneration, bill_id, kIrnInFlight, check));
        attempt.bill_no = std::move(claimed.bill_no);
        claim.emplace(ctx.db, kIrnGeneration, bill_id, std::move(claimed.claimed_at));
    }
    // An IRN recorded without its QR code is completed by the look-up and is never posted again.
    if (without_qr) return fetch_missing_qr(ctx, cfg, *claim, bill_id, *without_qr, attempt.request_json);
    TRY_ASSIGN(GspOutcome out,
               gsp_post(cfg, endpoint_or(cfg.endpoint_generate, "Invoice/Generate"), attempt.request_json));
    // A transport failure stores no attempt. When the request may have arrived, the message says a
    // retry is harmless, because a duplicate answer is taken over below.
    if (out.transport_failure) {
        std::string message = net::sentence_case(*out.transport_failure);
        if (out.may_have_arrived)
            message += ". The invoice may already be registered: generating it again is safe \u2014 an IRN already "
                       "registered is taken over, not made twice.";
        return validation(message);
    }
    auto reply = parse_gsp_reply(out.body);
    // When the body does not parse, the raw body is kept as the response.
    attempt.response_json = reply.ok() ? compact_json(*reply) : out.body;
    // Inserts the attempt and releases the claim under one lock. The release happens whether or
    // not the insert succeeded, and the insert's result is returned.
    auto keep = [&]() -> Result<EInvoiceRecord> {
        DbLock db = lock_db(ctx.db);
        auto rec = insert_einvoice_record(db.conn, attempt);
        claim->release(db.conn);
        return rec;
    };
    // Registered before (an earlier request whose answer never came): the
    // provider's duplicate answer names the IRN, or the look-up by the
    // document finds it; the look-up also gives its signed QR code and
    // invoice.
    if (reply.ok() && is_duplicate_irn_reply(*reply)) {
        std::optional<DuplicateIrn> named = duplicate_irn_details(*reply);
        // The lock is taken only for this query, since it falls between provider calls.
        auto cancelled_here = [&](const std::string& irn) -> Result<bool> {
            DbLock db = lock_db(ctx.db);
            return irn_cancelled_here(db.conn, irn);
        };
        auto refuse_cancelled = [&]() -> Result<Json> {
            std::string message = cancelled_irn_words(attempt.bill_no);
            record_failed_irn(ctx, *claim, attempt, message);
            return validation(message);
        };
        // An IRN the duplicate answer names, if it was cancelled through here, is refused before
        // any look-up is sent.
        if (named) {
            TRY_ASSIGN(bool cancelled, cancelled_here(named->irn));
            if (cancelled) return refuse_cancelled();
        }
        // The look-up runs even when the IRN is named, because only the look-up gives the signed
        // QR code and the signed invoice.
        std::optional<GspFetchedIrn> found = fetch_registered_irn(cfg, attempt.request_json);
        // If the look-up finds a different IRN from the one named, the look-up is dropped and the
        // named IRN wins.
        if (found && named && !same_irn(found->registered.irn, named->irn)) found.reset();
        if (!named && !found) {
            std::string message =
                "The GST provider says this invoice is already registered (error 2150, Duplicate IRN) but did not "
                "give its IRN, nor find it by the invoice number \u2014 look the IRN up on the e-invoice portal";
            record_failed_irn(ctx, *claim, std::move(attempt), message);
            return validation(message);
        }
        // Here only the look-up knows the IRN, so its local cancellation is checked now.
        if (!named) {
            TRY_ASSIGN(bool cancelled, cancelled_here(found->registered.irn));
            if (cancelled) return refuse_cancelled();
        }
        // Cancelled on the portal: no registration of this bill either. The
        // attempt keeps the look-up's reply, which names the IRN.
        if (found && found->cancelled) {
            std::string message = portal_cancelled_irn_words(attempt.bill_no);
            attempt.response_json = found->reply;
            record_failed_irn(ctx, *claim, attempt, message);
            return validation(message);
        }
        // The named details come first. The look-up only fills a missing acknowledgement number or
        // date, and it supplies the QR code, the signed invoice and the stored reply.
        const DuplicateIrn& d = named ? *named : found->registered;
        attempt.status = "GENERATED";
        attempt.irn = d.irn;
        attempt.ack_no = d.ack_no;
        attempt.ack_dt = d.ack_dt;
        if (found) {
            if (!attempt.ack_no) attempt.ack_no = found->registered.ack_no;
            if (!attempt.ack_dt) attempt.ack_dt = found->registered.ack_dt;
            attempt.signed_qr_code = found->signed_qr_code;
            attempt.signed_invoice = found->signed_invoice;
            attempt.response_json = found->reply;
        }
        TRY_ASSIGN(EInvoiceRecord rec, keep());
        Json done{{"record", einvoice_record_json(rec)}};
        // A takeover without a QR code is stored as GENERATED. The next Generate IRN finds it
        // through einvoice_lacks_qr and goes to fetch_missing_qr.
        if (!rec.signed_qr_code)
            done["notice"] = "The IRN registered earlier for this bill was taken over, but the GST provider did not "
                             "give its signed QR code \u2014 the printed invoice lacks it until it is fetched: press "
                             "Generate IRN again in a while";
        return done;
    }
    // A refusal is stored as a FAILED attempt with the provider's words, and the same words are
    // returned.
    if (!out.success()) {
        std::string message = net::sentence_case(gsp_refusal_words(out));
        record_failed_irn(ctx, *claim, std::move(attempt), message);
        return validation(message);
    }
    // A success status whose body does not parse returns the parse error and stores no attempt.
    if (!reply.ok()) return reply.error();
    const Json& result = gsp_result_object(*reply);
    attempt.irn = gsp_text(gsp_field(result, "Irn", "irn"));
    // An empty or malformed IRN is no registration: stored GENERATED it
    // would block every retry and the bill's cancellation.
    if (!attempt.irn || !is_irn(*attempt.irn)) {
        std::string errors = collect_gsp_errors(*reply);
        // The bad IRN is quoted as an excerpt of at most 80 characters.
        if (attempt.irn)
            errors = "the IRN in the reply (\"" + gsp_body_excerpt(*attempt.irn, 80) +
                     "\") is not 64 hexadecimal characters";
        else if (errors.empty())
            errors = "its reply has no IRN";
        attempt.irn.reset();
        attempt.status = "FAILED";
        attempt.error_message = errors;
        // Unlike record_failed_irn, a failure to store this attempt is returned as the error.
        TRY(keep());
        return validation("The GST provider did not register the invoice: " + errors);
    }
    attempt.status = "GENERATED";
    attempt.ack_no = gsp_text_value(gsp_field(result, "AckNo", "ack_no"));
    attempt.ack_dt = gsp_text(gsp_field(result, "AckDt", "ack_dt"));
    attempt.signed_qr_code = gsp_text(gsp_field(result, "SignedQRCode", "signed_qr_code"));
    attempt.signed_invoice = gsp_text(gsp_field(result, "SignedInvoice", "signed_invoice"));
    TRY_ASSIGN(EInvoiceRecord rec, keep());
    return Json{{"record", einvoice_record_json(rec)}};
}

// The input is checked before the lock is taken: the trimmed reason must be "1" to "4", and the
// remarks must be non-blank and at most 100 characters as char_count counts them. The settings and
// the active IRN are read under the lock, the provider is called without it, and the cancellation
// is written under a new lock.
Result<Json> einvoice_cancel_irn(Ctx& ctx, CancelIrnInput input) {
    const std::string reason = trimmed(input.reason_code);
    if (reason != "1" && reason != "2" && reason != "3" && reason != "4")
        return validation("Cancel reason must be 1 (duplicate), 2 (data entry mistake), 3 (order cancelled) or 4 "
                          "(others)");
    // For example, remarks of "   " or of 101 characters are refused.
    if (is_blank(input.remarks) || char_count(input.remarks) > 100)
        return validation("Cancel remarks: 1 to 100 characters");
    EInvoiceConfig cfg;
    ActiveRecord active;
    {
        DbLock db = lock_db(ctx.db);
        TRY_ASSIGN(cfg, require_gsp_config(db.conn, "E-invoice not configured"));
        TRY_ASSIGN(active, require_active_record(db.conn, find_active_irn, input.bill_id,
                                                 "No active IRN to cancel for this bill", "record has no IRN"));
    }
    GspDoc body{{"CnlRem", input.remarks}, {"CnlRsn", reason}, {"Irn", *active.number}};
    TRY_ASSIGN(GspOutcome out, post_gsp_change(cfg, endpoint_or(cfg.endpoint_cancel, "Invoice/Cancel"), body,
                                               "CancelDate", "cancel_date", kGspCancelWords));
    DbLock db = lock_db(ctx.db);
    // The cancellation is written only after post_gsp_change has returned an outcome, onto the
    // active record by its id, keeping the provider's body.
    TRY_ASSIGN(EInvoiceRecord rec, cancel_bill_record(db.conn, "einvoice_records", read_einvoice_records, input.bill_id,
                                                      active.id, input.reason_code, input.remarks, out.body));
    return einvoice_record_json(rec);
}

Result<Json> einvoice_list_records(Ctx& ctx, std::string bill_id) {
    DbLock db = lock_db(ctx.db);
    return bill_records_json(db.conn, read_einvoice_records, einvoice_record_json, bill_id);
}

}  // namespace

// Bill ids arrive under the request key "billId"; inputs arrive under the key "input".
void register_einvoice_commands(Registry& r) {
    r.add("einvoice_status", einvoice_status);
    r.add("einvoice_save_config", einvoice_save_config, key<EInvoiceConfig>("input"));
    r.add("einvoice_clear_config", einvoice_clear_config);
    r.add("einvoice_preview_payload", einvoice_preview_payload, key<std::string>("billId"));
    r.add("einvoice_generate_irn", einvoice_generate_irn, key<std::string>("billId"));
    r.add("einvoice_cancel_irn", einvoice_cancel_irn, key<CancelIrnInput>("input"));
    r.add("einvoice_list_records", einvoice_list_records, key<std::string>("billId"));
}

}  // namespace tamro
