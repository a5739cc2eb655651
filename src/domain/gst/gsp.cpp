/*
 * Shared plumbing for calls to the GST service provider: reading its configuration, building the
 * URL and headers, posting a JSON body over HTTPS, and reading replies whose fields may be
 * PascalCase or snake_case and may be wrapped in Data or data. check_gsp_confirmation combines the
 * reply helpers to decide whether a call succeeded, and collect_gsp_errors turns a failed reply
 * into one message. The record-table helpers take the table name, so one query finds a bill's
 * latest GENERATED row and one update marks a row cancelled. The rest are text checks used across
 * the GST code: PIN extraction and PIN-to-state matching, whole-number parsing, vehicle-number
 * normalisation, and document-number and IRN checks.
 */
#include "domain/gst/gsp.h"

#include <regex>

#include "db/sqlite.h"
#include "util/https.h"
#include "util/text.h"

namespace tamro {

namespace {

// Whole call limited to a minute and connection setup to half that, in milliseconds as gsp_post
// passes them.
constexpr long kCallLimitMs = 60000;
constexpr long kConnectLimitMs = 30000;

}  // namespace

// Dumps with no indentation and replaces invalid UTF-8 instead of throwing, so storing or showing
// a reply cannot fail on bad bytes.
std::string compact_json(const GspDoc& j) { return j.dump(-1, ' ', false, GspDoc::error_handler_t::replace); }
std::string compact_json(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Returns the loaded configuration, or a validation error with the caller's message when none is
// stored; load errors pass through unchanged.
Result<EInvoiceConfig> require_gsp_config(sqlite3* conn, const char* none_message) {
    TRY_ASSIGN(auto cfg, load_einvoice_config(conn));
    if (!cfg) return validation(none_message);
    return std::move(*cfg);
}

// Exactly one slash joins the parts whatever slashes each side carries, e.g. base "x/" and path
// "/y" -> "x/y".
std::string join_gsp_url(std::string_view base, std::string_view path) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out(base);
    out += '/';
    out += path;
    return out;
}

// Bearer token, JSON content type and the trimmed GSTIN.
std::vector<std::string> gsp_headers(const EInvoiceConfig& cfg) {
    return {"Authorization: Bearer " + cfg.access_token, "Content-Type: application/json",
            "gstin: " + trimmed(cfg.gstin)};
}

// A bad base URL is returned as an error before any request is made. A transport failure with no
// HTTP reply is not an error: it comes back in transport_failure with status and body left at
// their defaults. Any HTTP reply, including error statuses, fills status and body, so callers must
// check both.
Result<GspOutcome> gsp_post(const EInvoiceConfig& cfg, std::string_view path, const std::string& body) {
    TRY(check_gsp_base_url(cfg.base_url));
    net::HttpsRequest req;
    req.method = "POST";
    req.url = join_gsp_url(cfg.base_url, path);
    req.headers = gsp_headers(cfg);
    req.body = body;
    req.timeout_ms = kCallLimitMs;
    req.connect_timeout_ms = kConnectLimitMs;
    req.no_proxy = true;
    auto resp = net::https_request(req);
    GspOutcome out;
    if (!resp.ok()) {
        out.transport_failure = resp.error().detail;
        return out;
    }
    out.status = resp->status;
    out.body = std::move(resp->body);
    return out;
}

// Parse failures become internal errors carrying the parser's message rather than exceptions.
Result<Json> parse_gsp_reply(const std::string& body) {
    try {
        return Json::parse(body);
    } catch (const Json::exception& e) {
        return internal(e.what());
    }
}

// Returns the Data member, else data, when the reply is an object with one; otherwise the reply
// itself. The reference points into reply, so reply must outlive it.
const Json& gsp_result_object(const Json& reply) {
    if (reply.is_object()) {
        if (auto it = reply.find("Data"); it != reply.end()) return *it;
        if (auto it = reply.find("data"); it != reply.end()) return *it;
    }
    return reply;
}

// The PascalCase key is tried before the snake_case one; a non-object or missing key gives
// nullptr, and the pointer points into obj.
const Json* gsp_field(const Json& obj, std::string_view pascal, std::string_view snake) {
    if (!obj.is_object()) return nullptr;
    if (auto it = obj.find(pascal); it != obj.end()) return &*it;
    if (auto it = obj.find(snake); it != obj.end()) return &*it;
    return nullptr;
}

// Strings only; numbers, null and missing values give none.
std::optional<std::string> gsp_text(const Json* v) {
    if (v && v->is_string()) return v->get<std::string>();
    return std::nullopt;
}

// Also turns integer numbers into decimal text, e.g. 123456789012 -> "123456789012"; floats,
// booleans, null or a missing value give none.
std::optional<std::string> gsp_text_value(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
    if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
    return std::nullopt;
}

// Formats one ErrorDetails entry as "[code] message"; a missing or non-string code shows as ?, and
// a missing message as empty text.
std::string format_gsp_error_detail(const Json& entry) {
    const Json* code = entry.is_object() && entry.contains("ErrorCode") ? &entry["ErrorCode"] : nullptr;
    const Json* msg = entry.is_object() && entry.contains("ErrorMessage") ? &entry["ErrorMessage"] : nullptr;
    return "[" + gsp_text(code).value_or("?") + "] " + gsp_text(msg).value_or("");
}

// Prefers the ErrorDetails array, with entries joined by "; ", then a string message field, and
// otherwise a compact dump of the whole reply cut to 400. An empty ErrorDetails array gives an
// empty string.
std::string collect_gsp_errors(const Json& reply) {
    if (reply.is_object()) {
        if (auto it = reply.find("ErrorDetails"); it != reply.end() && it->is_array()) {
            std::string out;
            for (const Json& e : *it) {
                if (!out.empty()) out += "; ";
                out += format_gsp_error_detail(e);
            }
            return out;
        }
        if (auto it = reply.find("message"); it != reply.end() && it->is_string()) return it->get<std::string>();
    }
    return net::first_chars(compact_json(reply), 400);
}

// A body that is not JSON fails with the prefix and the first 400 of the body. Otherwise a call is
// confirmed only when neither the reply nor its Data/data object carries a non-empty ErrorDetails
// array. When marker is given, the result object must also hold that field, under either spelling,
// with a non-null value. Failures start with prefix and continue with collect_gsp_errors on the
// whole reply.
Status check_gsp_confirmation(const std::string& body, const char* marker, const char* snake_marker,
                              std::string_view prefix) {
    Json reply;
    try {
        reply = Json::parse(body);
    } catch (const Json::exception&) {
        return validation(std::string(prefix) + net::first_chars(body, 400));
    }
    auto has_errors = [](const Json& j) {
        if (!j.is_object()) return false;
        auto it = j.find("ErrorDetails");
        return it != j.end() && it->is_array() && !it->empty();
    };
    const Json& result = gsp_result_object(reply);
    bool confirmed = !has_errors(reply) && !has_errors(result);
    if (confirmed && marker) {
        const Json* m = gsp_field(result, marker, snake_marker);
        confirmed = m && !m->is_null();
    }
    if (!confirmed) return validation(std::string(prefix) + collect_gsp_errors(reply));
    return {};
}

// A limit of 0 means the whole body.
std::string gsp_body_excerpt(const std::string& body, size_t limit) {
    return limit == 0 ? body : net::first_chars(body, limit);
}

// Table and column names are spliced into the SQL and only bill_id is bound. Ties on created_at go
// to the row inserted last (higher rowid), and no row gives an empty optional.
Result<std::optional<ActiveRecord>> find_active_record(sqlite3* conn, const char* table, const char* number_column,
                                                       const std::string& bill_id) {
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     std::string("SELECT id, ") + number_column + " FROM " + table +
                                         " WHERE bill_id = ?1 AND status = 'GENERATED' ORDER BY created_at DESC, "
                                         "rowid DESC LIMIT 1",
                                     bill_id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<ActiveRecord>{};
    return std::optional<ActiveRecord>(ActiveRecord{s.text(0), s.opt_text(1)});
}

// The WHERE clause matches on id alone; the reply replaces response_json unless it is bound as
// null.
Status mark_record_cancelled(sqlite3* conn, const char* table, const std::string& id, const std::string& reason,
                             const std::string& remarks, const std::string& at, const std::string& reply) {
    TRY(db::execute(conn,
                    std::string("UPDATE ") + table +
                        " SET status = 'CANCELLED', cancel_reason = ?1, cancel_remarks = ?2, cancelled_at = ?3, "
                        "response_json = COALESCE(?4, response_json) WHERE id = ?5",
                    reason, remarks, at, reply, id));
    return {};
}

// Scans digit runs left to right and returns the first of exactly six digits; e.g. "No 12, 411001"
// skips 12 and returns "411001". With no such run the result is none.
std::optional<std::string> find_pin_code(std::string_view text) {
    size_t i = 0;
    auto digit = [&](size_t k) { return text[k] >= '0' && text[k] <= '9'; };
    while (i < text.size()) {
        if (!digit(i)) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && digit(i)) ++i;
        if (i - start == 6) return std::string(text.substr(start, 6));
    }
    return std::nullopt;
}

// Accepts one optional sign, then digits only; empty text, a lone sign, any other character or a
// value outside int64 gives none. The per-digit check stops before the uint64 accumulator can
// overflow. The final check allows a magnitude of INT64_MAX + 1 only when negative, so
// "-9223372036854775808" reads as INT64_MIN.
std::optional<int64_t> read_whole_number(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        if (v > (UINT64_MAX - 9) / 10) return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (negative ? v > static_cast<uint64_t>(INT64_MAX) + 1 : v > static_cast<uint64_t>(INT64_MAX))
        return std::nullopt;
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

namespace {

// First two digits of a PIN → the state codes whose post offices use them.
struct PinCircle {
    int from, to;                // first two digits, inclusive
    const char* states;          // two-digit codes run together
};
// Each entry maps an inclusive range of a PIN's first two digits to its listed state codes. The
// ranges do not overlap, so the first match found in pin_in_state is the only one.
constexpr PinCircle kPinCircles[] = {
    {11, 11, "07"},         {12, 13, "06"},         {14, 15, "03"},         {16, 16, "0304"},
    {17, 17, "02"},         {18, 19, "0138"},       {20, 28, "0905"},       {30, 34, "08"},
    {36, 39, "242526"},     {40, 44, "2730"},       {45, 48, "23"},         {49, 49, "22"},
    {50, 53, "363734"},     {56, 59, "29"},         {60, 64, "3334"},       {67, 69, "323134"},
    {70, 74, "191135"},     {75, 77, "21"},         {78, 78, "18"},         {79, 79, "12131415161718"},
    {80, 85, "1020"},
};

}  // namespace

// The PIN must be six digits not starting with 0, and the state code two characters. A state code
// found in no entry passes any PIN whose first two digits fall in some range; a listed state
// passes only when its code is in that range's list. E.g. "110001" passes with "07" and fails with
// "06", and a PIN starting 29 fails for every state because no range covers it.
bool pin_in_state(std::string_view pin, std::string_view state_code) {
    if (pin.size() != 6 || state_code.size() != 2) return false;
    for (char c : pin)
        if (c < '0' || c > '9') return false;
    if (pin[0] == '0') return false;
    bool known_state = false;
    // First pass decides whether the state is listed anywhere, before the range search.
    for (const PinCircle& c : kPinCircles)
        for (std::string_view s = c.states; s.size() >= 2; s.remove_prefix(2))
            if (s.substr(0, 2) == state_code) known_state = true;
    const int head = (pin[0] - '0') * 10 + (pin[1] - '0');
    for (const PinCircle& c : kPinCircles) {
        if (head < c.from || head > c.to) continue;
        if (!known_state) return true;
        for (std::string_view s = c.states; s.size() >= 2; s.remove_prefix(2))
            if (s.substr(0, 2) == state_code) return true;
        return false;
    }
    return false;
}

// Drops spaces and dashes and upper-cases ASCII letters before matching; the result must be 7 to
// 15 characters and match one of the forms in full, else none.
std::optional<std::string> normalise_vehicle_no(std::string_view text) {
    std::string v;
    for (char c : text) {
        if (c == ' ' || c == '-') continue;
        v.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c);
    }
    // Compiled once on first use; since C++11 the initialisation of a static local is thread-safe.
    static const std::regex kForms(
        "[A-Z]{2}[0-9]{1,3}[A-Z]{0,3}[0-9]{4}"  // MH12AB1234, MH12A1234, MH121234, DL1CAB1234
        "|[A-Z]{3}[0-9]{4}"                     // ABC1234 (old series)
        "|[0-9]{2}BH[0-9]{4}[A-Z]{1,2}"         // 22BH1234AB
        "|TR[A-Z0-9]{5,13}"                     // temporary registration
        "|DF[A-Z0-9]{5,13}");                   // defence
    if (v.size() < 7 || v.size() > 15 || !std::regex_match(v, kForms)) return std::nullopt;
    return v;
}

// Up to 16 ASCII letters, digits, / or -, starting with a letter or a non-zero digit; e.g.
// "INV/24-001" passes, while "0123" and "A B" fail.
Status check_gst_document_no(std::string_view number) {
    auto alnum = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    bool ok = !number.empty() && number.size() <= 16 && alnum(number[0]) && number[0] != '0';
    for (char c : number)
        if (!alnum(c) && c != '/' && c != '-') ok = false;
    if (!ok)
        return validation("Bill number " + std::string(number) +
                          " cannot go to the GST system: it takes up to 16 letters, digits, / or -, not starting "
                          "with 0");
    return {};
}

// Exactly 64 hex digits, in either case.
bool is_irn(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Deleted bills, non-SALE types and any status other than POSTED all get the same message.
Status check_registrable_bill(std::string_view bill_type, std::string_view status, bool deleted) {
    if (deleted || bill_type != "SALE" || status != "POSTED")
        return validation("Only a posted sale bill can be registered");
    return {};
}

}  // namespace tamro
