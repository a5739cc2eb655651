// Journal voucher commands.
#include "commands/all.h"
#include "domain/accounts/journals.h"
#include "domain/core/audit.h"

namespace tamro {

// Lists under the lock, and the optional query goes to list_journal_rows unchanged, absent or not.
static Result<std::vector<JournalVoucher>> list_journal_vouchers(Ctx& ctx, std::optional<JournalListQuery> query) {
    DbLock db = lock_db(ctx.db);
    return list_journal_rows(db.conn, query);
}

static Result<std::optional<JournalVoucher>> get_journal_voucher(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    return read_journal_voucher(db.conn, id);
}

// Posts the voucher, then writes an INSERT audit row against its id, both under one lock so no
// other command runs between them. A failed post returns early through TRY_ASSIGN and leaves no
// audit row.
static Result<JournalVoucher> create_journal_voucher(Ctx& ctx, JournalInput input) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(JournalVoucher r, post_journal_voucher(db.conn, input));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "journal_vouchers", r.id, "INSERT");
    return r;
}

// Same order as creating, with a CANCEL audit row for the voucher that cancel_journal_row returns.
static Result<JournalVoucher> cancel_journal_voucher(Ctx& ctx, std::string id) {
    DbLock db = lock_db(ctx.db);
    TRY_ASSIGN(JournalVoucher r, cancel_journal_row(db.conn, id));
    write_audit_row(db.conn, current_session_user_id(ctx.auth), "journal_vouchers", r.id, "CANCEL");
    return r;
}

void register_journal_voucher_commands(Registry& r) {
    r.add("list_journal_vouchers", list_journal_vouchers, key<std::optional<JournalListQuery>>("query"));
    r.add("get_journal_voucher", get_journal_voucher, key<std::string>("id"));
    r.add("create_journal_voucher", create_journal_voucher, key<JournalInput>("input"));
    r.add("cancel_journal_voucher", cancel_journal_voucher, key<std::string>("id"));
}

}  // namespace tamro
