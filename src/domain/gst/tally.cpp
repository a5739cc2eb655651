/*
 * Writes the period's posted sale bills and posted goods received notes as one Tally import XML
 * document. write_tally_xml checks the options, writes the envelope with the company name, then
 * turns each document into a TallyVoucher that write_tally_voucher renders as a party entry, one
 * entry per rate for the taxable value, tax entries and a round-off entry. Output gathers in a
 * buffer that is handed to `sink` whenever it reaches 64 KiB and once more with the closing tags,
 * so the chunks concatenated in order form the document. Every free text passes through
 * append_xml_escaped.
 */
#include "domain/gst/tally.h"

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/reports/period.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tamro {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The XML 1.0 character rule: below U+0020 only tab, LF and CR are allowed, and U+FFFE and U+FFFF
// are refused; the caller drops refused characters.
bool xml_allows(uint32_t cp) {
    if (cp < 0x20) return cp == 0x09 || cp == 0x0A || cp == 0x0D;
    return cp != 0xFFFE && cp != 0xFFFF;
}

void append_amount(std::string& out, Decimal d) { out += to_string_fixed(d, 2); }

void append_entry(std::string& out, std::string_view ledger_head, std::string_view ledger_tail, bool positive,
                  Decimal amount) {
    out += "<ALLLEDGERENTRIES.LIST><LEDGERNAME>";
    out += ledger_head;
    out += ledger_tail;
    out += "</LEDGERNAME><ISDEEMEDPOSITIVE>";
    out += positive ? "Yes" : "No";
    out += "</ISDEEMEDPOSITIVE><AMOUNT>";
    append_amount(out, amount);
    out += "</AMOUNT></ALLLEDGERENTRIES.LIST>";
}

// Half the rate to two places names the CGST and SGST ledgers: "12" -> "6.00", "5" -> "2.50", and
// an unparsable rate counts as 0, giving "0.00".
std::string half_rate_text(const std::string& rate) {
    auto half = div(parse_decimal_or_zero(rate), from_int(2), 2);
    return half.ok() ? to_string_fixed(half.value(), 2) : "0.00";
}

// "YYYYMMDD" from the first ten characters of a stored date.
std::string tally_date(std::string_view date) {
    // "2024-04-05" -> "20240405"; a time part after the tenth character is ignored.
    std::string out;
    for (char c : date.substr(0, 10))
        if (c != '-') out += c;
    return out;
}

}  // namespace

// ASCII bytes take one step each, other lead bytes take the length utf8_sequence reports; a length
// of zero or less is treated as a broken sequence. Allowed characters are copied as their original
// bytes, the five markup characters become entities, and refused code points vanish without a
// replacement.
void append_xml_escaped(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const int n = lead < 0x80 ? 1 : utf8_sequence(s.substr(i));
        if (n <= 0) {
            // Each byte of a broken sequence gets its own replacement.
            out += kReplacement;
            ++i;
            continue;
        }
        const uint32_t cp = utf8_code_point(s.substr(i), n);
        if (xml_allows(cp)) {
            switch (cp) {
                case '&': out += "&amp;"; break;
                case '<': out += "&lt;"; break;
                case '>': out += "&gt;"; break;
                case '"': out += "&quot;"; break;
                case '\'': out += "&apos;"; break;
                default: out.append(s.data() + i, static_cast<size_t>(n));
            }
        }
        i += static_cast<size_t>(n);
    }
}

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_xml_escaped(out, text);
    return out;
}

void write_tally_voucher(std::string& out, const TallyVoucher& v) {
    // The voucher type text is also the prefix of the income or purchase ledger, e.g. "Sales 12%"
    // or "Purchase 5%".
    const std::string_view type = v.purchase ? "Purchase" : "Sales";
    // Sales put the party on the debit side (deemed positive) and income and
    // tax on the credit side; purchases the other way round.
    const bool party_positive = !v.purchase;
    const bool others_positive = v.purchase;
    // Worked sale: grand total 112, taxable 100 at 12 %, CGST 6, SGST 6 gives party -112 Yes,
    // "Sales 12%" 100 No, "CGST 6.00%" 6 No, "SGST 6.00%" 6 No; a purchase flips each flag and
    // each sign.
    auto signed_amount = [&](Decimal d) { return v.purchase ? -d : d; };

    out += "<TALLYMESSAGE><VOUCHER VCHTYPE=\"";
    out += type;
    out += "\" ACTION=\"Create\"><DATE>";
    out += tally_date(v.date);
    out += "</DATE><VOUCHERTYPENAME>";
    out += type;
    out += "</VOUCHERTYPENAME><VOUCHERNUMBER>";
    append_xml_escaped(out, v.number);
    out += "</VOUCHERNUMBER><PARTYLEDGERNAME>";
    // Escaped once and used twice, as the party ledger name and as the ledger of the first entry.
    std::string party = xml_escape(v.party);
    out += party;
    out += "</PARTYLEDGERNAME>";

    append_entry(out, party, "", party_positive, v.purchase ? v.grand_total : -v.grand_total);
    std::string name;
    // The rates come in the map's order, the byte order of their canonical text; a rate with zero
    // taxable value gets no entry.
    for (const auto& [rate, t] : *v.rates) {
        if (is_zero(t.taxable)) continue;
        name.assign(type).append(" ");
        append_xml_escaped(name, rate);
        append_entry(out, name, "%", others_positive, signed_amount(t.taxable));
    }
    for (const auto& [rate, t] : *v.rates) {
        // Inter-state documents carry only IGST ledgers named by the full rate ("IGST 12%");
        // others carry CGST and SGST ledgers named by half the rate, each left out when its amount
        // is zero.
        if (v.inter_state) {
            if (is_zero(t.igst)) continue;
            name.assign("IGST ");
            append_xml_escaped(name, rate);
            append_entry(out, name, "%", others_positive, signed_amount(t.igst));
            continue;
        }
        std::string half = half_rate_text(rate);
        if (!is_zero(t.cgst)) append_entry(out, "CGST " + half, "%", others_positive, signed_amount(t.cgst));
        if (!is_zero(t.sgst)) append_entry(out, "SGST " + half, "%", others_positive, signed_amount(t.sgst));
    }
    if (!is_zero(v.round_off)) {
        Decimal amount = signed_amount(v.round_off);
        // Deemed positive exactly when the signed amount is negative: a sale round-off of -0.30
        // stays -0.30 and is marked Yes; a purchase round-off of 0.30 becomes -0.30 and is also
        // marked Yes.
        append_entry(out, "Round Off", "", sign(amount) < 0, amount);
    }
    out += "</VOUCHER></TALLYMESSAGE>";
}

Result<TallyCounts> write_tally_xml(sqlite3* conn, const TallyExportInput& in,
                                    const std::function<Status(std::string_view)>& sink) {
    // Both kinds are exported unless switched off; turning both off is rejected before any output
    // is written.
    const bool sales = in.include_sales.value_or(true);
    const bool purchases = in.include_purchases.value_or(true);
    if (!sales && !purchases) return validation("Choose sales, purchases or both to export");
    TRY_ASSIGN(DateBounds bounds, checked_date_range_bounds(DateRange{in.from_date, in.to_date}));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));

    std::string company = trimmed(in.company_name.value_or(""));
    if (company.empty()) {
        auto name = db::query_opt_text(conn, "SELECT name FROM branches WHERE id = ?1", branch);
        // A failed query or a branch without a name falls back to "Tamro".
        company = name.ok() && name.value() ? *name.value() : "Tamro";
    }
    std::string walkin = trimmed(in.walkin_ledger_name.value_or(""));
    if (walkin.empty()) walkin = "Walk-in Customer";

    std::string buf;
    buf.reserve(1 << 17);
    // Checked after each whole voucher, so a chunk may pass 64 KiB by one voucher but never splits
    // one; the 128 KiB reserve covers that overshoot.
    auto flush_if_full = [&]() -> Status {
        if (buf.size() < (1u << 16)) return {};
        TRY(sink(buf));
        buf.clear();
        return {};
    };
    buf += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    buf += "<ENVELOPE><HEADER><VERSION>1</VERSION><TALLYREQUEST>Import</TALLYREQUEST><TYPE>Data</TYPE><ID>Vouchers</"
           "ID></HEADER><BODY><DESC><STATICVARIABLES><SVCURRENTCOMPANY>";
    append_xml_escaped(buf, company);
    buf += "</SVCURRENTCOMPANY></STATICVARIABLES></DESC><DATA>";

    TallyCounts counts;
    if (sales) {
        TRY(for_each_posted_sale_bill(conn, branch, bounds, [&](const PostedSaleBill& b) -> Status {
            // The voucher points at the bill's rate map, which lives only for this call; a bill
            // with no party name goes under the walk-in ledger.
            TallyVoucher v{false,         b.bill_no,     b.bill_date,  b.party_name.empty() ? walkin : b.party_name,
                           b.is_inter_state, b.grand_total, b.round_off, &b.rate_totals};
            write_tally_voucher(buf, v);
            ++counts.sales;
            return flush_if_full();
        }));
    }
    if (purchases) {
        const std::string sql =
            "SELECT g.id, g.grn_no, g.supplier_invoice_date, g.is_inter_state, g.grand_total, g.round_off, "
            "TRIM(COALESCE(s.name, '')) FROM grns g LEFT JOIN suppliers s ON s.id = g.supplier_id WHERE g.branch_id "
            "= ?1 AND g.deleted_at IS NULL AND g.status = 'POSTED'" +
            period_sql(bounds, "g.supplier_invoice_date") + " ORDER BY g.supplier_invoice_date, g.grn_no";
        TRY_ASSIGN(db::Stmt grns, query_period(conn, sql, branch, bounds));
        TRY_ASSIGN(db::Stmt lines, db::prepare(conn,
                                               "SELECT gst_rate, taxable_amount, cgst_amount, sgst_amount, "
                                               "igst_amount FROM grn_lines WHERE grn_id = ?1 AND deleted_at IS NULL"));
        // Shared by every goods received note: each call to sum_lines_by_rate refills it, so the
        // voucher's pointer is only good until the next note.
        std::map<std::string, RateTotals> rates;
        for (;;) {
            TRY_ASSIGN(bool row, grns.step());
            if (!row) break;
            TRY(sum_lines_by_rate(lines, grns.view(0), rates));
            std::string number = grns.text(1), date = grns.text(2), party = grns.text(6);
            TallyVoucher v{true,
                           number,
                           date,
                           party,
                           grns.i64(3) != 0,
                           parse_decimal_or_zero(grns.view(4)),
                           parse_decimal_or_zero(grns.view(5)),
                           &rates};
            write_tally_voucher(buf, v);
            ++counts.purchases;
            TRY(flush_if_full());
        }
    }
    buf += "</DATA></BODY></ENVELOPE>";
    // Always called at least once, carrying at least the closing tags, even when no voucher was
    // written.
    TRY(sink(buf));
    return counts;
}

}  // namespace tamro
