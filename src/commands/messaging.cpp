// E-mail and WhatsApp: settings, connection tests and sending. The
// connection is locked only while the settings are read or written, never
// during an SMTP or HTTPS exchange.
#include "commands/all.h"
#include "db/sqlite.h"
#include "domain/printing/invoice_pdf.h"
#include "domain/printing/settings.h"
#include "domain/printing/smtp.h"
#include "domain/printing/whatsapp.h"
#include "util/text.h"

namespace tamro {

namespace {

// ---- the settings both channels keep ---------------------------------------------

// One channel's stored settings: how they are read, written, merged with
// the stored ones and tried against the service.
template <class Config>
struct Channel {
    Result<std::optional<Config>> (*load)(sqlite3*);
    Status (*store)(sqlite3*, const Config&);
    Status (*check)(const Config&);  // the typed settings, before anything is read or written
    Config (*merge)(Config, const std::optional<Config>&);
    // Sets its flag when the service refused the stored secret itself.
    Status (*probe)(const Config&, bool* secret_rejected);
    // Whether the typed settings leave out a secret the stored ones keep.
    bool (*wants_stored)(const Config&);
    // Whether two settings reach the service with the same secret.
    bool (*same_secret)(const Config&, const Config&);
    const char* not_saved;  // the connection test's message when none are stored
};

constexpr Channel<SmtpConfig> kSmtp{
    load_smtp_config, save_smtp_config, check_smtp_settings, merge_smtp_config,
    [](const SmtpConfig& c, bool* rejected) { return smtp_probe(c, rejected); },
    [](const SmtpConfig& c) { return is_blank(c.username) || is_blank(c.password); },
    [](const SmtpConfig& a, const SmtpConfig& b) {
        return a.host == b.host && a.port == b.port && a.username == b.username && a.password == b.password;
    },
    "Save SMTP credentials first"};

constexpr Channel<WhatsAppConfig> kWhatsApp{
    load_whatsapp_config, store_whatsapp_config, check_whatsapp_settings, merge_whatsapp_config,
    [](const WhatsAppConfig& c, bool* rejected) { return whatsapp_probe(c, rejected); },
    [](const WhatsAppConfig& c) { return is_blank(c.access_token) || is_blank(c.phone_number_id); },
    [](const WhatsAppConfig& a, const WhatsAppConfig& b) { return a.access_token == b.access_token; },
    "WhatsApp not configured"};

template <class Config>
Result<std::optional<Config>> read_settings(Ctx& ctx, const Channel<Config>& ch) {
    DbLock db = lock_db(ctx.db);
    return ch.load(db.conn);
}

// Saves typed settings, a blank secret keeping the stored one. The caller
// holds the lock.
template <class Config>
Status save_settings(sqlite3* conn, const Channel<Config>& ch, Config input) {
    TRY(ch.check(input));
    std::optional<Config> stored;
    if (ch.wants_stored(input)) {
        TRY_ASSIGN(stored, ch.load(conn));
    }
    return ch.store(conn, ch.merge(std::move(input), stored));
}

// After the service refused the secret itself (a WhatsApp token, a mail
// login): the stored settings, when they still hold that secret, are no
// longer verified. The refusal is what the caller reports, so a failure to
// write this is not.
template <class Config>
void forget_verified(Ctx& ctx, const Channel<Config>& ch, const Config& used) {
    DbLock db = lock_db(ctx.db);
    auto stored = ch.load(db.conn);
    if (!stored.ok() || !*stored || !(*stored)->verified || !ch.same_secret(**stored, used)) return;
    (*stored)->verified = false;
    (void)ch.store(db.conn, **stored);
}

// Tries the stored settings against the service, the lock released
// meanwhile, and marks them verified when it answers (and no longer
// verified when it refuses their secret).
template <class Config>
Status test_settings(Ctx& ctx, const Channel<Config>& ch) {
    TRY_ASSIGN(auto cfg, read_settings(ctx, ch));
    if (!cfg) return validation(ch.not_saved);
    bool rejected = false;
    if (Status st = ch.probe(*cfg, &rejected); !st.ok()) {
        if (rejected) forget_verified(ctx, ch, *cfg);
        return st;
    }
    cfg->verified = true;
    DbLock db = lock_db(ctx.db);
    return ch.store(db.conn, *cfg);
}

// ---- e-mail ---------------------------------------------------------------------

Result<Json> smtp_status(Ctx& ctx) {
    TRY_ASSIGN(auto cfg, read_settings(ctx, kSmtp));
    return smtp_status_json(cfg);
}

Result<bool> smtp_save_config(Ctx& ctx, SmtpConfig config) {
    DbLock db = lock_db(ctx.db);
    TRY(save_settings(db.conn, kSmtp, std::move(config)));
    return true;
}

Result<bool> smtp_clear_config(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return clear_smtp_config(db.conn);
}

Result<bool> smtp_test_connection(Ctx& ctx) {
    TRY(test_settings(ctx, kSmtp));
    return true;
}

// Sends one message with the stored settings, the lock held only while
// they are read. Also mails the invoice PDF.
Result<Json> send_email_with_attachment(Ctx& ctx, const SendEmailInput& input, const Attachment* attachment) {
    TRY_ASSIGN(auto cfg, read_settings(ctx, kSmtp));
    if (!cfg) return validation("Configure SMTP in Settings \u2192 Email first");
    TRY_ASSIGN(OutgoingMail mail, build_mail(*cfg, input, attachment, attachment == nullptr));
    bool rejected = false;
    Result<Json> sent = send_mail(*cfg, input, mail, &rejected);
    if (rejected) forget_verified(ctx, kSmtp, *cfg);
    return sent;
}

Result<Json> smtp_send_email(Ctx& ctx, SendEmailInput input) { return send_email_with_attachment(ctx, input, nullptr); }

// The bill's invoice, drawn while the lock is held, mailed after it is
// released as an attachment named by the bill's number.
Result<Json> smtp_send_invoice_pdf(Ctx& ctx, std::string bill_id, SendEmailInput input) {
    std::string pdf, bill_no;
    {
        DbLock db = lock_db(ctx.db);
        TRY_ASSIGN(pdf, render_invoice_pdf(db.conn, bill_id));
        TRY_ASSIGN(std::optional<std::string> no,
                   db::query_opt_text(db.conn, "SELECT bill_no FROM bills WHERE id = ?1", bill_id));
        bill_no = no.value_or(bill_id);
    }
    Attachment file{invoice_file_name(bill_no), "application/pdf", pdf};
    return send_email_with_attachment(ctx, input, &file);
}

// ---- WhatsApp ---------------------------------------------------------------------

Result<Json> whatsapp_status(Ctx& ctx) {
    TRY_ASSIGN(auto cfg, read_settings(ctx, kWhatsApp));
    return whatsapp_status_json(cfg);
}

Result<Json> whatsapp_save_config(Ctx& ctx, WhatsAppConfig input) {
    DbLock db = lock_db(ctx.db);
    TRY(save_settings(db.conn, kWhatsApp, std::move(input)));
    TRY_ASSIGN(auto back, load_whatsapp_config(db.conn));
    return whatsapp_status_json(back);
}

Status whatsapp_clear_config(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    TRY(clear_whatsapp_config(db.conn));
    return {};
}

Status whatsapp_test_connection(Ctx& ctx) { return test_settings(ctx, kWhatsApp); }

Result<Json> whatsapp_send_template(Ctx& ctx, TemplateMessageInput input) {
    TRY_ASSIGN(auto cfg, read_settings(ctx, kWhatsApp));
    if (!cfg) return validation("WhatsApp not configured. Open Settings \u2192 WhatsApp first.");
    bool rejected = false;
    Result<Json> sent = whatsapp_send(*cfg, input, &rejected);
    if (rejected) forget_verified(ctx, kWhatsApp, *cfg);
    return sent;
}

}  // namespace

void register_messaging_commands(Registry& r) {
    r.add("smtp_status", smtp_status);
    r.add("smtp_save_config", smtp_save_config, key<SmtpConfig>("config"));
    r.add("smtp_clear_config", smtp_clear_config);
    r.add("smtp_test_connection", smtp_test_connection);
    r.add("smtp_send_email", smtp_send_email, key<SendEmailInput>("input"));
    r.add("smtp_send_invoice_pdf", smtp_send_invoice_pdf, key<std::string>("billId"), key<SendEmailInput>("input"));
    r.add("whatsapp_status", whatsapp_status);
    r.add("whatsapp_save_config", whatsapp_save_config, key<WhatsAppConfig>("input"));
    r.add("whatsapp_clear_config", whatsapp_clear_config);
    r.add("whatsapp_test_connection", whatsapp_test_connection);
    r.add("whatsapp_send_template", whatsapp_send_template, key<TemplateMessageInput>("input"));
}

}  // namespace tamro
