/*
 * Tries an exact division first, checked by multiplying back; otherwise divides straight to two
 * places.
 */
#include "domain/reports/amounts.h"

namespace tamro {

Result<Decimal> quotient_2dp(Decimal a, Decimal b) {
    TRY_ASSIGN(Decimal q, div(a, b));
    Result<Decimal> back = mul(q, b);
    if (back.ok() && compare(*back, a) == 0) return round_dp(q, 2);
    return div(a, b, 2);
}

}  // namespace tamro
