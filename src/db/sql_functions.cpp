/*
 * Registers the exact-decimal SQL functions on a connection and implements them over util/decimal.
 * Each argument goes through read_decimal, which takes integers and decimal text and reports
 * anything else as an error on the SQL context, naming the function. Results come back as decimal
 * text. The scalars receive their own name as user data, so one template serves dec_add, dec_sub
 * and dec_mul. dec_sum keeps its running total in SQLite's aggregate context, adding on step and
 * subtracting on inverse, so it also works as a window function.
 */
#include "db/sql_functions.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "util/decimal.h"

namespace tamro {

namespace {

// sqlite3_result_error makes its own copy of the message, so the local string may go away after
// the call.
void fail(sqlite3_context* ctx, const char* fn, const std::string& detail) {
    std::string msg = std::string(fn) + ": " + detail;
    sqlite3_result_error(ctx, msg.c_str(), int(msg.size()));
}

// Reads a non-NULL argument as a decimal; reports the error on ctx.
bool read_decimal(sqlite3_context* ctx, const char* fn, sqlite3_value* v, Decimal& out) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            out = from_int(sqlite3_value_int64(v));
            return true;
        case SQLITE_TEXT: {
            const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
            // The length is taken after sqlite3_value_text, so it is the byte length of the text
            // form. A parse failure is reported with the parser's own detail.
            auto r = parse_decimal(std::string_view(t, size_t(sqlite3_value_bytes(v))));
            if (!r.ok()) {
                fail(ctx, fn, r.error().detail);
                return false;
            }
            out = *r;
            return true;
        }
        case SQLITE_FLOAT: {
            char buf[64];
            // %.17g shows the double's binary value in the message: 0.1 prints as
            // 0.10000000000000001.
            std::snprintf(buf, sizeof buf, "%.17g", sqlite3_value_double(v));
            fail(ctx, fn,
                 std::string("floating-point value ") + buf +
                     " is not an exact decimal; pass decimal text or an integer");
            return false;
        }
        default:
            fail(ctx, fn, "a blob is not a decimal number");
            return false;
    }
}

// SQLITE_TRANSIENT makes SQLite copy the text, because s is destroyed on return.
void result_text(sqlite3_context* ctx, Decimal d) {
    std::string s = to_string(d);
    sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
}

bool any_null(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    }
    return false;
}

// ---- dec_sum ------------------------------------------------------------------

// The running total lives in SQLite's aggregate context, which is zeroed
// (a zero Decimal) but only 8-byte aligned: copied in and out, never cast.
Decimal load_total(const void* state) {
    Decimal d;
    std::memcpy(&d, state, sizeof d);
    return d;
}

void sum_step_impl(sqlite3_context* ctx, sqlite3_value* v, bool inverse) {
    // NULL is skipped before the context is allocated, so a group of only NULLs leaves it
    // unallocated.
    if (sqlite3_value_type(v) == SQLITE_NULL) return;
    void* state = sqlite3_aggregate_context(ctx, sizeof(Decimal));
    if (!state) {
        sqlite3_result_error_nomem(ctx);
        return;
    }
    Decimal x;
    // On a bad argument or an overflow the error is set on ctx, and the stored total is left as it
    // was.
    if (!read_decimal(ctx, "dec_sum", v, x)) return;
    Decimal total = load_total(state);
    auto r = inverse ? sub(total, x) : add(total, x);
    if (!r.ok()) {
        fail(ctx, "dec_sum", r.error().detail);
        return;
    }
    std::memcpy(state, &*r, sizeof(Decimal));
}

void sum_step(sqlite3_context* ctx, int, sqlite3_value** argv) { sum_step_impl(ctx, argv[0], false); }
void sum_inverse(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sum_step_impl(ctx, argv[0], true);
}

// Size 0 fetches the context without allocating it. It is null when no step allocated it (no rows,
// or only NULLs), which gives a zero Decimal's text.
void sum_value(sqlite3_context* ctx) {
    void* state = sqlite3_aggregate_context(ctx, 0);
    result_text(ctx, state ? load_total(state) : Decimal{});
}

// ---- scalars ------------------------------------------------------------------

template <Result<Decimal> (*Op)(Decimal, Decimal)>
void binary_op(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // Any NULL argument gives NULL before any argument is read, so NULL never reaches
    // read_decimal.
    if (any_null(argc, argv)) return sqlite3_result_null(ctx);
    // The user data is the registered name, so an error names the SQL function that was called.
    const char* fn = static_cast<const char*>(sqlite3_user_data(ctx));
    Decimal a, b;
    if (!read_decimal(ctx, fn, argv[0], a) || !read_decimal(ctx, fn, argv[1], b)) return;
    auto r = Op(a, b);
    if (!r.ok()) return fail(ctx, fn, r.error().detail);
    result_text(ctx, *r);
}

Result<Decimal> add_op(Decimal a, Decimal b) { return add(a, b); }
Result<Decimal> sub_op(Decimal a, Decimal b) { return sub(a, b); }
Result<Decimal> mul_op(Decimal a, Decimal b) { return mul(a, b); }

void round2(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (any_null(argc, argv)) return sqlite3_result_null(ctx);
    Decimal x;
    if (!read_decimal(ctx, "dec_round2", argv[0], x)) return;
    result_text(ctx, round_dp(x, 2));
}

void cmp(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (any_null(argc, argv)) return sqlite3_result_null(ctx);
    Decimal a, b;
    if (!read_decimal(ctx, "dec_cmp", argv[0], a) || !read_decimal(ctx, "dec_cmp", argv[1], b)) {
        return;
    }
    sqlite3_result_int(ctx, compare(a, b));
}

// dec_or_zero(x): x as a decimal text when it is one (an integer too), else
// "0": NULL, an empty or non-numeric text, a blob. For stored amounts that
// reports count as zero when they are not numbers, where dec_sum would fail.
void or_zero(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    switch (sqlite3_value_type(v)) {
        case SQLITE_INTEGER:
            return result_text(ctx, from_int(sqlite3_value_int64(v)));
        case SQLITE_TEXT: {
            const char* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
            auto r = parse_decimal(std::string_view(t, size_t(sqlite3_value_bytes(v))));
            // A valid text is returned as the very value given, not re-formatted, so "1.50" stays
            // "1.50" and does not become "1.5".
            if (r.ok()) return sqlite3_result_value(ctx, v);
            return result_text(ctx, Decimal{});
        }
        case SQLITE_FLOAT: {
            char buf[64];
            // %.15g prints 0.1 as 0.1 rather than with its binary tail before parsing. A negative
            // snprintf return becomes an empty view rather than a bad length.
            int n = std::snprintf(buf, sizeof buf, "%.15g", sqlite3_value_double(v));
            return result_text(ctx, parse_decimal_or_zero(std::string_view(buf, n > 0 ? size_t(n) : 0)));
        }
        default:
            return result_text(ctx, Decimal{});
    }
}

// DETERMINISTIC lets SQLite use the functions in indexes and constant expressions. INNOCUOUS marks
// them as free of side effects, so SQLite allows them in triggers and views.
constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;

}  // namespace

Status register_sql_functions(sqlite3* db) {
    struct Scalar {
        const char* name;
        int argc;
        void (*fn)(sqlite3_context*, int, sqlite3_value**);
    };
    // Static, because each name pointer is handed to SQLite as user data and must outlive this
    // call.
    static const Scalar scalars[] = {
        {"dec_add", 2, binary_op<add_op>},
        {"dec_sub", 2, binary_op<sub_op>},
        {"dec_mul", 2, binary_op<mul_op>},
        {"dec_round2", 1, round2},
        {"dec_cmp", 2, cmp},
        {"dec_or_zero", 1, or_zero},
    };
    for (const Scalar& s : scalars) {
        // No destructor is given for the user data, since every name is a string literal.
        int rc = sqlite3_create_function_v2(db, s.name, s.argc, kFlags,
                                            const_cast<char*>(s.name), s.fn, nullptr, nullptr,
                                            nullptr);
        if (rc != SQLITE_OK) {
            return db_error(std::string("cannot register ") + s.name + ": " + sqlite3_errmsg(db));
        }
    }
    // A window function also serves plain aggregate use. sum_value is passed both as the final
    // callback and as the current-value callback, and the total needs no cleanup.
    int rc = sqlite3_create_window_function(db, "dec_sum", 1, kFlags, nullptr, sum_step,
                                            sum_value, sum_value, sum_inverse, nullptr);
    if (rc != SQLITE_OK) return db_error(std::string("cannot register dec_sum: ") + sqlite3_errmsg(db));
    return {};
}

}  // namespace tamro
