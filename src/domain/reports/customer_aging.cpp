#include "domain/reports/customer_aging.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro {

namespace {

struct Account {
    std::string id, name;
    std::optional<std::string> phone, email;
    std::array<DecimalSum, 4> buckets{};
    std::array<Decimal, 4> bucket_totals{};
    Decimal total;
    int64_t bills = 0;
};

// The customer's texts, or nothing for a bill whose customer is not on file
// (such a bill is left out, as a join would leave it).
Result<std::optional<Account>> read_customer(db::Stmt& who, std::string_view id) {
    TRY(who.reset());
    TRY(who.bind(1, id));
    TRY_ASSIGN(bool found, who.step());
    if (!found) return std::optional<Account>();
    Account a;
    a.id = id;
    a.name = who.text(0);
    a.phone = who.opt_text(1);
    a.email = who.opt_text(2);
    return std::optional<Account>(std::move(a));
}

// Age buckets by bill date (up to 30 days, 31-60, 61-90, 91 and over), each
// date worked out once: a store's due bills fall on a few hundred dates. A
// date after today, or one that is not a real date, is 0 days old.
class AgeBuckets {
public:
    explicit AgeBuckets(const std::string& today) : today_(iso_date_to_days(today)) {}

    size_t operator()(std::string_view date) {
        if (date.size() != 10) return of(date);
        uint64_t head = 0;
        uint16_t tail = 0;
        std::memcpy(&head, date.data(), 8);
        std::memcpy(&tail, date.data() + 8, 2);
        Slot& s = slots_[((head ^ tail) * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (!s.used || s.head != head || s.tail != tail) s = Slot{head, tail, of(date), true};
        return s.bucket;
    }

private:
    static constexpr int kBits = 10;
    struct Slot {
        uint64_t head = 0;
        uint16_t tail = 0;
        uint8_t bucket = 0;
        bool used = false;
    };

    uint8_t of(std::string_view date) const {
        std::optional<int64_t> days = iso_date_to_days(date);
        int64_t age = (today_ && days) ? *today_ - *days : 0;
        return age < 31 ? 0 : age < 61 ? 1 : age < 91 ? 2 : 3;
    }

    std::optional<int64_t> today_;
    std::array<Slot, size_t(1) << kBits> slots_{};
};

}  // namespace

Result<JsonText> customer_aging(sqlite3* conn, const std::string& today) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    AgeBuckets bucket_of(today);
    // The due bills come straight from their partial covering index, which
    // holds them in customer order: one customer's bills arrive together and
    // the customer's texts are read once, not once per bill.
    TRY_ASSIGN(db::Stmt due,
               db::query_cached(conn,
                                "SELECT customer_id, bill_date, credit_due FROM bills INDEXED BY "
                                "idx_bills_credit_due_cover WHERE branch_id = ?1 AND customer_id IS NOT NULL AND "
                                "deleted_at IS NULL AND status = 'POSTED' AND CAST(credit_due AS REAL) > 0 ORDER BY "
                                "customer_id",
                                branch));
    TRY_ASSIGN(db::Stmt who,
               db::prepare_cached(
                   conn, "SELECT name, phone, email FROM customers INDEXED BY idx_customers_id_texts WHERE id = ?1"));
    std::vector<Account> accounts;
    std::string current_id;
    Account* current = nullptr;  // null while the current customer is not on file
    bool first = true;
    for (;;) {
        TRY_ASSIGN(bool more, due.step());
        if (!more) break;
        std::string_view id = due.view(0);
        if (first || id != current_id) {
            first = false;
            current_id.assign(id);
            TRY_ASSIGN(std::optional<Account> found, read_customer(who, id));
            current = found ? &accounts.emplace_back(std::move(*found)) : nullptr;
        }
        if (!current) continue;
        TRY(current->buckets[bucket_of(due.view(1))].add(due.view(2)));
        ++current->bills;
    }
    // Largest total first; equal totals in customer id order.
    std::vector<const Account*> order;
    order.reserve(accounts.size());
    for (Account& a : accounts) {
        for (size_t i = 0; i < a.buckets.size(); ++i) {
            a.bucket_totals[i] = a.buckets[i].value();
            TRY_ASSIGN(a.total, add(a.total, a.bucket_totals[i]));
        }
        order.push_back(&a);
    }
    std::sort(order.begin(), order.end(), [](const Account* x, const Account* y) {
        int c = compare(x->total, y->total);
        return c != 0 ? c > 0 : x->id < y->id;
    });
    auto text_or_null = [](JsonWriter& w, const std::optional<std::string>& t) {
        if (t)
            w.string(*t);
        else
            w.null();
    };
    static constexpr std::array<std::string_view, 4> kBuckets{"bucket_0_30", "bucket_31_60", "bucket_61_90",
                                                              "bucket_90_plus"};
    JsonText out;
    out.text.reserve(accounts.size() * 320);
    JsonWriter w(out.text);
    w.begin_array();
    for (const Account* a : order) {
        w.begin_object().key("customer_id").string(a->id).key("customer_name").string(a->name);
        text_or_null(w.key("customer_phone"), a->phone);
        text_or_null(w.key("customer_email"), a->email);
        for (size_t i = 0; i < kBuckets.size(); ++i) w.key(kBuckets[i]).string(to_string(a->bucket_totals[i]));
        w.key("total_outstanding").string(to_string(a->total)).key("bills_with_due").number(a->bills);
        w.end_object();
    }
    w.end_array();
    return out;
}

}  // namespace tamro
