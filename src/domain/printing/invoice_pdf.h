// The A4 tax invoice of a bill as a PDF in memory, for the invoice mail.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

// Reads the live bill of the store's branch (any type or status) and draws
// it as a GST tax invoice (invoice_document.h says what it carries):
// NotFound "Bill {} not found"; Internal "PDF font: {}" / "PDF save: {}".
// Every text stays inside its box: long names wrap, figures too wide for
// their column shrink. A bill whose rows and totals do not fit above the
// footer goes on as many pages as it needs, each repeating the header and
// the table header and numbered "Page {} of {}"; the page with the totals
// always carries at least one row.
Result<std::string> render_invoice_pdf(sqlite3* conn, const std::string& bill_id);

// "₹" -> "INR ", em and en dash -> "-", "×" -> "x", "•" -> "-".
std::string sanitize_pdf_text(std::string_view s);
// The attachment's name: "Invoice-" and the bill number with every
// character outside A-Z a-z 0-9 . _ - made "-", then ".pdf"
// ("INV/26-27/00001" -> "Invoice-INV-26-27-00001.pdf").
std::string invoice_file_name(std::string_view bill_no);

// More than m characters: the first m - 1 and "…".
std::string truncate_with_ellipsis(std::string_view s, size_t m);

}  // namespace tamro
