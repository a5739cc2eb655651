// Receipt text, printer job bytes and the preview, from documents built in
// the test. The receipts are compared with files under tests/receipts/,
// written once and read line by line by hand; a difference prints the new
// text and its path, nothing is rewritten.
#include <gtest/gtest.h>
#include "build_paths.h"

#include <filesystem>
#include <string>
#include <tuple>
#include <algorithm>
#include <vector>

#include "domain/printing/print_jobs.h"
#include "domain/printing/receipt_layout.h"
#include "test_util.h"

namespace tamro::testing {
namespace {

BillDocumentLine item(std::string name, std::optional<std::string> schedule, int64_t qty, std::string rate,
                      std::string total, std::string expiry, std::string gst = "12.00", std::string batch = "B7781") {
    BillDocumentLine l;
    l.product_name = std::move(name);
    l.schedule = std::move(schedule);
    l.pack_qty = qty;
    l.pack_rate = std::move(rate);
    l.line_total = std::move(total);
    l.expiry_date = std::move(expiry);
    l.gst_rate = std::move(gst);
    l.batch_no = std::move(batch);
    l.mrp = "0";
    return l;
}

StoreHeader store() {
    return {"Sharma Medicals ₹ Pharmacy", "Shop 4, Gandhi Market, Station Road, Nashik 422001", "0253-2345678",
            "27ABCDE1234F1Z5", "MH-NSK-20B-1234", "27"};
}

// A walk-in cash sale: scheduled and wrapped names, every expiry form, a
// quantity and a total too wide for their columns, "-0.00" discount.
BillDocument walk_in_sale() {
    BillDocument d;
    d.store = store();
    d.bill_no = "INV/2025-26/00001";
    d.bill_date = "2025-04-01";
    d.bill_type = "SALE";
    d.status = "POSTED";
    d.subtotal = "11258.00";
    d.discount_amount = "-0.00";
    d.taxable_amount = "10051.79";
    d.cgst_amount = "603.11";
    d.sgst_amount = "603.11";
    d.igst_amount = "0.00";
    d.round_off = "-0.01";
    d.grand_total = "11258.00";
    d.payment_mode = "CASH";
    d.payment_received = "11300.00";
    d.payment_change = "42.00";
    d.credit_due = "0";
    d.lines = {
        item("Paracetamol 500mg Tablet", std::nullopt, 2, "12.50", "25.00", "2027-03-31"),
        item("Amoxicillin and Potassium Clavulanate 625", std::string("H1"), 1, "210.00", "210.00", "2027-03"),
        item("Cotton Roll", std::nullopt, 10000, "1.10", "11000.00", "03/27", "5", "CR1"),
        item("Azithromycin", std::string("H"), 3, "7.6667", "23.00", "", "12", "AZ-2291-X"),
    };
    return d;
}

// A cancelled credit sale to a named customer with a doctor and Rx, across
// states, with a discount, round off and credit due; names with Devanagari
// and control characters that must not reach the printer.
BillDocument cancelled_rx_sale() {
    BillDocument d;
    d.store = {"Ganga Chemists", std::nullopt, std::nullopt, "29AAACG1234K1Z2", std::nullopt, "29"};
    d.bill_no = "INV/2025-26/00142";
    d.bill_date = "2025-11-30";
    d.bill_type = "SALE";
    d.status = "CANCELLED";
    d.customer_name = "Ramesh कुमार Iyer";
    d.customer_phone = "9876543210";
    d.doctor_name = "Dr. Anita Deshpande";
    d.prescription_no = "RX-2025-0091";
    d.patient_name = "Master Aarav Iyer (son, 7 years, allergic to penicillin)";
    d.is_inter_state = true;
    d.subtotal = "480.00";
    d.discount_amount = "24.00";
    d.taxable_amount = "407.14";
    d.cgst_amount = "0.00";
    d.sgst_amount = "0.00";
    d.igst_amount = "48.86";
    d.round_off = "0.30";
    d.grand_total = "456.30";
    d.payment_mode = "CREDIT";
    d.payment_received = "0.00";
    d.payment_change = "0.00";
    d.credit_due = "456.30";
    d.lines = {
        item("", std::nullopt, 2, "120.00", "240.00", "2026-08-31", "12", "S\x1D" "V1"),
        item("Cetirizine", std::nullopt, -1, "240", "-240", "2026-01-31"),
    };
    d.lines[0].product_name = std::string("Syrup\x1Bp\x00\x19", 9) + " Tab\tLine\nBreak\x7F";
    return d;
}

// A sales return with an empty stored customer name and a phone.
BillDocument sales_return() {
    BillDocument d;
    d.store = {"Ganga Chemists", "MG Road", "080-4455", std::nullopt, "KA-B-21", "29"};
    d.bill_no = "RET/2025-26/00003";
    d.bill_date = "2025-12-02";
    d.bill_type = "RETURN";
    d.status = "POSTED";
    d.customer_name = "";
    d.customer_phone = "9000000001";
    d.prescription_no = "RX-7";
    d.subtotal = "56.00";
    d.discount_amount = "0.01";
    d.taxable_amount = "50.00";
    d.cgst_amount = "3.00";
    d.sgst_amount = "3.00";
    d.igst_amount = "0";
    d.round_off = "0.00";
    d.grand_total = "56.00";
    d.payment_mode = "UPI";
    d.payment_received = "56.00";
    d.payment_change = "0";
    d.credit_due = "";
    d.lines = {item("ORS", std::string("OTC"), 4, "14.00", "56.00", "2026-02-28", "12.00", "O1")};
    d.return_of = ReturnReference{"INV/2025-26/00098", "2025-11-28", "20.00", "36.00", "UPI"};
    return d;
}

// Every field as long as a store may make it: a long store name and
// address, a customer, doctor and patient over several lines, drug names
// with words wider than the 58 mm name column and one wider than any paper,
// a batch number of 30 characters, figures in lakhs and crores, and the
// payment line that used to run past 32 columns.
BillDocument long_texts() {
    BillDocument d;
    d.store = {"Shri Venkateshwara Pharmaceutical Distributors and Retail Chemists",
               "Plot 17-B, Second Floor, Sai Krupa Commercial Complex, Near Old Bus Stand, Opposite State Bank of "
               "India, Sadashiv Peth, Pune 411030",
               "020-24456789 / 9822012345", "27AAACV1234M1Z9", "MH-PUNE-20B-123456 / 21B-123457", "27"};
    d.bill_no = "INV/2025-26/000012345";
    d.bill_date = "2026-03-31";
    d.bill_type = "SALE";
    d.status = "POSTED";
    d.customer_name = "Venkata Subramanian Ramaswamy Iyengar Krishnamurthy";
    d.customer_phone = "+91 98450 12345";
    d.doctor_name = "Dr. Subrahmanyam Chandrasekharan Venkataraghavan MBBS MD (General Medicine)";
    d.prescription_no = "RX/2026/PUNE/0000091";
    d.patient_name = "Shrimati Annapurna Venkatalakshmi Ramaswamy (mother)";
    d.subtotal = "1906508";
    d.discount_amount = "12345.6";
    d.taxable_amount = "2161.8";
    d.cgst_amount = "98765.43";
    d.sgst_amount = "98765.43";
    d.igst_amount = "0";
    d.round_off = "-0.43";
    d.grand_total = "19065080.00";
    d.payment_mode = "CASH";
    d.payment_received = "5000";
    d.payment_change = "2528";
    d.credit_due = "123456789.5";
    d.lines = {
        item("Amoxicillin Hydrochlorothiazide Chlorpheniramine", std::string("H1"), 2, "12.5", "25", "2027-03-31"),
        item("Pneumonoultramicroscopicsilicovolcanoconiosis-Relief Syrup", std::nullopt, 1, "123456.75",
             "9876543.21", "2027-03", "18", "BATCH-2026-PUNE-000000000012345"),
        item("ORS", std::nullopt, 123456, "7.6667", "946543.00", "2026-12-31", "5", "O1"),
    };
    return d;
}

// A Schedule H sale whose store, customer, patient and doctor names are in
// Devanagari, beside accents and symbols a receipt printer spells in ASCII.
BillDocument devanagari_names() {
    BillDocument d = walk_in_sale();
    d.store = {"शर्मा मेडिकल्स", "स्टेशन रोड, नाशिक", "0253-2345678", "27ABCDE1234F1Z5", std::nullopt, "27"};
    d.customer_name = "आशा शर्मा";
    d.customer_phone = "9845012345";
    d.doctor_name = "डॉ. अनीता देशपांडे";
    d.prescription_no = "RX-7";
    d.patient_name = "आरव शर्मा";
    d.lines = {item("Crème Café — 500µg ₹ “Forte”", std::string("H"), 1, "10", "10", "2027-03-31"),
               item("தமிழ் மருந்து", std::nullopt, 1, "10", "10", "2027-03-31")};
    return d;
}

std::string golden_path(const std::string& name) { return std::string(TAMRO_SOURCE_DIR) + "/tests/receipts/" + name; }

TEST(ReceiptLayout, MatchesTheCheckedReceipts) {
    struct Case {
        const char* name;
        BillDocument doc;
    };
    const Case cases[] = {{"walk_in", walk_in_sale()}, {"cancelled_rx", cancelled_rx_sale()},
                          {"sales_return", sales_return()}, {"long_texts", long_texts()}};
    for (const Case& c : cases) {
        for (size_t w : {32, 42, 48, 80, 100}) {
            std::string text;
            layout_receipt_text(text, c.doc, w);
            std::string file = std::string(c.name) + "_" + std::to_string(w) + ".txt";
            std::string want = read_file(golden_path(file));
            if (text != want) {
                // The new text goes beside the test run for a look, never over the checked file.
                std::filesystem::create_directories("receipts-new");
                write_file("receipts-new/" + file, text);
                ADD_FAILURE() << file << " differs; the text laid out now is in receipts-new/" << file << ":\n"
                              << text;
            }
            for (unsigned char b : text) ASSERT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << file << " byte " << +b;
        }
    }
}

// Every receipt on every width a printer may have: no line longer than the
// paper (a longer one folds on the printer and misreads a figure), and every
// word and figure of the long fixture still printed whole somewhere.
TEST(ReceiptLayout, NoLineIsLongerThanThePaper) {
    const BillDocument docs[] = {walk_in_sale(), cancelled_rx_sale(), sales_return(), long_texts(),
                                 devanagari_names()};
    // Figures and the phone on one line, whole; other long texts may break
    // inside a word only when the word is wider than the line.
    const char* unbroken[] = {"19,06,508.00", "Rs 1,90,65,080.00", "2,161.80", "Recv: 5,000.00", "Chg: 2,528.00",
                              "12,34,56,789.50", "123456", "98,76,543.21", "1,23,456.75", "9,46,543.00",
                              "+91 98450 12345", "(mother)", "27AAACV1234M1Z9"};
    const char* anywhere[] = {"BATCH-2026-PUNE-000000000012345", "Hydrochlorothiazide", "Chlorpheniramine",
                              "INV/2025-26/000012345", "RX/2026/PUNE/0000091",
                              "Pneumonoultramicroscopicsilicovolcanoconiosis-Relief"};
    for (size_t w = 24; w <= 136; ++w) {
        for (const BillDocument& doc : docs) {
            std::string text;
            layout_receipt_text(text, doc, w);
            size_t start = 0, longest = 0;
            for (size_t eol; (eol = text.find('\n', start)) != std::string::npos; start = eol + 1)
                longest = std::max(longest, eol - start);
            ASSERT_LE(longest, w) << "at " << w << ":\n" << text;
            ASSERT_EQ(start, text.size()) << "the last line ends with a line feed";
        }
        std::string text;
        layout_receipt_text(text, long_texts(), w);
        // Words wider than the line are split across rows: read the text as one.
        std::string joined;
        for (char ch : text)
            if (ch != '\n' && ch != ' ') joined += ch;
        for (const char* want : unbroken) EXPECT_NE(text.find(want), std::string::npos) << want << " at " << w;
        for (const char* want : anywhere) EXPECT_NE(joined.find(want), std::string::npos) << want << " at " << w;
    }
}

// On 58 mm paper a drug name is never cut inside a word, nor stood a word
// a row in the 9-character column: a name longer than one row of it takes
// the whole line and its figures follow on their own row.
TEST(ReceiptLayout, NarrowNamesWrapAtWordsAndFiguresKeepTheirColumns) {
    std::string text;
    layout_receipt_text(text, long_texts(), 32);
    EXPECT_NE(text.find("Amoxicillin Hydrochlorothiazide \nChlorpheniramine [H1]           \n"
                        "             2    12.50    25.00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Mode: CASH  Recv: 5,000.00\nChg: 2,528.00\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Amoxicill\n"), std::string::npos);
    text.clear();
    layout_receipt_text(text, walk_in_sale(), 32);
    EXPECT_NE(text.find("Azithromycin [H]                \n             3   7.6667    23.00\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Cotton Roll                     \n            10000 1.10 11,000.00\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nParacetamol 500mg Tablet        \n             2    12.50    25.00\n"),
              std::string::npos)
        << text;
}

// Rows of a wrapped text read as one: each row's padding dropped, rows
// joined by one blank.
std::string flattened(const std::string& text) {
    std::string flat;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            while (!flat.empty() && flat.back() == ' ') flat.pop_back();
            flat += ' ';
            while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
        } else {
            flat += text[i];
        }
    }
    return flat;
}

// A receipt printer has no Indian script: a text keeps every Latin part and
// leaves out only the runs in such a script, with the brackets, blanks and
// separators they leave; a stand-in only when nothing is left, and one that
// names no language.
TEST(ReceiptLayout, IndianScriptRunsAreLeftOutAndEveryLatinPartKept) {
    const std::pair<const char*, const char*> cases[] = {
        {"Sai Krupa Medical (साई कृपा)", "Sai Krupa Medical"},
        {"Shop 12, Station Road, Andheri (East), मुंबई 400069", "Shop 12, Station Road, Andheri (East), 400069"},
        {"Crocin 650 Tablet (क्रोसिन)", "Crocin 650 Tablet"},
        {"पैरासिटामोल टैबलेट 500 mg", "500 mg"},
        {"डॉ. Anita Deshpande", "Anita Deshpande"},
        {"Nashik Road, नाशिक", "Nashik Road"},
        {"श्री (Shree) Medicals", "(Shree) Medicals"},
        {"Vitamin D3 [विटामिन डी] Drops", "Vitamin D3 Drops"},
        {"पैरासिटामोल500 Tab", "500 Tab"},
        {"साई-Krupa Stores", "Krupa Stores"},
        {"Ramesh कुमार Iyer", "Ramesh Iyer"},
        {"Crème Café — 500µg ₹ “Forte”", "Creme Cafe - 500ug Rs \"Forte\""},
        {"गणेश मेडिकल स्टोअर्स", "(name in regional script)"},  // Marathi
        {"தமிழ் மருந்து", "(name in regional script)"},
        {"(श्री)", "(name in regional script)"},
    };
    for (auto [in, want] : cases) {
        BillDocument d = walk_in_sale();
        d.store.name = in;
        d.lines = {item(in, std::nullopt, 1, "10", "10", "2027-03-31")};
        for (size_t w : {32, 48, 80}) {
            std::string text;
            layout_receipt_text(text, d, w);
            EXPECT_EQ(text.find('?'), std::string::npos) << in << " at " << w << ":\n" << text;
            EXPECT_EQ(text.find("Hindi"), std::string::npos) << text;
            std::string flat = flattened(text);
            // The store's name heads the receipt; the item's name opens its row.
            EXPECT_EQ(flat.find(want), flat.find_first_not_of(' ')) << in << " at " << w << ":\n" << text;
            EXPECT_NE(flat.find(" Total " + std::string(want)), std::string::npos) << in << " at " << w << ":\n"
                                                                                 << text;
        }
    }

    // Every other name and the address alike; a customer with nothing
    // printable stands in as the phone.
    for (size_t w : {32, 48}) {
        std::string text;
        layout_receipt_text(text, devanagari_names(), w);
        std::string flat = flattened(text);
        EXPECT_EQ(text.find('?'), std::string::npos) << text;
        for (const char* want : {"(name in regional script)", "(address in regional script)", "Cust: (9845012345)",
                                 "Dr: (name in regional script) Rx: RX-7", "Patient: (name in regional script)",
                                 "Creme Cafe - 500ug Rs \"Forte\" [H]"})
            EXPECT_NE(flat.find(want), std::string::npos) << want << " at " << w << ":\n" << text;
        BillDocument d = devanagari_names();
        d.customer_phone.reset();
        text.clear();
        layout_receipt_text(text, d, w);
        EXPECT_NE(text.find("Cust: (name in regional script)\n"), std::string::npos) << text;
        d.customer_name = "Asha (आशा) Sharma";
        text.clear();
        layout_receipt_text(text, d, w);
        EXPECT_NE(text.find("Cust: Asha Sharma\n"), std::string::npos) << text;
    }
}

// Money prints with two decimals and its grouping at every width: a figure
// too wide for its column takes the figures to a row of their own, right-
// aligned, never dropping a digit or changing its form. On 58 mm a name
// that needs more than a row of its narrow column takes the whole width.
TEST(ReceiptLayout, AmountsKeepTheirFormAtEveryWidth) {
    struct Case {
        const char* name;
        int64_t qty;
        const char* rate;
        const char* total;
        const char* rate_shown;
        const char* total_shown;
    };
    const Case cases[] = {
        {"Dolo 650", 1, "1250", "1250.00", "1,250.00", "1,250.00"},
        {"Insulin Glargine 100 IU Cartridge", 3, "5250", "15750", "5,250.00", "15,750.00"},
        {"Omega 3 Fatty Acid Soft Gel Capsules", 15, "11833.5", "177502.5", "11,833.50", "1,77,502.50"},
        {"Human Albumin 20% Infusion", 50, "36225", "1811250", "36,225.00", "18,11,250.00"},
    };
    for (size_t w : {32, 48, 80}) {
        const size_t n = w - 23;  // the name column
        for (const Case& c : cases) {
            BillDocument d = walk_in_sale();
            d.lines = {item(c.name, std::nullopt, c.qty, c.rate, c.total, "2027-03-31")};
            d.subtotal = c.total;
            d.grand_total = c.total;
            std::string text;
            layout_receipt_text(text, d, w);
            std::string q = std::to_string(c.qty);
            const std::string rate = c.rate_shown, total = c.total_shown;
            // The figures' row: in their columns when both fit, else right-aligned on a row of their own.
            std::string figures;
            if (rate.size() <= 8 && total.size() <= 8) {
                figures = std::string(4 - q.size(), ' ') + q + " " + std::string(8 - rate.size(), ' ') + rate + " " +
                          std::string(8 - total.size(), ' ') + total + "\n";
            } else {
                figures = " " + q + " " + rate + " " + total + "\n";
                EXPECT_NE(text.find("\n" + std::string(w - figures.size() + 1, ' ') + figures), std::string::npos)
                    << c.name << " at " << w << ":\n" << text;
            }
            EXPECT_NE(text.find(figures), std::string::npos) << c.name << " at " << w << ":\n" << text;
            EXPECT_NE(text.find("Rs " + total + "\n"), std::string::npos) << text;
            // The name: in its column on a wide receipt; on 58 mm on rows of the
            // whole width unless it fits one row of its column.
            std::string first_row = text.substr(text.find("Total\n") + 6);
            first_row = first_row.substr(0, first_row.find('\n'));
            std::string name = c.name;
            const bool whole_width = n < 12 && name.size() > n;
            std::string row = whole_width ? first_row : first_row.substr(0, n);
            std::string shown = row.substr(0, row.find_last_not_of(' ') + 1);
            EXPECT_EQ(name.rfind(shown, 0), 0u) << c.name << " at " << w << ":\n" << text;
            if (whole_width) EXPECT_GT(shown.size(), n + 3) << c.name << " at " << w << ":\n" << text;
        }
    }
}

// A label never ends a row without its value, however the row breaks.
TEST(ReceiptLayout, LabelsStayWithTheirValues) {
    BillDocument d = walk_in_sale();
    d.store.drug_license_no = "MH-NSK-20B-1234 / 21B-1235";
    d.customer_name = "Venkata Subramanian Krishnamurthy";
    d.doctor_name = "Dr. Subrahmanyam Chandrasekharan";
    d.prescription_no = "KA-RX-889";
    d.patient_name = "Annapurna Venkatalakshmi";
    for (size_t w = 24; w <= 80; ++w) {
        std::string text;
        layout_receipt_text(text, d, w);
        for (const char* label : {"Rx:", "Cust:", "DL:", "Dr:", "Patient:", "Ph:", "GSTIN:", "Bill:", "Date:",
                                  "Mode:", "Recv:", "Chg:"}) {
            EXPECT_EQ(text.find(std::string(label) + "\n"), std::string::npos) << label << " at " << w << ":\n" << text;
            EXPECT_EQ(text.find(std::string(label) + " \n"), std::string::npos) << label << " at " << w;
        }
        EXPECT_NE(flattened(text).find("Rx: KA-RX-889"), std::string::npos) << w << ":\n" << text;
    }
}

// A sales return prints as a credit note against its sale bill, its money
// refunded or credited, never "received".
TEST(ReceiptLayout, ASalesReturnPrintsAsACreditNote) {
    struct Case {
        ReturnReference ref;
        std::vector<std::string> want, not_want;
    };
    const Case cases[] = {
        {{"INV/2025-26/00098", "2025-11-28", "0.00", "56.00", "UPI"},
         {"CREDIT NOTE", "Against bill: INV/2025-26/00098 dt 2025-11-28", "Refunded (UPI): 56.00"},
         {"Credited"}},
        {{"INV/2025-26/00098", "2025-11-28", "56.00", "0.00", "CASH"},
         {"Credited to account: 56.00"},
         {"Refunded"}},
        {{"INV/2025-26/00098", std::nullopt, "20.00", "36.00", "CASH"},
         {"Against bill: INV/2025-26/00098\n", "Refunded (CASH): 36.00", "Credited to account: 20.00"},
         {" dt "}},
        {{std::nullopt, std::nullopt, "0.00", "56.00", "UPI"}, {"CREDIT NOTE", "Refunded (UPI): 56.00"}, {"Against"}},
    };
    for (const Case& c : cases) {
        BillDocument d = sales_return();
        d.return_of = c.ref;
        for (size_t w : {32, 48}) {
            std::string text;
            layout_receipt_text(text, d, w);
            std::string flat = flattened(text);
            for (const std::string& want : c.want) {
                std::string in = want.back() == '\n' ? text : flat;
                EXPECT_NE(in.find(want), std::string::npos) << want << " at " << w << ":\n" << text;
            }
            for (const std::string& no : c.not_want) EXPECT_EQ(flat.find(no), std::string::npos) << no << ":\n" << text;
            for (const char* no : {"Recv", "SALES RETURN", "Chg:"}) EXPECT_EQ(text.find(no), std::string::npos) << text;
        }
    }
}

TEST(ReceiptLayout, MoneyHasTwoDecimalsAndIndianGrouping) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // stored, grouped, plain
        {"1906508", "19,06,508.00", "1906508.00"},
        {"2161.8", "2,161.80", "2161.80"},
        {"-12345678.5", "-1,23,45,678.50", "-12345678.50"},
        {"999", "999.00", "999.00"},
        {"1000", "1,000.00", "1000.00"},
        {"100000", "1,00,000.00", "100000.00"},
        {"7.6667", "7.6667", "7.6667"},
        {"12.500", "12.50", "12.50"},
        {"-0.00", "0.00", "0.00"},
        {"0042.1", "42.10", "42.10"},
        {".5", "0.50", "0.50"},
        {"", "", ""},
        {"abc", "abc", "abc"},
        {"1e5", "1e5", "1e5"},
    };
    for (auto [in, grouped, plain] : cases) {
        EXPECT_EQ(receipt_money(in), grouped) << in;
        EXPECT_EQ(receipt_money(in, false), plain) << in;
    }
}

TEST(ReceiptLayout, ItemAndBatchRowsFillTheWidthAndNumbersAreNeverCut) {
    for (size_t w : {32, 48, 80, 100}) {
        std::string text;
        layout_receipt_text(text, walk_in_sale(), w);
        EXPECT_NE(text.find("INV/2025-26/00001"), std::string::npos) << w;
        EXPECT_NE(text.find("10000 1.10 11,000.00\n"), std::string::npos) << w;
        size_t n = 0;
        for (size_t pos = 0; (pos = text.find("  B:", pos)) != std::string::npos; ++pos) {
            size_t eol = text.find('\n', pos);
            EXPECT_EQ(eol - pos, w) << "batch row at " << w;
            ++n;
        }
        EXPECT_EQ(n, 4u);
    }
}

TEST(ReceiptLayout, TrimDecimalZeros) {
    const std::pair<const char*, const char*> cases[] = {
        {"12.50", "12.5"}, {"12.00", "12"}, {"0.00", "0"}, {"100", "100"}, {".000", "0"}, {"7.6667", "7.6667"},
        {"1.", "1"},       {"", ""},
    };
    for (auto [in, want] : cases) EXPECT_EQ(trim_decimal_zeros(in), want) << in;
}

TEST(PrintJobs, PaperFormatsAreCaseBlindAndTheRestRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"thermal_58", ""}, {"Thermal_80", ""}, {"DOT_MATRIX", ""},
        {"a4", "validation: Unsupported paper format for raw printing: A4"},
        {" THERMAL_58", "validation: Unsupported paper format for raw printing:  THERMAL_58"},
    };
    for (auto [in, want] : cases) {
        auto r = parse_raw_paper_format(in);
        EXPECT_EQ(r.ok() ? "" : r.error().display(), want) << in;
    }
}

TEST(PrintJobs, FramingOfThermalAndPageJobs) {
    struct Case {
        RawPaperFormat paper;
        std::optional<int64_t> columns;
        bool kick, cut;
        const char* mode;
        std::string start, end;
        size_t width;
    };
    const std::string thermal_start("\x1B\x40", 2), page_start("\x1B\x40\x1B\x50", 4);
    const std::string pulse("\x1B\x70\x00\x19\xFA", 5), cut("\x1D\x56\x41\x03", 4);
    const Case cases[] = {
        // paper, columns, drawer kick, cut, payment mode, start, end, width
        {RawPaperFormat::Thermal58, 40, true, true, "CASH", thermal_start, "\n\n" + pulse + cut, 32},
        {RawPaperFormat::Thermal80, std::nullopt, true, false, "cash", thermal_start, "\n\n" + pulse, 48},
        {RawPaperFormat::Thermal80, std::nullopt, false, true, "Cash", thermal_start, "\n\n" + cut, 48},
        {RawPaperFormat::Thermal80, std::nullopt, true, true, "CASH ", thermal_start, "\n\n" + cut, 48},
        {RawPaperFormat::Thermal80, std::nullopt, true, true, "UPI", thermal_start, "\n\n" + cut, 48},
        {RawPaperFormat::Thermal58, std::nullopt, false, false, "CASH", thermal_start, "\n\n", 32},
        {RawPaperFormat::DotMatrix, std::nullopt, true, true, "CASH", page_start, "\n\n\n\f", 80},
        {RawPaperFormat::DotMatrix, 39, false, false, "CASH", page_start, "\n\n\n\f", 80},
        {RawPaperFormat::DotMatrix, -5, false, false, "CASH", page_start, "\n\n\n\f", 80},
        {RawPaperFormat::DotMatrix, 40, false, false, "CASH", page_start, "\n\n\n\f", 40},
        {RawPaperFormat::DotMatrix, 132, false, false, "CASH", page_start, "\n\n\n\f", 132},
        {RawPaperFormat::DotMatrix, 4294967295, false, false, "CASH", page_start, "\n\n\n\f", 136},
        // Thermal paper honours the printer's columns up to the paper's own.
        {RawPaperFormat::Thermal80, 42, false, false, "CASH", thermal_start, "\n\n", 42},
        {RawPaperFormat::Thermal80, 64, false, false, "CASH", thermal_start, "\n\n", 48},
        {RawPaperFormat::Thermal80, 12, false, false, "CASH", thermal_start, "\n\n", 48},
        {RawPaperFormat::Thermal58, 30, false, false, "CASH", thermal_start, "\n\n", 30},
    };
    for (const Case& c : cases) {
        BillDocument doc = sales_return();
        doc.payment_mode = c.mode;
        RawPrintSettings s;
        s.paper = c.paper;
        s.columns = c.columns;
        s.drawer_kick = c.kick;
        s.cut_after = c.cut;
        std::string text;
        layout_receipt_text(text, doc, c.width);
        EXPECT_EQ(build_print_job(doc, s), c.start + text + c.end) << c.mode << " at " << c.width;
    }
}

TEST(PrintJobs, ControlCharactersInTheBillNeverReachThePrinter) {
    RawPrintSettings s;
    s.paper = RawPaperFormat::Thermal58;
    std::string job = build_print_job(cancelled_rx_sale(), s);
    std::string body = job.substr(2, job.size() - 4);
    for (unsigned char b : body) ASSERT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << "byte " << +b;
    EXPECT_NE(body.find("\nSyrup?p?? Tab Line Break?       \n"), std::string::npos) << body;
}

TEST(PrintJobs, PreviewDropsControlSequencesAndMarksFormFeeds) {
    const std::pair<std::string, std::string> cases[] = {
        {std::string("\x1B\x40" "ab\n", 5), "ab\n"},
        {std::string("a\x1B\x70\x00\x19\xFA" "b", 7), "ab"},
        {std::string("a\x1D\x56\x41\x03" "b", 6), "ab"},
        {std::string("a\x1D\x56" "b", 4), "aVb"},
        {std::string("a\x1B", 2), "a"},
        {"x\n\f", "x\n\n\u2500\u2500\u2500 form feed \u2500\u2500\u2500\n"},
        {std::string("a\x01\x7F\x80\tb\r", 7), "ab"},
    };
    for (const auto& [job, want] : cases) EXPECT_EQ(job_preview_text(job), want);
}

}  // namespace
}  // namespace tamro::testing
