// The medicine catalogue import.
#include "commands/all.h"
#include "domain/masters/catalog.h"

namespace tamro {

// Holds the lock for the whole run, download and decompression included.
static Result<CatalogImportSummary> import_external_catalog(Ctx& ctx, std::optional<ExternalCatalogInput> input) {
    DbLock db = lock_db(ctx.db);
    return import_catalog_rows(db.conn, input);
}

void register_external_catalog_commands(Registry& r) {
    r.add("import_external_catalog", import_external_catalog, key<std::optional<ExternalCatalogInput>>("input"));
}

}  // namespace tamro
