// The invoice PDF, read back with poppler-utils (pdfinfo, pdffonts,
// pdftotext), and mailed as an attachment to a real mail server.
#include <openssl/evp.h>

#include <cstdio>
#include <regex>

#include "bill_fixture.h"
#include "domain/printing/invoice_pdf.h"
#include "mail_fixture.h"

namespace tamro {
namespace {

using testing::BillStore;
using testing::MailServer;

// Runs a poppler tool over the PDF; its standard output.
std::string poppler(const std::string& tool, const std::string& pdf, const std::string& dir) {
    std::string path = dir + "/in.pdf";
    testing::write_file(path, pdf);
    std::string out;
    std::string to_stdout = tool.rfind("pdftotext", 0) == 0 ? " -" : "";
    FILE* p = popen((tool + " '" + path + "'" + to_stdout + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// Runs of blanks as one, so "Pages:     2" reads "Pages: 2".
std::string squeeze(const std::string& s) { return std::regex_replace(s, std::regex(" +"), " "); }

size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

struct Box {
    double x_min = -1, y_min = -1, x_max = -1, y_max = -1;
};

// Every word of the page's bbox listing equal to `word`, in page order.
std::vector<Box> boxes(const std::string& bbox_html, const std::string& word) {
    std::vector<Box> out;
    std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(bbox_html.begin(), bbox_html.end(), re); it != std::sregex_iterator(); ++it) {
        if ((*it)[5] != word) continue;
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return out;
}

constexpr double kMm = 72.0 / 25.4;

struct InvoiceStore : BillStore {
    // A bill of n lines of one pack each, every line its own product.
    std::string invoice_bill(int n, const Json& extra = Json::object(), const std::string& first_name = "") {
        Json grn = Json::array(), lines = Json::array();
        std::vector<std::string> ids;
        for (int i = 1; i <= n; ++i) {
            std::string name = i == 1 && !first_name.empty() ? first_name : "Medicine " + std::to_string(i);
            std::string p = product(name);
            ids.push_back(p);
            grn.push_back(line(p, "B" + std::to_string(i), 5, "50", "100", "2030-12-31"));
            lines.push_back(bill_line(p, 1));
        }
        static int invoice = 0;
        post(grn_input(supplier_id, "PDF-" + std::to_string(++invoice), grn));
        return bill(lines, extra)["id"];
    }
    std::string pdf(const std::string& id) {
        auto r = render_invoice_pdf(conn(), id);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        return r.ok() ? *r : std::string();
    }
    Json both_blocks() { return {{"customer_name", "आशा शर्मा"}, {"customer_phone", "98450 12345"}, {"doctor_id", doctor("Dr. Rao")}}; }
};

TEST_F(InvoiceStore, OnePageA4WithEmbeddedFontsAndTheBillsTexts) {
    std::string long_name(40, 'L');
    std::string id = invoice_bill(3, both_blocks(), long_name);
    std::string bill_no = get(id)["bill_no"];
    std::string doc = pdf(id);
    ASSERT_EQ(doc.rfind("%PDF-", 0), 0u);

    std::string info = squeeze(poppler("pdfinfo", doc, dir.str()));
    EXPECT_NE(info.find("Title: Invoice " + bill_no), std::string::npos) << info;
    EXPECT_NE(info.find("Pages: 1\n"), std::string::npos) << info;
    EXPECT_NE(info.find("Page size: 595.276 x 841.89 pts (A4)"), std::string::npos) << info;

    std::string fonts = poppler("pdffonts", doc, dir.str());
    EXPECT_NE(fonts.find("NimbusSans-Regular"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("NimbusSans-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("NotoSansDevanagari"), std::string::npos) << fonts;
    // Every font embedded as a subset: the "emb" and "sub" columns say yes.
    std::istringstream rows(fonts);
    std::string row;
    int font_rows = 0;
    while (std::getline(rows, row)) {
        if (row.find('+') == std::string::npos) continue;
        ++font_rows;
        EXPECT_TRUE(std::regex_search(row, std::regex(R"(\byes\s+yes\s+\w+\s+\d+\s+\d+\s*$)"))) << row;
    }
    EXPECT_GE(font_rows, 3);

    std::string text = poppler("pdftotext -layout", doc, dir.str());
    for (const std::string& t : {std::string("TAX INVOICE"), "Bill no.: " + bill_no, std::string("Customer:"),
                                 std::string("Ph: 98450 12345"), std::string("Prescriber:"), std::string("Dr. Rao"),
                                 std::string(31, 'L') + "\u2026", std::string("CGST"), std::string("SGST"),
                                 std::string("Grand total (INR)"), std::string("Payment: CASH"),
                                 std::string("Computer-generated invoice.")})
        EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    EXPECT_EQ(text.find("IGST"), std::string::npos);
    EXPECT_EQ(text.find(std::string(32, 'L')), std::string::npos);
    EXPECT_EQ(text.find("Page 1"), std::string::npos);
    EXPECT_EQ(text.find("SALES RETURN"), std::string::npos);
    EXPECT_EQ(text.find("CANCELLED"), std::string::npos);

    // Right-aligned texts end at their x: the table's "Total" at 195 mm, "Qty" at 145.
    std::string bbox = poppler("pdftotext -bbox", doc, dir.str());
    for (auto [word, x] : {std::pair<const char*, double>{"Total", 195}, {"Qty", 145}, {"GST%", 180}, {"Rate", 165}}) {
        std::vector<Box> b = boxes(bbox, word);
        ASSERT_FALSE(b.empty()) << word;
        EXPECT_NEAR(b.back().x_max / kMm, x, 0.5) << word;
    }
    std::vector<Box> tax = boxes(bbox, "TAX");
    ASSERT_EQ(tax.size(), 1u);
    EXPECT_NEAR(tax[0].x_min / kMm, 160, 0.5);
}

TEST_F(InvoiceStore, CancelledAndReturnBillsSaySoUnderTheTitle) {
    std::string sale = invoice_bill(1);
    std::string cancelled = invoice_bill(1);
    ok("cancel_bill", {{"id", cancelled}});
    std::string ret = invoice_bill(1);
    exec("UPDATE bills SET bill_type = 'RETURN' WHERE id = '" + ret + "'");
    struct Case {
        std::string id;
        std::string word;  // first word of the mark, or empty
    } cases[] = {{sale, ""}, {cancelled, "CANCELLED"}, {ret, "SALES"}};
    for (const Case& c : cases) {
        std::string bbox = poppler("pdftotext -bbox", pdf(c.id), dir.str());
        for (const char* w : {"CANCELLED", "SALES"}) {
            std::vector<Box> b = boxes(bbox, w);
            if (c.word != w) {
                EXPECT_TRUE(b.empty()) << w;
                continue;
            }
            ASSERT_EQ(b.size(), 1u) << w;
            EXPECT_NEAR(b[0].x_min / kMm, 160, 0.5);
            // On the bill number's line.
            std::vector<Box> no = boxes(bbox, "no.:");
            ASSERT_EQ(no.size(), 1u);
            EXPECT_NEAR(b[0].y_max, no[0].y_max, 1.0);
        }
    }
}

TEST_F(InvoiceStore, LongBillsGoOnPagesThatRepeatTheHeader) {
    struct Case {
        int lines;
        bool blocks;
        int pages;
    } cases[] = {{29, true, 1}, {30, true, 2}, {31, false, 1}, {32, false, 2}, {40, true, 2}, {80, true, 3}};
    for (const Case& c : cases) {
        std::string id = invoice_bill(c.lines, c.blocks ? both_blocks() : Json::object());
        std::string doc = pdf(id);
        std::string info = squeeze(poppler("pdfinfo", doc, dir.str()));
        EXPECT_NE(info.find("Pages: " + std::to_string(c.pages) + "\n"), std::string::npos)
            << c.lines << " lines\n" << info;
        std::string text = poppler("pdftotext -layout", doc, dir.str());
        for (int i = 1; i <= c.lines; ++i)
            EXPECT_EQ(count_of(text, "Medicine " + std::to_string(i) + " "), 1u) << c.lines << ": line " << i;
        EXPECT_EQ(count_of(text, "TAX INVOICE"), static_cast<size_t>(c.pages));
        EXPECT_EQ(count_of(text, "Batch"), static_cast<size_t>(c.pages));
        EXPECT_EQ(count_of(text, "Grand total (INR)"), 1u);
        EXPECT_EQ(count_of(text, "Computer-generated invoice."), static_cast<size_t>(c.pages));
        if (c.pages > 1) {
            for (int p = 1; p <= c.pages; ++p)
                EXPECT_EQ(count_of(text, "Page " + std::to_string(p) + " of " + std::to_string(c.pages)), 1u);
            std::string bbox = poppler("pdftotext -bbox", doc, dir.str());
            std::vector<Box> of = boxes(bbox, std::to_string(c.pages));
            ASSERT_FALSE(of.empty());
            EXPECT_NEAR(of.back().x_max / kMm, 195, 0.5);
        }
        // Every word stands above the footer rule (28 mm up), or on the footer's own line.
        std::string bbox = poppler("pdftotext -bbox", doc, dir.str());
        std::regex re(R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*))re");
        for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), re); it != std::sregex_iterator(); ++it) {
            double top = std::stod((*it)[1]) / kMm, bottom = std::stod((*it)[2]) / kMm;
            EXPECT_TRUE(bottom < 297 - 28 || (top > 297 - 28 && bottom < 297 - 20)) << c.lines << ": " << (*it)[3];
        }
    }
}

TEST_F(InvoiceStore, MailedAsTheAttachmentOfOneMessage) {
    std::string id = invoice_bill(2, both_blocks());
    Json input{{"to", "asha@example.in"}, {"subject", "Your bill"}, {"body", "Attached."}};
    EXPECT_EQ(fail("smtp_send_invoice_pdf", {{"billId", "nope"}, {"input", input}}), "not found: Bill nope not found");
    EXPECT_EQ(fail("smtp_send_invoice_pdf", {{"billId", id}, {"input", input}}),
              "validation: Configure SMTP in Settings \u2192 Email first");

    MailServer server("plain");
    ok("smtp_save_config", {{"config", {{"host", "127.0.0.1"}, {"port", server.port}, {"username", ""}, {"password", ""},
                                        {"from_email", "billing@store.example"}, {"tls_mode", "NONE"}, {"verified", false}}}});
    Json blank_subject = input;
    blank_subject["subject"] = " ";
    EXPECT_EQ(ok("smtp_send_invoice_pdf", {{"billId", id}, {"input", blank_subject}}).dump(),
              R"({"recipient":"asha@example.in","subject":" "})");
    std::vector<Json> got = server.messages();
    ASSERT_EQ(got.size(), 1u);
    const Json& m = got[0];
    EXPECT_EQ(m["rcpt_tos"], Json::array({"asha@example.in"}));
    EXPECT_EQ(m["content_type"], "multipart/mixed");
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(m["parts"][1]["content_type"], "application/pdf");
    EXPECT_EQ(m["parts"][1]["disposition"], "attachment");
    EXPECT_EQ(m["parts"][1]["filename"], "invoice-" + id + ".pdf");
    EXPECT_EQ(m["parts"][1]["transfer_encoding"], "base64");
    std::string b64 = m["parts"][1]["payload_b64"];
    std::string bytes(b64.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    bytes.resize(static_cast<size_t>(n) - (b64.size() >= 2 && b64.end()[-2] == '=' ? 2 : b64.back() == '=' ? 1 : 0));
    // The attachment is the invoice the bill draws (the creation time aside).
    std::string drawn = pdf(id);
    EXPECT_EQ(bytes.size(), drawn.size());
    EXPECT_EQ(poppler("pdftotext -layout", bytes, dir.str()), poppler("pdftotext -layout", drawn, dir.str()));
}

}  // namespace
}  // namespace tamro
