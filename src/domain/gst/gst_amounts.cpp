/*
 * Converts decimals into the two-place doubles that GST JSON documents carry.
 */
#include "domain/gst/gst_amounts.h"

namespace tamro {

double decimal_to_f64_2dp(Decimal d) { return decimal_to_double(round_dp(d, 2)); }

}  // namespace tamro
