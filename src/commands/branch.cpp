// Store settings commands: get_branch, update_store_info,
// update_branch_policy. Rules and SQL are in domain/branch.
#include "commands/all.h"
#include "domain/core/branch.h"

namespace tamro {

// Every command here works on the branch that first_branch_id returns; none of them takes a branch
// id from the caller.
static Result<Branch> get_branch(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(std::string id, first_branch_id(db.conn));
    return read_branch(db.conn, id);
}

static Result<Branch> update_store_info(Ctx& ctx, StoreInfoUpdate input) {
    // The input is checked before the lock is taken, so a rejected update returns without waiting
    // on the database or writing anything.
    TRY_ASSIGN(StoreInfoUpdate checked, check_store_info(input));
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(std::string id, first_branch_id(db.conn));
    return write_store_info(db.conn, id, checked);
}

static Result<Branch> update_branch_policy(Ctx& ctx, PolicyUpdate input) {
    // As with store info, only the checked copy is written, never the raw input.
    TRY_ASSIGN(PolicyUpdate checked, check_policy(input));
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(std::string id, first_branch_id(db.conn));
    return write_policy(db.conn, id, checked);
}

void register_branch_commands(Registry& r) {
    r.add("get_branch", get_branch);
    r.add("update_store_info", update_store_info, key<StoreInfoUpdate>("input"));
    r.add("update_branch_policy", update_branch_policy, key<PolicyUpdate>("input"));
}

}  // namespace tamro
