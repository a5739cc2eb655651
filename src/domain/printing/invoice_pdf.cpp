#include "domain/printing/invoice_pdf.h"

#include <vector>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/printing/pdf_canvas.h"
#include "domain/sales/bills.h"
#include "util/https.h"

namespace tamro {

namespace {

constexpr double kPageW = 210, kPageH = 297;
constexpr double kRow = 5.5;
constexpr double kFooterRule = 28;
constexpr double kLowestRow = 33;  // a row's baseline stays this far up on a page of many

const PdfFont R7{false, 7}, R8{false, 8}, B8{true, 8}, R9{false, 9}, B9{true, 9}, R10{false, 10}, B10{true, 10},
    B12{true, 12}, B16{true, 16};

void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

struct Total {
    const char* label;
    const std::string* value;
};

struct Sheet {
    PdfCanvas& c;
    const Bill& bill;
    std::string store;

    void text(double x, double y, std::string_view t, PdfFont f, PdfAlign a = PdfAlign::Left) {
        pdf_text(c, x, y, sanitize_pdf_text(t), f, a);
    }
    void rule(double y) { pdf_line(c, 15, y, 195, y); }

    // Steps 1 to 14: header, parties, table header. Returns the first row's height.
    double header() {
        text(15, 282, store, B16);
        text(160, 282, "TAX INVOICE", B12);
        rule(275);
        text(15, 269, "Bill no.: " + bill.bill_no, B10);
        text(105, 269, "Date: " + bill.bill_date, R10);
        if (bill.status == "CANCELLED") text(160, 269, "CANCELLED", B10);
        else if (bill.bill_type == "RETURN") text(160, 269, "SALES RETURN", B10);
        double h = 263.5;
        if (bill.customer_name_snapshot) {
            text(15, h, "Customer:", B9);
            text(40, h, *bill.customer_name_snapshot, R9);
            if (bill.customer_phone_snapshot) text(105, h, "Ph: " + *bill.customer_phone_snapshot, R9);
            h = 258;
        }
        if (bill.doctor_name) {
            text(15, h, "Prescriber:", B9);
            text(40, h, *bill.doctor_name, R9);
            h -= kRow;
        }
        h -= 2;
        rule(h);
        h -= 4;
        text(15, h, "#", B8);
        text(23, h, "Item", B8);
        text(95, h, "Batch", B8);
        text(120, h, "Exp", B8);
        text(145, h, "Qty", B8, PdfAlign::Right);
        text(165, h, "Rate", B8, PdfAlign::Right);
        text(180, h, "GST%", B8, PdfAlign::Right);
        text(195, h, "Total", B8, PdfAlign::Right);
        h -= 2.5;
        rule(h);
        return h - 4;
    }

    void row(double h, const BillLine& l) {
        text(15, h, std::to_string(l.line_no), R8);
        text(23, h, truncate_with_ellipsis(l.product_name.value_or("Item"), 32), R8);
        text(95, h, truncate_with_ellipsis(l.batch_no, 10), R8);
        text(120, h, truncate_with_ellipsis(l.expiry_date, 10), R8);
        text(145, h, std::to_string(l.pack_qty), R8, PdfAlign::Right);
        text(165, h, l.pack_rate, R8, PdfAlign::Right);
        text(180, h, l.gst_rate, R8, PdfAlign::Right);
        text(195, h, l.line_total, R8, PdfAlign::Right);
    }

    // Steps 16 to 18 from the height after the last row.
    void totals(double h, const std::vector<Total>& ts) {
        h -= 3;
        rule(h);
        h -= 4;
        for (size_t i = 0; i < ts.size(); ++i) {
            PdfFont f = i + 1 == ts.size() ? B9 : R9;
            text(135, h, ts[i].label, f);
            text(195, h, *ts[i].value, f, PdfAlign::Right);
            h -= kRow;
        }
        text(15, h - 3, "Payment: " + bill.payment_mode + "  -  Received INR " + bill.payment_received, R9);
    }

    void footer(int page, int pages) {
        rule(kFooterRule);
        text(15, 23,
             "Computer-generated invoice. Schedule H/H1 medicines dispensed only against valid prescription.", R7);
        if (pages > 1) text(195, 23, "Page " + std::to_string(page) + " of " + std::to_string(pages), R7, PdfAlign::Right);
    }
};

// Where the payment line lands when the totals follow a row position h.
double payment_y(double h_after_rows, size_t n_totals) { return h_after_rows - 3 - 4 - kRow * n_totals - 3; }

}  // namespace

std::string sanitize_pdf_text(std::string_view s) {
    std::string out(s);
    replace_all(out, "\u20B9", "INR ");
    replace_all(out, "\u2014", "-");
    replace_all(out, "\u2013", "-");
    replace_all(out, "\u00D7", "x");
    replace_all(out, "\u2022", "-");
    return out;
}

std::string truncate_with_ellipsis(std::string_view s, size_t m) {
    size_t chars = 0;
    for (unsigned char ch : s)
        if ((ch & 0xC0) != 0x80) ++chars;
    if (chars <= m) return std::string(s);
    return net::first_chars(s, m == 0 ? 0 : m - 1) + "\u2026";
}

Result<std::string> render_invoice_pdf(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(std::optional<BillWithLines> found, load_bill_lines(conn, bill_id));
    if (!found) return not_found("Bill " + bill_id + " not found");
    const Bill& bill = found->bill;
    const std::vector<BillLine>& lines = found->lines;
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string store = "Medical Store";
    if (auto name = db::query_opt_text(conn, "SELECT name FROM branches WHERE id = ?1", branch); name.ok() && *name)
        store = **name;

    std::vector<Total> ts;
    ts.push_back({"Subtotal", &bill.subtotal});
    ts.push_back({"Discount", &bill.discount_amount});
    ts.push_back({"Taxable", &bill.taxable_amount});
    if (bill.is_inter_state) {
        ts.push_back({"IGST", &bill.igst_amount});
    } else {
        ts.push_back({"CGST", &bill.cgst_amount});
        ts.push_back({"SGST", &bill.sgst_amount});
    }
    ts.push_back({"Round off", &bill.round_off});
    ts.push_back({"Grand total (INR)", &bill.grand_total});

    TRY_ASSIGN(PdfCanvas c, pdf_open(kPageW, kPageH, "Invoice " + bill.bill_no));
    Sheet sheet{c, bill, store};

    // The first row's height is the same on every page (same header).
    double first = 263.5;
    if (bill.customer_name_snapshot) first = 258;
    if (bill.doctor_name) first -= kRow;
    first -= 2 + 4 + 2.5 + 4;

    double after_all = first - kRow * static_cast<double>(lines.size());
    if (payment_y(after_all, ts.size()) > kFooterRule) {
        // One page, as it always was.
        double h = sheet.header();
        for (const BillLine& l : lines) {
            sheet.row(h, l);
            h -= kRow;
        }
        sheet.totals(h, ts);
        sheet.footer(1, 1);
        return pdf_finish(c);
    }

    // Many pages: as many rows as stay above the footer, the totals after the
    // last row, on a page of their own when they do not fit under it.
    size_t per_page = static_cast<size_t>((first - kLowestRow) / kRow) + 1;
    size_t row_pages = (lines.size() + per_page - 1) / per_page;
    size_t on_last = lines.size() - (row_pages - 1) * per_page;
    bool totals_apart = payment_y(first - kRow * static_cast<double>(on_last), ts.size()) <= kFooterRule;
    int pages = static_cast<int>(row_pages + (totals_apart ? 1 : 0));

    size_t next = 0;
    for (int p = 1; p <= pages; ++p) {
        if (p > 1) pdf_new_page(c);
        double h = sheet.header();
        for (size_t k = 0; k < per_page && next < lines.size() && p <= static_cast<int>(row_pages); ++k) {
            sheet.row(h, lines[next++]);
            h -= kRow;
        }
        if (p == pages) sheet.totals(h, ts);
        sheet.footer(p, pages);
    }
    return pdf_finish(c);
}

}  // namespace tamro
