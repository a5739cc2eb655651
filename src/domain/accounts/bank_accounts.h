// The store's own bank accounts: a master of names (unique among the
// branch's live accounts) that post-dated cheques name as their deposit
// account. The ledger keeps one pooled BANK party; nothing here posts.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

struct BankAccount {
    std::string id;
    std::string branch_id;
    std::string name;
    std::optional<std::string> bank_name;
    std::optional<std::string> account_no;
    std::optional<std::string> ifsc;
    std::optional<std::string> branch_addr;
    std::string opening_balance;
    bool is_active = true;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const BankAccount& a);

struct BankAccountInput {
    std::string name;
    std::optional<std::string> bank_name;
    std::optional<std::string> account_no;
    std::optional<std::string> ifsc;
    std::optional<std::string> branch_addr;
    std::optional<std::string> opening_balance;
    std::optional<bool> is_active;
    std::optional<std::string> notes;

    static constexpr const char* kName = "BankAccountInput";
    static auto fields() {
        using B = BankAccountInput;
        return std::make_tuple(field("name", &B::name), field("bank_name", &B::bank_name),
                               field("account_no", &B::account_no), field("ifsc", &B::ifsc),
                               field("branch_addr", &B::branch_addr), field("opening_balance", &B::opening_balance),
                               field("is_active", &B::is_active), field("notes", &B::notes));
    }
};

struct BankAccountListQuery {
    std::optional<std::string> q;
    std::optional<bool> only_active;

    static constexpr const char* kName = "BankAccountListQuery";
    static auto fields() {
        using Q = BankAccountListQuery;
        return std::make_tuple(field("q", &Q::q), field("only_active", &Q::only_active));
    }
};

Result<std::vector<BankAccount>> list_bank_account_rows(sqlite3* conn, const std::optional<BankAccountListQuery>& q);
Result<std::optional<BankAccount>> read_bank_account(sqlite3* conn, const std::string& id);
Result<BankAccount> insert_bank_account(sqlite3* conn, const BankAccountInput& in);
// Replaces every field: one left out takes its default.
Result<BankAccount> replace_bank_account(sqlite3* conn, const std::string& id, const BankAccountInput& in);
// Retires the live account; an id that matches none is not an error.
Status retire_bank_account(sqlite3* conn, const std::string& id);

}  // namespace tamro
