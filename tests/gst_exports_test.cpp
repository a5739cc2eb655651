// The GST return exports (GSTR-1 JSON and review CSV, GSTR-3B CSV) and the
// Tally voucher XML, through the command layer on a real store: a small
// month of sales, returns and purchases against expected texts, the JSON
// against its schema, the XML through xmllint, the CSVs read back by
// Python's csv module, the bad inputs, and random months whose figures must
// agree across every export.
#include <gtest/gtest.h>
#include "build_paths.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <sys/wait.h>

#include "bill_fixture.h"
#include "domain/gst/gstr1.h"
#include "domain/gst/tally.h"
#include "util/text.h"

namespace tamro::testing {
namespace {

// Runs a shell command; its exit status and what it wrote to stdout.
std::pair<int, std::string> run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {-1, ""};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// A word for the shell, single-quoted.
std::string shell_word(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct GstExports : BillStore {
    std::string p12, p5, p0, p18;
    std::string registered, registered_no_state, interstate, retired;

    void SetUp() override {
        BillStore::SetUp();
        if (HasFatalFailure()) return;
        exec("UPDATE branches SET gstin = '27AAAPS1234C1Z5' WHERE id = '" + branch_id + "'");
        p12 = product("Paracetamol 500 & <Co>", 1, "12");
        p5 = product("ORS sachet", 1, "5");
        p0 = product("Insulin pen", 1, "0");
        p18 = product("Sanitiser", 1, "18");
        exec("UPDATE products SET hsn_code = '3003' WHERE id = '" + p5 + "'");
        exec("UPDATE products SET hsn_code = '3808' WHERE id = '" + p18 + "'");
        stock(p12, "B12", 100, "112");
        stock(p5, "B5", 100, "105", "5");
        stock(p0, "B0", 100, "250", "0");
        stock(p18, "B18", 100, "118", "18");
        registered = customer("Apollo");
        exec("UPDATE customers SET gstin = ' 27aabca1234f1z5 ', name = " + sql_text("Apollo \"Care\" & 'Sons' <Pvt>") +
             " || char(7) WHERE id = '" + registered + "'");
        registered_no_state = customer("City Clinic", "");
        exec("UPDATE customers SET gstin = '27AACCC5678G1Z2' WHERE id = '" + registered_no_state + "'");
        interstate = customer("Bengaluru walk-in", "29");
    }

    Json sale(const std::string& date, Json lines, const Json& extra = Json::object()) {
        Json in = bill_input(std::move(lines), extra);
        in["bill_date"] = date;
        return ok("create_bill", {{"input", in}});
    }
    static Json input(const Json& from, const Json& to, const Json& extra = Json::object()) {
        Json in{{"from_date", from}, {"to_date", to}};
        for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
        return in;
    }
    std::string csv1(const Json& in) { return ok("export_gstr1_csv", {{"input", in}}).get<std::string>(); }
    std::string csv3b(const Json& in) { return ok("export_gstr3b_csv", {{"input", in}}).get<std::string>(); }
    Json json1(const Json& in) { return ok("export_gstr1_json", {{"input", in}}); }
    Json tally(const Json& in, const Json& extra = Json::object()) {
        Json args{{"input", in}};
        for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
        return ok("export_tally_xml", args);
    }
    std::string save(const std::string& name, const std::string& content) {
        std::string path = dir / name;
        write_file(path, content);
        return path;
    }
    static std::string id(const Json& doc) { return doc.at("id").get<std::string>(); }
    // The exit status of Python's jsonschema checking a GSTR-1 document.
    int schema_check(const Json& doc) {
        const std::string schema = std::string(TAMRO_SOURCE_DIR) + "/tests/schemas/gstr1.schema.json";
        std::string path = save("gstr1.json", doc.dump());
        return run("/usr/bin/python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[2])), "
                   "json.load(open(sys.argv[1])), cls=jsonschema.Draft202012Validator)' " +
                   shell_word(schema) + " " + shell_word(path) + " 2>&1")
            .first;
    }

    // A small month (November 2026) with a document of every kind the
    // exports treat apart, and one document on each side of it.
    struct Month {
        std::string b2b, b2b_no_state, walkin, interstate, cancelled, deleted_line, sale_return, walkin_return,
            purchase_return;
    };
    Month month() {
        Month m;
        sale("2026-10-31", Json::array({bill_line(p12, 1)}));
        // Two rates, one typed 12.00 on the line, and a fully discounted
        // line (zero taxable).
        m.b2b = id(sale("2026-11-03",
                        Json::array({bill_line(p12, 2), bill_line(p5, 1), bill_line(p12, 1, {{"gst_rate", "12.00"}}),
                                     bill_line(p18, 1, {{"discount_pct", "100"}})}),
                        {{"customer_id", registered}, {"payment_mode", "CREDIT"}}));
        m.b2b_no_state = id(sale("2026-11-05", Json::array({bill_line(p12, 1)}),
                                 {{"customer_id", registered_no_state}, {"payment_mode", "CREDIT"}}));
        exec("UPDATE bills SET bill_no = 'INV/26,27/1' WHERE id = '" + m.b2b_no_state + "'");
        m.walkin = id(sale("2026-11-07", Json::array({bill_line(p12, 1), bill_line(p0, 1)})));
        m.interstate = id(sale("2026-11-09", Json::array({bill_line(p5, 2)}), {{"customer_id", interstate}}));
        m.cancelled = id(sale("2026-11-10", Json::array({bill_line(p12, 5)})));
        ok("cancel_bill", {{"id", m.cancelled}});
        // A line taken off a bill, its header following it.
        m.deleted_line = id(sale("2026-11-11", Json::array({bill_line(p12, 1), bill_line(p5, 3)})));
        exec("UPDATE bill_lines SET deleted_at = '2026-11-11T10:00:00.000Z' WHERE bill_id = '" + m.deleted_line +
             "' AND line_no = 2");
        exec("UPDATE bills SET subtotal = '112', taxable_amount = '112', cgst_amount = '6.72', sgst_amount = "
             "'6.72', igst_amount = '0', round_off = '-0.44', grand_total = '125' WHERE id = '" +
             m.deleted_line + "'");
        m.sale_return = id_of(sales_return(m.b2b));
        m.walkin_return = id_of(sales_return(m.walkin));
        exec("UPDATE bills SET bill_date = '2026-11-20' WHERE bill_type = 'RETURN'");
        // Goods received for a supplier invoice of the month, and part of
        // them sent back.
        m.purchase_return = id_of(purchase_return("2026-11-16", 2, p12_grn("2026-11-15")));
        sale("2026-12-01", Json::array({bill_line(p5, 1)}));
        return m;
    }
    // Returns `packs` of the bill's first line.
    Reply sales_return(const std::string& bill, int64_t packs = 1) {
        return call("create_sales_return",
                    {{"input", {{"original_bill_id", bill},
                                {"lines", Json::array({{{"original_line_id", line_id(bill, 1)},
                                                        {"return_pack_qty", packs}}})}}}});
    }
    // The goods received note of the 12 % product, its supplier invoice
    // moved to `invoice_date`.
    std::string p12_grn(const std::string& invoice_date) {
        std::string grn = text("SELECT grn_id FROM grn_lines WHERE product_id = '" + p12 + "'");
        exec("UPDATE grns SET supplier_invoice_date = '" + invoice_date + "' WHERE id = '" + grn + "'");
        return grn;
    }
    // Sends `packs` of the 12 % product's first batch back at 50 a pack.
    Reply purchase_return(const std::string& date, int64_t packs, const Json& grn = nullptr) {
        Json in{{"supplier_id", supplier_id},
                {"reason", "EXPIRY"},
                {"return_date", date},
                {"lines", Json::array({{{"product_id", p12},
                                        {"batch_id", text("SELECT id FROM batches WHERE batch_no = 'B12'")},
                                        {"pack_qty", packs},
                                        {"pack_rate", "50"}}})}};
        if (!grn.is_null()) in["grn_id"] = grn;
        return call("create_purchase_return", {{"input", in}});
    }
    static std::string id_of(const Reply& r) {
        EXPECT_TRUE(r.ok) << r.value.dump();
        return r.ok ? id(r.value) : "";
    }
    std::string line_id(const std::string& bill, int line_no) {
        return text("SELECT id FROM bill_lines WHERE bill_id = '" + bill + "' AND line_no = " +
                    std::to_string(line_no));
    }
};

// The month's two GSTR-1 texts and its 3B summary, as filed: rates typed
// 12 and 12.00 are one rate; the zero-taxable rate stays out of the JSON's
// items but shows in the CSV; the store's state is the place of supply of a
// customer without one; the comma in a bill number is quoted; returns come
// off (a credit note for the registered buyer, the walk-in's off B2CS, both
// off HSN and 3.1.a) and the purchase return off 4.A.5; the cancelled bill,
// the deleted line and the days outside the month count nowhere.
TEST_F(GstExports, MonthAsFiled) {
    month();
    Json in = input("2026-11-01", "2026-11-30", {{"gt", 1180}, {"cur_gt", 12.5}});
    EXPECT_EQ(csv1(in),
              "# GSTR-1 review export\n"
              "# Generated by Tamro · review before uploading to GST portal\n"
              "\n"
              "# B2B (registered customers)\n"
              "Bill no,Bill date,Customer GSTIN,POS,Rate %,Taxable,CGST,SGST,IGST,Invoice value\n"
              "INV/26-27/00002,03-11-2026,27aabca1234f1z5,27,12,336,20.16,20.16,0,487\n"
              "INV/26-27/00002,03-11-2026,27aabca1234f1z5,27,18,0,0,0,0,487\n"
              "INV/26-27/00002,03-11-2026,27aabca1234f1z5,27,5,105,2.62,2.62,0,487\n"
              "\"INV/26,27/1\",05-11-2026,27AACCC5678G1Z2,27,12,112,6.72,6.72,0,125\n"
              "# B2B invoice count: 2\n"
              "\n"
              "# B2CL (inter-state invoices to unregistered customers above ₹1,00,000)\n"
              "Bill no,Bill date,POS,Rate %,Taxable,IGST,Invoice value\n"
              "# B2CL invoice count: 0\n"
              "\n"
              "# CDNR (credit notes to registered customers)\n"
              "Note no,Note date,Customer GSTIN,POS,Original bill no,Original bill date,Rate %,Taxable,CGST,SGST,"
              "IGST,Note value\n"
              "RET/26-27/00001,20-11-2026,27aabca1234f1z5,27,INV/26-27/00002,03-11-2026,12,112,6.72,6.72,0,125\n"
              "# CDNR note count: 1\n"
              "\n"
              "# CDNUR (credit notes against B2CL invoices)\n"
              "Note no,Note date,POS,Original bill no,Original bill date,Rate %,Taxable,IGST,Note value\n"
              "# CDNUR note count: 0\n"
              "# Sales returns netted: 2, taxable 224.00 (registered ones and those against B2CL above, the others "
              "taken off B2CS; all off HSN)\n"
              "\n"
              "# B2CS (unregistered customers, per place-of-supply + rate)\n"
              "POS,Supply type,Rate %,Taxable,CGST,SGST,IGST\n"
              "27,INTRA,12,112,6.72,6.72,0\n"
              "29,INTER,5,210,0,0,10.5\n"
              "# B2CS row count: 2\n"
              "\n"
              "# Nil rated (lines at 0 %, per supply type; not in the sections above)\n"
              "Supply type,Nil rated,Exempted,Non-GST\n"
              "INTRAB2C,250,0,0\n"
              "\n"
              "# HSN summary - B2B (registered customers)\n"
              "HSN,Description,UQC,Rate %,Qty,Taxable,CGST,SGST,IGST,Total value\n"
              "3003,ORS sachet,NOS,5,1,105,2.62,2.62,0,110.24\n"
              "3004,Paracetamol 500 & <Co>,NOS,12,3,336,20.16,20.16,0,376.32\n"
              "3808,Sanitiser,NOS,18,1,0,0,0,0,0\n"
              "\n"
              "# HSN summary - B2C (unregistered customers)\n"
              "HSN,Description,UQC,Rate %,Qty,Taxable,CGST,SGST,IGST,Total value\n"
              "3003,ORS sachet,NOS,5,2,210,0,0,10.5,220.5\n"
              "3004,Insulin pen,NOS,0,1,250,0,0,0,250\n"
              "3004,Paracetamol 500 & <Co>,NOS,12,1,112,6.72,6.72,0,125.44\n"
              "\n"
              "# Documents issued\n"
              "Document type,From,To,Total,Cancelled,Net issued\n"
              "Invoices for outward supply,\"INV/26,27/1\",\"INV/26,27/1\",1,0,1\n"
              "Invoices for outward supply,INV/26-27/00002,INV/26-27/00007,5,1,4\n"
              "Credit Note,RET/26-27/00001,RET/26-27/00002,2,0,2\n");

    const std::string item12 = R"({"itm_det":{"camt":6.72,"csamt":0,"iamt":0.0,"rt":12.0,"samt":6.72,"txval":112.0},"num":1})";
    Json reply = json1(in);
    EXPECT_EQ(reply.at("json").dump(),
              R"({"b2b":[{"ctin":"27AABCA1234F1Z5","inv":[{"idt":"03-11-2026","inum":"INV/26-27/00002",)"
              R"("inv_typ":"R","itms":[{"itm_det":{"camt":20.16,"csamt":0,"iamt":0.0,"rt":12.0,"samt":20.16,)"
              R"("txval":336.0},"num":1},{"itm_det":{"camt":2.62,"csamt":0,"iamt":0.0,"rt":5.0,"samt":2.62,)"
              R"("txval":105.0},"num":2}],"pos":"27","rchrg":"N","val":487.0}]},{"ctin":"27AACCC5678G1Z2",)"
              R"("inv":[{"idt":"05-11-2026","inum":"INV/26,27/1","inv_typ":"R","itms":[)" + item12 +
                  R"(],"pos":"27","rchrg":"N","val":125.0}]}],"b2cl":[],)"
              R"("b2cs":[{"camt":6.72,"csamt":0,"iamt":0.0,"pos":"27","rt":12.0,"samt":6.72,)"
              R"("sply_ty":"INTRA","txval":112.0,"typ":"OE"},{"camt":0.0,"csamt":0,"iamt":10.5,"pos":"29",)"
              R"("rt":5.0,"samt":0.0,"sply_ty":"INTER","txval":210.0,"typ":"OE"}],)"
              R"("cdnr":[{"ctin":"27AABCA1234F1Z5","nt":[{"inv_typ":"R","itms":[)" + item12 +
                  R"(],"nt_dt":"20-11-2026","nt_num":"RET/26-27/00001","ntty":"C","pos":"27","rchrg":"N",)"
                  R"("val":125.0}]}],"cdnur":[],)"
              R"("cur_gt":12.5,"doc_issue":{"doc_det":[{"doc_num":1,"doc_typ":"Invoices for outward supply","docs":[)"
              R"({"cancel":0,"from":"INV/26,27/1","net_issue":1,"num":1,"to":"INV/26,27/1","totnum":1},)"
              R"({"cancel":1,"from":"INV/26-27/00002","net_issue":4,"num":2,"to":"INV/26-27/00007","totnum":5}]},)"
              R"({"doc_num":5,"doc_typ":"Credit Note","docs":[{"cancel":0,"from":"RET/26-27/00001","net_issue":2,"num":1,)"
              R"("to":"RET/26-27/00002","totnum":2}]}]},)"
              R"("fp":"112026","gstin":"27AAAPS1234C1Z5","gt":1180.0,"hash":"hash","hsn":{"hsn_b2b":[)"
              R"({"camt":2.62,"csamt":0,"desc":"ORS sachet","hsn_sc":"3003","iamt":0.0,"num":1,"qty":1.0,"rt":5.0,)"
              R"("samt":2.62,"txval":105.0,"uqc":"NOS","val":110.24},)"
              R"({"camt":20.16,"csamt":0,"desc":"Paracetamol 500 & <Co>","hsn_sc":"3004","iamt":0.0,"num":2,"qty":3.0,)"
              R"("rt":12.0,"samt":20.16,"txval":336.0,"uqc":"NOS","val":376.32},)"
              R"({"camt":0.0,"csamt":0,"desc":"Sanitiser","hsn_sc":"3808","iamt":0.0,"num":3,"qty":1.0,"rt":18.0,)"
              R"("samt":0.0,"txval":0.0,"uqc":"NOS","val":0.0}],"hsn_b2c":[)"
              R"({"camt":0.0,"csamt":0,"desc":"ORS sachet","hsn_sc":"3003","iamt":10.5,"num":1,"qty":2.0,"rt":5.0,)"
              R"("samt":0.0,"txval":210.0,"uqc":"NOS","val":220.5},)"
              R"({"camt":0.0,"csamt":0,"desc":"Insulin pen","hsn_sc":"3004","iamt":0.0,"num":2,"qty":1.0,"rt":0.0,)"
              R"("samt":0.0,"txval":250.0,"uqc":"NOS","val":250.0},)"
              R"({"camt":6.72,"csamt":0,"desc":"Paracetamol 500 & <Co>","hsn_sc":"3004","iamt":0.0,"num":3,"qty":1.0,)"
              R"("rt":12.0,"samt":6.72,"txval":112.0,"uqc":"NOS","val":125.44}]},)"
              R"("nil":{"inv":[{"expt_amt":0,"ngsup_amt":0,"nil_amt":250.0,"sply_ty":"INTRAB2C"}]},"version":"GST3.2.1"})");
    EXPECT_EQ(reply.at("summary").dump(),
              R"({"b2b_invoice_count":2,"b2cs_row_count":2,"hsn_row_count":6,"hsn_b2b_row_count":3,)"
              R"("hsn_b2c_row_count":3,"b2cl_invoice_count":0,"doc_issue_row_count":3,"fp":"112026",)"
              R"("gstin":"27AAAPS1234C1Z5","cdnr_note_count":1,"cdnur_note_count":0})");

    EXPECT_EQ(csv3b(in),
              "# GSTR-3B summary\n"
              "# Period: 2026-11-01 to 2026-11-30\n"
              "\n"
              "Box,Description,Taxable,CGST,SGST,IGST\n"
              "3.1.a,Outward taxable supplies (other than zero rated),763.00,29.50,29.50,10.50\n"
              "4.A.5,All other ITC (eligible — purchases),4900.00,294.00,294.00,0.00\n"
              "6.1,Net liability (outward − ITC),,-264.50,-264.50,10.50\n"
              "3.1.c,Other outward supplies (nil rated and exempted),250.00,,,\n"
              "3.2,Inter-state supplies to unregistered persons (place of supply 29),210.00,,,10.50\n"
              "\n"
              "# Notes\n"
              "# - GSTR-3B is filed online; this CSV mirrors the boxes the user types into https://www.gst.gov.in.\n"
              "# - Inward figures cover GRNs marked 'eligible ITC' (we don't yet split blocked credit; review with "
              "CA).\n"
              "# - Reverse-charge supplies and import-of-services flows are not included — file those manually.\n"
              "# - 3.1.a and 3.1.c are net of 2 sales return(s), taxable 224.00.\n"
              "# - 4.A.5 is net of 1 purchase return(s), taxable 100.00.\n");
}

// One sale, a part return of it and a purchase return: what each filed
// figure becomes. Without the returns the sale alone stands; with them the
// sale's figures drop by the part returned and the credit by the goods sent
// back. A period without returns keeps the plain layout, note-free.
TEST_F(GstExports, ReturnsChangeTheFiledFigures) {
    std::string sold = id(sale("2026-11-02", Json::array({bill_line(p12, 3)}), {{"customer_id", registered}}));
    Json in = input("2026-11-01", "2026-11-30");
    std::string before = csv3b(in);
    EXPECT_NE(before.find("3.1.a,Outward taxable supplies (other than zero rated),336.00,20.16,20.16,0.00\n"),
              std::string::npos);
    EXPECT_EQ(before.find("net of"), std::string::npos);
    EXPECT_EQ(csv1(in).find("CDNR"), std::string::npos);

    id_of(sales_return(sold));
    id_of(purchase_return("2026-11-03", 10, p12_grn("2026-11-01")));
    exec("UPDATE bills SET bill_date = '2026-11-04' WHERE bill_type = 'RETURN'");
    std::string after = csv3b(in);
    EXPECT_NE(after.find("3.1.a,Outward taxable supplies (other than zero rated),224.00,13.44,13.44,0.00\n"),
              std::string::npos)
        << after;
    EXPECT_NE(after.find("4.A.5,All other ITC (eligible — purchases),4500.00,270.00,270.00,0.00\n"),
              std::string::npos);
    EXPECT_NE(after.find("6.1,Net liability (outward − ITC),,-256.56,-256.56,0.00\n"), std::string::npos);
    EXPECT_NE(after.find("# - 3.1.a and 3.1.c are net of 1 sales return(s), taxable 112.00.\n"), std::string::npos);
    EXPECT_NE(after.find("# - 4.A.5 is net of 1 purchase return(s), taxable 500.00.\n"), std::string::npos);

    Json doc = json1(in).at("json");
    EXPECT_EQ(doc["b2b"][0]["inv"][0]["itms"][0]["itm_det"]["txval"], 336.0);
    EXPECT_EQ(doc["cdnr"][0]["nt"][0]["itms"][0]["itm_det"]["txval"], 112.0);
    EXPECT_EQ(doc["hsn"]["hsn_b2b"][0]["txval"], 224.0);
    EXPECT_EQ(doc["hsn"]["hsn_b2b"][0]["qty"], 2.0);
    // The sales return is a document of the period it was made in.
    Json october = json1(input("2026-11-04", "2026-11-30")).at("json");
    EXPECT_EQ(october["b2b"].size(), 0u);
    EXPECT_EQ(october["hsn"]["hsn_b2b"][0]["txval"], -112.0);
}

// The GSTR-1 JSON of the month (with a credit note) against its schema,
// checked by Python's jsonschema; a document missing a key or with an
// integer amount given as text fails it, so the check is live.
TEST_F(GstExports, Gstr1MatchesItsSchema) {
    Month m = month();
    // The portal takes letters, digits, "/" and "-" in a number, no comma.
    exec("UPDATE bills SET bill_no = 'INV/26-27/09999' WHERE id = '" + m.b2b_no_state + "'");
    Json doc = json1(input("2026-11-01", "2026-11-30")).at("json");
    auto check = [&](const Json& d) { return schema_check(d); };
    EXPECT_EQ(check(doc), 0);
    Json broken = doc;
    broken["cdnr"][0]["nt"][0].erase("ntty");
    EXPECT_NE(check(broken), 0);
    broken = doc;
    broken["b2b"][0]["inv"][0]["itms"][0]["num"] = "1";
    EXPECT_NE(check(broken), 0);
    broken = doc;
    broken["hsn"]["extra"] = 1;
    EXPECT_NE(check(broken), 0);
    broken = doc;
    broken["hsn"]["hsn_b2c"][0]["uqc"] = "TAB";
    EXPECT_NE(check(broken), 0);
    broken = doc;
    broken["b2b"][0]["inv"][0]["inum"] = "INV/2026-27/00001";
    EXPECT_NE(check(broken), 0);
    broken = doc;
    broken.erase("doc_issue");
    EXPECT_NE(check(broken), 0);
}

// A posted bill to a registered buyer is an invoice of its month even with
// nothing to list: all its lines fully discounted, or all of them taken
// off. Each is written in bill order with an empty item list and counted;
// a walk-in bill without lines adds nothing anywhere.
TEST_F(GstExports, RegisteredBillsWithoutItemsAreStillInvoices) {
    const Json credit{{"customer_id", registered}, {"payment_mode", "CREDIT"}};
    std::string priced = id(sale("2026-11-02", Json::array({bill_line(p12, 1)}), credit));
    std::string free_goods = id(sale("2026-11-04", Json::array({bill_line(p18, 1, {{"discount_pct", "100"}})}), credit));
    std::string emptied = id(sale("2026-11-03", Json::array({bill_line(p12, 1), bill_line(p5, 1)}), credit));
    std::string walkin_emptied = id(sale("2026-11-03", Json::array({bill_line(p12, 1)})));
    std::string outside = id(sale("2026-12-01", Json::array({bill_line(p12, 1)}), credit));
    exec("UPDATE bill_lines SET deleted_at = '2026-11-05T10:00:00.000Z' WHERE bill_id IN ('" + emptied + "', '" +
         walkin_emptied + "', '" + outside + "')");
    auto no = [&](const std::string& bill) { return text("SELECT bill_no FROM bills WHERE id = '" + bill + "'"); };
    auto total = [&](const std::string& bill) {
        return std::stod(text("SELECT grand_total FROM bills WHERE id = '" + bill + "'"));
    };

    Json r = json1(input("2026-11-01", "2026-11-30"));
    const Json& doc = r.at("json");
    ASSERT_EQ(doc["b2b"].size(), 1u);
    const Json& inv = doc["b2b"][0]["inv"];
    struct Want {
        std::string bill, idt;
        size_t items;
    };
    const Want want[] = {{priced, "02-11-2026", 1}, {emptied, "03-11-2026", 0}, {free_goods, "04-11-2026", 0}};
    ASSERT_EQ(inv.size(), std::size(want)) << inv.dump();
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(inv[i]["inum"], no(want[i].bill)) << i;
        EXPECT_EQ(inv[i]["idt"], want[i].idt) << i;
        EXPECT_EQ(inv[i]["itms"].size(), want[i].items) << i;
        EXPECT_EQ(inv[i]["val"], total(want[i].bill)) << i;
        EXPECT_EQ(inv[i]["pos"], "27") << i;
    }
    EXPECT_EQ(r["summary"]["b2b_invoice_count"], 3);
    EXPECT_TRUE(doc["b2cs"].empty()) << doc["b2cs"].dump();
    EXPECT_EQ(schema_check(doc), 0);
    EXPECT_NE(csv1(input("2026-11-01", "2026-11-30")).find("# B2B invoice count: 3\n"), std::string::npos);
}

// The HSN sums are exact whatever the stored amounts' decimals: a product's
// lines of two decimals and then of three sum to the third decimal before
// the row is rounded once, and lines of three decimals that cancel out
// leave no row.
TEST_F(GstExports, HsnSumsOfMoreThanTwoDecimalsAreExact) {
    std::string two = id(sale("2026-12-02", Json::array({bill_line(p5, 1)})));
    std::string three = id(sale("2026-12-03", Json::array({bill_line(p5, 2)})));
    std::string gone = id(sale("2026-12-03", Json::array({bill_line(p18, 1)})));
    std::string back = id(sale("2026-12-03", Json::array({bill_line(p18, 1)})));
    exec("UPDATE bill_lines SET taxable_amount = '10.25' WHERE bill_id = '" + two + "'");
    exec("UPDATE bill_lines SET taxable_amount = '10.005' WHERE bill_id = '" + three + "'");
    exec("UPDATE bill_lines SET taxable_amount = '0.003', cgst_amount = '0', sgst_amount = '0', line_total = '0', "
         "pack_qty = 1 WHERE bill_id = '" + gone + "'");
    exec("UPDATE bill_lines SET taxable_amount = '-0.003', cgst_amount = '0', sgst_amount = '0', line_total = '0', "
         "pack_qty = -1 WHERE bill_id = '" + back + "'");
    Json hsn = json1(input("2026-12-02", "2026-12-03")).at("json")["hsn"];
    ASSERT_EQ(hsn["hsn_b2c"].size(), 1u) << hsn.dump();
    EXPECT_EQ(hsn["hsn_b2c"][0]["hsn_sc"], "3003");
    EXPECT_EQ(hsn["hsn_b2c"][0]["qty"], 3);
    // 20.255 rounded half to even at the end; each line rounded first would
    // make 20.25.
    EXPECT_EQ(hsn["hsn_b2c"][0]["txval"], 20.26);
    EXPECT_TRUE(hsn["hsn_b2b"].empty());
}

// What the portal now asks for, on a month of its own: the big inter-state
// bill to an unregistered buyer listed invoice-wise (B2CL, not B2CS), the
// HSN summary in two tabs with unit codes and descriptions, the documents
// issued per series, and 3B with nil-rated supplies on 3.1(c) and the
// inter-state supplies to unregistered buyers on 3.2. A number of the old
// long form stays as it is and still exports.
TEST_F(GstExports, PortalTablesOfAMonth) {
    stock(p12, "BIG", 2000, "112");
    exec("UPDATE products SET pack_unit = 'Bottle' WHERE id = '" + p5 + "'");
    exec("UPDATE products SET pack_unit = 'PEN' WHERE id = '" + p0 + "'");
    const Json credit{{"customer_id", registered}, {"payment_mode", "CREDIT"}};
    std::string big = id(sale("2026-11-12", Json::array({bill_line(p12, 1000)}), {{"customer_id", interstate}}));
    std::string small = id(sale("2026-11-13", Json::array({bill_line(p12, 1)}), {{"customer_id", interstate}}));
    std::string b2b = id(sale("2026-11-14", Json::array({bill_line(p5, 2)}), credit));
    std::string nil = id(sale("2026-11-15", Json::array({bill_line(p0, 2)})));
    std::string cancelled = id(sale("2026-11-16", Json::array({bill_line(p12, 1)})));
    ok("cancel_bill", {{"id", cancelled}});
    std::string note = id_of(sales_return(b2b));
    exec("UPDATE bills SET bill_date = '2026-11-18' WHERE id = '" + note + "'");
    std::string old = id(sale("2026-11-17", Json::array({bill_line(p12, 1)}), credit));
    exec("UPDATE bills SET bill_no = 'INV/2026-27/00077' WHERE id = '" + old + "'");
    auto no = [&](const std::string& bill) { return text("SELECT bill_no FROM bills WHERE id = '" + bill + "'"); };
    auto total = [&](const std::string& bill) { return text("SELECT grand_total FROM bills WHERE id = '" + bill + "'"); };
    ASSERT_EQ(no(big).size(), 15u);

    Json in = input("2026-11-01", "2026-11-30", {{"fp", "112026"}});
    Json r = json1(in);
    const Json& doc = r.at("json");
    EXPECT_EQ(std::stod(total(big)), 125440.0);
    EXPECT_EQ(doc["b2cl"].dump(), R"([{"inv":[{"idt":"12-11-2026","inum":")" + no(big) +
                                      R"(","itms":[{"itm_det":{"csamt":0,"iamt":13440.0,"rt":12.0,"txval":112000.0},)"
                                      R"("num":1}],"val":125440.0}],"pos":"29"}])");
    EXPECT_EQ(doc["b2cs"].dump(),
              R"([{"camt":0.0,"csamt":0,"iamt":13.44,"pos":"29","rt":12.0,"samt":0.0,"sply_ty":"INTER","txval":112.0,"typ":"OE"}])");
    EXPECT_EQ(doc["nil"].dump(), R"({"inv":[{"expt_amt":0,"ngsup_amt":0,"nil_amt":500.0,"sply_ty":"INTRAB2C"}]})");
    EXPECT_EQ(doc["hsn"]["hsn_b2b"].dump(),
              R"([{"camt":2.63,"csamt":0,"desc":"ORS sachet","hsn_sc":"3003","iamt":0.0,"num":1,"qty":1.0,"rt":5.0,)"
              R"("samt":2.63,"txval":105.0,"uqc":"BTL","val":110.26},)"
              R"({"camt":6.72,"csamt":0,"desc":"Paracetamol 500 & <Co>","hsn_sc":"3004","iamt":0.0,"num":2,"qty":1.0,)"
              R"("rt":12.0,"samt":6.72,"txval":112.0,"uqc":"NOS","val":125.44}])");
    EXPECT_EQ(doc["hsn"]["hsn_b2c"].dump(),
              R"([{"camt":0.0,"csamt":0,"desc":"Insulin pen","hsn_sc":"3004","iamt":0.0,"num":1,"qty":2.0,"rt":0.0,)"
              R"("samt":0.0,"txval":500.0,"uqc":"OTH","val":500.0},)"
              R"({"camt":0.0,"csamt":0,"desc":"Paracetamol 500 & <Co>","hsn_sc":"3004","iamt":13453.44,"num":2,)"
              R"("qty":1001.0,"rt":12.0,"samt":0.0,"txval":112112.0,"uqc":"NOS","val":125565.44}])");
    // Sale invoices in two series (the old long form apart), credit notes.
    EXPECT_EQ(doc["doc_issue"].dump(),
              R"({"doc_det":[{"doc_num":1,"doc_typ":"Invoices for outward supply","docs":[)"
              R"({"cancel":0,"from":"INV/2026-27/00077","net_issue":1,"num":1,"to":"INV/2026-27/00077","totnum":1},)"
              R"({"cancel":1,"from":")" + no(big) + R"(","net_issue":4,"num":2,"to":")" + no(cancelled) +
                  R"(","totnum":5}]},)"
              R"({"doc_num":5,"doc_typ":"Credit Note","docs":[{"cancel":0,"from":")" + no(note) +
                  R"(","net_issue":1,"num":1,"to":")" + no(note) + R"(","totnum":1}]}]})");
    EXPECT_EQ(doc["version"], kGstr1Version);
    EXPECT_EQ(doc["hash"], "hash");
    EXPECT_EQ(r["summary"].dump(),
              R"({"b2b_invoice_count":2,"b2cs_row_count":1,"hsn_row_count":4,"hsn_b2b_row_count":2,)"
              R"("hsn_b2c_row_count":2,"b2cl_invoice_count":1,"doc_issue_row_count":3,"fp":"112026",)"
              R"("gstin":"27AAAPS1234C1Z5","cdnr_note_count":1,"cdnur_note_count":0})");
    // The old number fails the portal's pattern: the schema says so, and
    // the rest of the document passes it.
    EXPECT_NE(schema_check(doc), 0);
    exec("UPDATE bills SET bill_no = 'INV/26-27/00077' WHERE id = '" + old + "'");
    EXPECT_EQ(schema_check(json1(in).at("json")), 0);
    exec("UPDATE bills SET bill_no = 'INV/2026-27/00077' WHERE id = '" + old + "'");

    std::string csv = csv1(in);
    EXPECT_NE(csv.find("# B2CL (inter-state invoices to unregistered customers above ₹1,00,000)\n"
                       "Bill no,Bill date,POS,Rate %,Taxable,IGST,Invoice value\n" +
                       no(big) + ",12-11-2026,29,12,112000,13440,125440\n# B2CL invoice count: 1\n"),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("# HSN summary - B2B (registered customers)\n"
                       "HSN,Description,UQC,Rate %,Qty,Taxable,CGST,SGST,IGST,Total value\n"
                       "3003,ORS sachet,BTL,5,1,105,2.63,2.63,0,110.26\n"
                       "3004,Paracetamol 500 & <Co>,NOS,12,1,112,6.72,6.72,0,125.44\n\n"
                       "# HSN summary - B2C (unregistered customers)\n"
                       "HSN,Description,UQC,Rate %,Qty,Taxable,CGST,SGST,IGST,Total value\n"
                       "3004,Insulin pen,OTH,0,2,500,0,0,0,500\n"
                       "3004,Paracetamol 500 & <Co>,NOS,12,1001,112112,0,0,13453.44,125565.44\n\n"
                       "# Documents issued\n"
                       "Document type,From,To,Total,Cancelled,Net issued\n"
                       "Invoices for outward supply,INV/2026-27/00077,INV/2026-27/00077,1,0,1\n"
                       "Invoices for outward supply," +
                       no(big) + "," + no(cancelled) + ",5,1,4\nCredit Note," + no(note) + "," + no(note) + ",1,0,1\n"),
              std::string::npos)
        << csv;

    std::string b3 = csv3b(in);
    EXPECT_NE(b3.find("3.1.a,Outward taxable supplies (other than zero rated),112329.00,9.35,9.35,13453.44\n"),
              std::string::npos)
        << b3;
    EXPECT_NE(b3.find("6.1,Net liability (outward − ITC),,"), std::string::npos) << b3;
    EXPECT_NE(b3.find("\n3.1.c,Other outward supplies (nil rated and exempted),500.00,,,\n"
                      "3.2,Inter-state supplies to unregistered persons (place of supply 29),112112.00,,,13453.44\n\n"),
              std::string::npos)
        << b3;
}

// Python's csv module reads the review CSVs back: the bill number with a
// comma is one field and every data row has its header's width.
TEST_F(GstExports, CsvsReadBackAsWritten) {
    month();
    Json in = input("2026-11-01", "2026-11-30");
    std::string path1 = save("gstr1.csv", csv1(in)), path3 = save("gstr3b.csv", csv3b(in));
    auto [status, out] = run(
        "/usr/bin/python3 -c 'import csv, sys\n"
        "for p in sys.argv[1:]:\n"
        "    width = None\n"
        "    for row in csv.reader(open(p, newline=\"\")):\n"
        "        if not row or row[0].startswith(\"#\"): width = None; continue\n"
        "        if width is None: width = len(row); continue\n"
        "        if len(row) != width: print(\"bad width\", row)\n"
        "        if \",\" in row[0]: print(row[0])\n"
        "' " +
        shell_word(path1) + " " + shell_word(path3));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "INV/26,27/1\n");
}

// CSV text fields: quoted when they hold a comma, quote, CR or LF; an
// apostrophe before a leading =, +, -, @, tab or CR; everything else as is.
TEST(GstrCsv, TextFields) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"INV/26-27/00001", "INV/26-27/00001"},
        {"", ""},
        {"INV/26,27/1", "\"INV/26,27/1\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {"+91", "'+91"},
        {"-5", "'-5"},
        {"@cmd", "'@cmd"},
        {"\tlead", "'\tlead"},
        {"\rlead", "\"'\rlead\""},
        {"=1,2", "\"'=1,2\""},
        {"a=b", "a=b"},
        {"27", "27"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_csv_text(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// The HSN summary's description: the product name trimmed, cut after 30
// characters (never inside one: ₹ and Devanagari are three bytes each) and
// trimmed again.
TEST(Gstr1Hsn, DescriptionIsTheNameCutAtThirtyCharacters) {
    std::string devanagari;  // पैरासिटामोल, 11 characters
    for (const char* c : {"प", "ै", "र", "ा", "स", "ि", "ट", "ा", "म", "ो", "ल"}) devanagari += c;
    const std::pair<std::string, std::string> cases[] = {
        {"  Dolo 650  ", "Dolo 650"},
        {std::string(29, 'a') + "₹5", std::string(29, 'a') + "₹"},
        {devanagari + devanagari + devanagari, devanagari + devanagari + devanagari.substr(0, 8 * 3)},
        {std::string(29, 'x') + " tail", std::string(29, 'x')},
        {"\u00a0 " + devanagari + " ₹ 12", devanagari + " ₹ 12"},
        {"", ""},
    };
    for (const auto& [name, desc] : cases) EXPECT_EQ(hsn_description(name), desc) << name;
}

// The number and date forms of the returns.
TEST(GstrForms, NumbersAndDates) {
    struct Amount {
        const char* decimal;
        const char* json;
        const char* csv;
    };
    const Amount amounts[] = {
        {"1180", "1180.0", "1180"},     {"12.5", "12.5", "12.5"},       {"0", "0.0", "0"},
        {"1180.50", "1180.5", "1180.5"}, {"10.005", "10.0", "10"},       {"10.015", "10.02", "10.02"},
        {"-3.10", "-3.1", "-3.1"},      {"1234567.89", "1234567.89", "1234567.89"},
        {"100000000", "100000000.0", "100000000"},
    };
    for (const Amount& a : amounts) {
        double v = decimal_to_f64_2dp(parse_decimal(a.decimal).value());
        EXPECT_EQ(nlohmann::json(v).dump(), a.json) << a.decimal;
        EXPECT_EQ(shortest_number_text(v), a.csv) << a.decimal;
    }
    const std::pair<const char*, const char*> dates[] = {
        {"2024-04-05", "05-04-2024"}, {" 2026-11-30 ", "30-11-2026"}, {"", ""}, {"2024/04/05", "2024/04/05"},
        {"20240405", "20240405"},
    };
    for (const auto& [in, out] : dates) EXPECT_EQ(gstr_date(in), out) << in;
}

// The period and the place of supply: fp from the input or the first date;
// a walk-in's place of supply is the store's state, and a store without one
// is refused rather than filed as "00".
TEST_F(GstExports, PeriodAndPlaceOfSupply) {
    sale("2026-11-07", Json::array({bill_line(p12, 1)}));
    struct Case {
        Json in;
        std::string fp;
    };
    const Case cases[] = {
        {input("2024-04-01", nullptr), "042024"},
        {input("2024-04-01", nullptr, {{"fp", " 032025 "}}), "032025"},
        {input(nullptr, nullptr), ""},
        {input(" ", "", {{"fp", "  "}}), ""},
    };
    for (const Case& c : cases) {
        Json r = json1(c.in);
        EXPECT_EQ(r["json"]["fp"], c.fp) << c.in.dump();
        EXPECT_EQ(r["summary"]["fp"], c.fp);
    }
    Json all = json1(input(nullptr, nullptr));
    EXPECT_EQ(all["json"]["b2cs"][0]["pos"], "27");
    EXPECT_EQ(all["json"]["gt"].dump(), "0.0");

    exec("UPDATE branches SET state_code = NULL");
    const std::string refusal =
        "validation: Place-of-supply state code (2 digits) is missing on the seller branch — set it under Settings → "
        "Store info";
    EXPECT_EQ(fail("export_gstr1_json", {{"input", input(nullptr, nullptr)}}), refusal);
    EXPECT_EQ(fail("export_gstr1_csv", {{"input", input(nullptr, nullptr)}}), refusal);
    // A customer's own state code still serves.
    exec("UPDATE bills SET customer_id = '" + interstate + "'");
    EXPECT_EQ(json1(input(nullptr, nullptr))["json"]["b2cs"][0]["pos"], "29");
}

// Bad input: each refused with its message before anything is read; the
// five-value array and blank dates are good input.
TEST_F(GstExports, BadInputIsRefused) {
    sale("2026-11-07", Json::array({bill_line(p12, 1)}));
    struct Case {
        Json input;
        std::string message;  // empty: accepted
    };

    const Case cases[] = {
        {Json::array({"2026-11-01", "2026-11-30", "112026", 1000, 20.5}), ""},
        {Json::array({nullptr, nullptr, nullptr, nullptr, nullptr}), ""},
        {input(" ", "\t"), ""},
        {Json{{"from_date", "2026-11-01"}, {"other", 1}}, ""},
        {Json::array({"2026-11-01", "2026-11-30", "112026", 1000}),
         "invalid length 4, expected struct GstrExportInput with 5 elements"},
        {Json{{"from_date", 20261101}}, "invalid type: integer `20261101`, expected a string"},
        {Json{{"gt", "1000"}}, "invalid type: string \"1000\", expected f64"},
        {Json{{"fp", 112026}}, "invalid type: integer `112026`, expected a string"},
        {"2026-11", "invalid type: string \"2026-11\", expected struct GstrExportInput"},
        {nullptr, "invalid type: null, expected struct GstrExportInput"},
        {input("2026-11-1", nullptr), "From date must be a date written YYYY-MM-DD"},
        {input(nullptr, "30-11-2026"), "To date must be a date written YYYY-MM-DD"},
    };
    for (const char* command : {"export_gstr1_json", "export_gstr1_csv", "export_gstr3b_csv"}) {
        for (const Case& c : cases) {
            Reply r = call(command, {{"input", c.input}});
            if (c.message.empty()) {
                EXPECT_TRUE(r.ok) << command << " " << c.input.dump() << ": " << r.value.dump();
                continue;
            }
            ASSERT_FALSE(r.ok) << command << " " << c.input.dump();
            std::string got = r.value.is_string() ? r.value.get<std::string>() : r.value.value("message", "");
            EXPECT_NE(got.find(c.message), std::string::npos) << command << ": " << got;
        }
        EXPECT_EQ(fail(command, Json::object()), std::string("decode: invalid args `input` for command `") + command +
                                                     "`: command " + command + " missing required key input");
        // The same key twice, as a transport hands it over.
        Json repeated;
        ASSERT_TRUE(parse_request_json(R"({"input": {"from_date": "2026-11-01", "to_date": "2026-11-30", )"
                                       R"("from_date": "2026-01-01"}})",
                                       repeated));
        EXPECT_EQ(fail(command, repeated), std::string("decode: invalid args `input` for command `") + command +
                                               "`: duplicate field `from_date`");
    }
}

TEST(GstExportsBeforeSetup, Refused) {
    // A store whose setup never ran.
    TempDir fresh;
    SetupOutcome out = setup_app(fresh.str(), Transport::Call);
    ASSERT_TRUE(out.app);
    Ctx ctx = out.app->ctx();
    for (const char* command : {"export_gstr1_json", "export_gstr1_csv", "export_gstr3b_csv", "export_tally_xml"}) {
        Reply r = dispatch(ctx, command, {{"input", Json::object()}});
        ASSERT_FALSE(r.ok) << command;
        EXPECT_EQ(r.value.value("message", ""), "validation: Setup not completed — no branch found") << command;
    }
}

// The Tally XML of the month: well formed for xmllint, every voucher
// balancing to 0.00, one ledger per rate whatever its typing, names escaped
// and a control character dropped; purchases by supplier invoice date.
TEST_F(GstExports, TallyXmlOfTheMonth) {
    month();
    std::string xml = tally(input("2026-11-01", "2026-11-30"))["xml"].get<std::string>();
    std::string path = save("tally.xml", xml);
    EXPECT_EQ(run("xmllint --noout " + shell_word(path) + " 2>&1"), std::make_pair(0, std::string()));
    auto xpath = [&](const std::string& expr) {
        std::string out = run("xmllint --xpath " + shell_word(expr) + " " + shell_word(path) + " 2>&1").second;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    EXPECT_EQ(xpath("count(//VOUCHER)"), "6");
    EXPECT_EQ(xpath("count(//VOUCHER[@VCHTYPE=\"Purchase\"])"), "1");
    for (int v = 1; v <= 6; ++v) {
        std::string sum = xpath("round(sum((//VOUCHER)[" + std::to_string(v) + "]//AMOUNT) * 100)");
        EXPECT_TRUE(sum == "0" || sum == "-0") << "voucher " << v << " sums to " << sum;
    }
    EXPECT_EQ(xpath("count(//LEDGERNAME[.=\"Sales 12.00%\"])"), "0");
    EXPECT_EQ(xpath("string((//VOUCHER)[1]/PARTYLEDGERNAME)"), "Apollo \"Care\" & 'Sons' <Pvt>");
    EXPECT_NE(xml.find("<PARTYLEDGERNAME>Apollo &quot;Care&quot; &amp; &apos;Sons&apos; &lt;Pvt&gt;</PARTYLEDGERNAME>"),
              std::string::npos);
    EXPECT_NE(xml.find("<VOUCHERNUMBER>INV/26,27/1</VOUCHERNUMBER>"), std::string::npos);
    EXPECT_EQ(xml.find("RET/"), std::string::npos);
    EXPECT_EQ(xpath("string((//VOUCHER)[6]/DATE)"), "20261115");

    Json sales_only = tally(input("2026-11-01", "2026-11-30", {{"include_purchases", false}}));
    EXPECT_EQ(sales_only["voucher_count"], 5);
    EXPECT_EQ(sales_only["purchase_count"], 0);
    Json nothing = tally(input("2027-01-01", "2027-01-31", {{"company_name", " A & B "}}));
    EXPECT_EQ(nothing["xml"],
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Import"
              "</TALLYREQUEST><TYPE>Data</TYPE><ID>Vouchers</ID></HEADER><BODY><DESC><STATICVARIABLES>"
              "<SVCURRENTCOMPANY>A &amp; B</SVCURRENTCOMPANY></STATICVARIABLES></DESC><DATA></DATA></BODY></ENVELOPE>");
    EXPECT_EQ(nothing["voucher_count"], 0);
    EXPECT_EQ(fail("export_tally_xml", {{"input", {{"include_sales", false}, {"include_purchases", false}}}}),
              "validation: Choose sales, purchases or both to export");
}

// One voucher, written exactly: signs and flags by voucher type, tax
// entries by state, a zero-taxable rate without its sales entry, a 0 % rate
// with one, round-off both ways.
TEST(TallyVoucher, Entries) {
    auto d = [](const char* t) { return parse_decimal(t).value(); };
    std::map<std::string, RateTotals> rates{{"0", {d("50"), d("0"), d("0"), d("0")}},
                                            {"12", {d("100"), d("6"), d("6"), d("0")}},
                                            {"5", {d("0"), d("0"), d("0"), d("0")}}};
    auto entry = [](const std::string& name, const char* flag, const char* amount) {
        return "<ALLLEDGERENTRIES.LIST><LEDGERNAME>" + name + "</LEDGERNAME><ISDEEMEDPOSITIVE>" + flag +
               "</ISDEEMEDPOSITIVE><AMOUNT>" + amount + "</AMOUNT></ALLLEDGERENTRIES.LIST>";
    };
    std::string sale;
    write_tally_voucher(sale, TallyVoucher{false, "S&1", "2026-11-03", "Walk-in Customer", false, d("161.60"),
                                           d("-0.40"), &rates});
    EXPECT_EQ(sale, "<TALLYMESSAGE><VOUCHER VCHTYPE=\"Sales\" ACTION=\"Create\"><DATE>20261103</DATE>"
                    "<VOUCHERTYPENAME>Sales</VOUCHERTYPENAME><VOUCHERNUMBER>S&amp;1</VOUCHERNUMBER>"
                    "<PARTYLEDGERNAME>Walk-in Customer</PARTYLEDGERNAME>" +
                        entry("Walk-in Customer", "Yes", "-161.60") + entry("Sales 0%", "No", "50.00") +
                        entry("Sales 12%", "No", "100.00") + entry("CGST 6.00%", "No", "6.00") +
                        entry("SGST 6.00%", "No", "6.00") + entry("Round Off", "Yes", "-0.40") +
                        "</VOUCHER></TALLYMESSAGE>");
    std::map<std::string, RateTotals> inter{{"12", {d("100"), d("0"), d("0"), d("12")}},
                                            {"2.5", {d("10"), d("0"), d("0"), d("0.25")}}};
    std::string purchase;
    write_tally_voucher(purchase, TallyVoucher{true, "GRN/1", "2026-11-15", "Mehta", true, d("121.85"), d("-0.40"),
                                               &inter});
    EXPECT_EQ(purchase, "<TALLYMESSAGE><VOUCHER VCHTYPE=\"Purchase\" ACTION=\"Create\"><DATE>20261115</DATE>"
                        "<VOUCHERTYPENAME>Purchase</VOUCHERTYPENAME><VOUCHERNUMBER>GRN/1</VOUCHERNUMBER>"
                        "<PARTYLEDGERNAME>Mehta</PARTYLEDGERNAME>" +
                            entry("Mehta", "No", "121.85") + entry("Purchase 12%", "Yes", "-100.00") +
                            entry("Purchase 2.5%", "Yes", "-10.00") + entry("IGST 12%", "Yes", "-12.00") +
                            entry("IGST 2.5%", "Yes", "-0.25") + entry("Round Off", "No", "0.40") +
                            "</VOUCHER></TALLYMESSAGE>");
}

// Text for XML: the five entities; what XML 1.0 forbids dropped; invalid
// UTF-8 replaced byte by byte; everything else as it came.
TEST(TallyXml, EscapeTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"A & B <C> \"D\" 'E'", "A &amp; B &lt;C&gt; &quot;D&quot; &apos;E&apos;"},
        {"bell\x07 nul" + std::string(1, '\0') + "x", "bell nulx"},
        {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
        {"\x1b[0m", "[0m"},
        {"Café ₹ 😀", "Café ₹ 😀"},
        {"bad\xff", "bad\xEF\xBF\xBD"},
        {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"overlong\xC0\xAF", "overlong\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"nonchar\xEF\xBF\xBE\xEF\xBF\xBF.", "nonchar."},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out) << in;
}

// A year's XML goes to the file the user chose instead of the reply: the
// same bytes as the reply would carry, the counts, the size and the first
// 1,500 characters; the store's own files are refused and left alone.
TEST_F(GstExports, TallyStreamsToTheChosenFile) {
    for (int i = 0; i < 12; ++i) sale("2026-11-0" + std::to_string(1 + i % 9), Json::array({bill_line(p12, 1)}),
                                      {{"customer_id", registered}});
    Json in = input(nullptr, nullptr);
    std::string whole = tally(in)["xml"].get<std::string>();
    std::string target = dir / "tally-year.xml";
    Json r = tally(in, {{"targetPath", target}});
    EXPECT_EQ(read_file(target), whole);
    EXPECT_FALSE(r.contains("xml"));
    EXPECT_EQ(r["bytes"], whole.size());
    EXPECT_EQ(r["sales_count"], 12);
    EXPECT_EQ(r["voucher_count"], 16);  // and the four goods received notes of the stock
    std::string preview = r["preview"].get<std::string>();
    EXPECT_EQ(char_count(preview), 1500u);
    EXPECT_EQ(whole.rfind(preview, 0), 0u);

    std::string db_path = app->db.db_path;
    for (const std::string& own : {db_path, db_path + "-wal"}) {
        std::string message = fail("export_tally_xml", {{"input", in}, {"targetPath", own}});
        EXPECT_EQ(message, "validation: Choose another file: " + own + " belongs to the store's own data");
    }
    std::string missing = dir / "no-such-folder/x.xml";
    EXPECT_EQ(fail("export_tally_xml", {{"input", in}, {"targetPath", missing}}),
              "validation: The folder " + (dir / "no-such-folder") + " does not exist: choose another");
}

// Cents of a written amount.
int64_t cents(const Json& v) { return std::llround(v.get<double>() * 100); }
int64_t cents(const std::string& v) { return std::llround(std::stod(v) * 100); }

// A few hundred random documents over a month and its edges: sales of every
// kind of buyer, rate texts typed two ways, discounts up to 100 %, part
// returns, cancellations, purchase returns and big bills to another state.
// For the taxable value and each tax, b2b + b2cl + b2cs - cdnr - cdnur = hsn_b2b +
// hsn_b2c = 3B 3.1(a) + 3.1(c) = the sum of the month's sale lines less its
// return lines; every Tally voucher balances; and no export
// writes anything.
TEST_F(GstExports, RandomMonthsAgreeAcrossExports) {
    for (const std::string& p : {p12, p5, p0, p18}) stock(p, "BULK-" + p.substr(p.size() - 6), 5000);
    stock(p12, "BULK-BIG", 10000);
    // The purchase returns all draw on batch B12, more than it received.
    allow_negative_stock(true);
    std::string local = customer("Local buyer");
    const std::vector<std::string> buyers = {"", "", registered, registered_no_state, interstate, local};
    const std::vector<std::string> products = {p12, p5, p0, p18};
    std::mt19937 rng(20261112);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto day = [&](int d) { return "2026-11-" + std::string(d < 10 ? "0" : "") + std::to_string(d); };
    std::vector<std::string> sales;
    for (int k = 0; k < 300; ++k) {
        size_t what = pick(20);
        if (what < 14 || sales.empty()) {
            Json lines = Json::array();
            for (size_t n = 1 + pick(3); n > 0; --n) {
                Json extra = Json::object();
                if (pick(4) == 0) extra["gst_rate"] = std::vector<std::string>{"12.00", "5.0", "0.00", "18"}[pick(4)];
                if (pick(5) == 0) extra["discount_pct"] = std::vector<std::string>{"10", "100", "2.5"}[pick(3)];
                lines.push_back(bill_line(products[pick(products.size())], 1 + static_cast<int64_t>(pick(3)), extra));
            }
            // Now and then a big bill to the buyer in another state (B2CL).
            if (k % 40 == 7) lines = Json::array({bill_line(p12, 900 + static_cast<int64_t>(pick(50)))});
            const std::string& buyer = k % 40 == 7 ? interstate : buyers[pick(buyers.size())];
            Json extra = buyer.empty() ? Json::object() : Json{{"customer_id", buyer}, {"payment_mode", "CREDIT"}};
            std::string date = k % 50 == 0 ? (k % 100 == 0 ? "2026-10-31" : "2026-12-01") : day(1 + pick(30));
            sales.push_back(id(sale(date, lines, extra)));
        } else if (what < 17) {
            Reply r = sales_return(sales[pick(sales.size())]);
            if (r.ok) exec("UPDATE bills SET bill_date = '" + day(1 + pick(30)) + "' WHERE id = '" + id(r.value) + "'");
        } else if (what < 19) {
            call("cancel_bill", {{"id", sales[pick(sales.size())]}});
        } else {
            Reply r = purchase_return(day(1 + pick(30)), 1);
            EXPECT_TRUE(r.ok) << r.value.dump();
        }
    }
    ASSERT_GT(count("SELECT COUNT(*) FROM bills WHERE bill_type = 'RETURN'"), 10);
    ASSERT_GT(count("SELECT COUNT(*) FROM bills WHERE status = 'CANCELLED'"), 5);

    const int64_t version = count("PRAGMA data_version");
    const int64_t changes = sqlite3_total_changes(conn());
    Json in = input("2026-11-01", "2026-11-30");
    Json doc = json1(in).at("json");
    std::string csv = csv1(in), summary = csv3b(in);
    std::string xml = tally(input(nullptr, nullptr))["xml"].get<std::string>();
    EXPECT_EQ(count("PRAGMA data_version"), version);
    EXPECT_EQ(sqlite3_total_changes(conn()), changes);

    // The month's sale lines less its return lines, column by column.
    const char* columns[] = {"taxable_amount", "cgst_amount", "sgst_amount", "igst_amount"};
    const char* keys[] = {"txval", "camt", "samt", "iamt"};
    // A row of the 3B summary, split at its commas.
    auto box = [&](const std::string& head) {
        size_t at = summary.find("\n" + head) + 1;
        std::string row = summary.substr(at, summary.find('\n', at) - at);
        std::vector<std::string> fields;
        for (size_t a = 0, b; a <= row.size(); a = b + 1) {
            b = row.find(',', a);
            if (b == std::string::npos) b = row.size();
            fields.push_back(row.substr(a, b - a));
        }
        return fields;
    };
    std::vector<std::string> taxable_box = box("3.1.a,"), nil_box = box("3.1.c,");
    ASSERT_EQ(taxable_box.size(), 6u);
    ASSERT_EQ(nil_box.size(), 6u);
    EXPECT_GT(doc["b2cl"].size(), 0u);
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(keys[c]);
        int64_t own = cents(text(std::string("SELECT dec_sum(CASE WHEN b.bill_type = 'SALE' THEN l.") + columns[c] +
                                 " ELSE dec_sub('0', l." + columns[c] +
                                 ") END) FROM bills b JOIN bill_lines l ON l.bill_id = b.id WHERE b.status = 'POSTED' "
                                 "AND b.deleted_at IS NULL AND l.deleted_at IS NULL AND b.bill_date BETWEEN "
                                 "'2026-11-01' AND '2026-11-30'"));
        auto amount = [&](const Json& obj) { return obj.contains(keys[c]) ? cents(obj[keys[c]]) : 0; };
        int64_t b2b = 0, b2cl = 0, cdnr = 0, cdnur = 0, b2cs = 0, hsn = 0;
        for (const Json& g : doc["b2b"])
            for (const Json& inv : g["inv"])
                for (const Json& it : inv["itms"]) b2b += amount(it["itm_det"]);
        for (const Json& g : doc["b2cl"])
            for (const Json& inv : g["inv"])
                for (const Json& it : inv["itms"]) b2cl += amount(it["itm_det"]);
        for (const Json& g : doc["cdnr"])
            for (const Json& nt : g["nt"])
                for (const Json& it : nt["itms"]) cdnr += amount(it["itm_det"]);
        for (const Json& nt : doc["cdnur"])
            for (const Json& it : nt["itms"]) cdnur += amount(it["itm_det"]);
        for (const Json& r : doc["b2cs"]) b2cs += amount(r);
        int64_t nil = 0;  // nil-rated lines carry a value and no tax
        for (const Json& r : doc["nil"]["inv"]) nil += c == 0 ? cents(r["nil_amt"]) : 0;
        for (const char* tab : {"hsn_b2b", "hsn_b2c"})
            for (const Json& r : doc["hsn"][tab]) hsn += amount(r);
        EXPECT_EQ(b2b + b2cl + b2cs - cdnr - cdnur + nil, own);
        EXPECT_EQ(nil, c == 0 ? cents(nil_box[2]) : 0);
        EXPECT_EQ(hsn, own);
        // 3.1(a) and 3.1(c) together; the nil-rated lines carry no tax.
        EXPECT_EQ(cents(taxable_box[2 + c]) + (c == 0 ? cents(nil_box[2]) : 0), own);
    }
    // The review CSV carries the same HSN taxable value as the JSON, in
    // its two tabs.
    int64_t csv_hsn = 0;
    const std::string header = "HSN,Description,UQC,Rate %,Qty,Taxable,";
    for (size_t at = csv.find(header); at != std::string::npos; at = csv.find(header, at + 1)) {
        for (size_t line = csv.find('\n', at) + 1, eol; (eol = csv.find('\n', line)) != line; line = eol + 1) {
            std::string row = csv.substr(line, eol - line);
            size_t f = 0;
            for (int skip = 0; skip < 5; ++skip) f = row.find(',', f) + 1;
            csv_hsn += cents(row.substr(f, row.find(',', f) - f));
        }
    }
    int64_t json_hsn = 0;
    for (const char* tab : {"hsn_b2b", "hsn_b2c"})
        for (const Json& r : doc["hsn"][tab]) json_hsn += cents(r["txval"]);
    EXPECT_EQ(csv_hsn, json_hsn);
    EXPECT_EQ(schema_check(doc), 0);

    // Every voucher of the whole store balances.
    size_t vouchers = 0;
    for (size_t at = xml.find("<TALLYMESSAGE>"); at != std::string::npos; at = xml.find("<TALLYMESSAGE>", at + 1)) {
        size_t end = xml.find("</TALLYMESSAGE>", at);
        int64_t sum = 0;
        for (size_t a = xml.find("<AMOUNT>", at); a < end; a = xml.find("<AMOUNT>", a + 1))
            sum += cents(xml.substr(a + 8, xml.find("</AMOUNT>", a) - a - 8));
        EXPECT_EQ(sum, 0) << xml.substr(at, end - at);
        ++vouchers;
    }
    EXPECT_EQ(static_cast<int64_t>(vouchers),
              count("SELECT (SELECT COUNT(*) FROM bills WHERE bill_type = 'SALE' AND status = 'POSTED') + (SELECT "
                    "COUNT(*) FROM grns WHERE status = 'POSTED')"));
}

// A return against a B2CL invoice is a credit note to an unregistered buyer
// (cdnur, type B2CL) and leaves B2CS alone; a return against a smaller bill
// to the same buyer still comes off B2CS. Either way the filed figures agree:
// b2b + b2cl + b2cs - cdnr - cdnur + nil = the HSN tabs = 3.1(a) + 3.1(c).
TEST_F(GstExports, ReturnAgainstB2clInvoiceIsAnUnregisteredCreditNote) {
    stock(p12, "BIG", 2000, "112");
    std::string big = id(sale("2026-11-12", Json::array({bill_line(p12, 1000)}), {{"customer_id", interstate}}));
    std::string small = id(sale("2026-11-13", Json::array({bill_line(p12, 2)}), {{"customer_id", interstate}}));
    id(sale("2026-11-14", Json::array({bill_line(p5, 2)}), {{"customer_id", registered}, {"payment_mode", "CREDIT"}}));
    auto field = [&](const std::string& column, const std::string& bill) {
        return text("SELECT " + column + " FROM bills WHERE id = '" + bill + "'");
    };
    Json in = input("2026-11-01", "2026-11-30", {{"fp", "112026"}});
    const std::string b2cs_before = json1(in).at("json")["b2cs"].dump();

    std::string note = id_of(sales_return(big, 10));
    exec("UPDATE bills SET bill_date = '2026-11-20' WHERE id = '" + note + "'");
    ASSERT_EQ(field("is_inter_state", note), "1");
    Json r = json1(in);
    const Json& doc = r.at("json");
    EXPECT_EQ(doc["cdnur"].dump(),
              R"([{"itms":[{"itm_det":{"csamt":0,"iamt":134.4,"rt":12.0,"txval":1120.0},"num":1}],)"
              R"("nt_dt":"20-11-2026","nt_num":")" + field("bill_no", note) +
                  R"(","ntty":"C","pos":"29","typ":"B2CL","val":1254.0}])");
    EXPECT_EQ(doc["b2cs"].dump(), b2cs_before);
    EXPECT_EQ(doc["cdnr"].dump(), "[]");
    EXPECT_EQ(r["summary"]["cdnur_note_count"], 1);
    EXPECT_EQ(schema_check(doc), 0);
    Json broken = doc;
    broken["cdnur"][0].erase("typ");
    EXPECT_NE(schema_check(broken), 0);
    std::string csv = csv1(in);
    EXPECT_NE(csv.find("# CDNUR (credit notes against B2CL invoices)\n"
                       "Note no,Note date,POS,Original bill no,Original bill date,Rate %,Taxable,IGST,Note value\n" +
                       field("bill_no", note) + ",20-11-2026,29," + field("bill_no", big) + ",12-11-2026,12,1120,134.4,1254\n"
                       "# CDNUR note count: 1\n"),
              std::string::npos)
        << csv;

    // The smaller bill's return comes off its B2CS row.
    std::string small_note = id_of(sales_return(small, 1));
    exec("UPDATE bills SET bill_date = '2026-11-21' WHERE id = '" + small_note + "'");
    Json after = json1(in).at("json");
    EXPECT_EQ(after["cdnur"].size(), 1u);
    ASSERT_EQ(after["b2cs"].size(), 1u);
    EXPECT_EQ(after["b2cs"][0]["txval"], 112.0);
    EXPECT_EQ(schema_check(after), 0);
    // A nil-rated sale to the same buyer: on 3.1(c), never on 3.2.
    id(sale("2026-11-22", Json::array({bill_line(p0, 1)}), {{"customer_id", interstate}}));
    after = json1(in).at("json");

    std::string b3 = csv3b(in);
    auto box = [&](const std::string& head, int column) {
        size_t at = b3.find("\n" + head) + 1;
        std::string row = b3.substr(at, b3.find('\n', at) - at);
        size_t f = 0;
        for (int skip = 0; skip < column; ++skip) f = row.find(',', f) + 1;
        return row.substr(f, row.find(',', f) - f);
    };
    const char* keys[] = {"txval", "camt", "samt", "iamt"};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(keys[c]);
        auto amount = [&](const Json& obj) { return obj.contains(keys[c]) ? cents(obj[keys[c]]) : 0; };
        int64_t filed = 0, hsn = 0;
        for (const Json& g : after["b2b"])
            for (const Json& inv : g["inv"])
                for (const Json& it : inv["itms"]) filed += amount(it["itm_det"]);
        for (const Json& g : after["b2cl"])
            for (const Json& inv : g["inv"])
                for (const Json& it : inv["itms"]) filed += amount(it["itm_det"]);
        for (const Json& r : after["b2cs"]) filed += amount(r);
        for (const Json& g : after["cdnr"])
            for (const Json& nt : g["nt"])
                for (const Json& it : nt["itms"]) filed -= amount(it["itm_det"]);
        for (const Json& nt : after["cdnur"])
            for (const Json& it : nt["itms"]) filed -= amount(it["itm_det"]);
        for (const Json& r : after["nil"]["inv"]) filed += c == 0 ? cents(r["nil_amt"]) : 0;
        for (const char* tab : {"hsn_b2b", "hsn_b2c"})
            for (const Json& r : after["hsn"][tab]) hsn += amount(r);
        EXPECT_EQ(filed, hsn);
        EXPECT_EQ(cents(box("3.1.a,", 2 + c)) + (c == 0 ? cents(box("3.1.c,", 2)) : 0), hsn);
    }
    EXPECT_EQ(box("3.1.a,", 2), "111202.00");  // 991 packs at 112 and 2 at 105
    EXPECT_EQ(box("3.1.c,", 2), "250.00");
    // 3.2 nets both returns as 3.1(a) does: 1,002 packs sold to the buyer
    // in state 29 (112,224.00 taxable, 13,466.88 IGST) less the 11 taken
    // back (1,232.00 and 147.84); the nil-rated pen stays out.
    EXPECT_NE(b3.find("\n3.2,Inter-state supplies to unregistered persons (place of supply 29),110992.00,,,13319.04\n"),
              std::string::npos)
        << b3;
}

// Nil-rated lines are reported on their own table, per supply type (between
// states or within, registered or not), sales less returns, and nowhere in
// the rate sections: a mixed invoice lists its taxed items only (its value
// whole), an invoice or a credit note of nil-rated lines alone is not
// listed. The table adds up to 3B's 3.1(c).
TEST_F(GstExports, NilRatedSuppliesOnTheirOwnTable) {
    std::string registered_inter = customer("Mysuru Distributors", "29");
    exec("UPDATE customers SET gstin = '29AABCM1234F1Z5' WHERE id = '" + registered_inter + "'");
    const Json credit{{"customer_id", registered}, {"payment_mode", "CREDIT"}};
    std::string mixed = id(sale("2026-11-03", Json::array({bill_line(p0, 2), bill_line(p12, 1)}), credit));
    sale("2026-11-04", Json::array({bill_line(p0, 1)}), {{"customer_id", registered_inter}, {"payment_mode", "CREDIT"}});
    sale("2026-11-05", Json::array({bill_line(p0, 1)}), {{"customer_id", interstate}});
    std::string walkin = id(sale("2026-11-06", Json::array({bill_line(p0, 3)})));
    id_of(sales_return(mixed));
    id_of(sales_return(walkin));
    exec("UPDATE bills SET bill_date = '2026-11-20' WHERE bill_type = 'RETURN'");

    Json in = input("2026-11-01", "2026-11-30", {{"fp", "112026"}});
    Json doc = json1(in).at("json");
    EXPECT_EQ(doc["nil"].dump(), R"({"inv":[{"expt_amt":0,"ngsup_amt":0,"nil_amt":250.0,"sply_ty":"INTRB2B"},)"
                                 R"({"expt_amt":0,"ngsup_amt":0,"nil_amt":250.0,"sply_ty":"INTRAB2B"},)"
                                 R"({"expt_amt":0,"ngsup_amt":0,"nil_amt":250.0,"sply_ty":"INTRB2C"},)"
                                 R"({"expt_amt":0,"ngsup_amt":0,"nil_amt":500.0,"sply_ty":"INTRAB2C"}]})");
    ASSERT_EQ(doc["b2b"].size(), 1u);
    const Json& inv = doc["b2b"][0]["inv"][0];
    EXPECT_EQ(inv["inum"], text("SELECT bill_no FROM bills WHERE id = '" + mixed + "'"));
    EXPECT_EQ(inv["val"].get<double>(), std::stod(text("SELECT grand_total FROM bills WHERE id = '" + mixed + "'")));
    ASSERT_EQ(inv["itms"].size(), 1u);
    EXPECT_EQ(inv["itms"][0]["itm_det"]["rt"], 12.0);
    for (const char* section : {"b2cl", "b2cs", "cdnr", "cdnur"}) EXPECT_EQ(doc[section].dump(), "[]") << section;
    EXPECT_EQ(schema_check(doc), 0);

    int64_t nil = 0;
    for (const Json& r : doc["nil"]["inv"]) nil += cents(r["nil_amt"]);
    const std::string b3 = csv3b(in);
    EXPECT_NE(b3.find("\n3.1.c,Other outward supplies (nil rated and exempted),1250.00,,,\n"), std::string::npos)
        << b3;
    EXPECT_EQ(nil, 125000);
    const std::string csv = csv1(in);
    EXPECT_NE(csv.find("Supply type,Nil rated,Exempted,Non-GST\nINTRB2B,250,0,0\nINTRAB2B,250,0,0\n"
                       "INTRB2C,250,0,0\nINTRAB2C,500,0,0\n"),
              std::string::npos)
        << csv;
    EXPECT_EQ(csv.find(",0,250,"), std::string::npos) << csv;
}

// A failed query is a failure, never a summary of zeros.
TEST_F(GstExports, FailedQueriesFailTheExport) {
    sale("2026-11-07", Json::array({bill_line(p12, 1)}));
    exec("ALTER TABLE grn_lines RENAME TO grn_lines_away");
    EXPECT_EQ(fail("export_gstr3b_csv", {{"input", input(nullptr, nullptr)}}).rfind("database error: ", 0), 0u);
    EXPECT_EQ(fail("export_tally_xml", {{"input", input(nullptr, nullptr)}}).rfind("database error: ", 0), 0u);
    exec("ALTER TABLE grn_lines_away RENAME TO grn_lines");
    exec("ALTER TABLE bill_lines RENAME TO bill_lines_away");
    for (const char* command : {"export_gstr1_json", "export_gstr1_csv", "export_gstr3b_csv"})
        EXPECT_EQ(fail(command, {{"input", input(nullptr, nullptr)}}).rfind("database error: ", 0), 0u) << command;
    exec("ALTER TABLE bill_lines_away RENAME TO bill_lines");
}

// Every statement the exports run over a bounded period reaches its rows
// through an index: no full scan of bills, lines, notes or returns.
TEST_F(GstExports, StatementsSeekThroughIndexes) {
    month();
    std::set<std::string> statements;
    sqlite3_trace_v2(
        conn(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) {
            if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p)))
                static_cast<std::set<std::string>*>(ctx)->insert(sql);
            return 0;
        },
        &statements);
    Json in = input("2026-11-01", "2026-11-30");
    json1(in);
    csv1(in);
    csv3b(in);
    tally(in);
    sqlite3_trace_v2(conn(), 0, nullptr, nullptr);
    ASSERT_GE(statements.size(), 5u);
    for (const std::string& sql : statements) {
        auto plan = db::query(conn(), "EXPLAIN QUERY PLAN " + sql);
        ASSERT_TRUE(plan.ok()) << sql;
        while (*plan->step()) {
            // The store's one branch row may be read in full.
            std::string step = plan->text(3);
            if (step.rfind("SCAN branches", 0) == 0) continue;
            EXPECT_NE(step.rfind("SCAN ", 0), 0u) << step << "\n" << sql;
        }
    }
}

}  // namespace
}  // namespace tamro::testing
