// Racks: the code rules and the duplicate-code message.
#include "masters_fixture.h"

namespace tamro {
namespace {

using testing::MasterStore;

TEST_F(MasterStore, RackInputIsCheckedInOrder) {
    struct Case {
        Json input;
        const char* message;  // nullptr = accepted
    } cases[] = {
        {{{"code", "   "}, {"label", ""}}, "validation: Rack code is required"},
        {{{"code", std::string(21, 'C')}, {"label", ""}}, "validation: Rack code is too long (max 20)"},
        {{{"code", std::string(11, 'C') + "\u00e9\u00e9\u00e9\u00e9\u00e9"}, {"label", "x"}},
         "validation: Rack code is too long (max 20)"},  // 16 characters, 21 bytes
        {{{"code", "\u3000A2\u00a0"}, {"label", " \t"}}, "validation: Rack label is required"},
        {{{"code", std::string(20, 'C')}, {"label", "Twenty"}}, nullptr},
        {{{"code", " COLD "}, {"label", " Cold room "}, {"description", "  "}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        // A null message means the input must be accepted.
        if (c.message) EXPECT_EQ(fail("create_rack", {{"input", c.input}}), c.message);
        else ok("create_rack", {{"input", c.input}});
    }
    // The stored code and label are trimmed, and a blank description is stored as null.
    Json cold = ok("list_racks", {{"query", {{"q", "cold"}}}});
    ASSERT_EQ(cold.size(), 1u);
    EXPECT_EQ(cold[0]["code"], "COLD");
    EXPECT_EQ(cold[0]["label"], "Cold room");
    EXPECT_TRUE(cold[0]["description"].is_null());
    // Only the two accepted cases left rows.
    EXPECT_EQ(count("SELECT COUNT(*) FROM racks"), 2);
    // Leaving out label fails at decoding, before any validation. rfind(…, 0) == 0 checks the
    // prefix.
    EXPECT_EQ(fail("create_rack", {{"input", {{"code", "A1"}}}}).rfind("decode: invalid args `input`", 0), 0u);
}

TEST_F(MasterStore, RackCodesAreUniqueAmongLiveRacksExactly) {
    Json a1 = ok("create_rack", {{"input", {{"code", " A1 "}, {"label", "Top"}}}});
    EXPECT_EQ(a1["code"], "A1");
    EXPECT_EQ(fail("create_rack", {{"input", {{"code", "A1"}, {"label", "Again"}}}}),
              "validation: Rack code 'A1' already exists");
    // "a1" is accepted, so the code comparison is exact and case-sensitive.
    Json lower = ok("create_rack", {{"input", {{"code", "a1"}, {"label", "Lower"}}}});

    // Renaming onto another live code is refused; keeping its own code is not.
    EXPECT_EQ(fail("update_rack", {{"id", lower["id"]}, {"input", {{"code", " A1"}, {"label", "L"}}}}),
              "validation: Rack code 'A1' already exists");
    // The refused rename left the rack unchanged.
    EXPECT_EQ(text("SELECT label FROM racks WHERE id = '" + lower["id"].get<std::string>() + "'"), "Lower");
    // A rack keeping its own code does not clash with itself.
    Json kept = ok("update_rack", {{"id", a1["id"]}, {"input", {{"code", "A1"}, {"label", "Top row"}}}});
    EXPECT_EQ(kept["label"], "Top row");

    // Racks list in code order regardless of case.
    ok("create_rack", {{"input", {{"code", "B0"}, {"label", "B"}}}});
    std::vector<std::string> codes;
    for (const Json& r : ok("list_racks", Json::object())) codes.push_back(r["code"]);
    // In byte order "a1" (0x61) would sort after "B0" (0x42). Here B0 comes last, so the ordering
    // ignores case.
    EXPECT_EQ(codes.back(), "B0");

    // A retired rack's code is free again.
    ok("delete_rack", {{"id", a1["id"]}});
    // A1 was freed by the delete, and the new rack gets a new id.
    Json again = ok("create_rack", {{"input", {{"code", "A1"}, {"label", "New top"}}}});
    EXPECT_NE(again["id"], a1["id"]);
}

}  // namespace
}  // namespace tamro
