/*
 * Checks field lengths in characters rather than bytes, and cuts what an error message quotes.
 * Both count a UTF-8 character by its first byte. The std::string and optional overloads forward
 * to the string_view one, and an absent optional passes.
 */
#include "util/input_limits.h"

#include "util/text.h"

namespace tamro {

namespace {
// A byte that is not a continuation byte (10xxxxxx) begins a character, so counting such bytes
// counts characters.
bool starts_char(unsigned char c) { return (c & 0xC0) != 0x80; }
}  // namespace

Status check_length(std::string_view label, std::string_view text, size_t max) {
    // Every character is at least one byte: a short text needs no count.
    if (text.size() <= max || char_count(text) <= max) return {};
    return validation(std::string(label) + " is too long: at most " + std::to_string(max) + " characters");
}

Status check_length(std::string_view label, const std::string& text, size_t max) {
    return check_length(label, std::string_view(text), max);
}

Status check_length(std::string_view label, const std::optional<std::string>& text, size_t max) {
    if (!text) return {};
    return check_length(label, *text, max);
}

std::string quoted_input(std::string_view text, size_t max) {
    if (text.size() <= max) return std::string(text);
    size_t chars = 0, end = 0;
    for (; end < text.size(); ++end) {
        if (starts_char(static_cast<unsigned char>(text[end]))) {
            // This stops at the first byte of character max+1, so the cut keeps whole characters.
            // Example: "héllo" with max 2 counts h and é, then breaks at the first l with end 3,
            // giving "hé…".
            if (chars == max) break;
            ++chars;
        }
    }
    // The byte length was above max but the character count is within it, so the text is kept
    // whole.
    if (end == text.size()) return std::string(text);
    return std::string(text.substr(0, end)) + "…";
}

}  // namespace tamro
