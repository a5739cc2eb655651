// Profit and loss over a period, from the bills, the stock movements of
// sales and the expenses (not from the account ledger).
#include <algorithm>

#include "domain/accounts/profit_and_loss.h"
#include "domain/accounts/balance_sheet.h"
#include "domain/accounts/expenses.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "util/time.h"

namespace tamro {

namespace {

// One exact sum: the query's first column, zero when it is NULL or missing.
Result<Decimal> exact_sum(db::Stmt& s) {
    // Only the first row is read, as the aggregate query yields one row; a step that finds none
    // gives zero as well.
    TRY_ASSIGN(bool row, s.step());
    if (!row) return Decimal{};
    return parse_decimal_or_zero(s.view(0));
}

// The statement's SQL with only the bounds given: `col >= ?2`, `col < ?3`
// or `col <= ?3`, in that numbering (unused numbers stay unbound).
std::string bounded(std::string sql, std::string_view col, bool from, bool to, bool to_exclusive) {
    // The numbers stay fixed whichever bounds are present, so bind_bounds can bind by the same
    // optionals without renumbering; e.g. with only a to date and to_exclusive false the SQL gains
    // ` AND bill_date <= ?3` and ?2 is left unbound.
    if (from) sql += " AND " + std::string(col) + " >= ?2";
    if (to) sql += " AND " + std::string(col) + (to_exclusive ? " < ?3" : " <= ?3");
    return sql;
}

// Must be given the same optionals that chose the clauses in bounded, so that each number bound
// here appears in the SQL text.
Status bind_bounds(db::Stmt& s, const std::string& branch, const std::optional<std::string>& from,
                   const std::optional<std::string>& to) {
    TRY(s.bind(1, branch));
    if (from) TRY(s.bind(2, *from));
    if (to) TRY(s.bind(3, *to));
    return {};
}

// part / whole as a percentage with two decimals; 0 when whole is not above zero.
Result<std::string> margin(Decimal part, Decimal whole) {
    if (sign(whole) <= 0) return std::string("0.00");
    // E.g. part 400 and whole 900: 400 times 100 is 40000, divided at two places gives 44.44.
    TRY_ASSIGN(Decimal hundredfold, mul(part, from_int(100)));
    TRY_ASSIGN(Decimal pct, div(hundredfold, whole, 2));
    return to_string_fixed(pct, 2);
}

std::string money(Decimal d) { return to_string_fixed(d, 2); }

}  // namespace

// The range is checked before any query, and every query below is confined to the current branch
// as ?1.
Result<ProfitAndLoss> build_profit_and_loss(sqlite3* conn, const std::optional<DateRange>& range) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(DateBounds days, checked_date_range_bounds(range));
    ProfitAndLoss p;
    p.from_date = days.from;
    p.to_date = days.to;

    // Sums one type of posted, undeleted bills; bill_date is compared to both local dates
    // inclusively, since both sides are dates.
    auto bills = [&](const char* type) -> Result<Decimal> {
        TRY_ASSIGN(db::Stmt s, db::prepare(conn, bounded(std::string("SELECT dec_sum(dec_or_zero(grand_total)) FROM "
                                                                     "bills WHERE branch_id = ?1 AND deleted_at IS "
                                                                     "NULL AND status = 'POSTED' AND bill_type = '") +
                                                             type + "'",
                                                         "bill_date", days.from.has_value(), days.to.has_value(),
                                                         false)));
        TRY(bind_bounds(s, branch, days.from, days.to));
        return exact_sum(s);
    };
    // Returns are summed apart from sales so that they can appear as their own deduction line.
    TRY_ASSIGN(Decimal revenue, bills("SALE"));
    TRY_ASSIGN(Decimal returns, bills("RETURN"));

    // Goods sold at what they cost when they moved: each sale, return and
    // cancellation row at the cost its posting recorded, so a later change
    // of a batch's purchase rate leaves a past period as it was. The rows
    // are read from the index of stock rows by kind and time, which holds
    // every column read.
    UtcBounds span = utc_bounds_of_local_dates(days.from, days.to);
    Decimal cogs;
    {
        TRY_ASSIGN(db::Stmt s, db::prepare(conn, bounded("SELECT batch_id, qty_delta, cost FROM stock_ledger WHERE "
                                                         "branch_id = ?1 AND ref_type IN ('SALE', 'SALE_RETURN', "
                                                         "'SALE_CANCEL')",
                                                         "at", span.start.has_value(), span.end.has_value(), true)));
        TRY(bind_bounds(s, branch, span.start, span.end));
        TRY_ASSIGN(Decimal out, moved_at_recorded_cost(conn, s));
        // The moved total is negated so that stock leaving, which qty_delta counts as negative,
        // shows as a positive cost.
        cogs = -out;
    }

    struct Category {
        std::string name;
        Decimal amount;
    };
    std::vector<Category> categories;
    Decimal expenses;
    {
        // Grouping in SQL gives one exact sum per category; the period bounds must come before
        // GROUP BY, which is appended after bounded.
        TRY_ASSIGN(db::Stmt s, db::prepare(conn, bounded("SELECT category, dec_sum(dec_or_zero(amount)) FROM expenses "
                                                         "WHERE branch_id = ?1 AND deleted_at IS NULL AND status = "
                                                         "'POSTED'",
                                                         "expense_date", days.from.has_value(), days.to.has_value(),
                                                         false) +
                                                     " GROUP BY category"));
        TRY(bind_bounds(s, branch, days.from, days.to));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            Category c{s.text(0), parse_decimal_or_zero(s.view(1))};
            // The total is built from the category sums, so it always equals the sum of the
            // category lines shown.
            TRY_ASSIGN(expenses, add(expenses, c.amount));
            categories.push_back(std::move(c));
        }
    }
    // Largest category first; equal amounts keep the order the query returned them in.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const Category& a, const Category& b) { return compare(a.amount, b.amount) > 0; });

    // E.g. revenue 1000, returns 100, cogs 500, expenses 200 give net revenue 900, gross 400 and
    // net 200, with margins 44.44 and 22.22 against net revenue.
    TRY_ASSIGN(Decimal net_revenue, sub(revenue, returns));
    TRY_ASSIGN(Decimal gross, sub(net_revenue, cogs));
    TRY_ASSIGN(Decimal net, sub(gross, expenses));
    p.revenue = money(revenue);
    p.sale_returns = money(returns);
    p.net_revenue = money(net_revenue);
    p.cogs = money(cogs);
    p.gross_profit = money(gross);
    // Both margins are taken against net revenue, so they are 0.00 whenever net revenue is zero or
    // negative.
    TRY_ASSIGN(p.gross_margin_pct, margin(gross, net_revenue));
    p.total_expenses = money(expenses);
    p.net_profit = money(net);
    TRY_ASSIGN(p.net_margin_pct, margin(net, net_revenue));

    // Deductions are written as the amount text with a leading minus; indent 1 marks a sub-item
    // and emphasis a subtotal.
    p.lines = {{"Revenue", p.revenue, 0, false},
               {"Less: Sale returns", "-" + p.sale_returns, 1, false},
               {"Net revenue", p.net_revenue, 0, true},
               {"Cost of goods sold", "-" + p.cogs, 0, false},
               {"Gross profit", p.gross_profit, 0, true}};
    for (const Category& c : categories) {
        p.expenses_by_category.push_back({c.name, money(c.amount)});
        // The statement line shows the category through expense_category_words, while
        // expenses_by_category keeps the category as stored.
        p.lines.push_back({expense_category_words(c.name), "-" + money(c.amount), 1, false});
    }
    // The expense lines sit between gross profit and these two closing lines, so this order must
    // be kept.
    p.lines.push_back({"Total operating expenses", "-" + p.total_expenses, 0, false});
    p.lines.push_back({"Net profit", p.net_profit, 0, true});
    return p;
}

void to_json(Json& j, const ProfitAndLoss& p) {
    Json categories = Json::array();
    for (const ExpenseCategoryTotal& c : p.expenses_by_category) {
        Json row;
        JsonObjectWriter(row, 2).add("category", c.category).add("amount", c.amount);
        categories.push_back(std::move(row));
    }
    Json lines = Json::array();
    for (const StatementLine& l : p.lines) {
        Json row;
        JsonObjectWriter(row, 4)
            .add("label", l.label)
            .add("amount", l.amount)
            .add("indent", l.indent)
            .add("emphasis", l.emphasis);
        lines.push_back(std::move(row));
    }
    // The number given to each JsonObjectWriter is the count of fields then added to it: 2, 4 and
    // 13.
    JsonObjectWriter(j, 13)
        .add("from_date", p.from_date)
        .add("to_date", p.to_date)
        .add("revenue", p.revenue)
        .add("sale_returns", p.sale_returns)
        .add("net_revenue", p.net_revenue)
        .add("cogs", p.cogs)
        .add("gross_profit", p.gross_profit)
        .add("gross_margin_pct", p.gross_margin_pct)
        .add("total_expenses", p.total_expenses)
        .add("expenses_by_category", std::move(categories))
        .add("net_profit", p.net_profit)
        .add("net_margin_pct", p.net_margin_pct)
        .add("lines", std::move(lines));
}

}  // namespace tamro
