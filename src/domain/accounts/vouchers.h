// Customer receipts and supplier payments: money that a customer pays the
// store, or the store a supplier, outside a bill or a goods received note.
//
// Both are one numbered voucher with two ledger legs (the party and the cash
// or bank account by the voucher rule), cancelled once by mirror legs of the
// stored amount and mode. A receipt also settles the customer's open credit
// sale bills oldest first, lowering each bill's credit_due and recording
// receipt_allocations; cancelling it gives every allocation back.
//
// Posting is split in two so a caller can post a voucher inside its own
// transaction (cheque clearing marks the cheque in the same one):
//   check_receipt_input / check_payment_input   the input's rules, no reads
//   write_receipt / write_payment                the rows, in the caller's transaction
//   post_receipt / post_payment                  both, in a transaction of their own, read back
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"
#include "util/record.h"

namespace tamro {

// A receipt or a payment as replied. `party_id`/`party_name` are the
// customer (receipt) or the supplier (payment); the JSON keys name them so.
struct PartyVoucher {
    std::string id;
    std::string branch_id;
    std::string number;  // receipt_no / payment_no
    std::string date;    // receipt_date / payment_date
    std::string party_id;
    std::optional<std::string> party_name;  // absent when no master row matches
    std::string amount;
    std::string payment_mode;
    std::optional<std::string> payment_ref;
    std::optional<std::string> notes;
    std::string status;
    std::string created_at;
    std::string updated_at;
};
struct Receipt : PartyVoucher {};
struct Payment : PartyVoucher {};
void to_json(Json& j, const Receipt& r);
void to_json(Json& j, const Payment& p);

struct ReceiptInput {
    std::optional<std::string> receipt_date;
    std::string customer_id;
    std::string amount;
    std::string payment_mode;
    std::optional<std::string> payment_ref;
    std::optional<std::string> notes;

    static constexpr const char* kName = "ReceiptInput";
    static auto fields() {
        using R = ReceiptInput;
        return std::make_tuple(field("receipt_date", &R::receipt_date), field("customer_id", &R::customer_id),
                               field("amount", &R::amount), field("payment_mode", &R::payment_mode),
                               field("payment_ref", &R::payment_ref), field("notes", &R::notes));
    }
};

struct PaymentInput {
    std::optional<std::string> payment_date;
    std::string supplier_id;
    std::string amount;
    std::string payment_mode;
    std::optional<std::string> payment_ref;
    std::optional<std::string> notes;

    static constexpr const char* kName = "PaymentInput";
    static auto fields() {
        using P = PaymentInput;
        return std::make_tuple(field("payment_date", &P::payment_date), field("supplier_id", &P::supplier_id),
                               field("amount", &P::amount), field("payment_mode", &P::payment_mode),
                               field("payment_ref", &P::payment_ref), field("notes", &P::notes));
    }
};

struct ReceiptListQuery {
    std::optional<std::string> q;
    std::optional<std::string> customer_id;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "ReceiptListQuery";
    static auto fields() {
        using Q = ReceiptListQuery;
        return std::make_tuple(field("q", &Q::q), field("customer_id", &Q::customer_id),
                               field("from_date", &Q::from_date), field("to_date", &Q::to_date),
                               field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

struct PaymentListQuery {
    std::optional<std::string> q;
    std::optional<std::string> supplier_id;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "PaymentListQuery";
    static auto fields() {
        using Q = PaymentListQuery;
        return std::make_tuple(field("q", &Q::q), field("supplier_id", &Q::supplier_id),
                               field("from_date", &Q::from_date), field("to_date", &Q::to_date),
                               field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

// A receipt or payment input that passed its rules, ready to write.
struct VoucherDraft {
    std::string party_id;  // trimmed
    Decimal amount;        // rounded, above zero
    std::string amount_text;
    std::string mode;  // upper case, one of kVoucherModes
    std::string date;  // YYYY-MM-DD
    std::optional<std::string> payment_ref;
    std::optional<std::string> notes;
};

// In order: amount ("Amount must be a number", "Amount must be greater than
// zero"), the party ("Customer is required" / "Supplier is required"), the
// mode, the date. No database access.
Result<VoucherDraft> check_receipt_input(const ReceiptInput& in);
Result<VoucherDraft> check_payment_input(const PaymentInput& in);

// Inside the caller's transaction: the party must be live in the branch
// ("Customer not found" / "Supplier not found"); numbers, stores and posts
// the voucher at `now` (a receipt also settles open bills). Returns its id.
Result<std::string> write_receipt(sqlite3* conn, const VoucherDraft& d, const std::string& branch,
                                  const std::string& now);
Result<std::string> write_payment(sqlite3* conn, const VoucherDraft& d, const std::string& branch,
                                  const std::string& now);

// Check, write and commit in a transaction of their own; the stored voucher.
Result<Receipt> post_receipt(sqlite3* conn, const ReceiptInput& in);
Result<Payment> post_payment(sqlite3* conn, const PaymentInput& in);

// Marks the voucher CANCELLED and posts the mirror legs of its stored amount
// and mode; a receipt gives its allocations back to their bills.
Result<Receipt> cancel_receipt_row(sqlite3* conn, const std::string& id);
Result<Payment> cancel_payment_row(sqlite3* conn, const std::string& id);

// The branch's live voucher with that id, or none.
Result<std::optional<Receipt>> read_receipt(sqlite3* conn, const std::string& id);
Result<std::optional<Payment>> read_payment(sqlite3* conn, const std::string& id);

Result<std::vector<Receipt>> list_receipt_rows(sqlite3* conn, const std::optional<ReceiptListQuery>& q);
Result<std::vector<Payment>> list_payment_rows(sqlite3* conn, const std::optional<PaymentListQuery>& q);

}  // namespace tamro
