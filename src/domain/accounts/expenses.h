// Expense vouchers: the store's operating expenses (rent, salaries, ...),
// each one amount, one category and one payment mode, posted as a credit to
// cash or bank and a debit to the EXPENSE account; cancelled once by mirror
// legs of the stored amount and mode.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

// In the order the refusal lists them.
inline constexpr const char* kExpenseCategories[] = {"RENT",   "SALARY",    "UTILITY", "FREIGHT",  "TRAVEL",
                                                     "OFFICE", "MARKETING", "TAX",     "INTEREST", "OTHER"};

// A category as a statement names it ("RENT" is "Rent"); an unknown code is
// given back as it is.
std::string expense_category_words(std::string_view category);

struct Expense {
    std::string id;
    std::string branch_id;
    std::string voucher_no;
    std::string expense_date;
    std::string category;
    std::string description;
    std::string amount;
    std::string payment_mode;
    std::optional<std::string> payment_ref;
    std::optional<std::string> notes;
    std::string status;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Expense& e);

struct ExpenseInput {
    std::optional<std::string> expense_date;
    std::string category;
    std::string description;
    std::string amount;
    std::string payment_mode;
    std::optional<std::string> payment_ref;
    std::optional<std::string> notes;

    static constexpr const char* kName = "ExpenseInput";
    static auto fields() {
        using E = ExpenseInput;
        return std::make_tuple(field("expense_date", &E::expense_date), field("category", &E::category),
                               field("description", &E::description), field("amount", &E::amount),
                               field("payment_mode", &E::payment_mode), field("payment_ref", &E::payment_ref),
                               field("notes", &E::notes));
    }
};

struct ExpenseListQuery {
    std::optional<std::string> q;
    std::optional<std::string> category;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "ExpenseListQuery";
    static auto fields() {
        using Q = ExpenseListQuery;
        return std::make_tuple(field("q", &Q::q), field("category", &Q::category), field("from_date", &Q::from_date),
                               field("to_date", &Q::to_date), field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

Result<std::vector<Expense>> list_expense_rows(sqlite3* conn, const std::optional<ExpenseListQuery>& q);
Result<std::optional<Expense>> read_expense(sqlite3* conn, const std::string& id);
Result<Expense> post_expense(sqlite3* conn, const ExpenseInput& in);
Result<Expense> cancel_expense_row(sqlite3* conn, const std::string& id);

}  // namespace tamro
