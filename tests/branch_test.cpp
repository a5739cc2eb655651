// Store settings: get_branch before and after setup, update_store_info and
// update_branch_policy with their checks, and the prefixes reserved by the
// other document series.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "domain/core/branch.h"

namespace tamro {
namespace {

using testing::CoreStore;

// Fixture for the settings tests: each test starts from a completed setup and keeps the id that
// complete_setup returned, so replies can be matched against that branch.
struct BranchSettings : CoreStore {
    std::string branch;
    void SetUp() override {
        CoreStore::SetUp();
        branch = complete_setup();
    }
    // Builds valid update_store_info arguments wrapped under "input"; each key in changes
    // overwrites or adds to the defaults, so store({{"state_code", "7"}}) is the default input
    // with only state_code changed.
    static Json store(const Json& changes = Json::object()) {
        Json in{{"name", "Sharma Medicals"}, {"gstin", "27ABCDE1234F1Z5"}, {"state_code", "27"},
                {"phone", "98200 00000"}};
        for (auto it = changes.begin(); it != changes.end(); ++it) in[it.key()] = it.value();
        return {{"input", in}};
    }
    // Builds update_branch_policy arguments the same way; these defaults differ from the
    // post-setup values (strict true, negative stock false, FY month 4), so applying policy()
    // really changes the row.
    static Json policy(const Json& changes = Json::object()) {
        Json in{{"enforce_schedule_h_strict", false}, {"allow_negative_stock", true}, {"gst_rounding_scope", "INVOICE"},
                {"fy_start_month", 1}, {"invoice_prefix", "SM"}};
        for (auto it = changes.begin(); it != changes.end(); ++it) in[it.key()] = it.value();
        return {{"input", in}};
    }
    // Snapshots every editable column plus version as one JSON array text, so an equal snapshot
    // before and after means no column changed and the version was not bumped.
    std::string row() {
        return text("SELECT json_array(name, gstin, state_code, phone, email, fy_start_month, invoice_prefix, "
                    "enforce_schedule_h_strict, allow_negative_stock, gst_rounding_scope, version) FROM branches");
    }
};

// Without complete_setup, get_branch and update_store_info both answer with kind Db, while
// current_branch_id reports the same missing branch as a validation error.
TEST(BranchBeforeSetup, GetBranchIsNoRowsWhileOthersSayNotSetUp) {
    testing::TempDir d;
    SetupOutcome out = setup_app(d.str(), Transport::Call);
    ASSERT_TRUE(out.app);
    Ctx ctx = out.app->ctx();
    // The reply value carries the error as an object with kind and message.
    Reply r = dispatch(ctx, "get_branch", Json::object());
    EXPECT_EQ(r.value.dump(), R"({"kind":"Db","message":"database error: Setup not completed — no branch found"})");
    r = dispatch(ctx, "update_store_info", Json{{"input", {{"name", "Shop"}}}});
    EXPECT_EQ(r.value["kind"], "Db");
    EXPECT_EQ(current_branch_id(out.app->db.conn.get()).error().display(),
              "validation: Setup not completed — no branch found");
}

TEST_F(BranchSettings, GetBranchReplyShape) {
    Json b = ok("get_branch");
    std::string keys;
    // Keys are joined in iteration order with a trailing comma, so the comparison fixes their
    // order as well as their set.
    for (auto it = b.begin(); it != b.end(); ++it) keys += it.key() + ",";
    EXPECT_EQ(keys,
              "id,name,code,gstin,state_code,drug_license_no,drug_license_expiry,address,phone,email,owner_name,"
              "fy_start_month,invoice_prefix,default_currency,enforce_schedule_h_strict,allow_negative_stock,"
              "gst_rounding_scope,");
    EXPECT_EQ(b["id"], branch);
    // These are the values setup leaves: strict Schedule H on, negative stock off, FY starting in
    // month 4, no GSTIN.
    EXPECT_EQ(b["enforce_schedule_h_strict"], true);
    EXPECT_EQ(b["allow_negative_stock"], false);
    EXPECT_EQ(b["fy_start_month"], 4);
    EXPECT_TRUE(b["gstin"].is_null());
}

TEST_F(BranchSettings, UpdateStoreInfo) {
    // Padded inputs show the normalising: name and GSTIN are trimmed, GSTIN keeps its lower case,
    // and an all-space email is stored as null.
    Json b = ok("update_store_info", store({{"name", " Sharma Medicals  "}, {"gstin", "  27abcde1234f1z5 "},
                                            {"state_code", "07"}, {"email", "   "}}));
    EXPECT_EQ(b["name"], "Sharma Medicals");
    EXPECT_EQ(b["gstin"], "27abcde1234f1z5");  // case as typed
    EXPECT_EQ(b["state_code"], "07");
    EXPECT_TRUE(b["email"].is_null());
    // One accepted update after setup moves version to 2 and sets dirty to 1.
    EXPECT_EQ(count("SELECT version FROM branches"), 2);
    EXPECT_EQ(count("SELECT dirty FROM branches"), 1);

    // An absent or blank optional clears the column.
    Json in = store();
    // Dropping phone from the input clears the stored phone rather than keeping the old one.
    in["input"].erase("phone");
    EXPECT_TRUE(ok("update_store_info", in)["phone"].is_null());
    EXPECT_TRUE(ok("update_store_info", store({{"gstin", " "}}))["gstin"].is_null());
}

// Each refused update must leave the row exactly as it was, compared through row().
TEST_F(BranchSettings, RefusedUpdatesChangeNothing) {
    ok("update_store_info", store());
    ok("update_branch_policy", policy());
    const std::string before = row();
    struct Case {
        const char* cmd;
        Json args;
        const char* message;
    };
    // The first case breaks both name and GSTIN but expects the name message, so name is checked
    // first; likewise FY month 0 with a bad scope shows the month is checked before the scope.
    const Case cases[] = {
        {"update_store_info", store({{"name", "  "}, {"gstin", "bad"}}), "Store name is required"},
        {"update_store_info", store({{"gstin", "27ABCDE1234F1Z"}}), "GSTIN must be exactly 15 characters"},
        {"update_store_info", store({{"state_code", "7"}}), "State code must be 2 digits"},
        {"update_store_info", store({{"state_code", "2A"}}), "State code must be 2 digits"},
        {"update_branch_policy", policy({{"fy_start_month", 0}, {"gst_rounding_scope", "line"}}),
         "FY start month must be 1–12"},
        {"update_branch_policy", policy({{"fy_start_month", 13}}), "FY start month must be 1–12"},
        {"update_branch_policy", policy({{"gst_rounding_scope", "line"}}), "GST rounding scope must be LINE or INVOICE"},
        {"update_branch_policy", policy({{"gst_rounding_scope", " LINE"}}), "GST rounding scope must be LINE or INVOICE"},
        {"update_branch_policy", policy({{"invoice_prefix", "   "}}), "Invoice prefix is required"},
        // The prefixes of the other document series: with RET, every sales
        // return would take a sale's number.
        {"update_branch_policy", policy({{"invoice_prefix", "RET"}}),
         "Invoice prefix RET is already used for sales returns; choose another prefix"},
        {"update_branch_policy", policy({{"invoice_prefix", " ret "}}),
         "Invoice prefix RET is already used for sales returns; choose another prefix"},
        {"update_branch_policy", policy({{"invoice_prefix", "GRN"}}),
         "Invoice prefix GRN is already used for goods received notes; choose another prefix"},
        {"update_branch_policy", policy({{"invoice_prefix", "DN"}}),
         "Invoice prefix DN is already used for purchase returns; choose another prefix"},
        {"update_branch_policy", policy({{"invoice_prefix", "AST"}}),
         "Invoice prefix AST is already used for assets; choose another prefix"},
        // PREFIX/26-27/000001 must stay within the 16 characters GST allows.
        {"update_branch_policy", policy({{"invoice_prefix", "INVX"}}),
         "Invoice prefix: up to 3 letters or digits, so bill numbers stay within 16 characters"},
        {"update_branch_policy", policy({{"invoice_prefix", "RETAIL"}}),
         "Invoice prefix: up to 3 letters or digits, so bill numbers stay within 16 characters"},
        {"update_branch_policy", policy({{"invoice_prefix", "S/1"}}),
         "Invoice prefix: up to 3 letters or digits, so bill numbers stay within 16 characters"},
        {"update_branch_policy", policy({{"invoice_prefix", "A-B"}}),
         "Invoice prefix: up to 3 letters or digits, so bill numbers stay within 16 characters"},
        {"update_branch_policy", policy({{"invoice_prefix", "S 1"}}),
         "Invoice prefix: up to 3 letters or digits, so bill numbers stay within 16 characters"},
        {"update_branch_policy", policy({{"invoice_prefix", "I\u00c9"}}),
         "Invoice prefix: up to 3 letters or digits, so bill numbers stay within 16 characters"},
    };
    // fail returns the error's display text; the dumped args identify which case broke.
    for (const auto& c : cases) {
        EXPECT_EQ(fail(c.cmd, c.args), std::string("validation: ") + c.message) << c.args.dump();
    }
    // Every other reserved prefix is refused too; only the "is already used" part of the message
    // is checked.
    for (const char* p : {"PO", "ADJ", "DC", "EST", "RCT", "PMT", "EXP", "JV"})
        EXPECT_NE(fail("update_branch_policy", policy({{"invoice_prefix", p}})).find("is already used"),
                  std::string::npos)
            << p;
    // A month with a fraction is refused by the decoder.
    EXPECT_EQ(fail("update_branch_policy", policy({{"fy_start_month", 4.5}})).rfind("decode: invalid args `input`", 0),
              0u);
    // After all refusals the snapshot, version included, is unchanged.
    EXPECT_EQ(row(), before);
}

TEST_F(BranchSettings, UpdateBranchPolicy) {
    // The prefix is trimmed but keeps its lower case.
    Json b = ok("update_branch_policy", policy({{"invoice_prefix", "  sm1 "}}));
    EXPECT_EQ(b["invoice_prefix"], "sm1");
    EXPECT_EQ(b["fy_start_month"], 1);
    EXPECT_EQ(b["gst_rounding_scope"], "INVOICE");
    EXPECT_EQ(b["enforce_schedule_h_strict"], false);
    EXPECT_EQ(b["allow_negative_stock"], true);
    // SQLite's || joins the values as text: strict 0, negative stock 1, version 2, dirty 1 gives
    // "0121".
    EXPECT_EQ(text("SELECT enforce_schedule_h_strict || allow_negative_stock || version || dirty FROM branches"),
              "0121");
    // A prefix that only begins like a reserved one is fine.
    EXPECT_EQ(ok("update_branch_policy", policy({{"invoice_prefix", "RE"}}))["invoice_prefix"], "RE");
    EXPECT_EQ(ok("update_branch_policy", policy({{"invoice_prefix", "S2"}}))["invoice_prefix"], "S2");
}

}  // namespace
}  // namespace tamro
