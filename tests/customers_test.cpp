// Customers: their checks, which differ from the suppliers'.
#include "masters_fixture.h"

namespace tamro {
namespace {

using testing::MasterStore;

// Each case is refused for one field, or has two bad fields where only the first checked message
// is expected: the opening balance is reported before the credit limit, and an e-mail or date of
// birth in any form is accepted.
TEST_F(MasterStore, CustomerInputIsCheckedInOrder) {
    struct Case {
        Json input;
        const char* message;  // nullptr = accepted
    } cases[] = {
        {{{"name", " "}}, "validation: Customer name is required"},
        {{{"name", std::string(5000, 'c')}}, "validation: Customer name is too long: at most 200 characters"},
        {{{"name", "C"}, {"gstin", "ABC"}}, "validation: GSTIN must be exactly 15 characters"},
        {{{"name", "C"}, {"state_code", "2a"}}, "validation: State code must be 2 digits"},
        {{{"name", "C"}, {"phone", "98860.11223"}}, "validation: Phone has invalid characters"},
        {{{"name", "C"}, {"opening_balance", "x"}, {"credit_limit", "y"}},
         "validation: Opening balance is not a valid number"},
        {{{"name", "C"}, {"credit_limit", "5k"}}, "validation: Credit limit is not a valid number"},
        {{{"name", "C"}, {"email", "no at sign"}, {"date_of_birth", "sometime in May"}}, nullptr},
        {{{"name", "C"}, {"credit_limit", "-500"}, {"opening_balance", " 12.5 "}}, nullptr},
    };
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        // Only accepted cases are counted, so the row count below also shows that no refused input
        // wrote a row.
        if (c.message) EXPECT_EQ(fail("create_customer", {{"input", c.input}}), c.message);
        else ok("create_customer", {{"input", c.input}}), ++accepted;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), accepted);
    // The accepted " 12.5 " shows amounts are trimmed before storing, and a negative credit limit
    // is kept as '-500'.
    EXPECT_EQ(count("SELECT COUNT(*) FROM customers WHERE credit_limit = '-500' AND opening_balance = '12.5'"), 1);
    // A number where a string is expected fails while the arguments are decoded, before any
    // validation, so the fixture's fail returns a "decode: " message.
    EXPECT_EQ(fail("create_customer", {{"input", {{"name", "C"}, {"credit_limit", 500}}}})
                  .rfind("decode: invalid args `input`", 0),
              0u);
}

TEST_F(MasterStore, CustomerRecordShowsEmailAfterPhoneAndDefaultsItsAmounts) {
    Json c = ok("create_customer", {{"input", {{"name", "Anil"}, {"credit_limit", "  "}}}});
    std::vector<std::string> keys;
    // Keys are collected in the order the reply holds them, so the comparison checks field order
    // as well as presence.
    for (auto& [k, v] : c.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "branch_id", "name", "phone", "email", "address", "gstin",
                                              "state_code", "date_of_birth", "opening_balance", "credit_limit",
                                              "notes", "created_at", "updated_at"}));
    // A missing opening balance and a blank credit limit ("  ") both come back as "0".
    EXPECT_EQ(c["opening_balance"], "0");
    EXPECT_EQ(c["credit_limit"], "0");
    // A row written before the e-mail column existed reads with email null.
    exec("UPDATE customers SET email = NULL");
    EXPECT_TRUE(ok("get_customer", {{"id", c["id"]}})["email"].is_null());
}

}  // namespace
}  // namespace tamro
