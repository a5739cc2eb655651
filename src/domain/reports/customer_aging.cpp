#include "domain/reports/customer_aging.h"

#include <algorithm>
#include <array>
#include <map>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro {

Result<JsonText> customer_aging(sqlite3* conn, const std::string& today) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    const std::optional<int64_t> today_days = iso_date_to_days(today);
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT c.id, c.name, c.phone, c.email, b.bill_date, b.credit_due FROM bills b "
                         "JOIN customers c ON c.id = b.customer_id WHERE b.branch_id = ?1 AND b.deleted_at IS NULL "
                         "AND b.status = 'POSTED' AND CAST(b.credit_due AS REAL) > 0",
                         branch));
    struct Account {
        std::string name;
        std::optional<std::string> phone, email;
        std::array<Decimal, 4> buckets{};
        Decimal total;
        int64_t bills = 0;
    };
    std::map<std::string, Account> accounts;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        Account& a = accounts[s.text(0)];
        if (a.bills == 0) {
            a.name = s.text(1);
            a.phone = s.opt_text(2);
            a.email = s.opt_text(3);
        }
        std::optional<int64_t> bill_days = iso_date_to_days(s.view(4));
        int64_t age = (today_days && bill_days) ? *today_days - *bill_days : 0;
        size_t bucket = age < 31 ? 0 : age < 61 ? 1 : age < 91 ? 2 : 3;
        TRY_ASSIGN(a.buckets[bucket], add(a.buckets[bucket], parse_decimal_or_zero(s.view(5))));
        ++a.bills;
    }
    // Largest total first; equal totals keep the customers' id order.
    std::vector<std::pair<const std::string, Account>*> order;
    order.reserve(accounts.size());
    for (auto& entry : accounts) {
        for (const Decimal& b : entry.second.buckets) {
            TRY_ASSIGN(entry.second.total, add(entry.second.total, b));
        }
        order.push_back(&entry);
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const auto* x, const auto* y) { return compare(x->second.total, y->second.total) > 0; });
    auto text_or_null = [](JsonWriter& w, const std::optional<std::string>& t) {
        if (t)
            w.string(*t);
        else
            w.null();
    };
    static constexpr std::array<std::string_view, 4> kBuckets{"bucket_0_30", "bucket_31_60", "bucket_61_90",
                                                              "bucket_90_plus"};
    JsonText out;
    JsonWriter w(out.text);
    w.begin_array();
    for (const auto* entry : order) {
        const Account& a = entry->second;
        w.begin_object().key("customer_id").string(entry->first).key("customer_name").string(a.name);
        text_or_null(w.key("customer_phone"), a.phone);
        text_or_null(w.key("customer_email"), a.email);
        for (size_t i = 0; i < kBuckets.size(); ++i) w.key(kBuckets[i]).string(to_string(a.buckets[i]));
        w.key("total_outstanding").string(to_string(a.total)).key("bills_with_due").number(a.bills);
        w.end_object();
    }
    w.end_array();
    return out;
}

}  // namespace tamro
