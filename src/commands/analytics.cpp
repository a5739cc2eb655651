// Analysis reports: stock value, product rankings, slow movers, sales
// breakdowns and supplier ageing. Plain reads under the lock.
#include "commands/all.h"
#include "domain/reports/product_sales.h"
#include "domain/reports/stock_reports.h"
#include "domain/reports/supplier_aging.h"
#include "util/time.h"

namespace tamro {

// Without a query, every row at once, handed on to the transport as it is
// written when it can take it so; with one, a page of them. A page
// opened in the window or over `serve` has its search texts read
// meanwhile; a one-shot `call` ends before a search could come.
static Result<JsonText> report_stock_valuation(Ctx& ctx, std::optional<StockValuationQuery> query) {
    DbLock db = lock_db(ctx.db);
    if (query) return stock_valuation_page(db.conn, *query, ctx.app.transport != Transport::Call);
    return stock_valuation(db.conn, ctx.sink);
}

static Result<std::vector<ProductSalesRow>> report_top_products(Ctx& ctx, std::optional<TopProductsQuery> query) {
    DbLock db = lock_db(ctx.db);
    return top_products(db.conn, query);
}

static Result<JsonText> report_abc_analysis(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(AbcAnalysis abc, abc_analysis(db.conn, range));
    return abc_analysis_text(abc);
}

// Days count from the store's business day.
static Result<std::vector<SlowMovingRow>> report_slow_moving_stock(Ctx& ctx, std::optional<SlowMovingQuery> query) {
    DbLock db = lock_db(ctx.db);
    return slow_moving_stock(db.conn, query, local_date());
}

static Result<std::vector<ManufacturerSalesRow>> report_manufacturer_wise_sales(Ctx& ctx,
                                                                                std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return manufacturer_wise_sales(db.conn, range);
}

static Result<std::vector<SaltSalesRow>> report_salt_wise_sales(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return salt_wise_sales(db.conn, range);
}

static Result<std::vector<HourlySalesRow>> report_hourly_sales(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return hourly_sales(db.conn, range);
}

static Result<std::vector<SupplierAgingRow>> report_supplier_aging(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return supplier_aging(db.conn, local_date());
}

void register_analytics_commands(Registry& r) {
    r.add("report_stock_valuation", report_stock_valuation, key<std::optional<StockValuationQuery>>("query"));
    r.add("report_top_products", report_top_products, key<std::optional<TopProductsQuery>>("query"));
    r.add("report_abc_analysis", report_abc_analysis, key<std::optional<DateRange>>("range"));
    r.add("report_slow_moving_stock", report_slow_moving_stock, key<std::optional<SlowMovingQuery>>("query"));
    r.add("report_manufacturer_wise_sales", report_manufacturer_wise_sales, key<std::optional<DateRange>>("range"));
    r.add("report_salt_wise_sales", report_salt_wise_sales, key<std::optional<DateRange>>("range"));
    r.add("report_hourly_sales", report_hourly_sales, key<std::optional<DateRange>>("range"));
    r.add("report_supplier_aging", report_supplier_aging);
}

}  // namespace tamro
