// Salesman master commands and the commission report.
#include "commands/all.h"
#include "domain/masters/salesmen.h"

namespace tamro {

static Result<std::vector<Salesman>> list_salesmen(Ctx& ctx, std::optional<SalesmanListQuery> query) {
    DbLock db = lock_db(ctx.db);
    // The optional query goes to query_salesmen unchanged, with no normalising step before the
    // lock.
    return query_salesmen(db.conn, query);
}

static Result<std::optional<Salesman>> get_salesman(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_salesman_by_id(db.conn, id);
}

static Result<Salesman> create_salesman(Ctx& ctx, SalesmanInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_salesman(db.conn, input);
}

static Result<Salesman> update_salesman(Ctx& ctx, std::string id, SalesmanInput input) {
    DbLock db = lock_db(ctx.db);
    return update_salesman_row(db.conn, id, input);
}

static Status delete_salesman(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    // The delete command runs retire_salesman; what happens to the row is decided there.
    return retire_salesman(db.conn, id);
}

static Result<std::vector<SalesmanCommissionRow>> report_salesman_commission(Ctx& ctx,
                                                                             std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    // An absent "range" key reaches the report as std::nullopt; the period then covered is chosen
    // inside salesman_commission_report.
    return salesman_commission_report(db.conn, range);
}

void register_salesman_commands(Registry& r) {
    // Each key maps to the body's next parameter, in order.
    r.add("list_salesmen", list_salesmen, key<std::optional<SalesmanListQuery>>("query"));
    r.add("get_salesman", get_salesman, key<std::string>("id"));
    r.add("create_salesman", create_salesman, key<SalesmanInput>("input"));
    // Keys decode "id" then "input"; if "id" fails, "input" is never decoded and the reply names
    // "id".
    r.add("update_salesman", update_salesman, key<std::string>("id"), key<SalesmanInput>("input"));
    r.add("delete_salesman", delete_salesman, key<std::string>("id"));
    r.add("report_salesman_commission", report_salesman_commission, key<std::optional<DateRange>>("range"));
}

}  // namespace tamro
