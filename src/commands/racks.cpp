// Rack master commands.
#include "commands/all.h"
#include "domain/masters/racks.h"

namespace tamro {

// The optional query is reduced to a ListPage before locking, so that step never holds the
// connection.
static Result<std::vector<Rack>> list_racks(Ctx& ctx, std::optional<ListQuery> query) {
    ListPage page = normalize_list_query(query);
    DbLock db = lock_db(ctx.db);
    return query_racks(db.conn, page);
}

static Result<std::optional<Rack>> get_rack(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_rack_by_id(db.conn, id);
}

static Result<Rack> create_rack(Ctx& ctx, RackInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_rack(db.conn, input);
}

// Update takes the id and the full RackInput, as create does, under one lock.
static Result<Rack> update_rack(Ctx& ctx, std::string id, RackInput input) {
    DbLock db = lock_db(ctx.db);
    return update_rack_row(db.conn, id, input);
}

// Deletion goes through retire_rack and reports only success or failure, returning no rack.
static Status delete_rack(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return retire_rack(db.conn, id);
}

void register_rack_commands(Registry& r) {
    // Each command's keys bind, in order, to the handler's parameters after the context.
    r.add("list_racks", list_racks, key<std::optional<ListQuery>>("query"));
    r.add("get_rack", get_rack, key<std::string>("id"));
    r.add("create_rack", create_rack, key<RackInput>("input"));
    r.add("update_rack", update_rack, key<std::string>("id"), key<RackInput>("input"));
    r.add("delete_rack", delete_rack, key<std::string>("id"));
}

}  // namespace tamro
