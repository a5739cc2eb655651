// Report commands: plain reads of the store's documents.
#include "commands/all.h"
#include "domain/reports/customer_aging.h"
#include "domain/reports/sales_register.h"
#include "util/time.h"

namespace tamro {

static Result<SalesRegister> report_sales_register(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return sales_register(db.conn, range);
}

static Result<std::vector<DailyTotalsRow>> report_daily_totals(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return daily_totals(db.conn, range);
}

// Ages count from the store's business day.
static Result<std::vector<CustomerAgingRow>> report_customer_aging(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return customer_aging(db.conn, local_date());
}

void register_report_commands(Registry& r) {
    r.add("report_sales_register", report_sales_register, key<std::optional<DateRange>>("range"));
    r.add("report_daily_totals", report_daily_totals, key<std::optional<DateRange>>("range"));
    r.add("report_customer_aging", report_customer_aging);
}

}  // namespace tamro
