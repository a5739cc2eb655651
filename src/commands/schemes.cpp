// Discount scheme commands.
#include "commands/all.h"
#include "domain/masters/schemes.h"

namespace tamro {

static Result<std::vector<Scheme>> list_schemes(Ctx& ctx, std::optional<bool> only_active) {
    DbLock db = lock_db(ctx.db);
    // A missing "onlyActive" becomes false here, so query_schemes gets true only when the caller
    // sent true.
    return query_schemes(db.conn, only_active.value_or(false));
}

static Result<std::optional<Scheme>> get_scheme(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_scheme_by_id(db.conn, id);
}

static Result<Scheme> create_scheme(Ctx& ctx, SchemeInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_scheme(db.conn, input);
}

static Result<Scheme> update_scheme(Ctx& ctx, std::string id, SchemeInput input) {
    DbLock db = lock_db(ctx.db);
    return update_scheme_row(db.conn, id, input);
}

static Status delete_scheme(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    // delete_scheme runs retire_scheme under the lock; no audit row is written here.
    return retire_scheme(db.conn, id);
}

static Result<std::vector<SchemeSuggestion>> suggest_schemes_for_product(Ctx& ctx, std::string product_id,
                                                                         std::optional<std::string> on_date) {
    DbLock db = lock_db(ctx.db);
    // onDate is passed on as it came; nothing here fills in today's date when it is absent.
    return suggest_schemes(db.conn, product_id, on_date);
}

void register_scheme_commands(Registry& r) {
    // The JSON keys are camelCase while the parameters are snake_case; they are matched by
    // position, not by name.
    r.add("list_schemes", list_schemes, key<std::optional<bool>>("onlyActive"));
    r.add("get_scheme", get_scheme, key<std::string>("id"));
    r.add("create_scheme", create_scheme, key<SchemeInput>("input"));
    r.add("update_scheme", update_scheme, key<std::string>("id"), key<SchemeInput>("input"));
    r.add("delete_scheme", delete_scheme, key<std::string>("id"));
    // productId is required and onDate optional: a call without productId fails in decoding,
    // before the lock is taken.
    r.add("suggest_schemes_for_product", suggest_schemes_for_product, key<std::string>("productId"),
          key<std::optional<std::string>>("onDate"));
}

}  // namespace tamro
