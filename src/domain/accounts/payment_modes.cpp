/*
 * Maps a payment mode's text to its stored form and to the CASH or BANK party that takes the
 * money.
 */
#include "domain/accounts/payment_modes.h"

#include "util/input_limits.h"
#include "util/text.h"

namespace tamro {

// For example, " upi " becomes "UPI" and is accepted, while "cheque" becomes "CHEQUE" and is
// refused.
Result<std::string> normalize_payment_mode(const std::optional<std::string>& mode) {
    std::string m = mode ? trimmed(*mode) : std::string();
    if (m.empty()) return std::string("CASH");
    // Only the ASCII letters a to z are upper-cased; every other byte is left as it is.
    for (char& c : m)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const char* ok : kPaymentModes)
        if (m == ok) return m;
    return validation("Unsupported payment mode: " + quoted_input(m));
}

bool is_credit_mode(std::string_view m) { return m == "CREDIT" || m == "COD"; }

// This expects a normalized mode, so "MIXED" gives CASH.
const char* cash_or_bank_party(std::string_view m) { return (m == "UPI" || m == "CARD") ? "BANK" : "CASH"; }

const char* ledger_party_for_payment_mode(std::string_view mode) {
    return ascii_upper(mode) == "CASH" ? "CASH" : "BANK";
}

}  // namespace tamro
