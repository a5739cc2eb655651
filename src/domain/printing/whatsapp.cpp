/*
 * Reads, stores and clears the WhatsApp settings as one JSON text in the settings table, and
 * reports them with the phone-number ID masked. It also tests the token against the Graph API and
 * sends template messages. The probe and the send follow the same path: check the settings
 * locally, build the address with api_url, call through call_api, then sort the answer. A 2xx
 * answer passes only if it is the service's own JSON object with no error in it. Every other
 * answer becomes readable words through failure_words, refusal_words or meta_error_hint.
 */
#include "domain/printing/whatsapp.h"

#include <cstdlib>

#include "domain/printing/settings.h"
#include "util/https.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tamro {

namespace {

// The single settings key that holds the whole config; load, store and clear all use it.
constexpr const char* kKey = "whatsapp_config_v1";
constexpr const char* kApiVersion = "v17.0";
constexpr const char* kBadCredentials = "WhatsApp access token or phone-number ID contains invalid characters";

Json config_json(const WhatsAppConfig& c) {
    return Json{{"access_token", c.access_token},
                {"phone_number_id", c.phone_number_id},
                {"waba_id", c.waba_id},
                {"sender_label", c.sender_label},
                {"verified", c.verified}};
}

// The answer's body as text, empty when it is not well-formed UTF-8.
std::string body_text(const std::string& body) { return is_utf8(body) ? body : std::string(); }

// The API address of a path below the version, e.g. "/me".
Result<std::string> api_url(const std::string& path) {
    std::string base = "https://graph.facebook.com";
    // The test variable takes effect only when it is set and not empty; an empty value keeps the
    // real host.
    if (const char* test = std::getenv("TAMRO_TEST_WHATSAPP_BASE"); test && *test) base = test;
    auto url = net::build_https_url(base, std::string("/") + kApiVersion + path);
    // A base address the net helper refuses becomes a validation error carrying the helper's own
    // detail.
    if (!url.ok()) return validation("Could not reach Meta Graph API: " + url.error().detail);
    return url;
}

// Declared ahead because call_api's neighbours and token_refused use it, while its definition sits
// in the later anonymous namespace.
std::optional<Json> service_json(std::string_view body);

// The service's answer. No answer is a refusal in words; for a request
// that may have reached the service before the exchange broke off,
// `may_have_arrived` is appended to them.
Result<net::HttpsResponse> call_api(net::HttpsRequest req, std::string_view may_have_arrived = {}) {
    req.peer = "the WhatsApp service";
    // https_request fills `code` even on failure, and request_may_have_arrived reads it to tell
    // whether the request could have left.
    int code = 0;
    auto resp = net::https_request(req, &code);
    if (!resp.ok()) {
        std::string words = net::sentence_case(resp.error().detail);
        // The warning is added only when the caller passed one, and only for a failure after the
        // request may have gone out; the probe passes none.
        if (!may_have_arrived.empty() && net::request_may_have_arrived(code))
            words += ". " + std::string(may_have_arrived);
        return validation(std::move(words));
    }
    return resp;
}

constexpr const char* kMayHaveBeenSent = "The message may have been sent: check on the phone before sending it again.";
constexpr const char* kNoMessageId =
    "The WhatsApp service did not confirm the message: its reply carries no message id.";

// Whether the answer says the access token itself is no good (expired,
// revoked, wrong): a 401, or the service's error code 190.
bool token_refused(long status, const std::string& body) {
    // A 401 settles it without reading the body.
    if (status == 401) return true;
    std::optional<Json> j = service_json(body_text(body));
    if (!j || !j->contains("error") || !(*j)["error"].is_object()) return false;
    const Json& e = (*j)["error"];
    auto it = e.find("code");
    return it != e.end() && it->is_number_integer() && it->get<int64_t>() == 190;
}

}  // namespace

Result<std::optional<WhatsAppConfig>> load_whatsapp_config(sqlite3* conn) {
    std::optional<std::string> text = read_setting(conn, kKey);
    // No stored setting is not an error: it gives an empty optional, which reports as not
    // configured.
    if (!text) return std::optional<WhatsAppConfig>{};
    Json j;
    try {
        j = Json::parse(*text);
    } catch (const Json::parse_error& e) {
        return validation(std::string("WhatsApp config malformed: ") + e.what());
    }
    WhatsAppConfig cfg;
    // decode_value gives back a reason only when the JSON does not fit the struct.
    if (auto why = decode_value(j, cfg)) return validation("WhatsApp config malformed: " + *why);
    return std::optional<WhatsAppConfig>(std::move(cfg));
}

Status store_whatsapp_config(sqlite3* conn, const WhatsAppConfig& cfg) {
    // Stored under the same field names that decode_value reads back in load_whatsapp_config.
    return write_setting(conn, kKey, config_json(cfg).dump());
}

Result<bool> clear_whatsapp_config(sqlite3* conn) { return remove_setting(conn, kKey); }

std::string mask_phone_number_id(std::string_view id) {
    size_t n = char_count(id);
    std::string out;
    // Counts characters, not bytes. For "1234567890", n is 10 and six bullets are followed by
    // "7890". An ID of four characters or fewer is hidden entirely.
    size_t hidden = n > 4 ? n - 4 : n;
    for (size_t i = 0; i < hidden; ++i) out += "\u2022";
    // utf8_prefix_size turns the count of hidden characters into a byte offset, so a multi-byte
    // character is never split.
    if (n > 4) out += id.substr(utf8_prefix_size(id, hidden));  // the last four characters
    return out;
}

Json whatsapp_status_json(const std::optional<WhatsAppConfig>& cfg) {
    if (!cfg)
        return Json{{"configured", false}, {"verified", false}, {"phone_number_id_masked", nullptr},
                    {"sender_label", nullptr}};
    // Configured needs both the token and the ID; a stored record with either one empty reports as
    // not configured.
    return Json{{"configured", !cfg->access_token.empty() && !cfg->phone_number_id.empty()},
                {"verified", cfg->verified},
                {"phone_number_id_masked", mask_phone_number_id(cfg->phone_number_id)},
                {"sender_label", cfg->sender_label}};
}

WhatsAppConfig merge_whatsapp_config(WhatsAppConfig input, const std::optional<WhatsAppConfig>& stored) {
    if (stored) {
        // is_blank decides here, so a token of only spaces also keeps the stored one.
        if (is_blank(input.access_token)) input.access_token = stored->access_token;
        if (is_blank(input.phone_number_id)) input.phone_number_id = stored->phone_number_id;
    }
    // Any save, even one that changes nothing, must pass the probe again before it counts as
    // verified.
    input.verified = false;
    return input;
}

namespace {

// The answer as the service's JSON object, or none (a page of markup from
// a proxy or a network sign-in, a body cut short).
std::optional<Json> service_json(std::string_view body) {
    // Parsing without exceptions: bad or partial input yields a discarded value instead of
    // throwing.
    Json j = Json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

constexpr const char* kUnexpectedReply =
    "The WhatsApp service gave an unexpected reply \u2014 try again later; if it keeps happening, check the internet "
    "connection (a network sign-in page or a proxy may be answering instead)";

// A refusal in words: the service's own error when it sent one, else what
// the status means. Never the body's markup.
std::string refusal_words(long status, const std::string& body) {
    std::string text = body_text(body);
    // When the body is the service's JSON with an error member, meta_error_hint words it from the
    // code and message.
    if (auto j = service_json(text); j && j->contains("error")) return meta_error_hint(status, text);
    const std::string http = "(HTTP " + std::to_string(status) + ")";
    if (status == 401 || status == 403)
        return "The WhatsApp service rejected the access token " + http +
               " \u2014 generate a new one in Meta Business Manager and save it in Settings \u2192 WhatsApp";
    // Any 5xx other than the cases above is treated as the service being down; other statuses get
    // the unexpected-reply text.
    if (status >= 500) return "The WhatsApp service is unavailable " + http + " \u2014 try again later";
    return std::string(kUnexpectedReply) + " " + http;
}

// Whether the service's answer carries an error, whatever its status.
bool carries_error(const Json& answer) {
    auto it = answer.find("error");
    // An "error" member that is null counts as no error.
    return it != answer.end() && !it->is_null();
}

// A refusal in words, from the whole answer: too many requests says when to
// try again (from Retry-After when the service gives it, with its own
// reason), any other refusal as refusal_words.
std::string failure_words(const net::HttpsResponse& resp) {
    if (resp.status != 429) return refusal_words(resp.status, resp.body);
    std::string words = "Too many requests to the WhatsApp service (HTTP 429)";
    // Only the service's own message is quoted, cut to 300 characters; a markup page adds nothing.
    if (std::optional<Json> j = service_json(body_text(resp.body)); j && carries_error(*j)) {
        const Json& e = (*j)["error"];
        if (e.is_object())
            if (auto it = e.find("message"); it != e.end() && it->is_string() && !it->get<std::string>().empty())
                words += ": " + net::first_chars(it->get<std::string>(), 300);
    }
    // With Retry-After 30 the words end "try again in 30 seconds", with 1 "in 1 second", and with
    // none or 0 "in a few minutes".
    if (resp.retry_after_s <= 0) return words + " \u2014 try again in a few minutes";
    return words + " \u2014 try again in " + std::to_string(resp.retry_after_s) +
           (resp.retry_after_s == 1 ? " second" : " seconds");
}

}  // namespace

std::string meta_error_hint(long status, std::string_view body) {
    Json j = Json::parse(body.begin(), body.end(), nullptr, false);
    if (!j.is_discarded() && j.is_object() && j.contains("error")) {
        const Json& e = j["error"];
        int64_t code = 0;
        std::string message;
        if (e.is_object()) {
            if (auto it = e.find("code"); it != e.end()) {
                // An unsigned code above INT64_MAX is left at 0 instead of wrapping to a negative
                // number.
                if (it->is_number_unsigned()) {
                    uint64_t u = it->get<uint64_t>();
                    if (u <= static_cast<uint64_t>(INT64_MAX)) code = static_cast<int64_t>(u);
                } else if (it->is_number_integer()) {
                    code = it->get<int64_t>();
                }
            }
            if (auto it = e.find("message"); it != e.end() && it->is_string()) message = it->get<std::string>();
        } else if (e.is_string()) {
            message = e.get<std::string>();
        }
        const char* hint = "";
        switch (code) {
            case 190:
                hint = " \u2014 access token has expired or been revoked. Generate a new one in Meta Business Manager.";
                break;
            case 131026: hint = " \u2014 recipient phone number is not on WhatsApp."; break;
            case 131047:
                hint = " \u2014 you can only send template messages outside the 24-hour customer service window. Get "
                       "the template approved in Meta Business Manager.";
                break;
            case 132000:
                hint = " \u2014 template parameter mismatch. Check that body_params length matches the {{1}}, {{2}}\u2026 "
                       "placeholders in the approved template.";
                break;
            case 132001: hint = " \u2014 template name not found / not approved for this language."; break;
            default: break;
        }
        // For example, code 131026 with status 400 gives "Meta error 131026 (HTTP 400): <message>
        // — recipient phone number is not on WhatsApp."
        return "Meta error " + std::to_string(code) + " (HTTP " + std::to_string(status) + "): " + message + hint;
    }
    // A body with no error object goes to refusal_words. That function calls back here only when
    // an error is present, so the two never loop.
    return refusal_words(status, std::string(body));
}

std::string normalize_whatsapp_phone(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits.push_back(c);
    // Ten digits get "91" in front: "98765 43210" becomes "919876543210".
    if (digits.size() == 10) return "91" + digits;
    // Eleven digits with a leading 0 drop the 0 before "91" is added. Any other length, including
    // none, is returned as digits only.
    if (digits.size() == 11 && digits[0] == '0') return "91" + digits.substr(1);
    return digits;
}

std::string template_request_body(const TemplateMessageInput& in, const std::string& recipient,
                                  const std::string& language) {
    Json components = Json::array();
    // With no parameters, "components" is sent as an empty array.
    if (!in.body_params.empty()) {
        Json params = Json::array();
        for (const std::string& p : in.body_params) params.push_back(Json{{"type", "text"}, {"text", p}});
        components.push_back(Json{{"type", "body"}, {"parameters", params}});
    }
    Json body{{"messaging_product", "whatsapp"},
              {"to", recipient},
              {"type", "template"},
              {"template", Json{{"name", in.template_name},
                                {"language", Json{{"code", language}}},
                                {"components", components}}}};
    return body.dump();
}

Status whatsapp_probe(const WhatsAppConfig& cfg, bool* token_rejected) {
    // Both checks run before any network traffic. The phone-number ID is not needed to probe the
    // token.
    if (cfg.access_token.empty()) return validation("Access token is empty");
    if (net::has_control_chars(cfg.access_token)) return validation(kBadCredentials);
    TRY_ASSIGN(std::string url, api_url("/me"));
    net::HttpsRequest req;
    req.url = url;
    req.headers = {"Authorization: Bearer " + cfg.access_token};
    // No may-have-arrived words are passed, because the probe sends nothing that matters if it
    // arrived.
    TRY_ASSIGN(net::HttpsResponse resp, call_api(std::move(req)));
    // Verified only on the service's own answer, not on any page a network
    // in between may put up with status 200.
    if (resp.status >= 200 && resp.status <= 299) {
        std::optional<Json> answer = service_json(body_text(resp.body));
        if (!answer) return validation(kUnexpectedReply);
        // Any JSON object without an error member passes; its contents are not checked.
        if (!carries_error(*answer)) return {};
        // An error in a 200 answer is a refusal all the same.
        if (token_rejected) *token_rejected = token_refused(resp.status, resp.body);
        return validation(meta_error_hint(resp.status, body_text(resp.body)));
    }
    // `token_rejected` is written only on a refusal, never on success; the caller should start it
    // false.
    if (token_rejected) *token_rejected = token_refused(resp.status, resp.body);
    return validation(failure_words(resp));
}

Result<Json> whatsapp_send(const WhatsAppConfig& cfg, const TemplateMessageInput& in, bool* token_rejected) {
    if (cfg.access_token.empty() || cfg.phone_number_id.empty())
        return validation("WhatsApp config incomplete (token or phone-number ID missing).");
    if (net::has_control_chars(cfg.access_token) || net::has_control_chars(cfg.phone_number_id))
        return validation(kBadCredentials);
    // The template name is checked with is_blank, so spaces alone are refused.
    if (is_blank(in.template_name)) return validation("Template name is required");
    std::string recipient = normalize_whatsapp_phone(in.to_phone);
    if (recipient.empty()) return validation("Recipient phone is empty");
    // A missing or all-blank language falls back to "en".
    std::string language = in.language ? trimmed(*in.language) : std::string();
    if (language.empty()) language = "en";

    // The phone-number ID is encoded as one path segment, so it cannot add path parts of its own.
    TRY_ASSIGN(std::string url, api_url("/" + net::encode_path_segment(cfg.phone_number_id) + "/messages"));
    net::HttpsRequest req;
    req.method = "POST";
    req.url = url;
    req.headers = {"Authorization: Bearer " + cfg.access_token, "Content-Type: application/json"};
    req.body = template_request_body(in, recipient, language);
    // A failure after the request may have gone out tells the user to check the phone before
    // sending again.
    TRY_ASSIGN(net::HttpsResponse resp, call_api(std::move(req), kMayHaveBeenSent));

    if (resp.status >= 200 && resp.status <= 299) {
        std::optional<Json> answer = service_json(body_text(resp.body));
        // An unreadable 2xx answer may still mean the message went out, hence the added warning.
        if (!answer) return validation(std::string(kUnexpectedReply) + ". " + kMayHaveBeenSent);
        const Json& j = *answer;
        // An error in a 200 answer: the service's own reason, nothing sent.
        if (carries_error(j)) {
            if (token_rejected) *token_rejected = token_refused(resp.status, resp.body);
            return validation(meta_error_hint(resp.status, body_text(resp.body)));
        }
        std::string id;
        // Only the first entry of "messages" is read, and only a string id counts.
        if (j.contains("messages") && j["messages"].is_array() && !j["messages"].empty()) {
            const Json& first = j["messages"][0];
            if (first.is_object() && first.contains("id") && first["id"].is_string()) id = first["id"];
        }
        // Only a message id is the service's word that the message was taken.
        if (trimmed(id).empty()) return validation(std::string(kNoMessageId) + " " + kMayHaveBeenSent);
        // The same id fills both message_id and waba_message_id.
        return Json{{"message_id", id}, {"waba_message_id", id}, {"recipient", recipient}, {"status", "sent"}};
    }
    if (token_rejected) *token_rejected = token_refused(resp.status, resp.body);
    return validation(failure_words(resp));
}

}  // namespace tamro
