// E-way bills against a stand-in provider on 127.0.0.1: the request built
// from real bills, generation outcomes, vehicle changes, cancellation and
// the records, every refusal leaving nothing behind.
#include "domain/gst/eway_bill.h"
#include "domain/gst/gsp.h"
#include "gsp_fixture.h"

namespace tamro {
namespace {

using testing::GspStore;
using testing::schema_failures;

TEST(EwayBillHelpers, DatesItemsAndBodies) {
    // ISO dates become DD/MM/YYYY after trimming and dropping any time part. Text not in ISO form,
    // such as 5-4-25, passes through unchanged, and empty stays empty.
    for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{
             {"2025-04-05", "05/04/2025"}, {" 2025-04-05T10:00 ", "05/04/2025"}, {"5-4-25", "5-4-25"}, {"", ""}})
        EXPECT_EQ(format_ewb_date(in), out) << in;

    // Four lines chosen for edge cases: an HSN with a dot, one with a leading blank, a taxable
    // value that is not a number, and units that map to NOS, BOX, BTL and to none.
    std::vector<EwbLine> lines{{1, "Paracetamol", "3004", 2, "100", "12", "6", "6", "0", "strip"},
                               {2, "Bandage", "30.05", 1, "50.005", "5", "0", "0", "2.5", "Box"},
                               {3, "Syrup", " 3004", 3, "x", "0", "0", "0", "0", " btl "},
                               {4, "Cotton", "5601", 1, "10", "5", "0", "0", "0", "jar"}};
    // Each line carries the rates of its supply only.
    GspDoc items = write_eway_item_list(lines, false);
    // One item comes out per line, including the line whose taxable value cannot be read.
    ASSERT_EQ(items.size(), 4u);
    // Item keys come out sorted, amounts as JSON doubles and the HSN as a number, with productDesc
    // repeating the name.
    EXPECT_EQ(items[0].dump(),
              R"({"cessRate":0.0,"cgstRate":6.0,"hsnCode":3004,"igstRate":0.0,"productDesc":"Paracetamol",)"
              R"("productName":"Paracetamol","qtyUnit":"NOS","quantity":2.0,"sgstRate":6.0,"taxableAmount":100.0})");
    // "30.05" is not all digits and goes as HSN 0. Its 5 % rate splits into 2.5 and 2.5 with IGST
    // 0.0 even though its own split values read 0, 0 and 2.5. "50.005" goes as 50.0.
    EXPECT_EQ(testing::join(items[1], {"hsnCode", "cgstRate", "sgstRate", "igstRate", "taxableAmount"}),
              "0|2.5|2.5|0.0|50.0");
    // " 3004" is trimmed to 3004, the unreadable "x" goes as 0.0, and quantity 3 goes as 3.0.
    EXPECT_EQ(testing::join(items[2], {"hsnCode", "taxableAmount", "quantity"}), "3004|0.0|3.0");
    // The unit goes as the GST unit code the HSN summary uses, "OTH" when none fits.
    std::string units;
    for (const GspDoc& item : items) units += item.at("qtyUnit").get<std::string>() + " ";
    // "strip" maps to NOS, "Box" to BOX, " btl " trimmed to BTL, and "jar" fits none, so it goes
    // as OTH.
    EXPECT_EQ(units, "NOS BOX BTL OTH ");
    // With the inter-state flag set, each line's whole rate moves to IGST: 12 for the first line,
    // 5 for the second.
    GspDoc inter = write_eway_item_list(lines, true);
    EXPECT_EQ(testing::join(inter[0], {"cgstRate", "sgstRate", "igstRate"}), "0.0|0.0|12.0");
    EXPECT_EQ(testing::join(inter[1], {"cgstRate", "sgstRate", "igstRate"}), "0.0|0.0|5.0");

    // This input gives no transport mode or vehicle type, and the body fills in "1" and "R". The
    // vehicle number is upper-cased and stripped of blanks and hyphens, the place is trimmed, and
    // the state goes as the number 27.
    UpdateVehicleInput v{"b", "mh12 ab-1234", "  Pune ", "27", "1", "Break-down"};
    auto body = eway_vehicle_body("351001234567", v);
    // ok() is checked first, so a failure prints the error's display text instead of dereferencing
    // a failed result.
    ASSERT_TRUE(body.ok()) << body.error().display();
    EXPECT_EQ(body->dump(),
              R"({"ewbNo":351001234567,"fromPlace":"Pune","fromState":27,"reasonCode":"1","reasonRem":"Break-down",)"
              R"("transDocDate":"","transDocNo":"","transMode":"1","vehicleNo":"MH12AB1234","vehicleType":"R"})");
    // Each refused input breaks one field; the seventh value in the last case is the one its
    // message reports as the transport mode.
    struct Refused {
        UpdateVehicleInput in;
        std::string message;
    };
    for (const Refused& c : {
             Refused{{"b", "MH12", "Pune", "27", "1", "r"},
                     "Vehicle number MH12 is not in a form the e-way bill system accepts (e.g. MH12AB1234)"},
             Refused{{"b", " ", "Pune", "27", "1", "r"}, "Vehicle number is required"},
             Refused{{"b", "MH12AB1234", std::nullopt, "27", "1", "r"}, "Place the vehicle starts from is required"},
             Refused{{"b", "MH12AB1234", " ", "27", "1", "r"}, "Place the vehicle starts from is required"},
             Refused{{"b", "MH12AB1234", "Pune", std::nullopt, "1", "r"},
                     "State the vehicle starts from must be a 2-digit state code"},
             Refused{{"b", "MH12AB1234", "Pune", "MH", "1", "r"},
                     "State the vehicle starts from must be a 2-digit state code"},
             Refused{{"b", "MH12AB1234", "Pune", "27", "7", "r"},
                     "Reason for the vehicle change must be 1 (break-down), 2 (trans-shipment), 3 (others) or 4 (first time)"},
             Refused{{"b", "MH12AB1234", "Pune", "27", "1", "r", "5"},
                     "Transport mode must be 1 (road), 2 (rail), 3 (air) or 4 (ship)"},
         }) {
        // Every refusal is a validation error whose display is "validation: " followed by the
        // message.
        auto r = eway_vehicle_body("351001234567", c.in);
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().display(), "validation: " + c.message);
    }
    // "+12" goes as 12. Text with letters, empty text and twenty nines, which are beyond a 64-bit
    // integer, all go as 0. The reason code goes as the number 2.
    for (auto [no, body] : std::vector<std::pair<const char*, const char*>>{
             {"+12", R"({"cancelRmrk":"r","cancelRsnCode":2,"ewbNo":12})"},
             {"EWB12", R"({"cancelRmrk":"r","cancelRsnCode":2,"ewbNo":0})"},
             {"", R"({"cancelRmrk":"r","cancelRsnCode":2,"ewbNo":0})"},
             {"99999999999999999999", R"({"cancelRmrk":"r","cancelRsnCode":2,"ewbNo":0})"}})
        EXPECT_EQ(eway_cancel_body(no, "2", "r")->dump(), body) << no;
    // Reason codes run from 1 to 4, so 5 is refused.
    EXPECT_EQ(eway_cancel_body("1", "5", "r").error().display(),
              "validation: Cancel reason must be 1 (duplicate), 2 (order cancelled), 3 (data entry mistake) or 4 (others)");
    // Remarks of 51 characters are refused; the limit is 50.
    EXPECT_EQ(eway_cancel_body("1", "1", std::string(51, 'r')).error().display(),
              "validation: Cancel remarks: at most 50 characters");
}

// The forms the GST systems take: vehicle numbers, PINs by state, IRNs and
// document numbers.
TEST(GstForms, VehiclesPinsIrnsAndNumbers) {
    // Blanks and hyphens are dropped and letters upper-cased before the form is checked, so
    // "MH-12-A-1234" keeps its single series letter. Too short, too many or too few digits, a
    // symbol, digits first, empty text or a trailing letter all yield nullopt.
    for (auto [in, out] : std::vector<std::pair<const char*, std::optional<std::string>>>{
             {"MH12AB1234", "MH12AB1234"}, {"mh 12 ab-1234", "MH12AB1234"}, {"MH-12-A-1234", "MH12A1234"},
             {"DL1CAB1234", "DL1CAB1234"}, {"KA01 1234", "KA011234"},     {"22 BH 1234 AB", "22BH1234AB"},
             {"TR01ABC1234", "TR01ABC1234"}, {"ABC1234", "ABC1234"},      {"MH12", std::nullopt},
             {"MH12AB12345", std::nullopt}, {"MH12AB123", std::nullopt},  {"MH12@B1234", std::nullopt},
             {"1234MH12", std::nullopt},    {"", std::nullopt},           {"MH12AB1234X", std::nullopt}})
        EXPECT_EQ(normalise_vehicle_no(in), out) << in;

    // One PIN, one state code, and whether the PIN is taken as lying in that state.
    struct Pin {
        const char* pin;
        const char* state;
        bool in;
    };
    // 403001 is accepted under both 30 and 27, 110001 under 07 but not under 06, and 999999 and a
    // PIN starting with 0 under neither. Five digits or a letter fail the form before any state
    // check.
    for (const Pin& c : {Pin{"411001", "27", true}, Pin{"560001", "27", false}, Pin{"560001", "29", true},
                         Pin{"403001", "30", true}, Pin{"403001", "27", true}, Pin{"110001", "07", true},
                         Pin{"110001", "06", false}, Pin{"999999", "27", false}, Pin{"012345", "27", false},
                         Pin{"411001", "97", true}, Pin{"41100", "27", false}, Pin{"41100a", "27", false},
                         Pin{"737101", "11", true}, Pin{"682001", "32", true}})
        EXPECT_EQ(pin_in_state(c.pin, c.state), c.in) << c.pin << " " << c.state;

    // An IRN is exactly 64 hexadecimal characters in either case; 63 characters, or a g among
    // them, fails.
    EXPECT_TRUE(is_irn(std::string(64, 'a')));
    EXPECT_TRUE(is_irn("A5C12DCA80E743321740B001FD70953E8738D109865D28BA4013750F2046F229"));
    EXPECT_FALSE(is_irn(""));
    EXPECT_FALSE(is_irn(std::string(63, 'a')));
    EXPECT_FALSE(is_irn(std::string(63, 'a') + "g"));

    // Short forms such as "A" and "9/1" pass. The 17-character INV/2026-27/00001, empty text, a
    // leading 0 or /, a blank and a comma are refused, all with one message.
    for (const char* ok : {"INV/26-27/00001", "RET/26-27/999999", "A", "9/1"})
        EXPECT_TRUE(check_gst_document_no(ok).ok()) << ok;
    for (const char* bad : {"INV/2026-27/00001", "", "0INV/1", "INV 1", "INV/26,27/1", "/26-27/1"}) {
        auto r = check_gst_document_no(bad);
        ASSERT_FALSE(r.ok()) << bad;
        // The message quotes the number exactly as given.
        EXPECT_EQ(r.error().display(), std::string("validation: Bill number ") + bad +
                                           " cannot go to the GST system: it takes up to 16 letters, digits, / or -, "
                                           "not starting with 0");
    }
}

// The success reply for generation, used as the default and expected back verbatim as
// response_json.
constexpr const char* kGenerated =
    R"({"status":"1","data":{"ewayBillNo":351001234567,"ewayBillDate":"12/12/2026 11:05:00 AM","validUpto":"13/12/2026 11:59:00 PM","alert":""}})";

struct EwayBillStore : GspStore {
    void SetUp() override {
        GspStore::SetUp();
        // If the base SetUp already failed fatally, no replies are installed and the test stops
        // there.
        if (HasFatalFailure()) return;
        reply("EWayBill/GenerateEWayBill", 200, kGenerated);
        reply("EWayBill/CancelEWayBill", 200, R"({"status":"1","data":{"ewayBillNo":351001234567,"cancelDate":"12/12/2026 12:00:00 PM"}})");
        reply("EWayBill/UpdateVehicleNo", 200, R"({"status":"1","data":{"vehUpdDate":"12/12/2026 01:00:00 PM","validUpto":"14/12/2026 11:59:00 PM"}})");
    }
    // Generation input with road mode "1" and 120 km by default. Extra keys overwrite these, and
    // erasing distance_km lets a test leave it out.
    static Json input(const std::string& bill_id, const Json& extra = Json::object()) {
        Json in{{"bill_id", bill_id}, {"transport_mode", "1"}, {"distance_km", 120}};
        for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
        return {{"input", in}};
    }
    Json generate(const std::string& bill_id, const Json& extra = Json::object()) {
        // Returns only the record from the reply; ok() requires the command to succeed.
        return ok("ewb_generate", input(bill_id, extra))["record"];
    }
    Json records(const std::string& bill_id) { return ok("ewb_list_records", {{"billId", bill_id}}); }
    // Cancellation input with reason 2 and its remark, expected to go as cancelRsnCode 2 and
    // cancelRmrk.
    static Json cancel_input(const std::string& bill_id) {
        return {{"input", {{"bill_id", bill_id}, {"reason_code", "2"}, {"remarks", "Order cancelled"}}}};
    }
    // Vehicle-change input with reason 1, starting from Pune in state 27. It gives no transport
    // mode or vehicle type, so the defaults apply unless extra adds them.
    static Json vehicle_input(const std::string& bill_id, const Json& extra = Json::object()) {
        Json in{{"bill_id", bill_id}, {"vehicle_no", "MH12CD5678"}, {"reason_code", "1"}, {"remarks", "Break-down"},
                {"from_place", "Pune"}, {"from_state_code", "27"}};
        for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
        return {{"input", in}};
    }
    // Reads columns of the bill's newest record. rowid breaks ties when two records share a
    // created_at, so the latest insert wins.
    std::string row(const std::string& columns, const std::string& bill_id) {
        return text("SELECT " + columns + " FROM eway_bill_records WHERE bill_id = '" + bill_id +
                    "' ORDER BY created_at DESC, rowid DESC LIMIT 1");
    }
};

TEST_F(EwayBillStore, WalkInBillGoesAsBuiltAndIsKept) {
    configure();
    // A sale of 2; the expected body shows quantity 2.0, taxable 200.0 and an invoice value of
    // 224.0.
    std::string id = sale(2);
    Json bill = get(id);
    // Kept to build the expected docDate, which reorders YYYY-MM-DD into DD/MM/YYYY.
    std::string date = bill["bill_date"].get<std::string>();
    // A lower-case number with a hyphen and blanks goes as MH12AB1234, and a null transporter_name
    // is accepted.
    Json rec = generate(id, {{"vehicle_no", "mh-12 AB 1234"}, {"transporter_name", nullptr}});

    testing::GspRequest req = last();
    EXPECT_EQ(req.target, "/api/EWayBill/GenerateEWayBill");
    EXPECT_EQ(req.authorization, std::string("Bearer ") + kToken);
    EXPECT_EQ(req.gstin, kSellerGstin);
    EXPECT_EQ(req.content_type, "application/json");
    // A walk-in goes as URP with the address NA, PIN 999999 and state 27, the same state as the
    // seller. transDistance is sent as text and transactionType as 1.
    EXPECT_EQ(req.body,
              R"({"actFromStateCode":27,"actToStateCode":27,"cessValue":0.0,"cgstValue":12.0,"docDate":")" +
                  date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4) + R"(","docNo":")" +
                  bill["bill_no"].get<std::string>() +
                  R"(","docType":"INV","fromAddr1":"12 MG Road, Camp, Pune 411001","fromAddr2":"","fromGstin":"27AAPFU0939F1ZV",)"
                  R"("fromPincode":411001,"fromPlace":"","fromStateCode":27,"fromTrdName":"Sharma Medicals","igstValue":0.0,)"
                  R"("itemList":[{"cessRate":0.0,"cgstRate":6.0,"hsnCode":3004,)"
                  R"("igstRate":0.0,"productDesc":"Amoxicillin 500","productName":"Amoxicillin 500","qtyUnit":"NOS","quantity":2.0,)"
                  R"("sgstRate":6.0,"taxableAmount":200.0}],"otherValue":0.0,"sgstValue":12.0,"subSupplyType":"1","supplyType":"O","toAddr1":"NA",)"
                  R"("toAddr2":"","toGstin":"URP","toPincode":999999,"toPlace":"","toStateCode":27,"toTrdName":"Walk-in Customer",)"
                  R"("totInvValue":224.0,"totalValue":200.0,"transDistance":"120","transDocDate":"","transDocNo":"","transMode":"1",)"
                  R"("transactionType":1,"transporterId":"","transporterName":"","vehicleNo":"MH12AB1234","vehicleType":"R"})");
    // The body must also pass the generation schema.
    EXPECT_EQ(schema_failures("ewb_generate.schema.json", req.body), "");
    // The stored request and response are exactly what was sent and received, kept with the
    // calling user.
    EXPECT_EQ(row("request_json", id), req.body);
    EXPECT_EQ(row("response_json", id), kGenerated);
    EXPECT_EQ(row("user_id", id), admin_id());

    // The transport details are kept as received (the vehicle number as
    // sent): null stays null.
    rec.erase("id");
    // id and created_at vary from run to run, so both are dropped before the whole record is
    // compared.
    rec.erase("created_at");
    EXPECT_EQ(rec.dump(), R"({"bill_id":")" + id + R"(","bill_no":")" + bill["bill_no"].get<std::string>() +
                              R"(","status":"GENERATED","ewb_no":"351001234567","ewb_date":"12/12/2026 11:05:00 AM",)"
                              R"("ewb_valid_till":"13/12/2026 11:59:00 PM","transport_mode":"1","vehicle_no":"MH12AB1234",)"
                              R"("vehicle_type":null,"transporter_id":null,"transporter_name":null,"distance_km":120,)"
                              R"("cancel_reason":null,"cancel_remarks":null,"cancelled_at":null,"error_code":null,"error_message":null})");
}

// The bill's round-off goes as the other value, so that the values and
// taxes add up to the invoice total the portal checks them against; the
// e-invoice and the e-way bill give a line the same unit code.
TEST_F(EwayBillStore, TotalsAddUpAndUnitsMatchTheEInvoice) {
    configure();
    // Totals written straight onto the bill. In each row, taxable + CGST + SGST + IGST + round-off
    // equals the grand total.
    struct Case {
        const char *taxable, *cgst, *sgst, *igst, *round_off, *total;
    } cases[] = {
        {"1770.00", "106.24", "106.24", "0", "-0.48", "1982.00"},
        {"99.50", "0", "0", "11.94", "0.56", "112.00"},
        {"200.00", "12.00", "12.00", "0", "0.00", "224.00"},
    };
    std::string id = sale(2);
    // The bill as it was billed, put back afterwards for the store's own checks.
    std::string restore;
    // Collects "col = 'value'" pairs from the bill as stored, joined by commas, so the billed
    // amounts can be written back afterwards.
    for (const char* col : {"taxable_amount", "cgst_amount", "sgst_amount", "igst_amount", "round_off", "grand_total"})
        restore += std::string(restore.empty() ? "" : ", ") + col + " = " +
                   sql_text(text(std::string("SELECT ") + col + " FROM bills WHERE id = '" + id + "'"));
    for (const Case& c : cases) {
        // Clears earlier records so the next generation is not refused because an e-way bill is
        // already active for the bill.
        exec("DELETE FROM eway_bill_records");
        exec("UPDATE bills SET taxable_amount = '" + std::string(c.taxable) + "', cgst_amount = '" + c.cgst +
             "', sgst_amount = '" + c.sgst + "', igst_amount = '" + c.igst + "', round_off = '" + c.round_off +
             "', grand_total = '" + c.total + "' WHERE id = '" + id + "'");
        generate(id);
        Json body = Json::parse(last().body);
        EXPECT_EQ(schema_failures("ewb_generate.schema.json", last().body), "");
        // Summing in paise avoids comparing doubles. For the first row, 1770.00 + 106.24 + 106.24
        // + 0 + 0 - 0.48 = 1982.00, so both sides come to 198200.
        long paise = 0;
        for (const char* k : {"totalValue", "cgstValue", "sgstValue", "igstValue", "cessValue", "otherValue"})
            paise += std::lround(body[k].get<double>() * 100);
        EXPECT_EQ(paise, std::lround(body["totInvValue"].get<double>() * 100)) << c.total << ": " << last().body;
        // The round-off goes unchanged as otherValue, negative when the bill rounded down.
        EXPECT_EQ(body["otherValue"].get<double>(), std::stod(c.round_off)) << c.total;
    }
    exec("UPDATE bills SET " + restore + " WHERE id = '" + id + "'");

    // The pack unit is changed before the next sale; "Bottle" should then come out as BTL in both
    // documents.
    exec("UPDATE products SET pack_unit = 'Bottle' WHERE id = '" + product_id + "'");
    // A registered buyer, so that an e-invoice preview can be built for the same bill.
    std::string buyer = customer_with("Lotus Hospital", "27aaacl1234k1z5", "5 FC Road, Pune 411004");
    std::string registered = sale(1, {{"customer_id", buyer}});
    Json irn = ok("einvoice_preview_payload", {{"billId", registered}});
    generate(registered);
    Json ewb = Json::parse(last().body);
    // The e-invoice Unit and the e-way bill qtyUnit carry the same code.
    EXPECT_EQ(irn["ItemList"][0]["Unit"], "BTL");
    EXPECT_EQ(ewb["itemList"][0]["qtyUnit"], "BTL");
}

TEST_F(EwayBillStore, BuyerAndStateCodesFollowTheCustomer) {
    configure();
    struct Case {
        const char* name;
        std::string gstin, address, state;
        std::string to;  // toGstin|toTrdName|toAddr1|toPincode|toStateCode
    };
    // 130 characters, to see the address cut to 120.
    std::string long_addr = std::string(130, 'a');
    for (const Case& c : {
             // Lotus: the GSTIN is trimmed, and its stored state "7" still goes as toStateCode 27,
             // matching the GSTIN's first digits. Delhi: "07" goes as 7, and the seven-digit run
             // in its address gives no PIN, so 999999 is sent. "27ABC" is too short and goes as
             // URP. Ravi: an empty address goes as NA and " 29 " is trimmed. Long Address: cut at
             // 120, and an empty state goes as 27.
             Case{"Lotus Hospital", " 27AAACL1234K1Z5 ", "Ph 9822012345, Pune 411002", "7",
                  "27AAACL1234K1Z5|Lotus Hospital|Ph 9822012345, Pune 411002|411002|27"},
             Case{"Delhi Clinic", "", "Karol Bagh 1100055", "07", "URP|Delhi Clinic|Karol Bagh 1100055|999999|7"},
             Case{"Short GSTIN", "27ABC", "Pune 411005", "27", "URP|Short GSTIN|Pune 411005|411005|27"},
             Case{"Ravi Patil", "", "", " 29 ", "URP|Ravi Patil|NA|999999|29"},
             Case{"Long Address", "", long_addr, "", "URP|Long Address|" + std::string(120, 'a') + "|999999|27"},
         }) {
        // Each case gets its own customer and sale, so its body is read alone and the generated
        // records add up to five.
        std::string cust = customer_with(c.name, c.gstin, c.address, c.state);
        std::string id = sale(1, {{"customer_id", cust}});
        generate(id);
        Json body = Json::parse(last().body);
        EXPECT_EQ(testing::join(body, {"toGstin", "toTrdName", "toAddr1", "toPincode", "toStateCode"}), c.to) << c.name;
        // The actual destination state equals toStateCode in every case.
        EXPECT_EQ(body["actToStateCode"], body["toStateCode"]);
        // Between states only IGST is carried, on the bill and on its lines.
        const bool inter = body["igstValue"].get<double>() > 0;
        // Only Short GSTIN and Long Address come out intra-state. The others carry IGST, Lotus
        // included, even though its toStateCode reads 27.
        EXPECT_EQ(inter, std::string(c.name) != "Long Address" && std::string(c.name) != "Short GSTIN") << c.name;
        EXPECT_EQ(testing::join(body, {"cgstValue", "sgstValue"}), inter ? "0.0|0.0" : "6.0|6.0") << c.name;
        EXPECT_EQ(testing::join(body["itemList"][0], {"cgstRate", "sgstRate", "igstRate"}),
                  inter ? "0.0|0.0|12.0" : "6.0|6.0|0.0")
            << c.name;
        EXPECT_EQ(schema_failures("ewb_generate.schema.json", last().body), "") << c.name;
    }
    // Every case generated, each for a different bill.
    EXPECT_EQ(count("SELECT COUNT(*) FROM eway_bill_records WHERE status = 'GENERATED'"), 5);
}

TEST_F(EwayBillStore, RefusalsLeaveNoRowAndSendNothing) {
    // Nothing is configured yet, so the first three commands meet a provider with no settings.
    std::string id = sale();
    EXPECT_EQ(refused("ewb_generate", input(id)),
              "GSP not configured. Open Settings → E-invoice first (e-way bill reuses the same credentials).");
    EXPECT_EQ(refused("ewb_cancel", cancel_input(id)), "GSP not configured");
    EXPECT_EQ(refused("ewb_update_vehicle", vehicle_input(id)), "GSP not configured");
    // An empty GSTIN makes the config incomplete.
    store_config(config(gsp->base(), ""));
    EXPECT_EQ(refused("ewb_generate", input(id)), "GSP config incomplete (token, endpoint or GSTIN missing).");
    // A plain http address is refused before any request is made.
    store_config(config("http://127.0.0.1:" + std::to_string(gsp->port)));
    EXPECT_EQ(refused("ewb_generate", input(id)), "GSP base URL must start with https://");
    configure();
    // A fractional distance fails while decoding, not as a validation error.
    EXPECT_EQ(fail("ewb_generate", input(id, {{"distance_km", 12.5}})).rfind("decode: ", 0), 0u);

    // Bills that cannot be registered: a cancelled sale, a sales return, and a sale whose lines
    // are all marked deleted.
    std::string cancelled = sale();
    ok("cancel_bill", {{"id", cancelled}});
    std::string sold = sale(3);
    std::string return_id =
        ok("create_sales_return",
           {{"input", {{"original_bill_id", sold},
                       {"lines", Json::array({{{"original_line_id", text("SELECT id FROM bill_lines WHERE bill_id = '" + sold + "'")},
                                               {"return_pack_qty", 1}}})}}}})["id"];
    std::string no_lines = sale();
    exec("UPDATE bill_lines SET deleted_at = '2026-01-01 00:00:00' WHERE bill_id = '" + no_lines + "'");
    // A number made before numbers took the short year: 17 characters.
    std::string tonic = product("Tonic");
    stock(tonic, "T1", 10);
    std::string five_digit_hsn = bill(Json::array({bill_line(tonic, 1)}))["id"];
    exec("UPDATE products SET hsn_code = '30049' WHERE id = '" + tonic + "'");
    std::string old_no = sale();
    // The real number is kept so it can be written back after the cases, letting later generations
    // for this bill use a valid number.
    const std::string kept_no = text("SELECT bill_no FROM bills WHERE id = '" + old_no + "'");
    exec("UPDATE bills SET bill_no = 'INV/2026-27/00009' WHERE id = '" + old_no + "'");

    // The one expected message that is not in the validation category.
    const std::string not_found = "database error: The record was not found";
    std::string where = " WHERE id = '" + branch_id + "'";
    struct Case {
        std::string bill;
        Json extra;
        std::string message;  // a Validation message, or the whole text of another kind
        std::string setup;
    };
    // Cases run in order and their setup persists. The seller's address has no usable PIN until
    // the no-such-bill case writes Pune 411001 back, so each later case meets a complete seller.
    for (const Case& c : {
             Case{id, {{"distance_km", -1}}, "Distance must be between 0 and 4000 km"},
             Case{id, {{"distance_km", 4001}}, "Distance must be between 0 and 4000 km"},
             Case{id, {}, "Seller GSTIN must be 15 characters", "gstin"},
             Case{id, {}, "Could not extract a 6-digit PIN from the seller's address",
                  "UPDATE branches SET address = 'Ph 9822012345, Pune 4110011'" + where},
             Case{"no-such-bill", {}, not_found, "UPDATE branches SET address = 'Pune 411001'" + where},
             Case{cancelled, {}, "Only a posted sale bill can be registered"},
             Case{return_id, {}, "Only a posted sale bill can be registered"},
             Case{no_lines, {}, "Bill has no lines"},
             Case{id, {{"transport_mode", "5"}}, "Transport mode must be 1 (road), 2 (rail), 3 (air) or 4 (ship)"},
             Case{id, {{"transport_mode", " 1"}}, "Transport mode must be 1 (road), 2 (rail), 3 (air) or 4 (ship)"},
             Case{id, {{"vehicle_no", "MH 12"}},
                  "Vehicle number MH 12 is not in a form the e-way bill system accepts (e.g. MH12AB1234)"},
             Case{old_no, {}, "Bill number INV/2026-27/00009 cannot go to the GST system: it takes up to 16 letters, "
                              "digits, / or -, not starting with 0"},
             Case{five_digit_hsn, {}, "HSN code of Tonic (line 1) must be 4, 6 or 8 digits for an e-way bill"},
         }) {
        // The GSTIN case stores a config whose GSTIN has 14 characters once trimmed; configure()
        // restores the full one after the check.
        if (c.setup == "gstin") store_config(config(gsp->base() + "/api", " 27AAPFU0939F1Z "));
        else if (!c.setup.empty()) exec(c.setup);
        // Each refusal must leave no record and send no request.
        size_t sent = requests();
        std::string expected = c.message == not_found ? c.message : "validation: " + c.message;
        EXPECT_EQ(fail("ewb_generate", input(c.bill, c.extra)), expected);
        EXPECT_EQ(rows("eway_bill_records"), 0) << c.message;
        EXPECT_EQ(requests(), sent) << c.message;
        if (c.setup == "gstin") configure();
    }

    exec("UPDATE bills SET bill_no = '" + kept_no + "' WHERE id = '" + old_no + "'");

    // 0 and 4000 km are accepted; one active e-way bill per bill.
    reply("EWayBill/GenerateEWayBill", 400, R"({"message":"Pincode mismatch"})");
    // This refusal comes from the provider, so 0 km passed the field check and was sent. The
    // FAILED record it leaves does not block the generation further down.
    EXPECT_EQ(refused("ewb_generate", input(id, {{"distance_km", 0}})),
              "The GST provider refused the request (HTTP 400): Pincode mismatch");
    // A distance left out is asked for as a field, not as a decoding fault.
    Json no_distance = input(id);
    // With the key removed entirely, the command asks for the distance instead of failing to
    // decode.
    no_distance["input"].erase("distance_km");
    EXPECT_EQ(refused("ewb_generate", no_distance),
              "Distance is required for an e-way bill: enter the km from the store to the buyer (0 to 4000)");
    // With only a FAILED record, nothing is active to cancel or change.
    EXPECT_EQ(refused("ewb_cancel", cancel_input(id)), "No active e-way bill to cancel for this bill");
    EXPECT_EQ(refused("ewb_update_vehicle", vehicle_input(id)), "No active e-way bill to update for this bill");
    reply("EWayBill/GenerateEWayBill", 200, kGenerated);
    // 4000 km is accepted and generates.
    generate(id, {{"distance_km", 4000}});
    size_t sent = requests();
    // A second generation is refused without sending a request.
    EXPECT_EQ(refused("ewb_generate", input(id)), "An e-way bill is already active for this bill");
    EXPECT_EQ(requests(), sent);
    // An active record with no number makes both cancel and vehicle change fail as internal
    // errors, before any request.
    exec("UPDATE eway_bill_records SET ewb_no = NULL WHERE status = 'GENERATED'");
    EXPECT_EQ(fail("ewb_cancel", cancel_input(id)), "internal: record has no EWB no.");
    EXPECT_EQ(fail("ewb_update_vehicle", vehicle_input(id)), "internal: record has no EWB no.");
    EXPECT_EQ(requests(), sent);
    // Two records remain: the FAILED one from the 400 reply and the GENERATED one.
    EXPECT_EQ(rows("eway_bill_records"), 2);
}

TEST_F(EwayBillStore, EachGenerationReplyHasItsOutcome) {
    configure();
    std::string thousand(1000, 'e');
    // Errors in a top-level ErrorDetails array; the failure joins code and text as "[702] Invalid
    // distance".
    std::string details = R"({"status":"0","error":{"ErrorDetails":1},"ErrorDetails":[{"ErrorCode":"702","ErrorMessage":"Invalid distance"}]})";
    // The e-way bill system's own error shape, with its codes under errorCodes.
    const std::string coded = R"({"status":"0","error":{"errorCodes":"702"}})";
    // The same shape with the error object sent as JSON text and holding two codes, which become
    // two sentences joined by "; ".
    const std::string coded_text = R"({"status":"0","error":"{\"errorCodes\":\"216, 9999\"}"})";
    const std::string unreadable =
        "The GST provider's reply could not be read (it is not the data the provider should send) \u2014 try again "
        "in a while; if it keeps happening, check the provider address in Settings \u2192 E-invoice or ask the "
        "provider";
    const std::string not_generated = "The GST provider did not generate the e-way bill: ";
    struct Case {
        int status;
        std::string body;
        std::string message;  // empty: success
        std::string row;      // status|ewb_no|ewb_date|ewb_valid_till|error_message|response_json, or "none"
    };
    // Expected row for a failure: no number, date or validity, then the message, then the body as
    // stored.
    auto failed = [](const std::string& message, const std::string& body) {
        return "FAILED|<null>|<null>|<null>|" + message + "|" + body;
    };
    const std::string token = "The GST provider refused the access token (HTTP 401) \u2014 check the token in "
                              "Settings \u2192 E-invoice";
    const std::string down = "The GST provider is not working right now (HTTP 500) \u2014 try again in a while";
    const std::string moved = "The GST provider sent the request elsewhere (HTTP 302) \u2014 check the provider "
                              "address in Settings \u2192 E-invoice";
    const std::string distance =
        "error 702: the distance does not fit the PIN codes of the two places \u2014 check the distance";
    const std::string hsn = "error 216: an HSN code is not valid \u2014 check the products' HSN codes; error 9999: "
                            "the e-way bill system refused it";
    const std::string html = "<html><head><title>500 Internal Server Error</title></head></html>";
    for (const Case& c : {
             // Top-level Ewb* keys also count as success: the numeric EwbDt leaves ewb_date null
             // and the validity "x" is kept as given. A Data object with a null ewayBillNo fails
             // despite the EwbNo beside it. A 204 with no body, or a 200 body that is not JSON,
             // writes no record. HTTP errors and readable refusals write a FAILED record, with
             // JSON bodies stored re-serialised and other bodies stored as sent.
             Case{200, kGenerated, "", std::string("GENERATED|351001234567|12/12/2026 11:05:00 AM|13/12/2026 11:59:00 PM|<null>|") + kGenerated},
             Case{200, R"({"EwbNo":"3510099","EwbDt":5,"EwbValidTill":"x"})", "", R"(GENERATED|3510099|<null>|x|<null>|{"EwbNo":"3510099","EwbDt":5,"EwbValidTill":"x"})"},
             Case{200, R"({"Data":{"ewayBillNo":null,"EwbNo":351}})", not_generated + "its reply has no e-way bill number",
                  failed("its reply has no e-way bill number", R"({"Data":{"ewayBillNo":null,"EwbNo":351}})")},
             Case{200, details, not_generated + "[702] Invalid distance",
                  failed("[702] Invalid distance", Json::parse(details).dump())},
             // The e-way bill system's own error shape, its codes in words.
             Case{200, coded, not_generated + distance, failed(distance, coded)},
             Case{200, coded_text, not_generated + hsn, failed(hsn, Json::parse(coded_text).dump())},
             Case{400, coded, "The GST provider refused the request (HTTP 400): " + distance,
                  failed("The GST provider refused the request (HTTP 400): " + distance, coded)},
             Case{204, "", unreadable, "none"},
             Case{200, "OK", unreadable, "none"},
             Case{401, "", token, failed(token, "")},
             Case{500, thousand, down, failed(down, thousand)},
             Case{500, html, down, failed(down, html)},
             Case{302, "", moved, failed(moved, "")},
         }) {
        SCOPED_TRACE(c.body);
        // A new sale per case, so each outcome's record is read alone.
        std::string id = sale();
        reply("EWayBill/GenerateEWayBill", c.status, c.body, c.status == 302 ? "https://127.0.0.1:1/x" : "");
        size_t sent = requests();
        Reply r = call("ewb_generate", input(id));
        // Each case sends exactly one request, whatever the outcome.
        EXPECT_EQ(requests(), sent + 1);
        if (c.message.empty()) {
            EXPECT_TRUE(r.ok) << r.value.dump();
        } else {
            // Failures come back as validation errors carrying the message meant for the user.
            EXPECT_EQ(r.value["message"], "validation: " + c.message);
        }
        // "none" when the bill has no record; otherwise the newest record's fields joined by
        // pipes, with NULL shown as <null>.
        std::string written = count("SELECT COUNT(*) FROM eway_bill_records WHERE bill_id = '" + id + "'") == 0
                                  ? "none"
                                  : row("status || '|' || COALESCE(ewb_no, '<null>') || '|' || COALESCE(ewb_date, '<null>') || '|' || "
                                        "COALESCE(ewb_valid_till, '<null>') || '|' || COALESCE(error_message, '<null>') || '|' || response_json",
                                        id);
        EXPECT_EQ(written, c.row);
    }

    // No answer, or one broken off mid-body: nothing is written, and the
    // message says what happened in words.
    std::string id = sale();
    const std::string where = "127.0.0.1:" + std::to_string(gsp->port);
    cut_stream("EWayBill/GenerateEWayBill");
    EXPECT_EQ(refused("ewb_generate", input(id)),
              "The connection to the GST provider at " + where + " broke off before its answer was complete \u2014 "
              "try again. The e-way bill may have been generated: check the e-way bill portal before generating it "
              "again.");
    // Nothing is recorded, in line with the message's advice to check the portal first.
    EXPECT_EQ(count("SELECT COUNT(*) FROM eway_bill_records WHERE bill_id = '" + id + "'"), 0);
    configure(config("https://127.0.0.1:" + std::to_string(gsp->port)));
    gsp.reset();
    EXPECT_EQ(refused("ewb_generate", input(id)),
              "Could not reach the GST provider at " + where + " \u2014 check the address and your network");
    EXPECT_EQ(count("SELECT COUNT(*) FROM eway_bill_records WHERE bill_id = '" + id + "'"), 0);
}

TEST_F(EwayBillStore, VehicleChangesAndCancellationUntilTheBillCanBeCancelled) {
    configure();
    std::string id = sale();
    // The first attempt fails with 500, leaving a FAILED record before the GENERATED one.
    reply("EWayBill/GenerateEWayBill", 500, "busy");
    fail("ewb_generate", input(id));
    reply("EWayBill/GenerateEWayBill", 200, kGenerated);
    // Generated with rail mode, vehicle type O and a transporter id, so the vehicle change below
    // can be seen replacing mode and type.
    generate(id, {{"transport_mode", "2"}, {"vehicle_type", "O"}, {"transporter_id", "27AAACT0000T1Z1"}});
    Json list = records(id);
    // records() lists the newest record first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["status"], "GENERATED");
    EXPECT_EQ(list[1]["status"], "FAILED");
    // The bill cannot be cancelled while its e-way bill is active.
    EXPECT_EQ(refused("cancel_bill", {{"id", id}}),
              "An e-way bill is active for this bill. Cancel it first (invoice page → Cancel EWB), then cancel the bill.");

    // Columns read after each step to see exactly what a change writes, and what a refusal leaves
    // alone.
    const std::string cols = "vehicle_no || '|' || transport_mode || '|' || vehicle_type || '|' || ewb_valid_till || "
                             "'|' || transporter_id || '|' || response_json";
    // A validity in "data" replaces the stored one; defaults stand in for
    // the mode and type not given.
    Json rec = ok("ewb_update_vehicle", vehicle_input(id, {{"from_state_code", "27"}, {"from_place", "Pune"}}));
    EXPECT_EQ(last().body,
              R"({"ewbNo":351001234567,"fromPlace":"Pune","fromState":27,"reasonCode":"1","reasonRem":"Break-down",)"
              R"("transDocDate":"","transDocNo":"","transMode":"1","vehicleNo":"MH12CD5678","vehicleType":"R"})");
    EXPECT_EQ(last().target, "/api/EWayBill/UpdateVehicleNo");
    EXPECT_EQ(schema_failures("ewb_vehicle.schema.json", last().body), "");
    // Mode 2 and type O became 1 and R, the validity took the reply's validUpto, and response_json
    // holds that reply. The transporter id is untouched.
    EXPECT_EQ(row(cols, id),
              R"(MH12CD5678|1|R|14/12/2026 11:59:00 PM|27AAACT0000T1Z1|{"vehUpdDate":"12/12/2026 01:00:00 PM","validUpto":"14/12/2026 11:59:00 PM"})");
    EXPECT_EQ(testing::join(rec, {"vehicle_no", "transport_mode", "vehicle_type", "ewb_valid_till"}),
              "MH12CD5678|1|R|14/12/2026 11:59:00 PM");

    // A reply without a validity keeps it.
    reply("EWayBill/UpdateVehicleNo", 200, R"({"status":"1","vehUpdDate":"x"})");
    // Mode 3 and type O are given here, and both are sent and stored.
    ok("ewb_update_vehicle", vehicle_input(id, {{"vehicle_no", "KA01EF9999"}, {"transport_mode", "3"}, {"vehicle_type", "O"}}));
    EXPECT_EQ(row(cols, id), R"(KA01EF9999|3|O|14/12/2026 11:59:00 PM|27AAACT0000T1Z1|{"status":"1","vehUpdDate":"x"})");

    // A 2xx that is not JSON or carries error entries, or a reply broken off
    // (status 0: the message opens with the words given), changes nothing.
    struct Refused {
        const char* endpoint;
        int status;
        std::string body;
        const char* command;
        std::string message;
    };
    // Each case must leave the record as it was: status, vehicle, mode, type, validity,
    // transporter and response.
    for (const Refused& c : {
             Refused{"EWayBill/UpdateVehicleNo", 200, "done", "ewb_update_vehicle",
                     "Vehicle update not confirmed by the GST provider: its reply could not be read"},
             Refused{"EWayBill/UpdateVehicleNo", 200, R"({"ErrorDetails":[{"ErrorCode":"381","ErrorMessage":"Vehicle not valid"}]})",
                     "ewb_update_vehicle", "Vehicle update not confirmed by the GST provider: [381] Vehicle not valid"},
             Refused{"EWayBill/UpdateVehicleNo", 400, "bad vehicle", "ewb_update_vehicle",
                     "Vehicle update failed: the GST provider refused the request (HTTP 400) without saying why \u2014 "
                     "check the provider address in Settings \u2192 E-invoice"},
             Refused{"EWayBill/CancelEWayBill", 200, "", "ewb_cancel",
                     "Cancel not confirmed by the GST provider: its reply could not be read"},
             Refused{"EWayBill/CancelEWayBill", 200, R"({"status":"1","data":{"ewayBillNo":351001234567}})", "ewb_cancel",
                     "Cancel not confirmed by the GST provider: its reply does not confirm it"},
             Refused{"EWayBill/CancelEWayBill", 200, R"({"data":{"cancelDate":"x","ErrorDetails":[{"ErrorCode":312,"ErrorMessage":"Already cancelled"}]}})",
                     "ewb_cancel", "Cancel not confirmed by the GST provider: [312] Already cancelled"},
             Refused{"EWayBill/CancelEWayBill", 200, R"({"status":"0","error":{"errorCodes":"312"}})", "ewb_cancel",
                     "Cancel not confirmed by the GST provider: error 312: this e-way bill was not generated by this "
                     "GSTIN or is already cancelled"},
             Refused{"EWayBill/CancelEWayBill", 400, std::string(900, 'z'), "ewb_cancel",
                     "Cancel failed: the GST provider refused the request (HTTP 400) without saying why \u2014 check "
                     "the provider address in Settings \u2192 E-invoice"},
             Refused{"EWayBill/UpdateVehicleNo", 0, "", "ewb_update_vehicle",
                     "Vehicle update failed: the connection to the GST provider at "},
             Refused{"EWayBill/CancelEWayBill", 0, "", "ewb_cancel", "Cancel failed: the connection to the GST provider at "},
         }) {
        // A status of 0 cuts the stream instead of replying.
        if (c.status == 0) cut_stream(c.endpoint);
        else reply(c.endpoint, c.status, c.body);
        std::string before = row("status || '|' || " + cols, id);
        bool cancel = std::string(c.command) == "ewb_cancel";
        std::string message = refused(c.command, cancel ? cancel_input(id) : vehicle_input(id));
        // A broken connection's message goes on to name the address, so only its opening is
        // compared.
        EXPECT_EQ(c.status == 0 ? message.substr(0, c.message.size()) : message, c.message) << message;
        EXPECT_EQ(row("status || '|' || " + cols, id), before) << c.message;
    }

    // Fields the system would refuse are refused here, before any call.
    size_t sent = requests();
    std::string before = row("status || '|' || " + cols, id);
    EXPECT_EQ(refused("ewb_update_vehicle", vehicle_input(id, {{"from_place", nullptr}})),
              "Place the vehicle starts from is required");
    EXPECT_EQ(refused("ewb_update_vehicle", vehicle_input(id, {{"vehicle_no", "KA 01"}})),
              "Vehicle number KA 01 is not in a form the e-way bill system accepts (e.g. MH12AB1234)");
    // A reason given as a word is refused like any code outside 1 to 4.
    EXPECT_EQ(refused("ewb_cancel", {{"input", {{"bill_id", id}, {"reason_code", "Duplicate"}, {"remarks", "x"}}}}),
              "Cancel reason must be 1 (duplicate), 2 (order cancelled), 3 (data entry mistake) or 4 (others)");
    EXPECT_EQ(requests(), sent);
    EXPECT_EQ(row("status || '|' || " + cols, id), before);

    std::string confirmed = R"({"status":"1","data":{"ewayBillNo":351001234567,"cancelDate":"12/12/2026 12:00:00 PM"}})";
    reply("EWayBill/CancelEWayBill", 200, confirmed);
    rec = ok("ewb_cancel", cancel_input(id));
    // The cancel body carries the stored number, reason 2 as a number, and the remark.
    EXPECT_EQ(last().body, R"({"cancelRmrk":"Order cancelled","cancelRsnCode":2,"ewbNo":351001234567})");
    EXPECT_EQ(schema_failures("ewb_cancel.schema.json", last().body), "");
    // Cancelling keeps the vehicle from the last change and sets cancelled_at.
    EXPECT_EQ(testing::join(rec, {"status", "cancel_reason", "cancel_remarks", "vehicle_no"}), "CANCELLED|2|Order cancelled|KA01EF9999");
    EXPECT_FALSE(rec["cancelled_at"].is_null());
    EXPECT_EQ(row("response_json", id), confirmed);
    // Once cancelled, nothing is active to cancel again.
    EXPECT_EQ(refused("ewb_cancel", cancel_input(id)), "No active e-way bill to cancel for this bill");
    // The newest record listed is the same record the cancel returned.
    EXPECT_EQ(records(id)[0], rec);
    // An unknown bill lists an empty array, not an error.
    EXPECT_EQ(records("no-such-bill"), Json::array());

    // With its e-way bill cancelled, the bill itself can now be cancelled.
    EXPECT_EQ(ok("cancel_bill", {{"id", id}})["status"], "CANCELLED");
    expect_sound();
}

}  // namespace
}  // namespace tamro
