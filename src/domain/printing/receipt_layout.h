// The receipt as plain text of a fixed number of columns: the store's
// header, the bill's number, date and parties, the item table, the totals
// and the payment, between dash rules, closed by a thank-you line.
//
// No line is longer than the width: long names, addresses and parties wrap
// at word boundaries (a word wider than the line is broken across rows),
// a label is never left at a row's end without its value ("Rx:", "Cust:",
// "DL:"), the item table keeps its columns, and a figure is never cut.
//
// The text is ASCII, one byte per character: a tab or line break inside a
// text prints a blank and any other control character "?", so nothing in a
// name or address can drive the printer. Common symbols print as their ASCII
// spelling ("₹" as "Rs", dashes as "-", accented Latin letters without the
// accent). A receipt printer cannot print Indian scripts: names and
// addresses keep every Latin part and leave out the runs in such a script
// ("Sai Krupa Medical (साई कृपा)" prints "Sai Krupa Medical"); only a text
// with nothing else left prints a stand-in: the customer's phone number, or
// "(name in regional script)".
//
// Money (rates, line totals, totals, payment) always prints with two
// decimals and Indian digit grouping ("Rs 19,06,508.00"); more places than
// two are kept when stored. In the item table a figure too wide for its
// column moves the figures to a row of their own. A name wraps in its
// column; one that needs more than a row of a column narrower than 12
// characters (58 mm paper) takes the whole width on rows of its own.
//
// A sales return prints as a credit note: "CREDIT NOTE", the sale bill it
// goes against with its date, and the money as refunded or credited to the
// customer's account. Every line ends with a line feed.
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

// The text as receipt characters: one byte per Unicode character, as above
// (a letter of a script the printer lacks prints "?").
std::string receipt_ascii(std::string_view text);

// A stored amount with at least two decimals and Indian digit grouping
// ("1906508" -> "19,06,508.00", "-2161.8" -> "-2,161.80", "7.6667" stays);
// grouping off when `grouped` is false. A text that is not a plain decimal
// comes back as receipt characters unchanged.
std::string receipt_money(std::string_view text, bool grouped = true);

}  // namespace tamro
