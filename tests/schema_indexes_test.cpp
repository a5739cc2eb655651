// Every index a statement names with INDEXED BY exists once a store has
// started, new or upgraded: SQLite refuses such a statement outright when
// the index is missing ("no such index"), so one absent index would break
// every report that names it.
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

TEST(SchemaIndexes, EveryIndexNamedByAStatementExistsInANewAndAnUpgradedStore) {
    const std::set<std::string> names = named_indexes();
    // The scan itself: it finds the names written on the next line and the
    // ones the stock list splices in.
    ASSERT_GE(names.size(), 12u);
    for (const char* n : {"idx_bills_posted_type_date", "idx_customers_id_texts", "idx_stock_balances_rack"})
        EXPECT_TRUE(names.count(n)) << n;

    {
        TempDir d;
        SetupOutcome out = setup_app(d.str(), Transport::Call);
        ASSERT_TRUE(out.app) << (out.error ? out.error->display() : "");
        EXPECT_EQ(missing_indexes(out.app->db.conn.get(), names), std::vector<std::string>{});
    }
    {
        // A store left by a build that knew V0001-V0021 and made these
        // indexes outside the numbered files: one of them still in its old
        // form, which the upgrade replaces.
        TempDir d;
        {
            std::string path = d / "tamro.db";
            auto conn = open_database(path);
            ASSERT_TRUE(conn.ok());
            const auto& all = db::program_migrations();
            ASSERT_GE(all.size(), 22u);
            ASSERT_TRUE(db::run_migrations_with(*conn, path, std::vector<db::Migration>(all.begin(), all.begin() + 21))
                            .ok());
            ASSERT_TRUE(db::exec(conn->get(), "CREATE INDEX idx_bills_credit_due ON bills(branch_id, customer_id); "
                                              "CREATE INDEX idx_customers_id_texts ON customers(id, name, phone, email)")
                            .ok());
        }
        SetupOutcome out = setup_app(d.str(), Transport::Call);
        ASSERT_TRUE(out.app) << (out.error ? out.error->display() : "");
        sqlite3* c = out.app->db.conn.get();
        EXPECT_EQ(missing_indexes(c, names), std::vector<std::string>{});
        EXPECT_EQ(*db::query_i64(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_bills_credit_due'"), 0);
        EXPECT_EQ(*db::query_i64(c, "SELECT MAX(version) FROM refinery_schema_history"),
                  static_cast<int64_t>(db::program_migrations().size()));
    }
}

}  // namespace
}  // namespace tamro
