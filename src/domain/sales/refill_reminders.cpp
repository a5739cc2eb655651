/*
 * Builds refill reminders for the current branch from posted sale bills. One grouped query yields
 * each customer and chronic product pair with its latest sale date and the packs of its latest
 * sale line, and the loop turns that into a due date and days overdue. A pair is kept when it is
 * overdue, due today or due within the look-ahead, and the results are sorted most overdue first.
 * today must parse as a calendar date, or the call fails.
 */
#include "domain/sales/refill_reminders.h"

#include <algorithm>
#include <cstdio>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const RefillReminder& r) {
    // 11 equals the number of keys added.
    JsonObjectWriter(j, 11)
        .add("customer_id", r.customer_id)
        .add("customer_name", r.customer_name)
        .add("customer_phone", r.customer_phone)
        .add("customer_email", r.customer_email)
        .add("product_id", r.product_id)
        .add("product_name", r.product_name)
        .add("last_sale_date", r.last_sale_date)
        .add("refill_days", r.refill_days)
        .add("due_date", r.due_date)
        .add("days_overdue", r.days_overdue)
        .add("last_pack_qty", r.last_pack_qty);
}

// Example: last sale on day D, refill_days 30, today D + 25, look-ahead 7. The due day is D + 30
// and days_overdue is -5, so the pair is kept because -5 ≥ -7; with a look-ahead of 0 it would be
// dropped.
Result<std::vector<RefillReminder>> refill_reminders(sqlite3* conn, const std::optional<RefillRemindersQuery>& query,
                                                     const std::string& today) {
    int64_t lookahead = 7;
    // A look-ahead of -3 becomes 0, and 100 becomes 60.
    if (query && query->lookahead_days) lookahead = std::clamp<int64_t>(*query->lookahead_days, 0, 60);
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::optional<int64_t> today_days = iso_date_to_days(today);
    if (!today_days) return internal("today's date is not a calendar date: " + today);

    // One row per customer and chronic product over posted sales; the packs
    // of the latest posted sale line of the pair (returns and cancelled
    // bills are not sales).
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT bl.product_id, p.name, p.refill_days, b.customer_id, c.name, c.phone, c.email, "
                         "MAX(b.bill_date) AS last_sale, (SELECT bl2.pack_qty FROM bill_lines bl2 JOIN bills b2 ON "
                         "b2.id = bl2.bill_id WHERE bl2.product_id = bl.product_id AND b2.customer_id = b.customer_id "
                         "AND bl2.branch_id = ?1 AND b2.deleted_at IS NULL AND bl2.deleted_at IS NULL AND b2.status = "
                         "'POSTED' AND b2.bill_type = 'SALE' ORDER BY b2.bill_date DESC, b2.created_at DESC, "
                         "bl2.line_no DESC LIMIT 1) AS last_qty FROM bill_lines bl JOIN bills b ON b.id = bl.bill_id "
                         "JOIN products p ON p.id = bl.product_id JOIN customers c ON c.id = b.customer_id WHERE "
                         "bl.branch_id = ?1 AND b.deleted_at IS NULL AND bl.deleted_at IS NULL AND b.status = "
                         "'POSTED' AND b.bill_type = 'SALE' AND p.is_chronic = 1 AND p.refill_days > 0 AND "
                         "b.customer_id IS NOT NULL GROUP BY bl.product_id, p.name, p.refill_days, b.customer_id, "
                         "c.name, c.phone, c.email",
                         branch));
    // Only pairs whose customer and product rows join are returned; bills with no customer and
    // products with refill_days of 0 or less never appear.
    std::vector<RefillReminder> out;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        RefillReminder r;
        r.product_id = s.text(0);
        r.product_name = s.text(1);
        r.refill_days = s.i64(2);
        r.customer_id = s.text(3);
        r.customer_name = s.text(4);
        r.customer_phone = s.opt_text(5);
        r.customer_email = s.opt_text(6);
        r.last_sale_date = s.text(7);
        // last_qty is NULL only when the subquery finds no row, and then reads as 0.
        r.last_pack_qty = s.is_null(8) ? 0 : s.i64(8);
        std::optional<int64_t> last = iso_date_to_days(r.last_sale_date);
        if (!last) continue;  // a bill date that is not a plain date names no day
        // A refill period beyond the calendar is never due.
        if (r.refill_days > 2932896 * 2) continue;
        // The bound checked above keeps this sum small.
        int64_t due = *last + r.refill_days;
        std::optional<std::string> due_text = days_to_iso_date(due);
        // A due day that cannot be rendered as a date skips that pair instead of failing the whole
        // list.
        if (!due_text) continue;
        r.due_date = *due_text;
        r.days_overdue = *today_days - due;
        if (r.days_overdue < -lookahead) continue;
        out.push_back(std::move(r));
    }
    // Sorted descending: a pair 10 days late comes before one due today (0), which comes before
    // one due in 3 days (-3).
    std::stable_sort(out.begin(), out.end(),
                     [](const RefillReminder& a, const RefillReminder& b) { return a.days_overdue > b.days_overdue; });
    return out;
}

}  // namespace tamro
