#include "domain/printing/receipt_layout.h"

#include "util/utf8.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cctype>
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

// Walks the UTF-8 text one character at a time; a broken sequence comes
// back as -1.
template <class Fn>
void for_each_char(std::string_view s, Fn&& fn) {
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            fn(static_cast<UChar32>(b));
            ++i;
            continue;
        }
        int n = utf8_sequence(s.substr(i));
        if (n > 0) {
            fn(static_cast<UChar32>(utf8_code_point(s.substr(i), n)));
            i += static_cast<size_t>(n);
        } else {
            fn(-1);
            i += n == 0 ? 1 : static_cast<size_t>(-n);
        }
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

// Stands where a character the printer cannot print was (a letter of an
// Indian or other script, its marks, signs without an ASCII spelling);
// the names and addresses below leave such runs out.
constexpr char kUnprintable = '\x1E';

// One character as receipt text.
void append_receipt_char(std::string& out, UChar32 c) {
    if (c == '\t' || c == '\n' || c == '\r') {
        out += ' ';
        return;
    }
    if (c >= 32 && c < 127) {
        out += static_cast<char>(c);
        return;
    }
    if (c < 160) {  // control characters and broken sequences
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
        out += kUnprintable;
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
    out += kUnprintable;
}

// The text in receipt characters, with kUnprintable where the printer
// lacks a character.
std::string receipt_chars(std::string_view text) {
    if (is_plain_ascii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](UChar32 c) { append_receipt_char(out, c); });
    return out;
}

bool has_alnum(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; });
}

bool is_bracket(char ch) { return ch == '(' || ch == ')' || ch == '[' || ch == ']' || ch == '{' || ch == '}'; }

// The printable part of a text: every run the printer cannot print left
// out with what only belonged to it (a word's punctuation, the brackets
// around it, the blanks it leaves), so "Sai Krupa Medical (साई कृपा)"
// prints "Sai Krupa Medical" and "पैरासिटामोल टैबलेट 500 mg" prints
// "500 mg". None when nothing but punctuation is left.
std::optional<std::string> printable_part(std::string_view text) {
    std::string s = receipt_chars(text);
    if (s.find(kUnprintable) == std::string::npos) return s;
    // Word by word: a word that loses characters keeps its letters and
    // digits with their punctuation, or else only its brackets (to be
    // paired off below).
    std::string kept;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        std::string_view word(s.data() + i, j - i);
        std::string w;
        if (word.find(kUnprintable) == std::string_view::npos) {
            w.assign(word);
        } else {
            for (char ch : word)
                if (ch != kUnprintable) w += ch;
            if (!has_alnum(w)) {
                std::string brackets;
                for (char ch : w)
                    if (is_bracket(ch)) brackets += ch;
                w = std::move(brackets);
            }
        }
        if (!w.empty()) {
            if (!kept.empty()) kept += ' ';
            kept += w;
        }
        i = j;
    }
    // Brackets left empty go, with the blank before them; blanks just
    // inside a bracket go.
    for (bool changed = true; changed;) {
        changed = false;
        for (const char* pair : {"()", "[]", "{}", "( )", "[ ]", "{ }", "( ", "[ ", "{ ", " )", " ]", " }"}) {
            size_t at = kept.find(pair);
            if (at == std::string::npos) continue;
            std::string_view p(pair);
            if (p.size() == 2 && p[0] != ' ' && p[1] != ' ') {
                kept.erase(at, 2);
            } else if (p.size() == 3) {
                kept.erase(at, 3);
            } else {
                kept.erase(p[0] == ' ' ? at : at + 1, 1);
            }
            changed = true;
        }
    }
    // Separators left at either end ("Andheri, मुंबई" -> "Andheri").
    auto separator = [](char ch) { return ch == ' ' || ch == ',' || ch == ';' || ch == ':' || ch == '/' || ch == '-' || ch == '|'; };
    size_t a = 0, b = kept.size();
    while (a < b && separator(kept[a])) ++a;
    while (b > a && separator(kept[b - 1])) --b;
    kept = kept.substr(a, b - a);
    // Double blanks where a bracket pair went.
    std::string out;
    for (char ch : kept)
        if (!(ch == ' ' && !out.empty() && out.back() == ' ')) out += ch;
    if (!has_alnum(out)) return std::nullopt;
    return out;
}

// The text as receipt characters, a character the printer lacks as "?".
std::string receipt_text(std::string_view text) {
    std::string s = receipt_chars(text);
    for (char& ch : s)
        if (ch == kUnprintable) ch = '?';
    return s;
}

// A name or address as the printer can print it: its printable part, or a
// stand-in that says the text is in a script the printer lacks (it names
// no language: the script does not tell which).
std::string printable_name(std::string_view text, const char* what = "name") {
    if (auto s = printable_part(text)) return *s;
    return std::string("(") + what + " in regional script)";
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
// A name column narrower than this reads badly (a word a row): a name that
// does not fit one row of it takes the whole width instead.
constexpr size_t kNarrowNameColumn = 12;

void item_rows(std::string& out, const BillDocumentLine& line, size_t w) {
    size_t n = w >= kNumbersWidth ? w - kNumbersWidth : 0;
    // Money always with two decimals and its grouping; a figure too wide for
    // its column moves the figures to a row of their own, never cut.
    std::string qty = std::to_string(line.pack_qty);
    std::string rate = receipt_money(line.pack_rate);
    std::string total = receipt_money(line.line_total);
    bool numbers_fit = qty.size() <= kQtyWidth && rate.size() <= kRateWidth && total.size() <= kTotalWidth;

    std::string name = printable_name(line.product_name);
    if (line.schedule) name += " [" + receipt_text(*line.schedule) + "]";
    // The name wraps in its column when every word fits there and the
    // column is wide enough to read; otherwise (a long drug name, or any
    // name of more than one row on 58 mm paper) it takes the whole line,
    // and the figures follow on a row of their own.
    bool in_column = n > 0 && (name.size() <= n || n >= kNarrowNameColumn);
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
        // The three figures on a row of their own, right-aligned.
        std::string figures = qty + " " + rate + " " + total;
        if (figures.size() <= w) {
            append_right(out, figures, w);
            out += '\n';
        } else {
            packed_rows(out, {qty, rate, total}, w);
        }
    }

    std::string batch = "B:";
    batch += receipt_text(line.batch_no);
    batch += " Exp:";
    append_expiry(batch, receipt_text(line.expiry_date));
    batch += " GST ";
    batch += receipt_text(without_fraction_zeros(line.gst_rate));
    batch += '%';
    // Indented by two blanks and padded to the line; wrapped when longer.
    size_t inner = w > 2 ? w - 2 : 1;
    wrap_rows(batch, inner, [&](std::string_view r) {
        out += "  ";
        append_padded(out, r, inner);
        out += '\n';
    });
}

// A label and its value as one word for wrapping: the label never ends a
// row without the start of its value ("Rx: KA-RX-889").
std::string labelled(std::string_view label, std::string_view value) {
    std::string s(label);
    s += kGlue;
    s += value;
    return s;
}

}  // namespace

std::string receipt_ascii(std::string_view text) { return receipt_text(text); }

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
    if (i != text.size() || (whole.empty() && frac.empty())) return receipt_text(text);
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
    const size_t begin = out.size();
    // A header of a few rows, two rows a line, the totals: one allocation.
    out.reserve(out.size() + (w + 1) * (2 * doc.lines.size() + 24));
    // The header is wrapped, never cut: a GSTIN or licence number must print whole.
    const StoreHeader& store = doc.store;
    centred_rows(out, printable_name(store.name), w);
    if (store.address)
        wrap_rows(printable_name(*store.address, "address"), w,
                  [&](std::string_view row) { push_centred(out, row, w); });
    std::string phone = store.phone ? labelled("Ph:", receipt_ascii(*store.phone)) : "";
    std::string gstin = store.gstin ? labelled("GSTIN:", receipt_ascii(*store.gstin)) : "";
    if (store.phone && store.gstin && phone.size() + 2 + gstin.size() <= w) {
        centred_rows(out, phone + "  " + gstin, w);
    } else {
        if (store.phone) centred_rows(out, phone, w);
        if (store.gstin) centred_rows(out, gstin, w);
    }
    if (store.drug_license_no) centred_rows(out, labelled("DL:", receipt_ascii(*store.drug_license_no)), w);
    dash_rule(out, w);

    const bool is_return = doc.bill_type == "RETURN";
    if (doc.status == "CANCELLED") push_centred(out, "*** CANCELLED ***", w);
    if (is_return) push_centred(out, "CREDIT NOTE", w);

    std::string bill = labelled(is_return ? "No:" : "Bill:", receipt_ascii(doc.bill_no));
    std::string date = labelled("Date:", receipt_ascii(doc.bill_date));
    if (bill.size() + 1 + date.size() <= w) {
        label_value_line(out, bill, date, w);
    } else {
        // Too narrow for both: the bill number is never cut.
        wrapped_rows(out, bill, w);
        append_right(out, date, w);
        out += '\n';
    }
    // A return cites the sale bill it goes against.
    if (doc.return_of && doc.return_of->original_bill_no) {
        std::string against = labelled("Against bill:", receipt_ascii(*doc.return_of->original_bill_no));
        if (doc.return_of->original_bill_date)
            against += " " + labelled("dt", receipt_ascii(*doc.return_of->original_bill_date));
        wrapped_rows(out, against, w);
    }

    // A customer name the printer cannot print at all stands in as the
    // phone number alone, as for a customer without a name.
    std::string cust;
    if (!doc.customer_name) {
        cust = "Walk-in";
    } else if (auto name = printable_part(*doc.customer_name)) {
        cust = *name;
    } else if (!doc.customer_phone) {
        cust = printable_name(*doc.customer_name);
    }
    if (doc.customer_phone) cust += (cust.empty() ? "(" : " (") + glued(receipt_ascii(*doc.customer_phone)) + ")";
    wrapped_rows(out, cust.empty() ? std::string("Cust:") : labelled("Cust:", cust), w);
    if (doc.doctor_name) {
        std::string dr = labelled("Dr:", printable_name(*doc.doctor_name));
        if (doc.prescription_no && !doc.prescription_no->empty())
            dr += "  " + labelled("Rx:", receipt_ascii(*doc.prescription_no));
        wrapped_rows(out, dr, w);
    }
    if (doc.patient_name) wrapped_rows(out, labelled("Patient:", printable_name(*doc.patient_name)), w);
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
    if (doc.return_of) {
        // Money going back to the customer: paid back, or taken off what
        // they owe on the sale.
        const ReturnReference& r = *doc.return_of;
        if (is_nonzero_amount(r.refunded) || !is_nonzero_amount(r.credited))
            wrapped_rows(out, labelled("Refunded (" + receipt_ascii(r.refunded_by) + "):", receipt_money(r.refunded)),
                         w);
        if (is_nonzero_amount(r.credited))
            wrapped_rows(out, labelled("Credited to account:", receipt_money(r.credited)), w);
    } else {
        packed_rows(out,
                    {labelled("Mode:", receipt_ascii(doc.payment_mode)),
                     labelled("Recv:", receipt_money(doc.payment_received)),
                     labelled("Chg:", receipt_money(doc.payment_change))},
                    w);
        if (is_nonzero_amount(doc.credit_due))
            wrapped_rows(out, labelled("Credit due:", receipt_money(doc.credit_due)), w);
    }
    dash_rule(out, w);
    push_centred(out, "THANK YOU!", w);
    // A glued blank prints as a blank.
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(begin), out.end(), kGlue, ' ');
}

}  // namespace tamro
