// Discount schemes: the checks, the list order, and the suggestion for a
// product on a date.
#include "masters_fixture.h"

namespace tamro {
namespace {

// Adds one product to the master-data fixture. Its manufacturer is stored padded and upper-cased,
// so the scheme tests check that matching is forgiving when they name the maker as "Sun Pharma" or
// "sun pharma".
struct SchemeStore : testing::MasterStore {
    std::string product;

    void SetUp() override {
        MasterStore::SetUp();
        product = add_product("Dolo 650", " SUN PHARMA ");
    }

    std::string add_product(const std::string& name, const std::string& manufacturer) {
        std::string id = new_id();
        std::string now = now_timestamp();
        // Written straight into the products table rather than through a command, with a fresh id,
        // one timestamp for both created_at and updated_at, and a fixed hsn_code.
        exec("INSERT INTO products (id, branch_id, name, manufacturer, hsn_code, created_at, updated_at) VALUES ('" +
             id + "', '" + branch_id + "', '" + name + "', '" + manufacturer + "', '3004', '" + now + "', '" + now +
             "')");
        return id;
    }

    // The keys in extra are merged over the three required ones, so a case can add product_id,
    // manufacturer, dates or is_active. The default Json is null rather than an object, so it adds
    // nothing.
    Json scheme(const std::string& name, const std::string& type, const std::string& pct, Json extra = {}) {
        Json in = {{"name", name}, {"scheme_type", type}, {"discount_pct", pct}};
        if (extra.is_object()) in.update(extra);
        return ok("create_scheme", {{"input", in}});
    }

    // "name/specificity" of each suggestion, in reply order.
    std::vector<std::string> suggest(const std::string& product_id, const Json& on_date) {
        std::vector<std::string> out;
        Json args = {{"productId", product_id}};
        // A null date sends no onDate key at all. A blank string is sent, and the cases below
        // expect it to act like no date.
        if (!on_date.is_null()) args["onDate"] = on_date;
        for (const Json& s : ok("suggest_schemes_for_product", args))
            out.push_back(s["scheme_name"].get<std::string>() + "/" + std::to_string(s["specificity"].get<int>()));
        return out;
    }
};

TEST_F(SchemeStore, SchemeInputIsCheckedInOrder) {
    // Each case changes this accepted input in one or two fields, so each message comes from the
    // changed field.
    const Json all = {{"name", "Summer"}, {"scheme_type", "flat_pct_all"}, {"discount_pct", "10"}};
    auto with = [&](Json changes) {
        Json in = all;
        in.update(changes);
        return in;
    };
    struct Case {
        Json input;
        const char* message;  // nullptr = accepted
    } cases[] = {
        {with({{"name", "  "}, {"scheme_type", "bogus"}}), "validation: Scheme name is required"},
        {with({{"scheme_type", "flat_pct_all "}}),
         "validation: Scheme type must be one of [\"flat_pct_product\", \"flat_pct_manufacturer\", \"flat_pct_all\"]"},
        {with({{"scheme_type", "FLAT_PCT_ALL"}}),
         "validation: Scheme type must be one of [\"flat_pct_product\", \"flat_pct_manufacturer\", \"flat_pct_all\"]"},
        {with({{"discount_pct", "ten"}}), "validation: Discount % must be a number"},
        {with({{"discount_pct", "100.01"}}), "validation: Discount % must be 0–100"},
        {with({{"discount_pct", "-1"}}), "validation: Discount % must be 0–100"},
        {with({{"scheme_type", "flat_pct_product"}, {"product_id", " "}}),
         "validation: Product is required for product-targeted schemes"},
        {with({{"scheme_type", "flat_pct_manufacturer"}}),
         "validation: Manufacturer is required for manufacturer-targeted schemes"},
        {with({{"valid_from", "2024-05-01"}, {"valid_to", "2024-04-30"}}), "validation: valid_from must be ≤ valid_to"},
        {with({{"discount_pct", " 100 "}, {"valid_from", "2024-04-01"}, {"valid_to", "2024-04-01"}}), nullptr},
        {with({{"valid_to", "2024-04-30"}, {"product_id", product}}), nullptr},
    };
    // Counts the accepted cases, so the row count below shows that every refused input wrote
    // nothing.
    int accepted = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        if (c.message) EXPECT_EQ(fail("create_scheme", {{"input", c.input}}), c.message);
        else ok("create_scheme", {{"input", c.input}}), ++accepted;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM schemes"), accepted);
    // The padded " 100 " is stored trimmed as 100, next to the other accepted row's 10.
    EXPECT_EQ(text("SELECT group_concat(discount_pct) FROM schemes"), "100,10");
}

TEST_F(SchemeStore, SchemesListActiveFirstAndUpdatesReplaceTheRecord) {
    // Blank notes are read as absent: the reply gives null for them, and product_name comes from
    // the products table.
    Json p = scheme("beta", "flat_pct_product", "5", {{"product_id", product}, {"notes", "  "}});
    EXPECT_EQ(p["product_name"], "Dolo 650");
    EXPECT_EQ(p["is_active"], true);
    EXPECT_TRUE(p["notes"].is_null());
    Json paused = scheme("Alpha", "flat_pct_all", "3", {{"is_active", false}});
    scheme("Gamma", "flat_pct_manufacturer", "7", {{"manufacturer", "Sun Pharma"}});

    auto names = [&](const Json& args) {
        std::vector<std::string> out;
        for (const Json& s : ok("list_schemes", args)) out.push_back(s["name"]);
        return out;
    };
    using V = std::vector<std::string>;
    // Active schemes come before paused ones. Within a group, names sort ignoring case: beta
    // precedes Gamma even though 'G' sorts before 'b' by byte, and paused Alpha comes last.
    EXPECT_EQ(names(Json::object()), (V{"beta", "Gamma", "Alpha"}));
    EXPECT_EQ(names({{"onlyActive", true}}), (V{"beta", "Gamma"}));

    // Leaving out is_active sets the scheme active again.
    Json resumed = ok("update_scheme", {{"id", paused["id"]},
                                        {"input", {{"name", "Alpha"}, {"scheme_type", "flat_pct_all"},
                                                   {"discount_pct", "4"}}}});
    EXPECT_EQ(resumed["is_active"], true);
    EXPECT_EQ(resumed["discount_pct"], "4");
    // After one update the stored row's version is 2.
    EXPECT_EQ(count("SELECT version FROM schemes WHERE id = '" + paused["id"].get<std::string>() + "'"), 2);
    // Now active, Alpha sorts first by name among the active schemes.
    EXPECT_EQ(names({{"onlyActive", true}}), (V{"Alpha", "beta", "Gamma"}));

    // A retired product still lends its name.
    exec("UPDATE products SET deleted_at = '2024-01-01T00:00:00.000Z'");
    // The name is still found after the product is soft-deleted through deleted_at, so the lookup
    // does not skip deleted products.
    EXPECT_EQ(ok("get_scheme", {{"id", p["id"]}})["product_name"], "Dolo 650");

    ok("delete_scheme", {{"id", p["id"]}});
    EXPECT_TRUE(ok("get_scheme", {{"id", p["id"]}}).is_null());
    // Once deleted, get returns null and a second delete reports not found.
    EXPECT_EQ(fail("delete_scheme", {{"id", p["id"]}}),
              "not found: Scheme " + p["id"].get<std::string>() + " not found");
}

// Specificity is 3 for a product scheme, 2 for a manufacturer scheme and 1 for a store-wide one.
// Replies sort by it, highest first.
TEST_F(SchemeStore, SuggestionsFitTheProductAndDateMostSpecificFirst) {
    scheme("Store-wide A", "flat_pct_all", "10");
    // The lower-case maker name still matches the product's " SUN PHARMA ", so manufacturer
    // matching trims and ignores case.
    scheme("Maker", "flat_pct_manufacturer", "2", {{"manufacturer", "sun pharma"}});
    scheme("Store-wide B", "flat_pct_all", "1");
    scheme("Exact", "flat_pct_product", "5", {{"product_id", product}});
    // None of Zero (0%), Paused (inactive), Retired (deleted) or Other maker (a different
    // manufacturer) appears in any expected list below.
    scheme("Zero", "flat_pct_all", "0");
    scheme("Paused", "flat_pct_all", "9", {{"is_active", false}});
    Json gone = scheme("Retired", "flat_pct_all", "9");
    ok("delete_scheme", {{"id", gone["id"]}});
    scheme("April", "flat_pct_all", "4", {{"valid_from", "2024-04-01"}, {"valid_to", "2024-04-30"}});
    scheme("Other maker", "flat_pct_manufacturer", "6", {{"manufacturer", "Cipla"}});

    using V = std::vector<std::string>;
    // Within specificity 1 the order is neither by discount nor by name: April (4%) follows
    // Store-wide B (1%) in the dated cases.
    const V always = {"Exact/3", "Maker/2", "Store-wide A/1", "Store-wide B/1"};
    struct Case {
        Json on_date;
        V expected;
    } cases[] = {
        {"2024-03-31", always},
        {"2024-04-01", {"Exact/3", "Maker/2", "Store-wide A/1", "Store-wide B/1", "April/1"}},
        {" 2024-04-30 ", {"Exact/3", "Maker/2", "Store-wide A/1", "Store-wide B/1", "April/1"}},
        {"2024-05-01", always},
        {"   ", always},
        {nullptr, always},
    };
    // April's range includes both of its ends, 2024-04-01 and 2024-04-30, and the padded end date
    // is trimmed. The days just outside it, a blank date and no date all leave April out.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on_date.dump());
        EXPECT_EQ(suggest(product, c.on_date), c.expected);
    }
    // These fail in turn on a month of 13, a different layout, a day that does not exist (30
    // February) and digits without zero padding.
    for (const char* bad : {"2024-13-01", "01/04/2024", "2024-02-30", "2024-4-1"})
        EXPECT_EQ(fail("suggest_schemes_for_product", {{"productId", product}, {"onDate", bad}}),
                  "validation: on_date must be YYYY-MM-DD");
    // An unknown product still gets the store-wide schemes.
    EXPECT_EQ(suggest("no-such-product", "2024-03-31"), (V{"Store-wide A/1", "Store-wide B/1"}));

    // The first suggestion carries exactly these five keys. scheme_id is copied from the reply
    // itself, since ids are made fresh on each run.
    Json first = ok("suggest_schemes_for_product", {{"productId", product}, {"onDate", "2024-03-31"}})[0];
    EXPECT_EQ(first, Json({{"scheme_id", first["scheme_id"]},
                           {"scheme_name", "Exact"},
                           {"scheme_type", "flat_pct_product"},
                           {"discount_pct", "5"},
                           {"specificity", 3}}));
}

}  // namespace
}  // namespace tamro
