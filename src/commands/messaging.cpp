// E-mail and WhatsApp: settings, connection tests and sending. The
// connection is locked only while the settings are read or written, never
// during an SMTP or HTTPS exchange.
#include "commands/all.h"
#include "domain/printing/whatsapp.h"
#include "util/text.h"

namespace tamro {

namespace {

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
    if (is_blank(input.access_token)) {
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
    r.add("whatsapp_status", whatsapp_status);
    r.add("whatsapp_save_config", whatsapp_save_config, key<WhatsAppConfig>("input"));
    r.add("whatsapp_clear_config", whatsapp_clear_config);
    r.add("whatsapp_test_connection", whatsapp_test_connection);
    r.add("whatsapp_send_template", whatsapp_send_template, key<TemplateMessageInput>("input"));
}

}  // namespace tamro
