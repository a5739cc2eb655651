/*
 * Turns a date the user typed into a stored business date: the text is trimmed and must then be a
 * real calendar date, and a missing or blank text becomes today's local date.
 */
#include "util/time_input.h"

#include "util/time.h"

namespace tamro {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

Result<std::string> business_date(std::string_view text, std::string_view field) {
    size_t b = 0, e = text.size();
    while (b < e && is_space(text[b])) ++b;
    while (e > b && is_space(text[e - 1])) --e;
    std::string_view d = text.substr(b, e - b);
    if (!is_iso_date(d)) return validation(std::string(field) + " must be a date (YYYY-MM-DD)");
    return std::string(d);
}

Result<std::string> business_date_or_today(const std::optional<std::string>& text, std::string_view field) {
    // Blank means only space, tab, CR and LF, the set is_space trims, so "  \t" gives today
    // instead of an error.
    if (!text || text->find_first_not_of(" \t\r\n") == std::string::npos) return local_date();
    return business_date(*text, field);
}

}  // namespace tamro
