/*
 * Builds financial-year labels and document numbers, and advances the per-series counters in
 * invoice_sequences. advance_series increments or creates the counter row for (branch, type, year)
 * and formats PREFIX/YY-YY/number. The next_* functions then may rewrite that text for returns and
 * GRNs, and pass it through within_gst_length, which refuses anything over 16 characters. The
 * label helpers read YYYY-MM from a date and choose the year by the start month.
 * branch_fy_start_month supplies that month from the branch row, falling back to 4.
 */
#include "domain/core/numbering.h"

#include <algorithm>
#include <charconv>

#include "db/sqlite.h"
#include "util/ids.h"

namespace tamro {

namespace {

constexpr uint32_t kDefaultFyStartMonth = 4;
// Upper bound on the zero fill, so a stored padding value can never ask for a larger string than
// this.
constexpr int64_t kMaxPadding = 65535;

// Reads a fixed-width unsigned field; 0 when it is not all digits.
unsigned parse_field(std::string_view s, size_t pos, size_t len) {
    // Too short a string gives 0 instead of reading past its end.
    if (s.size() < pos + len) return 0;
    unsigned v = 0;
    const char* b = s.data() + pos;
    // from_chars must use all len characters, so "20a6" gives 0. A leading sign or space also
    // gives 0.
    auto [p, ec] = std::from_chars(b, b + len, v);
    if (ec != std::errc{} || p != b + len) return 0;
    return v;
}

std::string two_digits(int64_t v) {
    // The double modulo keeps the result in 0–99 even for negative input: 2027 → "27", -1 → "99".
    int64_t r = ((v % 100) + 100) % 100;
    return {static_cast<char>('0' + r / 10), static_cast<char>('0' + r % 10)};
}

// The longest document number GST takes on an invoice or a note; every
// series keeps to it so a number is never cut or refused later.
constexpr size_t kMaxDocumentNumber = 16;

// The series as the shopkeeper knows it, for the refusal below.
std::string series_words(std::string_view document_type) {
    // Any type not listed is called "document" in the message.
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"SALE", "invoice"},
        {"RETURN", "sales return"},
        {"GRN", "goods received note"},
        {"PURCHASE_ORDER", "purchase order"},
        {"PURCHASE_RETURN", "purchase return"},
        {"STOCK_ADJUSTMENT", "stock adjustment"},
        {"DELIVERY_CHALLAN", "delivery challan"},
        {"ESTIMATE", "estimate"},
        {"RECEIPT", "receipt"},
        {"PAYMENT", "payment"},
        {"EXPENSE", "expense"},
        {"JOURNAL", "journal voucher"},
        {"ASSET", "asset"},
    };
    for (const auto& [type, words] : kNames)
        if (type == document_type) return std::string(words);
    return "document";
}

// The number as issued, or the refusal naming its series. Only a number
// that begins with the store's invoice prefix gets shorter with a shorter
// prefix; the other series have fixed prefixes.
Result<std::string> within_gst_length(std::string number, std::string_view document_type,
                                      std::string_view invoice_prefix) {
    // Numbers of 16 characters or fewer pass unchanged; only longer ones get the refusal.
    if (number.size() <= kMaxDocumentNumber) return number;
    // True only when the number starts with the given prefix and a "/". For example, prefix
    // "MEDSTORE" gives "MEDSTORE/26-27/00001" (20 characters), and the advice is then to shorten
    // the prefix.
    const bool store_prefix = !invoice_prefix.empty() && number.size() > invoice_prefix.size() &&
                              number.compare(0, invoice_prefix.size(), invoice_prefix) == 0 &&
                              number[invoice_prefix.size()] == '/';
    std::string m = "The next " + series_words(document_type) + " number, " + number + ", would be " +
                    std::to_string(number.size()) + " characters long, more than the 16 GST allows. ";
    m += store_prefix ? "Change the invoice prefix (Settings \u2192 Policies) to a shorter one, or the year label, "
                        "before issuing more."
                      : "No more numbers fit in this series before the next financial year.";
    return validation(std::move(m));
}

// Advances the series and builds its number, not yet held to 16 characters.
Result<std::string> advance_series(sqlite3* conn, std::string_view branch_id, std::string_view document_type,
                                   std::string_view financial_year, std::string_view prefix);

}  // namespace

std::string fy_label_for(std::string_view date, uint32_t start_month) {
    int64_t year = parse_field(date, 0, 4);
    // A month is read only when index 4 is '-' and there are at least 7 characters. Month 0 also
    // zeroes the year, so a malformed date never mixes a real year with no month.
    uint32_t month = (date.size() >= 7 && date[4] == '-') ? parse_field(date, 5, 2) : 0;
    if (month == 0) year = 0;
    // Before the start month, the year began in the previous calendar year. "2026-03-31" with
    // start 4 gives 3 < 4, so first = 2025 and the label is "2025-26".
    int64_t first = month < start_month ? year - 1 : year;
    return std::to_string(first) + "-" + two_digits(first + 1);
}

std::string fy_label_at(TimePoint t, uint32_t start_month) {
    return fy_label_for(local_date(t), start_month);
}

std::string fy_label(uint32_t start_month) { return fy_label_for(local_date(), start_month); }

std::string current_fy_label(sqlite3* conn, std::string_view branch_id) {
    return fy_label(branch_fy_start_month(conn, branch_id));
}

uint32_t branch_fy_start_month(sqlite3* conn, std::string_view branch_id) {
    uint32_t month = kDefaultFyStartMonth;
    // A query error, a step error, no row, or a non-integer column each leave the default of 4.
    auto st = db::query(conn, "SELECT fy_start_month FROM branches WHERE id = ?1", branch_id);
    if (st.ok()) {
        auto row = st->step();
        if (row.ok() && *row && sqlite3_column_type(st->get(), 0) == SQLITE_INTEGER) {
            // The type check keeps a NULL or text value from reading as 0. The clamp turns 0 into
            // 1 and 15 into 12.
            month = static_cast<uint32_t>(std::clamp<int64_t>(st->i64(0), 1, 12));
        }
    }
    return month;
}

std::string short_fy_label(std::string_view financial_year) {
    const std::string_view fy = financial_year;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Only an exact YYYY-YY of digits loses its first two characters: "2026-27" → "26-27".
    // "FY2026" stays as it is.
    if (fy.size() == 7 && fy[4] == '-' && digit(fy[0]) && digit(fy[1]) && digit(fy[2]) && digit(fy[3]) &&
        digit(fy[5]) && digit(fy[6]))
        return std::string(fy.substr(2));
    return std::string(fy);
}

std::string format_document_number(std::string_view prefix, std::string_view financial_year,
                                   int64_t value, int64_t width) {
    std::string digits = std::to_string(value);
    const std::string fy = short_fy_label(financial_year);
    // Prefix "INV", "2026-27", value 42 and width 5 give "INV/26-27/00042" (15 characters). A
    // value with more digits than the width is written whole.
    size_t w = static_cast<size_t>(std::clamp<int64_t>(width, 0, kMaxPadding));
    std::string out;
    // Reserves the exact length: prefix, short label, two slashes, and the wider of the padding
    // and the digits.
    out.reserve(prefix.size() + fy.size() + 2 + std::max(w, digits.size()));
    out.append(prefix).append("/").append(fy).append("/");
    if (digits.size() < w) out.append(w - digits.size(), '0');
    out.append(digits);
    return out;
}

namespace {

Result<std::string> advance_series(sqlite3* conn, std::string_view branch_id, std::string_view document_type,
                                   std::string_view financial_year, std::string_view prefix) {
    // One stamp serves as updated_at on the update, or as both created_at and updated_at on the
    // insert.
    const std::string now = now_timestamp();
    bool found = false;
    // These defaults equal the values inserted for a new series, so its first number is formatted
    // as value 1 with five digits, "…/00001".
    int64_t value = 1;
    int64_t width = 5;
    {
        // UPDATE … RETURNING increments and reads the new value in one statement. The block ends
        // the statement's life before the INSERT below can run.
        TRY_ASSIGN(db::Stmt st,
                   db::query(conn,
                             "UPDATE invoice_sequences SET current_value = current_value + 1, "
                             "updated_at = ?1 WHERE branch_id = ?2 AND document_type = ?3 "
                             "AND financial_year = ?4 RETURNING current_value, padding",
                             now, branch_id, document_type, financial_year));
        TRY_ASSIGN(bool row, st.step());
        if (row) {
            found = true;
            value = st.i64(0);
            width = st.i64(1);
            TRY(st.run());  // finish the statement before the caller commits
        }
    }
    // No matching row means the series is new. The row is created already at 1, and 1 is the
    // number issued.
    if (!found) {
        TRY(db::execute(conn,
                        "INSERT INTO invoice_sequences (id, branch_id, document_type, "
                        "financial_year, prefix, current_value, padding, created_at, updated_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, 1, 5, ?6, ?6)",
                        new_id(), branch_id, document_type, financial_year, prefix, now));
    }
    // The width comes from the row's padding column, so a series whose padding was changed is
    // formatted with the stored width.
    return format_document_number(prefix, financial_year, value, width);
}

}  // namespace

Result<std::string> next_document_number(sqlite3* conn, std::string_view branch_id,
                                         std::string_view document_type,
                                         std::string_view financial_year,
                                         std::string_view prefix) {
    TRY_ASSIGN(std::string n, advance_series(conn, branch_id, document_type, financial_year, prefix));
    // Only SALE passes the prefix on, so only an invoice can get the advice to shorten the prefix.
    // Every other type gets the "no more numbers" wording.
    return within_gst_length(std::move(n), document_type, document_type == kDocSale ? prefix : std::string_view());
}

Result<std::string> next_document_number_current_fy(sqlite3* conn, std::string_view branch_id,
                                                    std::string_view document_type,
                                                    std::string_view prefix) {
    // The year is read from the branch's start month and today's local date on every call.
    return next_document_number(conn, branch_id, document_type, current_fy_label(conn, branch_id),
                                prefix);
}

std::string return_number_from(std::string_view number, std::string_view invoice_prefix) {
    // Requiring the number to be longer than the prefix makes index invoice_prefix.size() valid
    // before it is compared with '/'.
    if (number.size() > invoice_prefix.size() && number.substr(0, invoice_prefix.size()) == invoice_prefix &&
        number[invoice_prefix.size()] == '/') {
        // With prefix "AB", "AB/26-27/00001" (14 characters) becomes "RET/26-27/00001" (15). The
        // rewrite can lengthen a number, which is why the length is checked after it.
        return "RET/" + std::string(number.substr(invoice_prefix.size() + 1));
    }
    return std::string(number);
}

std::string grn_number_from(std::string_view number) {
    // Only a literal "INV/" is rewritten; substr on a shorter string yields the whole string,
    // which then fails the compare.
    if (number.substr(0, 4) == "INV/") return "GRN/" + std::string(number.substr(4));
    return std::string(number);
}

Result<std::string> next_return_number(sqlite3* conn, std::string_view branch_id,
                                       std::string_view financial_year,
                                       std::string_view invoice_prefix) {
    TRY_ASSIGN(std::string n, advance_series(conn, branch_id, kDocReturn, financial_year, invoice_prefix));
    // The counter is the RETURN series, but the text is built under the invoice prefix and then
    // rewritten. The empty prefix makes any refusal use the fixed-series wording.
    return within_gst_length(return_number_from(n, invoice_prefix), kDocReturn, "");
}

Result<std::string> next_grn_number(sqlite3* conn, std::string_view branch_id,
                                    std::string_view financial_year,
                                    std::string_view invoice_prefix) {
    TRY_ASSIGN(std::string n, advance_series(conn, branch_id, kDocGrn, financial_year, invoice_prefix));
    // After the rewrite, the advice to shorten the prefix applies only when the number still
    // begins with the invoice prefix and "/". With prefix "INV", the number begins "GRN/", so the
    // fixed-series wording is used.
    return within_gst_length(grn_number_from(n), kDocGrn, invoice_prefix);
}

}  // namespace tamro
