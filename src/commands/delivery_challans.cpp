// Delivery challan commands: by hand, from a sale bill, delivered, cancelled.
#include "commands/all.h"
#include "domain/sales/delivery_challans.h"

namespace tamro {

// The query may be absent, and list_delivery_challan_headers receives it as an empty optional.
static Result<std::vector<DeliveryChallan>> list_delivery_challans(Ctx& ctx,
                                                                   std::optional<DeliveryChallanListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_delivery_challan_headers(db.conn, query);
}

// An unknown id gives an empty optional, not an error.
static Result<std::optional<DeliveryChallan>> get_delivery_challan(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return load_delivery_challan(db.conn, id);
}

static Result<DeliveryChallan> create_delivery_challan(Ctx& ctx, DeliveryChallanInput input) {
    DbLock db = lock_db(ctx.db);
    return post_delivery_challan(db.conn, input);
}

// Returns the challan as cancel_delivery_challan_row leaves it, so the caller sees its new state
// without a second read.
static Result<DeliveryChallan> cancel_delivery_challan(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return cancel_delivery_challan_row(db.conn, id);
}

// Like cancelling, this returns the updated challan that the row function yields, under the same
// single lock.
static Result<DeliveryChallan> mark_delivery_challan_delivered(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return mark_delivery_challan_delivered_row(db.conn, id);
}

// Takes a sale bill's id rather than challan lines; the challan's contents come from dc_from_bill.
static Result<DeliveryChallan> create_dc_from_bill(Ctx& ctx, std::string bill_id) {
    DbLock db = lock_db(ctx.db);
    return dc_from_bill(db.conn, bill_id);
}

// Looks a challan up by the bill it came from. The result is empty when find_live_dc_by_bill finds
// none.
static Result<std::optional<DeliveryChallan>> find_dc_by_bill(Ctx& ctx, std::string bill_id) {
    DbLock db = lock_db(ctx.db);
    return find_live_dc_by_bill(db.conn, bill_id);
}

// Request keys are camelCase where they differ from the parameter names, so a caller sends
// "billId" for bill_id.
void register_delivery_challan_commands(Registry& r) {
    r.add("list_delivery_challans", list_delivery_challans, key<std::optional<DeliveryChallanListQuery>>("query"));
    r.add("get_delivery_challan", get_delivery_challan, key<std::string>("id"));
    r.add("create_delivery_challan", create_delivery_challan, key<DeliveryChallanInput>("input"));
    r.add("cancel_delivery_challan", cancel_delivery_challan, key<std::string>("id"));
    r.add("mark_delivery_challan_delivered", mark_delivery_challan_delivered, key<std::string>("id"));
    r.add("create_dc_from_bill", create_dc_from_bill, key<std::string>("billId"));
    r.add("find_dc_by_bill", find_dc_by_bill, key<std::string>("billId"));
}

}  // namespace tamro
