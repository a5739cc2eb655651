// Business days against UTC row stamps, and the report period argument.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "commands/context.h"
#include "commands/registry.h"
#include "db/sql_functions.h"
#include "test_util.h"
#include "util/date_range.h"
#include "util/decimal.h"
#include "util/time.h"

namespace tamro {
namespace {

using testing::ScopedTz;

// ScopedTz switches the process time zone for the block. With a +05:30 offset the local day
// changes at 18:30 UTC, so 18:29:59.999Z is still 23:59 of the earlier day, while 18:30:00.000Z is
// hour 0 of the next day.
TEST(LocalDays, StampsFallOnTheLocalDayAndHour) {
    ScopedTz tz("Asia/Kolkata");  // UTC+05:30
    struct Case {
        const char* stamp;
        const char* day;
        int hour;
    };
    const Case cases[] = {
        {"2026-03-31T18:29:59.999Z", "2026-03-31", 23},
        {"2026-03-31T18:30:00.000Z", "2026-04-01", 0},
        {"2026-03-31T19:00:00Z", "2026-04-01", 0},      // 00:30 on 1 April
        {"2026-04-01T18:20:00.5Z", "2026-04-01", 23},   // 23:50 local, hour 23 not 18
        {"2026-12-31T18:30:00.000Z", "2027-01-01", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        EXPECT_EQ(local_date_of(c.stamp), c.day);
        EXPECT_EQ(local_hour_of(c.stamp), c.hour);
    }
    // Not a stamp: its date part, no hour.
    EXPECT_EQ(local_date_of("2026-04-01 10:00"), "2026-04-01");
    EXPECT_EQ(local_hour_of("2026-04-01 10:00"), std::nullopt);
    // A stamp that is well formed but names an impossible calendar day yields no hour either.
    EXPECT_EQ(local_hour_of("2026-02-30T10:00:00Z"), std::nullopt);
}

// The bounds are half-open. Start is the UTC instant of the local midnight that opens the first
// day. End is the instant of the midnight after the last day, so with +05:30 the last day ends at
// 18:30Z on that same calendar date.
TEST(LocalDays, PeriodBoundsAreTheUtcInstantsOfLocalMidnights) {
    {
        ScopedTz tz("Asia/Kolkata");
        EXPECT_EQ(utc_start_of_local_date("2026-04-01"), "2026-03-31T18:30:00.000Z");
        UtcBounds b = utc_bounds_of_local_dates(std::string("2026-04-01"), std::string("2026-04-30"));
        EXPECT_EQ(b.start, "2026-03-31T18:30:00.000Z");
        EXPECT_EQ(b.end, "2026-04-30T18:30:00.000Z");
        // A missing first day leaves the start open rather than filling one in.
        UtcBounds open = utc_bounds_of_local_dates(std::nullopt, std::string("2026-12-31"));
        EXPECT_EQ(open.start, std::nullopt);
        EXPECT_EQ(open.end, "2026-12-31T18:30:00.000Z");
        // Dates must be written with a two-digit month and day; the unpadded form yields no
        // instant.
        EXPECT_EQ(utc_start_of_local_date("2026-4-1"), std::nullopt);
    }
    {
        ScopedTz tz("UTC");
        // In UTC the end rolls from the leap day over to the first of March, which checks the
        // month-length rule.
        UtcBounds b = utc_bounds_of_local_dates(std::string("2024-02-28"), std::string("2024-02-29"));
        EXPECT_EQ(b.start, "2024-02-28T00:00:00.000Z");
        EXPECT_EQ(b.end, "2024-03-01T00:00:00.000Z");
    }
}

// The range decoded as a command argument, then turned into bounds.
TEST(DateRangeArgument, FormsAndBounds) {
    Registry r;
    // The probe handler decodes an optional DateRange from the "range" key and returns its checked
    // bounds. When the check fails, TRY_ASSIGN returns that error as the handler's result.
    r.add(
        "probe",
        [](Ctx&, std::optional<DateRange> range) -> Result<Json> {
            TRY_ASSIGN(DateBounds b, checked_date_range_bounds(range));
            return Json{{"from", b.from ? Json(*b.from) : Json()}, {"to", b.to ? Json(*b.to) : Json()}};
        },
        key<std::optional<DateRange>>("range"));
    // Default-constructed database, auth and services state. The probe ignores its Ctx; these
    // exist only to build the Ctx that dispatch needs.
    DbState db;
    AuthState auth;
    AppServices svc;
    Ctx ctx{db, auth, svc};
    // Turns a reply into text: the dumped bounds on success, or "ERR:" plus the message. The
    // message arrives either as a bare string or as an object's "message" field.
    auto call = [&](const char* args) {
        Reply rep = dispatch_with(r, ctx, "probe", Json::parse(args));
        if (rep.ok) return rep.value.dump();
        return "ERR:" + (rep.value.is_string() ? rep.value.get<std::string>() : rep.value["message"].get<std::string>());
    };
    struct Case {
        const char* args;
        const char* reply;  // the bounds, or the start of the error message
    };
    // Absent, null, empty and blank dates all mean no bound. Dates are trimmed and unknown keys
    // are ignored. The two-element array form is accepted, and a from date later than the to date
    // passes through unchanged. A wrong shape or a badly written date is an error.
    const Case cases[] = {
        {R"({})", R"({"from":null,"to":null})"},
        {R"({"range":null})", R"({"from":null,"to":null})"},
        {R"({"range":{}})", R"({"from":null,"to":null})"},
        {R"({"range":{"from_date":"","to_date":"   "}})", R"({"from":null,"to":null})"},
        {R"({"range":{"from_date":" 2025-04-01 ","other":5}})", R"({"from":"2025-04-01","to":null})"},
        {R"({"range":["2025-04-01",null]})", R"({"from":"2025-04-01","to":null})"},
        {R"({"range":["2025-04-30","2025-04-01"]})", R"({"from":"2025-04-30","to":"2025-04-01"})"},
        {R"({"range":["2025-04-01"]})", "ERR:invalid length 1, expected struct DateRange with 2 elements"},
        {R"({"range":{"from_date":20250401}})", "ERR:"},
        {R"({"range":"2025"})", "ERR:"},
        {R"({"range":{"from_date":"2025-4-1"}})", "ERR:validation: From date must be a date written YYYY-MM-DD"},
        {R"({"range":{"to_date":"2025-02-29"}})", "ERR:validation: To date must be a date written YYYY-MM-DD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::string got = call(c.args);
        std::string want = c.reply;
        // For an error case, the expected text after "ERR:" only has to appear somewhere in the
        // message. A bare "ERR:" expectation, whose wording comes from the decoder, must at least
        // name the "range" argument.
        if (want.rfind("ERR:", 0) == 0) {
            ASSERT_EQ(got.rfind("ERR:", 0), 0u) << got;
            EXPECT_NE(got.find(want.substr(4)), std::string::npos) << got;
            if (want.size() == 4) EXPECT_NE(got.find("range"), std::string::npos) << got;
        } else {
            EXPECT_EQ(got, want);
        }
    }
}

// parse_decimal_or_zero accepts only strict decimal text, so trailing letters, a leading space or
// an empty string all give 0. real_to_decimal gives four places and keeps a ten-digit whole part
// intact.
TEST(StoredAmounts, NonNumbersCountAsZero) {
    EXPECT_EQ(to_string(parse_decimal_or_zero("12.50")), "12.50");
    EXPECT_EQ(to_string(parse_decimal_or_zero("12abc")), "0");
    EXPECT_EQ(to_string(parse_decimal_or_zero(" 12")), "0");
    EXPECT_EQ(to_string(parse_decimal_or_zero("")), "0");
    EXPECT_EQ(to_string(real_to_decimal(1234.5)), "1234.5000");
    EXPECT_EQ(to_string(real_to_decimal(0)), "0.0000");
    EXPECT_EQ(to_string(real_to_decimal(5887878276.6299)), "5887878276.6299");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_TRUE(register_sql_functions(db).ok());
    sqlite3_stmt* st = nullptr;
    // Through the SQL functions the total is 12.50 + 3 + 0.25 = 15.75; '12abc', the empty text and
    // NULL add nothing.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT dec_sum(dec_or_zero(v)) FROM (SELECT '12.50' AS v UNION ALL SELECT '12abc' "
                                 "UNION ALL SELECT NULL UNION ALL SELECT 3 UNION ALL SELECT '' UNION ALL SELECT 0.25)",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "15.75");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

}  // namespace
}  // namespace tamro
