// Report commands: plain reads of the store's documents.
#include "commands/all.h"
#include "domain/reports/sales_register.h"

namespace tamro {

static Result<SalesRegister> report_sales_register(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return sales_register(db.conn, range);
}

static Result<std::vector<DailyTotalsRow>> report_daily_totals(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return daily_totals(db.conn, range);
}

void register_report_commands(Registry& r) {
    r.add("report_sales_register", report_sales_register, key<std::optional<DateRange>>("range"));
    r.add("report_daily_totals", report_daily_totals, key<std::optional<DateRange>>("range"));
}

}  // namespace tamro
