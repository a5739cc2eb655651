// Calls to the GST service provider: one HTTPS POST of compact JSON to the
// stored base URL plus a path, three headers, and a reply sorted into
// transport failure, success (2xx) or refusal (any other status, 3xx
// included: redirects are never followed). Shared by the e-invoice and
// e-way bill operations, which word their own messages on top.
#pragma once

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/gst/einvoice_config.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

// Request documents: objects whose keys come out in ascending byte order,
// whatever order they were added in.
using GspDoc = nlohmann::json;

// Compact text (no blanks or line breaks); bytes that are not UTF-8 become
// U+FFFD rather than failing the write.
std::string compact_json(const GspDoc& j);
std::string compact_json(const Json& j);

// The stored settings; none is Validation `none_message`.
Result<EInvoiceConfig> require_gsp_config(sqlite3* conn, const char* none_message);

// Every trailing "/" of base, one "/", then path without its leading "/"s.
// Nothing else is touched.
std::string join_gsp_url(std::string_view base, std::string_view path);

// "Authorization: Bearer <token as stored>", "Content-Type:
// application/json", "gstin: <gstin trimmed>", in that order.
std::vector<std::string> gsp_headers(const EInvoiceConfig& cfg);

struct GspOutcome {
    std::optional<std::string> transport_failure;  // no answer: what happened, in words
    bool may_have_arrived = false;                 // the failure came after the request may have been taken
    long status = 0;
    std::string body;        // empty when it could not be kept as text
    long retry_after_s = 0;  // how long the provider asks to be left alone (Retry-After); 0: not said
    bool success() const { return !transport_failure && status >= 200 && status <= 299; }
};

// One call: a fresh client, 30 s to connect and 60 s in all, no proxy, no
// cookies, no retry, no redirect, the peer verified against the trust
// store. The base URL must be https (checked before anything is sent). The
// header values cannot hold line breaks: the settings loader refuses them.
Result<GspOutcome> gsp_post(const EInvoiceConfig& cfg, std::string_view path, const std::string& body);
// The same call as a GET without a body; `path` may carry a query whose
// values went through net::encode_path_segment.
Result<GspOutcome> gsp_get(const EInvoiceConfig& cfg, std::string_view path);

// A success body read as JSON; keeps the provider's key order. A body that
// is not JSON is Validation in words (never the parser's text).
Result<Json> parse_gsp_reply(const std::string& body);

// A refusal (no 2xx) in words, beginning in small letters: too many
// requests (429) with the wait the provider asks for, the provider's error
// entries or decoded e-way bill error codes when its body is JSON, else what
// the status means (the token refused, the provider failing).
// Never the body's markup.
std::string gsp_refusal_words(const GspOutcome& out);

// The e-way bill system's error codes ("702" or "702,312") in words, each
// with its code kept: "error 702: ...".
std::string ewb_error_words(std::string_view codes);

// The duplicate answer of an invoice already registered (error 2150): the
// IRN and acknowledgement the provider gives with it.
struct DuplicateIrn {
    std::string irn;
    std::optional<std::string> ack_no, ack_dt;
};
// Whether the reply says "Duplicate IRN" (2150); the registered IRN when it
// also carries it (InfoDtls).
bool is_duplicate_irn_reply(const Json& reply);
std::optional<DuplicateIrn> duplicate_irn_details(const Json& reply);

// The result object: the reply's "Data" member, else "data", else the whole
// reply. A reply that is not an object has no members.
const Json& gsp_result_object(const Json& reply);

// The member `pascal` if present, else `snake`, else null; the first name
// present wins whatever its type.
const Json* gsp_field(const Json& obj, std::string_view pascal, std::string_view snake);

// Text only from a JSON string.
std::optional<std::string> gsp_text(const Json* v);
// Text from a JSON string, or the decimal text of a JSON integer.
std::optional<std::string> gsp_text_value(const Json* v);

// "[code] message" of one "ErrorDetails" entry: the code only when it is
// text ("?" otherwise), the message only when it is text.
std::string format_gsp_error_detail(const Json& entry);

// "[code] message" per "ErrorDetails" entry joined with "; "; else the
// e-way bill system's error codes in words (ewb_error_words); else the
// reply's text "message"; else "" (never the reply's raw text).
std::string collect_gsp_errors(const Json& reply);

// A success reply that confirms a change at the provider: JSON, no
// "ErrorDetails" entry in the reply or its result object, and, when a
// marker is named (PascalCase, then snake_case), the marker present and not
// null in the result object. Else Validation `prefix` followed by
// collect_gsp_errors, or words for a body that is not JSON or says nothing.
Status check_gsp_confirmation(const std::string& body, const char* marker, const char* snake_marker,
                              std::string_view prefix);

// The body of a refusal as the messages quote it, at most `limit`
// characters (0: all).
std::string gsp_body_excerpt(const std::string& body, size_t limit);

// ---- the records of provider attempts (einvoice_records, eway_bill_records) ---

// The bill's latest GENERATED row of `table`: its id and its document
// number column (which may be null).
struct ActiveRecord {
    std::string id;
    std::optional<std::string> number;
};
Result<std::optional<ActiveRecord>> find_active_record(sqlite3* conn, const char* table, const char* number_column,
                                                       const std::string& bill_id);

// GENERATED -> CANCELLED with the reason, remarks, time and the
// provider's reply, which replaces the stored one.
Status mark_record_cancelled(sqlite3* conn, const char* table, const std::string& id, const std::string& reason,
                             const std::string& remarks, const std::string& at, const std::string& reply);

// The record of `list` with that id; else Internal `message`.
template <class R>
Result<R> pick_record_by_id(const std::vector<R>& list, const std::string& id, const char* message) {
    for (const R& r : list)
        if (r.id == id) return r;
    return internal(message);
}

// ---- what the e-invoice and e-way bill documents share ----------------------

// The first maximal run of ASCII digits that is exactly six long (a
// telephone number's ten digits are not a PIN).
std::optional<std::string> find_pin_code(std::string_view text);

// An optional sign then digits only, within 64 bits; else none.
std::optional<int64_t> read_whole_number(std::string_view text);

// Whether a six-digit PIN can lie in the state of a two-digit GST state
// code, from the postal circles' first two digits. A state code outside the
// table (97 other territory, 96 foreign) is not checked; a PIN whose first
// digits belong to no circle fails.
bool pin_in_state(std::string_view pin, std::string_view state_code);

// A vehicle number as the e-way bill system accepts it: spaces and dashes
// dropped, upper case, then MH12AB1234 / MH12A1234 / MH121234 / ABC1234,
// the BH series (22BH1234AB) or a temporary TR… number of 7 to 15
// characters. None when it is none of those.
std::optional<std::string> normalise_vehicle_no(std::string_view text);

// A bill or note number as GST takes it: at most 16 characters, letters,
// digits, "/" and "-", beginning with a letter or 1–9. Else Validation
// naming the number (numbers made before the short year form are 17 long).
Status check_gst_document_no(std::string_view number);

// 64 hexadecimal digits: the form of an invoice reference number.
bool is_irn(std::string_view text);

// Only a live, posted sale bill goes to the provider: a cancelled bill or a
// return registered as an invoice would misstate the store's supplies.
Status check_registrable_bill(std::string_view bill_type, std::string_view status, bool deleted);

}  // namespace tamro
