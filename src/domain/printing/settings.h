// The integrations' settings rows in app_state: one JSON value per key.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

struct SmtpConfig;
struct WhatsAppConfig;

// The stored value, or none when there is no row, the read fails, or the
// value is empty or only white space.
std::optional<std::string> read_setting(sqlite3* conn, const std::string& key);
Status write_setting(sqlite3* conn, const std::string& key, const std::string& value);
// True when a row was removed.
Result<bool> remove_setting(sqlite3* conn, const std::string& key);

// The checks a channel's typed settings pass before they are stored: every
// text within its bound, a sender address that is an address and a phone
// number ID of digits. A blank field passes (a blank secret keeps the stored
// one; blank settings are simply not configured yet).
Status check_smtp_settings(const SmtpConfig& cfg);
Status check_whatsapp_settings(const WhatsAppConfig& cfg);

// "name@domain": one @ with text either side and no blank or angle bracket.
bool looks_like_email(std::string_view text);

}  // namespace tamro
