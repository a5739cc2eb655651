/*
 * Draws a bill's GST tax invoice or credit note onto an A4 PDF canvas and returns the finished
 * bytes, plus three text helpers for the PDF and its file name. render_invoice_pdf reads the
 * invoice, then hands the canvas, the invoice and the item table's columns to one Sheet, which
 * draws the header, item rows, closing block and footer. Layout runs in two passes: row heights
 * and the closing block's height are measured first to choose page breaks, then each page is
 * drawn, repeating the header. Sheet::one_line must be set before row_height is called. Every y is
 * in mm up from the page's bottom, so moving down the page subtracts.
 */
#include "domain/printing/invoice_pdf.h"

#include <algorithm>
#include <vector>

#include "domain/printing/invoice_document.h"
#include "domain/printing/pdf_canvas.h"
#include "domain/printing/receipt_layout.h"
#include "util/https.h"

namespace tamro {

namespace {

// A4 in millimetres; the canvas flips y itself, so kTop 284 is 13 mm below the top edge.
constexpr double kPageW = 210, kPageH = 297;
constexpr double kLeft = 15, kRight = 195;
constexpr double kTop = 284;          // the top of the first text
constexpr double kFooterRule = 28;
// Kept above the footer's rule at 28 and its text at 26, so rows and totals never touch the
// footer.
constexpr double kLowest = 31;        // nothing but the footer goes below this
constexpr double kCellPad = 0.8;      // between a cell's text and its column's edges
constexpr double kRowPad = 1.2;       // above and below a row's text

const PdfFont R7{false, 7}, R75{false, 7.5}, B7{true, 7}, R8{false, 8}, B8{true, 8}, R85{false, 8.5}, B9{true, 9},
    R9{false, 9}, B10{true, 10}, B13{true, 13}, B14{true, 14};

// The next search starts after the inserted text, so a replacement never gets rescanned: "a₹b"
// with ₹ -> "INR " becomes "aINR b" after one pass.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Money as the invoice shows it: two decimals, Indian grouping.
std::string money(const std::string& stored) { return receipt_money(stored); }

// The item table's columns: where each starts and ends, and how its cell
// is drawn. The tax columns are CGST and SGST within the state, IGST across.
struct Column {
    const char* head;
    double x0, x1;
    PdfAlign align;
};

std::vector<Column> columns(bool inter_state) {
    std::vector<Column> c = {
        {"#", 15, 21, PdfAlign::Left},         {"Item", 21, 64, PdfAlign::Left},
        {"HSN", 64, 76, PdfAlign::Left},       {"Batch", 76, 93, PdfAlign::Left},
        {"Exp", 93, 105, PdfAlign::Left},      {"Qty", 105, 113, PdfAlign::Right},
        {"Rate", 113, 128, PdfAlign::Right},   {"Taxable", 128, 145, PdfAlign::Right},
        {"GST%", 145, 154, PdfAlign::Right},
    };
    if (inter_state) {
        c.push_back({"IGST", 154, 179, PdfAlign::Right});
    } else {
        c.push_back({"CGST", 154, 166.5, PdfAlign::Right});
        c.push_back({"SGST", 166.5, 179, PdfAlign::Right});
    }
    c.push_back({"Total", 179, 195, PdfAlign::Right});
    return c;
}

// The drawing of one invoice, shared by both layout passes; cols is fixed for the whole document.
struct Sheet {
    PdfCanvas& c;
    const TaxInvoice& inv;
    std::vector<Column> cols;

    std::string safe(std::string_view t) const { return sanitize_pdf_text(t); }
    void rule(double y) { pdf_line(c, kLeft, y, kRight, y); }

    // A wrapped block; returns the top of what follows it.
    double block(double x, double top, double w, std::string_view t, PdfFont f, PdfAlign a = PdfAlign::Left) {
        // pdf_block returns the height it used, and the next text's top lies that far below.
        return top - pdf_block(c, x, top, w, safe(t), f, a);
    }
    // A label in bold followed by its text, wrapped together.
    double labelled(double x, double top, double w, std::string_view label, std::string_view t, PdfFont f) {
        return block(x, top, w, std::string(label) + " " + std::string(t), f);
    }

    // The store, the title and the bill's number; the customer and the
    // prescription. Returns the top of the item table's header.
    double header() {
        // The store: left, in a box that stops short of the title's column.
        double left = kTop;
        const InvoiceParty& s = inv.supplier;
        // The store's lines are 112 mm wide (15 to 127 mm), leaving a 5 mm gap before the title's
        // column at 132 mm.
        left = block(kLeft, left, 112, s.name, B14);
        if (s.address) left = block(kLeft, left, 112, *s.address, R8);
        if (s.phone) left = block(kLeft, left, 112, "Ph: " + *s.phone, R8);
        std::string ids;
        if (s.gstin) ids = "GSTIN: " + *s.gstin;
        if (s.state) ids += (ids.empty() ? "" : "   ") + ("State: " + *s.state);
        if (!ids.empty()) left = block(kLeft, left, 112, ids, R8);
        if (s.drug_license_no) left = block(kLeft, left, 112, "D.L. No.: " + *s.drug_license_no, R8);

        // The title and the bill: right-aligned in their own column.
        double right = kTop;
        right = block(132, right, 63, inv.is_return ? "CREDIT NOTE" : "TAX INVOICE", B13, PdfAlign::Right);
        if (inv.mark) right = block(132, right, 63, *inv.mark, B10, PdfAlign::Right);
        // The extra 1 mm separates the number from the title and any mark above it.
        right = block(132, right - 1, 63, (inv.is_return ? "Credit note no.: " : "Bill no.: ") + inv.bill_no, B9,
                      PdfAlign::Right);
        right = block(132, right, 63, "Date: " + inv.bill_date, R9, PdfAlign::Right);
        if (inv.return_of && inv.return_of->original_bill_no) {
            std::string against = "Against invoice " + *inv.return_of->original_bill_no;
            if (inv.return_of->original_bill_date) against += " dated " + *inv.return_of->original_bill_date;
            right = block(132, right, 63, against, R9, PdfAlign::Right);
        }

        // The lower of the two columns decides where the rule goes, because both start at kTop and
        // y falls as text is added.
        double h = std::min(left, right) - 1.5;
        rule(h);
        h -= 1.5;

        // The customer, left; the prescription, right.
        const InvoiceParty& b = inv.buyer;
        double cust = h;
        cust = block(kLeft, cust, 88, "Customer: " + b.name, B9);
        if (b.address) cust = block(kLeft, cust, 88, *b.address, R8);
        if (b.phone) cust = block(kLeft, cust, 88, "Ph: " + *b.phone, R8);
        if (b.gstin) cust = block(kLeft, cust, 88, "GSTIN: " + *b.gstin, R8);
        // A walk-in buyer's state is left off; the place of supply below still shows where the
        // sale was taxed.
        if (b.state && inv.buyer_on_record) cust = block(kLeft, cust, 88, "State: " + *b.state, R8);
        if (inv.place_of_supply) cust = block(kLeft, cust, 88, "Place of supply: " + *inv.place_of_supply, R8);

        double rx = h;
        if (inv.doctor_name) {
            std::string dr = *inv.doctor_name;
            if (inv.doctor_registration_no) dr += " (Reg. no. " + *inv.doctor_registration_no + ")";
            rx = block(107, rx, 88, "Prescriber: " + dr, R8);
        }
        if (inv.prescription_no || inv.prescription_date) {
            // A prescription with only a date still shows a number slot, as "Rx no.: -".
            std::string t = "Rx no.: " + inv.prescription_no.value_or("-");
            if (inv.prescription_date) t += "   dated " + *inv.prescription_date;
            rx = block(107, rx, 88, t, R8);
        }
        if (inv.patient_name) rx = block(107, rx, 88, "Patient: " + *inv.patient_name, R8);
        if (inv.patient_address) rx = block(107, rx, 88, "Patient's address: " + *inv.patient_address, R8);

        h = std::min(cust, rx) - 1.5;
        rule(h);
        h -= 1;
        double lowest = h;
        for (const Column& col : cols) {
            double x = col.align == PdfAlign::Right ? col.x1 - kCellPad : col.x0 + kCellPad;
            // Headings stay on one line and shrink to fit; lowest tracks the deepest heading so
            // the rule clears all of them.
            double used = pdf_fit_line(c, x, h, col.x1 - col.x0 - 2 * kCellPad, col.head, B7, col.align);
            lowest = std::min(lowest, h - used);
        }
        h = lowest - 1;
        rule(h);
        // The header depends only on the invoice, so this value is the same on every page where it
        // is redrawn.
        return h;
    }

    // A schedule's mark never breaks across rows: a no-break space joins it.
    std::string item_text(const BillDocumentLine& l) const {
        return l.schedule ? l.product_name + " [Sch\u00A0" + *l.schedule + "]" : l.product_name;
    }

    // The cells of one row, from its top; returns the row's height.
    double row(double top, const BillDocumentLine& l) {
        // Every cell in a row shares the top y; the row's height comes from the deepest cell.
        double y = top - kRowPad;
        double lowest = y;
        std::vector<std::string> cells = {std::to_string(l.line_no), item_text(l), l.hsn, l.batch_no, l.expiry_date,
                                          std::to_string(l.pack_qty), money(l.pack_rate), money(l.taxable_amount),
                                          trim_decimal_zeros(l.gst_rate)};
        if (inv.is_inter_state) {
            cells.push_back(money(l.igst_amount));
        } else {
            cells.push_back(money(l.cgst_amount));
            cells.push_back(money(l.sgst_amount));
        }
        cells.push_back(money(l.line_total));
        for (size_t k = 0; k < cols.size() && k < cells.size(); ++k) {
            const Column& col = cols[k];
            double w = col.x1 - col.x0 - 2 * kCellPad;
            double used;
            if (k == 1) {  // the item's name wraps in its column
                // Only the item's name may wrap across lines. Every other cell is fitted onto one
                // line by pdf_fit_line, which shrinks the text first.
                used = pdf_block(c, col.x0 + kCellPad, y, w, safe(cells[k]), R75);
            } else {
                double x = col.align == PdfAlign::Right ? col.x1 - kCellPad : col.x0 + kCellPad;
                used = pdf_fit_line(c, x, y, w, safe(cells[k]), R75, col.align);
            }
            lowest = std::min(lowest, y - used);
        }
        // Example: top 200 gives y 198.8; a name needing 6.6 mm puts lowest at 192.2, so the row
        // is 200 - 192.2 + 1.2 = 9 mm tall.
        return top - lowest + kRowPad;
    }

    // The height a row will take, for laying out the pages.
    double row_height(const BillDocumentLine& l) {
        // The estimate is the wrapped name's height or one line of R75, whichever is taller, plus
        // the top and bottom padding.
        double name = pdf_block_height(c, cols[1].x1 - cols[1].x0 - 2 * kCellPad, safe(item_text(l)), R75);
        return std::max(name, one_line) + 2 * kRowPad;
    }
    // Zero until render_invoice_pdf measures one line of R75; row_height relies on it.
    double one_line = 0;

    struct Total {
        std::string label, value;
        bool bold;
    };
    std::vector<Total> totals() const {
        std::vector<Total> t = {{"Subtotal", money(inv.subtotal), false},
                                {"Discount", money(inv.discount_amount), false},
                                {"Taxable", money(inv.taxable_amount), false}};
        if (inv.is_inter_state) {
            t.push_back({"IGST", money(inv.igst_amount), false});
        } else {
            t.push_back({"CGST", money(inv.cgst_amount), false});
            t.push_back({"SGST", money(inv.sgst_amount), false});
        }
        t.push_back({"Round off", money(inv.round_off), false});
        t.push_back({"Grand total (INR)", money(inv.grand_total), true});
        return t;
    }

    std::string words_text() const { return "Amount in words: " + inv.amount_in_words; }
    std::string payment_text() const {
        if (inv.is_return) return return_money_text();
        std::string t = "Payment: " + inv.payment_mode + "  -  Received INR " + money(inv.payment_received);
        // A credit due of "0.00" has no digit 1-9 and is not shown; "150.00" is.
        if (!inv.credit_due.empty() && parse_nonzero(inv.credit_due)) t += "  -  Credit due INR " + money(inv.credit_due);
        return t;
    }
    // Money going back to the customer: paid back, or taken off what they
    // owe on the sale.
    std::string return_money_text() const {
        if (!inv.return_of) return "";
        const ReturnReference& r = *inv.return_of;
        std::string t;
        // A refund is shown when something was refunded, or when nothing was credited: a return
        // with neither shows "Refunded ... INR 0.00".
        if (parse_nonzero(r.refunded) || !parse_nonzero(r.credited))
            t = "Refunded to the customer: INR " + money(r.refunded) + " (" + r.refunded_by + ")";
        if (parse_nonzero(r.credited))
            t += (t.empty() ? "" : "  -  ") + ("Credited to the customer's account: INR " + money(r.credited));
        return t;
    }
    // Tests for any nonzero digit, not a numeric parse: "0.00" and "" are false, "0.05" is true.
    static bool parse_nonzero(const std::string& s) { return s.find_first_of("123456789") != std::string::npos; }
    bool has_schedule() const {
        return std::any_of(inv.lines.begin(), inv.lines.end(), [](const BillDocumentLine& l) { return l.schedule; });
    }

    // The totals, the amount in words, the payment and the signature, from
    // top; returns the top of what follows.
    double closing(double top, bool draw) {
        // With draw false, nothing is drawn and only heights are summed, so the layout pass can
        // learn how tall the block will be.
        double y = top - 2;
        double right = y;
        std::vector<Total> ts = totals();
        for (const Total& t : ts) {
            PdfFont f = t.bold ? B9 : R85;
            // Labels sit at 130 mm in a 34 mm box; values are right-aligned to 195 mm in 30 mm.
            // When measuring, only the labels' heights are counted.
            double h = draw ? pdf_fit_line(c, 130, right, 34, t.label, f) : pdf_block_height(c, 34, t.label, f);
            if (draw) h = std::max(h, pdf_fit_line(c, kRight, right, 30, t.value, f, PdfAlign::Right));
            right -= h + 0.6;
        }
        double left = y;
        auto para = [&](const std::string& t, PdfFont f) {
            left -= (draw ? pdf_block(c, kLeft, left, 108, safe(t), f) : pdf_block_height(c, 108, safe(t), f)) + 1;
        };
        para(words_text(), B8);
        para(payment_text(), R8);
        if (has_schedule())
            para("Schedule H/H1 medicines dispensed against the prescription named above.", R8);
        // The signature starts 4 mm below whichever column, totals or text, reaches lower.
        double h = std::min(left, right) - 4;
        std::string sign = "For " + inv.supplier.name;
        h -= draw ? pdf_block(c, 120, h, 75, safe(sign), R8, PdfAlign::Right) : pdf_block_height(c, 75, safe(sign), R8);
        h -= 7;
        h -= draw ? pdf_block(c, 120, h, 75, "Authorised signatory", R8, PdfAlign::Right)
                  : pdf_block_height(c, 75, "Authorised signatory", R8);
        return h;
    }

    // The footer sits below kLowest and is drawn at fixed heights on every page.
    void footer(int page, int pages) {
        rule(kFooterRule);
        pdf_block(c, kLeft, 26, 150,
                  std::string(inv.is_return ? "Computer-generated credit note." : "Computer-generated invoice.") +
                      " Schedule H/H1 medicines dispensed only against valid prescription.",
                  R7);
        // A single-page invoice carries no page number.
        if (pages > 1)
            pdf_fit_line(c, kRight, 26, 25, "Page " + std::to_string(page) + " of " + std::to_string(pages), R7,
                         PdfAlign::Right);
    }
};

}  // namespace

std::string sanitize_pdf_text(std::string_view s) {
    std::string out(s);
    // Each replaced character is UTF-8 that starts with byte E2 (₹, the dashes, the bullet) or C3
    // (×). A text with neither byte is returned unscanned.
    if (out.find('\xE2') == std::string::npos && out.find('\xC3') == std::string::npos) return out;
    replace_all(out, "\u20B9", "INR ");
    replace_all(out, "\u2014", "-");
    replace_all(out, "\u2013", "-");
    replace_all(out, "\u00D7", "x");
    replace_all(out, "\u2022", "-");
    return out;
}

std::string truncate_with_ellipsis(std::string_view s, size_t m) {
    size_t chars = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a multi-byte letter
    // counts once.
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++chars;
    if (chars <= m) return std::string(s);
    // With m 0 the result is the ellipsis alone; otherwise m - 1 characters and the ellipsis make
    // m in all.
    return net::first_chars(s, m == 0 ? 0 : m - 1) + "\u2026";
}

std::string invoice_file_name(std::string_view bill_no) {
    std::string out = "Invoice-";
    for (char ch : bill_no) {
        // The test is per byte, so a multi-byte UTF-8 character turns into one "-" for each of its
        // bytes.
        bool plain = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                     ch == '_' || ch == '-';
        out += plain ? ch : '-';
    }
    return out + ".pdf";
}

Result<std::string> render_invoice_pdf(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(TaxInvoice inv, read_tax_invoice(conn, bill_id));
    TRY_ASSIGN(PdfCanvas c, pdf_open(kPageW, kPageH, (inv.is_return ? "Credit note " : "Invoice ") + inv.bill_no));
    Sheet sheet{c, inv, columns(inv.is_inter_state)};
    // The one-line height is measured once, from a single digit in the row font, before any
    // row_height call.
    sheet.one_line = pdf_block_height(c, 100, "0", R75);

    // Page 1's header tells where rows start on every page (each repeats it).
    double first = sheet.header();
    std::vector<double> heights;
    heights.reserve(inv.lines.size());
    for (const BillDocumentLine& l : inv.lines) heights.push_back(sheet.row_height(l));
    // The closing block is measured from the table's top, so its top minus the returned bottom is
    // its height wherever it lands.
    double closing = first - sheet.closing(first, false);  // the closing block's height

    // Rows fill each page down to the footer; the closing block follows the
    // last row, and when it does not fit under it the last row goes over to
    // the closing block's page, so that no page shows an empty table.
    std::vector<size_t> page_start = {0};
    double y = first;
    for (size_t i = 0; i < heights.size(); ++i) {
        // A row moves to a new page if it would cross kLowest. The first row of a page always
        // stays, so a row taller than a page cannot leave an empty page.
        if (y - heights[i] < kLowest && i > page_start.back()) {
            page_start.push_back(i);
            y = first;
        }
        y -= heights[i];
    }
    // When the closing block does not fit under the last row, that row starts a new page, as long
    // as it is not already the only row on its page. With no lines this never fires and one page
    // holds the empty table and totals.
    if (y - closing < kLowest && heights.size() > page_start.back() + 1) page_start.push_back(heights.size() - 1);
    int pages = static_cast<int>(page_start.size());

    for (int p = 0; p < pages; ++p) {
        if (p > 0) {
            pdf_new_page(c);
            sheet.header();
        }
        size_t from = page_start[static_cast<size_t>(p)];
        // Each page draws rows from its own start up to the next page's start, and the last page
        // draws to the end of the lines.
        size_t to = p + 1 < pages ? page_start[static_cast<size_t>(p) + 1] : inv.lines.size();
        double h = first;
        // Page 1's header was already drawn; later pages redraw it above, and every page starts
        // its rows at first.
        for (size_t i = from; i < to; ++i) h -= sheet.row(h, inv.lines[i]);
        if (p + 1 == pages) {
            // Only the last page gets the rule under its rows, then the totals, words, payment and
            // signature.
            sheet.rule(h);
            sheet.closing(h, true);
        }
        sheet.footer(p + 1, pages);
    }
    return pdf_finish(c);
}

}  // namespace tamro
