// The texts of the smaller masters and of the settings screens: every field
// has the masters' bound and message, a refusal leaves the store as it was,
// unknown ids are NotFound, and the settings are checked when they are saved.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bill_fixture.h"

namespace tamro::testing {
namespace {

// `n` characters: rupee signs, so the bound is counted in characters, not bytes.
std::string rupees(size_t n) {
    std::string s;
    // Each sign is three bytes in UTF-8, so rupees(200) is 600 bytes yet 200 characters; a bound
    // checked in bytes would refuse it.
    for (size_t i = 0; i < n; ++i) s += "₹";
    return s;
}
// For fields that must be all digits, where rupee signs would fail the format check before the
// length check.
std::string digits(size_t n) { return std::string(n, '7'); }
// n - 5 letters plus the five characters of "@x.in" make exactly n characters that still form an
// address; email(201) is 196 letters and the domain.
std::string email(size_t n) { return std::string(n - 5, 'a') + "@x.in"; }
std::string https(size_t n) { return "https://" + std::string(n - 8, 'g'); }

struct FieldBounds : BillStore {
    std::string p, customer_id;
    int serial = 0;

    void SetUp() override {
        BillStore::SetUp();
        // Stops before creating the product and customer when the base fixture failed, so a broken
        // store reports one failure, not a cascade.
        if (HasFatalFailure()) return;
        p = product("Insulin 40", 10);
        customer_id = customer("Asha");
    }

    // A name no earlier case used.
    std::string fresh(const std::string& stem) { return stem + " " + std::to_string(++serial); }

    // Rows this connection has written so far: a refusal adds none.
    int64_t writes() { return sqlite3_total_changes64(conn()); }

    // Creates a received cheque from the fixture's customer, with a fresh cheque number so
    // repeated calls never collide, and returns its id for the bounce case.
    std::string pending_pdc() {
        Json pdc = ok("create_pdc", {{"input",
                                      {{"cheque_no", fresh("CHQ")}, {"cheque_date", "2026-05-01"}, {"amount", "10"},
                                       {"direction", "RECEIVED"}, {"party_type", "CUSTOMER"}, {"party_id", customer_id}}}});
        return pdc.at("id");
    }
};

TEST_F(FieldBounds, EveryTextHasTheMastersBoundAndMessage) {
    // The bank account and scheme exist only so the update cases have an id to change.
    const std::string bank = ok("create_bank_account", {{"input", {{"name", "Current account"}}}}).at("id");
    const std::string scheme = ok("create_scheme", {{"input",
                                                     {{"name", "Monsoon"}, {"scheme_type", "flat_pct_all"},
                                                      {"discount_pct", "5"}}}})
                                   .at("id");
    using Make = std::function<std::string(size_t)>;
    struct Case {
        std::string command;
        std::string field;
        size_t bound;
        std::string label;
        std::function<Json(const std::string& value)> args;
        // Rupee signs unless a case names another maker, for fields whose format rules would
        // refuse them.
        Make make = rupees;
    };
    // Returns a builder for one asset field; field is copied in because this parameter is gone
    // once asset returns, and each call takes a fresh name so the accepted value at the bound
    // never clashes with an earlier asset.
    auto asset = [&](const std::string& field) {
        return [&, field](const std::string& v) {
            Json in = {{"name", fresh("Fridge")}, {"category", "REFRIGERATOR"}, {"purchase_date", "2026-04-02"},
                       {"purchase_cost", "12000"}};
            in[field] = v;
            return Json{{"input", in}};
        };
    };
    // Returns the bare input object, not the wrapped arguments, so update cases can put an id
    // beside it.
    auto bank_input = [&](const std::string& field, const std::string& v) {
        Json in = {{"name", fresh("Savings")}};
        in[field] = v;
        return in;
    };
    auto scheme_input = [&](const std::string& field, const std::string& v) {
        Json in = {{"name", fresh("Festive")}, {"scheme_type", "flat_pct_manufacturer"}, {"discount_pct", "5"},
                   {"manufacturer", "Sun"}};
        in[field] = v;
        return in;
    };
    auto fridge = [&](const std::string& field) {
        return [&, field](const std::string& v) {
            Json in = {{"fridge_label", "Vaccine fridge"}, {"temperature_c", "5"}};
            in[field] = v;
            return Json{{"input", in}};
        };
    };
    auto printer = [&](const std::string& field) {
        return [&, field](const std::string& v) {
            Json in = {{"document_type", "SALES_RETURN"}, {"paper_format", "A4"}, {"driver_name", "Laser"},
                       {"printer_role", fresh("ROLE")}};
            in[field] = v;
            return Json{{"input", in}};
        };
    };
    // The SMTP command takes its settings under "config", unlike the others, which take "input".
    auto smtp = [&](const std::string& field) {
        return [&, field](const std::string& v) {
            Json in = {{"host", "mail.example.in"}, {"port", 587},          {"username", "shop"},
                       {"password", "pw"},          {"from_email", "shop@example.in"}, {"from_name", "Shop"},
                       {"tls_mode", "STARTTLS"},    {"verified", false}};
            in[field] = v;
            return Json{{"config", in}};
        };
    };
    auto whatsapp = [&](const std::string& field) {
        return [&, field](const std::string& v) {
            Json in = {{"access_token", "tok"}, {"phone_number_id", "1234567"}, {"waba_id", "99"},
                       {"sender_label", "Shop"}, {"verified", false}};
            in[field] = v;
            return Json{{"input", in}};
        };
    };
    auto einvoice = [&](const std::string& field) {
        return [&, field](const std::string& v) {
            Json in = {{"base_url", "https://gsp.example.in"}, {"endpoint_generate", "Invoice/Generate"},
                       {"endpoint_cancel", "Invoice/Cancel"},  {"access_token", "tok"},
                       {"gstin", "27ABCDE1234F1Z5"},           {"sandbox", true},
                       {"verified", false}};
            in[field] = v;
            return Json{{"input", in}};
        };
    };
    // With notes false the tested value is the batch number; with notes true the batch gets a
    // fresh number and the value goes into notes, so the accepted call never repeats a batch.
    auto opening = [&](const std::string& v, bool notes) {
        Json line = {{"product_id", p},   {"batch_no", notes ? fresh("OP") : v}, {"expiry_date", "2030-12-31"},
                     {"mrp", "100"},      {"pack_rate", "60"},                  {"pack_qty", 1}};
        Json in = {{"lines", Json::array({line})}};
        if (notes) in["notes"] = v;
        return Json{{"input", in}};
    };

    // Each label and bound must match the refusal text exactly; where a field also checks its
    // format, the case's maker builds a value that passes it, so length is the only reason to
    // refuse.
    const std::vector<Case> cases = {
        {"create_asset", "name", 200, "Name", asset("name")},
        {"create_asset", "location", 200, "Location", asset("location")},
        {"create_asset", "serial_no", 200, "Serial no.", asset("serial_no")},
        {"create_asset", "notes", 2000, "Notes", asset("notes")},
        {"create_bank_account", "name", 200, "Name", [&](auto& v) { return Json{{"input", {{"name", v}}}}; }},
        {"create_bank_account", "bank_name", 200, "Bank name",
         [&](auto& v) { return Json{{"input", bank_input("bank_name", v)}}; }},
        {"create_bank_account", "account_no", 200, "Account no.",
         [&](auto& v) { return Json{{"input", bank_input("account_no", v)}}; }},
        {"create_bank_account", "ifsc", 200, "IFSC", [&](auto& v) { return Json{{"input", bank_input("ifsc", v)}}; }},
        {"create_bank_account", "branch_addr", 500, "Branch address",
         [&](auto& v) { return Json{{"input", bank_input("branch_addr", v)}}; }},
        {"update_bank_account", "name", 200, "Name",
         [&](auto& v) { return Json{{"id", bank}, {"input", {{"name", v}}}}; },
         [](size_t n) { return std::string(n, 'u'); }},  // not the name the create case left
        {"update_bank_account", "notes", 2000, "Notes",
         [&](auto& v) { return Json{{"id", bank}, {"input", bank_input("notes", v)}}; }},
        {"create_scheme", "name", 200, "Scheme name",
         [&](auto& v) { return Json{{"input", {{"name", v}, {"scheme_type", "flat_pct_all"}, {"discount_pct", "1"}}}}; }},
        {"create_scheme", "manufacturer", 200, "Manufacturer",
         [&](auto& v) { return Json{{"input", scheme_input("manufacturer", v)}}; }},
        {"create_scheme", "description", 2000, "Description",
         [&](auto& v) { return Json{{"input", scheme_input("description", v)}}; }},
        {"update_scheme", "notes", 2000, "Notes",
         [&](auto& v) { return Json{{"id", scheme}, {"input", scheme_input("notes", v)}}; }},
        {"create_cold_chain_log", "fridge_label", 200, "Fridge label", fridge("fridge_label")},
        {"create_cold_chain_log", "recorded_by", 200, "Recorded by", fridge("recorded_by")},
        {"create_cold_chain_log", "notes", 2000, "Notes", fridge("notes")},
        {"create_opening_stock", "batch_no", 200, "Line 1 batch number", [&](auto& v) { return opening(v, false); }},
        {"create_opening_stock", "notes", 2000, "Notes", [&](auto& v) { return opening(v, true); }},
        {"pdc_mark_bounced", "reason", 2000, "Bounce reason",
         [&](auto& v) { return Json{{"id", pending_pdc()}, {"reason", v}}; }},
        {"save_printer_config", "driver_name", 200, "Printer driver name", printer("driver_name")},
        {"save_printer_config", "printer_role", 200, "Printer role", printer("printer_role")},
        {"smtp_save_config", "host", 200, "SMTP host", smtp("host")},
        {"smtp_save_config", "username", 200, "Username", smtp("username")},
        {"smtp_save_config", "password", 200, "Password", smtp("password")},
        {"smtp_save_config", "from_email", 200, "From-email", smtp("from_email"), email},
        {"smtp_save_config", "from_name", 200, "From name", smtp("from_name")},
        {"smtp_save_config", "tls_mode", 200, "TLS mode", smtp("tls_mode")},
        {"whatsapp_save_config", "access_token", 4000, "Access token", whatsapp("access_token")},
        {"whatsapp_save_config", "phone_number_id", 200, "Phone-number ID", whatsapp("phone_number_id"), digits},
        {"whatsapp_save_config", "waba_id", 200, "WABA ID", whatsapp("waba_id")},
        {"whatsapp_save_config", "sender_label", 200, "Sender label", whatsapp("sender_label")},
        {"einvoice_save_config", "base_url", 500, "GSP base URL", einvoice("base_url"), https},
        {"einvoice_save_config", "endpoint_generate", 500, "Generate endpoint", einvoice("endpoint_generate")},
        {"einvoice_save_config", "endpoint_cancel", 500, "Cancel endpoint", einvoice("endpoint_cancel")},
        {"einvoice_save_config", "access_token", 4000, "Access token", einvoice("access_token")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " " + c.field);
        // Arguments are built before counting writes, since some builders write rows themselves
        // (pending_pdc creates a cheque) and those must not count against the refusal.
        const Json refused = c.args(c.make(c.bound + 1));
        const int64_t before = writes();
        EXPECT_EQ(fail(c.command, refused),
                  "validation: " + c.label + " is too long: at most " + std::to_string(c.bound) + " characters");
        EXPECT_EQ(writes(), before) << "a refused text wrote something";
        // Accepting exactly bound characters after refusing bound + 1 pins the limit with no
        // off-by-one: for Notes, 2001 signs are refused and 2000 saved.
        ok(c.command, c.args(c.make(c.bound)));
    }
    // A value of megabytes is refused as quickly, and quoted nowhere.
    const std::string huge(1 << 20, 'x');
    // A 1,048,576-character name gets the same fixed message as one just over 200, with nothing of
    // the value in it.
    EXPECT_EQ(fail("create_asset", asset("name")(huge)), "validation: Name is too long: at most 200 characters");
    // The message staying under 100 bytes shows the huge GSTIN was not echoed back.
    EXPECT_LT(fail("einvoice_save_config", einvoice("gstin")(huge)).size(), 100u);
}

TEST_F(FieldBounds, UnknownIdsAreNotFoundAsForCustomers) {
    const std::string salesman = ok("create_salesman", {{"input", {{"name", "Ravi"}}}}).at("id");
    const std::string bank = ok("create_bank_account", {{"input", {{"name", "Current account"}}}}).at("id");
    const std::string printer = ok("save_printer_config", {{"input",
                                                             {{"document_type", "SALES_INVOICE"},
                                                              {"paper_format", "THERMAL_80"},
                                                              {"driver_name", "Epson"}}}})
                                    .at("id");
    const std::string asset = ok("create_asset", {{"input",
                                                   {{"name", "Billing PC"}, {"category", "COMPUTER"},
                                                    {"purchase_date", "2026-04-02"}, {"purchase_cost", "30000"}}}})
                                  .at("id");
    // A customer is included as the reference the other masters' messages are compared with.
    const std::string customer = ok("create_customer", {{"input", {{"name", "Ravi"}}}}).at("id");
    struct Case {
        const char* command;
        std::string id;
        const char* label;
    };
    for (const Case& c : std::vector<Case>{{"delete_customer", customer, "Customer"},
                                           {"delete_salesman", salesman, "Salesman"},
                                           {"delete_bank_account", bank, "Bank account"},
                                           {"delete_printer_config", printer, "Printer mapping"},
                                           {"dispose_asset", asset, "Asset"}}) {
        SCOPED_TRACE(c.command);
        // An id that was never created gets "not found: <label> <id> not found", quoting the id as
        // given.
        EXPECT_EQ(fail(c.command, {{"id", "nobody"}}), std::string("not found: ") + c.label + " nobody not found");
        // The first retirement of a real id returns a null result.
        EXPECT_TRUE(ok(c.command, {{"id", c.id}}).is_null());
        EXPECT_EQ(fail(c.command, {{"id", c.id}}), std::string("not found: ") + c.label + " " + c.id + " not found")
            << "the second time there is nothing left to retire";
    }
}

// A value of a thousand characters and more is quoted once in the refusal,
// and at most 200 characters of it: an id, a document type, a printer role,
// a path. A file name longer than the system takes is the user's mistake
// (Validation), not the program's, wherever a file is written.
TEST_F(FieldBounds, RefusalsQuoteAtMostTwoHundredCharactersOnce) {
    // A real bill, so the document-type, printer-role and paper-format cases get past the bill
    // lookup to their own checks.
    stock(p, "B1", 5, "20", "12", "2028-03-31");
    const std::string bill_id = bill(Json::array({bill_line(p, 1)})).at("id");
    // "MARK" appears once in the value, so counting it in a message shows how many times the value
    // was quoted; the 1200 x's let the longest run measure how much of it was quoted.
    const std::string long_value = "MARK" + std::string(1200, 'x');
    // Many folders of ordinary length that do not exist, and one name
    // longer than a file name may be.
    std::string deep = dir.str();
    while (deep.size() < 1200) deep += "/missing-folder-" + std::string(40, 'x');
    deep += "/MARK.txt";
    // A 308-character file name whose run of 300 x's would fail the run check if quoted whole.
    const std::string long_name = dir.str() + "/MARK" + std::string(300, 'x') + ".txt";
    struct Case {
        std::string command;
        Json args;
        std::string kind;  // the refusal's kind, as the message begins
    } cases[] = {
        {"stage_restore", {{"sourcePath", dir.str() + "/" + long_value}}, "validation"},
        {"stage_restore", {{"sourcePath", deep}}, "validation"},
        {"print_bill", {{"billId", long_value}}, "not found"},
        {"print_bill", {{"billId", bill_id}, {"documentType", long_value}}, "validation"},
        {"print_bill", {{"billId", bill_id}, {"printerRole", long_value}}, "validation"},
        {"render_bill_preview", {{"billId", long_value}, {"paperFormat", "THERMAL_80"}}, "not found"},
        {"render_bill_preview", {{"billId", bill_id}, {"paperFormat", long_value}}, "validation"},
        {"smtp_send_invoice_pdf",
         {{"billId", long_value}, {"input", {{"to", "a@x.in"}, {"subject", "Bill"}, {"body", "Attached"}}}},
         "not found"},
        {"save_text_file", {{"targetPath", deep}, {"contents", "x"}}, "validation"},
        {"save_text_file", {{"targetPath", long_name}, {"contents", "x"}}, "validation"},
        {"save_user_manual_pdf", {{"targetPath", long_name}}, "validation"},
    };
    for (const Case& c : cases) {
        const std::string m = fail(c.command, c.args);
        SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 60) + ": " + m);
        // rfind with position 0 only matches at the start, so this checks the message begins with
        // the kind and ": ".
        EXPECT_EQ(m.rfind(c.kind + ": ", 0), 0u);
        auto count = [&](const std::string& what) {
            size_t n = 0;
            // Restarting the search one past each hit counts every occurrence, including
            // overlapping ones.
            for (size_t at = m.find(what); at != std::string::npos; at = m.find(what, at + 1)) ++n;
            return n;
        };
        size_t longest = 0, run = 0;
        // run grows on each 'x' and drops to 0 on any other byte, so longest ends as the longest
        // unbroken run of x's in the message.
        for (char ch : m) longest = std::max(longest, run = ch == 'x' ? run + 1 : 0);
        EXPECT_LE(count("MARK"), 1u) << "quoted more than once";
        EXPECT_LE(count(dir.str()), 1u) << "quoted more than once";
        EXPECT_LE(longest, 200u);
        // Besides the 200-character run, the whole message must stay under 450 bytes, leaving room
        // for the kind, the label and a short tail.
        EXPECT_LT(m.size(), 450u);
    }
}

TEST_F(FieldBounds, SettingsAreCheckedWhenSavedNotWhenFirstUsed) {
    struct Case {
        const char* command;
        Json args;
        const char* message;
        const char* status;  // the status command that must still say nothing is configured
    };
    // Well-formed settings; each case changes one field of a copy via with, leaving these
    // untouched for the accepted saves below.
    const Json smtp = {{"host", "mail.example.in"}, {"port", 587},       {"username", "shop"}, {"password", "pw"},
                       {"from_email", "shop@example.in"}, {"tls_mode", "STARTTLS"}, {"verified", false}};
    const Json whatsapp = {{"access_token", "tok"}, {"phone_number_id", "1234567"}, {"verified", false}};
    const Json einvoice = {{"base_url", "https://gsp.example.in"}, {"access_token", "tok"},
                           {"gstin", "27ABCDE1234F1Z5"},           {"sandbox", true},
                           {"verified", false}};
    auto with = [](Json j, const char* key, const Json& v) {
        j[key] = v;
        return j;
    };
    const char* bad_email = "validation: From-email must be an e-mail address such as shop@example.com";
    const char* bad_id = "validation: Phone-number ID must be digits only, as Meta shows it";
    const char* bad_gstin = "validation: Seller GSTIN must be exactly 15 characters";
    for (const Case& c : std::vector<Case>{
             {"save_printer_config",
              {{"input", {{"document_type", "NONSENSE"}, {"paper_format", "A4"}, {"driver_name", "Laser"}}}},
              "validation: Document type must be one of SALES_INVOICE, PURCHASE_INVOICE, SALES_RETURN, "
              "BARCODE_LABEL, STOCK_REPORT",
              nullptr},
             {"smtp_save_config", {{"config", with(smtp, "from_email", "shop-at-example")}}, bad_email, "smtp_status"},
             {"smtp_save_config", {{"config", with(smtp, "from_email", "shop@ex ample.in")}}, bad_email, "smtp_status"},
             {"smtp_save_config", {{"config", with(smtp, "from_email", "a@b@c.in")}}, bad_email, "smtp_status"},
             {"whatsapp_save_config", {{"input", with(whatsapp, "phone_number_id", "not a number!")}}, bad_id,
              "whatsapp_status"},
             {"whatsapp_save_config", {{"input", with(whatsapp, "phone_number_id", " 1234567")}}, bad_id,
              "whatsapp_status"},
             {"einvoice_save_config", {{"input", with(einvoice, "gstin", "not-a-gstin")}}, bad_gstin,
              "einvoice_status"},
             {"einvoice_save_config", {{"input", with(einvoice, "gstin", "27ABCDE1234F1Z5X")}}, bad_gstin,
              "einvoice_status"},
         }) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(fail(c.command, c.args), c.message);
        // After a refusal, the status command must still report nothing configured, showing the
        // bad settings were not stored for later use.
        if (c.status) EXPECT_EQ(ok(c.status).at("configured"), false);
    }
    // The printer case has no status command, so the empty mapping list stands in for it.
    EXPECT_TRUE(ok("list_printer_configs").empty());
    // Well-formed settings are saved, and so are blanks the screens send
    // when a field is left for later.
    for (const auto& [command, args] : std::vector<std::pair<const char*, Json>>{
             {"save_printer_config",
              {{"input", {{"document_type", " STOCK_REPORT "}, {"paper_format", "a4"}, {"driver_name", "Laser"}}}}},
             {"smtp_save_config", {{"config", smtp}}},
             {"whatsapp_save_config", {{"input", with(whatsapp, "phone_number_id", "")}}},
             {"whatsapp_save_config", {{"input", whatsapp}}},
             {"einvoice_save_config", {{"input", with(einvoice, "gstin", " 27ABCDE1234F1Z5 ")}}},
         }) {
        SCOPED_TRACE(command);
        // Each save must succeed, including an empty phone-number ID, which the digits-only rule
        // above does not refuse.
        ok(command, args);
    }
}

}  // namespace
}  // namespace tamro::testing
