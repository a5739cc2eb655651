// WhatsApp template messages through Meta's Graph API: the settings, the
// connection test and the send. The network steps take no lock; the
// command holds the connection only while it reads or writes the settings.
//
// Test-only setting: TAMRO_TEST_WHATSAPP_BASE (an https base address such
// as https://127.0.0.1:8443) replaces the API's host.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct WhatsAppConfig {
    std::string access_token;
    std::string phone_number_id;
    std::optional<std::string> waba_id;
    std::optional<std::string> sender_label;
    bool verified = false;

    static constexpr const char* kName = "WhatsAppConfig";
    static auto fields() {
        return std::make_tuple(field("access_token", &WhatsAppConfig::access_token),
                               field("phone_number_id", &WhatsAppConfig::phone_number_id),
                               field("waba_id", &WhatsAppConfig::waba_id),
                               field("sender_label", &WhatsAppConfig::sender_label),
                               field("verified", &WhatsAppConfig::verified));
    }
};

struct TemplateMessageInput {
    std::string to_phone;
    std::string template_name;
    std::optional<std::string> language;
    std::vector<std::string> body_params;

    static constexpr const char* kName = "TemplateMessageInput";
    static auto fields() {
        return std::make_tuple(field("to_phone", &TemplateMessageInput::to_phone),
                               field("template_name", &TemplateMessageInput::template_name),
                               field("language", &TemplateMessageInput::language),
                               field("body_params", &TemplateMessageInput::body_params));
    }
};

Result<std::optional<WhatsAppConfig>> load_whatsapp_config(sqlite3* conn);
Status store_whatsapp_config(sqlite3* conn, const WhatsAppConfig& cfg);
Result<bool> clear_whatsapp_config(sqlite3* conn);

// {configured, verified, phone_number_id_masked, sender_label}; never the token.
Json whatsapp_status_json(const std::optional<WhatsAppConfig>& cfg);
std::string mask_phone_number_id(std::string_view id);

// The new settings as they will be stored: a blank token or phone-number
// ID keeps the stored one; verified is always false.
WhatsAppConfig merge_whatsapp_config(WhatsAppConfig input, const std::optional<WhatsAppConfig>& stored);

std::string meta_error_hint(long status, std::string_view body);
std::string normalize_whatsapp_phone(std::string_view text);

// The request body of a template message (compact JSON text).
std::string template_request_body(const TemplateMessageInput& in, const std::string& recipient,
                                  const std::string& language);

// GET /v17.0/me with the token. Passing means the API answered 2xx; a 5xx
// is the service's own failure ("try again later"). `token_rejected`, when
// given, is set when the service refused the token itself (a 401, or its
// error code 190): the settings are no longer verified.
Status whatsapp_probe(const WhatsAppConfig& cfg, bool* token_rejected = nullptr);
// Checks, then POST /v17.0/{phone_number_id}/messages; the TemplateSendResult.
// No answer after the request may have reached the service (a time-out, a
// reply cut short) says that the message may have been sent.
// `token_rejected` as for the probe.
Result<Json> whatsapp_send(const WhatsAppConfig& cfg, const TemplateMessageInput& in,
                           bool* token_rejected = nullptr);

}  // namespace tamro
