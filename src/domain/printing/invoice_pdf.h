// The A4 tax invoice of a bill as a PDF in memory, for the invoice mail.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

// Reads the live bill of the store's branch (any type or status) and draws
// it: NotFound "Bill {} not found"; Internal "PDF font: {}" / "PDF save: {}".
// A bill whose rows, totals and payment do not fit above the footer goes on
// as many pages as it needs, each repeating the header and the table header
// and numbered "Page {} of {}".
Result<std::string> render_invoice_pdf(sqlite3* conn, const std::string& bill_id);

// "₹" -> "INR ", em and en dash -> "-", "×" -> "x", "•" -> "-".
std::string sanitize_pdf_text(std::string_view s);
// More than m characters: the first m - 1 and "…".
std::string truncate_with_ellipsis(std::string_view s, size_t m);

}  // namespace tamro
