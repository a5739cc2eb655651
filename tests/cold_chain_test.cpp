// The cold-chain temperature log through the command layer: alarms judged on
// the reading as typed, the stored two-place text, refusals, and the list's
// filters.
#include <gtest/gtest.h>

#include <regex>

#include "purchasing_fixture.h"

namespace tamro::testing {
namespace {

// Fixture whose log merges any extra fields into the create input, and whose list sends no query
// key at all when given null.
struct ColdChain : PurchasingStore {
    Json log(const std::string& fridge, const std::string& temp, const Json& extra = Json::object()) {
        Json in{{"fridge_label", fridge}, {"temperature_c", temp}};
        for (auto& [k, v] : extra.items()) in[k] = v;
        return ok("create_cold_chain_log", {{"input", in}});
    }
    Json list(const Json& query) { return ok("list_cold_chain_logs", query.is_null() ? Json::object() : Json{{"query", query}}); }
};

TEST_F(ColdChain, AlarmsAndStoredTemperatures) {
    // Readings from 2 to 8 inclusive raise no alarm. Values with more than two decimals are
    // rounded to two and keep trailing zeros (8.004 gives 8.00, 4.565 gives 4.56); shorter ones
    // keep the typed digits after trimming.
    struct Case {
        const char* typed;
        const char* stored;
        bool alarm;
    } cases[] = {
        {"2", "2", false},      {"8", "8", false},        {"4.5", "4.5", false}, {" 4.5 ", "4.5", false},
        {"1.99", "1.99", true}, {"8.01", "8.01", true},   {"-18", "-18", true},  {"4.567", "4.57", false},
        {"4.565", "4.56", false},
        // Judged before rounding: kept as 8.00 and 2.00 but out of range.
        {"8.004", "8.00", true}, {"1.995", "2.00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Json r = log("Fridge 1", c.typed);
        EXPECT_EQ(r["temperature_c"], c.stored);
        EXPECT_EQ(r["is_alarm"], c.alarm);
    }
    // Label and notes are trimmed, a blank recorded_by becomes null, and a given recorded_at is
    // kept as typed.
    Json r = log("  Vaccine fridge  ", "5", {{"recorded_at", "2026-04-01T08:00"}, {"recorded_by", " "}, {"notes", " door ajar "}});
    EXPECT_EQ(r["fridge_label"], "Vaccine fridge");
    EXPECT_EQ(r["recorded_at"], "2026-04-01T08:00");
    EXPECT_TRUE(r["recorded_by"].is_null());
    EXPECT_EQ(r["notes"], "door ajar");
    // A blank recorded_at is replaced by the creation time, a UTC timestamp with milliseconds,
    // equal to created_at.
    r = log("Fridge 1", "5", {{"recorded_at", "  "}});
    EXPECT_TRUE(std::regex_match(r["recorded_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << r["recorded_at"];
    EXPECT_EQ(r["recorded_at"], r["created_at"]);
    // Cold-chain logs leave no audit rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE table_name = 'cold_chain_logs'"), 0);

    // With both fields bad the label error is the one reported, so the label is checked first.
    expect_refused("create_cold_chain_log", {{"input", {{"fridge_label", "  "}, {"temperature_c", "x"}}}},
                   "validation: Fridge label is required");
    expect_refused("create_cold_chain_log", {{"input", {{"fridge_label", "F"}, {"temperature_c", "four"}}}},
                   "validation: Temperature must be a number (e.g. 4.5)");
    expect_refused("create_cold_chain_log", {{"input", {{"fridge_label", "F"}, {"temperature_c", "4,5"}}}},
                   "validation: Temperature must be a number (e.g. 4.5)");
    std::string before = footprint();
    // A temperature sent as a JSON number rather than text fails decoding and leaves the store's
    // footprint unchanged.
    EXPECT_EQ(fail("create_cold_chain_log", {{"input", {{"fridge_label", "F"}, {"temperature_c", 4.5}}}}).rfind("decode:", 0),
              0u);
    EXPECT_EQ(footprint(), before);
}

TEST_F(ColdChain, ListFilters) {
    log("Fridge A", "5", {{"recorded_at", "2026-04-01T23:59:59.000Z"}});
    log("Fridge A", "9", {{"recorded_at", "2026-04-02T00:00:00.000Z"}});
    log("Fridge B", "1", {{"recorded_at", "2026-04-02T12:00:00.000Z"}});
    // Lower-case fridge a is a separate label from Fridge A.
    log("fridge a", "5", {{"recorded_at", "2026-04-03T06:00:00.000Z"}});

    Json all = list(nullptr);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0]["recorded_at"], "2026-04-03T06:00:00.000Z");  // newest first
    // Only the 9 and 1 readings fall outside 2 to 8.
    EXPECT_EQ(list({{"only_alarms", true}}).size(), 2u);
    EXPECT_EQ(list({{"fridge_label", " Fridge A "}}).size(), 2u);  // exact after trimming
    // Dates compare by the calendar day of recorded_at with both ends inclusive: 04-02 holds the
    // 00:00 and 12:00 readings.
    EXPECT_EQ(list({{"from_date", "2026-04-02"}, {"to_date", "2026-04-02"}}).size(), 2u);
    // to_date 04-01 keeps the 23:59:59 reading of that day.
    EXPECT_EQ(list({{"to_date", "2026-04-01"}}).size(), 1u);
    // A limit of 0 still returns one row, while 20000 returns all four.
    EXPECT_EQ(list({{"limit", 0}}).size(), 1u);
    EXPECT_EQ(list({{"limit", 20000}}).size(), 4u);
    EXPECT_EQ(list({{"fridge_label", "Fridge A"}, {"only_alarms", true}}).size(), 1u);
    EXPECT_TRUE(fail("list_cold_chain_logs", {{"query", {{"only_alarms", "yes"}}}}).starts_with("decode:"));
}

}  // namespace
}  // namespace tamro::testing
