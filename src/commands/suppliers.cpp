// Supplier master commands.
#include "commands/all.h"
#include "domain/masters/suppliers.h"

namespace tamro {

static Result<std::vector<Supplier>> list_suppliers(Ctx& ctx, std::optional<ListQuery> query) {
    // The query is normalised into a ListPage before the lock is taken, so that step never holds
    // the store lock; an absent query key reaches normalize_list_query as an empty optional.
    ListPage page = normalize_list_query(query);
    DbLock db = lock_db(ctx.db);
    return query_supplier_rows(db.conn, page);
}

static Result<std::optional<Supplier>> get_supplier(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return query_supplier_by_id(db.conn, id);
}

static Result<Supplier> create_supplier(Ctx& ctx, SupplierInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_supplier(db.conn, input);
}

static Result<Supplier> update_supplier(Ctx& ctx, std::string id, SupplierInput input) {
    DbLock db = lock_db(ctx.db);
    return update_supplier_row(db.conn, id, input);
}

static Status delete_supplier(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    // delete_supplier runs retire_supplier; no audit row is written for it here.
    return retire_supplier(db.conn, id);
}

void register_supplier_commands(Registry& r) {
    r.add("list_suppliers", list_suppliers, key<std::optional<ListQuery>>("query"));
    r.add("get_supplier", get_supplier, key<std::string>("id"));
    r.add("create_supplier", create_supplier, key<SupplierInput>("input"));
    // update_supplier decodes "id" before "input"; a bad id stops decoding there and the reply
    // names that key.
    r.add("update_supplier", update_supplier, key<std::string>("id"), key<SupplierInput>("input"));
    r.add("delete_supplier", delete_supplier, key<std::string>("id"));
}

}  // namespace tamro
