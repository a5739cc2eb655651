// Goods received note commands: the purchase register, one note with its
// lines, and posting a new note.
#include "commands/all.h"
#include "domain/core/audit.h"
#include "domain/stock/grns.h"

namespace tamro {

static Result<std::vector<Grn>> list_grns(Ctx& ctx, std::optional<GrnListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return query_grns(db.conn, query);
}

static Result<std::optional<GrnWithLines>> get_grn(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_grn_with_lines(db.conn, id);
}

static Result<Grn> create_grn(Ctx& ctx, GrnInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(Grn grn, post_grn(db.conn, input));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "grns", grn.id, "INSERT");
    return grn;
}

void register_grn_commands(Registry& r) {
    r.add("list_grns", list_grns, key<std::optional<GrnListQuery>>("query"));
    r.add("get_grn", get_grn, key<std::string>("id"));
    r.add("create_grn", create_grn, key<GrnInput>("input"));
}

}  // namespace tamro
