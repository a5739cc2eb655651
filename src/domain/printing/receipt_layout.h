// The receipt as plain text of a fixed number of columns: the store's
// header, the bill's number, date and parties, the item table, the totals
// and the payment, between dash rules, closed by a thank-you line.
//
// The text is ASCII, one byte per character of the document: a character
// outside ASCII prints "?", a tab or line break inside a text prints a blank
// and any other control character "?", so nothing in a name or address can
// drive the printer. Every line ends with a line feed.
#pragma once

#include <string>
#include <string_view>

#include "domain/printing/bill_document.h"

namespace tamro {

// Appends the receipt for `width` columns to `out`.
void layout_receipt_text(std::string& out, const BillDocument& doc, size_t width);

// A decimal text without its trailing fraction zeros and point ("12.50" →
// "12.5", "12.00" → "12", "0.00" → "0"); a text without "." unchanged.
std::string trim_decimal_zeros(std::string_view text);

// The text as receipt characters: one byte per Unicode character, as above.
std::string receipt_ascii(std::string_view text);

}  // namespace tamro
