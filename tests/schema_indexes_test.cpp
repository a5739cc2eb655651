// Every index a statement names with INDEXED BY exists once the numbered
// migrations alone have run, on a new store and on upgraded ones: SQLite
// refuses such a statement outright when the index is missing ("no such
// index"), so one absent index would break every report that names it, and
// nothing but the migrations may create one.
#include <gtest/gtest.h>
#include "build_paths.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "db/migrations.h"
#include "db/sqlite.h"
#include "lib.h"
#include "test_util.h"

namespace tamro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The index names the program's sources put after INDEXED BY. Adjacent
// string literals are joined first, so a name on the next line of a long
// statement counts; where the name is spliced in from a variable, every
// "idx_..." literal of that file counts.
std::set<std::string> named_indexes() {
    std::set<std::string> names;
    const std::regex joint("\"[ \t]*\n[ \t]*\"");
    const std::regex named("INDEXED BY[ \t]+([A-Za-z_][A-Za-z0-9_]*)");
    const std::regex spliced("INDEXED BY \"[ \t]*\\+");
    const std::regex literal("\"(idx_[a-z0-9_]+)\"");
    for (const auto& e : fs::recursive_directory_iterator(fs::path(TAMRO_SOURCE_DIR) / "src")) {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::ifstream in(e.path());
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string text = std::regex_replace(ss.str(), joint, "");
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) names.insert((*it)[1]);
        if (std::regex_search(text, spliced))
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
                names.insert((*it)[1]);
    }
    return names;
}

std::vector<std::string> missing_indexes(sqlite3* c, const std::set<std::string>& names) {
    std::vector<std::string> missing;
    for (const std::string& n : names) {
        auto r = db::query_i64(c, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?1", n);
        if (!r.ok() || *r != 1) missing.push_back(n);
    }
    return missing;
}

TEST(SchemaIndexes, EveryIndexNamedByAStatementExistsAfterTheMigrationsAlone) {
    const std::set<std::string> names = named_indexes();
    // The scan itself: it finds the names written on the next line and the
    // ones the stock list splices in.
    ASSERT_GE(names.size(), 12u);
    for (const char* n : {"idx_bills_posted_type_date", "idx_customers_id_texts", "idx_stock_balances_rack",
                          "idx_product_stock_reorder", "idx_products_suggestion"})
        EXPECT_TRUE(names.count(n)) << n;

    const auto& all = db::program_migrations();
    ASSERT_GE(all.size(), 25u);
    struct Case {
        const char* what;
        size_t first;     // migrations applied before the upgrade (0: a new store)
        std::string old;  // what an earlier build left in the store at that version
        std::vector<std::string> gone;  // indexes the upgrade replaces
    };
    const std::vector<Case> cases = {
        {"new store", 0, "", {}},
        // A build that knew V0001-V0021 made the statements' indexes outside
        // the numbered files, one of them in an older form.
        {"V0021 store",
         21,
         "CREATE INDEX idx_bills_credit_due ON bills(branch_id, customer_id); "
         "CREATE INDEX idx_customers_id_texts ON customers(id, name, phone, email)",
         {"idx_bills_credit_due"}},
        // A build that knew V0001-V0024 made the stock balance tables and
        // their indexes at start-up (as the next file does), holding rows,
        // beside two indexes of older forms.
        {"V0024 store",
         24,
         all[24].sql +
             "INSERT INTO stock_balances VALUES ('b1', 'br', 'p1', 5, 1, 1, '10', '8', NULL, NULL, NULL); "
             "INSERT INTO product_stock VALUES ('p1', 'br', 5, 0, 5, '8'); "
             "DROP INDEX idx_batches_product_newest_v2; "
             "CREATE INDEX idx_batches_product_newest ON batches(branch_id, product_id, created_at); "
             "CREATE INDEX idx_stock_balances_in_stock ON stock_balances(branch_id, product_id) WHERE qty > 0",
         {"idx_batches_product_newest", "idx_stock_balances_in_stock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        std::string path = d / "tamro.db";
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        if (c.first > 0) {
            ASSERT_TRUE(
                db::run_migrations_with(*conn, path, std::vector<db::Migration>(all.begin(), all.begin() + c.first))
                    .ok());
            Status st = db::exec(conn->get(), c.old);
            ASSERT_TRUE(st.ok()) << st.error().display();
        }
        Status st = db::run_migrations(*conn, path);
        ASSERT_TRUE(st.ok()) << st.error().display();
        sqlite3* h = conn->get();
        EXPECT_EQ(missing_indexes(h, names), std::vector<std::string>{});
        for (const std::string& n : c.gone)
            EXPECT_EQ(*db::query_i64(h, "SELECT COUNT(*) FROM sqlite_master WHERE name = ?1", n), 0) << n;
        EXPECT_EQ(*db::query_i64(h, "SELECT MAX(version) FROM refinery_schema_history"),
                  static_cast<int64_t>(all.back().version));
        // The kept rows of an upgraded store stay: no refill of a big store.
        if (c.first == 24) {
            EXPECT_EQ(*db::query_i64(h, "SELECT COUNT(*) FROM stock_balances"), 1);
            EXPECT_EQ(*db::query_i64(h, "SELECT COUNT(*) FROM product_stock"), 1);
        }
    }
}

}  // namespace
}  // namespace tamro
