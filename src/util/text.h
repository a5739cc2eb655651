// Unicode text rules of the program, through ICU: trimming by the White_Space
// property, full lower-casing, and counting characters (Unicode scalar
// values). Text is UTF-8 throughout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tamro {

// Removes Unicode White_Space (spaces, tabs, line breaks, NBSP, U+3000, ...)
// from both ends. Invalid UTF-8 is left as it is.
std::string_view trim_ws(std::string_view s);
inline std::string trimmed(std::string_view s) { return std::string(trim_ws(s)); }

// True when nothing but White_Space is left.
inline bool is_blank(std::string_view s) { return trim_ws(s).empty(); }

// The rule for optional typed texts: trimmed, and a blank or absent value
// becomes none (stored as NULL, never as empty text). Case is kept.
std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& s);

// ASCII letters a-z to A-Z; every other byte unchanged (codes typed by the
// user: modes, categories, statuses).
std::string ascii_upper(std::string_view s);

// Full Unicode lower-casing, independent of the locale (e-mail addresses).
std::string to_lower(std::string_view s);

// Full Unicode upper-casing, independent of the locale ("ß" becomes "SS").
std::string to_upper(std::string_view s);

// Number of Unicode scalar values; each byte of an invalid sequence counts
// as one.
size_t char_count(std::string_view s);

// Only ASCII digits, space, '+' and '-'.
bool is_phone_text(std::string_view s);

// Exactly two ASCII digits.
bool is_state_code(std::string_view s);

}  // namespace tamro
