// Cold-chain temperature log commands.
#include "commands/all.h"
#include "domain/stock/cold_chain.h"

namespace tamro {

// The lock is held only for the insert, and the returned log entry is whatever
// insert_cold_chain_log yields.
static Result<ColdChainLog> create_cold_chain_log(Ctx& ctx, ColdChainLogInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_cold_chain_log(db.conn, input);
}

// The query may be absent, and it is passed to query_cold_chain_logs as an empty optional.
static Result<std::vector<ColdChainLog>> list_cold_chain_logs(Ctx& ctx, std::optional<ColdChainListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return query_cold_chain_logs(db.conn, query);
}

void register_cold_chain_commands(Registry& r) {
    r.add("create_cold_chain_log", create_cold_chain_log, key<ColdChainLogInput>("input"));
    r.add("list_cold_chain_logs", list_cold_chain_logs, key<std::optional<ColdChainListQuery>>("query"));
}

}  // namespace tamro
