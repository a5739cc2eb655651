// Bad input of every voucher, cheque, bank-account and asset command: the
// exact message and kind, in the order the checks run, and nothing left
// behind (rows, numbers, audit rows); then the lists' filters and pages.
#include <gtest/gtest.h>

#include "accounts_fixture.h"
#include "domain/accounts/expenses.h"

namespace tamro::testing {
namespace {

// Each case changes one field of a known-good input and names the message the command must refuse
// it with; the whole input is sent as {"input": c.input}.
struct VoucherInputs : AccountsStore {
    struct Case {
        const char* name;
        Json input;
        std::string message;
    };
    // Runs every case against one command. SCOPED_TRACE puts the command and the case name on any
    // failure, so a broken row in a long table can be found.
    void expect_table(const std::string& command, const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.name);
            expect_refused(command, {{"input", c.input}}, c.message);
        }
    }
    // Returns a changed copy, since base is taken by value, so calls nest: with(with(good,
    // "amount", "x"), "category", "food") changes two fields and leaves good as it was. A null
    // value under a key that starts with '-' removes the field named by the rest of the key, so
    // with(good, "-amount", nullptr) drops "amount". A null value under any other key stores null.
    static Json with(Json base, const std::string& key, const Json& value) {
        if (value.is_null() && key.front() == '-') {
            base.erase(key.substr(1));
            return base;
        }
        base[key] = value;
        return base;
    }
};

// Runs one table against both receipts and payments. Each side gets a live party, a retired one
// and one from another branch, and all but the live one must be refused.
TEST_F(VoucherInputs, ReceiptsAndPayments) {
    std::string asha = customer("Asha Patil");
    std::string gone = customer("Retired Customer");
    retire("customers", gone);
    std::string far = customer_elsewhere("Other Branch Customer");
    std::string old_supplier = supplier("Retired Supplier");
    retire("suppliers", old_supplier);
    std::string far_supplier = supplier_elsewhere("Other Branch Supplier");

    // label is the word used in the party messages ("Customer", "Supplier"), and date_key is the
    // date field that command reads.
    struct Party {
        const char* command;
        const char* party_key;
        const char* date_key;
        std::string live, retired, elsewhere;
        const char* label;
    };
    const Party parties[] = {
        {"create_receipt", "customer_id", "receipt_date", asha, gone, far, "Customer"},
        {"create_payment", "supplier_id", "payment_date", supplier_id, old_supplier, far_supplier, "Supplier"},
    };
    // good holds only the fields each case changes. The table expects the amount to be checked
    // before the party, the mode upper-cased before it is named ("Wallet" is reported as WALLET),
    // and a date that looks right but is not in the calendar (2026-02-30) refused like a malformed
    // one.
    for (const Party& p : parties) {
        Json good{{p.party_key, p.live}, {"amount", "100"}, {"payment_mode", "CASH"}};
        const std::string label = p.label;
        // The date message begins with the voucher's noun, not the party label, so it is built
        // from the command name.
        const std::string noun = std::string(p.command) == "create_receipt" ? "Receipt" : "Payment";
        expect_table(p.command, {
            {"amount not a number", with(good, "amount", "abc"), "validation: Amount must be a number"},
            {"amount empty", with(good, "amount", ""), "validation: Amount must be a number"},
            {"amount with grouping", with(good, "amount", "1,500"), "validation: Amount must be a number"},
            {"amount zero", with(good, "amount", "0"), "validation: Amount must be greater than zero"},
            {"amount negative", with(good, "amount", "-10"), "validation: Amount must be greater than zero"},
            {"amount rounding to zero", with(good, "amount", "0.004"), "validation: Amount must be greater than zero"},
            {"amount checked before the party", with(with(good, "amount", "x"), p.party_key, " "),
             "validation: Amount must be a number"},
            {"blank party", with(good, p.party_key, "  "), "validation: " + label + " is required"},
            {"unknown mode", with(good, "payment_mode", " Wallet "), "validation: Unknown payment mode: WALLET"},
            {"blank mode", with(good, "payment_mode", ""), "validation: Unknown payment mode: "},
            {"date not a date", with(good, p.date_key, "15/04/2026"),
             "validation: " + noun + " date must be a date (YYYY-MM-DD)"},
            {"date not in the calendar", with(good, p.date_key, "2026-02-30"),
             "validation: " + noun + " date must be a date (YYYY-MM-DD)"},
            {"unknown party", with(good, p.party_key, "nobody"), "validation: " + label + " not found"},
            {"retired party", with(good, p.party_key, p.retired), "validation: " + label + " not found"},
            {"party of another branch", with(good, p.party_key, p.elsewhere), "validation: " + label + " not found"},
        });
        // The input decodes as an array of its six fields; a wrong length is refused.
        Json arr = Json::array({nullptr, p.live, "100.50", "upi", " ", nullptr});
        // The array is read by position: party id, amount "100.50", mode "upi", a blank reference
        // and a null date. The checks that follow expect the amount kept as written, the mode
        // upper-cased, the blank reference stored as null and the missing date taken as
        // local_date().
        Json v = step(p.command, {{"input", arr}});
        EXPECT_EQ(join(v, {"amount", "payment_mode"}), "100.50|UPI");
        EXPECT_TRUE(v.at("payment_ref").is_null());
        EXPECT_EQ(v.at(p.date_key), local_date());
        // An array of two elements is refused with a message that gives the expected count, six.
        EXPECT_NE(fail(p.command, {{"input", Json::array({p.live, "1"})}}).find("6 elements"), std::string::npos);
    }
    // Another branch's voucher is not found; an unknown one neither.
    for (const char* cmd : {"cancel_receipt", "cancel_payment"}) {
        // The message's noun follows the command, for example "not found: Receipt not found" for
        // cancel_receipt.
        expect_refused(cmd, {{"id", "missing"}},
                       std::string("not found: ") + (cmd == std::string("cancel_receipt") ? "Receipt" : "Payment") +
                           " not found");
    }
    // A get of an unknown id is not an error: it replies null.
    EXPECT_TRUE(ok("get_receipt", {{"id", "missing"}}).is_null());
    EXPECT_TRUE(ok("get_payment", {{"id", "missing"}}).is_null());
}

// The message for an unknown category lists every valid one in this order. Trimming and
// upper-casing happen before the check, so " food " is reported as FOOD.
TEST_F(VoucherInputs, Expenses) {
    Json good = expense_input("100");
    const std::string categories = "RENT, SALARY, UTILITY, FREIGHT, TRAVEL, OFFICE, MARKETING, TAX, INTEREST, OTHER";
    expect_table("create_expense", {
        {"amount not a number", with(good, "amount", "abc"), "validation: Amount must be a number"},
        {"amount zero", with(good, "amount", "0"), "validation: Amount must be greater than zero"},
        {"amount negative", with(good, "amount", "-10"), "validation: Amount must be greater than zero"},
        {"amount rounding to zero", with(good, "amount", "0.001"), "validation: Amount must be greater than zero"},
        {"bad amount and bad category report the amount", with(with(good, "amount", "1,500"), "category", "food"),
         "validation: Amount must be a number"},
        {"unknown category", with(good, "category", " food "),
         "validation: Unknown category FOOD. Valid: " + categories},
        {"empty category", with(good, "category", ""), "validation: Unknown category . Valid: " + categories},
        {"blank description", with(good, "description", "   "), "validation: Description is required"},
        {"unknown mode", with(good, "payment_mode", "NEFT"), "validation: Unknown payment mode: NEFT"},
        {"date not a date", with(good, "expense_date", "2026-13-01"),
         "validation: Expense date must be a date (YYYY-MM-DD)"},
    });
    // Every category is taken, any letter case; amounts are stored rounded.
    struct Ok {
        const char* amount;
        const char* stored;
    };
    // Amounts are trimmed and rounded to the paisa. The halfway pairs round to the even hundredth:
    // 250.745 gives 250.74 and 250.755 gives 250.76. Values with no more than two decimals keep
    // their form, so " 1500 " gives "1500" and "99.5" gives "99.5".
    const Ok amounts[] = {{" 1500 ", "1500"}, {"99.999", "100.00"}, {"250.745", "250.74"}, {"250.755", "250.76"},
                          {"99.5", "99.5"}};
    size_t i = 0;
    // Goes through every category. The amounts cycle through the five rows with i % 5, and each
    // name is sent in lower case with spaces around it, so the upper-case name coming back shows
    // that the input was normalised.
    for (const char* cat : kExpenseCategories) {
        const Ok& a = amounts[i++ % 5];
        std::string lower = cat;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        Json e = step("create_expense", {{"input", expense_input(a.amount, " " + lower + " ")}});
        EXPECT_EQ(join(e, {"category", "amount"}), std::string(cat) + "|" + a.stored);
        // An expense posts exactly two legs of the stored amount: a credit to CASH and a debit to
        // EXPENSE.
        EXPECT_EQ(legs("EXPENSE", e.at("id")),
                  std::string("CASH:C") + a.stored + ",EXPENSE:D" + a.stored);
    }
    expect_refused("cancel_expense", {{"id", "missing"}}, "not found: Expense not found");
}

// The order of the table matches the order of the checks: narration first, then the line count,
// each line's party type and amounts, the balance, the date, and the parties last. Each amount is
// rounded before it is judged.
TEST_F(VoucherInputs, JournalChecksOnRoundedAmounts) {
    std::string asha = customer("Asha Patil");
    std::string gone = customer("Written Off");
    retire("customers", gone);
    std::string far = customer_elsewhere("Other Branch Customer");
    // two builds a journal from two lines. jline takes the party type, the party id, the debit and
    // the credit, and cash_credit credits 100 to CASH.
    auto two = [](Json first, Json second) { return journal_input(Json::array({std::move(first), std::move(second)})); };
    Json cash_credit = jline("CASH", nullptr, nullptr, "100");
    expect_table("create_journal_voucher", {
        {"blank narration beats one line", journal_input(Json::array({cash_credit}), "  "),
         "validation: Narration is required"},
        {"one line", journal_input(Json::array({cash_credit})),
         "validation: Journal must have at least 2 lines (one debit, one credit)"},
        {"nominal party type", two(jline("BANK", nullptr, "100", nullptr), jline("expense", nullptr, nullptr, "100")),
         "validation: Line 2: the account must be a customer, a supplier, cash or bank"},
        {"customer without party", two(jline("CUSTOMER", " ", "100", nullptr), cash_credit),
         "validation: Line 1: choose the customer or supplier"},
        {"debit not a number", two(jline("BANK", nullptr, "12a", nullptr), cash_credit),
         "validation: Line 1: invalid debit"},
        {"credit not a number", two(jline("BANK", nullptr, nullptr, "x"), cash_credit),
         "validation: Line 1: invalid credit"},
        {"negative debit", two(jline("BANK", nullptr, "-5", nullptr), cash_credit),
         "validation: Line 1: an amount cannot be below zero"},
        {"zero debit, no credit", two(jline("BANK", nullptr, "0", nullptr), cash_credit),
         "validation: Line 1: enter an amount as either a debit or a credit"},
        {"both sides", two(jline("BANK", nullptr, "10", "10"), cash_credit),
         "validation: Line 1: enter an amount as either a debit or a credit"},
        {"a side that rounds to nothing", two(jline("BANK", nullptr, "0.004", nullptr), cash_credit),
         "validation: Line 1: enter an amount as either a debit or a credit"},
        {"half-paisa debits round to nothing",
         journal_input(Json::array({jline("BANK", nullptr, "0.005", nullptr), jline("BANK", nullptr, "0.005", nullptr),
                                    jline("CASH", nullptr, nullptr, "0.01")})),
         "validation: Line 1: enter an amount as either a debit or a credit"},
        {"two debits", two(jline("BANK", nullptr, "100", nullptr), jline("CASH", nullptr, "100", nullptr)),
         "validation: Journal does not balance: debits ₹200 ≠ credits ₹0"},
        {"balanced only before rounding", two(jline("BANK", nullptr, "100.015", nullptr),
                                               jline("CASH", nullptr, nullptr, "100.0149")),
         "validation: Journal does not balance: debits ₹100.02 ≠ credits ₹100.01"},
        {"date not a date", with(two(jline("BANK", nullptr, "1", nullptr), jline("CASH", nullptr, nullptr, "1")),
                                 "voucher_date", "1 April"),
         "validation: Voucher date must be a date (YYYY-MM-DD)"},
        {"unknown customer", two(jline("CUSTOMER", "nobody", "100", nullptr), cash_credit),
         "validation: Line 1: party not found"},
        {"a supplier named on a customer line", two(cash_credit, jline("CUSTOMER", supplier_id, "100", nullptr)),
         "validation: Line 2: party not found"},
        {"a customer of another branch", two(jline("CUSTOMER", far, "100", nullptr), cash_credit),
         "validation: Line 1: party not found"},
    });
    // Posted amounts are the rounded ones; they balance; a retired party can
    // be written off.
    Json v = step("create_journal_voucher",
                  {{"input", journal_input(Json::array({jline("customer", gone, "100.005", nullptr),
                                                        jline("BANK", nullptr, "0.01", "0"),
                                                        jline("SUPPLIER", supplier_id, nullptr, "100.01")}),
                                           " Write-off ")}});
    // The customer debit of 100.005 rounds to 100.00 and adds to the BANK debit of 0.01 to give
    // 100.01, which matches the supplier credit. The narration is trimmed, and a retired customer
    // and the lower-case type "customer" are both accepted here, unlike in receipts.
    EXPECT_EQ(join(v, {"narration", "total_amount", "status"}), "Write-off|100.01|POSTED");
    EXPECT_EQ(legs("JOURNAL", v.at("id")), "CUSTOMER:D100.00,BANK:D0.01,SUPPLIER:C100.01");
    // Each line reads back its party's name, and the retired customer's name is still found.
    EXPECT_EQ(v.at("lines").at(0).at("party_name"), "Written Off");
    EXPECT_EQ(v.at("lines").at(2).at("party_name"), "Mehta Pharma Distributors");
    // The BANK line was built without notes and reads back the trimmed narration as its notes.
    EXPECT_EQ(v.at("lines").at(1).at("notes"), "Write-off");
    expect_refused("cancel_journal_voucher", {{"id", "missing"}}, "not found: Journal voucher not found");
    EXPECT_TRUE(ok("get_journal_voucher", {{"id", "missing"}}).is_null());
}

// Every field of a cheque is checked when it is recorded. Direction and party type must pair up:
// RECEIVED goes with CUSTOMER and ISSUED with SUPPLIER. Only the unknown deposit account is
// reported with the database kind; the other failures are validation.
TEST_F(VoucherInputs, ChequesCheckedWhenRecorded) {
    std::string asha = customer("Asha Patil");
    std::string gone = customer("Retired Customer");
    retire("customers", gone);
    std::string far = customer_elsewhere("Other Branch Customer");
    Json bank = step("create_bank_account", {{"input", {{"name", "HDFC Current"}}}});
    Json good = pdc_input("123456", "RECEIVED", "CUSTOMER", asha, "1500");
    const std::string pairing =
        "validation: A received cheque comes from a customer, an issued cheque goes to a supplier";
    const std::string bad_date =
        "validation: Cheque date must be a date (YYYY-MM-DD)";
    expect_table("create_pdc", {
        {"blank number", with(good, "cheque_no", "  "), "validation: Cheque no. is required"},
        {"unknown direction", with(good, "direction", "RECEIVE"), "validation: Direction must be RECEIVED or ISSUED"},
        {"unknown party type", with(good, "party_type", "vendor"),
         "validation: party_type must be CUSTOMER or SUPPLIER"},
        {"received from a supplier", with(with(good, "party_type", "SUPPLIER"), "party_id", supplier_id), pairing},
        {"issued to a customer", with(good, "direction", "issued"), pairing},
        {"amount not a number", with(good, "amount", "abc"), "validation: Amount must be a number"},
        {"amount empty", with(good, "amount", ""), "validation: Amount must be a number"},
        {"amount zero", with(good, "amount", "0"), "validation: Amount must be > 0"},
        {"amount rounding to zero", with(good, "amount", "0.004"), "validation: Amount must be > 0"},
        {"date as typed elsewhere", with(good, "cheque_date", "10/05/2026"), bad_date},
        {"empty date", with(good, "cheque_date", ""), bad_date},
        {"unknown customer", with(good, "party_id", "nobody"), "validation: Customer not found"},
        {"retired customer", with(good, "party_id", gone), "validation: Customer not found"},
        {"customer of another branch", with(good, "party_id", far), "validation: Customer not found"},
        {"unknown supplier",
         with(with(with(good, "direction", "ISSUED"), "party_type", "SUPPLIER"), "party_id", "nobody"),
         "validation: Supplier not found"},
        {"unknown deposit account", with(good, "deposit_bank_id", "no-such-account"),
         "database error: Deposit bank account not found"},
    });
    // The amount is trimmed and rounded half to even: 1500.555 gives 1500.56. The reply carries
    // the names of the deposit account and the party.
    Json first = step("create_pdc", {{"input", with(with(good, "amount", " 1500.555 "), "deposit_bank_id",
                                                     bank.at("id"))}});
    EXPECT_EQ(join(first, {"amount", "status", "deposit_bank_name", "party_name"}),
              "1500.56|PENDING|HDFC Current|Asha Patil");
    // After bouncing, the cheque's number still counts as recorded for this customer, so recording
    // good again is refused.
    step("pdc_mark_bounced", {{"id", first.at("id")}, {"reason", "Funds insufficient"}});
    // The number stays taken for the party whatever became of the cheque.
    expect_refused("create_pdc", {{"input", good}},
                   "database error: Cheque no. 123456 is already recorded for this party");
    // The same number 123456 issued to a supplier is accepted, so the number is taken only per
    // party. The lower-case "supplier" comes back upper-cased.
    Json other = step("create_pdc", {{"input", with(with(with(good, "direction", "ISSUED"), "party_type", "supplier"),
                                                    "party_id", supplier_id)}});
    EXPECT_EQ(join(other, {"direction", "party_type", "amount"}), "ISSUED|SUPPLIER|1500");
    // 1500.565 also gives 1500.56, because the halfway case rounds to the even 6.
    Json half = step("create_pdc", {{"input", with(with(good, "cheque_no", "777"), "amount", "1500.565")}});
    EXPECT_EQ(half.at("amount"), "1500.56");
    // An empty deposit account id is stored as null, not looked up.
    EXPECT_TRUE(step("create_pdc", {{"input", with(with(good, "cheque_no", "778"), "deposit_bank_id", "")}})
                    .at("deposit_bank_id")
                    .is_null());
    // A retired deposit account still names new cheques and shows its name.
    ok("delete_bank_account", {{"id", bank.at("id")}});
    // A deleted bank account can still be named on a new cheque, and its name is still shown.
    Json late = step("create_pdc", {{"input", with(with(good, "cheque_no", "779"), "deposit_bank_id", bank.at("id"))}});
    EXPECT_EQ(late.at("deposit_bank_name"), "HDFC Current");
    // A customer retired after the cheque was recorded: clearing is refused
    // and nothing is posted.
    retire("customers", asha);
    // Clearing checks the party again, so a customer retired after the cheque was recorded stops
    // the clearing. The status that follows shows nothing was posted.
    expect_refused("pdc_mark_cleared", {{"id", late.at("id")}}, "validation: Customer not found");
    EXPECT_EQ(ok("get_pdc", {{"id", late.at("id")}}).at("status"), "PENDING");
    EXPECT_TRUE(ok("get_pdc", {{"id", "missing"}}).is_null());
}

// Names are trimmed and must not be blank, and a bad opening balance is quoted back in the
// message.
TEST_F(VoucherInputs, BankAccounts) {
    expect_table("create_bank_account", {
        {"blank name", {{"name", "  "}}, "validation: Name is required"},
        {"opening balance not a number", {{"name", "SBI"}, {"opening_balance", "abc"}},
         "validation: Opening balance is not a valid number: abc"},
    });
    // The name is trimmed, a blank IFSC is stored as null, a negative opening balance is accepted,
    // and is_active false is kept.
    Json sbi = ok("create_bank_account", {{"input", {{"name", " SBI Savings "}, {"bank_name", "SBI"},
                                                      {"account_no", "000123456"}, {"ifsc", " "},
                                                      {"opening_balance", "-2500.50"}, {"is_active", false}}}});
    EXPECT_EQ(join(sbi, {"name", "bank_name", "account_no", "opening_balance", "is_active"}),
              "SBI Savings|SBI|000123456|-2500.50|false");
    EXPECT_TRUE(sbi.at("ifsc").is_null());
    // Left out, the opening balance defaults to 0 and the account is active.
    Json hdfc = ok("create_bank_account", {{"input", {{"name", "hdfc current"}}}});
    EXPECT_EQ(join(hdfc, {"opening_balance", "is_active"}), "0|true");
    // Uniqueness compares names with their letter case, so "HDFC Current" may stand next to "hdfc
    // current", but an exact repeat is refused on both create and update.
    ok("create_bank_account", {{"input", {{"name", "HDFC Current"}}}});  // another name by letter case
    expect_refused("create_bank_account", {{"input", {{"name", "SBI Savings"}}}},
                   "database error: A bank account named SBI Savings already exists");
    expect_refused("update_bank_account", {{"id", hdfc.at("id")}, {"input", {{"name", "SBI Savings"}}}},
                   "database error: A bank account named SBI Savings already exists");
    expect_refused("update_bank_account", {{"id", "missing"}, {"input", {{"name", "X"}}}},
                   "not found: Bank account not found");
    expect_refused("update_bank_account", {{"id", sbi.at("id")}, {"input", {{"name", ""}}}},
                   "validation: Name is required");

    // Concatenates the listed names, each followed by ';', so both the order and the membership
    // are compared in one string.
    auto names = [&](const Json& query) {
        std::string out;
        for (const Json& a : ok("list_bank_accounts", {{"query", query}})) out += a.at("name").get<std::string>() + ";";
        return out;
    };
    // The lower-case "hdfc current" comes before "HDFC Current", and the inactive SBI account is
    // included when no query is given.
    EXPECT_EQ(names(nullptr), "hdfc current;HDFC Current;SBI Savings;");
    EXPECT_EQ(names({{"only_active", true}}), "hdfc current;HDFC Current;");
    // q also matches the account number: "0123" is found inside "000123456". A blank q does not
    // filter.
    EXPECT_EQ(names({{"q", "0123"}}), "SBI Savings;");
    EXPECT_EQ(names({{"q", "  "}}), names(nullptr));

    // An update replaces every field.
    Json upd = ok("update_bank_account", {{"id", sbi.at("id")}, {"input", {{"name", "SBI Savings"}}}});
    // The update sent only a name, so bank_name and account_no become null, the balance returns to
    // 0 and the account becomes active again.
    EXPECT_EQ(join(upd, {"bank_name", "account_no", "opening_balance", "is_active"}), "null|null|0|true");
    // Once deleted, the account no longer resolves by id. A failed delete quotes the id it was
    // given, and the name can then be used again.
    EXPECT_TRUE(ok("delete_bank_account", {{"id", sbi.at("id")}}).is_null());
    EXPECT_TRUE(ok("get_bank_account", {{"id", sbi.at("id")}}).is_null());
    EXPECT_EQ(fail("delete_bank_account", {{"id", "missing"}}), "not found: Bank account missing not found");
    EXPECT_EQ(ok("create_bank_account", {{"input", {{"name", "SBI Savings"}}}}).at("name"), "SBI Savings");
}

// good's category " computer " is trimmed and upper-cased. Each table case breaks one field, with
// the cost and rate checked as numbers before their ranges.
TEST_F(VoucherInputs, Assets) {
    Json good{{"name", "Billing PC"}, {"category", " computer "}, {"purchase_date", "2026-04-02"},
              {"purchase_cost", "45000"}};
    const std::string bad_date =
        "validation: Purchase date must be a date (YYYY-MM-DD)";
    expect_table("create_asset", {
        {"blank name", with(good, "name", " "), "validation: Name is required"},
        {"unknown category", with(good, "category", "FURNITURES"),
         "validation: Category must be one of FURNITURE, COMPUTER, REFRIGERATOR, VEHICLE, OTHER"},
        {"cost not a number", with(good, "purchase_cost", "abc"),
         "validation: Purchase cost is not a valid number: abc"},
        {"negative cost", with(good, "purchase_cost", "-5"), "validation: Purchase cost cannot be negative"},
        {"rate not a number", with(good, "depreciation_pct", "ten"),
         "validation: Depreciation rate is not a valid number: ten"},
        {"rate above 100", with(good, "depreciation_pct", "100.5"),
         "validation: Depreciation rate must be between 0 and 100"},
        {"negative rate", with(good, "depreciation_pct", "-1"),
         "validation: Depreciation rate must be between 0 and 100"},
        {"empty date", with(good, "purchase_date", ""), bad_date},
        {"date as typed elsewhere", with(good, "purchase_date", "02/04/2026"), bad_date},
    });
    Json pc = ok("create_asset", {{"input", good}});
    // Left out, the depreciation rate defaults to 0 and the asset is active.
    EXPECT_EQ(join(pc, {"category", "purchase_cost", "depreciation_pct", "is_active"}), "COMPUTER|45000|0|true");
    // Asset numbers start with "AST/" and end with a five-digit counter, and the first asset takes
    // 00001.
    EXPECT_EQ(pc.at("asset_no").get<std::string>().rfind("AST/", 0), 0u);
    EXPECT_EQ(pc.at("asset_no").get<std::string>().substr(pc.at("asset_no").get<std::string>().size() - 6), "/00001");
    ok("create_asset", {{"input", with(with(with(good, "name", "almirah"), "category", "FURNITURE"),
                                       "purchase_date", "2026-04-02")}});
    ok("create_asset", {{"input", with(with(with(with(good, "name", "Fridge"), "category", "refrigerator"),
                                            "serial_no", "LG-99812"),
                                       "depreciation_pct", "15")}});
    ok("create_asset", {{"input", with(with(with(good, "name", "Old scooter"), "purchase_date", "2019-06-01"),
                                       "is_active", false)}});
    // Concatenates the listed asset names, each followed by ';', to compare the order and the
    // membership.
    auto names = [&](const Json& query) {
        std::string out;
        for (const Json& a : ok("list_assets", {{"query", query}})) out += a.at("name").get<std::string>() + ";";
        return out;
    };
    // "almirah" comes first ahead of "Billing PC", and the inactive scooter is listed when no
    // query is given.
    EXPECT_EQ(names(nullptr), "almirah;Billing PC;Fridge;Old scooter;");
    EXPECT_EQ(names({{"only_active", true}}), "almirah;Billing PC;Fridge;");
    // q matches the serial number, and the category filter is trimmed and compared without regard
    // to case.
    EXPECT_EQ(names({{"q", "99812"}}), "Fridge;");
    EXPECT_EQ(names({{"category", " furniture "}}), "almirah;");

    // Disposing again is refused and keeps the first disposal's time.
    ok("dispose_asset", {{"id", pc.at("id")}});
    // Records the first disposal's time, which is checked further down to be set.
    std::string first = text("SELECT disposed_at FROM assets WHERE id = '" + pc.at("id").get<std::string>() + "'");
    // Sets a known time so the check that follows can show that the second disposal did not
    // overwrite it.
    exec("UPDATE assets SET disposed_at = '2026-01-01T00:00:00.000Z' WHERE id = '" + pc.at("id").get<std::string>() +
         "'");
    // A second disposal is refused as not found, with the id quoted, and the disposal time and the
    // inactive flag stay as they were.
    EXPECT_EQ(fail("dispose_asset", {{"id", pc.at("id")}}),
              "not found: Asset " + pc.at("id").get<std::string>() + " not found");
    EXPECT_EQ(text("SELECT disposed_at || '/' || is_active FROM assets WHERE id = '" + pc.at("id").get<std::string>() +
                   "'"),
              "2026-01-01T00:00:00.000Z/0");
    EXPECT_NE(first, "<null>");
    EXPECT_EQ(fail("dispose_asset", {{"id", "missing"}}), "not found: Asset missing not found");
}

// The lists: newest business date first, then newest created; filters only
// narrow; pages clamp.
TEST_F(VoucherInputs, ListsFilterAndPage) {
    // Each receipt is for 10 with a chosen date and reference. r2 and r3 share a date, and r3 is
    // created after r2.
    std::string asha = customer("Asha Patil"), ravi = customer("Ravi Kumar");
    auto receipt = [&](const std::string& who, const std::string& date, const std::string& ref) {
        Json in = receipt_input(who, "10");
        in["receipt_date"] = date;
        in["payment_ref"] = ref;
        return ok("create_receipt", {{"input", in}});
    };
    // r1 is cancelled, yet the expected results still include it, so cancelled receipts stay in
    // the lists.
    Json r1 = receipt(asha, "2026-04-01", "UTR-1");
    Json r2 = receipt(ravi, "2026-04-02", "UTR-2");
    Json r3 = receipt(asha, "2026-04-02", "NEFT-3");
    ok("cancel_receipt", {{"id", r1.at("id")}});
    auto ids = [&](const std::string& cmd, const Json& query) {
        std::string out;
        for (const Json& v : ok(cmd, {{"query", query}})) out += v.at("id").get<std::string>() + ";";
        return out;
    };
    auto idl = [](std::initializer_list<Json> l) {
        std::string out;
        for (const Json& v : l) out += v.at("id").get<std::string>() + ";";
        return out;
    };
    struct Case {
        const char* name;
        Json query;
        std::string expected;
    };
    // Expected order r3, r2, r1: the later date comes first, and on the same date the newer
    // creation comes first. "utr" finds the UTR references without regard to case, a limit of 0
    // still gives one row, and an offset of 2 leaves only r1.
    const Case cases[] = {
        {"no query: newest date first, then newest created", nullptr, idl({r3, r2, r1})},
        {"one customer", {{"customer_id", asha}}, idl({r3, r1})},
        {"one day", {{"from_date", "2026-04-02"}, {"to_date", "2026-04-02"}}, idl({r3, r2})},
        {"from a day", {{"from_date", "2026-04-02"}}, idl({r3, r2})},
        {"up to a day", {{"to_date", " 2026-04-01 "}}, idl({r1})},
        {"search by reference", {{"q", "utr"}}, idl({r2, r1})},
        {"search by customer name", {{"q", "ravi"}}, idl({r2})},
        {"blank filters do not filter", {{"q", " "}, {"customer_id", ""}}, idl({r3, r2, r1})},
        {"limit 0 gives one", {{"limit", 0}}, idl({r3})},
        {"negative offset is 0", {{"limit", 2}, {"offset", -5}}, idl({r3, r2})},
        {"offset", {{"offset", 2}}, idl({r1})},
    };
    for (const Case& c : cases) EXPECT_EQ(ids("list_receipts", c.query), c.expected) << c.name;
    // The array form of the query, all six fields.
    EXPECT_EQ(ids("list_receipts", Json::array({nullptr, ravi, nullptr, nullptr, nullptr, nullptr})), idl({r2}));

    // e1 is dated by default and e2 on 2026-01-31. The category filter and q match without regard
    // to case, and q "rent may" is found in "Shop RENT May".
    Json e1 = ok("create_expense", {{"input", with(expense_input("5", "RENT"), "description", "Shop RENT May")}});
    Json e2 = ok("create_expense", {{"input", with(expense_input("5", "TAX"), "expense_date", "2026-01-31")}});
    EXPECT_EQ(ids("list_expenses", {{"category", "rent"}}), idl({e1}));
    EXPECT_EQ(ids("list_expenses", {{"q", "rent may"}}), idl({e1}));
    // A to_date of 2026-02-01 keeps only e2.
    EXPECT_EQ(ids("list_expenses", {{"to_date", "2026-02-01"}}), idl({e2}));

    // c1 is dated 2026-05-01 and later cancelled, and c2 is dated 2026-05-03. A cancelled cheque
    // still lists, with the later date first.
    Json c1 = ok("create_pdc", {{"input", pdc_input("12", "RECEIVED", "CUSTOMER", asha, "5", "2026-05-01")}});
    Json c2 = ok("create_pdc", {{"input", pdc_input("900", "ISSUED", "SUPPLIER", supplier_id, "5", "2026-05-03")}});
    ok("pdc_cancel", {{"id", c1.at("id")}});
    EXPECT_EQ(ids("list_pdcs", nullptr), idl({c2, c1}));
    // The filters on status, direction and party type take lower-case values, and q "mehta"
    // matches the supplier's name.
    EXPECT_EQ(ids("list_pdcs", {{"status", "pending"}}), idl({c2}));
    EXPECT_EQ(ids("list_pdcs", {{"q", "mehta"}}), idl({c2}));
    EXPECT_EQ(ids("list_pdcs", {{"q", "1%"}}), idl({c1}));
    EXPECT_EQ(ids("list_pdcs", {{"direction", "received"}, {"party_type", "customer"}}), idl({c1}));
    // from_date 2026-05-02 leaves only c2, and a limit of 5000 is accepted.
    EXPECT_EQ(ids("list_pdcs", {{"from_date", "2026-05-02"}, {"limit", 5000}}), idl({c2}));

    Json p1 = ok("create_payment", {{"input", payment_input(supplier_id, "5")}});
    EXPECT_EQ(ids("list_payments", {{"supplier_id", supplier_id}}), idl({p1}));
    EXPECT_EQ(ids("list_payments", {{"q", "PMT/"}}), idl({p1}));

    Json j1 = ok("create_journal_voucher",
                 {{"input", with(journal_input(Json::array({jline("BANK", nullptr, "5", nullptr),
                                                            jline("CASH", nullptr, nullptr, "5")}),
                                               "Cash deposited"),
                                 "voucher_date", "2026-04-05")}});
    // A list item carries its lines, and q matches the narration.
    Json lists = ok("list_journal_vouchers", {{"query", {{"q", "deposited"}}}});
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists.at(0).at("id"), j1.at("id"));
    EXPECT_EQ(lists.at(0).at("lines").size(), 2u);
    // A from_date after the voucher's date of 2026-04-05 returns nothing.
    EXPECT_EQ(ids("list_journal_vouchers", {{"from_date", "2026-04-06"}}), "");
}

// Clearing posts the voucher and marks the cheque in one transaction: when
// the cheque is changed under the posting (here by a trigger on the voucher
// insert), everything rolls back, the voucher and its number included.
TEST_F(VoucherInputs, ClearingIsAllOrNothing) {
    std::string asha = customer("Asha Patil");
    // A credit bill for asha is recorded before the cheque is.
    credit_bill(asha, "500", "2026-03-01");
    Json chq = step("create_pdc", {{"input", pdc_input("4711", "RECEIVED", "CUSTOMER", asha, "300")}});
    // The temporary trigger cancels the cheque as soon as clearing inserts its receipt, so the
    // cheque's state changes partway through the posting.
    exec("CREATE TEMP TRIGGER cheque_moves AFTER INSERT ON receipts BEGIN UPDATE post_dated_cheques SET status = "
         "'CANCELLED' WHERE id = '" + chq.at("id").get<std::string>() + "'; END");
    // Clearing notices the change and fails with the internal kind.
    expect_refused("pdc_mark_cleared", {{"id", chq.at("id")}},
                   "internal: Cheque changed state while posting the voucher");
    // The cheque reads PENDING again, so the trigger's update was rolled back together with the
    // receipt.
    EXPECT_EQ(ok("get_pdc", {{"id", chq.at("id")}}).at("status"), "PENDING");
    // With the trigger gone, clearing the same cheque succeeds.
    exec("DROP TRIGGER cheque_moves");
    Json cleared = step("pdc_mark_cleared", {{"id", chq.at("id")}});
    std::string no = ok("get_receipt", {{"id", cleared.at("receipt_id")}}).at("receipt_no");
    // The receipt is numbered 00001, so the failed attempt used up no number.
    EXPECT_EQ(no.substr(no.rfind('/') + 1), "00001");
}

}  // namespace
}  // namespace tamro::testing
