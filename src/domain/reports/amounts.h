// Arithmetic the analysis reports share on top of the decimal type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "util/decimal.h"

namespace tamro {

// An exact running sum of stored amount texts, equal to adding each text's
// value (parse_decimal_or_zero) with add(): the sum has the largest scale of
// its terms. A plain text ("-123.45": at most 12 digits before the point and
// 6 after it, every real amount) is added as whole millionths to a 128-bit
// integer, which no count of lines can overflow; the first other term is
// parsed as a Decimal and the sum goes on as one from then on.
class AmountSum {
public:
    Status add(std::string_view text) {
        int64_t millionths = 0;
        int places = 0;
        if (!slow_ && plain_amount(text, millionths, places)) {
            fixed_ += millionths;
            scale_ = std::max(scale_, places);
            return {};
        }
        return add_decimal(parse_decimal_or_zero(text));
    }

    Status add(const AmountSum& other) {
        if (!slow_ && !other.slow_) {
            fixed_ += other.fixed_;
            scale_ = std::max(scale_, other.scale_);
            return {};
        }
        return add_decimal(other.value());
    }

    Decimal value() const { return slow_ ? *slow_ : Decimal{fixed_ / kScaleUp[scale_], scale_}; }

private:
    static constexpr int kPlaces = 6;
    static constexpr int64_t kScaleUp[kPlaces + 1] = {1'000'000, 100'000, 10'000, 1'000, 100, 10, 1};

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

    Status add_decimal(Decimal d);

    int128_t fixed_ = 0;  // the sum in millionths
    int scale_ = 0;
    std::unique_ptr<Decimal> slow_;  // the sum, once a term was not plain
};

// a ÷ b rounded once, half to even, to at most 2 places: an exact quotient
// with fewer places keeps them (87.5 stays 87.5, 100 stays 100), any other
// is rounded from its exact value (100 ÷ 3 is 33.33), never from an already
// rounded one. b must not be zero.
Result<Decimal> quotient_2dp(Decimal a, Decimal b);

// The first `limit` rows of (amount, key, row) in ranking order: amount
// descending, equal amounts by key text ascending (byte order). Sorts
// positions, so that big rows move once.
template <class Row>
std::vector<Row> ranked_rows(std::vector<std::tuple<Decimal, std::string, Row>> rows, size_t limit = SIZE_MAX) {
    std::vector<size_t> order(rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto before = [&rows](size_t a, size_t b) {
        const auto& x = rows[a];
        const auto& y = rows[b];
        int c = compare(std::get<0>(x), std::get<0>(y));
        return c != 0 ? c > 0 : std::get<1>(x) < std::get<1>(y);
    };
    if (limit < order.size()) {
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(limit), order.end(), before);
        order.resize(limit);
    } else {
        std::stable_sort(order.begin(), order.end(), before);
    }
    std::vector<Row> out;
    out.reserve(order.size());
    for (size_t i : order) out.push_back(std::move(std::get<2>(rows[i])));
    return out;
}

}  // namespace tamro
