// The GSTR-1 outward-supplies return: the two GSTR-1 texts (the offline
// tool's JSON and the accountant's review CSV).
//
// Rates are grouped by their canonical text (trailing zeros dropped, so a
// product typed at 12 and another at 12.00 share one row), in byte order.
// Sales returns are netted into the period they were made in: off the HSN
// summary, and listed as credit notes (`cdnr`) when the buyer is registered,
// as credit notes to an unregistered buyer (`cdnur`, type "B2CL") when they
// take back from a B2CL invoice, else off the B2C groups.
//
// Invoices to unregistered buyers in another state above ₹1,00,000 are
// listed one by one under `b2cl`; the HSN summary has two tabs, `hsn_b2b`
// (lines of registered buyers' invoices and notes) and `hsn_b2c` (the rest),
// each keyed by HSN code, rate and unit; `doc_issue` lists the documents
// issued per series (sale invoices, credit notes, delivery challans).
//
// Nil-rated lines (0 %) stay out of every rate section (b2b, b2cl, b2cs,
// cdnr, cdnur) and are summed, sales less returns, under `nil` per supply
// type (between states or within, to registered or unregistered buyers), as
// GSTR-3B reports them on 3.1(c); a document with only such lines is listed
// nowhere else. They stay in the HSN summary, which covers every supply.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "domain/gst/gst_amounts.h"
#include "domain/gst/gstr_common.h"
#include "domain/reports/gst_period.h"
#include "util/date_range.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

// The version the JSON declares, as the GST offline tool writes it.
inline constexpr const char* kGstr1Version = "GST3.2.1";

// The unit quantity code of GST for a product's unit as typed: counted
// items (tablets, capsules, strips, vials …) "NOS", bottles "BTL", boxes
// "BOX", tubes "TUB", packets "PAC", millilitres "MLT" and so on; "OTH" for
// anything else.
std::string gst_unit_code(std::string_view unit);

// A product name as the HSN summary's description: trimmed, at most 30
// characters.
std::string hsn_description(std::string_view name);

struct Gstr1Json {
    Json json;  // keys in byte order
    size_t b2b_invoice_count = 0;
    size_t b2cs_row_count = 0;
    size_t hsn_row_count = 0;  // both tabs
    size_t hsn_b2b_row_count = 0;
    size_t hsn_b2c_row_count = 0;
    size_t b2cl_invoice_count = 0;
    size_t doc_issue_row_count = 0;  // series rows of the documents-issued table
    size_t cdnr_note_count = 0;
    size_t cdnur_note_count = 0;
    std::string fp;
    std::string gstin;
};
// {json, summary} as the page reads it.
Json gstr1_reply(const Gstr1Json& r);

Result<Gstr1Json> build_gstr1_json(sqlite3* conn, const GstrExportInput& in);
Result<std::string> build_gstr1_csv(sqlite3* conn, const GstrExportInput& in);

}  // namespace tamro
