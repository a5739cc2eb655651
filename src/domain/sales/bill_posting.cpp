#include "domain/sales/bill_posting.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "db/sqlite.h"
#include "domain/sales/bill_amounts.h"
#include "domain/sales/bills.h"
#include "domain/core/branch.h"
#include "domain/accounts/ledger.h"
#include "domain/core/numbering.h"
#include "domain/core/quantity.h"
#include "domain/masters/masters.h"
#include "domain/stock/stock.h"
#include "util/input_limits.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"
#include "util/time_input.h"

namespace tamro {

namespace {

std::string line_msg(size_t n, std::string_view text) { return "Line " + std::to_string(n) + ": " + std::string(text); }

bool given(const std::optional<std::string>& s) { return s && !is_blank(*s); }

// The product fields a bill line copies.
struct ProductRow {
    std::optional<std::string> schedule;
    std::optional<std::string> pack_label;
    int64_t conv = 1;  // effective
    std::string base_unit;                 // "tab"
    std::optional<std::string> pack_unit;  // "strip"
};

// A unit name for a count: "1 strip", "60 strips", "2 boxes".
std::string counted(int64_t n, std::string unit) {
    std::string out = std::to_string(n) + " " + unit;
    if (n == 1 || unit.empty() || unit.back() == 's' || unit.back() == 'S') return out;
    if (unit.back() == 'x' || unit.back() == 'h') return out + "es";
    return out + "s";
}

// Stock counted in base units, told in the line's unit: whole packs and the
// loose units left over ("60 strips", "60 strips and 5 tabs").
std::string in_line_units(int64_t base, const ProductRow& p) {
    std::string pack = p.pack_unit && !is_blank(*p.pack_unit) ? trimmed(*p.pack_unit) : "pack";
    std::string loose_unit = is_blank(p.base_unit) ? "unit" : trimmed(p.base_unit);
    if (p.conv <= 1) return counted(base, p.pack_unit && !is_blank(*p.pack_unit) ? pack : loose_unit);
    int64_t packs = base / p.conv, loose = base % p.conv;
    if (loose == 0) return counted(packs, pack);
    if (packs == 0) return counted(loose, loose_unit);
    return counted(packs, pack) + " and " + counted(loose, loose_unit);
}

// A batch a line may be taken from, with its stock on hand before this bill.
struct BatchRow {
    std::string id;
    std::string product_id;
    std::string batch_no;
    std::string expiry_date;
    std::string mrp;
    std::string gst_rate;
    int64_t stock = 0;
    std::string ptr;  // purchase cost of a base unit: what the goods sold cost
};

// One input line resolved, priced and ready to write.
struct PricedLine {
    std::string product_id;
    ProductRow product;
    BatchRow batch;
    int64_t pack_qty = 0;
    int64_t base_qty = 0;
    Decimal mrp, rate, discount_pct, gst_rate;
    LineAmounts amounts;
    Decimal stock_rate;  // rate per base unit for the stock row
};

Result<std::optional<ProductRow>> read_product(sqlite3* conn, const std::string& id, const std::string& branch) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "SELECT schedule, pack_label, conv_pack_to_base, base_unit, pack_unit FROM "
                                            "products WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                            id, branch));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<ProductRow>{};
    ProductRow p;
    p.schedule = s.opt_text(0);
    p.pack_label = s.opt_text(1);
    p.conv = effective_conversion(s.i64(2));
    p.base_unit = s.text(3);
    p.pack_unit = s.opt_text(4);
    return std::optional<ProductRow>(std::move(p));
}

constexpr const char* kBatchColumns =
    "SELECT b.id, b.product_id, b.batch_no, b.expiry_date, b.mrp, b.gst_rate, COALESCE(sb.qty, 0), b.ptr FROM "
    "batches b LEFT JOIN stock_balances sb ON sb.batch_id = b.id ";

BatchRow map_batch(const db::Stmt& s) {
    return BatchRow{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.i64(6), s.text(7)};
}

Result<std::optional<BatchRow>> read_batch(sqlite3* conn, const std::string& id, const std::string& branch) {
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                std::string(kBatchColumns) +
                                    "WHERE b.id = ?1 AND b.branch_id = ?2 AND b.deleted_at IS NULL",
                                id, branch));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<BatchRow>{};
    return std::optional<BatchRow>(map_batch(s));
}

// The product's live batches that have not expired by `today`, earliest
// expiry first, then the first created.
Result<std::vector<BatchRow>> sellable_batches(sqlite3* conn, const std::string& branch,
                                               const std::string& product_id, const std::string& today) {
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn,
                                std::string(kBatchColumns) +
                                    "WHERE b.branch_id = ?1 AND b.product_id = ?2 AND b.deleted_at IS NULL AND "
                                    "b.expiry_date >= ?3 ORDER BY b.expiry_date ASC, b.created_at ASC",
                                branch, product_id, today));
    std::vector<BatchRow> out;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        out.push_back(map_batch(s));
    }
    return out;
}

Result<Decimal> parse_non_negative_line(size_t n, std::string_view label, std::string_view what,
                                        const std::string& text) {
    TRY_ASSIGN(Decimal v, parse_decimal_field(label, text));
    if (sign(v) < 0) return validation(line_msg(n, std::string(what) + " cannot be negative"));
    return v;
}

}  // namespace

namespace {

// The document (IRN or EWB) of the bill whose generation is claimed now by
// a claim that holds; none when no claim holds.
Result<std::optional<std::string>> generation_in_flight(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT kind, owner_pid, owner_start, owner_boot, owner_ns, claimed_at FROM "
                                     "gsp_generations WHERE bill_id = ?1 ORDER BY kind DESC",
                                     bill_id));
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) return std::optional<std::string>();
        ProcessMark owner{s.i64(1), s.opt_i64(2), s.opt_text(3), s.opt_text(4)};
        if (!generation_claim_stale(owner, s.view(5))) return std::optional<std::string>(s.text(0));
    }
}

// The refusals and the mirror rows of a cancellation, inside the caller's
// write transaction. Leaves the bill CANCELLED.
Status cancel_in_tx(sqlite3* conn, const std::string& branch_id, const std::string& bill_id,
                    const std::string& now) {
    TRY_ASSIGN(std::optional<Bill> bill, load_bill_header(conn, bill_id));
    if (!bill) return not_found("Bill not found");
    if (bill->bill_type != kBillTypeSale) return validation("Only sale bills can be cancelled");
    if (bill->status != kBillPosted) return validation("Bill is already cancelled");

    const std::string pattern = "%\"original_bill_id\":\"" + bill_id + "\"%";
    TRY_ASSIGN(int64_t returns, db::query_i64(conn,
                                              "SELECT COUNT(*) FROM bills WHERE bill_type = 'RETURN' AND deleted_at "
                                              "IS NULL AND notes LIKE ?1",
                                              pattern));
    if (returns > 0)
        return validation("A sales return has already been posted against this bill — it can no longer be cancelled.");
    TRY_ASSIGN(int64_t allocations,
               db::query_i64(conn, "SELECT COUNT(*) FROM receipt_allocations WHERE bill_id = ?1", bill_id));
    if (allocations > 0)
        return validation("A receipt has been allocated against this bill. Cancel that receipt first (Accounting → "
                          "Receipts), then cancel the bill.");
    TRY_ASSIGN(int64_t irns, db::query_i64(conn,
                                           "SELECT COUNT(*) FROM einvoice_records WHERE bill_id = ?1 AND status = "
                                           "'GENERATED'",
                                           bill_id));
    if (irns > 0)
        return validation("An IRN is registered for this bill. Cancel the IRN first (invoice page → Cancel IRN), then "
                          "cancel the bill.");
    TRY_ASSIGN(int64_t ewbs, db::query_i64(conn,
                                           "SELECT COUNT(*) FROM eway_bill_records WHERE bill_id = ?1 AND status = "
                                           "'GENERATED'",
                                           bill_id));
    if (ewbs > 0)
        return validation("An e-way bill is active for this bill. Cancel it first (invoice page → Cancel EWB), then "
                          "cancel the bill.");
    // Read in this transaction, so that a generation claimed before it is
    // seen here, and one claimed after it finds the bill cancelled.
    TRY_ASSIGN(std::optional<std::string> generating, generation_in_flight(conn, bill_id));
    if (generating)
        return validation(*generating == "EWB"
                              ? "An e-way bill for this bill is being generated right now \u2014 wait for it to "
                                "finish, then cancel the bill (cancel the e-way bill first if it was generated)."
                              : "An IRN for this bill is being generated right now \u2014 wait for it to finish, "
                                "then cancel the bill (cancel the IRN first if it was registered).");

    const std::string notes = "Bill " + bill->bill_no + " CANCELLED";

    // Stock: every SALE row of the bill, negated.
    std::vector<StockMove> mirrors;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT product_id, batch_id, qty_delta, rate, cost FROM stock_ledger WHERE "
                                         "branch_id = ?1 AND ref_type = 'SALE' AND ref_id = ?2 ORDER BY rowid",
                                         branch_id, bill_id));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            StockMove m;
            m.branch_id = branch_id;
            m.product_id = s.text(0);
            m.batch_id = s.text(1);
            m.ref_type = kStockSaleCancel;
            m.ref_id = bill_id;
            m.qty_delta = -s.i64(2);
            m.rate = s.opt_text(3);
            m.cost = s.opt_text(4);
            m.notes = notes;
            m.at = now;
            mirrors.push_back(std::move(m));
        }
    }
    for (const StockMove& m : mirrors)
        if (m.qty_delta != 0) TRY(post_stock_row(conn, m));

    // Money: every SALE leg of the bill with its sides exchanged.
    TRY(post_ledger_mirror(conn, branch_id, kLedgerSale, bill_id, kLedgerSaleCancel, notes, now));

    TRY(db::execute(conn,
                    "UPDATE bills SET status = 'CANCELLED', credit_due = '0', updated_at = ?1, dirty = 1 WHERE id = ?2",
                    now, bill_id));
    return {};
}

}  // namespace

namespace {

// ---- the steps of posting a sale, in the order post_sale_bill takes them ----

// Before anything is read: at least one line, the free texts within their
// lengths, and on every line a product, a quantity of at least one pack
// within the quantity bound, and a discount % of 0–100. Returns each line's
// discount %, 0 where none is given, in line order.
Result<std::vector<Decimal>> check_bill_input(const BillInput& in) {
    if (in.lines.empty()) return validation("At least one line is required");
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"Customer name", &in.customer_name},     {"Customer phone", &in.customer_phone},
        {"Prescription no.", &in.prescription_no}, {"Patient name", &in.patient_name},
        {"Payment reference", &in.payment_ref}};
    for (const auto& [label, value] : texts) TRY(check_length(label, *value, kMaxNameChars));
    TRY(check_length("Patient address", in.patient_address, kMaxAddressChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    std::vector<Decimal> discount_pcts(in.lines.size());
    for (size_t i = 0; i < in.lines.size(); ++i) {
        const BillLineInput& l = in.lines[i];
        size_t n = i + 1;
        if (is_blank(l.product_id)) return validation(line_msg(n, "product is required"));
        if (l.pack_qty < 1) return validation(line_msg(n, "quantity must be ≥ 1"));
        TRY(check_quantity(l.pack_qty, line_msg(n, "quantity")));
        if (l.discount_pct) {
            TRY_ASSIGN(Decimal pct,
                       parse_decimal_field("Line " + std::to_string(n) + " discount %", *l.discount_pct));
            if (sign(pct) < 0 || pct > from_int(100)) return validation(line_msg(n, "discount % must be 0–100"));
            discount_pcts[i] = pct;
        }
    }
    return discount_pcts;
}

// The business dates of the bill.
struct BillDates {
    std::string bill_date;                          // today when not given
    std::optional<std::string> prescription_date;  // as given when absent or blank
};

// Before anything is read: the dates given are real calendar dates.
Result<BillDates> read_bill_dates(const BillInput& in) {
    BillDates d;
    TRY_ASSIGN(d.bill_date, business_date_or_today(in.bill_date, "Bill date"));
    d.prescription_date = in.prescription_date;
    if (given(d.prescription_date)) {
        TRY_ASSIGN(d.prescription_date, business_date(*d.prescription_date, "Prescription date"));
    }
    return d;
}

// The registered customer and the kind of supply.
struct Buyer {
    std::optional<std::string> customer_id;  // trimmed; none for a walk-in sale
    bool inter_state = false;                // the customer's state differs from the branch's
};

// A customer named must exist and not be deleted; its state code against the
// branch's decides whether the sale is inter-state.
Result<Buyer> resolve_customer(sqlite3* conn, const BillInput& in, const Branch& branch) {
    Buyer b;
    b.customer_id = non_empty_trimmed(in.customer_id);
    if (b.customer_id) {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                "SELECT state_code FROM customers WHERE id = ?1 AND deleted_at IS NULL",
                                                *b.customer_id));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return validation("Customer not found or deleted");
        b.inter_state = is_inter_state(branch.state_code, s.opt_text(0));
    }
    return b;
}

// A doctor named must exist; a salesman credited must be one of the branch's
// own, live. Returns the salesman's id, trimmed, or none.
Result<std::optional<std::string>> check_doctor_and_salesman(sqlite3* conn, const BillInput& in,
                                                             const std::string& branch_id) {
    if (std::optional<std::string> doctor = non_empty_trimmed(in.doctor_id))
        TRY(check_reference(conn, "doctors", *doctor, "Doctor"));

    std::optional<std::string> salesman_id = non_empty_trimmed(in.salesman_id);
    if (salesman_id) {
        TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                                "SELECT 1 FROM salesmen WHERE id = ?1 AND branch_id = ?2 AND "
                                                "deleted_at IS NULL",
                                                *salesman_id, branch_id));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return validation("Salesman not found");
    }
    return salesman_id;
}

// What earlier lines of the bill take from each batch, in base units.
using TakenByBatch = std::map<std::string, int64_t>;

// The batch line `n` names: live in this branch, of the line's product, not
// expired by `today`, and (unless the branch allows negative stock) holding
// the line's base quantity on top of what earlier lines took.
Result<BatchRow> named_batch(sqlite3* conn, const std::string& branch_id, const Branch& branch,
                             const BillLineInput& l, size_t n, const PricedLine& pl, const std::string& today,
                             TakenByBatch& taken) {
    TRY_ASSIGN(std::optional<BatchRow> batch, read_batch(conn, trimmed(*l.batch_id), branch_id));
    if (!batch) return validation("Selected batch not found");
    if (batch->product_id != l.product_id)
        return validation(line_msg(n, "batch " + batch->batch_no + " is not a batch of this product"));
    if (batch->expiry_date < today)
        return validation(line_msg(n, "batch " + batch->batch_no + " expired on " + batch->expiry_date +
                                          " and cannot be sold"));
    int64_t left = batch->stock - taken[batch->id];
    if (!branch.allow_negative_stock && left < pl.base_qty) {
        if (left <= 0) return validation("No stock of batch " + batch->batch_no + " left");
        return validation("Only " + in_line_units(left, pl.product) + " of batch " + batch->batch_no + " left");
    }
    return std::move(*batch);
}

// The automatic choice for line `n`: the first sellable batch (earliest expiry
// first) that still covers the whole line after what earlier lines took, or
// simply the first when the branch allows negative stock. A line is never
// split across batches; refused with the most any one batch can still give.
Result<BatchRow> first_covering_batch(sqlite3* conn, const std::string& branch_id, const Branch& branch,
                                      const BillLineInput& l, size_t n, const PricedLine& pl,
                                      const std::string& today, TakenByBatch& taken) {
    TRY_ASSIGN(std::vector<BatchRow> candidates, sellable_batches(conn, branch_id, l.product_id, today));
    const BatchRow* chosen = nullptr;
    for (const BatchRow& b : candidates) {
        if (branch.allow_negative_stock || b.stock - taken[b.id] >= pl.base_qty) {
            chosen = &b;
            break;
        }
    }
    if (!chosen) {
        // Told in the line's unit: the most any one batch can still give.
        int64_t most = 0;
        for (const BatchRow& b : candidates) most = std::max(most, b.stock - taken[b.id]);
        if (most <= 0) return validation(line_msg(n, "no stock left"));
        return validation(line_msg(n, "only " + in_line_units(most, pl.product) + " left in one batch"));
    }
    return *chosen;
}

// Each line's product (live in this branch), its quantity in base units and
// the batch it is taken from, named or chosen. Every line is tested against
// what its batch holds less what earlier lines of this bill take; read inside
// the write transaction, so the stock checked is the stock written against.
// The lines come back resolved but not yet priced.
Result<std::vector<PricedLine>> allocate_batches(sqlite3* conn, const BillInput& in, const Branch& branch,
                                                 const std::string& branch_id) {
    const std::string today = local_date();
    TakenByBatch taken;
    std::vector<PricedLine> lines(in.lines.size());
    for (size_t i = 0; i < in.lines.size(); ++i) {
        const BillLineInput& l = in.lines[i];
        size_t n = i + 1;
        PricedLine& pl = lines[i];
        pl.product_id = l.product_id;
        pl.pack_qty = l.pack_qty;
        TRY_ASSIGN(std::optional<ProductRow> product, read_product(conn, l.product_id, branch_id));
        if (!product) return validation("Product " + quoted_input(l.product_id) + " not found or deleted");
        pl.product = std::move(*product);
        TRY_ASSIGN(pl.base_qty, packs_to_base(l.pack_qty, pl.product.conv, "Line " + std::to_string(n) + " quantity"));

        if (given(l.batch_id)) {
            TRY_ASSIGN(pl.batch, named_batch(conn, branch_id, branch, l, n, pl, today, taken));
        } else {
            TRY_ASSIGN(pl.batch, first_covering_batch(conn, branch_id, branch, l, n, pl, today, taken));
        }
        taken[pl.batch.id] += pl.base_qty;
    }
    return lines;
}

bool is_schedule_h(const std::optional<std::string>& schedule) {
    return schedule && (*schedule == "H" || *schedule == "H1");
}

// The prescription details a Schedule H/H1 sale lacks.
struct ScheduleHCheck {
    bool has_prescription_line = false;
    std::string missing;  // e.g. "doctor, patient name"; empty when complete or not needed
};

// A bill with a Schedule H/H1 line needs a doctor, prescription no.,
// prescription date and patient name. A strict branch refuses the bill naming
// what is missing; a soft one lets it through, and the bill is written with a
// warning per such line (record_schedule_h_warnings).
Result<ScheduleHCheck> check_schedule_h(const BillInput& in, const std::vector<PricedLine>& lines,
                                        const Branch& branch) {
    ScheduleHCheck c;
    for (const PricedLine& pl : lines)
        if (is_schedule_h(pl.product.schedule)) c.has_prescription_line = true;
    if (c.has_prescription_line) {
        auto need = [&](const std::optional<std::string>& v, const char* label) {
            if (given(v)) return;
            if (!c.missing.empty()) c.missing += ", ";
            c.missing += label;
        };
        need(in.doctor_id, "doctor");
        need(in.prescription_no, "prescription no.");
        need(in.prescription_date, "prescription date");
        need(in.patient_name, "patient name");
        if (!c.missing.empty() && branch.enforce_schedule_h_strict)
            return validation("Schedule H/H1 sale requires: " + c.missing);
    }
    return c;
}

// Prices every line in place: MRP from the batch, rate as given (not
// negative) or the MRP, the discount % checked before, GST rate as given (0 to
// 28) or the batch's; the line's amounts (bill_amounts) and the rate per base
// unit its stock row carries. Returns the bill's totals over those amounts.
Result<DocumentTotals> price_lines(const BillInput& in, const std::vector<Decimal>& discount_pcts, bool inter_state,
                                   std::vector<PricedLine>& lines) {
    std::vector<LineAmounts> amounts;
    amounts.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const BillLineInput& l = in.lines[i];
        size_t n = i + 1;
        PricedLine& pl = lines[i];
        TRY_ASSIGN(pl.mrp, parse_decimal_field("MRP", pl.batch.mrp));
        if (given(l.pack_rate)) {
            TRY_ASSIGN(pl.rate, parse_non_negative_line(n, "pack rate", "pack rate", *l.pack_rate));
        } else {
            pl.rate = pl.mrp;
        }
        pl.discount_pct = discount_pcts[i];
        if (given(l.gst_rate)) {
            TRY_ASSIGN(pl.gst_rate, parse_non_negative_line(n, "GST rate", "GST rate", *l.gst_rate));
            // The product master's bound holds on every line.
            if (pl.gst_rate > from_int(28)) return validation(line_msg(n, "GST rate must be between 0 and 28"));
        } else {
            TRY_ASSIGN(pl.gst_rate, parse_decimal_field("batch GST rate", pl.batch.gst_rate));
        }
        TRY_ASSIGN(pl.amounts,
                   compute_line_amounts(pl.rate, pl.pack_qty, pl.discount_pct, pl.gst_rate, inter_state));
        TRY_ASSIGN(pl.stock_rate, div(pl.rate, from_int(pl.product.conv), 2));
        amounts.push_back(pl.amounts);
    }
    return compute_document_totals(amounts);
}

// The payment settled against the grand total (bill_amounts). Credit, whole
// or in part, is only for a registered customer.
Result<PaymentSettlement> settle_bill_payment(const BillInput& in, const Decimal& grand_total,
                                              const std::optional<std::string>& customer_id) {
    TRY_ASSIGN(PaymentSettlement pay, settle_payment(in.payment_mode, in.payment_received, grand_total));
    if (pay.credit_mode && !customer_id) return validation("Credit sale requires a registered customer");
    if (!customer_id && sign(pay.credit_due) > 0) return validation("Partial payment requires a registered customer");
    return pay;
}

// The buyer as the bill keeps them, whatever later becomes of the customer.
struct BuyerSnapshot {
    std::optional<std::string> name;
    std::optional<std::string> phone;
};

// A registered customer's name and phone as they stand, else the walk-in
// name and phone typed at the counter. The customer was found in this same
// transaction; a failed read leaves both empty and does not stop the bill.
BuyerSnapshot buyer_snapshot(sqlite3* conn, const BillInput& in, const std::optional<std::string>& customer_id) {
    BuyerSnapshot b;
    if (customer_id) {
        auto s = db::query_cached(conn, "SELECT name, phone FROM customers WHERE id = ?1", *customer_id);
        if (s.ok()) {
            auto row = s->step();
            if (row.ok() && *row) {
                b.name = s->opt_text(0);
                b.phone = s->opt_text(1);
            }
        }
    } else {
        b.name = in.customer_name;
        b.phone = in.customer_phone;
    }
    return b;
}

// The next sale number of the branch's current financial year (its first
// month clamped to 1–12), with the branch's invoice prefix. Taken inside the
// write transaction after every check, so a refused bill consumes no number
// and a rolled-back one gives its number back.
Result<std::string> take_bill_number(sqlite3* conn, const Branch& branch, const std::string& branch_id) {
    uint32_t fy_month = static_cast<uint32_t>(
        branch.fy_start_month < 1 ? 1 : (branch.fy_start_month > 12 ? 12 : branch.fy_start_month));
    return next_document_number(conn, branch_id, kDocSale, fy_label(fy_month), branch.invoice_prefix);
}

// Everything the checks settled, which the writing steps put down.
struct CheckedSale {
    std::string branch_id;
    BillDates dates;
    Buyer buyer;
    std::optional<std::string> salesman_id;
    std::vector<PricedLine> lines;  // priced
    ScheduleHCheck schedule_h;
    DocumentTotals totals;
    PaymentSettlement pay;
    BuyerSnapshot snapshot;
};

// The bill row: POSTED, version 1, dirty, with the totals, the payment and the
// buyer snapshot.
Status write_bill_row(sqlite3* conn, const BillInput& in, const CheckedSale& sale, const std::string& bill_id,
                      const std::string& bill_no, const std::string& now) {
    const DocumentTotals& totals = sale.totals;
    const PaymentSettlement& pay = sale.pay;
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(
                   conn,
                   "INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, "
                   "customer_name_snapshot, customer_phone_snapshot, doctor_id, prescription_no, prescription_date, "
                   "patient_name, patient_address, is_inter_state, subtotal, discount_amount, taxable_amount, "
                   "cgst_amount, sgst_amount, igst_amount, round_off, grand_total, payment_mode, payment_received, "
                   "payment_change, credit_due, payment_ref, status, notes, created_at, updated_at, version, dirty, "
                   "salesman_id) VALUES (?1, ?2, ?3, ?4, 'SALE', ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                   "?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ?26, 'POSTED', ?27, ?28, ?28, 1, 1, ?29)",
                   bill_id, sale.branch_id, bill_no, sale.dates.bill_date, sale.buyer.customer_id, sale.snapshot.name,
                   sale.snapshot.phone, non_empty_trimmed(in.doctor_id), in.prescription_no,
                   sale.dates.prescription_date, in.patient_name, in.patient_address,
                   int64_t{sale.buyer.inter_state ? 1 : 0}, decimal_to_string(totals.subtotal),
                   decimal_to_string(totals.discount_amount), decimal_to_string(totals.taxable_amount),
                   decimal_to_string(totals.cgst_amount), decimal_to_string(totals.sgst_amount),
                   decimal_to_string(totals.igst_amount), decimal_to_string(totals.round_off),
                   decimal_to_string(totals.grand_total), pay.mode, decimal_to_string(pay.received),
                   decimal_to_string(pay.change), decimal_to_string(pay.credit_due), in.payment_ref, in.notes, now,
                   sale.salesman_id));
    TRY(s.run());
    return {};
}

// Line by line, in line order: the bill line row, then its SALE stock row
// (the base quantity out of its batch at the rate per base unit), so the
// stock moved is exactly what the lines say.
Status write_lines_and_stock_rows(sqlite3* conn, const CheckedSale& sale, const std::string& bill_id,
                                  const std::string& bill_no, const std::string& now) {
    for (size_t i = 0; i < sale.lines.size(); ++i) {
        const PricedLine& pl = sale.lines[i];
        const LineAmounts& a = pl.amounts;
        int64_t line_no = static_cast<int64_t>(i + 1);
        {
            TRY_ASSIGN(db::Stmt s,
                       db::query_cached(
                           conn,
                           "INSERT INTO bill_lines (id, bill_id, branch_id, line_no, product_id, batch_id, batch_no, "
                           "expiry_date, schedule, pack_label, pack_qty, base_qty, mrp, pack_rate, discount_pct, "
                           "discount_amount, gst_rate, taxable_amount, cgst_amount, sgst_amount, igst_amount, "
                           "line_total, created_at, version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
                           "?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, 1, 1)",
                           new_id(), bill_id, sale.branch_id, line_no, pl.product_id, pl.batch.id, pl.batch.batch_no,
                           pl.batch.expiry_date, pl.product.schedule, pl.product.pack_label, pl.pack_qty,
                           pl.base_qty, decimal_to_string(pl.mrp), decimal_to_string(pl.rate),
                           decimal_to_string(pl.discount_pct), decimal_to_string(a.discount_amount),
                           decimal_to_string(pl.gst_rate), decimal_to_string(a.taxable_amount),
                           decimal_to_string(a.cgst_amount), decimal_to_string(a.sgst_amount),
                           decimal_to_string(a.igst_amount), decimal_to_string(a.line_total), now));
            TRY(s.run());
        }
        StockMove m;
        m.branch_id = sale.branch_id;
        m.product_id = pl.product_id;
        m.batch_id = pl.batch.id;
        m.ref_type = kStockSale;
        m.ref_id = bill_id;
        m.qty_delta = -pl.base_qty;
        m.rate = decimal_to_string(pl.stock_rate);
        m.cost = pl.batch.ptr;
        m.notes = "Bill " + bill_no + " line " + std::to_string(line_no);
        m.at = now;
        TRY(post_stock_row(conn, m));
    }
    return {};
}

// The SALE legs: what the customer owes (debit), what reached cash or bank
// (debit) and the income of the whole total (credit). The first two add up to
// the third, so the legs balance; a leg of nothing is not written.
Status post_sale_legs(sqlite3* conn, const CheckedSale& sale, const std::string& bill_id, const std::string& bill_no,
                      const std::string& now) {
    const PaymentSettlement& pay = sale.pay;
    LedgerPosting post{sale.branch_id, kLedgerSale, bill_id, now, {}};
    if (sign(pay.credit_due) > 0 && sale.buyer.customer_id)
        post.legs.push_back(debit_leg(kPartyCustomer, sale.buyer.customer_id, decimal_to_string(pay.credit_due),
                                      "Bill " + bill_no + " (credit)"));
    if (sign(pay.paid_part) > 0)
        post.legs.push_back(debit_leg(cash_or_bank_party(pay.mode), std::nullopt, decimal_to_string(pay.paid_part),
                                      "Bill " + bill_no + " paid via " + pay.mode));
    if (sign(sale.totals.grand_total) > 0)
        post.legs.push_back(credit_leg(kPartyIncome, std::nullopt, decimal_to_string(sale.totals.grand_total),
                                       "Bill " + bill_no + " — sales income"));
    if (!post.legs.empty()) TRY(post_ledger_legs(conn, post));
    return {};
}

// A soft-mode Schedule H/H1 sale with details missing: one warning per such
// line, naming the line, its product and schedule. Nothing otherwise.
Status record_schedule_h_warnings(sqlite3* conn, const CheckedSale& sale, const std::string& bill_id,
                                  const std::string& now) {
    if (!sale.schedule_h.has_prescription_line || sale.schedule_h.missing.empty()) return {};
    for (size_t i = 0; i < sale.lines.size(); ++i) {
        const auto& sched = sale.lines[i].product.schedule;
        if (!is_schedule_h(sched)) continue;
        Json details = Json::object();
        details["line_no"] = static_cast<int64_t>(i + 1);
        details["product_id"] = sale.lines[i].product_id;
        details["schedule"] = *sched;
        TRY_ASSIGN(db::Stmt s,
                   db::query_cached(conn,
                                    "INSERT INTO compliance_warnings (id, branch_id, document_type, document_id, "
                                    "warning_kind, details_json, at, user_id) VALUES (?1, ?2, 'SALE', ?3, "
                                    "'SCHEDULE_H_INCOMPLETE', ?4, ?5, NULL)",
                                    new_id(), sale.branch_id, bill_id, details.dump(), now));
        TRY(s.run());
    }
    return {};
}

}  // namespace

// The steps above, in their order. Input and dates are checked before the
// write transaction opens; every read after it is inside it, so each check
// holds for what is written. The number is taken only once every check has
// passed, and all writes commit together or not at all.
Result<Bill> post_sale_bill(sqlite3* conn, const BillInput& in) {
    TRY_ASSIGN(std::vector<Decimal> discount_pcts, check_bill_input(in));
    CheckedSale sale;
    TRY_ASSIGN(sale.dates, read_bill_dates(in));

    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    const std::string now = now_timestamp();

    TRY_ASSIGN(sale.branch_id, current_branch_id(conn));
    TRY_ASSIGN(Branch branch, read_branch(conn, sale.branch_id));

    // An amendment: the bill it replaces is cancelled first, so its stock is
    // back before the new lines are checked. A refusal of the new bill rolls
    // the cancellation back with it.
    if (std::optional<std::string> replaced = non_empty_trimmed(in.replaces_bill_id))
        TRY(cancel_in_tx(conn, sale.branch_id, *replaced, now));

    TRY_ASSIGN(sale.buyer, resolve_customer(conn, in, branch));
    TRY_ASSIGN(sale.salesman_id, check_doctor_and_salesman(conn, in, sale.branch_id));
    TRY_ASSIGN(sale.lines, allocate_batches(conn, in, branch, sale.branch_id));
    TRY_ASSIGN(sale.schedule_h, check_schedule_h(in, sale.lines, branch));
    TRY_ASSIGN(sale.totals, price_lines(in, discount_pcts, sale.buyer.inter_state, sale.lines));
    TRY_ASSIGN(sale.pay, settle_bill_payment(in, sale.totals.grand_total, sale.buyer.customer_id));
    sale.snapshot = buyer_snapshot(conn, in, sale.buyer.customer_id);

    TRY_ASSIGN(std::string bill_no, take_bill_number(conn, branch, sale.branch_id));
    const std::string bill_id = new_id();
    TRY(write_bill_row(conn, in, sale, bill_id, bill_no, now));
    TRY(write_lines_and_stock_rows(conn, sale, bill_id, bill_no, now));
    TRY(post_sale_legs(conn, sale, bill_id, bill_no, now));
    TRY(record_schedule_h_warnings(conn, sale, bill_id, now));
    TRY(tx.commit());

    TRY_ASSIGN(std::optional<Bill> bill, load_bill_header(conn, bill_id));
    if (!bill) return internal("bill vanished after insert");
    return std::move(*bill);
}

bool generation_claim_stale(const ProcessMark& owner, std::string_view claimed_at) {
    std::optional<TimePoint> at = parse_timestamp(claimed_at);
    if (!at) return true;
    const auto now = std::chrono::system_clock::now();
    if (*at + kGenerationClaimStale < now || *at - kGenerationClaimStale > now) return true;
    return process_gone(owner);
}

Result<Bill> cancel_sale_bill(sqlite3* conn, const std::string& bill_id) {
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    TRY_ASSIGN(std::string branch_id, current_branch_id(conn));
    TRY(cancel_in_tx(conn, branch_id, bill_id, now_timestamp()));
    TRY(tx.commit());

    TRY_ASSIGN(std::optional<Bill> after, load_bill_header(conn, bill_id));
    if (!after) return internal("bill vanished after cancel");
    return std::move(*after);
}

}  // namespace tamro
