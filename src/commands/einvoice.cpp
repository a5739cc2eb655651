// E-invoice: the provider's connection settings.
#include "commands/all.h"
#include "domain/gst/einvoice_config.h"
#include "util/text.h"

namespace tamro {

namespace {

Result<Json> einvoice_status(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(auto cfg, load_einvoice_config(db.conn));
    return einvoice_status_json(cfg);
}

Result<Json> einvoice_save_config(Ctx& ctx, EInvoiceConfig input) {
    TRY(check_gsp_base_url(input.base_url));
    DbLock db = lock_db(ctx.db);
    // A blank token keeps the stored one, so the other fields can be
    // changed without typing it again.
    if (is_blank(input.access_token)) {
        TRY_ASSIGN(auto stored, load_einvoice_config(db.conn));
        if (stored) input.access_token = std::move(stored->access_token);
    }
    input.verified = false;
    TRY(store_einvoice_config(db.conn, input));
    TRY_ASSIGN(auto back, load_einvoice_config(db.conn));
    return einvoice_status_json(back);
}

Status einvoice_clear_config(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return clear_einvoice_config(db.conn);
}

}  // namespace

void register_einvoice_commands(Registry& r) {
    r.add("einvoice_status", einvoice_status);
    r.add("einvoice_save_config", einvoice_save_config, key<EInvoiceConfig>("input"));
    r.add("einvoice_clear_config", einvoice_clear_config);
}

}  // namespace tamro
