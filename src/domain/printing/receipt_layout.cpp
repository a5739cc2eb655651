#include "domain/printing/receipt_layout.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <vector>

namespace tamro {

namespace {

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

// The ASCII spelling of a symbol common in shop texts, or none.
const char* symbol_spelling(UChar32 c) {
    switch (c) {
        case 0x20B9: return "Rs";  // rupee sign
        case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: return "-";
        case 0x2018: case 0x2019: case 0x201A: case 0x2032: return "'";
        case 0x201C: case 0x201D: case 0x201E: case 0x2033: return "\"";
        case 0x2026: return "...";
        case 0x00D7: return "x";
        case 0x2022: case 0x00B7: return "-";
        case 0x00B5: case 0x03BC: return "u";  // micro, as in "500ug"
        case 0x00AE: case 0x2122: case 0x00A9: return "";  // marks of trade
        case 0x00DF: return "ss";
        case 0x00E6: return "ae";
        case 0x00C6: return "AE";
        case 0x00F8: return "o";
        case 0x00D8: return "O";
        default: return nullptr;
    }
}

// One character as receipt text. A letter of a script other than Latin
// (or its marks) sets `foreign` to that script and appends "?".
void append_receipt_char(std::string& out, UChar32 c, UScriptCode* foreign) {
    if (c == '\t' || c == '\n' || c == '\r') {
        out += ' ';
        return;
    }
    if (c >= 32 && c < 127) {
        out += static_cast<char>(c);
        return;
    }
    if (c < 160) {  // control characters and invalid sequences
        out += '?';
        return;
    }
    if (u_isUWhiteSpace(c)) {
        out += ' ';
        return;
    }
    if (const char* s = symbol_spelling(c)) {
        out += s;
        return;
    }
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode script = uscript_getScript(c, &err);
    if (U_SUCCESS(err) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_LATIN) {
        if (foreign && *foreign == USCRIPT_INVALID_CODE) *foreign = script;
        out += '?';
        return;
    }
    if (u_getCombiningClass(c) != 0 || u_charType(c) == U_NON_SPACING_MARK) return;  // an accent: dropped
    // An accented Latin letter: its base letter.
    const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
    UChar buf[8];
    if (U_SUCCESS(err)) {
        int32_t n = unorm2_getDecomposition(nfd, c, buf, 8, &err);
        if (U_SUCCESS(err) && n > 0 && buf[0] >= 32 && buf[0] < 127) {
            out += static_cast<char>(buf[0]);
            return;
        }
    }
    out += '?';
}

// The text in receipt characters, and the first script in it that a
// receipt printer cannot print (USCRIPT_INVALID_CODE when none).
std::string receipt_text(std::string_view text, UScriptCode* foreign) {
    if (foreign) *foreign = USCRIPT_INVALID_CODE;
    if (is_plain_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](UChar32 c) { append_receipt_char(out, c, foreign); });
    return out;
}

// The language a script stands for on a stand-in: Devanagari names are
// Hindi at this counter; others by the script's own name.
std::string script_language(UScriptCode script) {
    if (script == USCRIPT_DEVANAGARI) return "Hindi";
    const char* name = uscript_getName(script);
    return name && *name ? name : "another script";
}

// A name as the printer can print it: the name itself, or "(name in
// Hindi)" when it is written in a script the printer lacks.
std::string printable_name(std::string_view text, const char* what = "name") {
    UScriptCode foreign;
    std::string s = receipt_text(text, &foreign);
    if (foreign == USCRIPT_INVALID_CODE) return s;
    return std::string("(") + what + " in " + script_language(foreign) + ")";
}

// The words of a receipt text (ASCII, blanks between words).
std::vector<std::string_view> words_of(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// A blank that does not break a row (a phone number's groups stay
// together); printed as a blank. Receipt text never holds it otherwise.
constexpr char kGlue = '\x1F';

std::string glued(std::string s) {
    for (char& ch : s)
        if (ch == ' ') ch = kGlue;
    return s;
}

// The receipt text (ASCII) in rows of at most w characters, broken at
// blanks; a word wider than w is split across rows at w characters, so no
// character is lost and no row is too long. No words: one empty row.
template <class Emit>
void wrap_rows(std::string_view s, size_t w, Emit&& emit) {
    if (w == 0) w = 1;
    std::string cur, unglued;
    auto out = [&](std::string_view row) {
        if (row.find(kGlue) == std::string_view::npos) return emit(row);
        unglued.assign(row);
        for (char& ch : unglued)
            if (ch == kGlue) ch = ' ';
        emit(std::string_view(unglued));
    };
    bool started = false;
    for (std::string_view word : words_of(s)) {
        if (started && cur.size() + 1 + word.size() <= w) {
            cur += ' ';
            cur += word;
            continue;
        }
        if (started) out(cur);
        while (word.size() > w) {
            out(word.substr(0, w));
            word.remove_prefix(w);
        }
        cur.assign(word);
        started = true;
    }
    out(cur);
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

// Receipt text centred, wrapped first when it is wider than the line.
void centred_rows(std::string& out, std::string_view line, size_t w) {
    if (line.size() <= w) return push_centred(out, line, w);
    wrap_rows(line, w, [&](std::string_view row) { push_centred(out, row, w); });
}

// Receipt text left-aligned, its words rejoined by single blanks in rows
// of at most the line.
void wrapped_rows(std::string& out, std::string_view line, size_t w) {
    wrap_rows(line, w, [&](std::string_view row) { push_line(out, row); });
}

// Parts joined by two blanks while they fit the line, a new row otherwise;
// a part wider than the line wraps on its own.
void packed_rows(std::string& out, const std::vector<std::string>& parts, size_t w) {
    std::string cur;
    for (const std::string& p : parts) {
        if (!cur.empty() && cur.size() + 2 + p.size() <= w) {
            cur += "  ";
            cur += p;
            continue;
        }
        if (!cur.empty()) push_line(out, cur);
        cur.clear();
        if (p.size() > w) wrapped_rows(out, p, w);
        else cur = p;
    }
    if (!cur.empty()) push_line(out, cur);
}

void dash_rule(std::string& out, size_t w) {
    out.append(w, '-');
    out += '\n';
}

// The label left and the value right-aligned on one line when both fit,
// else the label on a line of its own and the value right-aligned under it.
void label_value_line(std::string& out, std::string_view label, std::string_view value, size_t w) {
    if (label.size() + 1 + value.size() > w) {
        if (!label.empty()) wrapped_rows(out, label, w);
        append_right(out, value, w);
        out += '\n';
        return;
    }
    append_padded(out, label, w - value.size() - 1);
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

// A money figure for an item column of width w: grouped with two decimals
// when that fits, then ungrouped, then without trailing zeros; wider than
// the column when nothing fits (the caller then moves the figures).
std::string column_money(std::string_view stored, size_t w) {
    std::string s = receipt_money(stored, true);
    if (s.size() <= w) return s;
    s = receipt_money(stored, false);
    if (s.size() <= w) return s;
    return receipt_text(without_fraction_zeros(stored), nullptr);
}

void item_rows(std::string& out, const BillDocumentLine& line, size_t w) {
    size_t n = w >= kNumbersWidth ? w - kNumbersWidth : 0;
    std::string qty = std::to_string(line.pack_qty);
    std::string rate = column_money(line.pack_rate, kRateWidth);
    std::string total = column_money(line.line_total, kTotalWidth);
    bool numbers_fit = qty.size() <= kQtyWidth && rate.size() <= kRateWidth && total.size() <= kTotalWidth;

    std::string name = printable_name(line.product_name);
    if (line.schedule) name += " [" + receipt_text(*line.schedule, nullptr) + "]";
    // The name wraps in its column when every word fits there; a word that
    // does not (a long drug name on 58 mm paper) takes the whole line for
    // the name, and the figures follow on a row of their own.
    bool in_column = n > 0;
    for (std::string_view word : words_of(name)) in_column = in_column && word.size() <= n;

    if (in_column) {
        // Every row of the name but the last is a line of its own; the last
        // carries the figures when they fit their columns.
        std::string last;
        bool have_row = false;
        wrap_rows(name, n, [&](std::string_view r) {
            if (have_row) {
                append_padded(out, last, n);
                out += '\n';
            }
            last.assign(r);
            have_row = true;
        });
        append_padded(out, last, n);
        if (!numbers_fit) out += '\n';
    } else {
        wrap_rows(name, w, [&](std::string_view r) {
            append_padded(out, r, w);
            out += '\n';
        });
        if (numbers_fit) out.append(n, ' ');
    }
    if (numbers_fit) {
        out += ' ';
        append_right(out, qty, kQtyWidth);
        out += ' ';
        append_right(out, rate, kRateWidth);
        out += ' ';
        append_right(out, total, kTotalWidth);
        out += '\n';
    } else {
        // A figure wider than its column is never cut: the three figures
        // go on a row of their own, right-aligned, in their full form.
        rate = receipt_money(line.pack_rate);
        total = receipt_money(line.line_total);
        std::string figures = qty + " " + rate + " " + total;
        if (figures.size() <= w) {
            append_right(out, figures, w);
            out += '\n';
        } else {
            packed_rows(out, {qty, rate, total}, w);
        }
    }

    std::string batch = "B:";
    batch += receipt_text(line.batch_no, nullptr);
    batch += " Exp:";
    append_expiry(batch, receipt_text(line.expiry_date, nullptr));
    batch += " GST ";
    batch += receipt_text(without_fraction_zeros(line.gst_rate), nullptr);
    batch += '%';
    // Indented by two blanks and padded to the line; wrapped when longer.
    size_t inner = w > 2 ? w - 2 : 1;
    wrap_rows(batch, inner, [&](std::string_view r) {
        out += "  ";
        append_padded(out, r, inner);
        out += '\n';
    });
}

}  // namespace

std::string receipt_ascii(std::string_view text) { return receipt_text(text, nullptr); }

std::string trim_decimal_zeros(std::string_view text) {
    return std::string(without_fraction_zeros(text));
}

std::string receipt_money(std::string_view text, bool grouped) {
    // A plain decimal: optional minus, digits, optional point and digits.
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    size_t int_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    std::string_view whole = text.substr(int_start, i - int_start);
    std::string_view frac;
    if (i < text.size() && text[i] == '.') {
        size_t f = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        frac = text.substr(f, i - f);
    }
    if (i != text.size() || (whole.empty() && frac.empty())) return receipt_text(text, nullptr);
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    if (whole.empty()) whole = "0";
    // Two decimals at least; places beyond two only when they are not zeros.
    std::string f(frac);
    while (f.size() > 2 && f.back() == '0') f.pop_back();
    while (f.size() < 2) f += '0';
    bool zero = whole == "0" && f.find_first_not_of('0') == std::string::npos;
    std::string out;
    if (negative && !zero) out += '-';
    if (grouped && whole.size() > 3) {
        // Indian grouping: the last three digits, then pairs (12,34,56,789).
        size_t head = whole.size() - 3;
        size_t first = head % 2 == 0 ? 2 : 1;
        out += whole.substr(0, first);
        for (size_t k = first; k < head; k += 2) {
            out += ',';
            out += whole.substr(k, 2);
        }
        out += ',';
        out += whole.substr(head);
    } else {
        out += whole;
    }
    out += '.';
    out += f;
    return out;
}

void layout_receipt_text(std::string& out, const BillDocument& doc, size_t w) {
    // A header of a few rows, two rows a line, the totals: one allocation.
    out.reserve(out.size() + (w + 1) * (2 * doc.lines.size() + 24));
    // The header is wrapped, never cut: a GSTIN or licence number must print whole.
    const StoreHeader& store = doc.store;
    centred_rows(out, printable_name(store.name), w);
    if (store.address)
        wrap_rows(printable_name(*store.address, "address"), w,
                  [&](std::string_view row) { push_centred(out, row, w); });
    std::string phone = store.phone ? "Ph: " + receipt_ascii(*store.phone) : "";
    std::string gstin = store.gstin ? "GSTIN: " + receipt_ascii(*store.gstin) : "";
    if (store.phone && store.gstin && phone.size() + 2 + gstin.size() <= w) {
        centred_rows(out, phone + "  " + gstin, w);
    } else {
        if (store.phone) centred_rows(out, phone, w);
        if (store.gstin) centred_rows(out, gstin, w);
    }
    if (store.drug_license_no) centred_rows(out, "DL: " + receipt_ascii(*store.drug_license_no), w);
    dash_rule(out, w);

    if (doc.status == "CANCELLED") push_centred(out, "*** CANCELLED ***", w);
    else if (doc.bill_type == "RETURN") push_centred(out, "SALES RETURN", w);

    std::string bill = "Bill: " + receipt_ascii(doc.bill_no);
    std::string date = "Date: " + receipt_ascii(doc.bill_date);
    if (bill.size() + 1 + date.size() <= w) {
        label_value_line(out, bill, date, w);
    } else {
        // Too narrow for both: the bill number is never cut.
        wrapped_rows(out, bill, w);
        append_right(out, date, w);
        out += '\n';
    }

    // A customer name the printer cannot print stands in as the phone
    // number alone, as for a customer without a name.
    std::string cust = "Cust:";
    if (!doc.customer_name) {
        cust += " Walk-in";
    } else {
        UScriptCode foreign;
        std::string name = receipt_text(*doc.customer_name, &foreign);
        if (foreign == USCRIPT_INVALID_CODE) cust += " " + name;
        else if (!doc.customer_phone) cust += " " + printable_name(*doc.customer_name);
    }
    if (doc.customer_phone) cust += " (" + glued(receipt_ascii(*doc.customer_phone)) + ")";
    wrapped_rows(out, cust, w);
    if (doc.doctor_name) {
        std::string dr = "Dr: " + printable_name(*doc.doctor_name);
        if (doc.prescription_no && !doc.prescription_no->empty()) dr += "  Rx: " + receipt_ascii(*doc.prescription_no);
        wrapped_rows(out, dr, w);
    }
    if (doc.patient_name) wrapped_rows(out, "Patient: " + printable_name(*doc.patient_name), w);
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
    for (const BillDocumentLine& line : doc.lines) item_rows(out, line, w);
    dash_rule(out, w);

    auto total_line = [&](std::string_view label, const std::string& value) {
        label_value_line(out, label, receipt_money(value), w);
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
    label_value_line(out, "TOTAL", "Rs " + receipt_money(doc.grand_total), w);
    packed_rows(out,
                {"Mode: " + receipt_ascii(doc.payment_mode), "Recv: " + receipt_money(doc.payment_received),
                 "Chg: " + receipt_money(doc.payment_change)},
                w);
    if (is_nonzero_amount(doc.credit_due)) wrapped_rows(out, "Credit due: " + receipt_money(doc.credit_due), w);
    dash_rule(out, w);
    push_centred(out, "THANK YOU!", w);
}

}  // namespace tamro
