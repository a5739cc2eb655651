#include "domain/sales/sales_returns.h"

#include <algorithm>
#include <map>

#include "db/sqlite.h"
#include "domain/core/quantity.h"
#include "domain/sales/bill_amounts.h"
#include "domain/core/branch.h"
#include "domain/accounts/ledger.h"
#include "domain/core/numbering.h"
#include "domain/stock/stock.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/input_limits.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const SalesReturnResult& r) {
    JsonObjectWriter(j, 5)
        .add("id", r.id)
        .add("bill_no", r.bill_no)
        .add("original_bill_id", r.original_bill_id)
        .add("original_bill_no", r.original_bill_no)
        .add("grand_total", r.grand_total);
}

namespace {

// A stored decimal; a text that does not parse counts as 0.
Decimal stored_decimal(const std::string& text) {
    auto d = parse_decimal(text);
    return d.ok() ? *d : Decimal{};
}

}  // namespace

Json return_line_json(const std::vector<ReturnedLine>& lines) {
    Json arr = Json::array();
    for (const ReturnedLine& l : lines) {
        Json o = Json::object();
        o["orig_line_id"] = l.orig_line_id;
        o["return_pack_qty"] = l.return_pack_qty;
        arr.push_back(std::move(o));
    }
    return arr;
}

std::string return_notes_json(const ReturnNotes& n) {
    // Keys in sorted order, written compactly: the LIKE patterns that find a
    // sale's returns depend on this exact form.
    Json notes = Json::object();
    notes["credited"] = n.credited;
    notes["lines"] = return_line_json(n.lines);
    notes["original_bill_date"] = n.original_bill_date;
    notes["original_bill_id"] = n.original_bill_id;
    notes["original_bill_no"] = n.original_bill_no;
    notes["refunded"] = n.refunded;
    notes["user_note"] = n.user_note;
    return notes.dump();
}

Result<std::optional<ReturnReference>> read_return_reference(sqlite3* conn, const std::string& return_bill_id) {
    ReturnReference ref;
    std::string mode, total;
    {
        // The sale bill's number as the return noted it, its date from the
        // sale bill itself (returns noted before the date was kept).
        TRY_ASSIGN(db::Stmt s,
                   db::query_cached(conn,
                                    "WITH r AS (SELECT payment_mode, grand_total, CASE WHEN json_valid(notes) THEN "
                                    "notes ELSE '{}' END AS n FROM bills WHERE id = ?1 AND bill_type = 'RETURN') "
                                    "SELECT json_extract(r.n, '$.original_bill_no'), COALESCE(json_extract(r.n, "
                                    "'$.original_bill_date'), o.bill_date), r.payment_mode, r.grand_total FROM r "
                                    "LEFT JOIN bills o ON o.id = json_extract(r.n, '$.original_bill_id')",
                                    return_bill_id));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return std::optional<ReturnReference>{};
        ref.original_bill_no = s.opt_text(0);
        if (ref.original_bill_no) ref.original_bill_date = s.opt_text(1);
        mode = s.text(2);
        total = s.text(3);
    }
    // Where the money went: the customer's leg lowered the outstanding, a
    // cash or bank leg paid it back.
    Decimal credited{}, refunded{};
    bool any = false;
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT party_type, credit FROM account_ledger WHERE ref_type = ?1 AND "
                                            "ref_id = ?2 AND party_type IN ('CUSTOMER', 'CASH', 'BANK')",
                                            std::string(kLedgerSaleReturn), return_bill_id));
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        Decimal amount = stored_decimal(s.text(1));
        Decimal& to = s.text(0) == kPartyCustomer ? credited : refunded;
        TRY_ASSIGN(to, add(to, amount));
        any = true;
    }
    if (!any) (ascii_upper(mode) == "CREDIT" ? credited : refunded) = stored_decimal(total);
    ref.credited = decimal_to_string(credited);
    ref.refunded = decimal_to_string(refunded);
    ref.refunded_by = ascii_upper(mode) == "CREDIT" ? "CASH" : mode;
    return std::optional<ReturnReference>(std::move(ref));
}

Result<int64_t> packs_already_returned(sqlite3* conn, const std::string& orig_line_id) {
    // Each entry of a return's notes lines names one sold line and is the
    // return line of the same position; counting per entry keeps two sold
    // lines of one product and batch apart. Notes that are not JSON (none
    // written by this program) name no sold line.
    std::string pattern = "%\"orig_line_id\":" + Json(orig_line_id).dump() + "%";
    return db::query_i64(conn,
                         "SELECT COALESCE(SUM(rbl.pack_qty), 0) FROM bills rb JOIN json_each(CASE WHEN "
                         "json_valid(rb.notes) THEN rb.notes ELSE '{}' END, '$.lines') j JOIN bill_lines rbl ON "
                         "rbl.bill_id = rb.id AND rbl.line_no = j.key + 1 AND rbl.deleted_at IS NULL WHERE "
                         "rb.bill_type = 'RETURN' AND rb.deleted_at IS NULL AND rb.notes LIKE ?1 AND "
                         "json_extract(j.value, '$.orig_line_id') = ?2",
                         pattern, orig_line_id);
}

namespace {

struct SaleBill {
    std::string bill_no;
    std::string bill_date;
    std::optional<std::string> customer_id;
    std::optional<std::string> doctor_id;
    bool inter_state = false;
    std::string payment_mode;
    std::string credit_due;
    std::string grand_total;
    int64_t fy_start_month = 4;
    std::string invoice_prefix;
};

// A checked, priced return line, ready to be written.
struct PricedLine {
    std::string orig_line_id;
    std::string product_id, batch_id, batch_no, expiry_date;
    std::optional<std::string> schedule, pack_label;
    int64_t pack_qty = 0, base_qty = 0, factor = 1;
    Decimal mrp, pack_rate, gst_rate;
    LineAmounts amounts;
};

Result<std::optional<SaleBill>> read_sale_bill(sqlite3* conn, const std::string& bill_id, const std::string& branch) {
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT b.bill_no, b.customer_id, b.doctor_id, b.is_inter_state, b.payment_mode, "
                                     "b.credit_due, br.fy_start_month, br.invoice_prefix, b.bill_date, b.grand_total "
                                     "FROM bills b JOIN branches br ON br.id = b.branch_id WHERE b.id = ?1 AND "
                                     "b.branch_id = ?2 AND "
                                     "b.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE'",
                                     bill_id, branch));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<SaleBill>{};
    SaleBill b;
    b.bill_no = s.text(0);
    b.customer_id = s.opt_text(1);
    b.doctor_id = s.opt_text(2);
    b.inter_state = s.i64(3) != 0;
    b.payment_mode = s.text(4);
    b.credit_due = s.text(5);
    b.fy_start_month = s.is_null(6) ? 4 : s.i64(6);
    b.invoice_prefix = s.text(7);
    b.bill_date = s.text(8);
    b.grand_total = s.text(9);
    return std::optional<SaleBill>(std::move(b));
}

// What the live earlier returns of a sale bill came to: their exact amounts
// (taxable value and tax, before rounding) and what they gave back.
struct EarlierReturns {
    Decimal exact;
    Decimal given_back;
};

Result<EarlierReturns> earlier_returns(sqlite3* conn, const std::string& sale_id) {
    std::string pattern = "%\"original_bill_id\":" + Json(sale_id).dump() + "%";
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT taxable_amount, cgst_amount, sgst_amount, igst_amount, grand_total FROM "
                                     "bills WHERE bill_type = 'RETURN' AND deleted_at IS NULL AND notes LIKE ?1 AND "
                                     "CASE WHEN json_valid(notes) THEN json_extract(notes, '$.original_bill_id') END "
                                     "= ?2",
                                     pattern, sale_id));
    EarlierReturns e;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        for (int col = 0; col < 4; ++col) {
            TRY_ASSIGN(e.exact, add(e.exact, stored_decimal(s.text(col))));
        }
        TRY_ASSIGN(e.given_back, add(e.given_back, stored_decimal(s.text(4))));
    }
    return e;
}

// Whether every live line of the sale is wholly given back once this
// return's packs (`taking`, per sold line) are added to the earlier ones.
Result<bool> all_returned_after(sqlite3* conn, const std::string& sale_id,
                                const std::map<std::string, int64_t>& taking) {
    std::vector<std::pair<std::string, int64_t>> sold;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT id, pack_qty FROM bill_lines WHERE bill_id = ?1 AND deleted_at IS "
                                         "NULL",
                                         sale_id));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            sold.emplace_back(s.text(0), s.i64(1));
        }
    }
    for (const auto& [line, packs] : sold) {
        TRY_ASSIGN(int64_t returned, packs_already_returned(conn, line));
        auto now = taking.find(line);
        if (returned + (now == taking.end() ? 0 : now->second) < packs) return false;
    }
    return true;
}

// The amount a return gives back. Rounding each return of a split bill to
// whole rupees on its own would give back more or less than the bill came
// to (six lines of 6.72 each round to 7: 42 back on a bill of 40), so a
// return gives back the rounding of everything returned so far, exact, less
// what the earlier returns gave back; never more than the bill's grand
// total in all, and the bill's grand total exactly once everything has come
// back. A first return is rounded as the bill is. Only the return's
// round-off changes; its lines and tax stay as priced.
Result<Decimal> return_amount(const Decimal& exact, const EarlierReturns& earlier,
                              const std::optional<Decimal>& sale_total, bool all_back) {
    TRY_ASSIGN(Decimal so_far, add(earlier.exact, exact));
    Decimal target = round_dp(so_far, 0);
    if (sale_total) {
        if (all_back || target > *sale_total) target = *sale_total;
    }
    TRY_ASSIGN(Decimal amount, sub(target, earlier.given_back));
    return sign(amount) < 0 ? Decimal{} : amount;
}

// Checks one requested line against its sold line and prices it pro rata.
// `earlier` holds the packs that earlier lines of the same request already
// take from each sold line.
Result<PricedLine> check_and_price(sqlite3* conn, const ReturnLineInput& in, const std::string& sale_id,
                                   bool inter_state, std::map<std::string, int64_t>& earlier) {
    if (in.return_pack_qty < 1) return validation("Return quantity must be ≥ 1");
    TRY(check_quantity(in.return_pack_qty, "Return quantity"));
    PricedLine l;
    int64_t sold_packs = 0, sold_base = 0;
    std::string rate_text, mrp_text, gst_text, discount_text;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT id, product_id, batch_id, batch_no, expiry_date, schedule, "
                                         "pack_label, pack_qty, base_qty, pack_rate, mrp, gst_rate, discount_amount "
                                         "FROM bill_lines WHERE id = ?1 AND bill_id = ?2 AND deleted_at IS NULL",
                                         in.original_line_id, sale_id));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return validation("Original line " + quoted_input(in.original_line_id) + " not found");
        l.orig_line_id = s.text(0);
        l.product_id = s.text(1);
        l.batch_id = s.text(2);
        l.batch_no = s.text(3);
        l.expiry_date = s.text(4);
        l.schedule = s.opt_text(5);
        l.pack_label = s.opt_text(6);
        sold_packs = s.i64(7);
        sold_base = s.i64(8);
        rate_text = s.text(9);
        mrp_text = s.text(10);
        gst_text = s.text(11);
        discount_text = s.text(12);
    }
    l.factor = sold_packs > 0 ? sold_base / sold_packs : 1;

    TRY_ASSIGN(int64_t returned, packs_already_returned(conn, l.orig_line_id));
    int64_t& taken = earlier[l.orig_line_id];
    int64_t eligible = sold_packs - returned - taken;
    if (in.return_pack_qty > eligible)
        return validation("Cannot return " + std::to_string(in.return_pack_qty) + " packs of batch " + l.batch_no +
                          ": only " + std::to_string(std::max<int64_t>(eligible, 0)) + " eligible");
    taken += in.return_pack_qty;

    l.pack_qty = in.return_pack_qty;
    TRY_ASSIGN(l.base_qty, packs_to_base(l.pack_qty, l.factor, "Return quantity"));
    l.pack_rate = stored_decimal(rate_text);
    l.mrp = stored_decimal(mrp_text);
    l.gst_rate = stored_decimal(gst_text);
    Decimal discount_per_pack{};
    if (sold_packs > 0) {
        TRY_ASSIGN(discount_per_pack, div(stored_decimal(discount_text), from_int(sold_packs)));
    }
    Decimal q = from_int(l.pack_qty);
    TRY_ASSIGN(Decimal gross, mul(l.pack_rate, q));
    TRY_ASSIGN(Decimal discount, mul(discount_per_pack, q));
    TRY_ASSIGN(l.amounts, compute_line_amounts_from_discount(gross, discount, l.gst_rate, inter_state));
    return l;
}

}  // namespace

Result<SalesReturnResult> post_sales_return(sqlite3* conn, const ReturnInput& in) {
    if (in.lines.empty()) return validation("At least one return line is required");
    // What was sold and what is already returned are read inside the write
    // transaction, so two returns of the same line cannot both pass.
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(std::optional<SaleBill> sale, read_sale_bill(conn, in.original_bill_id, branch));
    if (!sale) return validation("Original bill not found or not eligible for return");

    std::vector<PricedLine> lines;
    std::vector<LineAmounts> amounts;
    std::map<std::string, int64_t> earlier;
    for (const ReturnLineInput& li : in.lines) {
        TRY_ASSIGN(PricedLine l, check_and_price(conn, li, in.original_bill_id, sale->inter_state, earlier));
        amounts.push_back(l.amounts);
        lines.push_back(std::move(l));
    }
    TRY_ASSIGN(DocumentTotals t, compute_document_totals(amounts));
    {
        TRY_ASSIGN(EarlierReturns before, earlier_returns(conn, in.original_bill_id));
        TRY_ASSIGN(bool all_back, all_returned_after(conn, in.original_bill_id, earlier));
        std::optional<Decimal> sale_total;
        if (auto g = parse_decimal(sale->grand_total); g.ok()) sale_total = *g;
        TRY_ASSIGN(t.grand_total, return_amount(t.exact_total, before, sale_total, all_back));
        TRY_ASSIGN(t.round_off, sub(t.grand_total, t.exact_total));
    }

    // The buyer as the customer master now names them; a failed read leaves
    // the snapshot empty rather than refusing the return.
    std::optional<std::string> customer_name, customer_phone;
    if (sale->customer_id) {
        auto s = db::query(conn, "SELECT name, phone FROM customers WHERE id = ?1", *sale->customer_id);
        if (s.ok()) {
            auto row = s->step();
            if (row.ok() && *row) {
                customer_name = s->opt_text(0);
                customer_phone = s->opt_text(1);
            }
        }
    }
    std::string id = new_id();
    std::string bill_date = local_date();
    std::string now = now_timestamp();

    // Money: the customer's part lowers what they still owe on the sale (only
    // a sale with a customer carries a debt to lower); the rest is refunded.
    Decimal credit_due = stored_decimal(sale->credit_due);
    Decimal customer_part{};
    if (sale->customer_id && sign(credit_due) > 0) customer_part = round_dp(std::min(t.grand_total, credit_due), 2);
    TRY_ASSIGN(Decimal refund, sub(t.grand_total, customer_part));
    if (sign(refund) < 0) refund = Decimal{};

    ReturnNotes noted;
    for (const PricedLine& l : lines) noted.lines.push_back({l.orig_line_id, l.pack_qty});
    noted.original_bill_id = in.original_bill_id;
    noted.original_bill_no = sale->bill_no;
    noted.original_bill_date = sale->bill_date;
    noted.credited = decimal_to_string(customer_part);
    noted.refunded = decimal_to_string(refund);
    noted.user_note = in.notes;
    std::string notes = return_notes_json(noted);

    int64_t month = std::clamp<int64_t>(sale->fy_start_month, 1, 12);
    TRY_ASSIGN(std::string number, next_return_number(conn, branch, fy_label(static_cast<uint32_t>(month)),
                                                      sale->invoice_prefix));
    std::string grand_total = to_string(t.grand_total);
    TRY(db::execute(conn,
                    "INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, "
                    "customer_name_snapshot, customer_phone_snapshot, doctor_id, is_inter_state, subtotal, "
                    "discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total, "
                    "payment_mode, payment_received, payment_change, credit_due, status, notes, created_at, "
                    "updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, 'RETURN', ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                    "?12, ?13, ?14, ?15, ?16, ?17, ?18, ?17, '0', '0', 'POSTED', ?19, ?20, ?20, 1, 1)",
                    id, branch, number, bill_date, sale->customer_id, customer_name, customer_phone, sale->doctor_id,
                    sale->inter_state, to_string(t.subtotal), to_string(t.discount_amount),
                    to_string(t.taxable_amount), to_string(t.cgst_amount), to_string(t.sgst_amount),
                    to_string(t.igst_amount), to_string(t.round_off), grand_total, sale->payment_mode, notes, now));

    for (size_t i = 0; i < lines.size(); ++i) {
        const PricedLine& l = lines[i];
        int64_t line_no = static_cast<int64_t>(i + 1);
        TRY(db::execute(conn,
                        "INSERT INTO bill_lines (id, bill_id, branch_id, line_no, product_id, batch_id, batch_no, "
                        "expiry_date, schedule, pack_label, pack_qty, base_qty, mrp, pack_rate, discount_pct, "
                        "discount_amount, gst_rate, taxable_amount, cgst_amount, sgst_amount, igst_amount, "
                        "line_total, created_at, version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                        "?11, ?12, ?13, ?14, '0', ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, 1, 1)",
                        new_id(), id, branch, line_no, l.product_id, l.batch_id, l.batch_no, l.expiry_date,
                        l.schedule, l.pack_label, l.pack_qty, l.base_qty, to_string(l.mrp), to_string(l.pack_rate),
                        to_string(l.amounts.discount_amount), to_string(l.gst_rate),
                        to_string(l.amounts.taxable_amount), to_string(l.amounts.cgst_amount),
                        to_string(l.amounts.sgst_amount), to_string(l.amounts.igst_amount),
                        to_string(l.amounts.line_total), now));
        StockMove m;
        m.branch_id = branch;
        m.product_id = l.product_id;
        m.batch_id = l.batch_id;
        m.ref_type = kStockSaleReturn;
        m.ref_id = id;
        m.qty_delta = l.base_qty;
        TRY_ASSIGN(Decimal unit_rate, div(l.pack_rate, from_int(std::max<int64_t>(l.factor, 1)), 2));
        m.rate = decimal_to_string(unit_rate);
        TRY_ASSIGN(m.cost, sold_cost(conn, branch, in.original_bill_id, l.batch_id));
        m.notes = "Return " + number + " line " + std::to_string(line_no);
        m.at = now;
        TRY(post_stock_row(conn, m));
    }

    LedgerPosting p{branch, kLedgerSaleReturn, id, now, {}};
    if (sale->customer_id && sign(customer_part) > 0) {
        p.legs.push_back(credit_leg(kPartyCustomer, sale->customer_id, to_string(customer_part),
                                    "Return " + number + " (refund)"));
        TRY_ASSIGN(Decimal left, sub(credit_due, customer_part));
        if (sign(left) < 0) left = Decimal{};
        TRY(db::execute(conn, "UPDATE bills SET credit_due = ?1, updated_at = ?2, dirty = 1 WHERE id = ?3",
                        to_string(round_dp(left, 2)), now, in.original_bill_id));
    }
    if (sign(refund) > 0) {
        // The refund leaves by the bill rule on the original bill's mode.
        p.legs.push_back(
            credit_leg(cash_or_bank_party(ascii_upper(sale->payment_mode)), std::nullopt, to_string(round_dp(refund, 2)), "Return " + number + " refunded"));
    }
    if (sign(t.grand_total) > 0) {
        p.legs.push_back(debit_leg(kPartyIncome, std::nullopt, to_string(round_dp(t.grand_total, 2)),
                                   "Return " + number + " — reverses sales income"));
    }
    if (!p.legs.empty()) TRY(post_ledger_legs(conn, p));
    TRY(tx.commit());
    return SalesReturnResult{id, number, in.original_bill_id, sale->bill_no, grand_total};
}

}  // namespace tamro
