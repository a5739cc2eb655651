// Suppliers: the checks in their order and the stored values.
#include "masters_fixture.h"

namespace tamro {
namespace {

using testing::MasterStore;

// Each case goes through create_supplier on the same store, and the error text must match exactly.
// One case has both a bad phone and a bad opening balance, and it expects the phone message: the
// checks run in a fixed order and only the first failure is reported.
TEST_F(MasterStore, SupplierInputIsCheckedInOrder) {
    const std::string name120(120, 'n');
    std::string name41x3;
    // Each U+0928 takes three bytes in UTF-8, so 41 of them stay well under 120 characters yet
    // pass 120 bytes; the expected refusal shows that the name limit counts bytes. The padded
    // 120-byte name is accepted, so trimming comes before the length check.
    for (int i = 0; i < 41; ++i) name41x3 += "\u0928";  // 41 characters, 123 bytes
    struct Case {
        Json input;
        const char* message;  // nullptr = accepted
    } cases[] = {
        {{{"name", "  \t "}}, "validation: Supplier name is required"},
        {{{"name", name120 + "x"}}, "validation: Supplier name is too long"},
        {{{"name", name41x3}}, "validation: Supplier name is too long"},
        {{{"name", " " + name120 + " "}}, nullptr},
        {{{"name", "S"}, {"gstin", "29ABCDE1234F1Z"}}, "validation: GSTIN must be exactly 15 characters"},
        {{{"name", "S"}, {"gstin", "29ABCDE1234F1Z55"}}, "validation: GSTIN must be exactly 15 characters"},
        {{{"name", "S"}, {"gstin", " 29abcde1234f1z5 "}}, nullptr},
        {{{"name", "S"}, {"state_code", "2"}}, "validation: State code must be 2 digits"},
        {{{"name", "S"}, {"state_code", "290"}}, "validation: State code must be 2 digits"},
        {{{"name", "S"}, {"state_code", "KA"}}, "validation: State code must be 2 digits"},
        {{{"name", "S"}, {"phone", "(080) 2222"}}, "validation: Phone has invalid characters"},
        {{{"name", "S"}, {"phone", "080.2222"}}, "validation: Phone has invalid characters"},
        {{{"name", "S"}, {"phone", "080/2222"}}, "validation: Phone has invalid characters"},
        {{{"name", "S"}, {"phone", "+91 80-2222"}}, nullptr},
        {{{"name", "S"}, {"email", "a@bc"}}, "validation: Email looks invalid"},
        {{{"name", "S"}, {"email", "orders.example.com"}}, "validation: Email looks invalid"},
        {{{"name", "S"}, {"email", "a@b.c"}}, nullptr},
        {{{"name", "S"}, {"opening_balance", "1,000"}}, "validation: Opening balance is not a valid number"},
        {{{"name", "S"}, {"phone", "(x)"}, {"opening_balance", "abc"}}, "validation: Phone has invalid characters"},
        {{{"name", "S"}, {"payment_terms_days", 366}}, "validation: Payment terms must be between 0 and 365 days"},
        {{{"name", "S"}, {"payment_terms_days", -1}}, "validation: Payment terms must be between 0 and 365 days"},
        {{{"name", "S"}, {"payment_terms_days", 365}, {"opening_balance", " -1500.50 "}}, nullptr},
    };
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        // The else branch uses the comma operator, so a successful create also increments
        // accepted.
        if (c.message) EXPECT_EQ(fail("create_supplier", {{"input", c.input}}), c.message);
        else ok("create_supplier", {{"input", c.input}}), ++accepted;
    }
    // The table has five accepted cases, so the store must hold exactly those rows: a refused
    // input writes nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM suppliers"), accepted);

    // Wrong JSON types fail the decoding.
    for (Json bad : {Json{{"name", "S"}, {"opening_balance", 100}}, Json{{"name", "S"}, {"payment_terms_days", "30"}},
                     Json{{"name", "S"}, {"payment_terms_days", 1.5}}, Json{{"gstin", "x"}}})
        EXPECT_EQ(fail("create_supplier", {{"input", bad}}).rfind("decode: invalid args `input`", 0), 0u);
}

TEST_F(MasterStore, SupplierValuesAreStoredTrimmedWithDefaults) {
    Json s = ok("create_supplier", {{"input",
                                     {{"name", " Beta Distributors "},
                                      {"gstin", " 29abcde1234f1z5 "},
                                      {"opening_balance", "   "},
                                      {"notes", "\u00a0"},
                                      {"drug_license_expiry", "whenever"},
                                      {"unknown_key", 1}}}});
    // Keys are collected in the order the reply yields them and compared to an array, so both the
    // key set and its order are fixed; unknown_key does not appear.
    Json expected_keys = Json::array();
    for (auto& [k, v] : s.items()) expected_keys.push_back(k);
    EXPECT_EQ(expected_keys, Json::parse(R"(["id","branch_id","name","gstin","state_code","address","phone","email",
        "drug_license_no","drug_license_expiry","opening_balance","payment_terms_days","notes","created_at","updated_at"])"));
    EXPECT_EQ(s["name"], "Beta Distributors");
    EXPECT_EQ(s["gstin"], "29abcde1234f1z5");
    // A blank opening balance is stored as the text "0", and an absent payment term as 0. Notes
    // made only of a no-break space trim to nothing and are stored as NULL, which the query below
    // checks in the table itself.
    EXPECT_EQ(s["opening_balance"], "0");
    EXPECT_EQ(s["payment_terms_days"], 0);
    EXPECT_TRUE(s["notes"].is_null());
    EXPECT_EQ(count("SELECT COUNT(*) FROM suppliers WHERE notes IS NULL AND address IS NULL"), 1);

    // The update replaces the whole record: gstin and drug_license_expiry were given at create but
    // are left out here, so they come back null instead of keeping their old values.
    Json u = ok("update_supplier", {{"id", s["id"]}, {"input", {{"name", "Beta"}, {"opening_balance", " 250.50 "},
                                                                 {"payment_terms_days", 30}}}});
    EXPECT_EQ(u["opening_balance"], "250.50");
    EXPECT_EQ(u["payment_terms_days"], 30);
    EXPECT_TRUE(u["gstin"].is_null());
    EXPECT_TRUE(u["drug_license_expiry"].is_null());
}

// The UPDATE writes straight to the table, past the command's checks, and leaves text in an
// integer column. Both the single read and the list must then fail with a database error, not
// return the row. rfind at position 0 tests only the prefix.
TEST_F(MasterStore, ASupplierRowOfTheWrongTypesCannotBeRead) {
    Json s = ok("create_supplier", {{"input", {{"name", "Gamma"}}}});
    exec("UPDATE suppliers SET payment_terms_days = 'thirty' WHERE id = '" + s["id"].get<std::string>() + "'");
    EXPECT_EQ(fail("get_supplier", {{"id", s["id"]}}).rfind("database error: ", 0), 0u);
    EXPECT_EQ(fail("list_suppliers", Json::object()).rfind("database error: ", 0), 0u);
}

}  // namespace
}  // namespace tamro
