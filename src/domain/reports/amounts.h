// Arithmetic the analysis reports share on top of the decimal type.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "util/decimal.h"

namespace tamro {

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
