// Argument decoding and reply shapes of the dispatcher, on a table of its
// own so the cases do not depend on any business command.
#include <gtest/gtest.h>

#include "commands/registry.h"
#include "lib.h"

namespace tamro {
namespace {

// A record with a required string and an optional integer. fields() gives each decoder key with
// its member, in an order that also fixes the positions when the record arrives as an array.
struct Inner {
    std::string code;
    std::optional<int64_t> qty;
    static constexpr const char* kName = "Inner";
    static auto fields() { return std::make_tuple(field("code", &Inner::code), field("qty", &Inner::qty)); }
};

// field_default keeps flag at true when its key is absent or null. The missing-name case shows
// that name is required, while note is optional.
struct Outer {
    std::string name;
    std::optional<std::string> note;
    bool flag = true;
    std::vector<Inner> lines;
    static constexpr const char* kName = "Outer";
    static auto fields() {
        return std::make_tuple(field("name", &Outer::name), field("note", &Outer::note),
                               field_default("flag", &Outer::flag), field("lines", &Outer::lines));
    }
};

// Echoes what decoding produced, so each test reads the decoded values from the reply. For lines
// only the count is reported.
Result<Json> echo(Ctx&, std::string id, std::optional<Outer> input, std::optional<bool> only_active) {
    Json j;
    j["id"] = id;
    j["has_input"] = input.has_value();
    if (input) {
        j["name"] = input->name;
        j["note"] = input->note;
        j["flag"] = input->flag;
        j["lines"] = input->lines.size();
    }
    j["only_active"] = only_active;
    return j;
}

// nothing returns an empty result, which should reach the caller as null. fails returns a
// validation error, which should reach the caller as an error object.
Result<void> nothing(Ctx&) { return {}; }
Result<Json> fails(Ctx&) { return validation("Store name is required"); }

// ctx is declared after db, auth and svc because members are built in declaration order, so the
// states it refers to exist first.
struct Fixture : ::testing::Test {
    Registry table;
    DbState db;
    AuthState auth;
    AppServices svc;
    Ctx ctx{db, auth, svc};
    Fixture() {
        // Each key names the argument for the handler parameter in the same position. The request
        // key "onlyActive" feeds the only_active parameter.
        table.add("echo", echo, key<std::string>("id"), key<std::optional<Outer>>("input"),
                  key<std::optional<bool>>("onlyActive"));
        table.add("nothing", nothing);
        table.add("fails", fails);
    }
    Reply call(const std::string& name, const std::string& args) {
        // Parses the argument text first, then dispatches it through this fixture's own table.
        return dispatch_with(table, ctx, name, Json::parse(args));
    }
};

TEST_F(Fixture, DecodingTable) {
    struct Case {
        const char* args;
        bool ok;
        const char* expect;  // the whole failure string, or a fragment of the success reply
    } cases[] = {
        {R"({"id":"a"})", true, R"("has_input":false)"},
        {R"({"id":"a","input":null,"onlyActive":null})", true, R"("has_input":false)"},
        {R"({"id":"a","extra":{"x":1}})", true, R"("id":"a")"},
        {R"({})", false, "invalid args `id` for command `echo`: command echo missing required key id"},
        {R"({"id":null})", false, "invalid args `id` for command `echo`: invalid type: null, expected a string"},
        {R"({"id":5})", false, "invalid args `id` for command `echo`: invalid type: integer `5`, expected a string"},
        {R"({"id":"a","onlyActive":"yes"})", false,
         "invalid args `onlyActive` for command `echo`: invalid type: string \"yes\", expected a boolean"},
        {R"({"id":"a","input":{"note":"x","lines":[]}})", false,
         "invalid args `input` for command `echo`: missing field `name`"},
        {R"({"id":"a","input":{"name":1,"lines":[]}})", false,
         "invalid args `input` for command `echo`: invalid type: integer `1`, expected a string"},
        {R"({"id":"a","input":"x"})", false,
         "invalid args `input` for command `echo`: invalid type: string \"x\", expected struct Outer"},
        {R"({"id":"a","input":{"name":"n","lines":[{"code":"c","qty":1.5}]}})", false,
         "invalid args `input` for command `echo`: invalid type: floating point `1.5`, expected i64"},
        {R"({"id":"a","input":{"name":"n","lines":[["c"]]}})", false,
         "invalid args `input` for command `echo`: invalid length 1, expected struct Inner with 2 elements"},
        // Records as positional arrays; defaulted and optional fields; unknown keys ignored.
        {R"({"id":"a","input":["n",null,false,[["c",3]]]})", true, R"("flag":false,"lines":1)"},
        {R"({"id":"a","input":{"name":"n","lines":[],"zzz":1}})", true, R"("note":null,"flag":true,"lines":0)"},
        {R"({"id":"a","input":{"name":"n","flag":null,"lines":[]}})", true, R"("flag":true)"},
    };
    // A success is checked by finding the fragment in the reply dump. A failure must be a plain
    // string equal to the whole expected message.
    for (const auto& c : cases) {
        Reply r = call("echo", c.args);
        EXPECT_EQ(r.ok, c.ok) << c.args << " -> " << r.value.dump();
        if (c.ok) {
            EXPECT_NE(r.value.dump().find(c.expect), std::string::npos) << c.args << " -> " << r.value.dump();
        } else {
            ASSERT_TRUE(r.value.is_string()) << c.args;
            EXPECT_EQ(r.value.get<std::string>(), c.expect) << c.args;
        }
    }
}

// Control characters in text: Validation naming the innermost field or key;
// a note keeps tab and line breaks, other text refuses them.
TEST_F(Fixture, TextWithControlCharactersIsRefusedNamingItsField) {
    // Builds the expected error object: kind Validation and a message naming the innermost field
    // that holds the control character.
    auto refused = [](const char* field) {
        return Json{{"kind", "Validation"}, {"message", "validation: " + std::string(field) + " contains a control character"}};
    };
    struct Case {
        Json args;
        Json error;  // null: accepted
    } cases[] = {
        {{{"id", std::string("a\0b", 3)}}, refused("id")},
        {{{"id", "a\x01"}}, refused("id")},
        {{{"id", "a\x1f"}}, refused("id")},
        {{{"id", "a\tb"}}, refused("id")},
        {{{"id", "a\nb"}}, refused("id")},
        {{{"id", std::string(" a\t\r\n", 5)}}, nullptr},  // at the ends: whitespace, trimmed where the field is
        {{{"id", std::string("a\0", 2)}}, refused("id")},
        {{{"id", "a\x7f\u00e9\u20b9"}}, nullptr},  // DEL and ordinary Unicode are text
        {{{"id", "a"}, {"input", {{"name", std::string("Dolo\0 650", 9)}, {"lines", Json::array()}}}}, refused("name")},
        {{{"id", "a"}, {"input", {{"name", "n"}, {"note", "two\r\nlines\tand a tab"}, {"lines", Json::array()}}}},
         nullptr},
        {{{"id", "a"}, {"input", {{"name", "n"}, {"note", std::string("nul\0", 4)}, {"lines", Json::array()}}}},
         refused("note")},
        {{{"id", "a"}, {"input", {{"name", "n"}, {"lines", {{{"code", "c\x02"}}}}}}}, refused("code")},
        {{{"id", "a"}, {"input", Json::array({"n\x03", nullptr, true, Json::array()})}}, refused("name")},
        // Keys that are not fields are ignored, whatever they hold.
        {{{"id", "a"}, {"zz", std::string("\0", 1)}}, nullptr},
    };
    for (const auto& c : cases) {
        Reply r = dispatch_with(table, ctx, "echo", c.args);
        // A null error means the call must succeed.
        if (c.error.is_null()) EXPECT_TRUE(r.ok) << c.args.dump() << " -> " << r.value.dump();
        else EXPECT_EQ(r.value, c.error) << c.args.dump();
    }
}

TEST_F(Fixture, ArgumentsAreDecodedInOrderAndStopAtTheFirstFailure) {
    // input and onlyActive are invalid too, yet the error names id. So keys are decoded in
    // registration order, and decoding stops at the first failure.
    Reply r = call("echo", R"({"input":5,"onlyActive":"x"})");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.value, "invalid args `id` for command `echo`: command echo missing required key id");
}

TEST_F(Fixture, ReplyShapes) {
    Reply none = call("nothing", "{}");
    EXPECT_TRUE(none.ok);
    // A handler returning Result<void> replies ok with a null value.
    EXPECT_TRUE(none.value.is_null());

    Reply bad = call("fails", "{}");
    EXPECT_FALSE(bad.ok);
    // An AppError reply dumps with kind before message.
    EXPECT_EQ(bad.value.dump(), R"({"kind":"Validation","message":"validation: Store name is required"})");

    // Command lookup is exact: a different case, a trailing space or an empty name all give the
    // plain "not found" string.
    for (const char* name : {"missing", "Echo", "ECHO", "echo ", ""}) {
        Reply r = call(name, "{}");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, "Command " + std::string(name) + " not found");
    }
}

TEST(AppErrorTest, KindsPrefixesAndWireShape) {
    struct Case {
        AppError e;
        const char* kind;
        const char* message;
    } cases[] = {
        {db_error("database is locked"), "Db", "database error: database is locked"},
        {migration_error("boom"), "Migration", "migration error: boom"},
        {io_error("No such file"), "Io", "io error: No such file"},
        {serde_error("bad json"), "Serde", "serialization error: bad json"},
        {validation("GSTIN must be exactly 15 characters"), "Validation",
         "validation: GSTIN must be exactly 15 characters"},
        {not_found("product not found"), "NotFound", "not found: product not found"},
        {internal("x"), "Internal", "internal: x"},
    };
    for (const auto& c : cases) {
        // Each error kind serializes to exactly two keys, kind first. format_app_error gives the
        // same prefixed message as the serialized form.
        Json j = serialize_app_error(c.e);
        EXPECT_EQ(j.size(), 2u);
        EXPECT_EQ(j.begin().key(), "kind");
        EXPECT_EQ(j["kind"], c.kind);
        EXPECT_EQ(j["message"], c.message);
        EXPECT_EQ(format_app_error(c.e), c.message);
    }
}

}  // namespace
}  // namespace tamro

// Request text is parsed keeping a repeated key (so decoding can refuse it);
// everything else comes out as the plain parser gives it.
TEST(RequestJson, KeepsRepeatedKeysAndOtherwiseMatchesThePlainParser) {
    // For these texts, parse_request_json must dump the same as Json::parse. The last one is the
    // largest unsigned 64-bit integer.
    const char* ordinary[] = {
        R"({"a": 1, "b": [true, null, 2.5, -3, "x"], "c": {"d": {}, "e": []}})",
        R"([1, {"z": 1, "a": 2}])",
        R"("text")",
        "18446744073709551615",
    };
    for (const char* text : ordinary) {
        tamro::Json got;
        ASSERT_TRUE(tamro::parse_request_json(text, got)) << text;
        EXPECT_EQ(got.dump(), tamro::Json::parse(text).dump()) << text;
    }
    tamro::Json got;
    // Both copies of a repeated key are kept in their original order, at the top level and nested,
    // and key_count reports two of each.
    ASSERT_TRUE(tamro::parse_request_json(R"({"a": 1, "n": {"k": [1], "k": {"x": 2}}, "a": 3})", got));
    EXPECT_EQ(got.dump(), R"({"a":1,"n":{"k":[1],"k":{"x":2}},"a":3})");
    EXPECT_EQ(tamro::key_count(got, "a"), 2u);
    EXPECT_EQ(tamro::key_count(got["n"], "k"), 2u);
    EXPECT_EQ(tamro::key_count(got, "zz"), 0u);
    // Empty text, an unclosed object, a missing colon, a trailing comma and trailing text each
    // make the parse return false and fill why.
    for (const char* bad : {"", "{", R"({"a" 1})", "[1,]", "{} x"}) {
        std::string why;
        EXPECT_FALSE(tamro::parse_request_json(bad, got, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}
