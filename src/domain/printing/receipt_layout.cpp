#include "domain/printing/receipt_layout.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace tamro {

namespace {

char receipt_char(UChar32 c) {
    if (c == '\t' || c == '\n' || c == '\r') return ' ';
    if (c < 32 || c >= 127) return '?';
    return static_cast<char>(c);
}

// Walks the UTF-8 text one character at a time; an invalid sequence comes
// back as a negative code point.
template <class Fn>
void for_each_char(std::string_view s, Fn&& fn) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t i = 0, n = static_cast<int32_t>(s.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        fn(c);
    }
}

// The words of a text split at runs of Unicode white space, each already
// in receipt characters.
std::vector<std::string> receipt_words(std::string_view s) {
    std::vector<std::string> words;
    std::string cur;
    for_each_char(s, [&](UChar32 c) {
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!cur.empty()) words.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += receipt_char(c);
        }
    });
    if (!cur.empty()) words.push_back(std::move(cur));
    return words;
}

// The text broken into lines of at most w characters at white space; a word
// longer than w stands alone, unbroken. No words: one empty line.
std::vector<std::string> wrap_words(std::string_view text, size_t w) {
    std::vector<std::string> lines;
    std::string cur;
    bool started = false;
    for (std::string& word : receipt_words(text)) {
        if (!started) {
            cur = std::move(word);
            started = true;
        } else if (cur.size() + 1 + word.size() <= w) {
            cur += ' ';
            cur += word;
        } else {
            lines.push_back(std::move(cur));
            cur = std::move(word);
        }
    }
    lines.push_back(std::move(cur));
    return lines;
}

// The helpers below work on receipt text, where a byte is a character.
void push_line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

std::string center_text(std::string_view text, size_t w) {
    if (text.size() >= w) return std::string(text.substr(0, w));
    return std::string((w - text.size()) / 2, ' ') + std::string(text);
}

std::string pad_right(std::string_view text, size_t w) {
    std::string s(text.substr(0, w));
    s.resize(w, ' ');
    return s;
}

// Right-aligned in w columns; a longer text is kept whole.
std::string align_right(std::string_view text, size_t w) {
    if (text.size() >= w) return std::string(text);
    return std::string(w - text.size(), ' ') + std::string(text);
}

// The text centred; wrapped first when it is wider than the line.
void centred_rows(std::string& out, std::string_view text, size_t w) {
    std::string line = receipt_ascii(text);
    if (line.size() <= w) return push_line(out, center_text(line, w));
    for (const std::string& row : wrap_words(text, w)) push_line(out, center_text(row, w));
}

void dash_rule(std::string& out, size_t w) { push_line(out, std::string(w, '-')); }

void label_value_line(std::string& out, std::string_view label, std::string_view value, size_t w) {
    size_t m = w > value.size() ? w - value.size() - 1 : 0;
    std::string line = pad_right(label, m);
    line += ' ';
    line += value;
    push_line(out, line);
}

// A stored amount counts as non-zero when it reads as a number above
// 0.0001 in size; a text that is not a number (empty, say) counts as zero.
bool is_nonzero_amount(const std::string& text) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return false;
    return std::fabs(v) > 0.0001;
}

// "2027-03-31" → "03/27"; any other form unchanged.
std::string expiry_text(const std::string& expiry) {
    if (expiry.size() >= 7 && expiry[4] == '-') return expiry.substr(5, 2) + "/" + expiry.substr(2, 2);
    return expiry;
}

constexpr size_t kQtyWidth = 4, kRateWidth = 8, kTotalWidth = 8;
constexpr size_t kNumbersWidth = 1 + kQtyWidth + 1 + kRateWidth + 1 + kTotalWidth;

void item_rows(std::string& out, const BillDocumentLine& line, size_t w) {
    size_t n = w >= kNumbersWidth ? w - kNumbersWidth : 0;
    std::string display = line.schedule ? line.product_name + " [" + *line.schedule + "]" : line.product_name;
    std::vector<std::string> rows = wrap_words(display, n);
    std::string qty = std::to_string(line.pack_qty);
    std::string rate = receipt_ascii(trim_decimal_zeros(line.pack_rate));
    std::string total = receipt_ascii(trim_decimal_zeros(line.line_total));
    for (size_t i = 0; i + 1 < rows.size(); ++i) push_line(out, pad_right(rows[i], n));
    std::string last = pad_right(rows.back(), n);
    if (qty.size() <= kQtyWidth && rate.size() <= kRateWidth && total.size() <= kTotalWidth) {
        last += ' ';
        last += align_right(qty, kQtyWidth);
        last += ' ';
        last += align_right(rate, kRateWidth);
        last += ' ';
        last += align_right(total, kTotalWidth);
        push_line(out, last);
    } else {
        // A number wider than its column is never cut: the three numbers
        // go on a line of their own.
        push_line(out, last);
        push_line(out, align_right(qty + " " + rate + " " + total, w));
    }
    std::string batch = "  B:" + receipt_ascii(line.batch_no) + " Exp:" + expiry_text(receipt_ascii(line.expiry_date)) +
                        " GST " + receipt_ascii(trim_decimal_zeros(line.gst_rate)) + "%";
    push_line(out, pad_right(batch, w));
}

}  // namespace

std::string receipt_ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](UChar32 c) { out += receipt_char(c); });
    return out;
}

std::string trim_decimal_zeros(std::string_view text) {
    if (text.find('.') == std::string_view::npos) return std::string(text);
    while (!text.empty() && text.back() == '0') text.remove_suffix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text.empty() ? "0" : std::string(text);
}

void layout_receipt_text(std::string& out, const BillDocument& doc, size_t w) {
    // The header is wrapped, never cut: a GSTIN or licence number must print whole.
    const StoreHeader& store = doc.store;
    centred_rows(out, store.name, w);
    if (store.address)
        for (const std::string& row : wrap_words(*store.address, w)) push_line(out, center_text(row, w));
    std::string phone = store.phone ? "Ph: " + *store.phone : "";
    std::string gstin = store.gstin ? "GSTIN: " + *store.gstin : "";
    if (store.phone && store.gstin && receipt_ascii(phone).size() + 2 + receipt_ascii(gstin).size() <= w) {
        centred_rows(out, phone + "  " + gstin, w);
    } else {
        if (store.phone) centred_rows(out, phone, w);
        if (store.gstin) centred_rows(out, gstin, w);
    }
    if (store.drug_license_no) centred_rows(out, "DL: " + *store.drug_license_no, w);
    dash_rule(out, w);

    if (doc.status == "CANCELLED") push_line(out, center_text("*** CANCELLED ***", w));
    else if (doc.bill_type == "RETURN") push_line(out, center_text("SALES RETURN", w));

    std::string bill = "Bill: " + receipt_ascii(doc.bill_no);
    std::string date = "Date: " + receipt_ascii(doc.bill_date);
    if (bill.size() + 1 + date.size() <= w) {
        label_value_line(out, bill, date, w);
    } else {
        // Too narrow for both: the bill number is never cut.
        push_line(out, bill);
        push_line(out, align_right(date, w));
    }

    std::string cust = "Cust: " + (doc.customer_name ? *doc.customer_name : std::string("Walk-in"));
    if (doc.customer_phone) cust += " (" + *doc.customer_phone + ")";
    for (const std::string& row : wrap_words(cust, w)) push_line(out, row);
    if (doc.doctor_name) {
        std::string dr = "Dr: " + *doc.doctor_name;
        if (doc.prescription_no && !doc.prescription_no->empty()) dr += "  Rx: " + *doc.prescription_no;
        for (const std::string& row : wrap_words(dr, w)) push_line(out, row);
    }
    if (doc.patient_name) push_line(out, "Patient: " + receipt_ascii(*doc.patient_name));
    dash_rule(out, w);

    size_t n = w >= kNumbersWidth ? w - kNumbersWidth : 0;
    push_line(out, pad_right("Item", n) + " " + align_right("Qty", kQtyWidth) + " " + align_right("Rate", kRateWidth) +
                       " " + align_right("Total", kTotalWidth));
    for (const BillDocumentLine& line : doc.lines) item_rows(out, line, w);
    dash_rule(out, w);

    auto total_line = [&](std::string_view label, const std::string& value) {
        label_value_line(out, label, receipt_ascii(value), w);
    };
    total_line("Subtotal", doc.subtotal);
    if (is_nonzero_amount(doc.discount_amount)) total_line("Discount", doc.discount_amount);
    total_line("Taxable", doc.taxable_amount);
    if (doc.is_inter_state) {
        total_line("IGST", doc.igst_amount);
    } else {
        total_line("CGST", doc.cgst_amount);
        total_line("SGST", doc.sgst_amount);
    }
    if (is_nonzero_amount(doc.round_off)) total_line("Round off", doc.round_off);
    total_line("TOTAL", "Rs " + doc.grand_total);
    push_line(out, receipt_ascii("Mode: " + doc.payment_mode + "  Recv: " + doc.payment_received +
                                 "  Chg: " + doc.payment_change));
    if (is_nonzero_amount(doc.credit_due)) push_line(out, "Credit due: " + receipt_ascii(doc.credit_due));
    dash_rule(out, w);
    push_line(out, center_text("THANK YOU!", w));
}

}  // namespace tamro
