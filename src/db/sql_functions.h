// Exact-decimal SQL functions, registered on every connection we open.
//
// Money lives in TEXT columns as decimal text. Summing it with SUM() turns it
// into floating point; reports sum money with dec_sum() instead.
//
//   dec_sum(x)      aggregate (also usable as a window function). Adds decimal
//                   texts and integers exactly; NULLs are skipped. The result
//                   is decimal text with the largest scale seen ("12.50" +
//                   "1" gives "13.50"). No rows, or only NULLs, give '0'.
//   dec_add(a, b)   a + b as decimal text
//   dec_sub(a, b)   a - b as decimal text
//   dec_mul(a, b)   a * b as decimal text (scales add, see util/decimal.h)
//   dec_round2(x)   x rounded half to even to 2 places, as decimal text;
//                   values with 2 places or fewer come back unchanged
//   dec_cmp(a, b)   -1, 0 or 1 comparing by value (integer)
//   dec_or_zero(x)  x when it is a decimal text or an integer, else "0" (NULL,
//                   blanks, letters): stored amounts that count as zero
//
// The scalars return NULL when an argument is NULL. Every function accepts
// decimal text (plain notation, no surrounding spaces) and integers. Any other
// text, a floating-point value or a blob makes the statement fail with a
// message such as `dec_sum: "abc" is not a decimal number`; so does overflow.
// A floating-point value is refused on purpose: arithmetic on money texts in
// SQL (for example -amount or amount * 2) yields REAL, and the exact functions
// must not quietly accept it. Use dec_sub('0', amount) or dec_mul(amount, -1).
#pragma once

#include "util/error.h"

struct sqlite3;

namespace tamro {

Status register_sql_functions(sqlite3* db);

}  // namespace tamro
