// Refill reminder report: chronic medicines due for a refill.
#include "commands/all.h"
#include "domain/sales/refill_reminders.h"
#include "util/time.h"

namespace tamro {

static Result<std::vector<RefillReminder>> report_refill_reminders(Ctx& ctx,
                                                                   std::optional<RefillRemindersQuery> query) {
    DbLock db = lock_db(ctx.db);
    // The report is judged against local_date() read at the call, while the store lock is held; an
    // absent query key arrives as an empty optional.
    return refill_reminders(db.conn, query, local_date());
}

void register_refill_reminder_commands(Registry& r) {
    r.add("report_refill_reminders", report_refill_reminders, key<std::optional<RefillRemindersQuery>>("query"));
}

}  // namespace tamro
