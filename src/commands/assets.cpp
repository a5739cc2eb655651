// Asset register commands.
#include "commands/all.h"
#include "domain/accounts/assets.h"

namespace tamro {

static Result<std::vector<Asset>> list_assets(Ctx& ctx, std::optional<AssetListQuery> query) {
    // The lock is held only for the one domain call and is released when db leaves scope at the
    // return.
    DbLock db = lock_db(ctx.db);
    return list_asset_rows(db.conn, query);
}

static Result<Asset> create_asset(Ctx& ctx, AssetInput input) {
    DbLock db = lock_db(ctx.db);
    return register_asset(db.conn, input);
}

// Only the asset id is passed, and dispose_asset_row's Status is returned as it stands.
static Status dispose_asset(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return dispose_asset_row(db.conn, id);
}

// The key strings are the argument names a request must carry; query's optional type lets it be
// missing.
void register_asset_commands(Registry& r) {
    r.add("list_assets", list_assets, key<std::optional<AssetListQuery>>("query"));
    r.add("create_asset", create_asset, key<AssetInput>("input"));
    r.add("dispose_asset", dispose_asset, key<std::string>("id"));
}

}  // namespace tamro
