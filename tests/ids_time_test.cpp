/*
 * Checks the identifier generator and the time helpers. Identifiers are version 7 UUID texts
 * holding a 48-bit millisecond stamp, a 42-bit counter split 12 bits before and 30 after the
 * variant bits, and 32 random bits. A fake clock read from g_fake_ms drives new_id, while
 * advance_id_state is checked directly as a pure step. Fake times rise from test to test because
 * the generator's state carries over, and an earlier clock would only count on from the old stamp.
 * The time tests cover UTC stamp formats and local dates under zones set through ScopedTz.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {
namespace {

using testing::ScopedTz;

using namespace std::chrono;

// A UTC instant from its civil fields, with nanosecond precision.
TimePoint utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0, int64_t ns = 0) {
    // duration_cast truncates to the system clock's tick, so 999'999'999 ns stays within the same
    // millisecond even on a coarser clock.
    return TimePoint(duration_cast<system_clock::duration>(
        sys_days{year{y} / month{mo} / day{d}}.time_since_epoch() + hours{h} + minutes{mi} +
        seconds{s} + nanoseconds{ns}));
}

// The generator's clock, driven by the tests below.
int64_t g_fake_ms = 0;
// Returns whatever the test last stored, so moving g_fake_ms between calls moves the clock.
int64_t fake_clock() { return g_fake_ms; }

// Sets the fake time and installs fake_clock; leaving scope hands nullptr to the same setter.
struct FakeIdClock {
    explicit FakeIdClock(int64_t ms) {
        g_fake_ms = ms;
        set_id_clock_for_testing(&fake_clock);
    }
    ~FakeIdClock() { set_id_clock_for_testing(nullptr); }
};

uint64_t hex_field(const std::string& id, size_t pos, size_t len) {
    return std::stoull(id.substr(pos, len), nullptr, 16);
}

// The length ASSERT returns from this helper only, skipping the index checks on a short id; the
// calling test carries on.
void expect_well_formed(const std::string& id) {
    ASSERT_EQ(id.size(), 36u) << id;
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(id[i], '-') << id;
        } else {
            EXPECT_TRUE((id[i] >= '0' && id[i] <= '9') || (id[i] >= 'a' && id[i] <= 'f')) << id;
        }
    }
    EXPECT_EQ(id[14], '7') << "version nibble: " << id;
    EXPECT_TRUE(id[19] == '8' || id[19] == '9' || id[19] == 'a' || id[19] == 'b')
        << "variant bits: " << id;
}

// The time stamp (48 bits) in the identifier's text.
uint64_t id_ms(const std::string& id) { return (hex_field(id, 0, 8) << 16) | hex_field(id, 9, 4); }

// The 42-bit counter: 12 bits after the version nibble, 30 after the variant.
uint64_t id_counter(const std::string& id) {
    // Digits 15 to 17 hold the top 12 bits, the mask drops the two variant bits from the next 16,
    // and the last 16 follow; 7aaf-8def-0123 gives aaf, def and 0123, counter 0x2ABCDEF0123.
    uint64_t hi = hex_field(id, 15, 3);
    uint64_t mid = hex_field(id, 19, 4) & 0x3FFF;
    uint64_t lo = hex_field(id, 24, 4);
    return (hi << 30) | (mid << 16) | lo;
}

TEST(NewId, IsLowercaseVersion7WithCurrentMillisecond) {
    int64_t before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    std::string id = new_id();
    int64_t after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    expect_well_formed(id);
    // A previous test may have pushed the generator ahead of the real clock
    // by a few ms; it can never be behind it.
    EXPECT_GE(id_ms(id), static_cast<uint64_t>(before));
    EXPECT_LE(id_ms(id), static_cast<uint64_t>(after) + 1000);
}

// A new millisecond reseeds the counter below 2^41, so 10000 steps of one each stay far from the
// 42-bit mask.
TEST(NewId, StrictlyIncreasingWithinOneMillisecond) {
    FakeIdClock clock(1'900'000'000'000);
    std::string prev = new_id();
    for (int i = 0; i < 10000; ++i) {
        std::string id = new_id();
        expect_well_formed(id);
        ASSERT_LT(prev, id);
        ASSERT_EQ(id_ms(id), id_ms(prev));
        ASSERT_EQ(id_counter(id), id_counter(prev) + 1);
        prev = id;
    }
}

// While the clock is behind, the stamp is held and the counter keeps ids rising; one millisecond
// past the held stamp, the clock's time is used again.
TEST(NewId, StrictlyIncreasingAcrossBackwardsClock) {
    FakeIdClock clock(1'900'000'100'000);
    std::string a = new_id();
    g_fake_ms -= 60'000;  // the clock steps back a minute
    std::string b = new_id();
    std::string c = new_id();
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_EQ(id_ms(b), id_ms(a)) << "time stamp stays while the clock is behind";
    g_fake_ms += 60'001;  // the clock passes the last time stamp again
    std::string d = new_id();
    EXPECT_LT(c, d);
    EXPECT_EQ(id_ms(d), 1'900'000'100'001u);
}

// Every id lands on a fresh millisecond and so is reseeded; distinct counters show the seeds vary.
TEST(NewId, NewMillisecondReseedsCounterWithTopBitClear) {
    FakeIdClock clock(1'900'000'200'000);
    std::set<uint64_t> counters;
    for (int i = 0; i < 64; ++i) {
        ++g_fake_ms;
        std::string id = new_id();
        EXPECT_EQ(id_ms(id), static_cast<uint64_t>(g_fake_ms));
        EXPECT_LT(id_counter(id), uint64_t{1} << 41);
        counters.insert(id_counter(id));
    }
    EXPECT_GT(counters.size(), 60u) << "counters are reseeded from random bits";
}

// per is sized before any thread starts, so each thread's reference stays valid; all 8000 ids must
// differ and each thread's must rise.
TEST(NewId, UniqueAcrossThreads) {
    std::vector<std::vector<std::string>> per(4);
    std::vector<std::thread> threads;
    for (auto& out : per) {
        threads.emplace_back([&out] {
            for (int i = 0; i < 2000; ++i) out.push_back(new_id());
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& out : per) {
        for (size_t i = 1; i < out.size(); ++i) ASSERT_LT(out[i - 1], out[i]);
        all.insert(out.begin(), out.end());
    }
    EXPECT_EQ(all.size(), 8000u);
}

TEST(IdGenerator, AdvanceRules) {
    // Reseeding from an all-ones seed keeps 41 bits, so the expected counter is 2^41 - 1.
    constexpr uint64_t kSeed = 0xFFFF'FFFF'FFFF'FFFFull;  // reseed keeps 41 bits
    constexpr uint64_t kSeeded = (uint64_t{1} << 41) - 1;
    struct Case {
        const char* name;
        IdGenState before;
        uint64_t now_ms;
        IdGenState after;
    };
    // Overflow puts the stamp one past the last, even with the clock behind; the zero state
    // reseeds like any later millisecond.
    const Case cases[] = {
        {"later ms reseeds", {1000, 5}, 1001, {1001, kSeeded}},
        {"same ms counts up", {1000, 5}, 1000, {1000, 6}},
        {"earlier ms keeps time, counts up", {1000, 5}, 10, {1000, 6}},
        {"overflow moves time forward and reseeds", {1000, kIdCounterMask}, 1000, {1001, kSeeded}},
        {"overflow with clock behind", {1000, kIdCounterMask}, 999, {1001, kSeeded}},
        {"first identifier", {0, 0}, 1'700'000'000'000, {1'700'000'000'000, kSeeded}},
    };
    for (const Case& c : cases) {
        IdGenState s = c.before;
        advance_id_state(s, c.now_ms, kSeed);
        EXPECT_EQ(s.last_ms, c.after.last_ms) << c.name;
        EXPECT_EQ(s.counter, c.after.counter) << c.name;
    }
}

// The counter reaches the mask with maximal random bits, then overflows to the next millisecond
// with counter 0 and zero random bits; the higher stamp alone must order it after.
TEST(IdGenerator, OverflowStillSortsAfter) {
    IdGenState s{1000, kIdCounterMask - 1};
    advance_id_state(s, 1000, 0);
    std::string last = format_uuid_v7(s.last_ms, s.counter, 0xFFFFFFFF);
    advance_id_state(s, 1000, 0);
    std::string next = format_uuid_v7(s.last_ms, s.counter, 0);
    EXPECT_LT(last, next);
}

// All zeros leave only the 7 and 8 digits; all ones show version and variant capping those digits
// at 7fff-bfff.
TEST(IdGenerator, FormatsFieldsAtTheirBitPositions) {
    EXPECT_EQ(format_uuid_v7(0, 0, 0), "00000000-0000-7000-8000-000000000000");
    EXPECT_EQ(format_uuid_v7(0xFFFFFFFFFFFF, kIdCounterMask, 0xFFFFFFFF),
              "ffffffff-ffff-7fff-bfff-ffffffffffff");
    EXPECT_EQ(format_uuid_v7(0x0123456789AB, 0x2AB'CDEF0123, 0xDEADBEEF),
              "01234567-89ab-7aaf-8def-0123deadbeef");
}

// Milliseconds truncate, never rounding into the next second: 900'000 ns prints .000 and
// 999'999'999 ns prints .999; the file stamp drops the fraction.
TEST(Timestamp, Formats) {
    struct Case {
        TimePoint t;
        const char* stamp;
        const char* file_stamp;
        const char* date;
    };
    const Case cases[] = {
        {utc(2026, 4, 30, 5, 21, 0, 900'000), "2026-04-30T05:21:00.000Z", "20260430-052100",
         "2026-04-30"},
        {utc(2026, 4, 30, 5, 21, 0, 999'999'999), "2026-04-30T05:21:00.999Z", "20260430-052100",
         "2026-04-30"},
        {utc(2026, 12, 31, 23, 59, 59, 999'999'999), "2026-12-31T23:59:59.999Z",
         "20261231-235959", "2026-12-31"},
        {utc(2024, 2, 29, 0, 0, 0, 7'000'000), "2024-02-29T00:00:00.007Z", "20240229-000000",
         "2024-02-29"},
        {utc(1970, 1, 1), "1970-01-01T00:00:00.000Z", "19700101-000000", "1970-01-01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format_timestamp(c.t), c.stamp);
        EXPECT_EQ(utc_file_stamp(c.t), c.file_stamp);
        EXPECT_EQ(utc_date(c.t), c.date);
    }
}

// The real clock moves, so only shape and order are checked.
TEST(Timestamp, NowIsTwentyFourCharactersAndOrdered) {
    std::string a = now_timestamp();
    std::string b = now_timestamp();
    EXPECT_EQ(a.size(), 24u);
    EXPECT_EQ(a[10], 'T');
    EXPECT_EQ(a.back(), 'Z');
    EXPECT_LE(a, b);
    EXPECT_EQ(utc_file_stamp().size(), 15u);
    EXPECT_EQ(utc_date().size(), 10u);
}


// At UTC+05:30 local midnight is 18:30 UTC: a nanosecond before, the days agree; from then until
// UTC midnight the local day is one ahead, across a year end too.
TEST(LocalDate, FollowsLocalMidnightNotUtc) {
    ScopedTz tz("Asia/Kolkata");  // UTC+05:30
    struct Case {
        TimePoint t;
        const char* local;
        const char* utc_day;
    };
    const Case cases[] = {
        {utc(2026, 3, 31, 18, 29, 59, 999'999'999), "2026-03-31", "2026-03-31"},
        {utc(2026, 3, 31, 18, 30, 0), "2026-04-01", "2026-03-31"},
        {utc(2026, 3, 31, 23, 59, 59), "2026-04-01", "2026-03-31"},
        {utc(2026, 4, 1, 0, 0, 0), "2026-04-01", "2026-04-01"},
        {utc(2026, 12, 31, 18, 30, 0), "2027-01-01", "2026-12-31"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local_date(c.t), c.local) << format_timestamp(c.t);
        EXPECT_EQ(utc_date(c.t), c.utc_day) << format_timestamp(c.t);
    }
}

// A run of stamps as a book reads them (mostly one day after another, with
// odd texts among them), and the same run read backwards, gets exactly local_date_of's day for each, in a zone
// with a half-hour offset and in one that changes its clock.
TEST(LocalDayOf, AgreesWithLocalDateOfAcrossMidnightsAndOddTexts) {
    const char* const stamps[] = {
        "2026-03-31T18:29:59.999Z", "2026-03-31T18:30:00.000Z", "2026-03-31T23:59:59.999Z",
        "2026-04-01T00:00:00.000Z", "2026-03-31T18:29:59.999Z", "2026-04-01T18:29:60.000Z",
        "2026-04-01T18:29:59Z",     "2026-04-01T18:30:00Z",     "2026-04-01T18:30:00.000Z",
        "2026-04-01T25:00:00.000Z", "2026-04-02T10:00:00.000Z", "not a stamp at all......",
        "2026-04-02T10:00:00.000Z", "2026-11-01T05:59:59.999Z", "2026-11-01T06:00:00.000Z",
        "2026-11-01T06:00:00.000Z", "",                         "2026-11-02T04:59:59.999Z",
        "2026-11-02T05:00:00.000Z",
    };
    // Each zone gets a fresh LocalDayOf made after the zone is set.
    for (const char* zone : {"Asia/Kolkata", "America/New_York", "UTC"}) {
        ScopedTz tz(zone);
        LocalDayOf day_of;
        for (const char* s : stamps) EXPECT_EQ(day_of(s), local_date_of(s)) << zone << " " << s;
        // Read again backwards, out of time order, from the days already seen.
        for (auto it = std::rbegin(stamps); it != std::rend(stamps); ++it)
            EXPECT_EQ(day_of(*it), local_date_of(*it)) << zone << " " << *it << " (backwards)";
    }
}

// At 02:00 UTC, New York, four hours behind, is still on the previous day; under UTC both dates
// agree, also for the overloads reading now.
TEST(LocalDate, HonoursAChangedZone) {
    TimePoint t = utc(2026, 6, 15, 2, 0, 0);
    {
        ScopedTz tz("America/New_York");  // UTC-4 in June
        EXPECT_EQ(local_date(t), "2026-06-14");
    }
    {
        ScopedTz tz("UTC");
        EXPECT_EQ(local_date(t), "2026-06-15");
        EXPECT_EQ(local_date(), utc_date());
    }
}

}  // namespace
}  // namespace tamro
