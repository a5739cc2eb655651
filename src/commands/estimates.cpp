// Estimate commands: quotations created, sent, converted and cancelled.
#include "commands/all.h"
#include "domain/sales/estimates.h"

namespace tamro {

// Each handler takes the lock for a single call into the estimate store. The rules for each state
// change are kept by the store function it calls, under that lock.
static Result<std::vector<Estimate>> list_estimates(Ctx& ctx, std::optional<EstimateListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_estimate_headers(db.conn, query);
}

static Result<std::optional<Estimate>> get_estimate(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return load_estimate(db.conn, id);
}

static Result<Estimate> create_estimate(Ctx& ctx, EstimateInput input) {
    DbLock db = lock_db(ctx.db);
    // post_estimate both checks and stores the new estimate, and its result is returned unchanged.
    return post_estimate(db.conn, input);
}

static Result<Estimate> cancel_estimate(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return cancel_estimate_row(db.conn, id);
}

static Result<Estimate> mark_estimate_sent(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return mark_estimate_sent_row(db.conn, id);
}

// The converting bill comes from the caller by id; linking the estimate to it is left to
// mark_estimate_converted_row.
static Result<Estimate> mark_estimate_converted(Ctx& ctx, std::string estimate_id, std::string bill_id) {
    DbLock db = lock_db(ctx.db);
    return mark_estimate_converted_row(db.conn, estimate_id, bill_id);
}

// The conversion command takes two keys, "estimateId" and "billId", in the handler's parameter
// order.
void register_estimate_commands(Registry& r) {
    r.add("list_estimates", list_estimates, key<std::optional<EstimateListQuery>>("query"));
    r.add("get_estimate", get_estimate, key<std::string>("id"));
    r.add("create_estimate", create_estimate, key<EstimateInput>("input"));
    r.add("cancel_estimate", cancel_estimate, key<std::string>("id"));
    r.add("mark_estimate_sent", mark_estimate_sent, key<std::string>("id"));
    r.add("mark_estimate_converted", mark_estimate_converted, key<std::string>("estimateId"),
          key<std::string>("billId"));
}

}  // namespace tamro
