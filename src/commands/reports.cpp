// Report commands: plain reads of the store's documents.
#include "commands/all.h"
#include "domain/reports/customer_aging.h"
#include "domain/reports/day_book.h"
#include "domain/reports/doctor_sales.h"
#include "domain/reports/gst_summary.h"
#include "domain/reports/registers.h"
#include "domain/reports/sales_register.h"
#include "util/time.h"

namespace tamro {

// A report over an optional period: decoded, then run under the lock.
template <auto Report>
static auto period_report(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return Report(db.conn, range);
}

// Ages count from the store's business day.
static Result<JsonText> report_customer_aging(Ctx& ctx) {
    DbLock db = lock_db(ctx.db);
    return customer_aging(db.conn, local_date());
}

void register_report_commands(Registry& r) {
    const auto kRange = key<std::optional<DateRange>>("range");
    r.add("report_sales_register", period_report<sales_register>, kRange);
    r.add("report_daily_totals", period_report<daily_totals>, kRange);
    r.add("report_customer_aging", report_customer_aging);
    r.add("report_gst_summary", period_report<build_gst_summary>, kRange);
    r.add("report_hsn_summary", period_report<hsn_summary>, kRange);
    r.add("report_schedule_h_register", period_report<schedule_h_register>, kRange);
    r.add("report_narcotic_register", period_report<narcotic_register>, kRange);
    r.add("report_day_book", period_report<build_day_book>, kRange);
    r.add("report_doctor_wise_sales", period_report<doctor_wise_sales>, kRange);
}

}  // namespace tamro
