// E-mail and WhatsApp: settings, connection tests and sending. The
// connection is locked only while the settings are read or written, never
// during an SMTP or HTTPS exchange.
#include "commands/all.h"
#include "db/sqlite.h"
#include "domain/printing/invoice_pdf.h"
#include "domain/printing/smtp.h"
#include "domain/printing/whatsapp.h"
#include "util/text.h"

namespace tamro {

namespace {

// ---- e-mail ---------------------------------------------------------------------

Result<std::optional<SmtpConfig>> read_smtp(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return load_smtp_config(db.conn);
}

Result<Json> smtp_status(Ctx& ctx) {
    TRY_ASSIGN(auto cfg, read_smtp(ctx));
    return smtp_status_json(cfg);
}

Result<bool> smtp_save_config(Ctx& ctx, SmtpConfig config) {
    DbLock db = lock_db(ctx.db);
    std::optional<SmtpConfig> stored;
    if (is_blank(config.username) || is_blank(config.password)) {
        TRY_ASSIGN(stored, load_smtp_config(db.conn));
    }
    TRY(save_smtp_config(db.conn, merge_smtp_config(std::move(config), stored)));
    return true;
}

Result<bool> smtp_clear_config(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return clear_smtp_config(db.conn);
}

Result<bool> smtp_test_connection(Ctx& ctx) {
    TRY_ASSIGN(auto cfg, read_smtp(ctx));
    if (!cfg) return validation("Save SMTP credentials first");
    TRY(smtp_probe(*cfg));
    cfg->verified = true;
    DbLock db = lock_db(ctx.db);
    TRY(save_smtp_config(db.conn, *cfg));
    return true;
}

// Sends one message with the stored settings, the lock held only while
// they are read. Also mails the invoice PDF.
Result<Json> send_email_with_attachment(Ctx& ctx, const SendEmailInput& input, const Attachment* attachment) {
    TRY_ASSIGN(auto cfg, read_smtp(ctx));
    if (!cfg) return validation("Configure SMTP in Settings \u2192 Email first");
    TRY_ASSIGN(OutgoingMail mail, build_mail(*cfg, input, attachment, attachment == nullptr));
    return send_mail(*cfg, input, mail);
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

Result<std::optional<WhatsAppConfig>> read_whatsapp(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return load_whatsapp_config(db.conn);
}

Result<Json> whatsapp_status(Ctx& ctx) {
    TRY_ASSIGN(auto cfg, read_whatsapp(ctx));
    return whatsapp_status_json(cfg);
}

Result<Json> whatsapp_save_config(Ctx& ctx, WhatsAppConfig input) {
    DbLock db = lock_db(ctx.db);
    std::optional<WhatsAppConfig> stored;
    if (is_blank(input.access_token) || is_blank(input.phone_number_id)) {
        TRY_ASSIGN(stored, load_whatsapp_config(db.conn));
    }
    TRY(store_whatsapp_config(db.conn, merge_whatsapp_config(std::move(input), stored)));
    TRY_ASSIGN(auto back, load_whatsapp_config(db.conn));
    return whatsapp_status_json(back);
}

Status whatsapp_clear_config(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    TRY(clear_whatsapp_config(db.conn));
    return {};
}

Status whatsapp_test_connection(Ctx& ctx) {
    TRY_ASSIGN(auto cfg, read_whatsapp(ctx));
    if (!cfg) return validation("WhatsApp not configured");
    TRY(whatsapp_probe(*cfg));
    cfg->verified = true;
    DbLock db = lock_db(ctx.db);
    return store_whatsapp_config(db.conn, *cfg);
}

Result<Json> whatsapp_send_template(Ctx& ctx, TemplateMessageInput input) {
    TRY_ASSIGN(auto cfg, read_whatsapp(ctx));
    if (!cfg) return validation("WhatsApp not configured. Open Settings \u2192 WhatsApp first.");
    return whatsapp_send(*cfg, input);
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
