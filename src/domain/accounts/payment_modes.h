// How a document was paid: the payment modes a sale accepts, and which
// account (CASH or BANK) takes the money of a sale, a receipt, a payment
// or an expense paid in a given mode. Pure functions of the mode's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

// The accepted modes, as stored.
inline constexpr const char* kPaymentModes[] = {"CASH", "CARD", "UPI", "MIXED", "CREDIT", "COD"};

// Trimmed and upper-cased; none or blank is "CASH". Any other text fails with
// Validation "Unsupported payment mode: {}" naming the upper-cased text.
Result<std::string> normalize_payment_mode(const std::optional<std::string>& mode);

// "CREDIT" and "COD"; the others are paying modes.
bool is_credit_mode(std::string_view normalized_mode);

// The party that takes the paid part: "BANK" for "UPI" and "CARD", else "CASH".
const char* cash_or_bank_party(std::string_view normalized_mode);

// The voucher rule (receipts, payments, expenses and their cancellations):
// the mode's ASCII letters upper-cased, nothing trimmed; "CASH" gives
// "CASH", every other text "BANK" (so "cash" is CASH, "CASH " is BANK).
const char* ledger_party_for_payment_mode(std::string_view mode);

}  // namespace tamro
