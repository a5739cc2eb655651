/*
 * Tests the Decimal fixed-point type, which holds a signed 128-bit coefficient with a scale of 0
 * to 28 places and at most 38 significant digits. The cases cover parsing, arithmetic and
 * division, half-to-even rounding, the text forms used for storage and display, comparison,
 * conversion to and from doubles, and the DecimalSum running total. Most tests are tables checked
 * case by case against expected text. The randomized tests use fixed seeds, so every run draws the
 * same values. Parse errors and arithmetic overflow are expected to come back as Result errors of
 * kind Validation.
 */
#include "util/decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <type_traits>
#include <random>
#include <vector>

namespace tamro {
namespace {

// Parses a literal for use as an operand. A failure is recorded as a non-fatal test failure and a
// default Decimal is returned, so the remaining cases still run.
Decimal D(const char* s) {
    auto r = parse_decimal(s);
    EXPECT_TRUE(r.ok()) << s;
    return r.ok() ? *r : Decimal{};
}

// Decimal's abs and div must not hide the C library's for plain numbers.
static_assert(std::is_same_v<decltype(abs(-5)), int>);
static_assert(std::is_same_v<decltype(div(7, 2)), std::div_t>);

// A failed Result has no text, so cases that expect an error use this marker, and the loops print
// it in place of to_string.
constexpr const char* kErr = "ERR";
// 38 nines is the largest coefficient magnitude the type accepts, so it marks the edge for the
// overflow cases.
const std::string k38Nines(38, '9');

// ---- parsing -----------------------------------------------------------------

TEST(DecimalParse, AcceptsPlainNotationAndKeepsScale) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The scale follows the text: "12.50" keeps two places and "5." keeps none. Leading zeros and
    // a "+" are dropped. A negative zero prints without its sign but keeps its places. Leading
    // zeros do not count toward the 38-digit limit.
    const Case cases[] = {
        {"12.50", "12.50"},
        {"-0.05", "-0.05"},
        {"+7", "7"},
        {"007.50", "7.50"},
        {".5", "0.5"},
        {"5.", "5"},
        {"0", "0"},
        {"-0", "0"},
        {"-0.00", "0.00"},
        {"99999999999999999999999999999999999999", "99999999999999999999999999999999999999"},
        {"-99999999999999999999999999999999999999", "-99999999999999999999999999999999999999"},
        {"0000000000000000000000000000000000000000000001", "1"},
        {"0.1234567890123456789012345678", "0.1234567890123456789012345678"},
        {"1234567890.1234567890123456789012345678", "1234567890.1234567890123456789012345678"},
        {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
        {"12345678901234567890", "12345678901234567890"},  // crosses the 64-bit fast path
    };
    for (const Case& c : cases) {
        auto r = parse_decimal(c.in);
        ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().detail;
        EXPECT_EQ(to_string(*r), c.out) << c.in;
    }
}

// Only ASCII digits, one optional sign and one point are accepted; spaces, group separators,
// exponents, hex, words and other scripts' digits all fail. The limits count written places, so a
// 29th place fails even when it is a zero, and 39 significant digits fail with or without a sign.
TEST(DecimalParse, RejectsAnythingElseWithAClearMessage) {
    struct Case {
        std::string in;
        const char* message;
    };
    const Case cases[] = {
        {"", "\"\" is not a decimal number"},
        {" 1", "\" 1\" is not a decimal number"},
        {"1 ", "\"1 \" is not a decimal number"},
        {"1 000", "\"1 000\" is not a decimal number"},
        {"1,5", "\"1,5\" is not a decimal number"},
        {"1e5", "\"1e5\" is not a decimal number"},
        {"1.2.3", "\"1.2.3\" is not a decimal number"},
        {".", "\".\" is not a decimal number"},
        {"-", "\"-\" is not a decimal number"},
        {"+-1", "\"+-1\" is not a decimal number"},
        {"--1", "\"--1\" is not a decimal number"},
        {"0x10", "\"0x10\" is not a decimal number"},
        {"NaN", "\"NaN\" is not a decimal number"},
        {"inf", "\"inf\" is not a decimal number"},
        {"\xd9\xa1", "\"\xd9\xa1\" is not a decimal number"},  // Arabic-Indic one
        {"0.12345678901234567890123456789", "has more than 28 decimal places"},
        {"0.10000000000000000000000000000", "has more than 28 decimal places"},
        {"1" + std::string(38, '0'), "has more than 38 significant digits"},
        {"-" + std::string(39, '9'), "has more than 38 significant digits"},
        {std::string(60, '9'), "has more than 38 significant digits"},
    };
    for (const Case& c : cases) {
        auto r = parse_decimal(c.in);
        ASSERT_FALSE(r.ok()) << c.in;
        EXPECT_EQ(r.error().kind, ErrorKind::Validation);
        EXPECT_NE(r.error().detail.find(c.message), std::string::npos)
            << c.in << " -> " << r.error().detail;
    }
}

// parse_decimal_field trims surrounding whitespace, Unicode spaces included, before parsing, and
// its error names the field by the label it is given.
TEST(DecimalParse, ParseDecimalFieldTrimsAndWordsItsError) {
    auto ok = parse_decimal_field("Line 1 pack rate", "  12.5\t");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(to_string(*ok), "12.5");
    auto nbsp = parse_decimal_field("MRP", "\xc2\xa0" "30.00\xe3\x80\x80");  // NBSP, ideographic space
    ASSERT_TRUE(nbsp.ok());
    EXPECT_EQ(to_string(*nbsp), "30.00");

    struct Case {
        const char* label;
        const char* text;
        const char* message;
    };
    // Blank text is still an error, and the message repeats the text as given, untrimmed.
    const Case bad[] = {
        {"GST rate", "", "GST rate is not a valid number: "},
        {"GST rate", "   ", "GST rate is not a valid number:    "},
        {"MRP", "12,5", "MRP is not a valid number: 12,5"},
        {"Line 3 pack rate", " 1 2 ", "Line 3 pack rate is not a valid number:  1 2 "},
    };
    for (const Case& c : bad) {
        auto r = parse_decimal_field(c.label, c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().kind, ErrorKind::Validation);
        EXPECT_EQ(r.error().detail, c.message);
    }
}

// ---- arithmetic ----------------------------------------------------------------

TEST(DecimalArithmetic, TableOfOperations) {
    struct Case {
        char op;  // + - *
        std::string a, b;
        std::string out;
    };
    // big21 is 10^21. Multiplied by 1 written with 20 places, it gives coefficient 10^41 at scale
    // 20. Dropping four trailing zeros leaves 10^37 at scale 16, which fits in 38 digits.
    const std::string big21 = "1" + std::string(21, '0');
    // Sums and differences take the larger scale (12.50 + 1 = 13.50, 2.50 - 2.5 = 0.00). Products
    // take the sum of the scales (1.05 * 1.05 = 1.1025). Past 28 places the product is rounded:
    // 0.00000000000251 (14 places) times 10^-16 is 251 at scale 30, which is 2.51 units of the
    // 28th place and rounds to 3.
    const Case cases[] = {
        {'+', "0.1", "0.2", "0.3"},
        {'+', "12.50", "1", "13.50"},
        {'+', "1.005", "-1.005", "0.000"},
        {'+', "-5", "2.5", "-2.5"},
        {'-', "10", "0.01", "9.99"},
        {'-', "0.00", "0.001", "-0.001"},
        {'-', "2.50", "2.5", "0.00"},
        {'*', "12.50", "3", "37.50"},
        {'*', "0.1", "0.1", "0.01"},
        {'*', "-2.5", "4", "-10.0"},
        {'*', "-2.5", "-0.4", "1.00"},
        {'*', "1.05", "1.05", "1.1025"},
        {'*', "0", "-3.5", "0.0"},
        // scales adding past 28: rounded half to even to 28 places
        {'*', "0.00000000000005", "0.000000000000001", "0.0000000000000000000000000000"},
        {'*', "0.00000000000015", "0.000000000000001", "0.0000000000000000000000000002"},
        {'*', "0.00000000000251", "0.0000000000000001", "0.0000000000000000000000000003"},
        {'*', "0.1234567890123456789012345678", "0.1234567890123456789012345678",
         "0.0152415787532388367504953515"},
        {'*', "-0.1234567890123456789012345678", "0.1234567890123456789012345678",
         "-0.0152415787532388367504953515"},
        // 41 digits with trailing zeros: reduced exactly to fit 38
        {'*', big21, "1.00000000000000000000", big21 + ".0000000000000000"},
        // overflow
        {'+', k38Nines, "1", kErr},
        {'-', "-" + k38Nines, "1", kErr},
        {'+', k38Nines, "0.1", kErr},
        {'*', "10000000000000000000", "10000000000000000000", kErr},
        {'*', k38Nines, k38Nines, kErr},
        {'*', k38Nines, "1.1", kErr},
    };
    for (const Case& c : cases) {
        Decimal a = D(c.a.c_str()), b = D(c.b.c_str());
        Result<Decimal> r = c.op == '+' ? add(a, b) : c.op == '-' ? sub(a, b) : mul(a, b);
        std::string got = r.ok() ? to_string(*r) : kErr;
        EXPECT_EQ(got, c.out) << c.a << ' ' << c.op << ' ' << c.b;
        // Every overflow must be a Validation error whose detail mentions "too large". For
        // example, 38 nines plus 0.1 needs 39 digits at scale 1, and 10^19 squared is 10^38 at
        // scale 0, with no places left to give up.
        if (!r.ok()) {
            EXPECT_EQ(r.error().kind, ErrorKind::Validation);
            EXPECT_NE(r.error().detail.find("too large"), std::string::npos);
        }
    }
}

TEST(DecimalArithmetic, Division) {
    struct Case {
        std::string a, b;
        int places;  // -1: div(a, b) with its own scale rule
        std::string out;
    };
    const std::string e30 = "1" + std::string(30, '0');
    // With places given, the quotient is rounded half to even at that place: 1/8 = 0.125 gives
    // 0.12 and 3/8 = 0.375 gives 0.38. Without places, an exact quotient keeps what it needs (10/4
    // = 2.5, 100.00/4 = 25.00). A repeating quotient gets 16 places for 1/3 but only 8 for
    // 10^30/3, so the result stays within 38 digits, and a 28-place dividend keeps 28.
    const Case cases[] = {
        {"10", "3", 2, "3.33"},
        {"2", "3", 2, "0.67"},
        {"-2", "3", 2, "-0.67"},
        {"1", "8", 2, "0.12"},   // 0.125: tie to even
        {"3", "8", 2, "0.38"},   // 0.375: tie to even
        {"-1", "8", 2, "-0.12"},
        {"100.00", "12", 4, "8.3333"},
        {"0", "5", 2, "0.00"},
        {"7", "2", 0, "4"},      // 3.5
        {"5", "2", 0, "2"},      // 2.5
        {"123.45", "0.5", 2, "246.90"},
        {"1", "3", 28, "0.3333333333333333333333333333"},
        {e30, "7", 2, "142857142857142857142857142857.14"},
        {k38Nines, "0.0000000001", 0, kErr},
        {"1", "0", 2, kErr},
        {"10", "4", -1, "2.5"},
        {"12.50", "2", -1, "6.25"},
        {"100.00", "4", -1, "25.00"},
        {"1", "3", -1, "0.3333333333333333"},
        {"2", "3", -1, "0.6666666666666667"},
        {"-1", "3", -1, "-0.3333333333333333"},
        {"1.0000000000000000000000000000", "3", -1, "0.3333333333333333333333333333"},
        {"0.0000000000000000000000000001", "10", -1, "0.0000000000000000000000000000"},
        {e30, "1", -1, e30},
        {e30, "3", -1, "333333333333333333333333333333.33333333"},
        {k38Nines, "0.1", -1, kErr},
        {"1", "0", -1, kErr},
    };
    for (const Case& c : cases) {
        Decimal a = D(c.a.c_str()), b = D(c.b.c_str());
        // A negative places value selects the two-argument overload.
        Result<Decimal> r = c.places < 0 ? div(a, b) : div(a, b, c.places);
        std::string got = r.ok() ? to_string(*r) : kErr;
        EXPECT_EQ(got, c.out) << c.a << " / " << c.b << " @" << c.places;
    }
    // A zero divisor written with places is still zero, and the error detail is exactly this text.
    EXPECT_EQ(div(D("1"), D("0.00"), 2).error().detail, "Division by zero");
}

// Division rounds once: |a - q*b| <= |b| * 10^-places / 2, both for small
// operands and for ones that need the 256-bit long division.
TEST(DecimalArithmetic, DivisionRemainderIsWithinHalfAUnit) {
    // The seed is fixed, so every run checks the same 4000 pairs.
    std::mt19937_64 rng(42);
    // Builds a coefficient digit by digit with a random sign and sets the scale directly, without
    // the parser. At most 30 digits are drawn, which stays below the 38-digit limit.
    auto random_decimal = [&](int digits, int scale) {
        int128_t c = 0;
        for (int i = 0; i < digits; ++i) c = c * 10 + int128_t(rng() % 10);
        if (rng() & 1) c = -c;
        return Decimal{c, scale};
    };
    int checked = 0;
    for (int i = 0; i < 4000; ++i) {
        // Odd iterations use wide operands with 30- and 20-digit coefficients, which reach the
        // long division. Even iterations use 9- and 6-digit coefficients.
        bool wide = i % 2;
        Decimal a = random_decimal(wide ? 30 : 9, int(rng() % (wide ? 21 : 5)));
        Decimal b = random_decimal(wide ? 20 : 6, int(rng() % (wide ? 11 : 5)));
        // A zero coefficient at any scale would divide by zero, so that pair is skipped.
        if (is_zero(b)) continue;
        int places = int(rng() % (wide ? 15 : 8));
        auto q = div(a, b, places);
        if (!q.ok()) continue;  // quotient beyond 38 digits
        // The quotient must carry exactly the requested places, even when its trailing digits are
        // zero.
        ASSERT_EQ(q->scale, places);
        // The remainder, computed exactly (all scales stay within 28 here).
        auto qb = mul(*q, b);
        if (!qb.ok()) continue;
        auto r = sub(a, *qb);
        if (!r.ok()) continue;
        // Compares 2|r| with |b| times 10^-places instead of halving, so the bound is checked
        // without any division. Decimal{1, places} is that unit, 10^-places.
        auto twice = mul(abs(*r), from_int(2));
        auto unit = mul(abs(b), Decimal{1, places});
        ASSERT_TRUE(twice.ok() && unit.ok());
        EXPECT_LE(*twice, *unit) << a << " / " << b << " @" << places << " = " << *q;
        ++checked;
    }
    // Skipped pairs must not leave the property mostly unchecked, so more than half of the draws
    // have to reach the comparison.
    EXPECT_GT(checked, 2000);
}

// ---- rounding and scale --------------------------------------------------------

TEST(DecimalRounding, RoundHalfEvenAndTruncate) {
    struct Case {
        const char* in;
        int places;
        const char* rounded;
        const char* truncated;
    };
    // round_dp rounds half to even at the cut digit: 2.675 goes to 2.68 because 7 is odd, and
    // 2.665 goes to 2.66. truncate_dp drops digits toward zero, so -2.675 gives -2.67. A value
    // with fewer places than asked for is left as written, not padded. A zero result has no minus
    // sign.
    const Case cases[] = {
        {"2.675", 2, "2.68", "2.67"},
        {"2.665", 2, "2.66", "2.66"},
        {"-2.675", 2, "-2.68", "-2.67"},
        {"-2.665", 2, "-2.66", "-2.66"},
        {"0.125", 2, "0.12", "0.12"},
        {"0.135", 2, "0.14", "0.13"},
        {"7.125", 2, "7.12", "7.12"},
        {"7.135", 2, "7.14", "7.13"},
        {"12.5", 2, "12.5", "12.5"},
        {"12", 2, "12", "12"},
        {"0.129", 2, "0.13", "0.12"},
        {"-0.004", 2, "0.00", "0.00"},
        {"-0.005", 2, "0.00", "0.00"},
        {"-0.015", 2, "-0.02", "-0.01"},
        {"0.5", 0, "0", "0"},
        {"1.5", 0, "2", "1"},
        {"2.5", 0, "2", "2"},
        {"-0.5", 0, "0", "0"},
        {"-1.5", 0, "-2", "-1"},
        {"-2.5", 0, "-2", "-2"},
        {"2.51", 0, "3", "2"},
        {"2.4999", 0, "2", "2"},
        {"1234.50", 0, "1234", "1234"},
        {"1235.50", 0, "1236", "1235"},
        {"1.23456", 4, "1.2346", "1.2345"},
        {"1.23455", 4, "1.2346", "1.2345"},
        {"1.23445", 4, "1.2344", "1.2344"},
        {"-1.23445", 4, "-1.2344", "-1.2344"},
        {"0.0000000000000000000000000005", 27, "0.000000000000000000000000000",
         "0.000000000000000000000000000"},
        {"0.0000000000000000000000000015", 27, "0.000000000000000000000000002",
         "0.000000000000000000000000001"},
        // 38-digit coefficients take the 128-bit path
        {"9999999999999999999999999999.9999999999", 2, "10000000000000000000000000000.00",
         "9999999999999999999999999999.99"},
        {"-1234567890123456789012345678.5000000000", 0, "-1234567890123456789012345678",
         "-1234567890123456789012345678"},
        {"12345678901234567.8949999999999999999", 2, "12345678901234567.89",
         "12345678901234567.89"},
        {"0.1234567890123456789012345678", 20, "0.12345678901234567890",
         "0.12345678901234567890"},
    };
    for (const Case& c : cases) {
        Decimal d = D(c.in);
        EXPECT_EQ(to_string(round_dp(d, c.places)), c.rounded) << c.in << " @" << c.places;
        EXPECT_EQ(to_string(truncate_dp(d, c.places)), c.truncated) << c.in << " @" << c.places;
    }
}

TEST(DecimalRounding, RescaleAndNormalize) {
    struct Case {
        std::string in;
        int places;
        const char* rescaled;
        std::string normalized;
    };
    // rescale sets exactly the given places, padding with zeros, and fails when the padding would
    // need a 39th digit. normalize drops trailing zeros without changing the value, so "0.000"
    // becomes "0".
    const Case cases[] = {
        {"12.5", 2, "12.50", "12.5"},
        {"7", 2, "7.00", "7"},
        {"12.345", 2, "12.34", "12.345"},
        {"100.00", 0, "100", "100"},
        {"-1.50", 4, "-1.5000", "-1.5"},
        {"0.000", 1, "0.0", "0"},
        {"-0.001", 2, "0.00", "-0.001"},
        {k38Nines, 1, kErr, k38Nines},
    };
    for (const Case& c : cases) {
        Decimal d = D(c.in.c_str());
        auto r = rescale(d, c.places);
        EXPECT_EQ(r.ok() ? to_string(*r) : kErr, c.rescaled) << c.in;
        EXPECT_EQ(to_string(normalize(d)), c.normalized) << c.in;
    }
}

// ---- text forms -----------------------------------------------------------------

TEST(DecimalText, StoredAndFixedForms) {
    struct Case {
        const char* in;
        const char* to_str;     // decimal_to_string
        const char* to_str2dp;  // decimal_to_string_2dp
        const char* fixed2;     // to_string_fixed(.., 2)
        const char* trunc2;     // to_string_truncated(.., 2)
    };
    // decimal_to_string rounds to two places half to even, then drops trailing zeros (99.999 gives
    // 100, 1.005 gives 1). decimal_to_string_2dp rounds the same way but keeps the rounded value's
    // zeros and adds none, so "12.5" and "1500" stay as written. to_string_fixed always shows
    // exactly two places. to_string_truncated cuts toward zero before padding, so 2.675 gives
    // 2.67.
    const Case cases[] = {
        {"12.50", "12.5", "12.50", "12.50", "12.50"},
        {"12.5", "12.5", "12.5", "12.50", "12.50"},
        {"100.00", "100", "100.00", "100.00", "100.00"},
        {"224.00", "224", "224.00", "224.00", "224.00"},
        {"7", "7", "7", "7.00", "7.00"},
        {"2.675", "2.68", "2.68", "2.68", "2.67"},
        {"1.005", "1", "1.00", "1.00", "1.00"},
        {"0.005", "0", "0.00", "0.00", "0.00"},
        {"-3.10", "-3.1", "-3.10", "-3.10", "-3.10"},
        {"-0.004", "0", "0.00", "0.00", "0.00"},
        {"-0.001", "0", "0.00", "0.00", "0.00"},
        {"-0.50", "-0.5", "-0.50", "-0.50", "-0.50"},
        {"7.125", "7.12", "7.12", "7.12", "7.12"},
        {"7.135", "7.14", "7.14", "7.14", "7.13"},
        {"0.10", "0.1", "0.10", "0.10", "0.10"},
        {"0.129", "0.13", "0.13", "0.13", "0.12"},
        {"-0.129", "-0.13", "-0.13", "-0.13", "-0.12"},
        {"99.999", "100", "100.00", "100.00", "99.99"},
        {"1500", "1500", "1500", "1500.00", "1500.00"},
        {"0", "0", "0", "0.00", "0.00"},
    };
    for (const Case& c : cases) {
        Decimal d = D(c.in);
        EXPECT_EQ(decimal_to_string(d), c.to_str) << c.in;
        EXPECT_EQ(decimal_to_string_2dp(d), c.to_str2dp) << c.in;
        EXPECT_EQ(to_string_fixed(d, 2), c.fixed2) << c.in;
        EXPECT_EQ(to_string_truncated(d, 2), c.trunc2) << c.in;
    }
    // With zero places the tie 2.5 goes to the even 2.
    EXPECT_EQ(to_string_fixed(D("2.5"), 0), "2");
    EXPECT_EQ(to_string_truncated(D("3"), 4), "3.0000");
    // Negating a zero keeps its two places and prints no sign.
    EXPECT_EQ(to_string(-D("0.00")), "0.00");
}

TEST(DecimalText, RoundTripsEveryMagnitude) {
    // Random coefficients of 1 to 38 digits with scales 0 to 28 must come back from their text
    // with the same coefficient and scale. So to_string keeps trailing zeros and never writes an
    // exponent, which the parser would reject.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 5000; ++i) {
        int digits = 1 + int(rng() % 38);
        int128_t c = 0;
        for (int k = 0; k < digits; ++k) c = c * 10 + int128_t(rng() % 10);
        if (rng() & 1) c = -c;
        Decimal d{c, int(rng() % 29)};
        std::string s = to_string(d);
        auto back = parse_decimal(s);
        ASSERT_TRUE(back.ok()) << s;
        EXPECT_EQ(back->coef, d.coef) << s;
        EXPECT_EQ(back->scale, d.scale) << s;
    }
}

// ---- comparison, limits, doubles --------------------------------------------------

TEST(DecimalCompare, ByValueAcrossScales) {
    // Equality is by value, so trailing zeros and a negative zero make no difference.
    EXPECT_EQ(D("1.0"), D("1.00"));
    EXPECT_EQ(D("0"), D("-0.00"));
    EXPECT_NE(D("1.01"), D("1.1"));
    EXPECT_LT(D("2"), D("10"));
    EXPECT_LT(D("-1"), D("-0.5"));
    // Raising 38 nines to 28 places would need 66 digits, far beyond a 128-bit coefficient, yet
    // compare must still order the pair correctly.
    EXPECT_GT(D(k38Nines.c_str()), D("0.0000000000000000000000000001"));  // aligning overflows
    EXPECT_LT(D(("-" + k38Nines).c_str()), D("-0.0000000000000000000000000001"));
    EXPECT_LT(D("0.0000000000000000000000000001"), D(k38Nines.c_str()));
    EXPECT_EQ(compare(D("1.50"), D("1.5")), 0);
    EXPECT_EQ(compare(D("-3"), D("2.99")), -1);

    // std::sort relies on operator<, which orders by value regardless of scale.
    std::vector<Decimal> v = {D("10"), D("-0.5"), D("2.50"), D("2.5"), D("0.05"), D("-12")};
    std::sort(v.begin(), v.end());
    std::vector<std::string> got;
    for (auto& d : v) got.push_back(to_string(d));
    EXPECT_EQ(got, (std::vector<std::string>{"-12", "-0.5", "0.05", "2.50", "2.5", "10"}));

    // sign gives -1, 0 or 1, and a zero written with places gives 0.
    EXPECT_EQ(sign(D("-0.01")), -1);
    EXPECT_EQ(sign(D("0.00")), 0);
    EXPECT_EQ(to_string(abs(D("-7.50"))), "7.50");
}

TEST(DecimalLimits, PartsAndIntegers) {
    // max is 38 nines built by hand. decimal_from_parts accepts it at any scale from 0 to 28, and
    // rejects a coefficient of 10^38 or a scale outside that range.
    int128_t max = 0;
    for (int i = 0; i < 38; ++i) max = max * 10 + 9;
    EXPECT_TRUE(decimal_from_parts(max, 28).ok());
    EXPECT_TRUE(decimal_from_parts(-max, 0).ok());
    EXPECT_FALSE(decimal_from_parts(max + 1, 0).ok());
    EXPECT_FALSE(decimal_from_parts(1, 29).ok());
    EXPECT_FALSE(decimal_from_parts(1, -1).ok());
    EXPECT_EQ(to_string(*decimal_from_parts(1250, 2)), "12.50");
    // The coefficient is wider than 64 bits, so INT64_MIN negates without overflow. INT64_MAX
    // squared, about 8.5 * 10^37, still fits in 38 digits.
    EXPECT_EQ(to_string(from_int(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(to_string(-from_int(INT64_MIN)), "9223372036854775808");
    EXPECT_EQ(to_string(*mul(from_int(INT64_MAX), from_int(INT64_MAX))),
              "85070591730234615847396907784232501249");
}

TEST(DecimalDouble, ExactConversionBothWays) {
    struct Case {
        double in;
        const char* out;
    };
    // The conversion takes the double's exact binary value and rounds it to 28 places. 0.1 shows
    // its binary error in the later places, 1e-30 rounds to zero, and 1e38 fits because its double
    // lies just under 10^38. 2e38, NaN and infinity have no representation and fail.
    const Case cases[] = {
        {1.1, "1.10000000000000008881784197"},  // 28 digits, trailing zero dropped
        {0.1, "0.1000000000000000055511151231"},
        {0.07, "0.0700000000000000066613381478"},
        {3e-5, "0.0000300000000000000007600257"},
        {123456.789, "123456.7890000000043073669076"},
        {1.5, "1.5"},
        {-2.25, "-2.25"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e20, "100000000000000000000"},
        {1e-30, "0"},
        {1e38, "99999999999999997748809823460000000000"},  // the double is just below 10^38
    };
    for (const Case& c : cases) {
        auto r = decimal_from_double_exact(c.in);
        ASSERT_TRUE(r.ok()) << c.in;
        EXPECT_EQ(to_string(*r), c.out) << c.in;
    }
    EXPECT_FALSE(decimal_from_double_exact(2e38).ok());
    EXPECT_FALSE(decimal_from_double_exact(NAN).ok());
    EXPECT_FALSE(decimal_from_double_exact(INFINITY).ok());

    // The reverse conversion is expected to give the same double as the literal, so 38 nines comes
    // back as 1e38.
    EXPECT_EQ(decimal_to_double(D("0.1")), 0.1);
    EXPECT_EQ(decimal_to_double(D("12.35")), 12.35);
    EXPECT_EQ(decimal_to_double(D("-3")), -3.0);
    EXPECT_EQ(decimal_to_double(D(k38Nines.c_str())), 1e38);
}

// A running total gives what add and sub give over the parsed texts in
// turn: the value and the largest scale, texts that are not numbers as zero,
// long and many-place texts exactly, overflow as a failure.
TEST(DecimalSum, EqualsStepwiseAddAndSubOfTheParsedTexts) {
    struct Case {
        std::vector<std::string> added, taken;
        const char* total;
    };
    const std::string long_digits = "123456789012345678901234.5";  // past the plain form
    // Text that parse_decimal would reject counts as zero, including " 1" with its space and
    // "1e3". The total's scale is the largest seen, so 100 + 0.5 - 0.25 has two places, and 24
    // integer digits with one place are summed exactly.
    const Case cases[] = {
        {{}, {}, "0"},
        {{"100.00", "50.50"}, {}, "150.50"},
        {{"100", "0.5"}, {"0.25"}, "100.25"},
        {{"+5", "12.", ".5", "-0.00"}, {}, "17.50"},
        {{"12.345678"}, {"0.000001"}, "12.345677"},
        {{"abc", "", " 1", "1e3", "--1", "1.2.3"}, {}, "0"},
        {{"999999999999999999", "999999999999999999.9999"}, {"1"}, "1999999999999999997.9999"},
        {{long_digits, "0.5"}, {"1"}, "123456789012345678901234.0"},
        {{"10.00"}, {"10.00"}, "0.00"},
        {{"-7.5"}, {"-2.5"}, "-5.0"},
    };
    for (const Case& c : cases) {
        DecimalSum sum;
        // The stepwise reference starts from a default Decimal, which prints as "0" in the empty
        // case. Dereferencing the add and sub results assumes that none of these cases overflows.
        Decimal stepwise;
        for (const std::string& t : c.added) {
            ASSERT_TRUE(sum.add(t).ok()) << t;
            stepwise = *add(stepwise, parse_decimal_or_zero(t));
        }
        for (const std::string& t : c.taken) {
            ASSERT_TRUE(sum.sub(t).ok()) << t;
            stepwise = *sub(stepwise, parse_decimal_or_zero(t));
        }
        EXPECT_EQ(to_string(sum.value()), c.total);
        EXPECT_EQ(to_string(stepwise), c.total);
    }
    // 9 * 10^37 added twice is 1.8 * 10^38, which needs 39 digits, so the second add fails.
    const std::string big = "9" + std::string(37, '0');  // 9 * 10^37
    DecimalSum over;
    EXPECT_TRUE(over.add(big).ok());
    EXPECT_FALSE(over.add(big).ok());
}

}  // namespace
}  // namespace tamro
