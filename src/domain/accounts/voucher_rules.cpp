/*
 * Implements the voucher input rules and the list-statement builder. Amounts are parsed exactly,
 * rounded and then tested for sign, and modes are normalised against kVoucherModes. ListSql
 * collects positional parameters as filters are appended, then prepares the cached text and binds
 * them in order; the paged form adds LIMIT and OFFSET as the next two parameters.
 */
#include "domain/accounts/voucher_rules.h"

#include <algorithm>

#include "domain/core/maintenance.h"
#include "util/input_limits.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

Result<Decimal> stored_voucher_amount(std::string_view text, std::string_view not_positive) {
    auto v = parse_decimal(trim_ws(text));
    if (!v.ok()) return validation("Amount must be a number");
    // Rounding comes before the sign test, so an input such as 0.004 becomes 0.00 and is refused
    // as not positive.
    Decimal rounded = round_dp(*v, 2);
    if (sign(rounded) <= 0) return validation(std::string(not_positive));
    return rounded;
}

Result<std::string> voucher_mode(std::string_view mode) {
    std::string m = ascii_upper(trim_ws(mode));
    for (const char* ok : kVoucherModes)
        if (m == ok) return m;
    // The message quotes the trimmed, upper-cased text, not the raw input.
    return validation("Unknown payment mode: " + quoted_input(m));
}

ListPageBounds page_bounds(const std::optional<int64_t>& limit, const std::optional<int64_t>& offset,
                           int64_t fallback, int64_t max) {
    // With max 1000, a limit of 5000 gives 1000, a limit of 0 or -7 gives 1, and an offset of -3
    // gives 0.
    return {limit ? std::clamp<int64_t>(*limit, 1, max) : fallback, offset ? std::max<int64_t>(*offset, 0) : 0};
}

Result<bool> live_party_exists(sqlite3* conn, bool customer, const std::string& id, const std::string& branch) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            customer ? "SELECT 1 FROM customers WHERE id = ?1 AND branch_id = ?2 AND "
                                                       "deleted_at IS NULL"
                                                     : "SELECT 1 FROM suppliers WHERE id = ?1 AND branch_id = ?2 AND "
                                                       "deleted_at IS NULL",
                                            id, branch));
    // Whether step finds a row is the answer; soft-deleted parties and other branches' parties do
    // not match.
    return s.step();
}

std::string ListSql::arg(std::string value) {
    args.push_back(std::move(value));
    // The number is the count after the push, so the constructor's first value is ?1, the next is
    // ?2, and so on.
    return "?" + std::to_string(args.size());
}

Result<db::Stmt> ListSql::prepare(sqlite3* conn) {
    TRY_ASSIGN(db::Stmt s, db::prepare_cached(conn, sql));
    for (size_t i = 0; i < args.size(); ++i) TRY(s.bind(static_cast<int>(i + 1), args[i]));
    return s;
}

Result<db::Stmt> ListSql::prepare(sqlite3* conn, ListPageBounds page) {
    const int n = static_cast<int>(args.size());
    // With three filter values this appends "LIMIT ?4 OFFSET ?5", so the page values never collide
    // with the filter placeholders.
    std::string paged = sql + " LIMIT ?" + std::to_string(n + 1) + " OFFSET ?" + std::to_string(n + 2);
    TRY_ASSIGN(db::Stmt s, db::prepare_cached(conn, paged));
    for (int i = 0; i < n; ++i) TRY(s.bind(i + 1, args[static_cast<size_t>(i)]));
    TRY(s.bind(n + 1, page.limit));
    TRY(s.bind(n + 2, page.offset));
    return s;
}

}  // namespace tamro
