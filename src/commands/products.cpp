// Product master commands, and the product CSV preview, import, export and
// de-duplication.
#include "commands/all.h"
#include "domain/masters/product_csv.h"
#include "domain/masters/products.h"

namespace tamro {

// The query is turned into a filter before the lock is taken, so normalizing never holds the
// connection.
static Result<std::vector<ListedProduct>> list_products(Ctx& ctx, std::optional<ProductListQuery> query) {
    ProductFilter f = normalize_product_query(query);
    DbLock db = lock_db(ctx.db);
    return list_products_with_stock(db.conn, f);
}

// Uses the same normalize_product_query as the list, so a count and a page built from one query
// apply the same filter.
static Result<int64_t> count_products(Ctx& ctx, std::optional<ProductListQuery> query) {
    ProductFilter f = normalize_product_query(query);
    DbLock db = lock_db(ctx.db);
    return count_products_matching(db.conn, f);
}

static Result<std::optional<Product>> get_product(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_product_by_id(db.conn, id);
}

// Matches on the barcode text as given, and the optional result lets "no match" differ from a
// failure.
static Result<std::optional<Product>> find_product_by_barcode(Ctx& ctx, std::string barcode) {
    DbLock db = lock_db(ctx.db);
    return find_product_by_barcode_text(db.conn, barcode);
}

static Result<Product> create_product(Ctx& ctx, ProductInput input) {
    DbLock db = lock_db(ctx.db);
    return insert_product(db.conn, input);
}

static Result<Product> update_product(Ctx& ctx, std::string id, ProductInput input) {
    DbLock db = lock_db(ctx.db);
    return update_product_row(db.conn, id, input);
}

static Status delete_product(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return retire_product(db.conn, id);
}

static Result<std::vector<std::string>> list_manufacturers(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return query_manufacturers(db.conn);
}

// The HSN search text is optional and is passed on as is.
static Result<std::vector<HsnCode>> search_hsn(Ctx& ctx, std::optional<std::string> query) {
    DbLock db = lock_db(ctx.db);
    return query_hsn_codes(db.conn, query);
}

// Reads only the file: no lock, usable before the first-run setup.
static Result<CsvPreview> preview_products_csv(Ctx& ctx, std::string path) {
    return preview_product_csv(ctx.app.data_dir, ctx.db.db_path, path);
}

// The file is read whole before the lock: a slow or odd file never holds
// up other commands.
static Result<ProductImportSummary> import_products_csv(Ctx& ctx, ImportRequest request) {
    // The request is checked before the file is touched, so a bad request costs no read. The read
    // then happens outside the lock, and only the import itself runs under it.
    TRY(check_import_request(request));
    // The bytes are held as a const string and handed to the import unchanged, so what was read is
    // what is imported even if the file changes afterwards.
    TRY_ASSIGN(const std::string bytes, read_csv_bytes(ctx.app.data_dir, ctx.db.db_path, request.path));
    DbLock db = lock_db(ctx.db);
    return import_product_csv(db.conn, request, bytes);
}

static Result<std::string> export_products_csv(Ctx& ctx, std::string targetPath) {
    DbLock db = lock_db(ctx.db);
    // Unlike the import, the export writes its file while the lock is held, so the rows read and
    // the file written come from one state of the database. The chosen path is returned on
    // success.
    TRY(export_product_csv(db.conn, targetPath, ctx.app.data_dir, ctx.db.db_path));
    return targetPath;
}

static Result<DedupeSummary> dedupe_products(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    // De-duplication runs under the lock, and the summary is whatever dedupe_branch_products
    // reports.
    return dedupe_branch_products(db.conn);
}

void register_product_commands(Registry& r) {
    r.add("list_products", list_products, key<std::optional<ProductListQuery>>("query"));
    r.add("count_products", count_products, key<std::optional<ProductListQuery>>("query"));
    r.add("get_product", get_product, key<std::string>("id"));
    r.add("find_product_by_barcode", find_product_by_barcode, key<std::string>("barcode"));
    r.add("create_product", create_product, key<ProductInput>("input"));
    r.add("update_product", update_product, key<std::string>("id"), key<ProductInput>("input"));
    r.add("delete_product", delete_product, key<std::string>("id"));
    r.add("list_manufacturers", list_manufacturers);
    r.add("search_hsn", search_hsn, key<std::optional<std::string>>("query"));
    r.add("preview_products_csv", preview_products_csv, key<std::string>("path"));
    r.add("import_products_csv", import_products_csv, key<ImportRequest>("request"));
    r.add("export_products_csv", export_products_csv, key<std::string>("targetPath"));
    r.add("dedupe_products", dedupe_products);
}

}  // namespace tamro
