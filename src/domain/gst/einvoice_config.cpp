/*
 * Loads, stores and checks the provider connection settings, kept as one JSON text under a single
 * settings key. Loading parses with a repeated-key check, then decodes the object into
 * EInvoiceConfig. Storing writes einvoice_config_text, and the check functions validate typed
 * settings before a save. The status reply is built from the config with every field except the
 * token.
 */
#include "domain/gst/einvoice_config.h"

#include <set>
#include <vector>

#include "domain/printing/settings.h"
#include "util/input_limits.h"
#include "util/text.h"

namespace tamro {

namespace {

// Stored settings are read and written only under this exact key.
constexpr const char* kKey = "einvoice_config_v1";
constexpr const char* kMalformed = "E-invoice config malformed: ";

// Parses text, refusing an object that repeats a key (the plain parser
// would keep the last one silently).
Result<Json> parse_without_repeated_keys(const std::string& text) {
    // A stack with one key set per open object, so the same key in an inner and an outer object
    // does not clash. Only the first repeat is kept for the message.
    std::vector<std::set<std::string>> open;
    std::optional<std::string> repeated;
    auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start: open.emplace_back(); break;
            case Json::parse_event_t::object_end: open.pop_back(); break;
            case Json::parse_event_t::key:
                if (!open.empty() && !open.back().insert(parsed.get<std::string>()).second && !repeated)
                    repeated = parsed.get<std::string>();
                break;
            default: break;
        }
        // Returning true keeps every parsed value; the callback only watches.
        return true;
    };
    Json j;
    try {
        j = Json::parse(text, watch);
    } catch (const Json::exception& e) {
        return validation(std::string(kMalformed) + e.what());
    }
    // Checked after parsing, so a syntax error is reported before a repeated key.
    if (repeated) return validation(std::string(kMalformed) + "duplicate field `" + *repeated + "`");
    return j;
}

}  // namespace

Result<std::optional<EInvoiceConfig>> load_einvoice_config(sqlite3* conn) {
    std::optional<std::string> text = read_setting(conn, kKey);
    // A missing setting is no config, not an error.
    if (!text) return std::optional<EInvoiceConfig>{};
    TRY_ASSIGN(Json j, parse_without_repeated_keys(*text));
    EInvoiceConfig cfg;
    // Checked before decoding, so e.g. a stored array gets a type message naming the struct.
    if (!j.is_object()) return validation(std::string(kMalformed) + invalid_type(j, "struct EInvoiceConfig"));
    if (auto why = decode_value(j, cfg)) return validation(kMalformed + *why);
    return std::optional<EInvoiceConfig>(std::move(cfg));
}

std::string einvoice_config_text(const EInvoiceConfig& c) {
    return Json{{"base_url", c.base_url},
                {"endpoint_generate", c.endpoint_generate},
                {"endpoint_cancel", c.endpoint_cancel},
                {"access_token", c.access_token},
                {"gstin", c.gstin},
                {"sandbox", c.sandbox},
                {"verified", c.verified}}
        .dump();
}

Status store_einvoice_config(sqlite3* conn, const EInvoiceConfig& cfg) {
    return write_setting(conn, kKey, einvoice_config_text(cfg));
}

Status clear_einvoice_config(sqlite3* conn) {
    TRY(remove_setting(conn, kKey));
    return {};
}

bool einvoice_configured(const EInvoiceConfig& cfg) {
    // Nothing is trimmed, so a blank string counts as content.
    return !cfg.base_url.empty() && !cfg.access_token.empty() && !cfg.gstin.empty();
}

Status check_gsp_base_url(std::string_view base_url) {
    if (!base_url.starts_with("https://")) return validation("GSP base URL must start with https://");
    return {};
}

Status check_seller_gstin(std::string_view gstin) {
    // The length is counted in bytes after trimming.
    if (trim_ws(gstin).size() != 15) return validation("Seller GSTIN must be exactly 15 characters");
    return {};
}

Status check_einvoice_settings(const EInvoiceConfig& cfg) {
    // Lengths are checked before format, so overlong text gets the length message.
    TRY(check_length("GSP base URL", cfg.base_url, kMaxAddressChars));
    TRY(check_length("Generate endpoint", cfg.endpoint_generate, kMaxAddressChars));
    TRY(check_length("Cancel endpoint", cfg.endpoint_cancel, kMaxAddressChars));
    TRY(check_length("Access token", cfg.access_token, kMaxSecretChars));
    TRY(check_length("GSTIN", cfg.gstin, kMaxNameChars));
    TRY(check_gsp_base_url(cfg.base_url));
    // A blank GSTIN is allowed; the settings then stay unconfigured.
    if (!is_blank(cfg.gstin)) TRY(check_seller_gstin(cfg.gstin));
    return {};
}

Json einvoice_status_json(const std::optional<EInvoiceConfig>& cfg) {
    // Without a stored config, every flag is false, the texts are empty and both endpoints are
    // null.
    if (!cfg)
        return Json{{"configured", false}, {"verified", false},          {"sandbox", false},
                    {"base_url", ""},      {"gstin", ""},                {"endpoint_generate", nullptr},
                    {"endpoint_cancel", nullptr}};
    return Json{{"configured", einvoice_configured(*cfg)},
                {"verified", cfg->verified},
                {"sandbox", cfg->sandbox},
                {"base_url", cfg->base_url},
                {"gstin", cfg->gstin},
                {"endpoint_generate", cfg->endpoint_generate},
                {"endpoint_cancel", cfg->endpoint_cancel}};
}

}  // namespace tamro
