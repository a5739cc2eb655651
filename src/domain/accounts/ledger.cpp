/*
 * Checks and writes one document's double-entry ledger rows, and reads them back.
 * check_ledger_posting parses each leg, adds it to a debit or credit total and refuses any
 * imbalance. post_ledger_legs runs that check before its first INSERT, so a refused posting writes
 * nothing; if an INSERT fails partway, the legs already written stay unless the surrounding
 * transaction is rolled back. post_ledger_mirror reads all of a document's rows before it writes
 * their side-swapped copies, and ledger_document_net sums a document's rows in SQL.
 */
#include "domain/accounts/ledger.h"

#include "db/sqlite.h"
#include "util/ids.h"

namespace tamro {

namespace {

Result<Decimal> leg_amount(const LedgerPosting& p, const LedgerLeg& leg) {
    auto v = parse_decimal(leg.amount);
    // A zero amount passes because its sign is not below 0; only a failed parse or a negative
    // value is refused.
    if (!v.ok() || sign(*v) < 0)
        return internal("ledger leg of " + p.ref_type + " " + p.ref_id + " has an amount that is not a plain "
                        "decimal of at least 0: " + leg.amount);
    return v;
}

}  // namespace

Status check_ledger_posting(const LedgerPosting& p) {
    if (p.legs.empty()) return internal("ledger posting of " + p.ref_type + " " + p.ref_id + " has no legs");
    Decimal debits, credits;
    for (const auto& leg : p.legs) {
        // The first bad leg ends the whole check, before the totals are compared.
        TRY_ASSIGN(Decimal v, leg_amount(p, leg));
        if (leg.debit) {
            // add returns a Result, so a failed addition ends the check with that error rather
            // than giving a wrong total.
            TRY_ASSIGN(debits, add(debits, v));
        } else {
            TRY_ASSIGN(credits, add(credits, v));
        }
    }
    // For example, debit legs of 100 and 50 against one credit of 150 pass, while a credit of
    // 149.99 is refused and both totals appear in the message.
    if (debits != credits)
        return internal("ledger posting of " + p.ref_type + " " + p.ref_id + " does not balance: debits " +
                        to_string(debits) + ", credits " + to_string(credits));
    return {};
}

Status post_ledger_legs(sqlite3* conn, const LedgerPosting& p) {
    // The check comes before any INSERT, so an unbalanced posting leaves no rows behind.
    TRY(check_ledger_posting(p));
    for (const auto& leg : p.legs) {
        // The leg's amount text goes on its own side and "0" on the other, and ?9 fills both at
        // and created_at. The cached statement is reused for every leg.
        TRY_ASSIGN(db::Stmt s,
                   db::query_cached(conn,
                                    "INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, "
                                    "ref_id, debit, credit, at, user_id, notes, created_at, dirty) VALUES (?1, ?2, "
                                    "?3, ?4, ?5, ?6, ?7, ?8, ?9, NULL, ?10, ?9, 1)",
                                    new_id(), p.branch_id, leg.party_type, leg.party_id, p.ref_type, p.ref_id,
                                    leg.debit ? leg.amount : std::string("0"),
                                    leg.debit ? std::string("0") : leg.amount, p.at, leg.notes));
        // A failed leg returns at once, and the legs after it are not written.
        TRY(s.run());
    }
    return {};
}

Result<int64_t> post_ledger_mirror(sqlite3* conn, const std::string& branch_id, std::string_view ref_type,
                                   const std::string& ref_id, std::string_view mirror_ref_type,
                                   const std::string& notes, const std::string& at) {
    // Each column is copied into an owned string, so the rows stay valid after the SELECT's
    // statement is gone.
    struct Row {
        std::string party_type;
        std::optional<std::string> party_id;
        std::string debit, credit;
    };
    std::vector<Row> rows;
    {
        // All rows are read, and the statement is released at the end of this block, before any
        // INSERT runs, so reading and writing never interleave.
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT party_type, party_id, debit, credit FROM account_ledger WHERE "
                                         "branch_id = ?1 AND ref_type = ?2 AND ref_id = ?3 ORDER BY created_at, id",
                                         branch_id, ref_type, ref_id));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            // party_id keeps its NULL, so a cash or bank row is mirrored with no party id.
            rows.push_back({s.text(0), s.opt_text(1), s.text(2), s.text(3)});
        }
    }
    for (const auto& r : rows) {
        // The stored credit goes into the debit column and the stored debit into the credit
        // column. For example, a CUSTOMER row with debit 500 and credit 0 is mirrored as debit 0
        // and credit 500, and the texts are copied unchanged.
        TRY(db::execute(conn,
                        "INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, "
                        "credit, at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                        "NULL, ?10, ?9, 1)",
                        new_id(), branch_id, r.party_type, r.party_id, mirror_ref_type, ref_id, r.credit, r.debit, at,
                        notes));
    }
    // A document with no rows in this branch writes nothing and returns 0 without an error.
    return static_cast<int64_t>(rows.size());
}

Result<Decimal> ledger_document_net(sqlite3* conn, const std::string& branch_id, std::string_view ref_type,
                                    const std::string& ref_id) {
    TRY_ASSIGN(auto net, db::query_opt_text(conn,
                                            "SELECT dec_sub(dec_sum(debit), dec_sum(credit)) FROM account_ledger "
                                            "WHERE branch_id = ?1 AND ref_type = ?2 AND ref_id = ?3",
                                            branch_id, ref_type, ref_id));
    // A NULL result is read as a net of zero.
    if (!net) return Decimal{};
    return parse_decimal(*net);
}

}  // namespace tamro
