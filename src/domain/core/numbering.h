// Document numbers and financial-year labels.
//
// A document number is PREFIX/YY-YY/NNNNN: the prefix, the short form of the
// financial-year label ("26-27" for "2026-27") and the running number of the
// series, zero-padded to the series' padding (5) and written whole when
// longer. GST allows an invoice or note number of at most 16 characters, so
// with a sale prefix of at most 3 characters a year holds 999,999 numbers.
// The series themselves keep the full label in `financial_year`; numbers
// already stored are never rewritten. One series per branch, document type and
// financial year lives in `invoice_sequences`; numbers come only from that
// counter row, never from the largest number already in a document table.
//
// The label is always the financial year of the moment of numbering, from
// today's LOCAL date (the bill date defaults to the local date, so a bill made
// just after local midnight on the first day of the year belongs to the new
// series), never from the document's own business date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "util/error.h"
#include "util/time.h"

namespace tamro {

// Document types of `invoice_sequences.document_type`.
inline constexpr const char* kDocSale = "SALE";
inline constexpr const char* kDocReturn = "RETURN";
inline constexpr const char* kDocGrn = "GRN";
inline constexpr const char* kDocPurchaseOrder = "PURCHASE_ORDER";
inline constexpr const char* kDocPurchaseReturn = "PURCHASE_RETURN";
inline constexpr const char* kDocStockAdjustment = "STOCK_ADJUSTMENT";
inline constexpr const char* kDocDeliveryChallan = "DELIVERY_CHALLAN";
inline constexpr const char* kDocEstimate = "ESTIMATE";
inline constexpr const char* kDocReceipt = "RECEIPT";
inline constexpr const char* kDocPayment = "PAYMENT";
inline constexpr const char* kDocExpense = "EXPENSE";
inline constexpr const char* kDocJournal = "JOURNAL";
inline constexpr const char* kDocAsset = "ASSET";

// Fixed prefixes of the series that do not use the branch's invoice prefix.
inline constexpr const char* kPrefixPurchaseOrder = "PO";
inline constexpr const char* kPrefixPurchaseReturn = "DN";
inline constexpr const char* kPrefixStockAdjustment = "ADJ";
inline constexpr const char* kPrefixDeliveryChallan = "DC";
inline constexpr const char* kPrefixEstimate = "EST";
inline constexpr const char* kPrefixReceipt = "RCT";
inline constexpr const char* kPrefixPayment = "PMT";
inline constexpr const char* kPrefixExpense = "EXP";
inline constexpr const char* kPrefixJournal = "JV";
inline constexpr const char* kPrefixAsset = "AST";

// The financial-year label of a "%Y-%m-%d" date for a year that begins on the
// first of `start_month` (1 = January … 12 = December): "2026-27" from
// 1 April 2026 with start month 4, "2025-26" on 31 March 2026. Start month 0
// gives the later label all year, above 12 the earlier one. A date that does
// not begin with "YYYY-MM" counts as year 0, month 0.
std::string fy_label_for(std::string_view date, uint32_t start_month);

// The label of the local date at `t`, and of today's local date.
std::string fy_label_at(TimePoint t, uint32_t start_month);
std::string fy_label(uint32_t start_month);

// The branch's fy_start_month clamped into 1–12. Never fails: a missing
// branch, a NULL or non-integer month or a database error give 4.
uint32_t branch_fy_start_month(sqlite3* conn, std::string_view branch_id);

// fy_label of the branch's fy_start_month (branch_fy_start_month).
std::string current_fy_label(sqlite3* conn, std::string_view branch_id);

// The label as written inside a document number: "2026-27" → "26-27". A
// label not of the form YYYY-YY is returned unchanged.
std::string short_fy_label(std::string_view financial_year);

// PREFIX/short FY/value with the value zero-padded to `width` digits (negative
// widths count as 0, widths above 65535 as 65535).
std::string format_document_number(std::string_view prefix, std::string_view financial_year,
                                   int64_t value, int64_t width);

// Advances the series (branch_id, document_type, financial_year), creating it
// at 1 with padding 5 when it does not exist, and returns the number built
// from `prefix`. The series' own prefix column is written only on creation
// and never read, so a changed branch prefix continues the running count.
// Call it inside the transaction that stores the document, so a document
// that fails after numbering gives its number back. Db error on failure; a
// number longer than 16 characters is not issued (Validation naming it).
Result<std::string> next_document_number(sqlite3* conn, std::string_view branch_id,
                                         std::string_view document_type,
                                         std::string_view financial_year,
                                         std::string_view prefix);

// The next number of a series with a fixed prefix (PO, DN, ADJ, DC, EST, RCT,
// PMT, EXP, JV, AST) in the current financial year of the branch.
Result<std::string> next_document_number_current_fy(sqlite3* conn, std::string_view branch_id,
                                                    std::string_view document_type,
                                                    std::string_view prefix);

// The RETURN text of a number made with `invoice_prefix`: the leading prefix
// and its "/" become "RET/" (INV/26-27/00001 → RET/26-27/00001). A number
// that does not begin with that prefix and "/" is returned unchanged.
std::string return_number_from(std::string_view number, std::string_view invoice_prefix);

// The GRN text of a number: a leading "INV/" becomes "GRN/"; a number with
// any other prefix is returned unchanged.
std::string grn_number_from(std::string_view number);

// Sales-return and goods-received numbers: the RETURN and GRN series of the
// branch, counted under the branch's invoice prefix (kept in the series row)
// and then rewritten as above (the rewritten number kept to 16 characters
// too). `financial_year` is fy_label of the branch's
// stored fy_start_month, read with invoice_prefix.
Result<std::string> next_return_number(sqlite3* conn, std::string_view branch_id,
                                       std::string_view financial_year,
                                       std::string_view invoice_prefix);
Result<std::string> next_grn_number(sqlite3* conn, std::string_view branch_id,
                                    std::string_view financial_year,
                                    std::string_view invoice_prefix);

}  // namespace tamro
