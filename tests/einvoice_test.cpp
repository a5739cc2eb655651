// E-invoices against a stand-in provider on 127.0.0.1: the request mechanics
// and reply readers, the IRN request built from real bills, generation,
// cancellation and the records, every refusal leaving nothing behind.
#include "domain/gst/einvoice.h"
#include "domain/gst/gsp.h"
#include "domain/gst/gsp_bill.h"
#include "gsp_fixture.h"
#include "serve_process.h"
#include "util/https.h"
#include "util/text.h"

namespace tamro {
namespace {

using testing::CoreStore;
using testing::GspStore;
using testing::schema_failures;

// ---- reply readers and document helpers -------------------------------------

TEST(GspHelpers, JoinReadAndWordReplies) {
    // Tests the GST e-invoice commands against an HTTPS server the GspStore fixture runs on
    // 127.0.0.1. It covers pure helpers first (URL joining, reply readers, address, date and PIN
    // parsing), then preview, generation, cancellation and record listing through the command
    // layer. Each fixture test sets a canned answer for a provider path (reply, reply_slowly,
    // cut_stream, answer_late, too_many) and calls a command. It then checks the requests the
    // server saw (requests, last), the rows of einvoice_records and gsp_generations, and the exact
    // message. Concurrency tests start a second process with testing::Server and call it from
    // ServeCall threads, so both processes share claims through gsp_generations.
    struct Join {
        const char* base;
        const char* path;
        const char* url;
    };
    // Slashes at the seam collapse to one, and an empty path keeps the base's trailing slash.
    // Nothing else is trimmed or encoded: the padded base and the space inside the path pass
    // through.
    for (const Join& c : {Join{"https://g.in/api//", "/Invoice/Generate", "https://g.in/api/Invoice/Generate"},
                          Join{"https://g.in/api", "Invoice/Generate", "https://g.in/api/Invoice/Generate"},
                          Join{"https://g.in/", "", "https://g.in/"},
                          Join{" https://g.in ", "//a b", " https://g.in /a b"}})
        EXPECT_EQ(join_gsp_url(c.base, c.path), c.url) << c.base << " + " << c.path;

    struct Errors {
        const char* reply;
        std::string text;
    };
    // A reply whose only text is a 500-character status value, to show that a long reply yields no
    // text either.
    std::string long_reply = R"({"status":")" + std::string(500, 'x') + R"("})";
    // Each ErrorDetails entry becomes "[code] message", joined by "; ". A numeric code prints as
    // digits and a null message as nothing. An empty ErrorDetails falls back to message. A message
    // that is not a string, an array, or a status field gives "".
    for (const Errors& c : {
             Errors{R"({"ErrorDetails":[{"ErrorCode":"2150","ErrorMessage":"Duplicate IRN"},{"ErrorCode":2172,"ErrorMessage":null}]})",
                    "[2150] Duplicate IRN; [2172] "},
             Errors{R"({"ErrorDetails":[],"message":"ignored"})", "ignored"},
             Errors{R"({"message":"Token expired","status":0})", "Token expired"},
             // A reply with no words of its own is never quoted back raw.
             Errors{R"({"message":5,"Status":"0"})", ""},
             Errors{R"(["a","é"])", ""},
             Errors{long_reply.c_str(), ""},
         })
        EXPECT_EQ(collect_gsp_errors(Json::parse(c.reply)), c.text) << c.reply;

    // The envelope and the readers: Data, else data, else the reply; the
    // first name present wins whatever its type.
    Json in_data = Json::parse(R"({"Data":{"Irn":"abc","AckNo":112010036563310,"ack_dt":"x"},"irn":"top"})");
    // Data is read before the top-level irn, so "abc" wins over "top".
    EXPECT_EQ(gsp_text(gsp_field(gsp_result_object(in_data), "Irn", "irn")), "abc");
    // AckNo is a JSON number: gsp_text_value renders its digits, while gsp_text accepts only
    // strings and gives nothing.
    EXPECT_EQ(gsp_text_value(gsp_field(gsp_result_object(in_data), "AckNo", "ack_no")), "112010036563310");
    EXPECT_EQ(gsp_text(gsp_field(gsp_result_object(in_data), "AckNo", "ack_no")), std::nullopt);
    // The first name present wins even when its value is null, so the lower-case irn beside it is
    // never read.
    Json top = Json::parse(R"({"irn":"top","Irn":null})");
    EXPECT_EQ(gsp_text(gsp_field(gsp_result_object(top), "Irn", "irn")), std::nullopt);
    // Lower-case data is the fallback envelope; a key like Data2 does not count as one.
    Json lower = Json::parse(R"({"data":{"irn":"low"},"Data2":1})");
    EXPECT_EQ(gsp_text(gsp_field(gsp_result_object(lower), "Irn", "irn")), "low");
    // Data present as a string still wins the envelope choice, so the outer Irn is never looked at
    // and the field comes back null.
    Json data_text = Json::parse(R"({"Data":"eyJhbGciOi","Irn":"outer"})");
    EXPECT_EQ(gsp_field(gsp_result_object(data_text), "Irn", "irn"), nullptr);
    // gsp_text_value gives digits only for integers; a fraction, a boolean, null or an object
    // gives nothing.
    for (const char* v : {"1.5", "true", "null", "{}"})
        EXPECT_EQ(gsp_text_value(gsp_field(Json::parse(std::string(R"({"n":)") + v + "}"), "N", "n")), std::nullopt) << v;
    // A negative integer keeps its sign.
    EXPECT_EQ(gsp_text_value(gsp_field(Json::parse(R"({"n":-7})"), "N", "n")), "-7");
}

TEST(GspHelpers, AddressesDatesAndPins) {
    struct Split {
        const char* address;
        const char* addr1;
        const char* loc;
        const char* pin;
    };
    std::string long_piece = "Plot 4, " + std::string(51, 'k') + ",411001";
    // addr1 is the trimmed address. loc is the last comma piece that is neither all digits nor
    // over 50 characters, else NA. pin is a six-digit run with no digit either side. For example,
    // in "Ward 9, Nashik,422001" the bare PIN piece is skipped, so loc is "Nashik". In "Plot
    // 4221001,12,34" the seven-digit run gives no pin.
    for (const Split& c : {
             Split{"  12 MG Road, Camp, Pune 411001  ", "12 MG Road, Camp, Pune 411001", "Pune 411001", "411001"},
             Split{"Shop 3, Station Rd, 411 001", "Shop 3, Station Rd, 411 001", "411 001", ""},
             Split{"Ward 9, Nashik,422001", "Ward 9, Nashik,422001", "Nashik", "422001"},
             Split{"Near bus stand-422001", "Near bus stand-422001", "Near bus stand-422001", "422001"},
             Split{"Sector ABC422001", "Sector ABC422001", "Sector ABC422001", "422001"},
             Split{"Plot 4221001,12,34", "Plot 4221001,12,34", "Plot 4221001", ""},
             Split{long_piece.c_str(), long_piece.c_str(), "Plot 4", "411001"},
             Split{"", "", "NA", ""},
         }) {
        EInvoiceAddress a = split_einvoice_address(c.address);
        EXPECT_EQ(a.addr1, c.addr1) << c.address;
        EXPECT_EQ(a.loc, c.loc) << c.address;
        EXPECT_EQ(a.pin, c.pin) << c.address;
    }
    // addr1 is cut to 100 characters.
    EXPECT_EQ(split_einvoice_address(std::string(120, 'a')).addr1, std::string(100, 'a'));
    // One piece of 120 characters is too long for a location, so loc falls back to NA.
    EXPECT_EQ(split_einvoice_address(std::string(60, 'a') + std::string(60, 'b')).loc, "NA");

    // Only a well-formed four-two-two dashed date, after trimming, is turned into day/month/year.
    // One-digit fields, an already slashed form and an empty text pass through unchanged.
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{
             {"2025-04-01", "01/04/2025"}, {" 2026-12-31 ", "31/12/2026"}, {"2025-4-1", "2025-4-1"},
             {"01/04/2025", "01/04/2025"}, {"", ""}})
        EXPECT_EQ(format_irn_date(in), out) << in;

    // A PIN is a run of exactly six digits with no digit beside it. It may touch letters, as in
    // "x411001y". A ten-digit phone number, a seven-digit run or a spaced "411 001" is not one.
    for (auto [in, pin] : std::vector<std::pair<const char*, std::optional<std::string>>>{
             {"Ph 9822012345, Pune 411001", "411001"}, {"Pune 4110011", std::nullopt}, {"411 001", std::nullopt},
             {"x411001y", "411001"}, {"12345, 654321", "654321"}})
        EXPECT_EQ(find_pin_code(in), pin) << in;
}

// ---- the store ----------------------------------------------------------------

constexpr const char* kGenerated =
    R"({"Status":1,"Data":{"AckNo":112010036563310,"AckDt":"2026-12-12 11:05:00","Irn":"a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229","SignedInvoice":"eyJhbGciOiJSUzI1NiJ9.inv","SignedQRCode":"eyJhbGciOiJSUzI1NiJ9.qr","Status":"ACT"},"ErrorDetails":null})";

// Adds a registered buyer and accepting Generate and Cancel answers to GspStore, so each test
// starts with a bill that qualifies for an e-invoice and a provider that registers it.
struct EInvoiceStore : GspStore {
    std::string buyer;  // a registered customer of the store's state

    void SetUp() override {
        GspStore::SetUp();
        // A failed base set-up leaves no store to add a customer to.
        if (HasFatalFailure()) return;
        // The name carries a double quote and a backslash, and the GSTIN is lower case, so the
        // preview can show the quote and backslash removed and the GSTIN upper-cased.
        buyer = customer_with("Lotus \"Care\" Hospital\\", "27aaacl1234k1z5", "5 FC Road, Shivajinagar, Pune 411004");
        // Default answers; tests replace them per path when they need another outcome.
        reply("Invoice/Generate", 200, kGenerated);
        reply("Invoice/Cancel", 200, R"({"Status":1,"Data":{"Irn":"a5c1","CancelDate":"2026-12-12 12:00:00"}})");
    }
    // A bill to the registered buyer unless another buyer is named.
    std::string sale(int64_t packs = 2, Json extra = Json::object()) {
        // A customer named by id or by name replaces the default buyer; otherwise the bill goes to
        // the registered buyer.
        if (!extra.contains("customer_id") && !extra.contains("customer_name")) extra["customer_id"] = buyer;
        return GspStore::sale(packs, extra);
    }
    Json generate(const std::string& bill_id) { return ok("einvoice_generate_irn", {{"billId", bill_id}}); }
    Json records(const std::string& bill_id) { return ok("einvoice_list_records", {{"billId", bill_id}}); }
    // Reason code 2 with a short remark, a form the cancel checks accept.
    Json cancel_input(const std::string& bill_id) {
        return {{"input", {{"bill_id", bill_id}, {"reason_code", "2"}, {"remarks", "Wrong quantity"}}}};
    }
    // Reads one column of the bill's newest record; rowid breaks ties between rows created in the
    // same instant. The column text is pasted into the SQL, so callers pass expressions such as
    // COALESCE(...) or a concatenation.
    std::string record_text(const std::string& column, const std::string& bill_id) {
        return text("SELECT " + column + " FROM einvoice_records WHERE bill_id = '" + bill_id +
                    "' ORDER BY created_at DESC, rowid DESC LIMIT 1");
    }
};

TEST_F(EInvoiceStore, RegisteredBuyersBillIsSentAsPreviewedAndKeptAsGenerated) {
    configure();
    std::string id = sale(3);
    // The preview is built without calling the provider; requests() stays 0 below.
    Json preview = ok("einvoice_preview_payload", {{"billId", id}});
    Json bill = get(id);
    std::string bill_no = bill["bill_no"].get<std::string>();
    std::string date = bill["bill_date"].get<std::string>();
    // bill_date is year-month-day; the expected Dt takes its day, month and year in that order,
    // joined by slashes.
    std::string dt = date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);

    // The legal name loses the '"' and '\\' the schema refuses; a telephone
    // number goes as its digits; the town is the address's last piece.
    EXPECT_EQ(preview.dump(),
              R"({"BuyerDtls":{"Addr1":"5 FC Road, Shivajinagar, Pune 411004","Gstin":"27AAACL1234K1Z5","LglNm":"Lotus Care Hospital",)"
              R"("Loc":"Pune 411004","Ph":"9820000000","Pin":411004,"Pos":"27","Stcd":"27"},)"
              R"("DocDtls":{"Dt":")" + dt + R"(","No":")" + bill_no + R"(","Typ":"INV"},)"
              R"("ItemList":[{"AssAmt":300.0,"CgstAmt":18.0,"Discount":0.0,"GstRt":12.0,"HsnCd":"3004","IgstAmt":0.0,"IsServc":"N",)"
              R"("PrdDesc":"Amoxicillin 500","Qty":3.0,"SgstAmt":18.0,"SlNo":"1","TotAmt":300.0,"TotItemVal":336.0,"Unit":"NOS","UnitPrice":100.0}],)"
              R"("SellerDtls":{"Addr1":"12 MG Road, Camp, Pune 411001","Em":"shop@example.in","Gstin":"27AAPFU0939F1ZV","LglNm":"Sharma Medicals",)"
              R"("Loc":"Pune 411001","Ph":"02026120000","Pin":411001,"Stcd":"27","TrdNm":"MAIN"},)"
              R"("TranDtls":{"IgstOnIntra":"N","RegRev":"N","SupTyp":"B2B","TaxSch":"GST"},)"
              R"("ValDtls":{"AssVal":300.0,"CgstVal":18.0,"Discount":0.0,"IgstVal":0.0,"OthChrg":0.0,"RndOffAmt":0.0,"SgstVal":18.0,"TotInvVal":336.0},"Version":"1.1"})");
    // The preview also passes the request schema with no failures reported.
    EXPECT_EQ(schema_failures("irn_request.schema.json", preview.dump()), "");
    EXPECT_EQ(requests(), 0u);

    // generate returns the record under "record"; the request it caused is then the server's last
    // one.
    Json rec = generate(id)["record"];
    testing::GspRequest req = last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/api/Invoice/Generate");
    EXPECT_EQ(req.authorization, std::string("Bearer ") + kToken);
    EXPECT_EQ(req.content_type, "application/json");
    EXPECT_EQ(req.gstin, kSellerGstin);
    // The body sent is byte for byte the preview's dump, so the preview shows exactly what
    // generation sends.
    EXPECT_EQ(req.body, preview.dump());
    // The record keeps the request body as sent, and keeps the reply re-serialized. It is compared
    // to a parse-and-dump of kGenerated rather than its literal text.
    EXPECT_EQ(record_text("request_json", id), req.body);
    EXPECT_EQ(record_text("response_json", id), Json::parse(kGenerated).dump());
    EXPECT_EQ(record_text("signed_invoice", id), "eyJhbGciOiJSUzI1NiJ9.inv");
    EXPECT_EQ(record_text("user_id", id), admin_id());
    EXPECT_EQ(count("SELECT COUNT(*) FROM einvoice_records WHERE instr(request_json || response_json, 'tok-GSP') > 0"), 0);

    // id and created_at change on every run, so they are removed before the exact comparison.
    rec.erase("id");
    rec.erase("created_at");
    EXPECT_EQ(rec.dump(),
              R"({"bill_id":")" + id + R"(","bill_no":")" + bill_no +
                  R"(","status":"GENERATED","irn":"a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229",)"
                  R"("ack_no":"112010036563310","ack_dt":"2026-12-12 11:05:00","signed_qr_code":"eyJhbGciOiJSUzI1NiJ9.qr",)"
                  R"("cancel_reason":null,"cancel_remarks":null,"cancelled_at":null,"error_code":null,"error_message":null})");

    // The sandbox flag and the endpoints' blanks change no byte of what is sent.
    Json sandbox = config(gsp->base() + "/api");
    sandbox["sandbox"] = true;
    // The padded endpoint is trimmed before joining, so the target matches the first request's.
    sandbox["endpoint_generate"] = "  Invoice/Generate ";
    configure(sandbox);
    std::string second = sale(3);
    generate(second);
    Json again = ok("einvoice_preview_payload", {{"billId", second}});
    EXPECT_EQ(last().body, again.dump());
    EXPECT_EQ(last().target, req.target);
    EXPECT_EQ(last().authorization, req.authorization);
    // Same header count: the sandbox flag adds no header.
    EXPECT_EQ(last().header_count, req.header_count);
}

TEST_F(EInvoiceStore, BuyerDetailsFollowTheCustomer) {
    configure();
    struct Case {
        const char* name;
        std::string gstin, address, state;
        std::string buyer;
    };
    // Pos and Stcd follow the customer's state, trimmed, and IGST applies across states. With a
    // blank state, both take the GSTIN's first two characters.
    for (const Case& c : {
             // Another state: its own place of supply, IGST on the bill.
             Case{"Care Clinic", "29AAACC1111K1Z2", "4 Brigade Rd, Bengaluru, 560001", " 29 ",
                  R"({"Addr1":"4 Brigade Rd, Bengaluru, 560001","Gstin":"29AAACC1111K1Z2","LglNm":"Care Clinic","Loc":"Bengaluru","Ph":"9820000000","Pin":560001,"Pos":"29","Stcd":"29"})"},
             // No state of its own: the one its GSTIN begins with.
             Case{"Blank State", "27AAACB2222K1Z9", "Kothrud, Pune 411038", " ",
                  R"({"Addr1":"Kothrud, Pune 411038","Gstin":"27AAACB2222K1Z9","LglNm":"Blank State","Loc":"Pune 411038","Ph":"9820000000","Pin":411038,"Pos":"27","Stcd":"27"})"},
         }) {
        std::string cust = customer_with(c.name, c.gstin, c.address, c.state);
        std::string id = sale(1, {{"customer_id", cust}});
        Json doc = ok("einvoice_preview_payload", {{"billId", id}});
        // Only BuyerDtls is compared; the rest of the document is covered by the registered-buyer
        // test.
        EXPECT_EQ(doc["BuyerDtls"].dump(), c.buyer) << c.name;
        EXPECT_EQ(doc["TranDtls"]["SupTyp"], "B2B") << c.name;
        EXPECT_EQ(schema_failures("irn_request.schema.json", doc.dump()), "") << c.name;
    }
}

// Only a registered buyer's bill is e-invoiced, and only with the buyer
// details the schema requires; each gap is named, nothing is written or sent.
TEST_F(EInvoiceStore, BuyerDetailsAreCheckedBeforeSending) {
    configure();
    struct Case {
        const char* name;
        std::string gstin, address, state;
        std::string message;
    };
    // Any bill whose buyer has no valid GSTIN gets this message, whatever else is missing.
    const std::string only_b2b = "E-invoice is only for bills to a registered buyer (GSTIN)";
    // A GSTIN shorter than 15 characters counts as unregistered, like an empty one; the other
    // cases each lack one buyer detail. The name "A" in quotes loses its quotes, leaving one
    // character, below the minimum of 3.
    for (const Case& c : {
             Case{"Ravi Patil", "27ABC", "5 Lane, Pune 411003", "27", only_b2b},
             Case{"No GSTIN", "", "5 Lane, Pune 411003", "27", only_b2b},
             Case{"No Address", "27AAACN1234K1Z5", " ", "27", "Fill in the customer's address for an e-invoice"},
             Case{"No Town", "27AAACN1234K1Z5", "411002", "27",
                  "Add the customer's town or city to the address (after a comma) for an e-invoice"},
             Case{"No Pin", "27AAACN1234K1Z5", "5 Lane, Pune", "27",
                  "Add the customer's 6-digit PIN to the address for an e-invoice"},
             Case{"Wrong State", "27AAACN1234K1Z5", "MG Road, Bengaluru 560001", "27",
                  "The customer's PIN 560001 is not in state 27 — check the customer's address and state"},
             Case{"\"A\"", "27AAACN1234K1Z5", "5 Lane, Pune 411003", "27",
                  "Fill in the customer's name (3 to 100 characters) for an e-invoice"},
         }) {
        std::string cust = customer_with(c.name, c.gstin, c.address, c.state);
        std::string id = sale(1, {{"customer_id", cust}});
        // Preview and generation refuse with the same words, so the check happens before anything
        // is sent.
        EXPECT_EQ(refused("einvoice_preview_payload", {{"billId", id}}), c.message) << c.name;
        EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), c.message) << c.name;
    }
    // A bill with no customer, and one to a name only, are not to a registered buyer.
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", GspStore::sale(1)}}), only_b2b);
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", GspStore::sale(1, {{"customer_name", "Asha"}})}}), only_b2b);

    // Numbers made before the short year form are too long for the system.
    std::string old = sale(1);
    // Keeps the real number so it can be put back once this case is checked.
    const std::string old_no = text("SELECT bill_no FROM bills WHERE id = '" + old + "'");
    // This number is seventeen characters, one over the limit of 16.
    exec("UPDATE bills SET bill_no = 'INV/2026-27/00009' WHERE id = '" + old + "'");
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", old}}),
              "Bill number INV/2026-27/00009 cannot go to the GST system: it takes up to 16 letters, digits, / or -, "
              "not starting with 0");
    // Puts the number back so the bill's number does not affect the checks that follow.
    exec("UPDATE bills SET bill_no = '" + old_no + "' WHERE id = '" + old + "'");
    // An HSN code of 5 digits is none of the system's lengths.
    exec("UPDATE products SET hsn_code = '30049' WHERE id = '" + product_id + "'");
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", sale(1)}}),
              "HSN code of Amoxicillin 500 (line 1) must be 4, 6 or 8 digits for an e-invoice");
    // Across every refusal above, nothing was sent and no record was written.
    EXPECT_EQ(requests(), 0u);
    EXPECT_EQ(rows("einvoice_records"), 0);
}

TEST_F(EInvoiceStore, LineAmountsComeFromTheStoredFigures) {
    configure();
    std::string id = sale(3);
    // Stored texts the bill screen would never write: the builder copies
    // them, reading text that is not a number as zero.
    exec("UPDATE bill_lines SET pack_rate = '10.005', discount_amount = '1.50', taxable_amount = 'n/a', gst_rate = '5' "
         "WHERE bill_id = '" + id + "'");
    exec("UPDATE bills SET discount_amount = '1.50', round_off = '-0.25' WHERE id = '" + id + "'");
    Json doc = ok("einvoice_preview_payload", {{"billId", id}});
    const Json& item = doc["ItemList"][0];
    // Three packs at 10.005 give TotAmt 30.02, while UnitPrice shows as 10.0. The non-numeric
    // taxable amount reads as 0, and the rate text "5" becomes 5.0.
    EXPECT_EQ(testing::join(item, {"UnitPrice", "TotAmt", "Discount", "AssAmt", "GstRt"}), "10.0|30.02|1.5|0.0|5.0");
    // The line discounts are already out of the taxable amounts: the bill
    // itself is sent without a discount of its own.
    EXPECT_EQ(testing::join(doc["ValDtls"], {"Discount", "RndOffAmt"}), "0.0|-0.25");
}

TEST_F(EInvoiceStore, RefusalsLeaveNoRowAndSendNothing) {
    std::string id = sale();
    // With no record at all, only generation points the user to Settings; preview and cancel say
    // just "not configured".
    EXPECT_EQ(refused("einvoice_preview_payload", {{"billId", id}}), "E-invoice not configured");
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), "E-invoice not configured. Open Settings → E-invoice first.");
    EXPECT_EQ(refused("einvoice_cancel_irn", cancel_input(id)), "E-invoice not configured");
    store_config(config(gsp->base(), ""));
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), "E-invoice config incomplete (token, endpoint or GSTIN missing).");
    // The preview needs only the seller GSTIN.
    Json no_token = config(gsp->base());
    no_token["access_token"] = "";
    store_config(no_token);
    EXPECT_EQ(ok("einvoice_preview_payload", {{"billId", id}})["SellerDtls"]["Gstin"], kSellerGstin);
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), "E-invoice config incomplete (token, endpoint or GSTIN missing).");
    // A base_url that is a number cannot be decoded. Only the prefix is compared, since the rest
    // is the decoder's wording.
    store_config({{"base_url", 5}});
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}).rfind("E-invoice config malformed: ", 0), 0u);
    store_config(config("http://127.0.0.1:" + std::to_string(gsp->port) + "/api"));
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), "GSP base URL must start with https://");
    Json split = config(gsp->base() + "/api");
    // A CR LF in the token would start a new header line; any control character makes the
    // configuration malformed.
    split["access_token"] = "tok\r\nX-Other: 1";
    store_config(split);
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}),
              "E-invoice config malformed: access_token contains a control character");
    // None of the configuration refusals reached the server.
    EXPECT_EQ(requests(), 0u);
    configure();

    // Bills that each fail one check: a cancelled bill, a sales return, a bill whose second line
    // has a blank HSN, a bill whose lines are all deleted, and a bill moved to another branch.
    std::string cancelled = sale();
    ok("cancel_bill", {{"id", cancelled}});
    std::string sold = sale(4);
    Json ret = ok("create_sales_return",
                  {{"input", {{"original_bill_id", sold},
                              {"lines", Json::array({{{"original_line_id",
                                                       text("SELECT id FROM bill_lines WHERE bill_id = '" + sold + "'")},
                                                      {"return_pack_qty", 1}}})}}}});
    std::string return_id = ret["id"].get<std::string>();
    std::string cetirizine = product("Cetirizine 10");
    stock(cetirizine, "CTZ1", 10);
    std::string no_hsn =
        bill(Json::array({bill_line(product_id, 1), bill_line(cetirizine, 1)}), {{"customer_id", buyer}})["id"];
    // Two spaces count as a missing HSN code; the message names the line by its position.
    exec("UPDATE products SET hsn_code = '  ' WHERE name = 'Cetirizine 10'");
    std::string no_lines = sale();
    // Every line soft-deleted counts as no lines.
    exec("UPDATE bill_lines SET deleted_at = '2026-01-01 00:00:00' WHERE bill_id = '" + no_lines + "'");
    std::string other_branch = sale();
    exec("INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('b2', 'Other', 'OTH', "
         "'2030-01-01 00:00:00', '2030-01-01 00:00:00')");
    // A bill of another branch is treated like an unknown id below.
    exec("UPDATE bills SET branch_id = 'b2' WHERE id = '" + other_branch + "'");

    const std::string not_found = "database error: The record was not found";
    struct Case {
        std::string bill;
        std::string message;
        std::string setup;  // run before, then undone
        std::string undo;
    };
    // Builders for updates of this test's own branch, used as set-up and undo pairs.
    std::string b = "UPDATE branches SET ", where = " WHERE id = '" + branch_id + "'";
    // The padded state code counts as missing. The seller's spaced PIN cannot be read. The stored
    // seller GSTIN is padded and one character short.
    for (const Case& c : {
             Case{"no-such-bill", not_found},
             Case{other_branch, not_found},
             Case{cancelled, "Only a posted sale bill can be registered"},
             Case{return_id, "Only a posted sale bill can be registered"},
             Case{no_lines, "Bill has no lines"},
             Case{no_hsn, "Product on line 2 (Cetirizine 10) is missing HSN code — required for e-invoice"},
             Case{id, "Place-of-supply state code (2 digits) is missing on the seller branch — set it under Settings → Store info",
                  b + "state_code = NULL" + where, b + "state_code = '27'" + where},
             Case{id, "Place-of-supply state code (2 digits) is missing on the seller branch — set it under Settings → Store info",
                  b + "state_code = ' 27'" + where, b + "state_code = '27'" + where},
             Case{id, "Could not extract a 6-digit PIN from the seller's address — add one under Settings → Store info before generating an e-invoice",
                  b + "address = 'Camp, Pune 411 001'" + where, b + "address = 'Pune 411001'" + where},
             Case{id, "Seller GSTIN must be exactly 15 characters",
                  "gstin", ""},
         }) {
        // "gstin" is a marker, not SQL: it stores a configuration with a bad seller GSTIN instead.
        // The configure() after the loop replaces it.
        if (c.setup == "gstin") store_config(config(gsp->base() + "/api", " 27AAPFU0939F1Z "));
        else if (!c.setup.empty()) exec(c.setup);
        int64_t before = rows("einvoice_records");
        size_t sent = requests();
        // Only the not-found error comes from the database layer; every other refusal carries the
        // validation: prefix.
        std::string expected = c.message == not_found ? c.message : "validation: " + c.message;
        EXPECT_EQ(fail("einvoice_preview_payload", {{"billId", c.bill}}), expected);
        EXPECT_EQ(fail("einvoice_generate_irn", {{"billId", c.bill}}), expected);
        // No refusal writes a row or sends a request; both counts are taken per case.
        EXPECT_EQ(rows("einvoice_records"), before) << c.message;
        EXPECT_EQ(requests(), sent) << c.message;
        // Undoing restores the branch so later cases fail only for their own reason.
        if (!c.undo.empty()) exec(c.undo);
    }

    // One registration per bill; cancelling needs a registered one.
    configure();
    // Cancelling needs a GENERATED record; none exists yet.
    EXPECT_EQ(refused("einvoice_cancel_irn", cancel_input(id)), "No active IRN to cancel for this bill");
    generate(id);
    size_t sent = requests();
    // A second generation is refused before any request, and the one record stays.
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), "An IRN is already registered for this bill");
    EXPECT_EQ(requests(), sent);
    EXPECT_EQ(rows("einvoice_records"), 1);
    // A GENERATED record without an IRN makes cancelling an internal error, and nothing is sent.
    exec("UPDATE einvoice_records SET irn = NULL");
    EXPECT_EQ(fail("einvoice_cancel_irn", cancel_input(id)), "internal: record has no IRN");
    EXPECT_EQ(requests(), sent);
}

TEST_F(EInvoiceStore, EachProviderReplyHasItsOutcome) {
    configure();
    std::string thousand(1000, 'e');
    struct Case {
        int status;
        std::string body;
        std::string message;   // empty: success
        std::string row;       // status|error_message|response_json of the row written, or "none"
        std::string ack_no;
    };
    // Duplicate IRN with no IRN given, which adds a look-up by invoice number: two requests
    // instead of one.
    std::string details = R"({"Status":0,"ErrorDetails":[{"ErrorCode":"2150","ErrorMessage":"Duplicate IRN"},{"ErrorCode":2172,"ErrorMessage":null}]})";
    // Two accepted IRN forms: 64 digits, and 64 hexadecimal letters in mixed case.
    const std::string irn1 = std::string(64, '1'), irn2 = std::string(32, 'a') + std::string(32, 'F');
    // A failed reply with no IRN and no error words, long enough that quoting it back would show.
    std::string neither = R"({"Status":0,"info":")" + std::string(420, 'i') + R"("})";
    const std::string no_irn = "The GST provider did not register the invoice: ";
    const std::string duplicate_unknown =
        "The GST provider says this invoice is already registered (error 2150, Duplicate IRN) but did not give its "
        "IRN, nor find it by the invoice number \u2014 look the IRN up on the e-invoice portal";
    // Used when there is no readable JSON; such a reply writes no record at all.
    const std::string unreadable =
        "The GST provider's reply could not be read (it is not the data the provider should send) \u2014 try again "
        "in a while; if it keeps happening, check the provider address in Settings \u2192 E-invoice or ask the "
        "provider";
    const std::string token = "The GST provider refused the access token (HTTP 401) \u2014 check the token in "
                              "Settings \u2192 E-invoice";
    const std::string unexplained = "The GST provider refused the request (HTTP 400) without saying why \u2014 check "
                                    "the provider address in Settings \u2192 E-invoice";
    const std::string down = "The GST provider is not working right now (HTTP 500) \u2014 try again in a while";
    const std::string moved = "The GST provider sent the request elsewhere (HTTP 302) \u2014 check the provider "
                              "address in Settings \u2192 E-invoice";
    const std::string html = "<html><head><title>500 Internal Server Error</title></head><body>" + thousand + "</body></html>";
    // Success may come in Data or at the top level, under either name, with any 2xx status, and
    // ErrorDetails beside a valid IRN is ignored. A 204 or HTML body writes no row. HTTP errors
    // keep a FAILED row with the raw body.
    for (const Case& c : {
             Case{200, R"({"Data":{"Irn":")" + irn1 + R"(","AckNo":1120}})", "",
                  R"(GENERATED|<null>|{"Data":{"Irn":")" + irn1 + R"(","AckNo":1120}})", "1120"},
             Case{201, R"({"irn":")" + irn2 + R"(","ack_no":"77","ErrorDetails":[{"ErrorCode":"1","ErrorMessage":"noise"}]})", "",
                  R"(GENERATED|<null>|{"irn":")" + irn2 + R"(","ack_no":"77","ErrorDetails":[{"ErrorCode":"1","ErrorMessage":"noise"}]})", "77"},
             // A success without a real IRN is a failure: kept FAILED, the
             // bill free for another try.
             Case{200, R"({"Data":{"Irn":"","AckNo":1}})",
                  no_irn + R"(the IRN in the reply ("") is not 64 hexadecimal characters)",
                  R"(FAILED|the IRN in the reply ("") is not 64 hexadecimal characters|{"Data":{"Irn":"","AckNo":1}})", ""},
             Case{200, R"({"Data":{"Irn":"IRN-1","AckNo":1}})",
                  no_irn + R"(the IRN in the reply ("IRN-1") is not 64 hexadecimal characters)",
                  R"(FAILED|the IRN in the reply ("IRN-1") is not 64 hexadecimal characters|{"Data":{"Irn":"IRN-1","AckNo":1}})", ""},
             // A duplicate that does not say which IRN it is cannot be taken over.
             Case{200, details, duplicate_unknown, "FAILED|" + duplicate_unknown + "|" + Json::parse(details).dump(), ""},
             Case{200, R"({"ErrorDetails":[{"ErrorCode":"2172","ErrorMessage":"Invalid buyer"}]})",
                  no_irn + "[2172] Invalid buyer",
                  R"(FAILED|[2172] Invalid buyer|{"ErrorDetails":[{"ErrorCode":"2172","ErrorMessage":"Invalid buyer"}]})", ""},
             // Replies without an IRN or words are never quoted raw.
             Case{200, neither, no_irn + "its reply has no IRN", "FAILED|its reply has no IRN|" + neither, ""},
             Case{200, R"({"Data":{"Irn":12345}})", no_irn + "its reply has no IRN",
                  R"(FAILED|its reply has no IRN|{"Data":{"Irn":12345}})", ""},
             Case{200, R"({"Data":"eyJhbGciOi"})", no_irn + "its reply has no IRN",
                  R"(FAILED|its reply has no IRN|{"Data":"eyJhbGciOi"})", ""},
             Case{204, "", unreadable, "none", ""},
             Case{200, "<html>gateway</html>", unreadable, "none", ""},
             Case{401, "", token, "FAILED|" + token + "|", ""},
             Case{400, thousand, unexplained, "FAILED|" + unexplained + "|" + thousand, ""},
             Case{500, html, down, "FAILED|" + down + "|" + html, ""},
             Case{302, "", moved, "FAILED|" + moved + "|", ""},
         }) {
        SCOPED_TRACE(c.body);
        std::string id = sale();
        // The 302 points at port 1, so following it would fail differently; one request shows it
        // was not followed.
        reply("Invoice/Generate", c.status, c.body, c.status == 302 ? "https://127.0.0.1:1/elsewhere" : "");
        size_t sent = requests();
        Reply r = call("einvoice_generate_irn", {{"billId", id}});
        // One request, no retry, no redirect followed; a duplicate without
        // its IRN is looked up once by the invoice number.
        EXPECT_EQ(requests(), sent + (c.body == details ? 2 : 1));
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok) << r.value.dump();
            EXPECT_EQ(r.value["record"]["ack_no"], c.ack_no);
        } else {
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.value["kind"], "Validation");
            // Every failure is a Validation error with the prefix, whatever the HTTP status.
            EXPECT_EQ(r.value.value("message", ""), "validation: " + c.message);
        }
        // The newest record as status|error|response, or "none" when no row was written.
        std::string row = count("SELECT COUNT(*) FROM einvoice_records WHERE bill_id = '" + id + "'") == 0
                              ? "none"
                              : record_text("status", id) + "|" + record_text("COALESCE(error_message, '<null>')", id) +
                                    "|" + record_text("response_json", id);
        EXPECT_EQ(row, c.row);
        // Whatever failed, the bill can be registered again.
        if (!c.message.empty() && c.row != "none") {
            // Restores an accepting answer and generates again, showing a FAILED row does not
            // block the bill.
            reply("Invoice/Generate", 200, kGenerated);
            EXPECT_EQ(generate(id)["record"]["status"], "GENERATED");
        }
    }
}

TEST_F(EInvoiceStore, TransportFailuresWriteNothing) {
    std::string id = sale();
    // Appended when the request may have reached the provider: a broken-off answer or a timeout.
    const std::string retry_safe = ". The invoice may already be registered: generating it again is safe \u2014 an "
                                   "IRN already registered is taken over, not made twice.";
    // The certificate the provider presents, or "" for a closed port, and
    // the words after "the GST provider at 127.0.0.1:port" ("The GST
    // provider's" for another name): said in words, never the TLS library's
    // text.
    struct Case {
        std::string cert;
        const char* words;
    } cases[] = {
        {"stranger",
         " did not show a trusted certificate: whoever issued it is not an authority this computer trusts, so "
         "nothing was sent \u2014 on a shop network, ask whoever runs it whether secure connections are intercepted"},
        {"wrongname",
         "'s certificate is not trusted for 127.0.0.1, so nothing was sent \u2014 check the provider address in "
         "Settings \u2192 E-invoice; it must be the name on the provider's certificate"},
        {"expired",
         " showed a certificate that has expired by this computer's clock, so nothing was sent \u2014 check this "
         "computer's date and time; if they are right, the certificate must be renewed by whoever runs the GST "
         "provider"},
        {"early",
         " showed a certificate that is not valid yet by this computer's clock, so nothing was sent \u2014 check "
         "this computer's date and time"},
        {"clientonly",
         " showed a certificate that is not made for a server, so nothing was sent \u2014 whoever runs the GST "
         "provider must give it a certificate made for a server"},
        {"weakkey",
         " showed a certificate whose key is too weak to be trusted, so nothing was sent \u2014 whoever runs the GST "
         "provider must give it a certificate with a stronger key"},
        {"", " \u2014 check the address and your network"},
    };
    // Each case either restarts the server with another certificate or, for the empty one, stops
    // it while keeping its port in the URL.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cert);
        std::string base;
        // Read before the reset, since the closed-port case names a server that no longer exists.
        int port = gsp->port;
        if (c.cert.empty()) {
            base = "https://127.0.0.1:" + std::to_string(gsp->port) + "/api";
            gsp.reset();
        } else {
            // Restarts the server presenting the named certificate, on a new port.
            serve(c.cert);
            port = gsp->port;
            base = gsp->base() + "/api";
        }
        configure(config(base));
        const std::string where = "the GST provider at 127.0.0.1:" + std::to_string(port);
        const std::string who = c.cert.empty()                              ? "Could not reach " + where
                                : std::string(c.words).starts_with("'s") ? std::string("The GST provider")
                                                                            : net::sentence_case(where);
        // Each TLS failure is told in words, and no record is written.
        EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), who + c.words);
        EXPECT_EQ(rows("einvoice_records"), 0);
    }
    // No request was recorded across all the certificate and closed-port cases.
    EXPECT_EQ(seen.size(), 0u);

    // An answer broken off mid-body is no answer either; the request may
    // have been taken, so the message says retrying is safe.
    serve("server");
    configure(config(gsp->base() + "/api"));
    const std::string where = "127.0.0.1:" + std::to_string(gsp->port);
    // The server cuts its answer mid-body after taking the request.
    cut_stream("Invoice/Generate");
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}),
              "The connection to the GST provider at " + where +
                  " broke off before its answer was complete \u2014 try again" + retry_safe);
    // The request was counted as taken, yet no record is kept.
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(rows("einvoice_records"), 0);

    // No answer within the time limit. The limit leaves room for the
    // connection and handshake on a busy machine, so the request is sent and
    // it is the answer that comes too late.
    testing::ScopedEnv quick("TAMRO_TEST_NET_TIMEOUT_MS", "1000");
    // The answer comes after 2500 ms, past the 1000 ms limit set just above.
    answer_late("Invoice/Generate", 2500);
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}),
              "The GST provider at " + where + " did not answer in time \u2014 try again in a while" + retry_safe);
    // The late request counts too: two in all.
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(rows("einvoice_records"), 0);
}

// The provider registered the invoice but its answer never came; the retry
// is answered "Duplicate IRN" with the registered IRN, which becomes the
// bill's (whether the duplicate comes with status 200 or as a refusal) and
// is completed by the look-up by invoice number with its signed QR code
// and invoice; the bill then cannot be cancelled while that IRN is live.
TEST_F(EInvoiceStore, DuplicateAfterATimeOutTakesOverTheRegisteredIrnWithItsQr) {
    configure();
    const std::string irn = "a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229";
    // The registered IRN's details. In the 400 case they are given as a JSON string of the same
    // text rather than as an object.
    const std::string desc = R"({"AckNo":112010036563310,"AckDt":"2026-12-12 11:05:00","Irn":")" + irn + R"("})";
    const std::string errors = R"("ErrorDetails":[{"ErrorCode":"2150","ErrorMessage":"Duplicate IRN"}])";
    const std::string found = R"({"Status":1,"Data":{"AckNo":112010036563310,"AckDt":"2026-12-12 11:05:00","Irn":")" +
                              irn + R"(","SignedInvoice":"eyJ.inv","SignedQRCode":"eyJ.qr","Status":"ACT"}})";
    struct Case {
        int status;
        std::string body;
        const char* what;
    } cases[] = {
        {200, R"({"Status":0,)" + errors + R"(,"InfoDtls":[{"InfCd":"DUPIRN","Desc":)" + desc + "}]}", "status 200"},
        {400, R"({"Status":0,)" + errors + R"(,"InfoDtls":[{"InfCd":"DUPIRN","Desc":)" + Json(desc).dump() + "}]}",
         "refused, the details as text"},
        {200, R"({"Status":0,"Data":{)" + errors + R"(,"InfoDtls":[{"InfCd":"DUPIRN","Desc":)" + desc + "}]}}",
         "inside Data"},
        {200, R"({"Status":0,)" + errors + "}", "the IRN only from the look-up"},
    };
    // Makes the first Generate time out, so nothing is written, as when the provider registered
    // the invoice but its answer was lost.
    auto lose_the_answer = [&](const std::string& id) {
        testing::ScopedEnv quick("TAMRO_TEST_NET_TIMEOUT_MS", "1000");
        answer_late("Invoice/Generate", 2500);
        std::string m = refused("einvoice_generate_irn", {{"billId", id}});
        EXPECT_NE(m.find("The invoice may already be registered: generating it again is safe"), std::string::npos) << m;
        EXPECT_EQ(count("SELECT COUNT(*) FROM einvoice_records WHERE bill_id = '" + id + "'"), 0);
    };
    // The look-up by document details answers with the live IRN, its QR code and its signed
    // invoice.
    reply("Invoice/irnbydocdetails", 200, found);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = sale();
        lose_the_answer(id);
        reply("Invoice/Generate", c.status, c.body);
        size_t sent = requests();
        Json rec = generate(id)["record"];
        // The Generate POST plus one look-up GET, even when the duplicate names the IRN: the
        // signed QR code and invoice come only from the look-up.
        EXPECT_EQ(requests(), sent + 2);
        std::string no = get(id)["bill_no"].get<std::string>(), date = get(id)["bill_date"].get<std::string>();
        EXPECT_EQ(last().method, "GET");
        // docnum is path-encoded, and the date is day/month/year with each slash sent as %2F.
        EXPECT_EQ(last().target, "/api/Invoice/irnbydocdetails?doctype=INV&docnum=" + net::encode_path_segment(no) +
                                     "&docdate=" + date.substr(8, 2) + "%2F" + date.substr(5, 2) + "%2F" +
                                     date.substr(0, 4));
        EXPECT_EQ(testing::join(rec, {"status", "irn", "ack_no", "ack_dt", "signed_qr_code"}),
                  "GENERATED|" + irn + "|112010036563310|2026-12-12 11:05:00|eyJ.qr");
        EXPECT_EQ(record_text("signed_invoice", id), "eyJ.inv");
        // With a live IRN taken over, the bill itself cannot be cancelled until the IRN is.
        EXPECT_EQ(refused("cancel_bill", {{"id", id}}),
                  "An IRN is registered for this bill. Cancel the IRN first (invoice page → Cancel IRN), then cancel "
                  "the bill.");
        EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), "An IRN is already registered for this bill");
    }

    // The look-up fails: the IRN is still the bill's, told as taken over
    // without its QR code and how to fetch it; the next Generate IRN fetches
    // it by the look-up alone and completes the record.
    std::string id = sale();
    lose_the_answer(id);
    reply("Invoice/Generate", 200, cases[0].body);
    // The look-up now fails with HTTP 500.
    reply("Invoice/irnbydocdetails", 500, "busy");
    Json taken = generate(id);
    // The record is GENERATED with the IRN but a null QR code, and a notice explains how to fetch
    // it.
    EXPECT_EQ(testing::join(taken["record"], {"status", "irn", "signed_qr_code"}), "GENERATED|" + irn + "|null");
    EXPECT_EQ(taken.value("notice", ""),
              "The IRN registered earlier for this bill was taken over, but the GST provider did not give its signed "
              "QR code \u2014 the printed invoice lacks it until it is fetched: press Generate IRN again in a while");
    size_t sent = requests();
    // The next Generate makes only a look-up GET, with no new POST, and is refused while the QR
    // code is still missing.
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}),
              "IRN " + irn + " is registered for this bill, but the GST provider did not give its signed QR code this "
              "time \u2014 press Generate IRN again in a while to fetch it");
    EXPECT_EQ(requests(), sent + 1);
    EXPECT_EQ(last().method, "GET");
    reply("Invoice/irnbydocdetails", 200, found);
    // The look-up now answers, and the same record is completed rather than a second one added.
    Json completed = generate(id)["record"];
    EXPECT_EQ(requests(), sent + 2);
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(testing::join(completed, {"status", "irn", "ack_no", "signed_qr_code"}),
              "GENERATED|" + irn + "|112010036563310|eyJ.qr");
    EXPECT_EQ(record_text("signed_invoice", id), "eyJ.inv");
    EXPECT_EQ(count("SELECT COUNT(*) FROM einvoice_records WHERE bill_id = '" + id + "'"), 1);
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), "An IRN is already registered for this bill");
}

// Once an IRN is cancelled the portal answers "Duplicate IRN" naming it to
// every later request for that invoice number: that IRN is no registration.
// Nothing is kept as generated, the user is told why, and the bill can be
// cancelled.
TEST_F(EInvoiceStore, ACancelledIrnNamedAgainIsNotTakenAsLive) {
    configure();
    const std::string irn = "a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229";
    const std::string errors = R"("ErrorDetails":[{"ErrorCode":"2150","ErrorMessage":"Duplicate IRN"}])";
    const std::string named = R"({"Status":0,)" + errors +
                              R"(,"InfoDtls":[{"InfCd":"DUPIRN","Desc":{"AckNo":112010036563310,"AckDt":"2026-12-12 11:05:00","Irn":")" +
                              irn + R"("}}]})";
    // The look-up gives the IRN in upper case with status CNL; it must still be recognised as the
    // IRN cancelled here.
    const std::string looked_up = R"({"Status":1,"Data":{"Irn":")" + ascii_upper(irn) + R"(","Status":"CNL"}})";
    struct Case {
        std::string duplicate;
        const char* what;
    } cases[] = {{named, "the duplicate names it"}, {R"({"Status":0,)" + errors + "}", "the look-up finds it"}};
    reply("Invoice/irnbydocdetails", 200, looked_up);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = sale();
        std::string bill_no = get(id)["bill_no"].get<std::string>();
        reply("Invoice/Generate", 200, kGenerated);
        generate(id);
        // The IRN is cancelled through this app before the duplicate answer arrives.
        ok("einvoice_cancel_irn", cancel_input(id));
        EXPECT_EQ(testing::join(records(id)[0], {"status", "irn"}), "CANCELLED|" + irn);

        reply("Invoice/Generate", 200, c.duplicate);
        const std::string told = "The e-invoice portal gives no new IRN for invoice number " + bill_no +
                                 " once its IRN was cancelled \u2014 to register this sale, cancel the bill and bill "
                                 "it again";
        // Refused with the reason, not taken over as live.
        EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), told);
        Json list = records(id);
        ASSERT_EQ(list.size(), 2u);
        // The new attempt is kept FAILED without an IRN, listed above the CANCELLED record.
        EXPECT_EQ(testing::join(list[0], {"status", "irn", "error_message"}), "FAILED|null|" + told);
        EXPECT_EQ(testing::join(list[1], {"status", "irn"}), "CANCELLED|" + irn);
        EXPECT_EQ(count("SELECT COUNT(*) FROM einvoice_records WHERE bill_id = '" + id + "' AND status = 'GENERATED'"), 0);
        EXPECT_EQ(refused("einvoice_cancel_irn", cancel_input(id)), "No active IRN to cancel for this bill");
        EXPECT_EQ(ok("cancel_bill", {{"id", id}})["status"], "CANCELLED");
    }
    // No claim remains after any of these generations.
    EXPECT_EQ(rows("gsp_generations"), 0);
    expect_sound();
}

// A command of `tamro serve` over its loopback address, sent from a thread
// of its own; its reply once it comes.
struct ServeCall {
    std::thread thread;
    Json reply;
    // Port, token, command and arguments are captured by value, so the thread reads neither serve
    // nor the caller's arguments after the constructor returns.
    ServeCall(const testing::Server& serve, const std::string& cmd, const Json& args) {
        thread = std::thread([this, port = serve.port, token = serve.token, cmd, args] {
            httplib::Client c("127.0.0.1", port);
            // 30 seconds, above the 20-second network limit given to serve, so its answer arrives
            // before this client gives up.
            c.set_read_timeout(30, 0);
            auto res = c.Post(("/api/invoke/" + cmd).c_str(), {{"X-Tamro-Token", token}}, args.dump(),
                              "application/json");
            // Parsed without exceptions; a failed request leaves reply null, and a body that is
            // not JSON gives a discarded value.
            if (res) reply = Json::parse(res->body, nullptr, false);
        });
    }
    // Joins once; later calls return the same reply.
    Json wait() {
        if (thread.joinable()) thread.join();
        return reply;
    }
    // Joins before destruction, since destroying a joinable std::thread ends the program.
    ~ServeCall() { wait(); }
};

// Two generations of one document of a bill at once, from two processes
// sharing the store (`tamro serve` and this one): the later is refused in
// words before anything is sent, and the bill keeps one IRN and one e-way
// bill. The other document of the bill is not held up meanwhile.
TEST_F(EInvoiceStore, OneGenerationOfEachDocumentOfABillAtATime) {
    configure();
    std::string first = sale(), second = sale();
    auto irn_args = [](const std::string& id) { return Json{{"billId", id}}; };
    auto ewb_args = [](const std::string& id) {
        return Json{{"input", {{"bill_id", id}, {"transport_mode", "1"}, {"distance_km", 12}}}};
    };
    // An accepting e-way bill answer, used both quickly and slowly below.
    const std::string ewb_generated =
        R"({"status":"1","data":{"ewayBillNo":351001234567,"ewayBillDate":"12/12/2026 11:05:00 AM"}})";
    testing::Server serve;
    // serve runs with a 20-second network limit, so the 3-second slow answers are waited for
    // rather than timed out.
    ASSERT_TRUE(serve.start(data_dir(), {{"TAMRO_TEST_NET_TIMEOUT_MS", "20000"}}));

    // The IRN of the first bill is out from `serve`: the IRN is refused
    // here, the e-way bill goes.
    reply_slowly("Invoice/Generate", 200, kGenerated, 3000);
    reply("EWayBill/GenerateEWayBill", 200, ewb_generated);
    {
        ServeCall irn(serve, "einvoice_generate_irn", irn_args(first));
        // serve's request has reached the provider, so its claim on the bill's IRN is in place.
        EXPECT_TRUE(wait_for_requests(1));
        EXPECT_EQ(refused("einvoice_generate_irn", irn_args(first)),
                  "An IRN for this bill is already being generated \u2014 wait for it to finish, then look at the bill "
                  "again");
        // The refusal here sent nothing: still one request.
        EXPECT_EQ(requests(), 1u);
        // The e-way bill of the same bill goes through meanwhile; claims are held per document
        // kind.
        EXPECT_EQ(ok("ewb_generate", ewb_args(first))["record"]["status"], "GENERATED");
        EXPECT_EQ(irn.wait()["ok"], true) << irn.reply.dump();
    }
    // The e-way bill of the second bill is out from `serve`.
    reply_slowly("EWayBill/GenerateEWayBill", 200, ewb_generated, 3000);
    {
        ServeCall ewb(serve, "ewb_generate", ewb_args(second));
        // Three requests: serve's IRN, this process's e-way bill, and serve's e-way bill for the
        // second bill.
        EXPECT_TRUE(wait_for_requests(3));
        EXPECT_EQ(refused("ewb_generate", ewb_args(second)),
                  "An e-way bill for this bill is already being generated \u2014 wait for it to finish, then look at "
                  "the bill again");
        EXPECT_EQ(requests(), 3u);
        EXPECT_EQ(ewb.wait()["ok"], true) << ewb.reply.dump();
    }
    serve.stop();

    // Statuses of a bill's records joined by commas, or "" when there are none.
    auto kept = [&](const char* table, const std::string& id) {
        return text("SELECT COALESCE(group_concat(status), '') FROM " + std::string(table) + " WHERE bill_id = '" +
                    id + "'");
    };
    EXPECT_EQ(kept("einvoice_records", first), "GENERATED");
    EXPECT_EQ(kept("eway_bill_records", first), "GENERATED");
    EXPECT_EQ(kept("eway_bill_records", second), "GENERATED");
    // Every claim is removed once its generation ends.
    EXPECT_EQ(rows("gsp_generations"), 0);
    // Kept, they refuse a further generation as before.
    EXPECT_EQ(refused("einvoice_generate_irn", irn_args(first)), "An IRN is already registered for this bill");
    EXPECT_EQ(refused("ewb_generate", ewb_args(second)), "An e-way bill is already active for this bill");
    EXPECT_EQ(requests(), 3u);
}

// A generation whose process died mid-call (`tamro serve` killed while its
// request is out) blocks the bill only while that process runs; a claim
// from long ago, or one its process id no longer names, does not block it
// at all. Every way a generation ends leaves no claim.
TEST_F(EInvoiceStore, ClaimsLeftBehindDoNotBlockTheBill) {
    configure();
    std::string id = sale();
    // Six seconds, so serve is still waiting when it is killed.
    reply_slowly("Invoice/Generate", 200, kGenerated, 6000);
    testing::Server serve;
    ASSERT_TRUE(serve.start(data_dir(), {{"TAMRO_TEST_NET_TIMEOUT_MS", "20000"}}));
    // Its request fails once serve dies; the result is ignored.
    std::thread caller([&] {
        httplib::Client c("127.0.0.1", serve.port);
        c.set_read_timeout(30, 0);
        (void)c.Post("/api/invoke/einvoice_generate_irn", {{"X-Tamro-Token", serve.token}},
                     Json{{"billId", id}}.dump(), "application/json");
    });
    EXPECT_TRUE(wait_for_requests(1));
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}),
              "An IRN for this bill is already being generated \u2014 wait for it to finish, then look at the bill "
              "again");
    ::kill(serve.pid, SIGKILL);
    int status = 0;
    ::waitpid(serve.pid, &status, 0);
    serve.pid = -1;
    ::close(serve.out_fd);
    caller.join();
    // The killed process's claim stays in the table, yet the next generation here is not blocked
    // and removes it.
    EXPECT_EQ(rows("gsp_generations"), 1);
    EXPECT_EQ(rows("einvoice_records"), 0);
    reply("Invoice/Generate", 200, kGenerated);
    EXPECT_EQ(generate(id)["record"]["status"], "GENERATED");
    EXPECT_EQ(rows("gsp_generations"), 0);

    // Claims written as another process would have left them.
    const ProcessMark self = this_process_mark();
    ASSERT_TRUE(self.start && self.boot && self.ns);
    // Writes a claim row as another process would have left it; owner_ns is always this process's.
    auto claim = [&](const std::string& bill, int64_t pid, int64_t start, const std::string& boot,
                     const std::string& at) {
        exec("INSERT INTO gsp_generations (bill_id, kind, owner_pid, owner_start, owner_boot, owner_ns, claimed_at) "
             "VALUES ('" + bill + "', 'IRN', " + std::to_string(pid) + ", " + std::to_string(start) + ", '" + boot +
             "', '" + *self.ns + "', '" + at + "')");
    };
    struct Left {
        int64_t pid, start;
        std::string boot, at;
        bool holds;
        const char* what;
    };
    const std::string now = now_timestamp();
    // A claim holds only when pid, start and boot all match a running process and claimed_at is a
    // readable recent time. A later start, another boot, an old or future time, or text that is no
    // time lets the bill through.
    for (const Left& c : {
             Left{self.pid, *self.start, *self.boot, now, true, "this process, now"},
             Left{self.pid, *self.start + 1, *self.boot, now, false, "an earlier process of this id"},
             Left{self.pid, *self.start, "another-boot", now, false, "a process of another boot"},
             Left{self.pid, *self.start, *self.boot, "2026-01-01T00:00:00.000Z", false, "long ago"},
             Left{self.pid, *self.start, *self.boot, "2099-01-01T00:00:00.000Z", false, "ahead of the clock"},
             Left{self.pid, *self.start, *self.boot, "yesterday", false, "an unreadable time"},
         }) {
        SCOPED_TRACE(c.what);
        std::string bill = sale();
        claim(bill, c.pid, c.start, c.boot, c.at);
        if (c.holds) {
            EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", bill}}).rfind("An IRN for this bill is already "
                                                                              "being generated", 0),
                      0u);
            EXPECT_EQ(count("SELECT COUNT(*) FROM einvoice_records WHERE bill_id = '" + bill + "'"), 0);
            // Removes the held claim by hand, since no generation of this process owns it.
            exec("DELETE FROM gsp_generations");
        } else {
            EXPECT_EQ(generate(bill)["record"]["status"], "GENERATED");
        }
        // Either way no claim is left; a successful generation removes its own and any stale one.
        EXPECT_EQ(rows("gsp_generations"), 0);
    }

    // A refusal, a reply that cannot be read and no answer at all each
    // leave the bill free.
    std::string bill = sale();
    // A refusal, an unreadable reply and a rate limit each end the generation.
    reply("Invoice/Generate", 500, "down");
    fail("einvoice_generate_irn", {{"billId", bill}});
    EXPECT_EQ(rows("gsp_generations"), 0);
    reply("Invoice/Generate", 200, "<html>");
    fail("einvoice_generate_irn", {{"billId", bill}});
    EXPECT_EQ(rows("gsp_generations"), 0);
    // An empty Retry-After still ends the call with a rate-limit refusal.
    too_many("Invoice/Generate", "");
    fail("einvoice_generate_irn", {{"billId", bill}});
    EXPECT_EQ(rows("gsp_generations"), 0);
}

// While a bill's IRN or e-way bill is being generated (from `tamro serve`,
// the provider slow to answer), the bill is not cancelled from another
// process sharing the store: the cancellation is refused in words. Once the answer
// is kept the bill and its document agree (a posted bill with a live IRN or
// e-way bill), and the usual order holds: the document first, then the
// bill. A claim of a process killed mid-call, of another boot or from long
// ago does not hold the bill; and a generation is not claimed for a bill
// cancelled after its request was built.
TEST_F(EInvoiceStore, NoBillIsCancelledWhileItsDocumentIsBeingGenerated) {
    configure();
    const std::string irn_words =
        "An IRN for this bill is being generated right now \u2014 wait for it to finish, then cancel the bill (cancel "
        "the IRN first if it was registered).";
    const std::string ewb_words =
        "An e-way bill for this bill is being generated right now \u2014 wait for it to finish, then cancel the bill "
        "(cancel the e-way bill first if it was generated).";
    reply("EWayBill/CancelEWayBill", 200,
          R"({"status":"1","data":{"ewayBillNo":351001234567,"cancelDate":"12/12/2026 12:00:00 PM"}})");
    struct Case {
        const char* what;
        const char *generate, *path, *table, *cancel, *cancel_first;
        std::string answer, told;
        Json args;
    };
    // Built per bill id, since each case's arguments name that bill.
    auto cases = [&](const std::string& id) {
        return std::vector<Case>{
            {"IRN", "einvoice_generate_irn", "Invoice/Generate", "einvoice_records", "einvoice_cancel_irn",
             "An IRN is registered for this bill. Cancel the IRN first (invoice page \u2192 Cancel IRN), then cancel "
             "the bill.",
             kGenerated, irn_words, Json{{"billId", id}}},
            {"e-way bill", "ewb_generate", "EWayBill/GenerateEWayBill", "eway_bill_records", "ewb_cancel",
             "An e-way bill is active for this bill. Cancel it first (invoice page \u2192 Cancel EWB), then cancel "
             "the bill.",
             R"({"status":"1","data":{"ewayBillNo":351001234567,"ewayBillDate":"12/12/2026 11:05:00 AM"}})",
             ewb_words, Json{{"input", {{"bill_id", id}, {"transport_mode", "1"}, {"distance_km", 12}}}}},
        };
    };
    testing::Server serve;
    ASSERT_TRUE(serve.start(data_dir(), {{"TAMRO_TEST_NET_TIMEOUT_MS", "20000"}}));
    for (size_t k = 0; k < 2; ++k) {
        std::string id = sale();
        const Case c = cases(id)[k];
        SCOPED_TRACE(c.what);
        // Five seconds, long enough for the refusal and serve's own cancel to be tried meanwhile.
        reply_slowly(c.path, 200, c.answer, 5000);
        const size_t sent = requests();
        {
            ServeCall generation(serve, c.generate, c.args);
            ASSERT_TRUE(wait_for_requests(sent + 1));
            // Refused here while serve holds the claim, with words naming the document being
            // generated.
            EXPECT_EQ(refused("cancel_bill", {{"id", id}}), c.told);
            // `serve` itself runs its writes one at a time: its cancellation
            // comes after the generation and finds the document kept.
            Json from_serve = ServeCall(serve, "cancel_bill", {{"id", id}}).wait();
            EXPECT_EQ(from_serve["error"]["message"], "validation: " + std::string(c.cancel_first))
                << from_serve.dump();
            EXPECT_EQ(generation.wait()["ok"], true) << generation.reply.dump();
        }
        // The bill stayed posted and holds exactly one GENERATED document.
        EXPECT_EQ(get(id)["status"], "POSTED");
        EXPECT_EQ(text("SELECT group_concat(status) FROM " + std::string(c.table) + " WHERE bill_id = '" + id + "'"),
                  "GENERATED");
        EXPECT_EQ(rows("gsp_generations"), 0);
        // The usual order: cancelling the bill is refused until its document is cancelled.
        EXPECT_EQ(refused("cancel_bill", {{"id", id}}), c.cancel_first);
        ok(c.cancel, cancel_input(id));
        EXPECT_EQ(ok("cancel_bill", {{"id", id}})["status"], "CANCELLED");
    }

    // `serve` killed while its request is out: its claim stays behind and
    // no longer holds the bill.
    std::string id = sale();
    // Eight seconds, so serve is still waiting when it is killed.
    reply_slowly("Invoice/Generate", 200, kGenerated, 8000);
    {
        ServeCall generation(serve, "einvoice_generate_irn", {{"billId", id}});
        ASSERT_TRUE(wait_for_requests(requests() + 1));
        EXPECT_EQ(refused("cancel_bill", {{"id", id}}), irn_words);
        ::kill(serve.pid, SIGKILL);
        ::waitpid(serve.pid, nullptr, 0);
        serve.pid = -1;
        ::close(serve.out_fd);
    }
    // The dead process's claim remains, but cancelling the bill is not held up by it.
    EXPECT_EQ(rows("gsp_generations"), 1);
    EXPECT_EQ(ok("cancel_bill", {{"id", id}})["status"], "CANCELLED");
    EXPECT_EQ(count("SELECT COUNT(*) FROM einvoice_records WHERE bill_id = '" + id + "'"), 0);

    // Claims written as other processes would have left them.
    const ProcessMark self = this_process_mark();
    ASSERT_TRUE(self.start && self.boot && self.ns);
    struct Left {
        const char* kind;
        int64_t start;
        std::string boot, at;
        std::string told;  // empty: the bill is cancelled
        const char* what;
    };
    const std::string now = now_timestamp();
    // For cancelling, a claim holds only for this process's pid, start and boot at a recent time,
    // and the words follow its kind.
    for (const Left& c : {
             Left{"IRN", *self.start, *self.boot, now, irn_words, "an IRN, this process, now"},
             Left{"EWB", *self.start, *self.boot, now, ewb_words, "an e-way bill, this process, now"},
             Left{"IRN", *self.start + 1, *self.boot, now, "", "an earlier process of this id"},
             Left{"EWB", *self.start, "another-boot", now, "", "a process of another boot"},
             Left{"IRN", *self.start, *self.boot, "2026-01-01T00:00:00.000Z", "", "long ago"},
         }) {
        SCOPED_TRACE(c.what);
        std::string bill = sale();
        exec("INSERT INTO gsp_generations (bill_id, kind, owner_pid, owner_start, owner_boot, owner_ns, claimed_at) "
             "VALUES ('" + bill + "', '" + c.kind + "', " + std::to_string(self.pid) + ", " +
             std::to_string(c.start) + ", '" + c.boot + "', '" + *self.ns + "', '" + c.at + "')");
        if (c.told.empty()) EXPECT_EQ(ok("cancel_bill", {{"id", bill}})["status"], "CANCELLED");
        else EXPECT_EQ(refused("cancel_bill", {{"id", bill}}), c.told);
        exec("DELETE FROM gsp_generations");
    }

    // The claim reads the bill again in its own transaction: a bill
    // cancelled since its request was built (by another process) is not
    // claimed.
    std::string cancelled = sale();
    ok("cancel_bill", {{"id", cancelled}});
    {
        // Claims directly while holding the database lock. The cancelled bill is refused by the
        // claim itself, with the same words as any bill that is not posted, and no row is written.
        DbLock db = lock_db(app->db);
        auto claimed = claim_generation(db.conn, kIrnGeneration, cancelled, "busy",
                                        [](sqlite3*) -> Result<std::string> { return std::string("INV"); });
        ASSERT_FALSE(claimed.ok());
        EXPECT_EQ(claimed.error().detail, "Only a posted sale bill can be registered");
    }
    EXPECT_EQ(rows("gsp_generations"), 0);
    expect_sound();
}

// The provider answers "Duplicate IRN" for a bill whose IRN was cancelled
// on the portal itself (not through here), and its look-up by the invoice
// number gives that IRN as cancelled ("CNL"): it is no registration of the
// bill, whether the duplicate answer names it or not. Nothing is kept as
// generated, the user is told why, and the bill can be cancelled. An IRN
// taken over while the look-up was down, and found cancelled on the portal
// by a later look-up, is marked cancelled.
TEST_F(EInvoiceStore, AnIrnCancelledOnThePortalIsNotTakenAsLive) {
    configure();
    const std::string irn = "a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229";
    const std::string errors = R"("ErrorDetails":[{"ErrorCode":"2150","ErrorMessage":"Duplicate IRN"}])";
    const std::string named = R"({"Status":0,)" + errors +
                              R"(,"InfoDtls":[{"InfCd":"DUPIRN","Desc":{"AckNo":112010036563310,"AckDt":"2026-12-12 11:05:00","Irn":")" +
                              irn + R"("}}]})";
    // The look-up gives the IRN with its QR code and invoice but status CNL, so it is not a live
    // registration.
    const std::string looked_up = R"({"Status":1,"Data":{"AckNo":112010036563310,"AckDt":"2026-12-12 11:05:00","Irn":")" +
                                  irn + R"(","SignedInvoice":"eyJ.inv","SignedQRCode":"eyJ.qr","Status":"CNL"}})";
    auto told = [](const std::string& bill_no) {
        return "The IRN of invoice number " + bill_no +
               " was cancelled on the e-invoice portal, and the portal gives no new IRN for that invoice number "
               "\u2014 to register this sale, cancel the bill and bill it again";
    };
    reply("Invoice/irnbydocdetails", 200, looked_up);
    for (const auto& [duplicate, what] : {std::pair<std::string, const char*>{named, "the duplicate names it"},
                                          {R"({"Status":0,)" + errors + "}", "the look-up alone finds it"}}) {
        SCOPED_TRACE(what);
        std::string id = sale();
        std::string bill_no = get(id)["bill_no"].get<std::string>();
        reply("Invoice/Generate", 200, duplicate);
        EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), told(bill_no));
        Json list = records(id);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(testing::join(list[0], {"status", "irn", "signed_qr_code", "error_message"}),
                  "FAILED|null|null|" + told(bill_no));
        // The kept reply includes the look-up's CNL status.
        EXPECT_NE(record_text("response_json", id).find(R"("Status":"CNL")"), std::string::npos);
        EXPECT_EQ(refused("einvoice_cancel_irn", cancel_input(id)), "No active IRN to cancel for this bill");
        EXPECT_EQ(ok("cancel_bill", {{"id", id}})["status"], "CANCELLED");
    }

    std::string id = sale();
    std::string bill_no = get(id)["bill_no"].get<std::string>();
    // The duplicate names the IRN while the look-up is down, so the IRN is taken over without its
    // QR code.
    reply("Invoice/Generate", 200, named);
    reply("Invoice/irnbydocdetails", 500, "busy");
    EXPECT_EQ(testing::join(generate(id)["record"], {"status", "irn", "signed_qr_code"}), "GENERATED|" + irn + "|null");
    // A later look-up finds it CNL. The next Generate is refused, and the existing record becomes
    // CANCELLED with a fixed remark rather than a new row.
    reply("Invoice/irnbydocdetails", 200, looked_up);
    EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), told(bill_no));
    Json list = records(id);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(testing::join(list[0], {"status", "irn", "cancel_remarks"}),
              "CANCELLED|" + irn + "|Cancelled on the e-invoice portal");
    EXPECT_EQ(ok("cancel_bill", {{"id", id}})["status"], "CANCELLED");
    EXPECT_EQ(rows("gsp_generations"), 0);
    expect_sound();
}

// The provider's rate limit is told as such, with the wait it asks for.
TEST_F(EInvoiceStore, TooManyRequestsSaysHowLongToWait) {
    configure();
    std::string id = sale();
    struct Case {
        std::string retry_after;
        const char* wait;
    };
    // Seconds from Retry-After are put in words: 1 is singular, 600 is 10 minutes, and an empty
    // value becomes "a minute".
    for (const Case& c : {Case{"30", "30 seconds"}, Case{"1", "1 second"}, Case{"600", "10 minutes"},
                          Case{"", "a minute"}}) {
        // The answer's message is added after the status.
        too_many("Invoice/Generate", c.retry_after, R"({"message":"rate limit"})");
        const std::string told = std::string("The GST provider is getting too many requests, try again in ") +
                                 c.wait + " (HTTP 429): rate limit";
        EXPECT_EQ(refused("einvoice_generate_irn", {{"billId", id}}), told);
        // Each rate-limit refusal keeps a FAILED row with the same words.
        EXPECT_EQ(record_text("status || '|' || error_message", id), "FAILED|" + told);
    }
    // E-way bill generation says the same; with no body there is no ": ..." at the end.
    too_many("EWayBill/GenerateEWayBill", "45");
    EXPECT_EQ(refused("ewb_generate", {{"input", {{"bill_id", id}, {"transport_mode", "1"}, {"distance_km", 12}}}}),
              "The GST provider is getting too many requests, try again in 45 seconds (HTTP 429)");
}

TEST_F(EInvoiceStore, RecordLifeFromGenerationToBillCancellation) {
    configure();
    std::string id = sale();
    const std::string irn(64, 'c');
    // AckNo given as a string is accepted.
    reply("Invoice/Generate", 200, R"({"Data":{"Irn":")" + irn + R"(","AckNo":"1"}})");
    generate(id);
    EXPECT_EQ(refused("cancel_bill", {{"id", id}}),
              "An IRN is registered for this bill. Cancel the IRN first (invoice page → Cancel IRN), then cancel the bill.");

    // A 2xx that does not confirm the cancellation, or a reply broken off
    // (status 0: the message opens with the words given), leaves the IRN
    // registered.
    struct Unconfirmed {
        int status;
        std::string body;
        std::string message;
    };
    // A 2xx without a confirming CancelDate, or with ErrorDetails, is not confirmed. A refusal, a
    // redirect or a cut connection is a failure.
    for (const Unconfirmed& c : {
             Unconfirmed{200, "", "Cancel not confirmed by the GST provider: its reply could not be read"},
             Unconfirmed{200, R"({"Status":1,"Data":{"Irn":"x"}})",
                         "Cancel not confirmed by the GST provider: its reply does not confirm it"},
             Unconfirmed{200, R"({"Data":{"CancelDate":"x"},"ErrorDetails":[{"ErrorCode":"9999","ErrorMessage":"Invalid IRN"}]})",
                         "Cancel not confirmed by the GST provider: [9999] Invalid IRN"},
             Unconfirmed{202, "accepted", "Cancel not confirmed by the GST provider: its reply could not be read"},
             Unconfirmed{400, R"({"message":"bad"})", "Cancel failed: the GST provider refused the request (HTTP 400): bad"},
             Unconfirmed{302, "",
                         "Cancel failed: the GST provider sent the request elsewhere (HTTP 302) \u2014 check the "
                         "provider address in Settings \u2192 E-invoice"},
             Unconfirmed{0, "", "Cancel failed: the connection to the GST provider at "},
         }) {
        // Status 0 means the connection is cut; the message then goes on with the address and
        // port.
        if (c.status == 0) cut_stream("Invoice/Cancel");
        else reply("Invoice/Cancel", c.status, c.body);
        std::string message = refused("einvoice_cancel_irn", cancel_input(id));
        EXPECT_EQ(c.status == 0 ? message.substr(0, c.message.size()) : message, c.message) << message;
        // After every unconfirmed or failed cancel the record stays GENERATED with its original
        // reply.
        EXPECT_EQ(record_text("status || '|' || response_json", id), R"(GENERATED|{"Data":{"Irn":")" + irn + R"(","AckNo":"1"}})");
    }

    // A stored cancel path is trimmed and joined at one slash.
    Json custom = config(gsp->base() + "/api/");
    // Padded and starting with a slash; the target below shows it trimmed and joined at one slash.
    custom["endpoint_cancel"] = " /v1.03/Invoice/Cancel ";
    configure(custom);
    std::string confirmed = R"({"Status":1,"Data":{"Irn":")" + irn + R"(","CancelDate":"2026-12-12 12:00:00"}})";
    reply("v1.03/Invoice/Cancel", 200, confirmed);
    Json rec = ok("einvoice_cancel_irn", cancel_input(id));
    // The cancel body carries the remarks, reason code and IRN, with nothing else.
    EXPECT_EQ(last().body, R"({"CnlRem":"Wrong quantity","CnlRsn":"2","Irn":")" + irn + R"("})");
    EXPECT_EQ(last().target, "/api/v1.03/Invoice/Cancel");
    EXPECT_EQ(schema_failures("irn_cancel.schema.json", last().body), "");
    EXPECT_EQ(testing::join(rec, {"status", "irn", "cancel_reason", "cancel_remarks"}), "CANCELLED|" + irn + "|2|Wrong quantity");
    // The cancellation's reason and remarks take the system's forms.
    EXPECT_EQ(refused("einvoice_cancel_irn", {{"input", {{"bill_id", id}, {"reason_code", "9"}, {"remarks", "x"}}}}),
              "Cancel reason must be 1 (duplicate), 2 (data entry mistake), 3 (order cancelled) or 4 (others)");
    EXPECT_EQ(refused("einvoice_cancel_irn", {{"input", {{"bill_id", id}, {"reason_code", "1"}, {"remarks", " "}}}}),
              "Cancel remarks: 1 to 100 characters");
    // cancelled_at is set from the confirmed cancel.
    EXPECT_FALSE(rec["cancelled_at"].is_null());
    EXPECT_EQ(record_text("response_json", id), confirmed);
    EXPECT_EQ(refused("einvoice_cancel_irn", cancel_input(id)), "No active IRN to cancel for this bill");

    // A new registration after the cancellation; the list is newest first.
    reply("Invoice/Generate", 400, R"({"message":"Duplicate"})");
    fail("einvoice_generate_irn", {{"billId", id}});
    Json list = records(id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["status"], "FAILED");
    EXPECT_EQ(list[1]["status"], "CANCELLED");
    // The cancelled record lists exactly as the cancel returned it.
    EXPECT_EQ(list[1], rec);
    // An unknown bill lists as an empty array, not an error.
    EXPECT_EQ(records("no-such-bill"), Json::array());

    // With its IRN cancelled, the bill can now be cancelled.
    EXPECT_EQ(ok("cancel_bill", {{"id", id}})["status"], "CANCELLED");
    expect_sound();
}

// Provider settings saved on a fresh installation: nothing can be
// registered before the store's setup, and nothing is sent.
struct GspBeforeSetup : CoreStore {};

TEST_F(GspBeforeSetup, NothingIsRegisteredOrSent) {
    // Settings can be saved before setup, since they need no branch.
    ok("einvoice_save_config", {{"input", {{"base_url", "https://127.0.0.1:9/api"}, {"access_token", "t"},
                                           {"gstin", "27AAPFU0939F1ZV"}, {"sandbox", false}, {"verified", false}}}});
    // Preview, generation and e-way bill generation all stop at the missing branch before reading
    // the bill.
    for (const char* name : {"einvoice_preview_payload", "einvoice_generate_irn"})
        EXPECT_EQ(fail(name, {{"billId", "b1"}}), "validation: Setup not completed — no branch found") << name;
    EXPECT_EQ(fail("ewb_generate", {{"input", {{"bill_id", "b1"}, {"transport_mode", "1"}, {"distance_km", 5}}}}),
              "validation: Setup not completed — no branch found");
    // Cancels report no active record rather than the missing branch.
    for (const char* name : {"einvoice_cancel_irn", "ewb_cancel"})
        EXPECT_EQ(fail(name, {{"input", {{"bill_id", "b1"}, {"reason_code", "1"}, {"remarks", "x"}}}}),
                  std::string("validation: No active ") + (name[0] == 'e' && name[1] == 'w' ? "e-way bill" : "IRN") +
                      " to cancel for this bill")
            << name;
    // A missing key fails in decoding, before anything is read.
    EXPECT_EQ(fail("einvoice_cancel_irn", {{"input", {{"bill_id", "b1"}, {"reason_code", "1"}}}}).rfind("decode: ", 0), 0u);
    // The e-way bill vehicle update also fails in decoding when its input lacks a key.
    EXPECT_EQ(fail("ewb_update_vehicle", {{"input", {{"bill_id", "b1"}, {"vehicle_no", "MH12"}}}}).rfind("decode: ", 0), 0u);
    // No e-invoice or e-way bill record was written by any of these calls.
    EXPECT_EQ(count("SELECT (SELECT COUNT(*) FROM einvoice_records) + (SELECT COUNT(*) FROM eway_bill_records)"), 0);
}

}  // namespace
}  // namespace tamro
