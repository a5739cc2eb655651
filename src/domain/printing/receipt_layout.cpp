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

// Unicode white space; ASCII answered without a table look-up.
bool is_white(UChar32 c) {
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_isUWhiteSpace(c);
}

bool is_plain_ascii(std::string_view s) {
    for (char ch : s) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 0x20 || b > 0x7E) return false;
    }
    return true;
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

// The text's words (split at runs of Unicode white space, each in receipt
// characters) joined into rows of at most w characters, each row handed to
// `emit` in order; a word longer than w stands alone, unbroken. No words:
// one empty row.
template <class Emit>
void wrap_rows(std::string_view text, size_t w, Emit&& emit) {
    std::string cur, word;
    bool started = false;
    auto end_word = [&] {
        if (word.empty()) return;
        if (!started) {
            cur.swap(word);
            started = true;
        } else if (cur.size() + 1 + word.size() <= w) {
            cur += ' ';
            cur += word;
        } else {
            emit(std::string_view(cur));
            cur.swap(word);
        }
        word.clear();
    };
    for_each_char(text, [&](UChar32 c) {
        if (is_white(c)) end_word();
        else word += receipt_char(c);
    });
    end_word();
    emit(std::string_view(cur));
}

// The helpers below work on receipt text, where a byte is a character, and
// append to the receipt.
void push_line(std::string& out, std::string_view text) {
    out += text;
    out += '\n';
}

// Centred in w columns (no padding after it); a longer text is cut at w.
void push_centred(std::string& out, std::string_view text, size_t w) {
    if (text.size() >= w) return push_line(out, text.substr(0, w));
    out.append((w - text.size()) / 2, ' ');
    push_line(out, text);
}

// Cut or padded to exactly w columns.
void append_padded(std::string& out, std::string_view text, size_t w) {
    text = text.substr(0, w);
    out += text;
    out.append(w - text.size(), ' ');
}

// Right-aligned in w columns; a longer text is kept whole.
void append_right(std::string& out, std::string_view text, size_t w) {
    if (text.size() < w) out.append(w - text.size(), ' ');
    out += text;
}

// The text centred; wrapped first when it is wider than the line.
void centred_rows(std::string& out, std::string_view text, size_t w) {
    std::string line = receipt_ascii(text);
    if (line.size() <= w) return push_centred(out, line, w);
    wrap_rows(text, w, [&](std::string_view row) { push_centred(out, row, w); });
}

void wrapped_rows(std::string& out, std::string_view text, size_t w) {
    wrap_rows(text, w, [&](std::string_view row) { push_line(out, row); });
}

void dash_rule(std::string& out, size_t w) {
    out.append(w, '-');
    out += '\n';
}

void label_value_line(std::string& out, std::string_view label, std::string_view value, size_t w) {
    size_t m = w > value.size() ? w - value.size() - 1 : 0;
    append_padded(out, label, m);
    out += ' ';
    push_line(out, value);
}

// trim_decimal_zeros as a view of the same text (or of "0").
std::string_view without_fraction_zeros(std::string_view text) {
    if (text.find('.') == std::string_view::npos) return text;
    while (!text.empty() && text.back() == '0') text.remove_suffix(1);
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text.empty() ? std::string_view("0") : text;
}

// trim_decimal_zeros in receipt characters, appended.
void append_amount(std::string& out, std::string_view text) {
    std::string_view t = without_fraction_zeros(text);
    if (is_plain_ascii(t)) out += t;
    else out += receipt_ascii(t);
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
void append_expiry(std::string& out, std::string_view expiry) {
    if (expiry.size() >= 7 && expiry[4] == '-') {
        out += expiry.substr(5, 2);
        out += '/';
        out += expiry.substr(2, 2);
    } else {
        out += expiry;
    }
}

constexpr size_t kQtyWidth = 4, kRateWidth = 8, kTotalWidth = 8;
constexpr size_t kNumbersWidth = 1 + kQtyWidth + 1 + kRateWidth + 1 + kTotalWidth;

void item_rows(std::string& out, const BillDocumentLine& line, size_t w, std::string& scratch) {
    size_t n = w >= kNumbersWidth ? w - kNumbersWidth : 0;
    std::string qty = std::to_string(line.pack_qty);
    std::string rate, total;
    append_amount(rate, line.pack_rate);
    append_amount(total, line.line_total);
    // Every row of the name but the last is a line of its own; the last
    // carries the numbers.
    std::string& last = scratch;
    last.clear();
    bool have_row = false;
    auto row = [&](std::string_view r) {
        if (have_row) {
            append_padded(out, last, n);
            out += '\n';
        }
        last.assign(r);
        have_row = true;
    };
    if (line.schedule) wrap_rows(line.product_name + " [" + *line.schedule + "]", n, row);
    else wrap_rows(line.product_name, n, row);
    append_padded(out, last, n);
    if (qty.size() <= kQtyWidth && rate.size() <= kRateWidth && total.size() <= kTotalWidth) {
        out += ' ';
        append_right(out, qty, kQtyWidth);
        out += ' ';
        append_right(out, rate, kRateWidth);
        out += ' ';
        append_right(out, total, kTotalWidth);
        out += '\n';
    } else {
        // A number wider than its column is never cut: the three numbers
        // go on a line of their own.
        out += '\n';
        append_right(out, qty + " " + rate + " " + total, w);
        out += '\n';
    }
    std::string& batch = scratch;
    batch.assign("  B:");
    batch += receipt_ascii(line.batch_no);
    batch += " Exp:";
    append_expiry(batch, receipt_ascii(line.expiry_date));
    batch += " GST ";
    append_amount(batch, line.gst_rate);
    batch += '%';
    append_padded(out, batch, w);
    out += '\n';
}

}  // namespace

std::string receipt_ascii(std::string_view text) {
    if (is_plain_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](UChar32 c) { out += receipt_char(c); });
    return out;
}

std::string trim_decimal_zeros(std::string_view text) {
    return std::string(without_fraction_zeros(text));
}

void layout_receipt_text(std::string& out, const BillDocument& doc, size_t w) {
    // A header of a few rows, two rows a line, the totals: one allocation.
    out.reserve(out.size() + (w + 1) * (2 * doc.lines.size() + 24));
    // The header is wrapped, never cut: a GSTIN or licence number must print whole.
    const StoreHeader& store = doc.store;
    centred_rows(out, store.name, w);
    if (store.address) wrap_rows(*store.address, w, [&](std::string_view row) { push_centred(out, row, w); });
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

    if (doc.status == "CANCELLED") push_centred(out, "*** CANCELLED ***", w);
    else if (doc.bill_type == "RETURN") push_centred(out, "SALES RETURN", w);

    std::string bill = "Bill: " + receipt_ascii(doc.bill_no);
    std::string date = "Date: " + receipt_ascii(doc.bill_date);
    if (bill.size() + 1 + date.size() <= w) {
        label_value_line(out, bill, date, w);
    } else {
        // Too narrow for both: the bill number is never cut.
        push_line(out, bill);
        append_right(out, date, w);
        out += '\n';
    }

    std::string cust = "Cust: " + (doc.customer_name ? *doc.customer_name : std::string("Walk-in"));
    if (doc.customer_phone) cust += " (" + *doc.customer_phone + ")";
    wrapped_rows(out, cust, w);
    if (doc.doctor_name) {
        std::string dr = "Dr: " + *doc.doctor_name;
        if (doc.prescription_no && !doc.prescription_no->empty()) dr += "  Rx: " + *doc.prescription_no;
        wrapped_rows(out, dr, w);
    }
    if (doc.patient_name) push_line(out, "Patient: " + receipt_ascii(*doc.patient_name));
    dash_rule(out, w);

    size_t n = w >= kNumbersWidth ? w - kNumbersWidth : 0;
    append_padded(out, "Item", n);
    out += ' ';
    append_right(out, "Qty", kQtyWidth);
    out += ' ';
    append_right(out, "Rate", kRateWidth);
    out += ' ';
    append_right(out, "Total", kTotalWidth);
    out += '\n';
    std::string scratch;
    for (const BillDocumentLine& line : doc.lines) item_rows(out, line, w, scratch);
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
    push_centred(out, "THANK YOU!", w);
}

}  // namespace tamro
