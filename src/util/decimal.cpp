/*
 * Exact decimal arithmetic on a signed 128-bit coefficient with a scale of 0..28, plus text
 * parsing and printing and a running sum of amount texts. Fast paths work in 64 or 128 bits. When
 * a product, quotient or alignment could leave 128 bits, magnitudes move into a four-limb 256-bit
 * U256 that is multiplied, divided and rounded half to even. The result is then checked against
 * the 38-digit coefficient limit. Signs are handled apart from the magnitudes and reattached by
 * with_sign. Failures come back as validation errors.
 */
#include "util/decimal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ostream>
#include "util/input_limits.h"

namespace tamro {

namespace {

// Powers of ten from 10^0 to 10^19, all fitting 64 bits; the slow-path loops step by at most 19
// digits so that each factor or divisor comes from this table.
constexpr uint64_t kPow10U64[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// Repeated multiplication at compile time; for k up to 38 this stays in range, since 10^38 is
// below 2^127.
constexpr uint128_t pow10_u128(int k) {
    uint128_t r = 1;
    for (int i = 0; i < k; ++i) r *= 10;
    return r;
}

// A struct with a constexpr constructor lets the 39 powers 10^0..10^38 be filled at compile time.
struct Pow10Table {
    uint128_t v[39];
    constexpr Pow10Table() : v() {
        for (int i = 0; i <= 38; ++i) v[i] = pow10_u128(i);
    }
};
constexpr Pow10Table kPow10;

// The largest coefficient magnitude allowed: 38 nines.
constexpr uint128_t kMaxCoef = pow10_u128(38) - 1;

// Negating in unsigned arithmetic gives the magnitude even for the most negative int128_t, whose
// signed negation would overflow.
inline uint128_t magnitude(int128_t c) { return c < 0 ? uint128_t(0) - uint128_t(c) : uint128_t(c); }
inline int128_t with_sign(uint128_t m, bool neg) { return neg ? -int128_t(m) : int128_t(m); }
// True when no bits lie above the low 64, which enables the 64-bit fast paths.
inline bool fits64(uint128_t m) { return (m >> 64) == 0; }

AppError overflow_error(const char* op) {
    return validation(std::string("The result of a decimal ") + op + " is too large");
}

// ---- 256-bit unsigned magnitudes for the slow paths --------------------------

struct U256 {
    uint64_t w[4] = {0, 0, 0, 0};  // little-endian limbs
};

U256 u256(uint128_t x) {
    U256 r;
    r.w[0] = uint64_t(x);
    r.w[1] = uint64_t(x >> 64);
    return r;
}

bool is_zero(const U256& x) { return (x.w[0] | x.w[1] | x.w[2] | x.w[3]) == 0; }
bool fits128(const U256& x) { return (x.w[2] | x.w[3]) == 0; }
uint128_t low128(const U256& x) { return (uint128_t(x.w[1]) << 64) | x.w[0]; }

// Compares limbs from the most significant down and returns -1, 0 or 1.
int cmp(const U256& a, const U256& b) {
    for (int i = 3; i >= 0; --i) {
        if (a.w[i] != b.w[i]) return a.w[i] < b.w[i] ? -1 : 1;
    }
    return 0;
}

// Schoolbook multiplication on 64-bit limbs. Each partial term x*y + limb + carry fits 128 bits,
// because (2^64-1)^2 + 2(2^64-1) = 2^128-1. The full product of two 128-bit values always fits the
// 256-bit result.
U256 mul128(uint128_t a, uint128_t b) {
    uint64_t x[2] = {uint64_t(a), uint64_t(a >> 64)};
    uint64_t y[2] = {uint64_t(b), uint64_t(b >> 64)};
    U256 r;
    for (int i = 0; i < 2; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < 2; ++j) {
            uint128_t t = uint128_t(x[i]) * y[j] + r.w[i + j] + carry;
            r.w[i + j] = uint64_t(t);
            carry = uint64_t(t >> 64);
        }
        r.w[i + 2] = carry;
    }
    return r;
}

// x *= m; false when the product needs more than 256 bits.
bool mul_small(U256& x, uint64_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        uint128_t t = uint128_t(x.w[i]) * m + carry;
        x.w[i] = uint64_t(t);
        carry = uint64_t(t >> 64);
    }
    return carry == 0;
}

// Multiplies in chunks of at most 10^19. It returns false at the first chunk that overflows, and x
// is then left partly multiplied.
bool mul_pow10(U256& x, int k) {
    while (k > 0) {
        int step = std::min(k, 19);
        if (!mul_small(x, kPow10U64[step])) return false;
        k -= step;
    }
    return true;
}

// x /= d; returns the remainder.
uint64_t divmod_small(U256& x, uint64_t d) {
    // Long division from the top limb; since rem < d, (rem << 64) | limb stays within 128 bits for
    // a 64-bit divisor.
    uint128_t rem = 0;
    for (int i = 3; i >= 0; --i) {
        uint128_t cur = (rem << 64) | x.w[i];
        x.w[i] = uint64_t(cur / d);
        rem = cur % d;
    }
    return uint64_t(rem);
}

// Limb-wise subtraction that expects a >= b. The test bi < borrow catches b.w[i] + borrow wrapping
// to zero.
void sub_in_place(U256& a, const U256& b) {
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t bi = b.w[i] + borrow;
        uint64_t nb = (bi < borrow) || (a.w[i] < bi) ? 1 : 0;
        a.w[i] -= bi;
        borrow = nb;
    }
}

// Each limb takes the top bit of the limb below it; the top bit of w[3] is dropped.
void shl1(U256& a) {
    for (int i = 3; i > 0; --i) a.w[i] = (a.w[i] << 1) | (a.w[i - 1] >> 63);
    a.w[0] <<= 1;
}

// The number of significant bits, 0 for zero; __builtin_clzll is only reached with a nonzero limb.
int bit_length(const U256& a) {
    for (int i = 3; i >= 0; --i) {
        if (a.w[i]) return i * 64 + 64 - __builtin_clzll(a.w[i]);
    }
    return 0;
}

// q = n / d, r = n % d (d != 0).
void divmod(const U256& n, const U256& d, U256& q, U256& r) {
    // When both fit 128 bits, native division gives the quotient and remainder directly.
    if (fits128(n) && fits128(d)) {
        uint128_t nn = low128(n), dd = low128(d);
        q = u256(nn / dd);
        r = u256(nn % dd);
        return;
    }
    q = U256{};
    r = U256{};
    // Otherwise restoring binary division: each step shifts the next bit of n into r, and when r
    // reaches d, d is subtracted and that quotient bit is set.
    for (int i = bit_length(n) - 1; i >= 0; --i) {
        shl1(r);
        r.w[0] |= (n.w[i / 64] >> (i % 64)) & 1;
        if (cmp(r, d) >= 0) {
            sub_in_place(r, d);
            q.w[i / 64] |= uint64_t(1) << (i % 64);
        }
    }
}

// Adds one with carry, stopping at the first limb that does not wrap to zero.
void increment(U256& x) {
    for (int i = 0; i < 4; ++i) {
        if (++x.w[i] != 0) break;
    }
}

// q rounded half to even, given the remainder r of the division by d.
void round_half_even(U256& q, const U256& r, const U256& d) {
    // A zero remainder means the quotient is exact and needs no rounding.
    if (is_zero(r)) return;
    // Compare 2r with d without overflowing: r >= d - r  <=>  2r >= d.
    U256 rest = d;
    sub_in_place(rest, r);
    int c = cmp(r, rest);
    // More than half rounds up. Exactly half rounds up only when q is odd, so 2.5 gives 2 and 3.5
    // gives 4.
    if (c > 0 || (c == 0 && (q.w[0] & 1))) increment(q);
}

// x = round_half_even(x / 10^k).
void div_pow10_round(U256& x, int k) {
    if (k <= 0) return;
    // The code divides by 10^(k-1) first and records in sticky whether any dropped digit was
    // nonzero. The last division by 10 then yields the deciding digit. For 1250 with k=2: the
    // remainder 0 leaves sticky false, the digit is 5 and x=12 is even, so the result is 12. For
    // 1251 sticky is set, giving 13.
    bool sticky = false;
    int rest = k - 1;
    while (rest > 0) {
        int step = std::min(rest, 19);
        if (divmod_small(x, kPow10U64[step]) != 0) sticky = true;
        rest -= step;
    }
    uint64_t digit = divmod_small(x, 10);
    if (digit > 5 || (digit == 5 && (sticky || (x.w[0] & 1)))) increment(x);
}

// Both within 128 bits and within the 38-digit coefficient limit.
bool fits_coef(const U256& x) { return fits128(x) && low128(x) <= kMaxCoef; }

// Counts decimal digits by dividing by ten until zero; zero has 0 digits.
int digit_count(U256 x) {
    int n = 0;
    while (!is_zero(x)) {
        divmod_small(x, 10);
        ++n;
    }
    return n;
}

// Drops trailing zeros of the fraction (exact) while the scale is above
// `floor`; with `only_until_fits`, stops as soon as m fits a coefficient.
void strip_zeros(U256& m, int& scale, int floor, bool only_until_fits) {
    while (scale > floor && !is_zero(m)) {
        if (only_until_fits && fits_coef(m)) return;
        U256 t = m;
        // A nonzero last digit means dividing would lose value, so stripping stops there and m
        // keeps its current scale.
        if (divmod_small(t, 10) != 0) return;
        m = t;
        --scale;
    }
}

// |a| / |b| rounded half to even to `places` places. False when the quotient
// is far beyond 256 bits.
bool div_core(Decimal a, Decimal b, int places, U256& q, bool& exact) {
    U256 n = u256(magnitude(a.coef));
    U256 d = u256(magnitude(b.coef));
    // e is chosen so that the integer quotient n/d equals |a|/|b| times 10^places. For 1/3 at 16
    // places, e=16 and n=10^16, so q=3333333333333333 with remainder 1, and no rounding up
    // follows.
    int e = b.scale + places - a.scale;
    if (e >= 0) {
        if (!mul_pow10(n, e)) return false;  // n/d >= 2^256 / 2^127: overflow
    } else {
        mul_pow10(d, -e);  // at most 10^38 * 10^28: always fits
    }
    U256 r;
    divmod(n, d, q, r);
    // Exactness is taken before rounding: it says whether the division at `places` left no
    // remainder.
    exact = is_zero(r);
    round_half_even(q, r, d);
    return true;
}

int clamp_places(int places) { return std::clamp(places, 0, kDecimalMaxScale); }

// Unicode white space (UTF-8) starting at s[i]; its length in `len`.
bool is_space_at(std::string_view s, size_t i, size_t& len) {
    // A space or the control range from tab to carriage return is one-byte white space. The later
    // branches match multi-byte sequences, each checking first that enough bytes remain.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0d)) {
        len = 1;
        return true;
    }
    if (c == 0xc2 && i + 1 < s.size()) {
        unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        if (c1 == 0x85 || c1 == 0xa0) {
            len = 2;
            return true;
        }
    }
    if (c == 0xe1 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x9a &&
        static_cast<unsigned char>(s[i + 2]) == 0x80) {
        len = 3;  // U+1680
        return true;
    }
    if (c == 0xe2 && i + 2 < s.size()) {
        unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
        unsigned char c2 = static_cast<unsigned char>(s[i + 2]);
        // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
        if ((c1 == 0x80 && (c2 <= 0x8a || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) ||
            (c1 == 0x81 && c2 == 0x9f)) {
            len = 3;
            return true;
        }
    }
    if (c == 0xe3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        static_cast<unsigned char>(s[i + 2]) == 0x80) {
        len = 3;  // U+3000
        return true;
    }
    return false;
}

// The text without surrounding Unicode white space.
std::string_view trim_white(std::string_view s) {
    // Leading white space is skipped one code point at a time; each successful is_space_at sets
    // len.
    size_t len = 0;
    size_t b = 0;
    while (b < s.size() && is_space_at(s, b, len)) b += len;
    s.remove_prefix(b);
    // Trailing: find the start of the last code point and test it.
    while (!s.empty()) {
        size_t start = s.size() - 1;
        // Backs up over at most two continuation bytes, so start lands on the first byte of a
        // final code point of up to three bytes, the longest that is_space_at matches.
        while (start > 0 && s.size() - start < 3 &&
               (static_cast<unsigned char>(s[start]) & 0xc0) == 0x80)
            --start;
        // Stops when the last code point is not white space, or when the matched sequence does not
        // end exactly at the end of the text.
        if (!is_space_at(s, start, len) || start + len != s.size()) break;
        s.remove_suffix(len);
    }
    return s;
}

// Wraps the text in double quotes for error messages, without escaping anything inside.
std::string quoted(std::string_view text) {
    std::string q;
    q.reserve(text.size() + 2);
    q += '"';
    q += text;
    q += '"';
    return q;
}

// Writes the digits of m with `scale` places (at least one integer digit)
// backwards ending at `end`; returns the start.
char* write_digits(char* end, uint128_t m, int scale) {
    // put_u64 emits digits lowest first and inserts the point once `scale` digits are written.
    // `written` carries across both calls, so the point lands correctly when m is split into two
    // parts.
    char* p = end;
    int written = 0;
    auto put_u64 = [&](uint64_t v, int min_digits) {
        int n = 0;
        while (v != 0 || n < min_digits) {
            if (written == scale && scale > 0) *--p = '.';
            *--p = char('0' + v % 10);
            v /= 10;
            ++n;
            ++written;
        }
    };
    if (fits64(m)) {
        put_u64(uint64_t(m), 1);
    } else {
        // A coefficient above 64 bits is split at 10^19. The low part is written with all 19
        // digits, leading zeros included, so that the high part continues directly after it.
        uint64_t lo = uint64_t(m % kPow10U64[19]);
        uint64_t hi = uint64_t(m / kPow10U64[19]);  // m < 10^38, so hi < 10^19
        put_u64(lo, 19);
        put_u64(hi, 0);
    }
    // Pads until there is a digit before the point: m=5 with scale 2 writes 5, then 0, the point
    // and 0, giving "0.05".
    while (written <= scale) {  // pad: "0.05", "0.00"
        if (written == scale && scale > 0) *--p = '.';
        *--p = '0';
        ++written;
    }
    return p;
}

}  // namespace

// ---- making decimals ------------------------------------------------------

Result<Decimal> parse_decimal(std::string_view s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    // The first 19 significant digits accumulate in 64 bits, where they cannot overflow; at the
    // 19th the value is copied into acc, and later digits go on in 128 bits.
    uint64_t acc64 = 0;
    uint128_t acc = 0;
    int sig = 0;         // significant digits so far
    int places = 0;      // digits after the point
    bool any_digit = false;
    bool point = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            any_digit = true;
            if (point) ++places;
            unsigned d = unsigned(c - '0');
            // Leading zeros are not significant, but after the point they still count as places:
            // "0.05" has sig 1 and places 2.
            if (sig == 0 && d == 0) continue;
            ++sig;
            if (sig <= 19) {
                acc64 = acc64 * 10 + d;
                if (sig == 19) acc = acc64;
            } else {
                // A 39th significant digit is rejected, so acc never exceeds 38 digits and stays
                // within the coefficient limit.
                if (sig > kDecimalMaxDigits) {
                    return validation(quoted(s) + " has more than 38 significant digits");
                }
                acc = acc * 10 + d;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return validation(quoted(s) + " is not a decimal number");
        }
    }
    // A text with no digit at all, such as "", "-" or ".", is rejected.
    if (!any_digit) return validation(quoted(s) + " is not a decimal number");
    if (places > kDecimalMaxScale) {
        return validation(quoted(s) + " has more than 28 decimal places");
    }
    // With fewer than 19 significant digits the value exists only in acc64.
    uint128_t m = sig < 19 ? uint128_t(acc64) : acc;
    return Decimal{with_sign(m, neg), places};
}

Result<Decimal> parse_decimal_field(std::string_view label, std::string_view text) {
    // Parses the trimmed text, but reports the untrimmed text under the label instead of the
    // parser's own message.
    auto r = parse_decimal(trim_white(text));
    if (!r.ok()) {
        std::string msg;
        msg.append(label).append(" is not a valid number: ").append(quoted_input(text));
        return validation(std::move(msg));
    }
    return r;
}

Decimal from_int(int64_t v) { return Decimal{int128_t(v), 0}; }

// Only coefficients and scales within the limits are accepted; nothing is rounded or adjusted.
Result<Decimal> decimal_from_parts(int128_t coef, int scale) {
    if (scale < 0 || scale > kDecimalMaxScale) {
        return validation("A decimal scale must be between 0 and 28");
    }
    if (magnitude(coef) > kMaxCoef) return validation("A decimal may have at most 38 digits");
    return Decimal{coef, scale};
}

Result<Decimal> decimal_from_double_exact(double v) {
    if (!std::isfinite(v)) return validation("A number that is not finite cannot become a decimal");
    // Zero returns the scale-0 zero before any formatting takes place.
    if (v == 0) return Decimal{};
    // 28 significant digits, correctly rounded from the exact binary value.
    char buf[64];
    // Scientific notation with 27 digits after the point gives 28 significant digits; the exponent
    // is read after the 'e', skipping a '+' sign.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 27);
    std::string_view sci(buf, size_t(res.ptr - buf));
    size_t epos = sci.find('e');
    int exp10 = 0;
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+'), sci.data() + sci.size(), exp10);
    // A decimal exponent of 38 or more means a magnitude of at least 10^38, beyond the coefficient
    // limit.
    if (exp10 >= kDecimalMaxDigits) return overflow_error("conversion");
    Decimal d;
    // The 28 digits, without the sign, are read as an integer with scale 27 - exp10; for 123.5,
    // exp10 is 2 and the scale is 25. Above exponent 27 the coefficient is multiplied by
    // 10^(exp10-27) at scale 0 instead. The sign is applied afterwards.
    if (exp10 >= -1) {
        std::string digits;
        for (char c : sci.substr(0, epos)) {
            if (c >= '0' && c <= '9') digits += c;
        }
        TRY_ASSIGN(Decimal m, parse_decimal(digits));
        int scale = 27 - exp10;
        if (scale >= 0) {
            d = Decimal{m.coef, scale};
        } else {
            d = Decimal{m.coef * int128_t(kPow10.v[-scale]), 0};  // < 10^38
        }
        if (v < 0) d.coef = -d.coef;
    } else {
        // Below 0.1: 28 places hold fewer than 28 significant digits.
        auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 28);
        // Fixed notation to 28 places; the parser reads the sign, and leading zeros do not count
        // as significant digits.
        TRY_ASSIGN(d, parse_decimal(std::string_view(buf, size_t(fixed.ptr - buf))));
    }
    // Trailing zeros from the 28-digit rendering are dropped.
    return normalize(d);
}

double decimal_to_double(Decimal d) {
    // Goes through the decimal text, so from_chars picks the double nearest to the written value.
    std::string s = to_string(d);
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// ---- arithmetic -----------------------------------------------------------

namespace {

// a and b brought to the same scale; false on overflow.
bool align(Decimal& a, Decimal& b) {
    // Raises the smaller-scale operand by 10^difference: with 1.5 and 0.25, 15 becomes 150 at
    // scale 2. The result may exceed 38 digits while still fitting int128; callers check the limit
    // afterwards.
    if (a.scale == b.scale) return true;
    Decimal& lo = a.scale < b.scale ? a : b;
    int target = std::max(a.scale, b.scale);
    int128_t scaled;
    if (__builtin_mul_overflow(lo.coef, int128_t(kPow10.v[target - lo.scale]), &scaled)) {
        return false;
    }
    lo.coef = scaled;
    lo.scale = target;
    return true;
}

// Rejects a coefficient beyond 38 digits with the overflow message for `op`.
Result<Decimal> checked(int128_t coef, int scale, const char* op) {
    if (magnitude(coef) > kMaxCoef) return overflow_error(op);
    return Decimal{coef, scale};
}

}  // namespace

Result<Decimal> add(Decimal a, Decimal b) {
    int128_t r;
    // Overflow in alignment, overflow of int128 and overflow of the 38-digit limit all give the
    // same error.
    if (!align(a, b) || __builtin_add_overflow(a.coef, b.coef, &r)) return overflow_error("addition");
    return checked(r, a.scale, "addition");
}

Result<Decimal> sub(Decimal a, Decimal b) {
    int128_t r;
    if (!align(a, b) || __builtin_sub_overflow(a.coef, b.coef, &r)) {
        return overflow_error("subtraction");
    }
    return checked(r, a.scale, "subtraction");
}

Result<Decimal> mul(Decimal a, Decimal b) {
    int scale = a.scale + b.scale;
    int128_t p;
    // Fast path: the summed scale is allowed, and the 128-bit product fits without rounding.
    if (scale <= kDecimalMaxScale && !__builtin_mul_overflow(a.coef, b.coef, &p) &&
        magnitude(p) <= kMaxCoef) {
        return Decimal{p, scale};
    }
    // Slow path: the full 256-bit product of the magnitudes. With scales 20 and 15 (sum 35) it is
    // rounded by 7 places to scale 28. Trailing zeros are then stripped only until it fits.
    bool neg = (a.coef < 0) != (b.coef < 0);
    U256 m = mul128(magnitude(a.coef), magnitude(b.coef));
    if (scale > kDecimalMaxScale) {
        div_pow10_round(m, scale - kDecimalMaxScale);
        scale = kDecimalMaxScale;
    }
    strip_zeros(m, scale, 0, true);
    if (!fits_coef(m)) return overflow_error("multiplication");
    return Decimal{with_sign(low128(m), neg), scale};
}

Result<Decimal> div(Decimal a, Decimal b, int places) {
    if (b.coef == 0) return validation("Division by zero");
    places = clamp_places(places);
    bool neg = (a.coef < 0) != (b.coef < 0);
    U256 q;
    bool exact;
    if (!div_core(a, b, places, q, exact) || !fits_coef(q)) return overflow_error("division");
    return Decimal{with_sign(low128(q), neg), places};
}

Result<Decimal> div(Decimal a, Decimal b) {
    if (b.coef == 0) return validation("Division by zero");
    if (a.coef == 0) return Decimal{};  // zero carries no places: 0.00 / 100 is 0
    bool neg = (a.coef < 0) != (b.coef < 0);
    // 100.00 / 4 has preferred 2 and is computed at 16 places as the exact 25×10^16, then stripped
    // down to 2 places, giving 25.00. 10 / 4 has preferred 0 and strips to 2.5.
    int preferred = std::max(a.scale - b.scale, 0);
    int places = std::max(kDecimalDivPlaces, preferred);
    U256 q;
    bool exact;
    if (!div_core(a, b, places, q, exact)) return overflow_error("division");
    if (exact) {
        // Only an exact quotient loses its trailing zeros; a rounded one keeps every place.
        strip_zeros(q, places, preferred, false);
    } else if (!fits_coef(q)) {
        // A quotient beyond 10^22: keep as many places as 38 digits allow.
        places -= digit_count(q) - kDecimalMaxDigits;
        // Each retry divides the operands again, so only one rounding happens. If rounding up
        // still leaves 39 digits, one more place is dropped.
        while (places >= 0) {
            if (!div_core(a, b, places, q, exact)) return overflow_error("division");
            if (fits_coef(q)) break;
            --places;
        }
    }
    // A quotient whose integer part alone exceeds 38 digits ends with negative places and is
    // reported as overflow.
    if (places < 0 || !fits_coef(q)) return overflow_error("division");
    return Decimal{with_sign(low128(q), neg), places};
}

// For a coefficient within the 38-digit limit, negating cannot overflow int128.
Decimal operator-(Decimal d) { return Decimal{-d.coef, d.scale}; }
Decimal abs(Decimal d) { return Decimal{d.coef < 0 ? -d.coef : d.coef, d.scale}; }
int sign(Decimal d) { return d.coef < 0 ? -1 : (d.coef > 0 ? 1 : 0); }

// Compares by value: scales are aligned first, then coefficients compared, so 1.0 and 1.00 are
// equal.
int compare(Decimal a, Decimal b) {
    if (a.scale != b.scale && !align(a, b)) {
        // The operand with the smaller scale is beyond 2^127 once aligned,
        // larger in magnitude than anything the other can hold.
        const Decimal& big = a.scale < b.scale ? a : b;
        int s = sign(big);
        return &big == &a ? s : -s;
    }
    return a.coef < b.coef ? -1 : (a.coef > b.coef ? 1 : 0);
}

bool operator==(const Decimal& a, const Decimal& b) { return compare(a, b) == 0; }

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) {
    int c = compare(a, b);
    return c < 0 ? std::strong_ordering::less
                 : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

// ---- rounding and scale -----------------------------------------------------

Decimal round_dp(Decimal d, int places) {
    places = clamp_places(places);
    // A value with `places` places or fewer is returned unchanged, not padded.
    if (d.scale <= places) return d;
    int k = d.scale - places;
    bool neg = d.coef < 0;
    uint128_t m = magnitude(d.coef);
    uint128_t q;
    // The 64-bit path is used when both the magnitude and the divisor fit 64 bits, the 128-bit
    // path otherwise. Both round the magnitude half to even, so negative values round
    // symmetrically: -2.345 to 2 places gives -2.34.
    if (fits64(m) && k <= 19) {
        uint64_t m64 = uint64_t(m), p = kPow10U64[k];
        uint64_t q64 = m64 / p, r = m64 % p, half = p / 2;  // p is even (k >= 1)
        if (r > half || (r == half && (q64 & 1))) ++q64;
        q = q64;
    } else {
        uint128_t p = kPow10.v[k];
        q = m / p;
        uint128_t r = m % p, half = p / 2;
        if (r > half || (r == half && (q & 1))) ++q;
    }
    return Decimal{with_sign(q, neg), places};
}

Decimal truncate_dp(Decimal d, int places) {
    places = clamp_places(places);
    if (d.scale <= places) return d;
    int k = d.scale - places;
    // The 64-bit path divides the magnitude and reapplies the sign. The 128-bit path relies on C++
    // signed division truncating toward zero.
    if (fits64(magnitude(d.coef)) && k <= 19) {
        uint64_t m = uint64_t(magnitude(d.coef)) / kPow10U64[k];
        return Decimal{with_sign(m, d.coef < 0), places};
    }
    return Decimal{d.coef / int128_t(kPow10.v[k]), places};
}

// Any parse failure, including empty text, yields zero at scale 0.
Decimal parse_decimal_or_zero(std::string_view text) {
    auto d = parse_decimal(text);
    return d.ok() ? *d : Decimal{};
}

Status DecimalSum::step_slow(Decimal d, bool negate) {
    // At the first term that is not plain, the fixed sum so far becomes a Decimal, and every later
    // term goes through the checked add or sub.
    if (!slow_) slow_ = std::make_unique<Decimal>(value());
    TRY_ASSIGN(*slow_, negate ? tamro::sub(*slow_, d) : tamro::add(*slow_, d));
    return {};
}

Status DecimalSum::add(const DecimalSum& other) {
    // Two fixed sums merge by adding millionths and keeping the larger scale; otherwise the other
    // sum's value is added in the decimal type.
    if (!slow_ && !other.slow_) {
        fixed_ += other.fixed_;
        scale_ = std::max(scale_, other.scale_);
        return {};
    }
    return step_slow(other.value(), false);
}

Decimal real_to_decimal(double v) {
    // A non-finite value, or snprintf output that fails or does not fit the buffer, gives zero; so
    // does any text that parse_decimal rejects.
    if (!std::isfinite(v)) return Decimal{};
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.4f", v);
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return Decimal{};
    return parse_decimal_or_zero(std::string_view(buf, static_cast<size_t>(n)));
}

Result<Decimal> rescale(Decimal d, int places) {
    // Lowering the scale rounds half to even through round_dp. Raising it multiplies by
    // 10^difference, so 1.5 to 4 places gives 15000 at scale 4; this can overflow.
    places = clamp_places(places);
    if (d.scale >= places) return round_dp(d, places);
    int128_t c;
    if (__builtin_mul_overflow(d.coef, int128_t(kPow10.v[places - d.scale]), &c)) {
        return overflow_error("rescale");
    }
    return checked(c, places, "rescale");
}

Decimal normalize(Decimal d) {
    // Zero always becomes scale 0, so 0.00 normalizes to 0.
    if (d.coef == 0) return Decimal{0, 0};
    while (d.scale > 0 && d.coef % 10 == 0) {
        d.coef /= 10;
        --d.scale;
    }
    return d;
}

// ---- text -------------------------------------------------------------------

std::string to_string(Decimal d) {
    // The buffer holds the widest output: 38 digits, a point and a sign.
    char buf[48];
    char* end = buf + sizeof buf;
    char* p = write_digits(end, magnitude(d.coef), d.scale);
    // Zero has coefficient 0 and so never gets a minus sign.
    if (d.coef < 0) *--p = '-';
    return std::string(p, end);
}

std::string to_string_fixed(Decimal d, int places) {
    places = clamp_places(places);
    // round_dp leaves a smaller scale unchanged, so the text is then padded with zeros, adding a
    // point first for scale 0: 5 to 2 places gives "5." then "00".
    std::string s = to_string(round_dp(d, places));
    if (places > d.scale) {
        if (d.scale == 0) s += '.';
        s.append(size_t(places - d.scale), '0');
    }
    return s;
}

std::string to_string_truncated(Decimal d, int places) {
    places = clamp_places(places);
    Decimal t = truncate_dp(d, places);
    std::string s = to_string(t);
    // Padding is based on the truncated scale, which equals the original scale whenever truncation
    // changed nothing.
    if (places > t.scale) {
        if (t.scale == 0) s += '.';
        s.append(size_t(places - t.scale), '0');
    }
    return s;
}

// Normalizing after rounding removes trailing zeros and a bare point: 12.50 gives "12.5", and
// 100.00 gives "100".
std::string decimal_to_string(Decimal d) { return to_string(normalize(round_dp(d, 2))); }

std::string decimal_to_string_2dp(Decimal d) { return to_string(round_dp(d, 2)); }

std::ostream& operator<<(std::ostream& os, const Decimal& d) { return os << to_string(d); }

}  // namespace tamro
