// The stock ledger keeps only the indexes its statements search by: every
// index is one more page each stock row written (a bill line) adds to the
// write-ahead log. The statements that find a product's or a batch's rows
// must still search an index, never read the whole ledger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/migrations.h"
#include "db/sqlite.h"
#include "lib.h"
#include "test_util.h"

namespace tamro {
namespace {

using testing::TempDir;

TEST(LedgerIndexPlans, ProductAndBatchRowsAreSearchedWithoutTheDroppedLookupIndex) {
    TempDir d;
    const std::string path = d / "tamro.db";
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::run_migrations(*conn, path).ok());
    sqlite3* c = conn->get();
    EXPECT_EQ(*db::query_i64(c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_stock_ledger_lookup'"), 0);
    struct Case {
        const char* what;
        std::string sql;
        const char* index;
    };
    const std::vector<Case> cases = {
        {"a product's batches in stock (bulk price change)",
         "SELECT batch_id FROM stock_ledger WHERE branch_id = ?2 AND product_id = ?1 GROUP BY batch_id "
         "HAVING SUM(qty_delta) > 0",
         "idx_stock_ledger_product_kind_at"},
        {"a product's stock summed from the ledger",
         "SELECT COALESCE(SUM(sl.qty_delta), 0) FROM stock_ledger sl WHERE sl.branch_id = ?1 AND sl.product_id = ?2",
         "idx_stock_ledger_product_kind_at"},
        {"a batch's stock summed from the ledger",
         "SELECT COALESCE(SUM(qty_delta), 0) FROM stock_ledger WHERE batch_id = ?1", "idx_stock_ledger_batch_qty"},
        {"a bill's stock rows", "SELECT product_id, batch_id, qty_delta FROM stock_ledger WHERE branch_id = ?1 AND "
                                "ref_type = 'SALE' AND ref_id = ?2 ORDER BY rowid",
         "idx_stock_ledger_ref"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto s = db::prepare(c, "EXPLAIN QUERY PLAN " + k.sql);
        ASSERT_TRUE(s.ok()) << s.error().display();
        std::string plan;
        for (;;) {
            auto row = s->step();
            ASSERT_TRUE(row.ok());
            if (!*row) break;
            plan += s->text(3) + "\n";
        }
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
        EXPECT_NE(plan.find(k.index), std::string::npos) << plan;
    }
}

}  // namespace
}  // namespace tamro
