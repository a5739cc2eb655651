// Products: the checks and the record commands, the scanner lookup, the stock
// filter, and the search index, which must give exactly the rows and counts
// of the plain LIKE statement whatever is searched and whoever wrote.
#include <random>

#include "domain/masters/product_index.h"
#include "domain/masters/products.h"
#include "masters_fixture.h"

namespace tamro {
namespace {

using testing::MasterStore;

// Same builder as the refill tests: the four required fields, with each key of extra copied over
// them.
Json product(const std::string& name, Json extra = Json::object()) {
    Json in = {{"name", name}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) in[it.key()] = it.value();
    return in;
}

// Keeps the rows' order, so comparing these lists also checks the sort order.
std::vector<std::string> names_of(const Json& rows) {
    std::vector<std::string> out;
    for (const Json& r : rows) out.push_back(r["name"]);
    return out;
}

TEST_F(MasterStore, ProductChecksComeInOrder) {
    struct Case {
        Json input;
        const char* message;
    } cases[] = {
        {product("", {{"hsn_code", ""}}), "Product name is required"},
        {product("P", {{"hsn_code", " "}}), "HSN code is required"},
        {product("P", {{"gst_rate", ""}}), "GST rate must be a number (e.g., 5, 12, 18)"},
        {product("P", {{"gst_rate", "5%"}}), "GST rate must be a number (e.g., 5, 12, 18)"},
        {product("P", {{"gst_rate", "-1"}}), "GST rate must be between 0 and 28"},
        {product("P", {{"gst_rate", "28.01"}}), "GST rate must be between 0 and 28"},
        {product("P", {{"schedule", "h1"}}), "Schedule must be one of [\"H\", \"H1\", \"X\", \"G\", \"OTC\"]"},
        {product("P", {{"base_unit", "  "}}), "Base unit is required"},
        {product("P", {{"conv_pack_to_base", 0}}), "Pack-to-base conversion must be ≥ 1"},
        {product("P", {{"conv_box_to_base", -2}}), "Box-to-base conversion must be ≥ 1"},
        {product("P", {{"reorder_level_base", -1}}), "Reorder level cannot be negative"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.dump());
        // Each case breaks one field, except the first, which breaks both name and HSN code and
        // must report the name; this shows the checks run in a fixed order and stop at the first
        // failure.
        EXPECT_EQ(fail("create_product", {{"input", c.input}}), std::string("validation: ") + c.message);
    }
    // None of the refused inputs left a row behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
    // An input without gst_rate fails while being decoded, before validation runs, and the message
    // says so with a "decode:" prefix.
    EXPECT_EQ(fail("create_product", {{"input", {{"name", "P"}, {"hsn_code", "1"}, {"base_unit", "tab"}}}}),
              "decode: invalid args `input` for command `create_product`: missing field `gst_rate`");

    // Stored forms: trimmed, blanks as NULL, rates as typed, defaults.
    Json p = ok("create_product", {{"input", product(" Dolo 650 ", {{"gst_rate", " 12.50 "},
                                                                     {"schedule", "  "},
                                                                     {"generic_name", " "},
                                                                     {"is_narcotic", true}})}});
    EXPECT_EQ(p["name"], "Dolo 650");
    EXPECT_EQ(p["gst_rate"], "12.50");
    EXPECT_TRUE(p["schedule"].is_null());
    EXPECT_TRUE(p["generic_name"].is_null());
    EXPECT_EQ(p["conv_pack_to_base"], 1);
    EXPECT_EQ(p["reorder_level_base"], 0);
    EXPECT_EQ(p["is_narcotic"], true);
    EXPECT_EQ(p["is_active"], true);
    // The key order of the reply is compared as well: the rack code and label read from the rack
    // come after the stored columns, and the refill fields come last.
    std::vector<std::string> keys;
    for (auto it = p.begin(); it != p.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "branch_id", "name", "generic_name", "manufacturer", "hsn_code",
                                              "gst_rate", "schedule", "is_narcotic", "is_refrigerated", "pack_label",
                                              "base_unit", "pack_unit", "conv_pack_to_base", "box_unit",
                                              "conv_box_to_base", "reorder_level_base", "default_rack_id",
                                              "default_supplier_id", "barcode", "is_active", "notes", "created_at",
                                              "updated_at", "rack_code", "rack_label", "is_chronic", "refill_days"}));
}

TEST_F(MasterStore, ProductLifecycleThroughTheCommands) {
    Json rack = ok("create_rack", {{"input", {{"code", "A1"}, {"label", "Top shelf"}}}});
    Json dolo = ok("create_product", {{"input", product("Dolo 650", {{"generic_name", "Paracetamol (650mg)"},
                                                                    {"manufacturer", "Micro Labs"},
                                                                    {"default_rack_id", rack["id"]},
                                                                    {"barcode", "8901234567890"}})}});
    EXPECT_EQ(dolo["rack_code"], "A1");
    for (const char* n : {"Crocin", "augmentin 625", "Azee 500", "Pan 40"}) ok("create_product", {{"input", product(n)}});

    // Search by part of the name, generic name or maker, by the whole barcode.
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"q", " PARA "}}}})), std::vector<std::string>{"Dolo 650"});
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"q", "micro"}}}})), std::vector<std::string>{"Dolo 650"});
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"q", "8901234567890"}}}})),
              std::vector<std::string>{"Dolo 650"});
    // A barcode is matched whole: an eight-digit prefix of the stored thirteen digits finds
    // nothing, while names are matched by part.
    EXPECT_TRUE(ok("list_products", {{"query", {{"q", "89012345"}}}}).empty());
    // Name order without regard to case, paged.
    EXPECT_EQ(names_of(ok("list_products", Json::object())),
              (std::vector<std::string>{"augmentin 625", "Azee 500", "Crocin", "Dolo 650", "Pan 40"}));
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"limit", 2}, {"offset", 1}}}})),
              (std::vector<std::string>{"Azee 500", "Crocin"}));
    // A limit of 0 and a negative offset still give one row from the start of the list.
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"limit", 0}, {"offset", -5}}}})),
              std::vector<std::string>{"augmentin 625"});
    // The count ignores limit: "a" matches four of the five products, all but Crocin; Dolo 650
    // matches through its generic name and maker.
    EXPECT_EQ(ok("count_products", {{"query", {{"q", "a"}, {"limit", 1}}}}), 4);

    // Update replaces the record and raises the version; a left-out field clears.
    std::string id = dolo["id"];
    // The input names only the name and is_active, so the maker and barcode the product had are
    // cleared rather than kept.
    Json up = ok("update_product", {{"id", id}, {"input", product("Dolo 650 Tablet", {{"is_active", false}})}});
    EXPECT_EQ(up["name"], "Dolo 650 Tablet");
    EXPECT_TRUE(up["manufacturer"].is_null());
    EXPECT_TRUE(up["barcode"].is_null());
    EXPECT_EQ(up["is_active"], false);
    EXPECT_EQ(count("SELECT version FROM products WHERE id = '" + id + "'"), 2);
    // With only_active the retired-from-sale Dolo is left out; without it, inactive products are
    // counted.
    EXPECT_EQ(ok("count_products", {{"query", {{"only_active", true}}}}), 4);
    EXPECT_EQ(ok("count_products", Json::object()), 5);

    // Retire: gone from get and list, version raised again, final.
    EXPECT_TRUE(ok("delete_product", {{"id", id}}).is_null());
    EXPECT_EQ(count("SELECT version FROM products WHERE id = '" + id + "'"), 3);
    EXPECT_TRUE(ok("get_product", {{"id", id}}).is_null());
    EXPECT_EQ(ok("count_products", Json::object()), 4);
    EXPECT_EQ(fail("delete_product", {{"id", id}}), "not found: Product " + id + " not found");
    EXPECT_EQ(fail("update_product", {{"id", id}, {"input", product("X")}}), "not found: Product " + id + " not found");
    // Without an id the command fails in decoding; rfind at position 0 checks that the message
    // begins with that prefix.
    EXPECT_EQ(fail("update_product", {{"input", product("X")}}).rfind("decode: invalid args `id`", 0), 0u);

    // A retired rack leaves the product's rack id but no code.
    Json crocin = ok("list_products", {{"query", {{"q", "crocin"}}}})[0];
    ok("update_product", {{"id", crocin["id"]}, {"input", product("Crocin", {{"default_rack_id", rack["id"]}})}});
    ok("delete_rack", {{"id", rack["id"]}});
    Json again = ok("get_product", {{"id", crocin["id"]}});
    EXPECT_EQ(again["default_rack_id"], rack["id"]);
    EXPECT_TRUE(again["rack_code"].is_null());
}

TEST_F(MasterStore, BarcodesAndTheScannerLookup) {
    Json a = ok("create_product", {{"input", product("A", {{"barcode", " 111 "}})}});
    // The stored barcode is trimmed, so "111" collides with it on create and on update.
    EXPECT_EQ(a["barcode"], "111");
    EXPECT_EQ(fail("create_product", {{"input", product("B", {{"barcode", "111"}})}}),
              "validation: Barcode already in use by another product");
    Json b = ok("create_product", {{"input", product("B")}});
    EXPECT_EQ(fail("update_product", {{"id", b["id"]}, {"input", product("B", {{"barcode", "111"}})}}),
              "validation: Barcode already in use by another product");
    ok("create_product", {{"input", product("C")}});  // two without barcodes never conflict

    // The scanner text is trimmed of spaces and tabs; a blank text or a partial code finds
    // nothing, and an inactive product is not returned.
    EXPECT_EQ(ok("find_product_by_barcode", {{"barcode", " 111\t"}})["id"], a["id"]);
    EXPECT_TRUE(ok("find_product_by_barcode", {{"barcode", "   "}}).is_null());
    EXPECT_TRUE(ok("find_product_by_barcode", {{"barcode", "11"}}).is_null());
    ok("update_product", {{"id", a["id"]}, {"input", product("A", {{"barcode", "111"}, {"is_active", false}})}});
    EXPECT_TRUE(ok("find_product_by_barcode", {{"barcode", "111"}}).is_null());
    ok("delete_product", {{"id", a["id"]}});
    // Once its holder is deleted, the barcode can be given to a new product, and the lookup finds
    // the new one.
    Json again = ok("create_product", {{"input", product("A2", {{"barcode", "111"}})}});
    EXPECT_EQ(ok("find_product_by_barcode", {{"barcode", "111"}})["id"], again["id"]);

    // The lookup reads one index entry and the product's batches by index.
    std::string plan;
    // The plan for the lookup statement is checked: column 3 of SQLite's EXPLAIN QUERY PLAN output
    // is the detail text. The barcode must be found through uq_products_barcode, and the stock sum
    // used to pick the best-stocked match must read batches and ledger rows without a full scan.
    auto s = db::query(conn(),
                       "EXPLAIN QUERY PLAN " + std::string(kProductSelect) +
                           " WHERE p.branch_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1 AND p.barcode = ?2 "
                           "ORDER BY (SELECT COALESCE(SUM(sl.qty_delta), 0) FROM batches b JOIN stock_ledger sl ON "
                           "sl.batch_id = b.id WHERE b.product_id = p.id AND b.deleted_at IS NULL) DESC, p.id LIMIT 1",
                       branch_id, "111");
    ASSERT_TRUE(s.ok());
    while (*s->step()) plan += s->text(3) + "\n";
    EXPECT_NE(plan.find("uq_products_barcode"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN b"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN sl"), std::string::npos) << plan;
}

TEST_F(MasterStore, StockFilterKeepsProductsWithStockInALiveBatch) {
    // Writes a batch row and one OPENING ledger row for it straight into the tables; retired sets
    // deleted_at on the batch.
    auto batch = [&](const Json& p, const std::string& no, int64_t qty, bool retired = false) {
        std::string id = new_id(), now = now_timestamp(), pid = p["id"];
        exec("INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, gst_rate, created_at, "
             "updated_at, deleted_at) VALUES ('" + id + "', '" + branch_id + "', '" + pid + "', '" + no +
             "', '2030-01-01', '10', '12', '" + now + "', '" + now + "', " + (retired ? "'" + now + "'" : "NULL") +
             ")");
        exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, qty_delta, at, created_at) "
             "VALUES ('" + new_id() + "', '" + branch_id + "', '" + pid + "', '" + id + "', 'OPENING', " +
             std::to_string(qty) + ", '" + now + "', '" + now + "')");
    };
    Json stocked = ok("create_product", {{"input", product("Stocked")}});
    Json empty = ok("create_product", {{"input", product("Empty")}});
    Json retired = ok("create_product", {{"input", product("Retired batch")}});
    ok("create_product", {{"input", product("No batch")}});
    // Only Stocked has a live batch holding stock: Empty's only batch holds 0, Retired batch's
    // stock sits in a retired batch, and No batch has none.
    batch(stocked, "S1", 0);
    batch(stocked, "S2", 5);
    batch(empty, "E1", 0);
    batch(retired, "R1", 7, true);

    Json q = {{"query", {{"only_with_stock", true}}}};
    EXPECT_EQ(names_of(ok("list_products", q)), std::vector<std::string>{"Stocked"});
    EXPECT_EQ(ok("count_products", q), 4);  // the count does not look at stock
    Json qs = {{"query", {{"only_with_stock", true}, {"q", "e"}}}};
    // Adding a search for "e" still leaves only Stocked, though Empty and Retired batch match the
    // text.
    EXPECT_EQ(names_of(ok("list_products", qs)), std::vector<std::string>{"Stocked"});

    // The plain statement of the filter reads batches and the ledger by index.
    std::string plan;
    // The filter's plain statement, tested on its own; both named indexes must appear in the plan
    // and batches must not be scanned.
    auto s = db::query(conn(),
                       "EXPLAIN QUERY PLAN SELECT p.id FROM products p WHERE p.branch_id = ?1 AND EXISTS ( SELECT 1 "
                       "FROM batches b WHERE b.product_id = p.id AND b.deleted_at IS NULL AND (SELECT "
                       "COALESCE(SUM(qty_delta), 0) FROM stock_ledger sl WHERE sl.batch_id = b.id) > 0 )",
                       branch_id);
    ASSERT_TRUE(s.ok());
    while (*s->step()) plan += s->text(3) + "\n";
    EXPECT_NE(plan.find("idx_batches_product_live"), std::string::npos) << plan;
    EXPECT_NE(plan.find("idx_stock_ledger_batch_qty"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN b"), std::string::npos) << plan;
}

// Makers come from products written in several spellings, one of them inactive and one deleted,
// with B's maker rewritten untrimmed; the list has three entries and starts with Abbott.
TEST_F(MasterStore, ManufacturersAndHsnCodes) {
    ok("create_product", {{"input", product("A", {{"manufacturer", "cipla"}})}});
    ok("create_product", {{"input", product("B", {{"manufacturer", " Cipla "}})}});
    ok("create_product", {{"input", product("C", {{"manufacturer", "Abbott"}, {"is_active", false}})}});
    Json d = ok("create_product", {{"input", product("D", {{"manufacturer", "Zydus"}})}});
    ok("delete_product", {{"id", d["id"]}});
    exec("UPDATE products SET manufacturer = ' Cipla' WHERE name = 'B'");  // stored untrimmed by another path
    Json makers = ok("list_manufacturers", Json::object());
    EXPECT_EQ(makers.size(), 3u);
    EXPECT_EQ(makers[0], "Abbott");

    // Collects the code of each row search_hsn returns, in order.
    auto codes = [&](Json args) {
        std::vector<std::string> out;
        for (const Json& h : ok("search_hsn", args)) out.push_back(h["code"]);
        return out;
    };
    // A code prefix finds the codes that begin with it; a blank query returns ten rows; without a
    // query the list starts at 2106; a word in no code, typed in capitals, still finds an entry
    // through its other text.
    EXPECT_EQ(codes({{"query", "3004"}}), (std::vector<std::string>{"3004", "30041010", "30049011"}));
    EXPECT_EQ(codes({{"query", "  "}}).size(), 10u);
    EXPECT_EQ(codes(Json::object()).front(), "2106");
    EXPECT_EQ(codes({{"query", "INSULIN"}}), std::vector<std::string>{"30041010"});
    Json row = ok("search_hsn", {{"query", "3401"}})[0];
    // The whole row is compared as text, so the field order and the rate held as a string are both
    // fixed.
    EXPECT_EQ(row.dump(), R"({"code":"3401","description":"Soap, organic surface-active products","default_gst_rate":"18"})");
}

// ---- the search index against the plain statement ------------------------------------

struct SearchStore : MasterStore {
    // The list and count through the commands (the index) and through the
    // plain LIKE statement, compared row for row.
    void expect_same(const Json& query) {
        // The same query goes to the commands and, decoded and normalized into the same filter, to
        // the plain statements. The ids are compared in order and the counts must match; decoding
        // has to succeed or the comparison is meaningless.
        SCOPED_TRACE(query.dump());
        Json args = {{"query", query}};
        Json listed = ok("list_products", args);
        Json counted = ok("count_products", args);
        ProductListQuery q;
        ASSERT_FALSE(Decoder<ProductListQuery>::decode(query, q).has_value());
        ProductFilter f = normalize_product_query(q);
        auto plain = query_products_plain(conn(), branch_id, f);
        auto plain_count = count_products_plain(conn(), branch_id, f);
        ASSERT_TRUE(plain.ok() && plain_count.ok());
        std::vector<std::string> a, b;
        for (const Json& r : listed) a.push_back(r["id"]);
        for (const Product& p : *plain) b.push_back(p.id);
        EXPECT_EQ(a, b);
        EXPECT_EQ(counted.get<int64_t>(), *plain_count);
    }

    // The arguments are SQL expressions pasted in unquoted, so callers can store char(0), raw
    // bytes or untrimmed text that the product commands would never write; unnamed columns take
    // the table's defaults.
    void add_raw(const std::string& name_sql, const std::string& generic_sql = "NULL",
                 const std::string& maker_sql = "NULL") {
        std::string now = now_timestamp();
        exec("INSERT INTO products (id, branch_id, name, generic_name, manufacturer, hsn_code, created_at, "
             "updated_at) VALUES ('" + new_id() + "', '" + branch_id + "', " + name_sql + ", " + generic_sql + ", " +
             maker_sql + ", '3004', '" + now + "', '" + now + "')");
    }
};

// Texts chosen to tell the LIKE rules apart: ASCII case, non-ASCII case
// (É/é, Ü/ü, Σ/σ), characters of several bytes, wildcards stored in texts,
// equal names (the tie-break), NUL and malformed UTF-8 written by SQL.
const std::vector<std::string> kNames = {
    "Paracetamol 500", "PARACETAMOL 650", "paracetamol syrup", "Crocin Advance", "Éclair Café", "éclair café",
    "Ünzip Forte", "ünzip forte", "ΣIGMA", "σigma", "गोली 10", "Vitamin D3 😀", "100% Pure", "A_B Cream", "A-B Cream",
    "a_b cream", "x", "X", "Zinc", "zinc", "Zinc", "ab", "Ab", "_", "%", "50%off", "Dolo", "dolo ", " dolo"};
// Generic names and makers drawn at random for the products below; "Ψ compound" and the raw row's
// "Ψ COMPOUND" differ only in case.
const std::vector<std::string> kGenerics = {"Paracetamol (500mg)", "Ibuprofen (400mg)", "Amoxycillin + Clavulanic Acid",
                                            "Cholecalciferol", "Zinc Sulphate", "Ψ compound"};
const std::vector<std::string> kMakers = {"Cipla Ltd", "Sun Pharma", "Abbott", "Micro Labs", "Zydus Cadila",
                                          "Dr. Reddy's", "Glaxo SmithKline"};

TEST_F(SearchStore, SearchGivesExactlyThePlainStatementsRowsAndCounts) {
    // A fixed seed makes the drawn store the same on every run.
    std::mt19937 rng(7);
    int n = 0;
    for (const std::string& name : kNames) {
        for (int k = 0; k < 3; ++k) {
            Json extra = Json::object();
            // About three in four products get a generic name, four in five a maker, one in three
            // a schedule and one in four is made inactive. One in six gets a barcode "89" plus
            // 1000+n; n differs for every product, so no barcode is refused.
            if (rng() % 4) extra["generic_name"] = kGenerics[rng() % kGenerics.size()];
            if (rng() % 5) extra["manufacturer"] = kMakers[rng() % kMakers.size()];
            if (rng() % 3 == 0) extra["schedule"] = std::string(kProductSchedules[rng() % 5]);
            if (rng() % 4 == 0) extra["is_active"] = false;
            if (rng() % 6 == 0) extra["barcode"] = "89" + std::to_string(1000 + n);
            // Each name is used three times: as it stands, then with " 1" and " 2". The duplicated
            // "Zinc" thus gives equal names at every suffix, and the tie-break decides their
            // order.
            ok("create_product", {{"input", product(name + (k ? " " + std::to_string(k) : ""), extra)}});
            ++n;
        }
    }
    // Another module's writes, outside the product commands.
    add_raw("'Nul' || char(0) || 'Hidden'", "'gen' || char(0) || 'x'");
    add_raw("CAST(X'C3' AS TEXT) || 'bad utf8'", "CAST(X'41C3A9FF' AS TEXT)");
    add_raw("CAST(X'EFBFBF' AS TEXT) || 'nonchar'");
    add_raw("''", "''", "''");
    add_raw("'Zinc'", "'Ψ COMPOUND'", "'cipla ltd'");

    // The queries cover ASCII and non-ASCII case, single characters of several bytes, wildcard
    // characters alone and inside words, padded text, barcode digits, filters by activity and by
    // schedule written in lower case or padded, and pages beyond the end.
    const std::vector<Json> queries = {
        Json::object(), {{"q", "a"}}, {{"q", "A"}}, {{"q", "e"}}, {{"q", "para"}}, {{"q", "PARACETAMOL"}},
        {{"q", "zinc"}}, {{"q", "é"}}, {{"q", "É"}}, {{"q", "ü"}}, {{"q", "σ"}}, {{"q", "Σ"}}, {{"q", "गो"}},
        {{"q", "😀"}}, {{"q", "%"}}, {{"q", "_"}}, {{"q", "__"}}, {{"q", "%%"}}, {{"q", "_%_"}}, {{"q", "a_b"}},
        {{"q", "a%b"}}, {{"q", "A_B"}}, {{"q", "0%"}}, {{"q", "%off"}}, {{"q", "p_r_c"}}, {{"q", "c%l"}},
        {{"q", "dolo"}}, {{"q", " dolo "}}, {{"q", "x"}}, {{"q", "ab"}}, {{"q", "zz"}}, {{"q", "cipla"}},
        {{"q", "ltd"}}, {{"q", "ψ"}}, {{"q", "Ψ"}}, {{"q", "hidden"}}, {{"q", "nul"}}, {{"q", "bad"}},
        {{"q", "\u00e9"}}, {{"q", "\xef\xbf\xbd"}}, {{"q", "nonchar"}},
        {{"q", "8910"}}, {{"q", "891003"}}, {{"q", "a"}, {"only_active", true}},
        {{"q", "a"}, {"schedule", "H"}}, {{"q", "e"}, {"schedule", "OTC"}, {"only_active", true}},
        {{"schedule", "h"}}, {{"schedule", " X "}}, {{"q", "a"}, {"limit", 5}, {"offset", 7}},
        {{"q", "e"}, {"limit", 3}, {"offset", 1000}}, {{"limit", 10}, {"offset", 20}}, {{"q", "%"}, {"limit", 1}},
    };
    for (const Json& q : queries) expect_same(q);
    // built shows the index was used; zero fallbacks means it answered every query itself; served
    // counts at least one list and one count per query.
    ProductSearchStats st = product_search_stats(conn());
    EXPECT_TRUE(st.built);
    EXPECT_EQ(st.fallbacks, 0u);
    EXPECT_GE(st.served, 2 * queries.size());
}

// Four letters and Enter take the first product listed: a name that begins
// with the letters comes before one that has them in its middle.
TEST_F(SearchStore, SearchListsNameStartsFirstThenWordStartsThenTheRest) {
    for (const char* name : {"Becosules Capsule", "Zecos Forte", "ecosprin av 75", "Neo-Ecosa Gel", "Ecosprin 75",
                             "Aspirin (Ecosprin)", "Ecoz Tablet"})
        ok("create_product", {{"input", product(name)}});
    ok("create_product", {{"input", product("Dispirin", {{"generic_name", "Ecosprin generic"}})}});
    // Multivit's barcode equals the search text. It is found by "Ecos" but not by "ECOSPRIN" or
    // the wildcard "e_os", since barcodes only match whole.
    ok("create_product", {{"input", product("Multivit", {{"barcode", "Ecos"}})}});

    struct Case {
        Json query;
        std::vector<std::string> names;
    } cases[] = {
        {{{"q", "Ecos"}},
         {"Ecosprin 75", "ecosprin av 75", "Aspirin (Ecosprin)", "Neo-Ecosa Gel", "Dispirin", "Becosules Capsule",
          "Multivit", "Zecos Forte"}},
        {{{"q", "ECOSPRIN"}}, {"Ecosprin 75", "ecosprin av 75", "Aspirin (Ecosprin)", "Dispirin"}},
        // A page further on runs across the ranks.
        {{{"q", "ecos"}, {"limit", 3}, {"offset", 1}}, {"ecosprin av 75", "Aspirin (Ecosprin)", "Neo-Ecosa Gel"}},
        {{{"q", "75"}}, {"Ecosprin 75", "ecosprin av 75"}},
        {{{"q", "gel"}}, {"Neo-Ecosa Gel"}},
        {{{"q", "e_os"}}, {"Ecosprin 75", "ecosprin av 75", "Aspirin (Ecosprin)", "Neo-Ecosa Gel", "Dispirin",
                           "Becosules Capsule", "Zecos Forte"}},
        // No search: the whole list by name alone.
        {{{"limit", 3}}, {"Aspirin (Ecosprin)", "Becosules Capsule", "Dispirin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.dump());
        EXPECT_EQ(names_of(ok("list_products", {{"query", c.query}})), c.names);
        expect_same(c.query);
    }
    // The plain statement ranks alike when the index cannot answer.
    exec("BEGIN");
    // The transaction is rolled back so the store is left unchanged for the checks that follow.
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"q", "ecos"}, {"limit", 2}}}})),
              (std::vector<std::string>{"Ecosprin 75", "ecosprin av 75"}));
    exec("ROLLBACK");

    // Ranks against "ec%": 0 when the name starts with it, 1 when a space, dot or slash comes
    // before it, and 2 otherwise. A digit or an accented letter before it counts as inside a word,
    // and the empty name, which does not match, also gets 2.
    const LikePattern word = compile_like(like_view("ec") + "%");
    struct Rank {
        const char* name;
        int rank;
    } ranks[] = {{"Ecosprin", 0}, {"Tab.Ecosprin", 1}, {"Tab/ecosprin", 1}, {"B12 Ec", 1},
                 {"Bec", 2},      {"9ec", 2},          {"éec", 2},          {"", 2}};
    for (const Rank& r : ranks) EXPECT_EQ(product_name_rank(like_view(r.name), word), r.rank) << r.name;
}

// When no name begins with the letters, a product whose generic name begins
// with them comes before one that has them further on in its generic name:
// "para" and Enter take a paracetamol, not a combination that holds it.
TEST_F(SearchStore, GenericNamesThatBeginWithTheTextComeBeforeTheRest) {
    // Anaprox has no generic name and matches "para" nowhere, so it never appears in the lists
    // below.
    const std::pair<const char*, const char*> made[] = {
        {"Combiflam", "Ibuprofen + Paracetamol"}, {"Zerodol-P", "Aceclofenac + Paracetamol"},
        {"Dolo 650", "Paracetamol"},               {"Crocin Advance", "PARACETAMOL (500mg)"},
        {"Sumo", "Nimesulide + Paracetamol"},      {"Anaprox", nullptr},
        {"Tab Paramol", "Paracetamol"},            {"Saridon", "Propyphenazone + Paracetamol + Caffeine"},
        {"Calpol Syrup", "paracetamol"}};
    for (const auto& [name, generic] : made) {
        Json extra = Json::object();
        if (generic) extra["generic_name"] = generic;
        ok("create_product", {{"input", product(name, extra)}});
    }
    ok("create_product", {{"input", product("Multivit", {{"manufacturer", "Paras Pharma"}})}});
    struct Case {
        Json query;
        std::vector<std::string> names;
    } cases[] = {
        {{{"q", "para"}},
         {"Tab Paramol", "Calpol Syrup", "Crocin Advance", "Dolo 650", "Combiflam", "Multivit", "Saridon", "Sumo",
          "Zerodol-P"}},
        {{{"q", "para"}, {"limit", 3}}, {"Tab Paramol", "Calpol Syrup", "Crocin Advance"}},
        {{{"q", "PARACETAMOL"}, {"limit", 3}, {"offset", 2}}, {"Dolo 650", "Tab Paramol", "Combiflam"}},
        {{{"q", "p_ra"}}, {"Tab Paramol", "Calpol Syrup", "Crocin Advance", "Dolo 650", "Combiflam", "Multivit",
                           "Saridon", "Sumo", "Zerodol-P"}},
        // Found only inside a generic name: list order.
        {{{"q", "ibu"}}, {"Combiflam"}},
        {{{"q", "caff"}}, {"Saridon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.dump());
        EXPECT_EQ(names_of(ok("list_products", {{"query", c.query}})), c.names);
        expect_same(c.query);
    }
    // Written after the generic names were first read: patched in, never rebuilt.
    const uint64_t builds = product_search_stats(conn()).builds;
    ok("create_product", {{"input", product("Aceclo Plus", {{"generic_name", "Paracetamol + Aceclofenac"}})}});
    Json sumo = ok("list_products", {{"query", {{"q", "sumo"}}}})[0];
    ok("update_product", {{"id", sumo["id"]}, {"input", product("Sumo", {{"generic_name", "paracetamol + nimesulide"}})}});
    // Aceclo Plus and the renamed Sumo now have generic names that begin with "para", so both join
    // the second group in name order.
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"q", "para"}}}})),
              (std::vector<std::string>{"Tab Paramol", "Aceclo Plus", "Calpol Syrup", "Crocin Advance", "Dolo 650",
                                        "Sumo", "Combiflam", "Multivit", "Saridon", "Zerodol-P"}));
    for (const char* q : {"para", "p_ra", "paracetamol +", "%cetamol", "ace"}) expect_same({{"q", q}});
    EXPECT_EQ(product_search_stats(conn()).builds, builds);
    // The plain statement ranks alike when the index cannot answer.
    exec("BEGIN");
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"q", "para"}, {"limit", 4}}}})),
              (std::vector<std::string>{"Tab Paramol", "Aceclo Plus", "Calpol Syrup", "Crocin Advance"}));
    exec("ROLLBACK");

    // Ranks against "para%": 0 for a name start, 1 for a word start in the name, 2 for a generic
    // name that begins with it regardless of case, and 3 for anything else. That includes a
    // generic name holding it later, or none at all, so the rank orders rows but does not filter
    // them.
    const LikePattern para = compile_like(like_view("para") + "%");
    struct Rank {
        const char* name;
        const char* generic;
        int rank;
    } ranks[] = {{"Paracip", "Paracetamol", 0},       {"Tab Paracip", nullptr, 1}, {"Dolo", "Paracetamol", 2},
                 {"Dolo", "PARA", 2},                 {"Combiflam", "Ibuprofen + Paracetamol", 3},
                 {"Anaprox", nullptr, 3},             {"Anaprox", "", 3},         {"Sumo", "xpara", 3}};
    for (const Rank& r : ranks) {
        std::optional<std::string> generic;
        if (r.generic) generic = like_view(r.generic);
        EXPECT_EQ(product_search_rank(like_view(r.name), generic, para), r.rank) << r.name;
    }
}

// The index's ranked pages against the plain statement's: texts found at a
// name's start, at a word start after a space or sign, only inside words, in
// another script, in other case, with signs, wildcards and more than eight
// bytes; pages cut across the ranks; then names written after the word
// starts were first read, and a name that sorts apart from its view.
TEST_F(SearchStore, RankedPagesGiveExactlyThePlainStatementsRows) {
    const std::vector<std::string> names = {
        "Ecosprin 75", "ECOSPRIN AV 150", "Aspirin (Ecosprin)", "Tab.Ecosprin", "Neo-Ecosa Gel", "Becosules Capsule",
        "Paracetamol 500 mg Tablet", "Dolo-650 MG", "Amg Forte", "Omega 3mg", "mg salt", "Calcium+Vit D3 500mg",
        "गोली 10 mg", "दवा गोली", "Crocin/गोली Syrup", "Éclair mg", "éclair café", "Ünzip 1% w/v", "0.1% w/v Drops",
        "x  y double", "A_B Cream", "a-b cream", "Vildagliptin (50mg) Tab", "vildagliptin 50mg", "Vildagli",
        "Vildagli Covildaglip", "Ab(Ecosprin)",
        "Sun Pharma Pharmacare", "pharmaceutical grade", "Paracetamol-Paracetamol", "Zinc", "zinc"};
    int n = 0;
    // Each name is created twice; the counter n varies the maker, the generic name and, for every
    // fifth product, makes it inactive.
    for (const std::string& name : names)
        for (int k = 0; k < 2; ++k, ++n)
            ok("create_product", {{"input", product(name, {{"manufacturer", n % 3 ? "Cipla Ltd" : "Sun Pharma"},
                                                           {"generic_name", n % 4 ? "Ecosprin mg" : "गोली"},
                                                           {"is_active", n % 5 != 0}})}});
    // A name stored with leading spaces, which the commands would have trimmed.
    add_raw("'  spaced mg name'");
    const std::vector<std::string> texts = {
        "ecos", "ECOSPRIN", "mg", "MG", "m", "g", "pharma", "ltd", "गोली", "गो", "ली", "é", "É", "clair", "(ecos", "(",
        "-", "-650", ".ecos", "0.1", "% w/v", "w/v", "y", "a_b", "a-b", "_b", "e%os", "vildagliptin (50", "vildagli",
        "vildaglip", "paracetamol-p", "500", "50", "d3", "x  y", "zinc", "spaced", "nothing"};
    // Every text is compared over four page shapes: a first page, a page cut after two rows, one
    // page large enough for most results, and a page limited to active products.
    auto compare_all = [&] {
        for (const std::string& t : texts)
            for (const Json& page : {Json{{"limit", 4}}, Json{{"limit", 3}, {"offset", 2}}, Json{{"limit", 60}},
                                     Json{{"limit", 5}, {"only_active", true}}}) {
                Json q = page;
                q["q"] = t;
                expect_same(q);
            }
    };
    compare_all();
    const ProductSearchStats read = product_search_stats(conn());
    // More word starts than names are counted, since many names hold several words.
    EXPECT_GT(read.words, names.size());

    // Written after the word starts were read: patched in, never rebuilt.
    ok("create_product", {{"input", product("Mg Booster")}});
    ok("create_product", {{"input", product("Ultra (ecosprin) mg")}});
    Json omega = ok("list_products", {{"query", {{"q", "omega"}, {"limit", 1}}}})[0];
    ok("update_product", {{"id", omega["id"]}, {"input", product("Omega mg3")}});
    // A rename made by raw SQL, outside the commands, must reach the word starts too.
    exec("UPDATE products SET name = 'Gel/गोली' WHERE name = 'Neo-Ecosa Gel'");
    compare_all();
    EXPECT_EQ(product_search_stats(conn()).builds, read.builds);
    EXPECT_GT(product_search_stats(conn()).words, read.words);
    // A name whose stored bytes sort apart from its view.
    add_raw("'Ecos' || char(0) || 'hidden'");
    add_raw("CAST(X'C3' AS TEXT) || ' mg'");
    compare_all();
    EXPECT_EQ(product_search_stats(conn()).fallbacks, 0u);
}

TEST_F(SearchStore, IndexFollowsEveryWriterAndNeverShowsARolledBackRow) {
    for (int i = 0; i < 30; ++i)
        ok("create_product", {{"input", product("Item " + std::to_string(i), {{"manufacturer", "Maker"}})}});
    expect_same({{"q", "item"}});  // builds the index
    uint64_t builds = product_search_stats(conn()).builds;

    // The product commands.
    Json made = ok("create_product", {{"input", product("Zebra syrup")}});
    ok("update_product", {{"id", made["id"]}, {"input", product("Aardvark syrup", {{"schedule", "H"}})}});
    Json gone = ok("list_products", {{"query", {{"q", "Item 1"}, {"limit", 1}}}})[0];
    ok("delete_product", {{"id", gone["id"]}});
    // Another module's statements.
    exec("UPDATE products SET name = 'Renamed elsewhere' WHERE name = 'Item 2'");
    exec("UPDATE products SET is_active = 0 WHERE name = 'Item 3'");
    exec("UPDATE products SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE name = 'Item 4'");
    add_raw("'Inserted elsewhere'");
    for (const Json& q : std::vector<Json>{{{"q", "item"}}, {{"q", "syrup"}}, {{"q", "elsewhere"}},
                                           {{"q", "item"}, {"only_active", true}}, {{"schedule", "H"}}})
        expect_same(q);
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"q", "syrup"}}}})),
              std::vector<std::string>{"Aardvark syrup"});
    EXPECT_EQ(product_search_stats(conn()).builds, builds);  // patched in place, not rebuilt

    // Searched inside an open transaction, the statement answers; after the
    // rollback the row never shows.
    exec("BEGIN");
    add_raw("'Uncommitted syrup'");
    // Inside the open transaction the count includes the uncommitted row, giving 2: Aardvark syrup
    // and Uncommitted syrup.
    EXPECT_EQ(ok("count_products", {{"query", {{"q", "syrup"}}}}), 2);
    exec("ROLLBACK");
    EXPECT_EQ(names_of(ok("list_products", {{"query", {{"q", "syrup"}}}})),
              std::vector<std::string>{"Aardvark syrup"});
    expect_same({{"q", "syrup"}});

    // Many changes at once: rebuilt rather than patched, still exact.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) INSERT INTO products (id, "
         "branch_id, name, hsn_code, created_at, updated_at) SELECT printf('bulk-%05d', i), '" + branch_id +
         "', printf('Bulk %d', i), '3004', '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM n");
    expect_same({{"q", "bulk 1"}, {"limit", 50}, {"offset", 40}});
    EXPECT_GT(product_search_stats(conn()).builds, builds);
}

// The stock filter through the index against the plain statement: with few
// candidates (each asked about on its own) and with thousands (read in one
// pass), and after stock, batch and product writes.
TEST_F(SearchStore, StockFilterGivesExactlyThePlainStatementsRows) {
    // 3000 products with ids p-00001 to p-03000; every third product's maker is "Rare Maker", so a
    // search for "rare" returns about a thousand rows.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO products (id, "
         "branch_id, name, manufacturer, hsn_code, created_at, updated_at) SELECT printf('p-%05d', i), '" +
         branch_id + "', printf('Item %d', i), CASE WHEN i % 3 = 0 THEN 'Rare Maker' ELSE 'Maker' END, '3004', "
         "'2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM n");
    // Batches for every 7th product; stock in most of them, none in every
    // 4th, a retired batch with stock for every 11th product.
    exec("INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, gst_rate, created_at, "
         "updated_at, deleted_at) SELECT 'b-' || id, branch_id, id, 'B', '2030-01-01', '10', '12', created_at, "
         "created_at, CASE WHEN CAST(substr(id, 3) AS INTEGER) % 11 = 0 THEN created_at END FROM products WHERE "
         "CAST(substr(id, 3) AS INTEGER) % 7 = 0 OR CAST(substr(id, 3) AS INTEGER) % 11 = 0");
    exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, qty_delta, at, created_at) SELECT "
         "'l-' || id, branch_id, product_id, id, 'OPENING', CASE WHEN CAST(substr(product_id, 3) AS INTEGER) % 4 = 0 "
         "THEN 0 ELSE 5 END, created_at, created_at FROM batches");
    const std::vector<Json> queries = {
        {{"only_with_stock", true}},
        {{"only_with_stock", true}, {"limit", 5000}},
        {{"only_with_stock", true}, {"q", "item 1"}, {"limit", 40}, {"offset", 3}},
        {{"only_with_stock", true}, {"q", "rare"}, {"limit", 2000}},
        {{"only_with_stock", true}, {"q", "item 29"}},
        {{"only_with_stock", true}, {"q", "nothing"}},
    };
    for (const Json& q : queries) expect_same(q);

    // Stock sold out, a batch retired, a product retired, new stock arriving.
    exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, qty_delta, at, created_at) VALUES "
         "('sold', '" + branch_id + "', 'p-00007', 'b-p-00007', 'BILL', -5, 'c', 'c')");
    exec("UPDATE batches SET deleted_at = 'gone' WHERE id = 'b-p-00014'");
    exec("UPDATE products SET deleted_at = 'gone' WHERE id = 'p-00021'");
    exec("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, qty_delta, at, created_at) VALUES "
         "('back', '" + branch_id + "', 'p-00028', 'b-p-00028', 'GRN', 3, 'c', 'c')");
    for (const Json& q : queries) expect_same(q);
    Json first = ok("list_products", {{"query", {{"only_with_stock", true}, {"limit", 3}}}});
    // In name order the stocked products after "Item 1000" are checked: 1001 is 7×11×13 and has
    // only a retired batch, and 1008 is 7×144 and holds 0. 1015, 1022 and 1029 are multiples of 7
    // but of neither 4 nor 11.
    EXPECT_EQ(names_of(first), (std::vector<std::string>{"Item 1015", "Item 1022", "Item 1029"}));  // 1001 and 1008: none
    EXPECT_EQ(product_search_stats(conn()).fallbacks, 0u);

    // Each listed product carries its stock on hand, read with the index's
    // page and by the statement alike (a retired batch's stock not counted).
    const Json page = {{"query", {{"q", "item 1"}, {"limit", 80}}}};
    Json listed = ok("list_products", page);
    int64_t stocked = 0;
    for (const Json& r : listed) {
        // Expected stock for each product: the ledger summed over its live batches only.
        const int64_t held = count("SELECT COALESCE(SUM(sl.qty_delta), 0) FROM stock_ledger sl JOIN batches b ON "
                                   "b.id = sl.batch_id AND b.deleted_at IS NULL WHERE sl.product_id = '" +
                                   r["id"].get<std::string>() + "'");
        EXPECT_EQ(r["stock_base"].get<int64_t>(), held) << r["name"];
        stocked += held > 0;
    }
    EXPECT_GT(stocked, 0);
    exec("BEGIN");
    // Inside a transaction the same page, stock figures included, must come back unchanged.
    EXPECT_EQ(ok("list_products", page), listed);
    exec("ROLLBACK");
}

// A store whose texts are large enough to be matched on several threads
// counts exactly what the plain statement counts.
TEST_F(SearchStore, TextsMatchedInSlicesGiveThePlainCounts) {
    // 70000 products. Each name starts with nine characters cut from the drug list at a position
    // from 1 to 53, followed by the number, "mg" or "ML", and a tablet count; every fifth product
    // gets a "Σ compound" generic name.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 70000) INSERT INTO products (id, "
         "branch_id, name, generic_name, hsn_code, created_at, updated_at) SELECT printf('p-%06d', i), '" +
         branch_id + "', printf('%s %d%s Tablet strip of %d tablets, film-coated, blister pack', substr('Paracetamol Ibuprofen Cétirizine "
         "Amlodipine Metformin Ünzip', 1 + i % 53, 9), i, CASE WHEN i % 3 = 0 THEN 'mg' ELSE 'ML' END, i % 97), "
         "CASE WHEN i % 5 = 0 THEN 'Σ compound ' || (i % 11) END, '3004', '2024-01-01T00:00:00.000Z', "
         "'2024-01-01T00:00:00.000Z' FROM n");
    // Wildcards, accented and Greek letters in both cases, and digits are each compared on the
    // same page, 20 rows in, 50 long.
    for (const char* q : {"a", "mg", "t_b", "5_0", "m%g%t", "ét", "ÉT", "σ", "Σ_c", "_ét", "é_i", "_9_ ", "99 ", "69999",
                          "zz", "%"})
        expect_same({{"q", q}, {"limit", 50}, {"offset", 20}});
    // A few writes are patched into the large index in place.
    const uint64_t builds = product_search_stats(conn()).builds;
    // A rename, a deletion and a raw insert on the large store; the build counter staying the same
    // shows they were patched in rather than rebuilt.
    exec("UPDATE products SET name = 'Aaa first now' WHERE id = 'p-035000'");
    exec("UPDATE products SET deleted_at = '2024-01-01T00:00:00.000Z' WHERE id = 'p-000007'");
    add_raw("'Paracetamol 7mg Tablet'");
    for (const char* q : {"", "aaa", "paracetamol 7"}) expect_same({{"q", q}, {"limit", 50}});
    EXPECT_EQ(product_search_stats(conn()).builds, builds);
    EXPECT_EQ(product_search_stats(conn()).fallbacks, 0u);
}

}  // namespace
}  // namespace tamro
