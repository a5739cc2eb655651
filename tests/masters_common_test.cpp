// What every paged master shares: the lifecycle create → list → update →
// retire, the list query's defaults and caps, the bound search pattern, the
// confinement to the store's branch.
#include "masters_fixture.h"

namespace tamro {
namespace {

using testing::MasterStore;

// One master in the table-driven lifecycle test. It holds the table, the stems of its five
// commands, the label used in not-found messages, and inputs for create and update. It also names
// the optional field that is set on create but omitted on update, plus one search text that must
// find the row and one that must not.
struct MasterCase {
    const char* table;
    const char* plural;    // list_<plural>
    const char* singular;  // get_/create_/update_/delete_<singular>
    const char* label;     // "Supplier" in "Supplier {} not found"
    Json create;
    Json update;           // leaves out `cleared`
    const char* cleared;   // an optional field the update clears
    const char* search_hit;
    const char* search_miss;  // text held only in a column the list does not search
};

// The rack and supplier search hits differ in case from the stored text, so list search must fold
// ASCII case. The rack code is given with surrounding spaces so that trimming shows.
std::vector<MasterCase> master_cases() {
    return {
        {"racks", "racks", "rack", "Rack",
         {{"code", "  A1 "}, {"label", "Top shelf"}, {"description", "near counter"}},
         {{"code", "A1"}, {"label", "Top"}},
         "description", "TOP", "counter"},
        {"suppliers", "suppliers", "supplier", "Supplier",
         {{"name", " Alpha Pharma "}, {"phone", "+91 98450-12345"}, {"gstin", "29ABCDE1234F1Z5"},
          {"address", "MG Road"}, {"email", "orders@alpha.in"}},
         {{"name", "Alpha Pharma Ltd"}, {"gstin", "29ABCDE1234F1Z5"}},
         "phone", "1234f", "MG Road"},
        {"customers", "customers", "customer", "Customer",
         {{"name", "Meera Iyer"}, {"phone", "98860 11223"}, {"email", "meera@example.com"}, {"address", "Jayanagar"}},
         {{"name", "Meera R Iyer"}, {"phone", "98860 11223"}},
         "email", "11223", "example"},
        {"doctors", "doctors", "doctor", "Doctor",
         {{"name", "Dr. Rao"}, {"registration_no", "KMC-4411"}, {"hospital_or_clinic", "City Clinic"},
          {"phone", "080 2222"}},
         {{"name", "Dr. S. Rao"}, {"registration_no", "KMC-4411"}},
         "phone", "4411", "City Clinic"},
    };
}

// Each iteration works on a different table, so the list after the delete is expected to be empty.
TEST_F(MasterStore, EveryPagedMasterLivesThroughCreateListUpdateRetire) {
    for (const MasterCase& m : master_cases()) {
        SCOPED_TRACE(m.table);
        const std::string t = m.table, s = m.singular;
        // Version is read straight from the table because responses leave it out. Create sets 1,
        // and the update and the delete each add one.
        auto version = [&](const std::string& id) {
            return count("SELECT version FROM " + t + " WHERE id = '" + id + "'");
        };

        Json made = ok("create_" + s, {{"input", m.create}});
        std::string id = made["id"];
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(made["branch_id"], branch_id);
        // A new row has equal created_at and updated_at. Later checks compare these as text, which
        // orders correctly only while every timestamp has one fixed format.
        EXPECT_EQ(made["created_at"], made["updated_at"]);
        EXPECT_FALSE(made.contains("version"));
        EXPECT_FALSE(made.contains("deleted_at"));
        EXPECT_EQ(made[m.cleared].is_string(), true);
        EXPECT_EQ(version(id), 1);
        EXPECT_EQ(count("SELECT dirty FROM " + t + " WHERE id = '" + id + "'"), 1);
        // Required texts are stored trimmed.
        for (const char* k : {"code", "name"}) {
            if (!made.contains(k)) continue;
            std::string v = made[k];
            EXPECT_TRUE(v.front() != ' ' && v.back() != ' ') << v;
        }

        // The list returns the whole row, equal to the create response, so both paths produce the
        // same JSON for a record.
        EXPECT_EQ(ok("list_" + std::string(m.plural), {{"query", {{"q", m.search_hit}}}}), Json::array({made}));
        EXPECT_EQ(ok("list_" + std::string(m.plural), {{"query", {{"q", m.search_miss}}}}), Json::array());
        EXPECT_EQ(ok("get_" + s, {{"id", id}}), made);

        Json changed = ok("update_" + s, {{"id", id}, {"input", m.update}});
        EXPECT_EQ(changed["id"], id);
        EXPECT_TRUE(changed[m.cleared].is_null()) << "an optional field left out is cleared";
        EXPECT_EQ(changed["created_at"], made["created_at"]);
        EXPECT_GE(changed["updated_at"].get<std::string>(), made["updated_at"].get<std::string>());
        EXPECT_EQ(version(id), 2);
        EXPECT_EQ(ok("get_" + s, {{"id", id}}), changed);

        // Delete is a soft retire: the row stays with deleted_at set and version 3, while get
        // returns null and the list no longer shows it.
        EXPECT_TRUE(ok("delete_" + s, {{"id", id}}).is_null());
        EXPECT_EQ(version(id), 3);
        EXPECT_NE(text("SELECT deleted_at FROM " + t + " WHERE id = '" + id + "'"), "<null>");
        EXPECT_TRUE(ok("get_" + s, {{"id", id}}).is_null());
        EXPECT_EQ(ok("list_" + std::string(m.plural), Json::object()), Json::array());

        // Not-found errors read "not found: " followed by the label, the id and "not found", e.g.
        // "not found: Rack <id> not found".
        const std::string gone = "not found: " + std::string(m.label) + " " + id + " not found";
        EXPECT_EQ(fail("delete_" + s, {{"id", id}}), gone);
        EXPECT_EQ(fail("update_" + s, {{"id", id}, {"input", m.update}}), gone);
        // Refused writes on a retired row must leave its version at 3.
        EXPECT_EQ(version(id), 3) << "a refused write changes nothing";
        EXPECT_EQ(fail("update_" + s, {{"id", "no-such-id"}, {"input", m.update}}),
                  "not found: " + std::string(m.label) + " no-such-id not found");
        // Get reports a missing id as null, whereas update and delete fail with the not-found
        // message.
        EXPECT_TRUE(ok("get_" + s, {{"id", "no-such-id"}}).is_null());
    }
}

// Inserts 5005 racks with one recursive INSERT…SELECT instead of 5005 create calls. Ids run
// r00000… and codes R00000…, so code order matches insertion order. The count is just past the
// 5000 cap, so the clamp can be seen.
struct PagedRacks : MasterStore {
    void SetUp() override {
        MasterStore::SetUp();
        // 5005 racks R00000..R05004, written straight to the table.
        exec("BEGIN");
        exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 5004) "
             "INSERT INTO racks (id, branch_id, code, label, created_at, updated_at) "
             "SELECT printf('r%05d', i), '" + branch_id + "', printf('R%05d', i), 'Shelf', '" + now_timestamp() +
             "', '" + now_timestamp() + "' FROM n");
        exec("COMMIT");
    }
};

// A missing, null or empty query gives the default of 500 rows, and a limit of 0 or below gives 1.
// A limit above the cap gives 5000, and a negative offset counts as 0. Offset 5000 with limit 10
// leaves only R05000 to R05004. In the array form [q, limit, offset], "R0499" matches R04990 to
// R04999, so 10 rows come back under a limit of 20.
TEST_F(PagedRacks, LimitAndOffsetAreClampedAndDefaulted) {
    struct Case {
        Json args;
        size_t rows;
        const char* first;
    } cases[] = {
        {Json::object(), 500, "R00000"},
        {{{"query", nullptr}}, 500, "R00000"},
        {{{"query", Json::object()}}, 500, "R00000"},
        {{{"query", {{"limit", 0}}}}, 1, "R00000"},
        {{{"query", {{"limit", -7}}}}, 1, "R00000"},
        {{{"query", {{"limit", 100000}}}}, 5000, "R00000"},
        {{{"query", {{"limit", 10}, {"offset", -5}}}}, 10, "R00000"},
        {{{"query", {{"limit", 10}, {"offset", 5000}}}}, 5, "R05000"},
        {{{"query", {{"offset", 5005}}}}, 0, nullptr},
        {{{"query", {{"q", "   "}, {"limit", 3}}}}, 3, "R00000"},
        {{{"query", Json::array({"R0499", 20, 0})}}, 10, "R04990"},  // the record as an array of its fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        Json rows = ok("list_racks", c.args);
        // ASSERT rather than EXPECT, so rows[0] is never read from a result that is too short.
        ASSERT_EQ(rows.size(), c.rows);
        if (c.first) {
            EXPECT_EQ(rows[0]["code"], c.first);
        }
    }
}

// A query with a string or fractional limit, a numeric q, or a bare string fails in argument
// decoding. The rfind(…, 0) == 0 check asserts the message begins with the decode prefix.
TEST_F(MasterStore, ListQueryOfTheWrongShapeIsRefusedBeforeTheBody) {
    for (Json q : {Json{{"limit", "5"}}, Json{{"limit", 2.5}}, Json{{"q", 5}}, Json("abc")}) {
        std::string m = fail("list_racks", {{"query", q}});
        EXPECT_EQ(m.rfind("decode: invalid args `query` for command `list_racks`: ", 0), 0u) << m;
    }
    EXPECT_EQ(fail("get_rack", Json::object()),
              "decode: invalid args `id` for command `get_rack`: command get_rack missing required key id");
}

// q is matched as a pattern. A typed % matches any run of characters and _ matches any one
// character, and only ASCII letters fold case, so "para" finds "PARACETAMOL" but lower-case
// "étagère" misses "ÉTAGÈRE". Results come ordered by code.
TEST_F(MasterStore, SearchTextIsAPatternNeverSql) {
    for (auto [code, label] : {std::pair{"P1", "PARACETAMOL SHELF"}, {"E1", "ÉTAGÈRE"}, {"X_1", "100% cotton"}})
        ok("create_rack", {{"input", {{"code", code}, {"label", label}}}});
    auto codes = [&](const std::string& q) {
        std::vector<std::string> out;
        for (const Json& r : ok("list_racks", {{"query", {{"q", q}}}})) out.push_back(r["code"]);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(codes("para"), V{"P1"});
    EXPECT_EQ(codes("étagère"), V{}) << "non-ASCII letters compare exactly";
    EXPECT_EQ(codes("ÉTAG"), V{"E1"});
    EXPECT_EQ(codes("%"), (V{"E1", "P1", "X_1"})) << "a typed % is a wildcard";
    EXPECT_EQ(codes("X_"), V{"X_1"});
    // Text shaped like SQL matches nothing and the rack count stays at 3, showing q reaches the
    // database only as a value.
    EXPECT_EQ(codes("' OR 1=1 --"), V{});
    EXPECT_EQ(codes("x'); DROP TABLE racks; --"), V{});
    EXPECT_EQ(count("SELECT COUNT(*) FROM racks"), 3);
}

TEST_F(MasterStore, RowsOfAnotherBranchAreInvisibleAndUntouchable) {
    // The far-future created_at keeps Main the earliest-created branch, which the fixture treats
    // as the store's branch.
    std::string other = add_branch("Other", "9999-01-01T00:00:00.000Z");
    std::string now = now_timestamp();
    exec("INSERT INTO doctors (id, branch_id, name, created_at, updated_at) VALUES ('d-other', '" + other +
         "', 'Dr. Elsewhere', '" + now + "', '" + now + "')");
    EXPECT_TRUE(ok("get_doctor", {{"id", "d-other"}}).is_null());
    EXPECT_EQ(ok("list_doctors", Json::object()), Json::array());
    // A row of another branch is reported as not found. Its name and version are then checked to
    // prove neither write touched it.
    EXPECT_EQ(fail("update_doctor", {{"id", "d-other"}, {"input", {{"name", "X"}}}}),
              "not found: Doctor d-other not found");
    EXPECT_EQ(fail("delete_doctor", {{"id", "d-other"}}), "not found: Doctor d-other not found");
    EXPECT_EQ(text("SELECT name FROM doctors WHERE id = 'd-other'"), "Dr. Elsewhere");
    EXPECT_EQ(count("SELECT version FROM doctors WHERE id = 'd-other'"), 1);
}

// The flag is set in the constructor because gtest constructs the fixture before SetUp, which
// reads it.
struct StoreWithoutBranch : MasterStore {
    StoreWithoutBranch() { with_branch = false; }
};

// Valid input to masters and reports fails with the setup message. Invalid input, such as a blank
// name or a bad phone, gets its validation message instead, because validation runs before the
// branch check. No rows are written either way.
TEST_F(StoreWithoutBranch, GoodInputNeedsTheFirstRunSetupBadInputIsReportedFirst) {
    const std::string no_branch = "validation: Setup not completed — no branch found";
    EXPECT_EQ(fail("create_rack", {{"input", {{"code", "A1"}, {"label", "Top"}}}}), no_branch);
    EXPECT_EQ(fail("list_suppliers", Json::object()), no_branch);
    EXPECT_EQ(fail("get_customer", {{"id", "x"}}), no_branch);
    EXPECT_EQ(fail("report_sales_register", Json::object()), no_branch);
    EXPECT_EQ(fail("report_daily_totals", {{"range", {{"from_date", "2025-04-01"}}}}), no_branch);
    EXPECT_EQ(fail("report_customer_aging", Json::object()), no_branch);
    EXPECT_EQ(fail("create_supplier", {{"input", {{"name", " "}}}}), "validation: Supplier name is required");
    EXPECT_EQ(fail("create_doctor", {{"input", {{"name", "Dr. A"}, {"phone", "(080)"}}}}),
              "validation: Phone has invalid characters");
    EXPECT_EQ(count("SELECT COUNT(*) FROM racks") + count("SELECT COUNT(*) FROM doctors"), 0);
}

}  // namespace
}  // namespace tamro

namespace tamro {
namespace {

using testing::MasterStore;

// A NUL inside a name was stored and then cut by SQLite's text functions:
// text with control characters is refused before anything is written, and
// an address keeps its line breaks.
TEST_F(MasterStore, ControlCharactersInTextAreRefusedBeforeAnythingIsStored) {
    // The explicit length 9 keeps the NUL byte and the text after it, which a plain literal would
    // drop.
    const Json product = {{"name", std::string("Dolo\0 650", 9)}, {"hsn_code", "3004"}, {"gst_rate", "12"},
                          {"base_unit", "tab"}};
    struct Case {
        const char* command;
        Json args;
        const char* message;
    };
    // Tab, newline, bell and NUL in a name, phone, search text or password are refused, each with
    // a message that names the field.
    const Case cases[] = {
        {"create_product", {{"input", product}}, "validation: name contains a control character"},
        {"create_customer", {{"input", {{"name", "Ravi\x07"}}}}, "validation: name contains a control character"},
        {"create_customer", {{"input", {{"name", "Ravi"}, {"phone", "98\t20"}}}},
         "validation: phone contains a control character"},
        {"create_supplier", {{"input", {{"name", "Apex\nPharma"}}}}, "validation: name contains a control character"},
        {"list_products", {{"query", {{"q", std::string("\0", 1)}}}}, "validation: q contains a control character"},
        {"login", {{"input", {{"username", "admin"}, {"password", std::string("pw\0", 3)}}}},
         "validation: password contains a control character"},
    };
    for (const auto& c : cases) EXPECT_EQ(fail(c.command, c.args), c.message) << c.command << " " << c.args.dump();
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM customers"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM suppliers"), 0);

    // Address is the exception: its CR, LF and tab are stored and returned unchanged.
    Json made = ok("create_customer", {{"input", {{"name", "Ravi"}, {"address", "12 MG Road\r\nPune\t411001"}}}});
    EXPECT_EQ(made["address"], "12 MG Road\r\nPune\t411001");
}

}  // namespace
}  // namespace tamro
