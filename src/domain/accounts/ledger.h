// The account ledger: the store's append-only double-entry book of money.
//
// Every document that moves money appends its legs here inside its own
// transaction, through post_ledger_legs: one row per leg, one side carrying
// the amount and the other the text "0". A posting is refused unless its
// debits equal its credits, so a document's rows balance by construction;
// a document whose legs total zero still writes the legs its rules require
// (a goods received note of total 0 leaves its supplier row with a zero
// credit). Rows are never changed or deleted: a cancellation appends mirror
// rows (post_ledger_mirror) with the sides exchanged.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/decimal.h"
#include "util/error.h"

namespace tamro {

// ---- party types (account_ledger.party_type) ----------------------------------
inline constexpr const char* kPartyCustomer = "CUSTOMER";
inline constexpr const char* kPartySupplier = "SUPPLIER";
inline constexpr const char* kPartyCash = "CASH";
inline constexpr const char* kPartyBank = "BANK";
inline constexpr const char* kPartyIncome = "INCOME";
inline constexpr const char* kPartyPurchases = "PURCHASES";
inline constexpr const char* kPartyExpense = "EXPENSE";

// ---- reference types (account_ledger.ref_type) ---------------------------------
inline constexpr const char* kLedgerSale = "SALE";
inline constexpr const char* kLedgerSaleCancel = "SALE_CANCEL";
inline constexpr const char* kLedgerSaleReturn = "SALE_RETURN";
inline constexpr const char* kLedgerGrn = "GRN";
inline constexpr const char* kLedgerPurchaseReturn = "PURCHASE_RETURN";
inline constexpr const char* kLedgerPurchaseReturnCancel = "PURCHASE_RETURN_CANCEL";
inline constexpr const char* kLedgerReceipt = "RECEIPT";
inline constexpr const char* kLedgerReceiptCancel = "RECEIPT_CANCEL";
inline constexpr const char* kLedgerPayment = "PAYMENT";
inline constexpr const char* kLedgerPaymentCancel = "PAYMENT_CANCEL";
inline constexpr const char* kLedgerExpense = "EXPENSE";
inline constexpr const char* kLedgerExpenseCancel = "EXPENSE_CANCEL";
inline constexpr const char* kLedgerJournal = "JOURNAL";
inline constexpr const char* kLedgerJournalCancel = "JOURNAL_CANCEL";

// One leg: a debit or a credit of one party. `amount` is the text written on
// the leg's side, exactly as given (the writer chooses its form: rounded,
// as computed, or a stored text); it must be a plain decimal of at least 0.
struct LedgerLeg {
    std::string party_type;
    std::optional<std::string> party_id;  // customer or supplier id; none for the other parties
    bool debit = true;
    std::string amount;
    std::string notes;
};

inline LedgerLeg debit_leg(std::string party_type, std::optional<std::string> party_id, std::string amount,
                           std::string notes) {
    return {std::move(party_type), std::move(party_id), true, std::move(amount), std::move(notes)};
}
inline LedgerLeg credit_leg(std::string party_type, std::optional<std::string> party_id, std::string amount,
                            std::string notes) {
    return {std::move(party_type), std::move(party_id), false, std::move(amount), std::move(notes)};
}

// One document's posting: its legs in the order they are written.
struct LedgerPosting {
    std::string branch_id;
    std::string ref_type;
    std::string ref_id;
    std::string at;  // the posting's time stamp, also created_at
    std::vector<LedgerLeg> legs;
};

// Checks the posting without writing: at least one leg, every amount a
// plain decimal >= 0, and the debits equal to the credits (exactly).
// Internal error otherwise: a posting that does not balance is a fault of
// its writer, never of the user's input.
Status check_ledger_posting(const LedgerPosting& p);

// check_ledger_posting, then one INSERT per leg (new id, user NULL, dirty 1)
// inside the caller's transaction.
Status post_ledger_legs(sqlite3* conn, const LedgerPosting& p);

// Appends, under `mirror_ref_type`, one row per existing row of (branch,
// `ref_type`, `ref_id`) in their order of writing, same party, sides
// exchanged, amount texts copied, with `notes` — so that each party nets to
// zero over the document and its cancellation, whatever wrote the rows.
// Returns the number of rows written.
Result<int64_t> post_ledger_mirror(sqlite3* conn, const std::string& branch_id, std::string_view ref_type,
                                   const std::string& ref_id, std::string_view mirror_ref_type,
                                   const std::string& notes, const std::string& at);

// Σ debit − Σ credit of one document's rows, exact.
Result<Decimal> ledger_document_net(sqlite3* conn, const std::string& branch_id, std::string_view ref_type,
                                    const std::string& ref_id);

}  // namespace tamro
