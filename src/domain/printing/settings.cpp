/*
 * Reads, writes and removes settings rows in app_state by key, and checks a channel's typed
 * settings before they are stored. read_setting treats a blank value like a missing row.
 * write_setting replaces any row under the same key and stamps it with the current time. Each
 * check function returns the first field that fails.
 */
#include "domain/printing/settings.h"

#include "db/sqlite.h"
#include "domain/printing/smtp.h"
#include "domain/printing/whatsapp.h"
#include "util/input_limits.h"
#include "util/text.h"

namespace tamro {

std::optional<std::string> read_setting(sqlite3* conn, const std::string& key) {
    auto v = db::query_opt_text(conn, "SELECT value FROM app_state WHERE key = ?1", key);
    // A failed query, a missing row and a blank value all come back as none, so callers cannot
    // tell them apart.
    if (!v.ok() || !*v || is_blank(**v)) return std::nullopt;
    return **v;
}

Status write_setting(sqlite3* conn, const std::string& key, const std::string& value) {
    TRY(db::execute(conn, "INSERT OR REPLACE INTO app_state (key, value, updated_at) VALUES (?1, ?2, datetime('now'))",
                    key, value));
    return {};
}

Result<bool> remove_setting(sqlite3* conn, const std::string& key) {
    TRY_ASSIGN(int64_t n, db::execute(conn, "DELETE FROM app_state WHERE key = ?1", key));
    return n > 0;
}

bool looks_like_email(std::string_view text) {
    const size_t at = text.find('@');
    // at == 0 rejects "@shop.com" and at + 1 == size rejects "shop@"; a second @ is refused on the
    // next line.
    if (at == std::string_view::npos || at == 0 || at + 1 == text.size()) return false;
    if (text.find('@', at + 1) != std::string_view::npos) return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == ',' || c == ';') return false;
    return true;
}

Status check_smtp_settings(const SmtpConfig& cfg) {
    TRY(check_length("SMTP host", cfg.host, kMaxNameChars));
    TRY(check_length("Username", cfg.username, kMaxNameChars));
    TRY(check_length("Password", cfg.password, kMaxNameChars));
    TRY(check_length("From-email", cfg.from_email, kMaxNameChars));
    TRY(check_length("From name", cfg.from_name, kMaxNameChars));
    TRY(check_length("TLS mode", cfg.tls_mode, kMaxNameChars));
    if (!is_blank(cfg.from_email) && !looks_like_email(trim_ws(cfg.from_email)))
        return validation("From-email must be an e-mail address such as shop@example.com");
    return {};
}

Status check_whatsapp_settings(const WhatsAppConfig& cfg) {
    TRY(check_length("Access token", cfg.access_token, kMaxSecretChars));
    TRY(check_length("Phone-number ID", cfg.phone_number_id, kMaxNameChars));
    TRY(check_length("WABA ID", cfg.waba_id, kMaxNameChars));
    TRY(check_length("Sender label", cfg.sender_label, kMaxNameChars));
    // Blank keeps the stored one.
    if (!is_blank(cfg.phone_number_id))
        for (char c : cfg.phone_number_id)
            if (c < '0' || c > '9') return validation("Phone-number ID must be digits only, as Meta shows it");
    return {};
}

}  // namespace tamro
