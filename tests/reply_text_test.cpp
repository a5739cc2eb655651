// Replies written as JSON text: the writer gives the bytes a JSON tree's
// text would, and a reply written that way reaches every transport as the
// same bytes.
#include <gtest/gtest.h>

#include <random>

#include "bill_fixture.h"
#include "shell/envelope.h"
#include "shell/http.h"
#include "shell_process.h"
#include "util/json_writer.h"

namespace tamro::testing {
namespace {

// Writes `j` through the writer's own calls (never its tree fallback).
void write_tree(JsonWriter& w, const Json& j) {
    switch (j.type()) {
        case Json::value_t::object:
            w.begin_object();
            for (auto it = j.begin(); it != j.end(); ++it) {
                w.key(it.key());
                write_tree(w, it.value());
            }
            w.end_object();
            break;
        case Json::value_t::array:
            w.begin_array();
            for (const Json& v : j) write_tree(w, v);
            w.end_array();
            break;
        case Json::value_t::string: w.string(j.get_ref<const std::string&>()); break;
        case Json::value_t::number_integer: w.number(j.get<int64_t>()); break;
        case Json::value_t::boolean: w.boolean(j.get<bool>()); break;
        case Json::value_t::null: w.null(); break;
        default: w.value(j);
    }
}

std::string written(const Json& j) {
    std::string out;
    JsonWriter w(out);
    write_tree(w, j);
    return out;
}

std::string literal_of(std::string_view s) {
    std::string out;
    append_json_string(out, s);
    return out;
}

TEST(JsonWriter, WritesTheBytesOfTheTreesText) {
    using namespace std::string_literals;
    const Json cases[] = {
        Json::object(),
        Json::array(),
        Json{{"rows", Json::array()}, {"totals", Json::object()}},
        Json{{"a", Json::array({Json::array(), Json::object(), nullptr, true, false})}, {"b", {{"c", {{"d", 1}}}}}},
        Json::array({0, -1, 7, INT64_MAX, INT64_MIN, 1.5, -0.25, 1e300}),
        Json{{"qty_base", 250}, {"ptr", "2.5000"}, {"mrp", "35.00"}, {"value_at_mrp", "87.50"}, {"manufacturer", nullptr}},
        // Keys and texts alike: quotes, backslashes, every short escape, other
        // control characters as \u00XX, DEL and '/' left as they are.
        Json{{"say \"hi\"\\\n", "tab\there\b\f\r\n"s + '\0' + "\x01\x1f\x7f/"}},
        Json{{"names", {"Paracetamol 500", "Crocin™ Advance", "डोलो 650", "🙂 emoji", "é", "\xEF\xBF\xBD"}}},
    };
    for (const Json& j : cases) EXPECT_EQ(written(j), json_text(j)) << json_text(j);
}

// Invalid UTF-8 as the tree's text replaces it: one U+FFFD for each byte
// that cannot start a sequence and one for each broken beginning, the byte
// that broke it read again.
TEST(JsonWriter, ReplacesInvalidUtf8AsTheTreesTextDoes) {
    const char* const cases[] = {
        "\x80",         "\xBF",         "\xC0\xAF",         "\xC1\xBF",     "\xC3",          "\xC3(",
        "a\xC3",        "\xE0\x80\x80", "\xE0\xA0",         "\xE2\x82",     "\xE2\x82\x41", "\xED\xA0\x80",
        "\xED\x9F\xBF", "\xF0\x8F\xBF", "\xF0\x9F\x99\x82", "\xF0\x9F\x99", "\xF4\x90\x80\x80", "\xF5\x80",
        "\xFE\xFF",     "\xC3\xC3\xA9", "\xE2\x22",         "\xF0\x9F\x0A", "ok\xFFok\xC3\xA9",
    };
    for (const char* c : cases) EXPECT_EQ(literal_of(c), json_text(Json(std::string(c)))) << json_text(Json(c));

    // Every string of one and two bytes, then random ones of bytes likely to
    // make or break sequences.
    for (int a = 0; a < 256; ++a) {
        for (int b = -1; b < 256; ++b) {
            std::string s(1, static_cast<char>(a));
            if (b >= 0) s += static_cast<char>(b);
            ASSERT_EQ(literal_of(s), json_text(Json(s))) << a << " " << b;
        }
    }
    const unsigned char pool[] = {'a', '"', '\\', 0x01, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2,
                                  0xdf, 0xe0, 0xe1, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xff};
    std::mt19937 rng(18);
    for (int i = 0; i < 100000; ++i) {
        std::string s(2 + rng() % 7, ' ');
        for (char& ch : s) ch = static_cast<char>(pool[rng() % sizeof pool]);
        ASSERT_EQ(literal_of(s), json_text(Json(s))) << json_text(Json(s));
    }
    // Longer texts, mostly plain (read eight bytes at a time), with a byte
    // at or next to an edge of what is copied as it is at any place.
    const unsigned char edges[] = {0x00, 0x1f, 0x20, 0x21, '"', 0x23, 0x5b, '\\', 0x5d, 0x7e, 0x7f, 0x80, 0xc3, 0xa9, 0xff};
    for (int i = 0; i < 100000; ++i) {
        std::string s(8 + rng() % 33, ' ');
        for (char& ch : s) ch = static_cast<char>(rng() % 6 ? 'a' + rng() % 26 : edges[rng() % sizeof edges]);
        ASSERT_EQ(literal_of(s), json_text(Json(s))) << json_text(Json(s));
    }
}

// The stock valuation is written as text. It is the text its value's tree
// would give, names of every kind included, and the window's envelope, the
// one-shot and stream `tamro call` and `tamro serve` carry it byte for byte.
struct ValuationText : BillStore {};

TEST_F(ValuationText, ReachesEveryTransportAsTheSameBytes) {
    const std::string names[] = {"Crocin \"Advance\" 500\\650", "डोलो 650 é™", "Zinc\x01\tplus\x7f",
                                 "Broken \xC3( and \xF0\x9F\x99", "🙂 Calm"};
    for (const std::string& name : names) {
        const std::string n = std::to_string(&name - names);
        std::string id = product("P" + n, 10);
        stock(id, "B" + n, 2, "35.00");
        ASSERT_TRUE(db::execute(conn(), "UPDATE products SET name = ?1 WHERE id = ?2", name, id).ok());
    }
    exec("UPDATE products SET manufacturer = 'Cipla' WHERE name LIKE 'Zinc%'");

    Reply r = call("report_stock_valuation", Json::object());
    ASSERT_TRUE(r.ok) << reply_text(r);
    ASSERT_TRUE(r.text.has_value());
    const std::string text = *r.text;
    const Json value = reply_json(r);
    EXPECT_EQ(json_text(value), text);
    ASSERT_EQ(value.at("rows").size(), std::size(names));
    for (const std::string& name : names) {
        // The name as the tree's text writes the stored bytes.
        EXPECT_NE(text.find("\"product_name\":" + json_text(Json(name)) + ","), std::string::npos)
            << json_text(Json(name));
    }
    EXPECT_EQ(json_text(value.at("totals")), R"({"batch_count":5,"total_qty_base":100,"value_at_cost":"500",)"
                                             R"("value_at_mrp":"350"})");

    const std::string envelope = "{\"ok\":true,\"value\":" + text + "}";
    EXPECT_EQ(reply_envelope(r), envelope);
    Reply handed = r;
    EXPECT_EQ(reply_envelope(std::move(handed)), envelope);

    const std::map<std::string, std::string> env = {{"TAMRO_DATA_DIR", data_dir()}, {"TAMRO_LOG", "warn"}};
    Outcome one = run_tamro({"call", "report_stock_valuation"}, env);
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(one.out, text + "\n");
    Outcome stream = run_tamro({"call"}, env, "{\"cmd\": \"report_stock_valuation\"}\n");
    EXPECT_EQ(stream.exit_code, 0) << stream.err;
    EXPECT_EQ(stream.out, envelope + "\n");

    Server server;
    ASSERT_TRUE(server.start(data_dir())) << server.url;
    httplib::Client client("127.0.0.1", server.port);
    client.set_read_timeout(60, 0);
    auto res = client.Post("/api/invoke/report_stock_valuation", {{"X-Tamro-Token", server.token}}, "{}",
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, envelope);
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace tamro::testing
