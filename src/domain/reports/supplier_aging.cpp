/*
 * Ages what the branch owes each supplier on posted goods-received notes. supplier_aging reads
 * each live posted note of the current branch and finds its due date through due_day. It then adds
 * the note's grand total to one of four buckets, chosen by how many days late the note is as of
 * `today`. Next it reads each supplier's net payments and debit notes from the ledger and takes
 * them off the buckets, oldest first. Suppliers still owing more than zero become rows, which
 * to_json serialises and which are handed to ranked_rows.
 */
#include "domain/reports/supplier_aging.h"

#include <array>
#include <unordered_map>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/reports/amounts.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const SupplierAgingRow& r) {
    JsonObjectWriter w(j, 10);
    w.add("supplier_id", r.supplier_id)
        .add("supplier_name", r.supplier_name)
        .add("supplier_phone", r.supplier_phone)
        .add("supplier_email", r.supplier_email)
        .add("bucket_0_30", r.bucket_0_30)
        .add("bucket_31_60", r.bucket_31_60)
        .add("bucket_61_90", r.bucket_61_90)
        .add("bucket_90_plus", r.bucket_90_plus)
        .add("total_outstanding", r.total_outstanding)
        .add("grns_with_due", r.grns_with_due);
}

// The due date of a note: its own, else the invoice date plus the terms.
// None when neither reads as a date.
static std::optional<int64_t> due_day(const std::optional<std::string>& due_date, std::string_view invoice_date,
                                      int64_t terms) {
    // A stored due date wins even when it does not read as a date; the note is then left unaged
    // rather than falling back to the invoice date.
    if (due_date) return iso_date_to_days(*due_date);
    std::optional<int64_t> invoice = iso_date_to_days(invoice_date);
    if (!invoice) return std::nullopt;
    // Terms of millions of days leave the calendar: the note cannot be aged.
    if (terms > 10'000'000 || terms < -10'000'000 || !days_to_iso_date(*invoice + terms)) return std::nullopt;
    return *invoice + terms;
}

Result<std::vector<SupplierAgingRow>> supplier_aging(sqlite3* conn, const std::string& today) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // An unreadable `today` leaves every note unaged, so every total stays zero and the result is
    // empty.
    const std::optional<int64_t> today_days = iso_date_to_days(today);
    struct Account {
        SupplierAgingRow row;
        std::array<Decimal, 4> buckets{};  // 0-30, 31-60, 61-90, 91+
    };
    std::unordered_map<std::string, Account> accounts;

    TRY_ASSIGN(db::Stmt g,
               db::query(conn,
                         "SELECT s.id, s.name, s.phone, s.email, g.grand_total, g.due_date, g.supplier_invoice_date, "
                         "g.payment_terms_days FROM grns g JOIN suppliers s ON s.id = g.supplier_id "
                         "WHERE g.branch_id = ?1 AND g.deleted_at IS NULL AND g.status = 'POSTED'",
                         branch));
    for (;;) {
        TRY_ASSIGN(bool more, g.step());
        if (!more) break;
        RowReader rd(g);
        std::string id = rd.text();
        // Indexing creates the account on a supplier's first note, and the name, phone and email
        // are rewritten from each of its notes. A supplier none of whose notes can be aged keeps
        // zero buckets and is dropped below.
        Account& a = accounts[id];
        a.row.supplier_name = rd.text();
        a.row.supplier_phone = rd.opt_text();
        a.row.supplier_email = rd.opt_text();
        // Column 4, the grand total, and column 6, the invoice date, are read later as raw views
        // rather than through the reader.
        rd.col = 5;
        std::optional<std::string> due_date = rd.opt_text();
        rd.col = 7;
        int64_t terms = rd.i64();
        TRY(rd.status());
        std::optional<int64_t> due = due_day(due_date, g.view(6), terms);
        if (!due || !today_days) continue;
        int64_t late = *today_days - *due;
        // Days late pick the bucket: 30 or fewer, notes not yet due included, go to 0; 45 goes to
        // 1; 91 goes to 3.
        size_t bucket = late <= 30 ? 0 : late <= 60 ? 1 : late <= 90 ? 2 : 3;
        // A grand total that is not a number adds zero, yet the note still counts in
        // grns_with_due.
        TRY_ASSIGN(a.buckets[bucket], add(a.buckets[bucket], parse_decimal_or_zero(g.view(4))));
        ++a.row.grns_with_due;
    }

    // What payments and debit notes took off each supplier's debt, net of
    // their cancellations, summed exactly.
    TRY_ASSIGN(db::Stmt p,
               db::query(conn,
                         "SELECT party_id, dec_sub(dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit))) "
                         "FROM account_ledger WHERE branch_id = ?1 AND party_type = 'SUPPLIER' AND ref_type IN "
                         "('PAYMENT', 'PAYMENT_CANCEL', 'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL') GROUP BY party_id",
                         branch));
    for (;;) {
        TRY_ASSIGN(bool more, p.step());
        if (!more) break;
        RowReader rd(p);
        std::string party = rd.text();
        TRY(rd.status());
        auto it = accounts.find(party);
        // Ledger parties with no posted note in this branch are ignored.
        if (it == accounts.end()) continue;
        // A net of zero or less, meaning cancellations outweigh payments, leaves the buckets
        // alone.
        Decimal remaining = parse_decimal_or_zero(p.view(1));
        // With buckets 100, 0, 50, 200 and 230 paid, bucket 3 drops to 0 leaving 30, then bucket 2
        // drops to 20, giving 100, 0, 20, 0. Any amount beyond every bucket is dropped.
        for (size_t i = 4; i-- > 0 && sign(remaining) > 0;) {
            Decimal& bucket = it->second.buckets[i];
            if (compare(bucket, remaining) >= 0) {
                TRY_ASSIGN(bucket, sub(bucket, remaining));
                remaining = Decimal{};
            } else {
                TRY_ASSIGN(remaining, sub(remaining, bucket));
                bucket = Decimal{};
            }
        }
    }

    std::vector<std::tuple<Decimal, std::string, SupplierAgingRow>> rows;
    for (auto& [id, a] : accounts) {
        Decimal total;
        for (const Decimal& b : a.buckets) {
            TRY_ASSIGN(total, add(total, b));
        }
        // Suppliers owing nothing or in credit get no row.
        if (sign(total) <= 0) continue;
        SupplierAgingRow& r = a.row;
        r.supplier_id = id;
        r.bucket_0_30 = decimal_to_string_2dp(a.buckets[0]);
        r.bucket_31_60 = decimal_to_string_2dp(a.buckets[1]);
        r.bucket_61_90 = decimal_to_string_2dp(a.buckets[2]);
        r.bucket_90_plus = decimal_to_string_2dp(a.buckets[3]);
        r.total_outstanding = decimal_to_string_2dp(total);
        // The total goes in a second time, rounded to 2 places, alongside the id for ranked_rows.
        rows.emplace_back(round_dp(total, 2), id, std::move(r));
    }
    return ranked_rows(std::move(rows));
}

}  // namespace tamro
