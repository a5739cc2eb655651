/*
 * Builds the JSON request that registers one sale bill's IRN, and keeps the local record of each
 * provider attempt in einvoice_records. build_irn_payload reads the store's seller details, the
 * bill head, its buyer and its lines, and validates each part before assembling the document.
 * Small helpers turn free text into the names, phones, addresses and dates the schema takes. The
 * remaining functions insert, read and update einvoice_records rows; both updates touch only rows
 * still GENERATED.
 */
#include "domain/gst/einvoice.h"

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/gst/gsp_bill.h"
#include "domain/gst/gst_amounts.h"
#include "domain/gst/gstr1.h"
#include "domain/masters/masters.h"
#include "util/decimal.h"
#include "util/https.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

// read_irn_line reads these columns by position (0 is line_no, 12 the unit), so reordering them
// breaks the mapping. The unit falls back from pack unit to base unit. Deleted lines are left out,
// and ordering by line_no fixes the item order.
constexpr const char* kLinesSql =
    "SELECT bl.line_no, p.name, p.hsn_code, bl.pack_qty, bl.pack_rate, bl.discount_amount, bl.taxable_amount, "
    "bl.gst_rate, bl.cgst_amount, bl.sgst_amount, bl.igst_amount, bl.line_total, COALESCE(p.pack_unit, p.base_unit) "
    "FROM bill_lines bl JOIN products p "
    "ON p.id = bl.product_id WHERE bl.bill_id = ?1 AND bl.deleted_at IS NULL ORDER BY bl.line_no";
// Fourteen columns, in the member order of EInvoiceRecord, which record_from_row reads by index.
constexpr const char* kRecordColumns =
    "id, bill_id, bill_no, status, irn, ack_no, ack_dt, signed_qr_code, cancel_reason, cancel_remarks, "
    "cancelled_at, error_code, error_message, created_at";


// TotAmt is recomputed as pack rate times pack quantity, before discount, while the other amounts
// are the stored values at two places. E.g. rate 12.50 and quantity 4 give TotAmt 50.00. A rate
// that does not parse counts as zero. A failed multiplication ends the whole payload.
Result<GspDoc> read_irn_line(const db::Stmt& s) {
    int64_t qty = s.i64(3);
    Decimal rate = parse_decimal_or_zero(s.view(4));
    TRY_ASSIGN(Decimal total, mul(rate, from_int(qty)));
    return GspDoc{{"AssAmt", stored_amount_2dp(s.view(6))},
                  {"CgstAmt", stored_amount_2dp(s.view(8))},
                  {"Discount", stored_amount_2dp(s.view(5))},
                  {"GstRt", stored_amount_2dp(s.view(7))},
                  {"HsnCd", trimmed(s.view(2))},
                  {"IgstAmt", stored_amount_2dp(s.view(10))},
                  {"IsServc", "N"},
                  {"PrdDesc", s.text(1)},
                  {"Qty", static_cast<double>(qty)},
                  {"SgstAmt", stored_amount_2dp(s.view(9))},
                  {"SlNo", std::to_string(s.i64(0))},
                  {"TotAmt", decimal_to_f64_2dp(total)},
                  {"TotItemVal", stored_amount_2dp(s.view(11))},
                  {"Unit", gst_unit_code(s.view(12))},
                  {"UnitPrice", stored_amount_2dp(s.view(4))}};
}

// Empty text maps to 0. build_irn_payload rejects an empty PIN before calling this, so only the
// six digits from split_einvoice_address reach stoll.
int64_t pin_number(const std::string& pin) { return pin.empty() ? 0 : std::stoll(pin); }

// A legal or trade name as the schema takes it: without '"' or '\\', which
// it refuses (they are dropped, the rest kept), trimmed.
std::string einvoice_name(std::string_view name) {
    // E.g. `A "B" Co\` becomes `A B Co`: only the refused characters go, and the text is trimmed
    // afterwards.
    std::string out;
    for (char c : name)
        if (c != '"' && c != '\\') out.push_back(c);
    return trimmed(out);
}

// A telephone number of 6 to 12 digits once blanks, dashes and a leading
// "+" are dropped; none otherwise (the number is optional).
std::optional<std::string> einvoice_phone(std::string_view phone) {
    std::string digits;
    for (char c : phone) {
        // Any other character, such as a letter or a bracket, discards the whole number rather
        // than keeping part of its digits.
        if (c >= '0' && c <= '9') digits.push_back(c);
        else if (c != ' ' && c != '-' && c != '+') return std::nullopt;
    }
    // E.g. a plus sign, two digits, a blank and ten digits leave 12 digits and pass; 13 digits
    // would be dropped.
    if (digits.size() < 6 || digits.size() > 12) return std::nullopt;
    return digits;
}

// Aggregate order follows EInvoiceRecord's members, so index i fills the i-th member. The struct,
// this list and kRecordColumns must change together.
EInvoiceRecord record_from_row(const db::Stmt& s) {
    return EInvoiceRecord{s.text(0),      s.text(1),      s.text(2),      s.text(3),      s.opt_text(4),
                          s.opt_text(5),  s.opt_text(6),  s.opt_text(7),  s.opt_text(8),  s.opt_text(9),
                          s.opt_text(10), s.opt_text(11), s.opt_text(12), s.text(13)};
}

}  // namespace

EInvoiceAddress split_einvoice_address(std::string_view address) {
    std::string_view t = trim_ws(address);
    EInvoiceAddress out;
    // The PIN is searched for in the whole trimmed text, separately from the comma split below.
    out.pin = find_pin_code(t).value_or("");
    // addr1 is the whole address, commas included, cut to 100 characters.
    out.addr1 = net::first_chars(t, 100);
    out.loc = "NA";
    std::vector<std::string_view> pieces;
    size_t start = 0;
    // Splits at every comma and keeps empty pieces. E.g. "A, B, 123456" gives "A", " B" and "
    // 123456".
    for (;;) {
        size_t comma = t.find(',', start);
        pieces.push_back(t.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Scanned from the end. In the example, "123456" is all digits and skipped, and "B" becomes
    // loc. An empty piece has no non-digit, so it is skipped too; a piece over 50 bytes is passed
    // over.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        std::string_view piece = trim_ws(*it);
        bool other = false;
        for (char c : piece)
            if (c < '0' || c > '9') other = true;
        if (other && piece.size() <= 50) {
            out.loc = std::string(piece);
            break;
        }
    }
    return out;
}

std::string format_irn_date(std::string_view date) {
    std::string_view t = trim_ws(date);
    // Only the length and the dash at index 4 are checked. Characters 8–9, 5–6 and 0–3 are then
    // joined by slashes.
    if (t.size() == 10 && t[4] == '-')
        return std::string(t.substr(8, 2)) + "/" + std::string(t.substr(5, 2)) + "/" + std::string(t.substr(0, 4));
    return std::string(t);
}

Result<GspDoc> build_irn_payload(sqlite3* conn, const std::string& bill_id, const std::string& seller_gstin) {
    // The branch comes from the connection, and the bill is read together with it.
    TRY_ASSIGN(std::string branch_id, current_branch_id(conn));
    std::string seller = trimmed(seller_gstin);
    // The configured GSTIN is checked first, so a bad setting fails before any bill data is read.
    TRY(check_seller_gstin(seller));

    TRY_ASSIGN(GstSeller br, read_gst_seller(conn, branch_id));
    TRY_ASSIGN(GstBillHead b, read_registrable_bill(conn, bill_id, branch_id));
    std::optional<GstBuyer> customer;
    if (b.customer_id) customer = read_gst_buyer(conn, *b.customer_id);
    // Needs a buyer with a GSTIN of 15 characters after trimming. Only the length is checked here.
    if (!customer || !customer->gstin || char_count(trim_ws(*customer->gstin)) != 15)
        return validation("E-invoice is only for bills to a registered buyer (GSTIN)");
    // Uppercased, so the state prefix taken below and the request use the same text.
    const std::string buyer_gstin = ascii_upper(trimmed(*customer->gstin));

    GspDoc items = GspDoc::array();
    {
        // The statement lives in its own block, so it is released once the lines are read. The
        // first line without a usable HSN stops the whole build.
        TRY_ASSIGN(db::Stmt l, db::query(conn, kLinesSql, bill_id));
        for (;;) {
            TRY_ASSIGN(bool row, l.step());
            if (!row) break;
            if (is_blank(l.view(2)))
                return validation("Product on line " + std::to_string(l.i64(0)) + " (" + l.text(1) +
                                  ") is missing HSN code — required for e-invoice");
            if (!is_hsn_code(trim_ws(l.view(2))))
                return validation("HSN code of " + l.text(1) + " (line " + std::to_string(l.i64(0)) +
                                  ") must be 4, 6 or 8 digits for an e-invoice");
            TRY_ASSIGN(GspDoc item, read_irn_line(l));
            items.push_back(std::move(item));
        }
    }
    // A bill whose lines are all deleted also counts as having no lines.
    if (items.empty()) return validation("Bill has no lines");

    // The buyer's state: its own code, else the one its GSTIN begins with.
    std::string buyer_state = customer->state_code ? trimmed(*customer->state_code) : std::string();
    // The buyer's own state code is used only when it is two characters; otherwise the GSTIN's
    // first two characters are used. Place of supply is always the buyer's state.
    if (buyer_state.size() != 2) buyer_state = buyer_gstin.substr(0, 2);
    const std::string& pos = buyer_state;
    // Only the length is checked, not that the two characters are digits.
    if (br.state_code.size() != 2)
        return validation(
            "Place-of-supply state code (2 digits) is missing on the seller branch — set it under Settings → Store "
            "info");

    EInvoiceAddress seller_addr = split_einvoice_address(br.address);
    if (seller_addr.pin.empty())
        return validation(
            "Could not extract a 6-digit PIN from the seller's address — add one under Settings → Store info before "
            "generating an e-invoice");
    // "NA" is the placeholder split_einvoice_address leaves when no piece qualifies, so it is
    // refused along with town names under 3 characters.
    if (char_count(seller_addr.loc) < 3 || seller_addr.loc == "NA")
        return validation("Add the store's town or city to its address (Settings → Store info) for an e-invoice");

    const std::string buyer_name = einvoice_name(customer->name);
    if (char_count(buyer_name) < 3 || char_count(buyer_name) > 100)
        return validation("Fill in the customer's name (3 to 100 characters) for an e-invoice");
    const std::string address = trimmed(customer->address.value_or(""));
    if (address.empty()) return validation("Fill in the customer's address for an e-invoice");
    EInvoiceAddress a = split_einvoice_address(address);
    if (char_count(a.loc) < 3 || a.loc == "NA")
        return validation("Add the customer's town or city to the address (after a comma) for an e-invoice");
    if (a.pin.empty()) return validation("Add the customer's 6-digit PIN to the address for an e-invoice");
    // Checked last among the buyer checks, after both PIN and state are known.
    if (!pin_in_state(a.pin, buyer_state))
        return validation("The customer's PIN " + a.pin + " is not in state " + buyer_state +
                          " — check the customer's address and state");

    // Pin is sent as a number. A phone that fails einvoice_phone is left out silently, because Ph
    // is optional.
    GspDoc buyer = {{"Addr1", a.addr1},
                    {"Gstin", buyer_gstin},
                    {"LglNm", buyer_name},
                    {"Loc", a.loc},
                    {"Pin", pin_number(a.pin)},
                    {"Pos", pos},
                    {"Stcd", buyer_state}};
    if (auto ph = einvoice_phone(customer->phone.value_or(""))) buyer["Ph"] = *ph;

    GspDoc seller_details = {{"Addr1", seller_addr.addr1},
                             {"Gstin", seller},
                             {"LglNm", einvoice_name(br.name)},
                             {"Loc", seller_addr.loc},
                             {"Pin", pin_number(seller_addr.pin)},
                             {"Stcd", br.state_code}};
    // The branch code becomes the trade name only when it has at least 3 characters.
    if (char_count(trim_ws(br.code)) >= 3) seller_details["TrdNm"] = einvoice_name(br.code);
    if (auto ph = einvoice_phone(br.phone)) seller_details["Ph"] = *ph;
    const std::string email = trimmed(br.email);
    // The email is sent only when it has 6 to 100 characters and contains an '@'; otherwise it is
    // omitted.
    if (char_count(email) >= 6 && char_count(email) <= 100 && email.find('@') != std::string::npos)
        seller_details["Em"] = email;

    return GspDoc{
        {"BuyerDtls", std::move(buyer)},
        {"DocDtls", {{"Dt", format_irn_date(b.bill_date)}, {"No", b.bill_no}, {"Typ", "INV"}}},
        {"ItemList", std::move(items)},
        {"SellerDtls", std::move(seller_details)},
        {"TranDtls", {{"IgstOnIntra", "N"}, {"RegRev", "N"}, {"SupTyp", "B2B"}, {"TaxSch", "GST"}}},
        // Line discounts are already out of every taxable amount; the bill
        // carries no discount of its own.
        {"ValDtls",
         {{"AssVal", stored_amount_2dp(b.taxable_amount)},
          {"CgstVal", stored_amount_2dp(b.cgst_amount)},
          {"Discount", 0.0},
          {"IgstVal", stored_amount_2dp(b.igst_amount)},
          {"OthChrg", 0.0},
          {"RndOffAmt", stored_amount_2dp(b.round_off)},
          {"SgstVal", stored_amount_2dp(b.sgst_amount)},
          {"TotInvVal", stored_amount_2dp(b.grand_total)}}},
        {"Version", "1.1"}};
}

Json einvoice_record_json(const EInvoiceRecord& r) {
    return Json{{"id", r.id},
                {"bill_id", r.bill_id},
                {"bill_no", r.bill_no},
                {"status", r.status},
                {"irn", r.irn},
                {"ack_no", r.ack_no},
                {"ack_dt", r.ack_dt},
                {"signed_qr_code", r.signed_qr_code},
                {"cancel_reason", r.cancel_reason},
                {"cancel_remarks", r.cancel_remarks},
                {"cancelled_at", r.cancelled_at},
                {"error_code", r.error_code},
                {"error_message", r.error_message},
                {"created_at", r.created_at}};
}

// The returned record gets one timestamp, the same value that is stored, and empty cancel fields.
// error_code is written as NULL. The signed invoice, request and reply are stored but not
// returned.
Result<EInvoiceRecord> insert_einvoice_record(sqlite3* conn, const EInvoiceAttempt& a) {
    TRY_ASSIGN(std::string branch_id, current_branch_id(conn));
    EInvoiceRecord r;
    r.id = new_id();
    r.bill_id = a.bill_id;
    r.bill_no = a.bill_no;
    r.status = a.status;
    r.irn = a.irn;
    r.ack_no = a.ack_no;
    r.ack_dt = a.ack_dt;
    r.signed_qr_code = a.signed_qr_code;
    r.error_message = a.error_message;
    r.created_at = now_timestamp();
    TRY(db::execute(conn,
                    "INSERT INTO einvoice_records (id, branch_id, bill_id, bill_no, status, irn, ack_no, ack_dt, "
                    "signed_qr_code, signed_invoice, error_code, error_message, request_json, response_json, "
                    "created_at, user_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)",
                    r.id, branch_id, a.bill_id, a.bill_no, a.status, a.irn, a.ack_no, a.ack_dt, a.signed_qr_code,
                    a.signed_invoice, nullptr, a.error_message, a.request_json, a.response_json, r.created_at,
                    a.user_id));
    return r;
}

Result<std::vector<EInvoiceRecord>> read_einvoice_records(sqlite3* conn, const std::string& bill_id) {
    return read_bill_records(conn, "einvoice_records", kRecordColumns, bill_id, record_from_row);
}

Result<std::optional<ActiveRecord>> find_active_irn(sqlite3* conn, const std::string& bill_id) {
    return find_active_record(conn, "einvoice_records", "irn", bill_id);
}

Result<bool> irn_cancelled_here(sqlite3* conn, const std::string& irn) {
    TRY_ASSIGN(std::string branch_id, current_branch_id(conn));
    // Both sides go through lower(), so the match ignores ASCII letter case. Only the current
    // branch's rows count; EXISTS yields 0 or 1.
    TRY_ASSIGN(int64_t n, db::query_i64(conn,
                                        "SELECT EXISTS (SELECT 1 FROM einvoice_records WHERE branch_id = ?1 AND "
                                        "irn IS NOT NULL AND lower(irn) = lower(?2) AND status = 'CANCELLED')",
                                        branch_id, irn));
    return n != 0;
}

Result<bool> einvoice_lacks_qr(sqlite3* conn, const std::string& id) {
    // NULL and empty text both count as lacking a QR code. An unknown id counts 0, so the answer
    // is false.
    TRY_ASSIGN(int64_t n, db::query_i64(conn,
                                        "SELECT COUNT(*) FROM einvoice_records WHERE id = ?1 AND "
                                        "COALESCE(signed_qr_code, '') = ''",
                                        id));
    return n != 0;
}

Status complete_einvoice_record(sqlite3* conn, const std::string& id, const EInvoiceCompletion& c) {
    // The QR code is always replaced. The signed invoice changes only when a new one is given, and
    // the ack fields only fill gaps. A row no longer GENERATED is left as it is, and the call
    // still succeeds.
    TRY(db::execute(conn,
                    "UPDATE einvoice_records SET signed_qr_code = ?1, signed_invoice = COALESCE(?2, signed_invoice), "
                    "ack_no = COALESCE(ack_no, ?3), ack_dt = COALESCE(ack_dt, ?4) WHERE id = ?5 AND status = 'GENERATED'",
                    c.signed_qr_code, c.signed_invoice, c.ack_no, c.ack_dt, id));
    return {};
}

Status mark_irn_cancelled_on_portal(sqlite3* conn, const std::string& id, const std::string& reply) {
    // Any earlier reason code is cleared. As with the completion, a row no longer GENERATED is
    // left as it is without an error.
    TRY(db::execute(conn,
                    "UPDATE einvoice_records SET status = 'CANCELLED', cancel_reason = NULL, cancel_remarks = ?1, "
                    "cancelled_at = ?2, response_json = ?3 WHERE id = ?4 AND status = 'GENERATED'",
                    "Cancelled on the e-invoice portal", now_timestamp(), reply, id));
    return {};
}

}  // namespace tamro
