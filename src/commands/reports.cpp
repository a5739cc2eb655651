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

static Result<SalesRegister> report_sales_register(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return sales_register(db.conn, range);
}

static Result<std::vector<DailyTotalsRow>> report_daily_totals(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return daily_totals(db.conn, range);
}

static Result<GstSummary> report_gst_summary(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return build_gst_summary(db.conn, range);
}

static Result<std::vector<HsnSummaryRow>> report_hsn_summary(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return hsn_summary(db.conn, range);
}

static Result<std::vector<RegisterLine>> report_schedule_h_register(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return schedule_h_register(db.conn, range);
}

static Result<std::vector<RegisterLine>> report_narcotic_register(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return narcotic_register(db.conn, range);
}

static Result<DayBook> report_day_book(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return build_day_book(db.conn, range);
}

static Result<std::vector<DoctorSalesRow>> report_doctor_wise_sales(Ctx& ctx, std::optional<DateRange> range) {
    DbLock db = lock_db(ctx.db);
    return doctor_wise_sales(db.conn, range);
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
    r.add("report_gst_summary", report_gst_summary, key<std::optional<DateRange>>("range"));
    r.add("report_hsn_summary", report_hsn_summary, key<std::optional<DateRange>>("range"));
    r.add("report_schedule_h_register", report_schedule_h_register, key<std::optional<DateRange>>("range"));
    r.add("report_narcotic_register", report_narcotic_register, key<std::optional<DateRange>>("range"));
    r.add("report_day_book", report_day_book, key<std::optional<DateRange>>("range"));
    r.add("report_doctor_wise_sales", report_doctor_wise_sales, key<std::optional<DateRange>>("range"));
}

}  // namespace tamro
