// Customer master commands.
#include "commands/all.h"
#include "domain/masters/customers.h"

namespace tamro {

// The query is normalised into a ListPage before the lock is taken, so that work never holds the
// database. A missing query reaches normalize_list_query as an empty optional.
static Result<std::vector<Customer>> list_customers(Ctx& ctx, std::optional<ListQuery> query) {
    ListPage page = normalize_list_query(query);
    DbLock db = lock_db(ctx.db);
    return query_customers(db.conn, page);
}

// An unknown id gives an empty optional, not an error.
static Result<std::optional<Customer>> get_customer(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_customer_by_id(db.conn, id);
}

static Result<Customer> create_customer(Ctx& ctx, CustomerInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_customer(db.conn, input);
}

static Result<Customer> update_customer(Ctx& ctx, std::string id, CustomerInput input) {
    DbLock db = lock_db(ctx.db);
    return update_customer_row(db.conn, id, input);
}

// The command is named delete, but it calls retire_customer, which decides what becomes of the
// row.
static Status delete_customer(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return retire_customer(db.conn, id);
}

void register_customer_commands(Registry& r) {
    r.add("list_customers", list_customers, key<std::optional<ListQuery>>("query"));
    r.add("get_customer", get_customer, key<std::string>("id"));
    r.add("create_customer", create_customer, key<CustomerInput>("input"));
    r.add("update_customer", update_customer, key<std::string>("id"), key<CustomerInput>("input"));
    r.add("delete_customer", delete_customer, key<std::string>("id"));
}

}  // namespace tamro
