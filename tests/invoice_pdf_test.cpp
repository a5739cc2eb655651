// The invoice PDF, read back with poppler-utils (pdfinfo, pdffonts,
// pdftotext), and mailed as an attachment to a real mail server.
#include <openssl/evp.h>

#include <cstdio>
#include <regex>

#include "bill_fixture.h"
#include "domain/printing/invoice_document.h"
#include "domain/printing/invoice_pdf.h"
#include "domain/printing/pdf_canvas.h"
#include "domain/printing/receipt_layout.h"
#include "mail_fixture.h"

namespace tamro {
namespace {

using testing::BillStore;
using testing::MailServer;

// Runs a poppler tool over the PDF; its standard output.
std::string poppler(const std::string& tool, const std::string& pdf, const std::string& dir) {
    // Every call writes the PDF to the same file in `dir`, so each call replaces the one before,
    // and calls must run one after another. The tool's whole output is read back before the next
    // call overwrites the file.
    std::string path = dir + "/in.pdf";
    testing::write_file(path, pdf);
    std::string out;
    // `rfind(..., 0) == 0` tests whether the tool string begins with "pdftotext". Given only an
    // input file, pdftotext writes a text file beside it; the trailing " -" sends the text to
    // standard output instead. pdfinfo and pdffonts print there already, so they get nothing
    // added.
    std::string to_stdout = tool.rfind("pdftotext", 0) == 0 ? " -" : "";
    // The path is single-quoted so a directory with spaces still parses as one argument. stderr is
    // merged into the output, so a tool's error message shows up in the failed expectation.
    FILE* p = popen((tool + " '" + path + "'" + to_stdout + " 2>&1").c_str(), "r");
    // If the pipe cannot be opened, the result is an empty string, and the callers' `find` checks
    // then fail instead of the test crashing.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the tool to exit. Its exit status is not checked; only the captured text is
    // judged.
    pclose(p);
    return out;
}

// Runs of blanks as one, so "Pages:     2" reads "Pages: 2".
std::string squeeze(const std::string& s) { return std::regex_replace(s, std::regex(" +"), " "); }

// Each search restarts one character past the last hit, so overlapping matches count: "aaa" holds
// "aa" twice. Tests use it to check that a header, footer or line name appears exactly once or
// once per page.
size_t count_of(const std::string& hay, const std::string& needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// One word's bounding box as pdftotext -bbox reports it, with y measured down from the page top.
// `boxes` leaves it in points; `all_words` converts to millimetres. -1 marks a box that was never
// filled.
struct Box {
    double x_min = -1, y_min = -1, x_max = -1, y_max = -1;
};

// Every word of the page's bbox listing equal to `word`, in page order.
std::vector<Box> boxes(const std::string& bbox_html, const std::string& word) {
    std::vector<Box> out;
    // Groups 1–4 capture xMin, yMin, xMax and yMax; group 5 captures the word's text, which cannot
    // contain '<'. Any other line of the listing is simply not matched.
    std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(bbox_html.begin(), bbox_html.end(), re); it != std::sregex_iterator(); ++it) {
        // An exact match on the whole word, so "no.:" or "TAX" picks out one word of a longer
        // label, and "Total" does not match "Total:".
        if ((*it)[5] != word) continue;
        // Coordinates stay in points here; callers divide by kMm to compare against millimetre
        // layouts.
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    }
    return out;
}

// Points per millimetre: 72 pt per inch over 25.4 mm per inch, about 2.8346. For example 195 mm is
// about 552.76 pt, and an x_max of 550.5 pt reads as 194.2 mm.
constexpr double kMm = 72.0 / 25.4;

// Adds invoice helpers to the bill fixture: stocking and billing n products in one call, rendering
// the PDF, and a customer-plus-prescriber header set.
struct InvoiceStore : BillStore {
    // A bill of n lines of one pack each, every line its own product.
    std::string invoice_bill(int n, const Json& extra = Json::object(), const std::string& first_name = "") {
        // `grn` collects the stock-receipt lines that make each product sellable; `lines` collects
        // the bill's lines, one pack of each product.
        Json grn = Json::array(), lines = Json::array();
        std::vector<std::string> ids;
        for (int i = 1; i <= n; ++i) {
            // Only the first line can take `first_name`. The rest are "Medicine i", which the
            // paging test finds as "Medicine i " with a trailing space, so "Medicine 1 " never
            // matches inside "Medicine 10".
            std::string name = i == 1 && !first_name.empty() ? first_name : "Medicine " + std::to_string(i);
            std::string p = product(name);
            ids.push_back(p);
            // Each product gets its own batch "B<i>" with 5 packs, more than the single pack its
            // bill line sells.
            grn.push_back(line(p, "B" + std::to_string(i), 5, "50", "100", "2030-12-31"));
            lines.push_back(bill_line(p, 1));
        }
        // The static counter persists across calls and tests in the process, so each stock receipt
        // gets a different number: PDF-1, PDF-2 and so on.
        static int invoice = 0;
        post(grn_input(supplier_id, "PDF-" + std::to_string(++invoice), grn));
        // Returns only the new bill's id; tests read its number or totals back with `get`.
        return bill(lines, extra)["id"];
    }
    std::string pdf(const std::string& id) {
        // On failure the error is reported through the expectation and an empty string is
        // returned. The caller then fails on content checks rather than dereferencing a failed
        // result.
        auto r = render_invoice_pdf(conn(), id);
        EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
        return r.ok() ? *r : std::string();
    }
    // Fills both the customer block and the prescriber block. The Devanagari name makes the
    // renderer embed the Devanagari font that the font check looks for.
    Json both_blocks() { return {{"customer_name", "आशा शर्मा"}, {"customer_phone", "98450 12345"}, {"doctor_id", doctor("Dr. Rao")}}; }
};

TEST_F(InvoiceStore, OnePageA4WithEmbeddedFontsAndTheBillsTexts) {
    // A 40-character unbroken name is wider than the item column, so it must wrap; the 'L' count
    // later proves no character was dropped.
    std::string long_name(40, 'L');
    std::string id = invoice_bill(3, both_blocks(), long_name);
    std::string bill_no = get(id)["bill_no"];
    std::string doc = pdf(id);
    // A PDF file starts with the "%PDF-" header; anything else means the renderer returned
    // something that is not a PDF.
    ASSERT_EQ(doc.rfind("%PDF-", 0), 0u);

    // pdfinfo pads its values into columns; squeezing the blanks lets a single-space expected
    // string match.
    std::string info = squeeze(poppler("pdfinfo", doc, dir.str()));
    EXPECT_NE(info.find("Title: Invoice " + bill_no), std::string::npos) << info;
    EXPECT_NE(info.find("Pages: 1\n"), std::string::npos) << info;
    // A4 is 210 × 297 mm, which is 595.276 × 841.89 pt at 72 pt per inch.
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
        // The row must end with "yes yes", then one word, then two numbers. Those are the emb and
        // sub columns, then the uni column and the object's id and generation.
        EXPECT_TRUE(std::regex_search(row, std::regex(R"(\byes\s+yes\s+\w+\s+\d+\s+\d+\s*$)"))) << row;
    }
    // At least three subset fonts are expected: the two sans weights and the Devanagari face.
    EXPECT_GE(font_rows, 3);

    std::string text = poppler("pdftotext -layout", doc, dir.str());
    for (const std::string& t : {std::string("TAX INVOICE"), "Bill no.: " + bill_no, std::string("Customer:"),
                                 std::string("Ph: 98450 12345"), std::string("Prescriber:"), std::string("Dr. Rao"),
                                 std::string("CGST"), std::string("SGST"), std::string("HSN"), std::string("3004"),
                                 std::string("Grand total (INR)"), std::string("Payment: CASH"),
                                 std::string("Computer-generated invoice.")})
        EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
    // This bill carries no buyer GSTIN or state, so it is taxed as intra-state: CGST and SGST
    // appear and IGST must not.
    EXPECT_EQ(text.find("IGST"), std::string::npos);
    // A long name wraps in its column, never cut.
    EXPECT_EQ(count_of(text, "L"), 40u) << text;
    // No ellipsis may appear, because a name cut to fit would end with one.
    EXPECT_EQ(text.find("\u2026"), std::string::npos);
    // A one-page invoice prints no page counter, so no "Page 1" either.
    EXPECT_EQ(text.find("Page 1"), std::string::npos);
    EXPECT_EQ(text.find("SALES RETURN"), std::string::npos);
    EXPECT_EQ(text.find("CANCELLED"), std::string::npos);

    // Right-aligned texts end at their column's edge: the table's "Total" at 195 mm, "Qty" at 113.
    std::string bbox = poppler("pdftotext -bbox", doc, dir.str());
    // Each pair is a word and its expected right edge in mm. The last match in page order is used,
    // and its x_max is converted from points, with 0.6 mm of slack. "INVOICE" ends at the 195 mm
    // right margin.
    for (auto [word, x] : {std::pair<const char*, double>{"Total", 194.2}, {"Qty", 112.2}, {"GST%", 153.2},
                           {"Rate", 127.2}, {"INVOICE", 195}}) {
        std::vector<Box> b = boxes(bbox, word);
        ASSERT_FALSE(b.empty()) << word;
        EXPECT_NEAR(b.back().x_max / kMm, x, 0.6) << word;
    }
}

TEST_F(InvoiceStore, CancelledBillsSaySoUnderTheTitle) {
    std::string sale = invoice_bill(1);
    std::string cancelled = invoice_bill(1);
    // Cancelling is expected to succeed; the second bill is then rendered in its cancelled state.
    ok("cancel_bill", {{"id", cancelled}});
    struct Case {
        std::string id;
        std::string word;  // first word of the mark, or empty
    } cases[] = {{sale, ""}, {cancelled, "CANCELLED"}};
    for (const Case& c : cases) {
        std::string bbox = poppler("pdftotext -bbox", pdf(c.id), dir.str());
        // Both PDFs are searched for the mark: the live sale must have none, the cancelled bill
        // exactly one.
        std::vector<Box> b = boxes(bbox, "CANCELLED");
        if (c.word.empty()) {
            EXPECT_TRUE(b.empty());
            continue;
        }
        ASSERT_EQ(b.size(), 1u);
        // Under the title, above the bill number, in the title's column.
        std::vector<Box> no = boxes(bbox, "no.:"), title = boxes(bbox, "TAX");
        ASSERT_EQ(no.size(), 1u);
        ASSERT_EQ(title.size(), 1u);
        // Beyond 130 mm from the left edge puts the mark in the right-hand title column.
        EXPECT_GT(b[0].x_min / kMm, 130);
        // y grows downward, so the mark's top must lie at or below the title's bottom. The 0.5 pt
        // slack lets the two boxes touch.
        EXPECT_GT(b[0].y_min, title[0].y_max - 0.5);
        // Likewise the mark's bottom must sit at or above the top of the bill-number line.
        EXPECT_LT(b[0].y_max, no[0].y_min + 0.5);
    }
}

// A sales return is a credit note against its sale bill: headed so, citing
// the sale's number and date, its money refunded or credited to the
// customer; none of a tax invoice's own wording.
TEST_F(InvoiceStore, ASalesReturnIsACreditNoteAgainstItsSaleBill) {
    // A long Schedule H1 name makes the "[Sch H1]" mark follow a name that wraps in the item
    // column.
    std::string h1 = product(ProductSpec{"Alprazolam 0.5 mg Tablet Strip of Fifteen Tablets", 1, "12", "H1"});
    stock(h1, "AL1", 20);
    std::string plain = product("Cetirizine 10");
    stock(plain, "CT1", 20);
    std::string buyer = customer("Meera Iyer", "27", "9876543210");
    std::string dr = doctor("Dr. Rao");
    // Each call makes a new sale and returns it with its sales return. The case's payment fields
    // are merged over the shared customer and prescription fields.
    auto sale_and_return = [&](const Json& payment) {
        Json extra{{"customer_id", buyer}, {"customer_name", "Meera Iyer"}, {"doctor_id", dr}, {"prescription_no", "RX-1"},
                   {"prescription_date", "2026-03-30"}, {"patient_name", "Meera Iyer"}};
        // Later keys overwrite earlier ones, so a case could also replace any of the shared
        // fields.
        for (auto it = payment.begin(); it != payment.end(); ++it) extra[it.key()] = it.value();
        Json sale = bill(Json::array({bill_line(h1, 4, {{"pack_rate", "800"}}), bill_line(plain, 4, {{"pack_rate", "100"}})}),
                         extra);
        // The stored bill's line ids are what the return refers to through original_line_id.
        Json lines = get(sale["id"])["lines"];
        // Returns 2 of the 4 packs of the H1 product and all 4 of the plain one: one partial line,
        // one full.
        Json r = ok("create_sales_return", {{"input", {{"original_bill_id", sale["id"]},
                                                      {"lines", Json::array({{{"original_line_id", lines[0]["id"]}, {"return_pack_qty", 2}},
                                                                             {{"original_line_id", lines[1]["id"]}, {"return_pack_qty", 4}}})}}}});
        return std::make_pair(sale, r);
    };
    struct Case {
        Json payment;
        // `{}` marks where the return's grand total goes, for example "Refunded to the customer:
        // INR 1,234.00 (CASH)" once the total is filled in.
        std::vector<std::string> money;  // with the return's grand total in place of {}
    } cases[] = {
        {{{"payment_mode", "CASH"}}, {"Refunded to the customer: INR {} (CASH)"}},
        {{{"payment_mode", "UPI"}}, {"Refunded to the customer: INR {} (UPI)"}},
        {{{"payment_mode", "CREDIT"}}, {"Credited to the customer's account: INR {}"}},
    };
    for (const Case& c : cases) {
        auto [sale, r] = sale_and_return(c.payment);
        // receipt_money formats the stored grand total as printed documents show it, so the
        // expected sentence uses the PDF's own number format.
        std::string total = receipt_money(r["grand_total"].get<std::string>());
        // Every run of whitespace, and each UTF-8 no-break space (bytes C2 A0), becomes one plain
        // space. A phrase split across lines, or joined with no-break spaces, then still matches
        // as one string.
        std::string t = std::regex_replace(poppler("pdftotext -raw", pdf(r["id"]), dir.str()), std::regex("\\s+|\xC2\xA0"), " ");
        std::vector<std::string> want = {"CREDIT NOTE", "Credit note no.: " + r["bill_no"].get<std::string>(),
                                         "Against invoice " + sale["bill_no"].get<std::string>() + " dated " +
                                             sale["bill_date"].get<std::string>(),
                                         "[Sch H1]", "Computer-generated credit note."};
        // `m` is a copy, so replacing its `{}` with the total leaves the case's template intact.
        for (std::string m : c.money) want.push_back(m.replace(m.find("{}"), 2, total));
        for (const std::string& w : want) EXPECT_NE(t.find(w), std::string::npos) << w << "\n" << t;
        // None of a tax invoice's wording or a sale's payment line may appear on a credit note.
        for (const char* no : {"TAX INVOICE", "SALES RETURN", "Received", "Reverse charge", "Payment:", "Bill no.:"})
            EXPECT_EQ(t.find(no), std::string::npos) << no << "\n" << t;
    }
    // The schedule's mark stays on one row of the item column.
    std::string bbox = poppler("pdftotext -bbox", pdf(sale_and_return({{"payment_mode", "CASH"}}).second["id"]), dir.str());
    std::vector<Box> sch = boxes(bbox, "[Sch"), h = boxes(bbox, "H1]");
    ASSERT_EQ(sch.size(), 1u);
    ASSERT_EQ(h.size(), 1u);
    // Tops within 0.5 pt of each other mean "[Sch" and "H1]" sit on the same text row, not split
    // across a wrap.
    EXPECT_NEAR(sch[0].y_min, h[0].y_min, 0.5);
}

TEST_F(InvoiceStore, LongBillsGoOnPagesThatRepeatTheHeader) {
    struct Case {
        int lines;
        bool blocks;
        int max_pages;
    } cases[] = {{20, true, 1}, {38, true, 2}, {40, false, 2}, {80, true, 3}, {150, true, 5}};
    for (const Case& c : cases) {
        std::string id = invoice_bill(c.lines, c.blocks ? both_blocks() : Json::object());
        std::string doc = pdf(id);
        std::string info = squeeze(poppler("pdfinfo", doc, dir.str()));
        std::smatch m;
        // The page count comes from pdfinfo; every per-page count below is checked against it.
        ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages: (\\d+)\n"))) << info;
        int pages = std::stoi(m[1]);
        EXPECT_LE(pages, c.max_pages) << c.lines << " lines";
        std::string text = poppler("pdftotext -layout", doc, dir.str());
        for (int i = 1; i <= c.lines; ++i)
            EXPECT_EQ(count_of(text, "Medicine " + std::to_string(i) + " "), 1u) << c.lines << ": line " << i;
        // The title, the "Batch" column head and the footer repeat on every page; the grand total
        // appears only once.
        EXPECT_EQ(count_of(text, "TAX INVOICE"), static_cast<size_t>(pages));
        EXPECT_EQ(count_of(text, "Batch"), static_cast<size_t>(pages));
        EXPECT_EQ(count_of(text, "Grand total (INR)"), 1u);
        EXPECT_EQ(count_of(text, "Computer-generated invoice."), static_cast<size_t>(pages));
        // Every page's table has rows: the totals' page too.
        for (int p = 1; p <= pages; ++p) {
            std::string page = poppler("pdftotext -layout -f " + std::to_string(p) + " -l " + std::to_string(p), doc,
                                       dir.str());
            EXPECT_NE(page.find("Medicine "), std::string::npos) << c.lines << " lines, page " << p << "\n" << page;
        }
        if (pages > 1) {
            for (int p = 1; p <= pages; ++p)
                EXPECT_EQ(count_of(text, "Page " + std::to_string(p) + " of " + std::to_string(pages)), 1u);
            std::string bbox = poppler("pdftotext -bbox", doc, dir.str());
            // The last word equal to the page count, in page order, is taken as the final number
            // of the last page's "Page N of N" footer, which ends at the 195 mm margin.
            std::vector<Box> of = boxes(bbox, std::to_string(pages));
            ASSERT_FALSE(of.empty());
            EXPECT_NEAR(of.back().x_max / kMm, 195, 0.5);
        } else {
            EXPECT_EQ(text.find("Page 1"), std::string::npos);
        }
        // Every word stands above the footer rule (28 mm up), or on the footer's own line.
        std::string bbox = poppler("pdftotext -bbox", doc, dir.str());
        // Captures only each word's top, bottom and text; x is not needed for this check.
        std::regex re(R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="([\d.]+)">([^<]*))re");
        for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), re); it != std::sregex_iterator(); ++it) {
            double top = std::stod((*it)[1]) / kMm, bottom = std::stod((*it)[2]) / kMm;
            // The page is 297 mm tall and the footer rule sits 28 mm up, at 269 mm. A word must
            // end above 269 mm, or lie wholly between 269 and 277 mm: a word spanning 270–273 mm
            // passes, one spanning 265–271 mm fails.
            EXPECT_TRUE(bottom < 297 - 28 || (top > 297 - 28 && bottom < 297 - 20)) << c.lines << ": " << (*it)[3];
        }
    }
}

// The words of every page with their boxes (mm from the top left).
struct Word {
    int page;
    Box box;
    std::string text;
};
// Returns every word with its page number and its box in millimetres from the top left, in the
// order of the listing.
std::vector<Word> all_words(const std::string& bbox_html) {
    std::vector<Word> out;
    int page = 0;
    // The alternation matches either a page opening or a word. A page opening captures no groups.
    std::regex re(R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(bbox_html.begin(), bbox_html.end(), re); it != std::sregex_iterator(); ++it) {
        // An unmatched group 1 means the "<page " branch matched, so the counter advances and the
        // first page's words get page 1.
        if ((*it)[1].matched == false) {
            ++page;
            continue;
        }
        out.push_back({page,
                       {std::stod((*it)[1]) / kMm, std::stod((*it)[2]) / kMm, std::stod((*it)[3]) / kMm,
                        std::stod((*it)[4]) / kMm},
                       (*it)[5]});
    }
    return out;
}

// Long names, addresses and figures wrap or shrink inside their boxes: no
// two words of a page overlap, and none runs past the margins.
TEST_F(InvoiceStore, NoTextRunsOverAnotherOrOffThePage) {
    // Overlong store details, several separated phone numbers and licence numbers force the header
    // block to wrap.
    exec("UPDATE branches SET name = 'Shri Venkateshwara Pharmaceutical Distributors and Retail Chemists Private "
         "Limited', address = 'Plot 17-B, Second Floor, Sai Krupa Commercial Complex, Near Old Bus Stand, Opposite "
         "State Bank of India, Sadashiv Peth, Pune 411030', phone = '020-24456789 / 9822012345', gstin = "
         "'27AAACV1234M1Z9', state_code = '27', drug_license_no = 'MH-PUNE-20B-123456 / 21B-123457'");
    std::string cust = customer("Venkata Subramanian Ramaswamy Iyengar Krishnamurthy Enterprises Private Limited", "29",
                                "+91 98450 12345");
    exec("UPDATE customers SET gstin = '29AABCV9876K1Z3', address = 'No. 221, 14th Cross, 3rd Main, "
         "Malleshwaram West, Bengaluru 560003' WHERE id = '" + cust + "'");
    std::string dr = doctor("Dr. Subrahmanyam Chandrasekharan Venkataraghavan MBBS MD (General Medicine)");
    Json extra{{"customer_id", cust},
               {"customer_name", "Venkata Subramanian Ramaswamy Iyengar Krishnamurthy Enterprises Private Limited"},
               {"customer_phone", "+91 98450 12345"},
               {"doctor_id", dr},
               {"prescription_no", "RX/2026/PUNE/0000091"},
               {"patient_name", "Shrimati Annapurna Venkatalakshmi Ramaswamy"}};
    // 45 lines plus an oversized first name push the bill across more than one page.
    std::string id = invoice_bill(45, extra, "Pneumonoultramicroscopicsilicovolcanoconiosis Relief Syrup 100 ml");
    exec("UPDATE bill_lines SET batch_no = 'BATCH-2026-PUNE-000012345', pack_rate = '123456.75', line_total = "
         "'98765432.10', taxable_amount = '88183421.52' WHERE bill_id = '" + id + "' AND line_no = 2");
    std::string doc = pdf(id);
    std::vector<Word> words = all_words(poppler("pdftotext -bbox", doc, dir.str()));
    // Over 300 words guards against the overlap check passing on a nearly empty listing.
    ASSERT_GT(words.size(), 300u);
    for (size_t i = 0; i < words.size(); ++i) {
        const Word& a = words[i];
        // The text area runs from 15 to 195 mm, with 0.3 mm of slack for rounding in the reported
        // boxes.
        EXPECT_GE(a.box.x_min, 15 - 0.3) << a.text;
        EXPECT_LE(a.box.x_max, 195 + 0.3) << a.text;
        // Words come in page order, so the inner loop stops at the first word of another page and
        // only same-page pairs are compared.
        for (size_t j = i + 1; j < words.size() && words[j].page == a.page; ++j) {
            const Word& b = words[j];
            // Boxes that share more than a sliver in both directions overlap.
            double w = std::min(a.box.x_max, b.box.x_max) - std::max(a.box.x_min, b.box.x_min);
            double h = std::min(a.box.y_max, b.box.y_max) - std::max(a.box.y_min, b.box.y_min);
            EXPECT_FALSE(w > 0.2 && h > 0.5) << "\"" << a.text << "\" over \"" << b.text << "\" on page " << a.page;
        }
    }
    std::string text = poppler("pdftotext -raw", doc, dir.str());
    // The tail words of each wrapped field must still be present. The amounts use Indian digit
    // grouping: 98765432.10 prints as 9,87,65,432.10.
    for (const char* t : {"Limited", "Retail", "Chemists", "Sadashiv", "411030", "9822012345", "Malleshwaram",
                          "(General", "Medicine)", "0000091", "Ramaswamy", "9,87,65,432.10", "1,23,456.75"})
        EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
}

// What a GST tax invoice must carry, read back from the PDF's text.
TEST_F(InvoiceStore, CarriesTheParticularsOfATaxInvoice) {
    exec("UPDATE branches SET address = 'Station Road, Nashik 422001', gstin = '27ABCDE1234F1Z5', state_code = '27', "
         "drug_license_no = 'MH-NSK-20B-1234'");
    std::string flat_text;
    // Stores the flattened text in `flat_text` and returns it, so `t` is reused for each bill in
    // turn.
    auto read = [&](const std::string& id) {
        std::string t = poppler("pdftotext -raw", pdf(id), dir.str());
        flat_text = std::regex_replace(t, std::regex("\\s+"), " ");
        return flat_text;
    };
    // Particulars expected on every bill that follows, whoever the buyer is.
    const std::vector<std::string> supplier = {"Sharma Medicals", "Station Road, Nashik 422001",
                                               "GSTIN: 27ABCDE1234F1Z5", "State: Maharashtra (27)",
                                               "D.L. No.: MH-NSK-20B-1234", "TAX INVOICE", "HSN", "Taxable", "GST%"};

    // B2B to a registered buyer in Karnataka: IGST, the buyer's GSTIN and state, place of supply.
    std::string buyer = customer("Karnataka Hospital Supplies", "29", "080-4455");
    exec("UPDATE customers SET gstin = '29AAACK1234L1Z2', address = 'MG Road, Bengaluru 560001' WHERE id = '" + buyer +
         "'");
    std::string b2b = invoice_bill(2, {{"customer_id", buyer}, {"customer_name", "Karnataka Hospital Supplies"}});
    Json stored = get(b2b);
    // The stored inter-state flag is checked first, so a wrong IGST line in the PDF is not
    // mistaken for a wrong tax calculation.
    ASSERT_EQ(stored["is_inter_state"], true);
    std::string t = read(b2b);
    for (const std::string& want : supplier) EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    for (const std::string& want :
         {std::string("Customer: Karnataka Hospital Supplies"), std::string("MG Road, Bengaluru 560001"),
          std::string("GSTIN: 29AAACK1234L1Z2"), std::string("Place of supply: Karnataka (29)"),
          std::string("Bill no.: ") + stored["bill_no"].get<std::string>(), std::string("3004"), std::string("IGST"),
          std::string("Amount in words: Rupees ")})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    // An inter-state bill carries IGST only, never the CGST/SGST split.
    EXPECT_EQ(t.find("CGST"), std::string::npos);

    // A walk-in bill: no buyer GSTIN; CGST and SGST; the store's state as place of supply.
    std::string walk_in = invoice_bill(1);
    t = read(walk_in);
    for (const std::string& want : supplier) EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    for (const char* want : {"Customer: Walk-in", "Place of supply: Maharashtra (27)", "CGST", "SGST"})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
    EXPECT_EQ(t.find("IGST"), std::string::npos);
    // A walk-in bill shows only the store's GSTIN, so the label appears exactly once.
    EXPECT_EQ(count_of(t, "GSTIN:"), 1u) << t;
    std::string total = get(walk_in)["grand_total"];
    // The printed amount in words must equal rupees_in_words of the stored grand total, binding
    // the PDF to the same conversion.
    EXPECT_EQ(t.find("Amount in words: " + rupees_in_words(total)) != std::string::npos, true) << total << "\n" << t;

    // A Schedule H bill: the doctor, the prescription and the patient.
    std::string h = product(ProductSpec{"Azithromycin 500", 1, "12", "H"});
    stock(h, "AZ1", 5);
    // doctor() creates the doctor. The registration number is then set directly, and the id is
    // read back by name.
    exec("UPDATE doctors SET registration_no = 'MMC-55123' WHERE id = '" + doctor("Dr. Anita Deshpande") + "'");
    std::string dr = text("SELECT id FROM doctors WHERE name = 'Dr. Anita Deshpande'");
    std::string rx = bill(Json::array({bill_line(h, 1)}), {{"doctor_id", dr}, {"prescription_no", "RX-2026-0091"},
                                                             {"prescription_date", "2026-03-30"},
                                                             {"patient_name", "Aarav Iyer"},
                                                             {"patient_address", "12 Gangapur Road, Nashik"}})["id"];
    t = read(rx);
    // The prescriber with registration number, the prescription's number and date, the patient and
    // the Schedule H note must all appear.
    for (const char* want : {"Prescriber: Dr. Anita Deshpande (Reg. no. MMC-55123)", "Rx no.: RX-2026-0091",
                             "dated 2026-03-30", "Patient: Aarav Iyer", "12 Gangapur Road, Nashik", "[Sch H]",
                             "Schedule H/H1 medicines dispensed against the prescription named above."})
        EXPECT_NE(t.find(want), std::string::npos) << want << "\n" << t;
}

TEST(InvoiceWords, RupeesInIndianWords) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "Rupees Zero Only"},
        {"7.00", "Rupees Seven Only"},
        {"1906508", "Rupees Nineteen Lakh Six Thousand Five Hundred Eight Only"},
        {"120.50", "Rupees One Hundred Twenty and Fifty Paise Only"},
        {"12345678.05", "Rupees One Crore Twenty Three Lakh Forty Five Thousand Six Hundred Seventy Eight and Five "
                        "Paise Only"},
        {"1000000000", "Rupees One Hundred Crore Only"},
        {"99.995", "Rupees One Hundred Only"},
        {"", ""},
        {"12a", ""},
    };
    for (auto [in, want] : cases) EXPECT_EQ(rupees_in_words(in), want) << in;
    // A '/' in a bill number becomes '-', so the name is safe as a file name and the result
    // matches a number already written with hyphens.
    EXPECT_EQ(invoice_file_name("INV/26-27/00001"), "Invoice-INV-26-27-00001.pdf");
    EXPECT_EQ(invoice_file_name("INV-26-27-00001"), "Invoice-INV-26-27-00001.pdf");
    // Each disallowed byte becomes '-'. The two UTF-8 bytes of é give "--", the space gives "-",
    // and '/' and each quote give one '-' each: "R--t-1--x-".
    EXPECT_EQ(invoice_file_name("R\u00e9t 1/\"x\""), "Invoice-R--t-1--x-.pdf");
}

// A canvas keeps each text's layout for the rest of the document: the same
// text measured or drawn in another font, size, box or alignment must still
// get its own answer, the one a fresh canvas gives.
TEST(PdfCanvas, KeptLayoutsAnswerForTheirOwnFontBoxAndAlignment) {
    const std::string text = "Paracetamol 650 mg strip of fifteen";
    struct Case {
        PdfFont font;
        // A negative width asks for the single-line width; otherwise the height of the text
        // wrapped to that width is the answer.
        double width;  // < 0: one line (its width is the answer), else the wrapped height
    };
    // Cases differ in just one of boldness, size or width, including the near-equal widths 20 and
    // 20.5, so a kept layout looked up by too few of these gives a wrong answer.
    const Case cases[] = {{{false, 8}, 20}, {{false, 8}, 200}, {{true, 8}, 20},  {{false, 6}, 20},
                          {{false, 8}, -1}, {{true, 8}, -1},   {{false, 6}, -1}, {{false, 8}, 20.5}};
    auto answer = [&](PdfCanvas& c, const Case& k) {
        return k.width < 0 ? pdf_text_width(c, text, k.font) : pdf_block_height(c, k.width, text, k.font);
    };
    auto shared = pdf_open(210, 297, "t");
    ASSERT_TRUE(shared.ok());
    // Warming the shared canvas with every case first means each later query can find a kept
    // layout made for a different font, size or width.
    for (const Case& k : cases) answer(*shared, k);  // every layout made once before
    for (const Case& k : cases) {
        auto fresh = pdf_open(210, 297, "t");
        ASSERT_TRUE(fresh.ok());
        // Exact equality: a reused layout must give the same number, not merely a close one.
        EXPECT_DOUBLE_EQ(answer(*shared, k), answer(*fresh, k)) << k.font.bold << " " << k.font.size_pt << " " << k.width;
    }
    // Wrapped to a narrow box the text is taller than on one line; shrunk to fit
    // a narrow line it is no taller than one line.
    EXPECT_GT(pdf_block_height(*shared, 20, text, {false, 8}), pdf_block_height(*shared, 200, text, {false, 8}));
    EXPECT_LE(pdf_fit_line(*shared, 15, 200, 60, text, {false, 8}), pdf_block_height(*shared, 200, text, {false, 8}));

    // The same text left- and right-aligned in the same box, then again on
    // the next page: each stands where its alignment puts it.
    auto c = pdf_open(210, 297, "t");
    ASSERT_TRUE(c.ok());
    // The second page is drawn after pdf_new_page, so kept layouts must keep placing text
    // correctly once a page has passed.
    for (int page = 0; page < 2; ++page) {
        if (page) pdf_new_page(*c);
        // Both blocks start at x = 15 mm in a 100 mm box; left-aligned text starts at 15 mm,
        // right-aligned text ends at 115 mm.
        pdf_block(*c, 15, 250, 100, "ALIGNED", {false, 10}, PdfAlign::Left);
        pdf_block(*c, 15, 200, 100, "ALIGNED", {false, 10}, PdfAlign::Right);
    }
    auto doc = pdf_finish(*c);
    ASSERT_TRUE(doc.ok());
    testing::TempDir dir;
    std::vector<Box> b = boxes(poppler("pdftotext -bbox", *doc, dir.str()), "ALIGNED");
    // Four words are expected: a left- and a right-aligned one on each of the two pages.
    ASSERT_EQ(b.size(), 4u);
    // The listing order is expected to give the left-aligned word, then the right-aligned one, on
    // each page, so each even index is left and the next is right.
    for (size_t i = 0; i < 4; i += 2) {
        EXPECT_NEAR(b[i].x_min / kMm, 15, 0.5);
        EXPECT_NEAR(b[i + 1].x_max / kMm, 115, 0.5);
    }
}

// The cases the screen's tax invoice answers too (ui invoiceDocument.test.ts).
TEST(InvoiceWords, SharedCasesWithTheScreensInvoice) {
    // Each rupees case is [amount, expected words]; each state case is [code, name or null].
    Json cases = Json::parse(testing::read_file(std::string(TAMRO_SOURCE_DIR) + "/tests/fixtures/invoice_particulars.json"));
    ASSERT_GT(cases["rupees_in_words"].size(), 10u);
    for (const Json& c : cases["rupees_in_words"]) EXPECT_EQ(rupees_in_words(c[0].get<std::string>()), c[1]) << c[0];
    for (const Json& c : cases["state_names"]) {
        std::optional<std::string> name = gst_state_name(c[0].get<std::string>());
        // A null expected name means the code must map to no state.
        if (c[1].is_null()) EXPECT_FALSE(name) << c[0];
        else EXPECT_EQ(name.value_or("(none)"), c[1]) << c[0];
    }
}

TEST_F(InvoiceStore, MailedAsTheAttachmentOfOneMessage) {
    std::string id = invoice_bill(2, both_blocks());
    Json input{{"to", "asha@example.in"}, {"subject", "Your bill"}, {"body", "Attached."}};
    // An unknown bill fails as not found, and an existing bill fails validation until SMTP is
    // configured.
    EXPECT_EQ(fail("smtp_send_invoice_pdf", {{"billId", "nope"}, {"input", input}}), "not found: Bill nope not found");
    EXPECT_EQ(fail("smtp_send_invoice_pdf", {{"billId", id}, {"input", input}}),
              "validation: Configure SMTP in Settings \u2192 Email first");

    MailServer server("plain");
    // Plain SMTP with no TLS and empty credentials, pointed at the local test server's port.
    ok("smtp_save_config", {{"config", {{"host", "127.0.0.1"}, {"port", server.port}, {"username", ""}, {"password", ""},
                                        {"from_email", "billing@store.example"}, {"tls_mode", "NONE"}, {"verified", false}}}});
    Json blank_subject = input;
    blank_subject["subject"] = " ";
    // A blank subject is sent as given: the reply echoes the recipient and the unchanged subject.
    EXPECT_EQ(ok("smtp_send_invoice_pdf", {{"billId", id}, {"input", blank_subject}}).dump(),
              R"({"recipient":"asha@example.in","subject":" "})");
    std::vector<Json> got = server.messages();
    // One message is expected: the text body and the PDF travel together.
    ASSERT_EQ(got.size(), 1u);
    const Json& m = got[0];
    EXPECT_EQ(m["rcpt_tos"], Json::array({"asha@example.in"}));
    EXPECT_EQ(m["content_type"], "multipart/mixed");
    ASSERT_EQ(m["parts"].size(), 2u);
    EXPECT_EQ(m["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(m["parts"][1]["content_type"], "application/pdf");
    EXPECT_EQ(m["parts"][1]["disposition"], "attachment");
    // Named by the bill's number, in characters every mail program and disk takes.
    std::string bill_no = get(id)["bill_no"];
    std::string name = m["parts"][1]["filename"];
    EXPECT_EQ(name, invoice_file_name(bill_no));
    EXPECT_TRUE(std::regex_match(name, std::regex("Invoice-[A-Za-z0-9._-]+\\.pdf"))) << name;
    // The file name must keep the bill number's last five characters, so the sequence number
    // survives the sanitising.
    EXPECT_NE(name.find(bill_no.substr(bill_no.size() - 5)), std::string::npos) << name;
    EXPECT_EQ(m["parts"][1]["transfer_encoding"], "base64");
    std::string b64 = m["parts"][1]["payload_b64"];
    // A buffer the length of the base64 text is more than enough, since decoding yields 3 bytes
    // per 4 characters.
    std::string bytes(b64.size(), '\0');
    // EVP_DecodeBlock counts 3 bytes for every 4-character group, padding included, so the padding
    // bytes must be trimmed afterwards.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                            reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    // Two '=' mean the last group held 1 real byte, and one '=' means 2. "QQ==" counts 3 bytes but
    // holds 1, so 2 are dropped.
    bytes.resize(static_cast<size_t>(n) - (b64.size() >= 2 && b64.end()[-2] == '=' ? 2 : b64.back() == '=' ? 1 : 0));
    // The attachment is the invoice the bill draws (the creation time aside).
    std::string drawn = pdf(id);
    // The bytes may differ in the creation time, so the sizes and the extracted texts are compared
    // instead of the raw files.
    EXPECT_EQ(bytes.size(), drawn.size());
    EXPECT_EQ(poppler("pdftotext -layout", bytes, dir.str()), poppler("pdftotext -layout", drawn, dir.str()));
}

}  // namespace
}  // namespace tamro
