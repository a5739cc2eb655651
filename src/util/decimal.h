// Exact decimal numbers for money, rates and percentages.
//
// A Decimal is a signed coefficient and a scale: the value is
// coef / 10^scale. The scale is the number of places after the point and is
// part of the value's text form ("12.50" has scale 2 and stays "12.50"), but
// comparison is by value ("1.0" == "1.00").
//
// Limits: |coef| <= 10^38 - 1 (38 significant digits), 0 <= scale <= 28.
// A Decimal built only through the functions below always holds to them.
//
// Scale rules:
//   add / sub     the larger of the two scales.
//   mul           the sum of the scales. When that is over 28 the product is
//                 rounded half to even to 28 places (exact when the dropped
//                 digits are zeros). When the coefficient would exceed 38
//                 digits, trailing zeros of the fraction are dropped as long
//                 as that is exact; if it still does not fit, overflow.
//   div(a, b)     the exact quotient when it ends within 16 places, written
//                 with at least max(a.scale - b.scale, 0) places (12.50 / 2 is
//                 6.25, 10 / 4 is 2.5, 100.00 / 4 is 25.00); otherwise rounded
//                 half to even to 16 places (1 / 3 is 0.3333333333333333).
//   div(a, b, n)  the quotient rounded once, half to even, to exactly n
//                 places. Prefer it whenever the caller rounds the quotient
//                 anyway ("rate ÷ factor to 4 places"): it never double-rounds.
//
// Errors: arithmetic that would leave the limits, division by zero and bad
// text come back as a Validation AppError inside Result; nothing wraps, nothing
// throws. That is why there are no +, -, * operators: business code writes
//   TRY_ASSIGN(Decimal gross, mul(rate, from_int(packs)));
//   Decimal taxable = round_dp(gross, 2);
// Rounding, truncation, negation, abs and comparison cannot overflow and return
// a Decimal directly; comparison operators and unary minus are provided.
//
// Zero has no sign: no function ever produces "-0" or "-0.00".
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace tamro {

__extension__ typedef __int128 int128_t;
__extension__ typedef unsigned __int128 uint128_t;

inline constexpr int kDecimalMaxScale = 28;
inline constexpr int kDecimalMaxDigits = 38;
inline constexpr int kDecimalDivPlaces = 16;

struct Decimal {
    int128_t coef = 0;  // value = coef / 10^scale
    int scale = 0;      // 0..28

    friend bool operator==(const Decimal& a, const Decimal& b);
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b);

    // Found through the argument only, so that they never hide std::abs,
    // ::div or std::to_string for plain numbers in code of this namespace.
    // Declared with the rest below.
    friend Decimal abs(Decimal d);
    friend Result<Decimal> div(Decimal a, Decimal b);
    friend Result<Decimal> div(Decimal a, Decimal b, int places);
    friend std::string to_string(Decimal d);
};

// ---- making decimals ------------------------------------------------------

// Plain decimal text: an optional sign, digits with at most one point
// ("12", "-0.50", "+7.", ".5"), at most 28 places and 38 significant digits.
// No spaces, digit grouping, decimal comma or exponent.
Result<Decimal> parse_decimal(std::string_view text);

// The business form: the text trimmed of surrounding white space, then
// parsed. Fails with "{label} is not a valid number: {text}" (text untrimmed).
Result<Decimal> parse_decimal_field(std::string_view label, std::string_view text);

Decimal from_int(int64_t v);

// coef / 10^scale, checked against the limits.
Result<Decimal> decimal_from_parts(int128_t coef, int scale);

// The exact binary value of a double, rounded half to even to 28 significant
// digits (and to at most 28 places), trailing zeros dropped. Only for the
// places that convert a floating-point number on purpose. Fails for NaN,
// infinities and magnitudes of 10^38 and above.
Result<Decimal> decimal_from_double_exact(double v);

// The double nearest to the value.
double decimal_to_double(Decimal d);

// ---- arithmetic -----------------------------------------------------------

Result<Decimal> add(Decimal a, Decimal b);
Result<Decimal> sub(Decimal a, Decimal b);
Result<Decimal> mul(Decimal a, Decimal b);
// div(a, b) and div(a, b, places): see the scale rules above.

Decimal operator-(Decimal d);
// abs(d): see the struct.
int sign(Decimal d);  // -1, 0, 1
inline bool is_zero(Decimal d) { return d.coef == 0; }
int compare(Decimal a, Decimal b);  // -1, 0, 1 by value

// ---- rounding and scale -----------------------------------------------------
// `places` is clamped to 0..28.

// Half to even to `places`; a value with that many places or fewer is
// returned unchanged (12.5 rounded to 2 places stays 12.5).
Decimal round_dp(Decimal d, int places);

// Cut towards zero after `places`; fewer places are left unchanged.
Decimal truncate_dp(Decimal d, int places);

// Exactly `places` places: padded with zeros or rounded half to even.
// Padding can overflow.
// Stored amounts as reports and statements read them: a text the decimal
// type does not accept (empty, letters, spaces) counts as zero.
Decimal parse_decimal_or_zero(std::string_view text);

// A running total of stored amount texts: the same value and scale as add()
// and sub() over parse_decimal_or_zero of each text in turn. A plain text
// ("-123.45": at most 12 digits before the point and 6 after it, every real
// amount) is summed as whole millionths in a 128-bit integer, which no count
// of lines can overflow; from the first other text on, the sum goes on in
// the decimal type. Small enough for tables of a sum per product.
class DecimalSum {
public:
    Status add(std::string_view text) { return step(text, false); }
    Status sub(std::string_view text) { return step(text, true); }
    Status add(const DecimalSum& other);

    Decimal value() const { return slow_ ? *slow_ : Decimal{fixed_ / kScaleUp[scale_], scale_}; }

private:
    static constexpr int kPlaces = 6;
    static constexpr int64_t kScaleUp[kPlaces + 1] = {1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};

    Status step(std::string_view text, bool negate) {
        int64_t millionths = 0;
        int places = 0;
        if (!slow_ && plain_amount(text, millionths, places)) {
            fixed_ += negate ? -millionths : millionths;
            scale_ = std::max(scale_, places);
            return {};
        }
        return step_slow(parse_decimal_or_zero(text), negate);
    }

    // True for an optional minus, 1 to 12 digits, and optionally a point
    // with 1 to 6 digits; the value in millionths and the places written.
    static bool plain_amount(std::string_view t, int64_t& millionths, int& places) {
        auto digit = [&t](size_t i) { return i < t.size() && t[i] >= '0' && t[i] <= '9'; };
        size_t i = 0;
        const bool negative = !t.empty() && t[0] == '-';
        if (negative) ++i;
        int64_t v = 0;
        size_t whole = 0;
        for (; digit(i) && whole < 12; ++i, ++whole) v = v * 10 + (t[i] - '0');
        if (whole == 0 || digit(i)) return false;
        int p = 0;
        if (i < t.size() && t[i] == '.') {
            for (++i; digit(i) && p < kPlaces; ++i, ++p) v = v * 10 + (t[i] - '0');
            if (p == 0 || digit(i)) return false;
        }
        if (i != t.size()) return false;
        millionths = (negative ? -v : v) * kScaleUp[p];
        places = p;
        return true;
    }

    Status step_slow(Decimal d, bool negate);

    int128_t fixed_ = 0;  // the sum in millionths
    int scale_ = 0;
    std::unique_ptr<Decimal> slow_;  // the sum, once a term was not plain
};

// A floating-point sum written with four decimals (half to even) and read
// back: 1234.5 -> 1234.5000.
Decimal real_to_decimal(double v);

Result<Decimal> rescale(Decimal d, int places);

// Trailing zeros of the fraction removed (12.50 -> 12.5, 100.00 -> 100).
Decimal normalize(Decimal d);

// ---- text -------------------------------------------------------------------

// to_string(d), declared in the struct: plain notation keeping the scale,
// "12.50", "-0.05", "7".

// Rounded half to even to `places`, then written with exactly that many.
std::string to_string_fixed(Decimal d, int places);

// Cut after `places`, then written with exactly that many ("0.129" -> "0.12",
// "5" -> "5.00").
std::string to_string_truncated(Decimal d, int places);

// Stored/sent form of amounts, rates and percentages: rounded to 2 places half
// to even, trailing zeros and a bare point removed ("12.5", "100", "-3.1").
std::string decimal_to_string(Decimal d);

// Rounded to 2 places half to even and written as it then stands: trailing
// zeros kept, no padding ("12.50", "12.5", "7", "2.68").
std::string decimal_to_string_2dp(Decimal d);

std::ostream& operator<<(std::ostream& os, const Decimal& d);

}  // namespace tamro
