// Bounds on the quantities a user can type. Any one quantity (packs or base
// units, signed or not) lies within ±kMaxQuantity and any conversion factor
// within 1..kMaxConversion, so packs × factor and the sum of any realistic
// number of stock rows stay far inside 64 bits and the kept balances stay
// INTEGER in SQLite (an overflowing integer sum there turns REAL).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

inline constexpr int64_t kMaxQuantity = 1'000'000'000;
inline constexpr int64_t kMaxConversion = 1'000'000;

// Validation "{label} cannot exceed 1,000,000,000" (or "cannot be below
// -1,000,000,000") for a quantity out of bounds.
inline Status check_quantity(int64_t qty, std::string_view label) {
    if (qty > kMaxQuantity) return validation(std::string(label) + " cannot exceed 1,000,000,000");
    if (qty < -kMaxQuantity) return validation(std::string(label) + " cannot be below -1,000,000,000");
    return {};
}

// Validation "{label} cannot exceed 1,000,000" for a conversion factor above
// the bound (factors below 1 are each caller's own rule).
inline Status check_conversion(int64_t factor, std::string_view label) {
    if (factor > kMaxConversion) return validation(std::string(label) + " cannot exceed 1,000,000");
    return {};
}

}  // namespace tamro
