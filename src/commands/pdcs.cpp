// Post-dated cheque commands.
#include "commands/all.h"
#include "domain/accounts/pdcs.h"

namespace tamro {

// Lists under the lock, and an absent query is passed to list_pdc_rows unchanged.
static Result<std::vector<Pdc>> list_pdcs(Ctx& ctx, std::optional<PdcListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_pdc_rows(db.conn, query);
}

static Result<std::optional<Pdc>> get_pdc(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_pdc(db.conn, id);
}

// Records the cheque under the database lock, and this file writes no audit row for any cheque
// change.
static Result<Pdc> create_pdc(Ctx& ctx, PdcInput input) {
    DbLock db = lock_db(ctx.db);
    return record_pdc(db.conn, input);
}

// Clearing, bouncing and cancelling each take the cheque id and return the cheque as clear_pdc,
// bounce_pdc or cancel_pdc gives it back.
static Result<Pdc> pdc_mark_cleared(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return clear_pdc(db.conn, id);
}

// The reason is optional, so a bounce with no reason passes an empty optional straight through to
// bounce_pdc.
static Result<Pdc> pdc_mark_bounced(Ctx& ctx, std::string id, std::optional<std::string> reason) {
    DbLock db = lock_db(ctx.db);
    return bounce_pdc(db.conn, id, reason);
}

static Result<Pdc> pdc_cancel(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return cancel_pdc(db.conn, id);
}

void register_pdc_commands(Registry& r) {
    r.add("list_pdcs", list_pdcs, key<std::optional<PdcListQuery>>("query"));
    r.add("get_pdc", get_pdc, key<std::string>("id"));
    r.add("create_pdc", create_pdc, key<PdcInput>("input"));
    r.add("pdc_mark_cleared", pdc_mark_cleared, key<std::string>("id"));
    r.add("pdc_mark_bounced", pdc_mark_bounced, key<std::string>("id"), key<std::optional<std::string>>("reason"));
    r.add("pdc_cancel", pdc_cancel, key<std::string>("id"));
}

}  // namespace tamro
