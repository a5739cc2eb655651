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

void to_json(Json& j, const CustomerAgingRow& r) {
    j = Json::object();
    j["customer_id"] = r.customer_id;
    j["customer_name"] = r.customer_name;
    j["customer_phone"] = r.customer_phone ? Json(*r.customer_phone) : Json(nullptr);
    j["customer_email"] = r.customer_email ? Json(*r.customer_email) : Json(nullptr);
    j["bucket_0_30"] = r.bucket_0_30;
    j["bucket_31_60"] = r.bucket_31_60;
    j["bucket_61_90"] = r.bucket_61_90;
    j["bucket_90_plus"] = r.bucket_90_plus;
    j["total_outstanding"] = r.total_outstanding;
    j["bills_with_due"] = r.bills_with_due;
}

Result<std::vector<CustomerAgingRow>> customer_aging(sqlite3* conn, const std::string& today) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    const std::optional<int64_t> today_days = iso_date_to_days(today);
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT c.id, c.name, c.phone, c.email, b.bill_date, b.credit_due FROM bills b "
                         "JOIN customers c ON c.id = b.customer_id WHERE b.branch_id = ?1 AND b.deleted_at IS NULL "
                         "AND b.status = 'POSTED' AND CAST(b.credit_due AS REAL) > 0",
                         branch));
    struct Account {
        CustomerAgingRow row;
        std::array<Decimal, 4> buckets{};
    };
    std::map<std::string, Account> accounts;
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        Account& a = accounts[s.text(0)];
        a.row.customer_name = s.text(1);
        a.row.customer_phone = s.opt_text(2);
        a.row.customer_email = s.opt_text(3);
        std::optional<int64_t> bill_days = iso_date_to_days(s.view(4));
        int64_t age = (today_days && bill_days) ? *today_days - *bill_days : 0;
        size_t bucket = age < 31 ? 0 : age < 61 ? 1 : age < 91 ? 2 : 3;
        TRY_ASSIGN(a.buckets[bucket], add(a.buckets[bucket], parse_decimal_or_zero(s.view(5))));
        ++a.row.bills_with_due;
    }
    std::vector<std::pair<Decimal, CustomerAgingRow>> rows;
    rows.reserve(accounts.size());
    for (auto& [id, a] : accounts) {
        CustomerAgingRow& r = a.row;
        r.customer_id = id;
        r.bucket_0_30 = to_string(a.buckets[0]);
        r.bucket_31_60 = to_string(a.buckets[1]);
        r.bucket_61_90 = to_string(a.buckets[2]);
        r.bucket_90_plus = to_string(a.buckets[3]);
        Decimal total;
        for (const Decimal& b : a.buckets) {
            TRY_ASSIGN(total, add(total, b));
        }
        r.total_outstanding = to_string(total);
        rows.emplace_back(total, std::move(r));
    }
    return largest_first(std::move(rows));
}

}  // namespace tamro
