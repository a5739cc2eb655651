// The voucher XML that Tally imports: posted sale bills as Sales vouchers
// and posted goods received notes as Purchase vouchers, one ledger entry per
// canonical GST rate, the tax entries and the round-off.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "domain/gst/gstr_common.h"
#include "util/error.h"
#include "util/record.h"

namespace tamro {

struct TallyExportInput {
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<std::string> company_name;
    std::optional<std::string> walkin_ledger_name;
    std::optional<bool> include_sales;
    std::optional<bool> include_purchases;

    static constexpr const char* kName = "TallyExportInput";
    static auto fields() {
        using I = TallyExportInput;
        return std::make_tuple(field("from_date", &I::from_date), field("to_date", &I::to_date),
                               field("company_name", &I::company_name),
                               field("walkin_ledger_name", &I::walkin_ledger_name),
                               field("include_sales", &I::include_sales),
                               field("include_purchases", &I::include_purchases));
    }
};

// Text for XML 1.0 character data and attribute values: & < > " ' become
// entities; characters XML 1.0 forbids (C0 controls other than tab, LF and
// CR; U+FFFE, U+FFFF) are dropped; each byte of invalid UTF-8 becomes U+FFFD.
void append_xml_escaped(std::string& out, std::string_view text);
std::string xml_escape(std::string_view text);

// One document as a voucher.
struct TallyVoucher {
    bool purchase = false;  // Sales or Purchase
    std::string_view number;
    std::string_view date;  // as stored, YYYY-MM-DD
    std::string_view party;
    bool inter_state = false;
    Decimal grand_total;
    Decimal round_off;
    const std::map<std::string, RateTotals>* rates = nullptr;  // canonical rate text -> sums
};
void write_tally_voucher(std::string& out, const TallyVoucher& v);

struct TallyCounts {
    int64_t sales = 0;
    int64_t purchases = 0;
};

// Writes the whole XML through `sink`, a piece at a time (each piece at most
// about 64 KiB), so a year's export never sits in memory. Refuses both
// includes false: "Choose sales, purchases or both to export".
Result<TallyCounts> write_tally_xml(sqlite3* conn, const TallyExportInput& in,
                                    const std::function<Status(std::string_view)>& sink);

}  // namespace tamro
