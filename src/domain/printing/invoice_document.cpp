/*
 * Builds the tax invoice record for one bill and supplies the helpers it prints with: GST state
 * names, state codes taken from a GSTIN, and amounts in Indian-style words. read_tax_invoice reads
 * the bill header, then the store party from the branch row, then the buyer from the bill's
 * snapshots and the customer row. It also reads the doctor's registration number and the lines,
 * via read_bill_document_lines with tax particulars. Optional texts pass through non_blank so that
 * blank stored values print as absent. Each party's state falls back to the first two digits of
 * its GSTIN, and place of supply follows from is_inter_state.
 */
#include "domain/printing/invoice_document.h"

#include <map>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/sales/bills.h"
#include "util/text.h"

namespace tamro {

namespace {

// A state as the invoice names it: "Karnataka (29)", or the code alone
// when it is not a GST state code.
std::optional<std::string> state_text(const std::optional<std::string>& code) {
    // Blank and missing codes both give none. For example, " 29 " gives "Karnataka (29)", and "99"
    // comes back as "99".
    if (!code || is_blank(*code)) return std::nullopt;
    std::string c = trimmed(*code);
    if (auto name = gst_state_name(c)) return *name + " (" + c + ")";
    return c;
}

// The state code a GSTIN starts with, or none.
std::optional<std::string> gstin_state(const std::optional<std::string>& gstin) {
    if (!gstin) return std::nullopt;
    std::string g = trimmed(*gstin);
    // Requires two leading digits after trimming; "29AB" gives "29". The digits are not checked
    // against the state table.
    if (g.size() < 2 || !std::isdigit(static_cast<unsigned char>(g[0])) || !std::isdigit(static_cast<unsigned char>(g[1])))
        return std::nullopt;
    return g.substr(0, 2);
}

// Takes the optional by value, so callers can pass temporaries or moved values.
std::optional<std::string> non_blank(std::optional<std::string> s) {
    if (s && is_blank(*s)) return std::nullopt;
    return s;
}

// Index 0 is empty so a units digit of zero adds nothing. The entries up to 19 cover the irregular
// teens.
const char* const kOnes[] = {"",        "One",     "Two",       "Three",    "Four",     "Five",    "Six",
                             "Seven",   "Eight",   "Nine",      "Ten",      "Eleven",   "Twelve",  "Thirteen",
                             "Fourteen", "Fifteen", "Sixteen",  "Seventeen", "Eighteen", "Nineteen"};
const char* const kTens[] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// 1..99 in words.
std::string below_hundred(int n) {
    // Valid for 0..99: 0 gives "", 45 gives "Forty Five", and 20 gives "Twenty" with no trailing
    // unit.
    if (n < 20) return kOnes[n];
    std::string s = kTens[n / 10];
    if (n % 10) s += std::string(" ") + kOnes[n % 10];
    return s;
}

// Joins parts with single spaces and drops empty ones, so zero groups leave no double spaces.
void add_words(std::string& out, const std::string& words) {
    if (words.empty()) return;
    if (!out.empty()) out += ' ';
    out += words;
}

// A whole number in words, Indian style (crore, lakh, thousand, hundred);
// the crores themselves counted the same way ("One Hundred Crore").
std::string whole_in_words(unsigned long long n) {
    if (n == 0) return "Zero";
    std::string out;
    // Example 12345678: crore 1, lakh 23, thousand 45, hundred 6 and rest 78. This gives "One
    // Crore Twenty Three Lakh Forty Five Thousand Six Hundred Seventy Eight".
    unsigned long long crore = n / 10000000;
    n %= 10000000;
    // Crores recurse, so 1000000000 gives "One Hundred Crore" instead of passing 100 to
    // below_hundred.
    if (crore) add_words(out, whole_in_words(crore) + " Crore");
    int lakh = static_cast<int>(n / 100000);
    n %= 100000;
    if (lakh) add_words(out, below_hundred(lakh) + " Lakh");
    int thousand = static_cast<int>(n / 1000);
    n %= 1000;
    if (thousand) add_words(out, below_hundred(thousand) + " Thousand");
    int hundred = static_cast<int>(n / 100);
    n %= 100;
    if (hundred) add_words(out, std::string(kOnes[hundred]) + " Hundred");
    if (n) add_words(out, below_hundred(static_cast<int>(n)));
    return out;
}

}  // namespace

std::optional<std::string> gst_state_name(std::string_view code) {
    // The map is built once on first use. Keys are exact two-character codes, so "9" or " 29" find
    // nothing.
    static const std::map<std::string_view, const char*> kStates = {
        {"01", "Jammu and Kashmir"}, {"02", "Himachal Pradesh"}, {"03", "Punjab"}, {"04", "Chandigarh"},
        {"05", "Uttarakhand"}, {"06", "Haryana"}, {"07", "Delhi"}, {"08", "Rajasthan"}, {"09", "Uttar Pradesh"},
        {"10", "Bihar"}, {"11", "Sikkim"}, {"12", "Arunachal Pradesh"}, {"13", "Nagaland"}, {"14", "Manipur"},
        {"15", "Mizoram"}, {"16", "Tripura"}, {"17", "Meghalaya"}, {"18", "Assam"}, {"19", "West Bengal"},
        {"20", "Jharkhand"}, {"21", "Odisha"}, {"22", "Chhattisgarh"}, {"23", "Madhya Pradesh"}, {"24", "Gujarat"},
        {"26", "Dadra and Nagar Haveli and Daman and Diu"}, {"27", "Maharashtra"}, {"29", "Karnataka"}, {"30", "Goa"},
        {"31", "Lakshadweep"}, {"32", "Kerala"}, {"33", "Tamil Nadu"}, {"34", "Puducherry"},
        {"35", "Andaman and Nicobar Islands"}, {"36", "Telangana"}, {"37", "Andhra Pradesh"}, {"38", "Ladakh"},
        {"97", "Other Territory"},
    };
    auto it = kStates.find(code);
    if (it == kStates.end()) return std::nullopt;
    return std::string(it->second);
}

std::string rupees_in_words(std::string_view amount) {
    size_t i = 0;
    // A leading minus is handled by recursing on the rest, which gives "Minus Rupees ...".
    if (i < amount.size() && amount[i] == '-') return "Minus " + rupees_in_words(amount.substr(1));
    size_t start = i;
    while (i < amount.size() && std::isdigit(static_cast<unsigned char>(amount[i]))) ++i;
    std::string_view whole = amount.substr(start, i - start);
    std::string_view frac;
    if (i < amount.size() && amount[i] == '.') {
        size_t f = ++i;
        while (i < amount.size() && std::isdigit(static_cast<unsigned char>(amount[i]))) ++i;
        frac = amount.substr(f, i - f);
    }
    // Anything other than digits with one optional fractional part, or a string with no digits at
    // all, yields an empty result.
    if (i != amount.size() || (whole.empty() && frac.empty())) return "";
    while (whole.size() > 1 && whole.front() == '0') whole.remove_prefix(1);
    // Eighteen digits stay within the range of unsigned long long, so stoull cannot go out of
    // range.
    if (whole.size() > 18) return "";
    unsigned long long rupees = whole.empty() ? 0 : std::stoull(std::string(whole));
    int paise = 0;
    if (!frac.empty()) {
        // Paise are the first two fractional digits, padded with zeros, so ".5" gives 50.
        std::string p(frac.substr(0, 2));
        while (p.size() < 2) p += '0';
        paise = std::stoi(p);
        // Rounds half up on the third digit only. "1.565" gives 57 paise, and "0.995" gives 100,
        // which carries to one rupee and zero paise.
        if (frac.size() > 2 && frac[2] >= '5') ++paise;
        if (paise == 100) {
            paise = 0;
            ++rupees;
        }
    }
    std::string out = "Rupees " + whole_in_words(rupees);
    // Zero paise adds nothing, so "250" gives "Rupees Two Hundred Fifty Only".
    if (paise) out += " and " + below_hundred(paise) + " Paise";
    return out + " Only";
}

Result<TaxInvoice> read_tax_invoice(sqlite3* conn, const std::string& bill_id) {
    // When load_bill_header finds no bill, NotFound is returned before any other read.
    TRY_ASSIGN(std::optional<Bill> found, load_bill_header(conn, bill_id));
    if (!found) return record_not_found("Bill", bill_id);
    const Bill& bill = *found;
    TRY_ASSIGN(std::string branch, current_branch_id(conn));

    TaxInvoice inv;
    inv.bill_no = bill.bill_no;
    inv.bill_date = bill.bill_date;
    // Only a cancelled bill gets a mark; any other status leaves it empty.
    if (bill.status == kBillCancelled) inv.mark = "CANCELLED";
    inv.is_return = bill.bill_type == kBillTypeReturn;
    if (inv.is_return) {
        TRY_ASSIGN(inv.return_of, read_return_reference(conn, bill_id));
    }
    inv.is_inter_state = bill.is_inter_state;

    InvoiceParty& s = inv.supplier;
    // This default name is used when the branch row is missing or unreadable, or has a null name.
    s.name = "Medical Store";
    std::optional<std::string> store_state;
    {
        auto q = db::query_cached(conn,
                                  "SELECT name, address, phone, gstin, state_code, drug_license_no FROM branches "
                                  "WHERE id = ?1",
                                  branch);
        // Failures of this query are not returned: the store party keeps its defaults and the
        // invoice is still built. There is no deleted_at filter, so a retired branch still
        // supplies the header.
        if (q.ok()) {
            auto row = q->step();
            if (row.ok() && *row) {
                RowReader r(*q);
                std::optional<std::string> name = r.opt_text();
                if (name) s.name = *name;
                s.address = non_blank(r.opt_text());
                s.phone = non_blank(r.opt_text());
                s.gstin = non_blank(r.opt_text());
                store_state = non_blank(r.opt_text());
                s.drug_license_no = non_blank(r.opt_text());
                // A read failure partway through clears everything taken from the row, rather than
                // printing a mix.
                if (!r.status().ok()) {
                    s = InvoiceParty{};
                    s.name = "Medical Store";
                }
            }
        }
        // Without a state code on the branch, the GSTIN's first two digits stand in, and
        // state_text then names that state.
        if (!store_state) store_state = gstin_state(s.gstin);
        s.state = state_text(store_state);
    }

    InvoiceParty& b = inv.buyer;
    // A blank or missing snapshot prints as "Walk-in".
    b.name = bill.customer_name_snapshot && !is_blank(*bill.customer_name_snapshot) ? *bill.customer_name_snapshot
                                                                                     : "Walk-in";
    b.phone = non_blank(bill.customer_phone_snapshot);
    std::optional<std::string> buyer_state;
    if (bill.customer_id) {
        // Unlike the branch read, errors here are returned and stop the invoice.
        TRY_ASSIGN(db::Stmt q, db::query_cached(conn, "SELECT address, gstin, state_code FROM customers WHERE id = ?1",
                                                *bill.customer_id));
        TRY_ASSIGN(bool row, q.step());
        if (row) {
            RowReader r(q);
            b.address = non_blank(r.opt_text());
            b.gstin = non_blank(r.opt_text());
            buyer_state = non_blank(r.opt_text());
            TRY(r.status());
            // Set only when the customer row exists, not merely when the bill has a customer_id.
            inv.buyer_on_record = true;
        }
    }
    if (!buyer_state) buyer_state = gstin_state(b.gstin);
    b.state = state_text(buyer_state);
    // Where the supply is made: the buyer's state for an inter-state bill,
    // the store's own for one within the state.
    inv.place_of_supply = inv.is_inter_state ? b.state : s.state;

    inv.doctor_name = non_blank(bill.doctor_name);
    if (bill.doctor_id) {
        TRY_ASSIGN(std::optional<std::string> reg,
                   db::query_opt_text(conn, "SELECT registration_no FROM doctors WHERE id = ?1", *bill.doctor_id));
        // A missing or blank registration leaves the number absent.
        inv.doctor_registration_no = non_blank(reg);
    }
    inv.prescription_no = non_blank(bill.prescription_no);
    inv.prescription_date = non_blank(bill.prescription_date);
    inv.patient_name = non_blank(bill.patient_name);
    inv.patient_address = non_blank(bill.patient_address);

    // Invoice lines carry the HSN codes and tax split, and nameless products print as "Item".
    TRY_ASSIGN(inv.lines, read_bill_document_lines(conn, bill_id, "Item", true));
    // Blank schedules become none, so a layout can test for presence alone.
    for (BillDocumentLine& l : inv.lines) l.schedule = non_blank(std::move(l.schedule));
    inv.subtotal = bill.subtotal;
    inv.discount_amount = bill.discount_amount;
    inv.taxable_amount = bill.taxable_amount;
    inv.cgst_amount = bill.cgst_amount;
    inv.sgst_amount = bill.sgst_amount;
    inv.igst_amount = bill.igst_amount;
    inv.round_off = bill.round_off;
    inv.grand_total = bill.grand_total;
    // A grand total that is not a plain decimal string gives an empty text here.
    inv.amount_in_words = rupees_in_words(bill.grand_total);
    inv.payment_mode = bill.payment_mode;
    inv.payment_received = bill.payment_received;
    inv.credit_due = bill.credit_due;
    return inv;
}

}  // namespace tamro
