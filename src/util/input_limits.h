// How much text the store keeps in one field, and how much of what was sent
// an error message repeats. A name of megabytes would be stored and then sent
// back by every list; an error quoting it whole would be as large.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

// Characters (not bytes) a field may hold.
inline constexpr size_t kMaxNameChars = 200;      // names, titles, numbers, codes, references
inline constexpr size_t kMaxAddressChars = 500;   // postal addresses
inline constexpr size_t kMaxNotesChars = 2000;    // notes, narrations, descriptions
inline constexpr size_t kMaxSecretChars = 4000;   // access tokens a service hands out

// Validation "{label} is too long: at most {max} characters" when the text
// holds more than `max` characters (char_count of util/text); none passes.
Status check_length(std::string_view label, std::string_view text, size_t max);
Status check_length(std::string_view label, const std::string& text, size_t max);
Status check_length(std::string_view label, const std::optional<std::string>& text, size_t max);

// What was sent, for an error message: whole when at most `max` characters,
// else its first `max` characters (never a broken character) and "…".
inline constexpr size_t kMaxQuotedChars = 200;
std::string quoted_input(std::string_view text, size_t max = kMaxQuotedChars);

}  // namespace tamro
