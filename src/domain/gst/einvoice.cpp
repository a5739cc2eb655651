#include "domain/gst/einvoice.h"

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/gst/gst_amounts.h"
#include "domain/masters/masters.h"
#include "util/decimal.h"
#include "util/https.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

constexpr const char* kBranchSql =
    "SELECT name, code, COALESCE(address, ''), COALESCE(phone, ''), COALESCE(email, ''), COALESCE(state_code, '') "
    "FROM branches WHERE id = ?1";
constexpr const char* kBillSql =
    "SELECT bill_no, bill_date, customer_id, customer_name_snapshot, customer_phone_snapshot, taxable_amount, "
    "cgst_amount, sgst_amount, igst_amount, round_off, grand_total, bill_type, status, deleted_at IS NOT NULL "
    "FROM bills WHERE id = ?1 AND branch_id = ?2";
constexpr const char* kCustomerSql = "SELECT name, gstin, address, phone, state_code FROM customers WHERE id = ?1";
constexpr const char* kLinesSql =
    "SELECT bl.line_no, p.name, p.hsn_code, bl.pack_qty, bl.pack_rate, bl.discount_amount, bl.taxable_amount, "
    "bl.gst_rate, bl.cgst_amount, bl.sgst_amount, bl.igst_amount, bl.line_total FROM bill_lines bl JOIN products p "
    "ON p.id = bl.product_id WHERE bl.bill_id = ?1 AND bl.deleted_at IS NULL ORDER BY bl.line_no";
constexpr const char* kRecordColumns =
    "id, bill_id, bill_no, status, irn, ack_no, ack_dt, signed_qr_code, cancel_reason, cancel_remarks, "
    "cancelled_at, error_code, error_message, created_at";
constexpr const char* kWalkIn = "Walk-in Customer";


struct Customer {
    std::string name;
    std::optional<std::string> gstin, address, phone, state_code;
};

// A customer that cannot be read is no customer: the bill goes as B2C
// under its snapshot name.
std::optional<Customer> read_irn_buyer(sqlite3* conn, const std::string& id) {
    auto s = db::query(conn, kCustomerSql, id);
    if (!s.ok()) return std::nullopt;
    auto row = s->step();
    if (!row.ok() || !*row) return std::nullopt;
    return Customer{s->text(0), s->opt_text(1), s->opt_text(2), s->opt_text(3), s->opt_text(4)};
}

Result<GspDoc> read_irn_line(const db::Stmt& s) {
    int64_t qty = s.i64(3);
    Decimal rate = parse_decimal_or_zero(s.view(4));
    TRY_ASSIGN(Decimal total, mul(rate, from_int(qty)));
    return GspDoc{{"AssAmt", stored_amount_2dp(s.view(6))},
                  {"CgstAmt", stored_amount_2dp(s.view(8))},
                  {"Discount", stored_amount_2dp(s.view(5))},
                  {"GstRt", stored_amount_2dp(s.view(7))},
                  {"HsnCd", s.text(2)},
                  {"IgstAmt", stored_amount_2dp(s.view(10))},
                  {"IsServc", "N"},
                  {"PrdDesc", s.text(1)},
                  {"Qty", static_cast<double>(qty)},
                  {"SgstAmt", stored_amount_2dp(s.view(9))},
                  {"SlNo", std::to_string(s.i64(0))},
                  {"TotAmt", decimal_to_f64_2dp(total)},
                  {"TotItemVal", stored_amount_2dp(s.view(11))},
                  {"Unit", "NOS"},
                  {"UnitPrice", stored_amount_2dp(s.view(4))}};
}

int64_t pin_number(const std::string& pin) { return pin.empty() ? 0 : std::stoll(pin); }

EInvoiceRecord record_from_row(const db::Stmt& s) {
    return EInvoiceRecord{s.text(0),      s.text(1),      s.text(2),      s.text(3),      s.opt_text(4),
                          s.opt_text(5),  s.opt_text(6),  s.opt_text(7),  s.opt_text(8),  s.opt_text(9),
                          s.opt_text(10), s.opt_text(11), s.opt_text(12), s.text(13)};
}

}  // namespace

EInvoiceAddress split_einvoice_address(std::string_view address) {
    std::string_view t = trim_ws(address);
    EInvoiceAddress out;
    out.pin = find_pin_code(t).value_or("");
    out.addr1 = net::first_chars(t, 100);
    out.loc = "NA";
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t comma = t.find(',', start);
        pieces.push_back(t.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        bool other = false;
        for (char c : *it)
            if (c < '0' || c > '9') other = true;
        if (other && it->size() <= 50) {
            out.loc = std::string(*it);
            break;
        }
    }
    return out;
}

std::string format_irn_date(std::string_view date) {
    std::string_view t = trim_ws(date);
    if (t.size() == 10 && t[4] == '-')
        return std::string(t.substr(8, 2)) + "/" + std::string(t.substr(5, 2)) + "/" + std::string(t.substr(0, 4));
    return std::string(t);
}

Result<GspDoc> build_irn_payload(sqlite3* conn, const std::string& bill_id, const std::string& seller_gstin) {
    TRY_ASSIGN(std::string branch_id, current_branch_id(conn));
    std::string seller = trimmed(seller_gstin);
    if (seller.size() != 15) return validation("Seller GSTIN must be exactly 15 characters");

    TRY_ASSIGN(db::Stmt br, db::query(conn, kBranchSql, branch_id));
    TRY_ASSIGN(bool br_row, br.step());
    if (!br_row) return db_error(db::kNoRows);
    std::string br_name = br.text(0), br_code = br.text(1), br_addr = br.text(2), br_phone = br.text(3),
                br_email = br.text(4), br_state = br.text(5);

    TRY_ASSIGN(db::Stmt b, db::query(conn, kBillSql, bill_id, branch_id));
    TRY_ASSIGN(bool b_row, b.step());
    if (!b_row) return db_error(db::kNoRows);
    TRY(check_registrable_bill(b.view(11), b.view(12), b.i64(13) != 0));
    std::string bill_no = b.text(0), bill_date = b.text(1);
    std::optional<std::string> customer_id = b.opt_text(2), name_snapshot = b.opt_text(3),
                               phone_snapshot = b.opt_text(4);

    std::optional<Customer> customer;
    if (customer_id) customer = read_irn_buyer(conn, *customer_id);
    bool b2b = customer && customer->gstin && char_count(trim_ws(*customer->gstin)) == 15;

    GspDoc items = GspDoc::array();
    {
        TRY_ASSIGN(db::Stmt l, db::query(conn, kLinesSql, bill_id));
        for (;;) {
            TRY_ASSIGN(bool row, l.step());
            if (!row) break;
            if (is_blank(l.view(2)))
                return validation("Product on line " + std::to_string(l.i64(0)) + " (" + l.text(1) +
                                  ") is missing HSN code — required for e-invoice");
            TRY_ASSIGN(GspDoc item, read_irn_line(l));
            items.push_back(std::move(item));
        }
    }
    if (items.empty()) return validation("Bill has no lines");

    std::string pos = customer && customer->state_code && !is_blank(*customer->state_code)
                          ? trimmed(*customer->state_code)
                          : br_state;
    if (pos.size() != 2)
        return validation(
            "Place-of-supply state code (2 digits) is missing on the seller branch — set it under Settings → Store "
            "info");

    EInvoiceAddress seller_addr = split_einvoice_address(br_addr);
    if (seller_addr.pin.empty())
        return validation(
            "Could not extract a 6-digit PIN from the seller's address — add one under Settings → Store info before "
            "generating an e-invoice");

    GspDoc buyer;
    if (b2b) {
        EInvoiceAddress a = split_einvoice_address(customer->address.value_or(""));
        buyer = {{"Addr1", a.addr1},
                 {"Gstin", trimmed(*customer->gstin)},
                 {"LglNm", customer->name},
                 {"Loc", a.loc},
                 {"Ph", customer->phone.value_or("")},
                 {"Pin", pin_number(a.pin)},
                 {"Pos", pos},
                 {"Stcd", customer->state_code ? *customer->state_code : pos}};
    } else {
        std::string name = customer ? customer->name : name_snapshot.value_or(kWalkIn);
        std::optional<std::string> phone = customer ? customer->phone : customer_id ? std::nullopt : phone_snapshot;
        buyer = {{"Addr1", customer && customer->address ? *customer->address : std::string("NA")},
                 {"Gstin", "URP"},
                 {"LglNm", name},
                 {"Loc", "NA"},
                 {"Ph", phone.value_or("")},
                 {"Pin", 999999},
                 {"Pos", pos},
                 {"Stcd", pos}};
    }

    return GspDoc{
        {"BuyerDtls", std::move(buyer)},
        {"DocDtls", {{"Dt", format_irn_date(bill_date)}, {"No", bill_no}, {"Typ", "INV"}}},
        {"ItemList", std::move(items)},
        {"SellerDtls",
         {{"Addr1", seller_addr.addr1},
          {"Em", br_email},
          {"Gstin", seller},
          {"LglNm", br_name},
          {"Loc", seller_addr.loc},
          {"Ph", br_phone},
          {"Pin", pin_number(seller_addr.pin)},
          {"Stcd", br_state},
          {"TrdNm", br_code}}},
        {"TranDtls", {{"IgstOnIntra", "N"}, {"RegRev", "N"}, {"SupTyp", b2b ? "B2B" : "B2C"}, {"TaxSch", "GST"}}},
        // Line discounts are already out of every taxable amount; the bill
        // carries no discount of its own.
        {"ValDtls",
         {{"AssVal", stored_amount_2dp(b.view(5))},
          {"CgstVal", stored_amount_2dp(b.view(6))},
          {"Discount", 0.0},
          {"IgstVal", stored_amount_2dp(b.view(8))},
          {"OthChrg", 0.0},
          {"RndOffAmt", stored_amount_2dp(b.view(9))},
          {"SgstVal", stored_amount_2dp(b.view(7))},
          {"TotInvVal", stored_amount_2dp(b.view(10))}}},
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
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     std::string("SELECT ") + kRecordColumns +
                                         " FROM einvoice_records WHERE bill_id = ?1 ORDER BY created_at DESC, rowid DESC",
                                     bill_id));
    return collect_rows<EInvoiceRecord>(s, [](const db::Stmt& row) -> Result<EInvoiceRecord> { return record_from_row(row); });
}

Result<std::optional<ActiveRecord>> find_active_irn(sqlite3* conn, const std::string& bill_id) {
    return find_active_record(conn, "einvoice_records", "irn", bill_id);
}

}  // namespace tamro
