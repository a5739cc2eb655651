// The data repairs V0018-V0021, each run by the real migration runner over
// a database built by the earlier migrations and holding rows in the shape
// earlier builds wrote (tests/fixtures/repairs_old_shape.sql).
#include <gtest/gtest.h>
#include "build_paths.h"

#include "db/migrations.h"
#include "db/sqlite.h"
#include "lib.h"
#include "test_util.h"

namespace tamro {
namespace {

using testing::TempDir;

// Copies the first n entries of the program's migration list so the runner can be stopped part
// way. The test treats first_n(v) as "everything up to version v", so first_n(17) leaves the
// database just before the first repair. An n larger than the list is not checked here.
std::vector<db::Migration> first_n(size_t n) {
    const auto& all = db::program_migrations();
    return std::vector<db::Migration>(all.begin(), all.begin() + static_cast<long>(n));
}

// Runs a query for one text value and turns every outcome into a string. A query error becomes
// "<error: ...>" and an empty optional becomes "<null>", so an unexpected result shows up in the
// EXPECT_EQ mismatch with its reason instead of stopping the test.
std::string text(sqlite3* c, const std::string& sql) {
    auto r = db::query_opt_text(c, sql);
    if (!r.ok()) return "<error: " + r.error().display() + ">";
    return r->value_or("<null>");
}

// One check on the repaired data: once the runner has applied versions up to `after`, the single
// text value that `sql` yields must equal `value`. `what` labels the check in the failure message.
struct Expect {
    int after;  // checked once the runner has applied up to this version
    const char* what;
    const char* sql;
    const char* value;
};

// Each query folds a set of rows into one string with group_concat over a subquery sorted by id or
// by key columns, so the comparison does not depend on the order SQLite returns rows in. An entry
// is checked only in the pass whose version equals `after`, so each row is asserted as it stands
// right after its own repair.
const Expect kExpectations[] = {
    {18, "received_qty back in packs",
     "SELECT group_concat(id || '=' || received_qty, ',') FROM (SELECT * FROM purchase_order_lines ORDER BY id)",
     "pol1a=2,pol1b=3,pol2=1,pol3=2,pol5=0,pol6=0"},
    {18, "order statuses",
     "SELECT group_concat(id || '=' || status, ',') FROM (SELECT * FROM purchase_orders ORDER BY id)",
     "po1=PARTIAL,po2=CANCELLED,po3=COMPLETED,po4=COMPLETED,po5=PENDING,po6=PENDING"},
    {18, "time stamps and dirty untouched",
     "SELECT count(*) FROM purchase_orders WHERE updated_at = '2024-04-01T10:00:00.000Z' AND dirty = 0", "6"},
    {19, "return credits capped at the original's credit_due text",
     "SELECT group_concat(id || '=' || debit || '/' || credit, ',') FROM (SELECT * FROM account_ledger WHERE ref_type = "
     "'SALE_RETURN' AND ref_id IN ('ra','rb','rc','rx','yr3') ORDER BY id)",
     "al-ra-cust=0/0,al-ra-inc=120.00/0,al-rb-cust=0/120.00,al-rb-inc=120.00/0,al-rc-cash=0/50.5,al-rc-inc=80.00/0,"
     "al-rx-cust=0/30.00,al-rx-inc=30.00/0,al-yr3-cust=0/40,al-yr3-inc=100.00/0"},
    {19, "no rows added", "SELECT count(*) FROM account_ledger", "34"},
    {20, "receipt_allocations created empty", "SELECT count(*) FROM receipt_allocations", "0"},
    {20, "backfilled cash and bank legs",
     "SELECT group_concat(ref_id || '|' || branch_id || '|' || party_type || '|' || debit || '|' || credit || '|' || "
     "notes, ';') FROM (SELECT * FROM account_ledger WHERE notes LIKE '%(backfill)' ORDER BY ref_id)",
     "x1|b1|CASH|250.00|0|Bill INV/24-25/00001 paid via CASH (backfill);"
     "x3|b1|BANK|80.00|0|Bill INV/24-25/00003 paid via upi (backfill);"
     "x7|b2|CASH|200.00|0|Bill INV/24-25/00007 paid via CREDIT (backfill);"
     "x8|b1|CASH|45.50|0|Bill INV/24-25/00008 paid via MIXED (backfill);"
     "z71|b1|CASH|10.00|0|Bill INV/24-25/00601 paid via CASH (backfill)"},
    {20, "credit_due after returns and earlier receipts",
     "SELECT group_concat(id || '=' || credit_due || '/' || dirty, ',') FROM (SELECT * FROM bills WHERE id IN "
     "('y1','y2','sa','sb','sc','z41','z42','z51','z52','z61','z71','x2','x7') ORDER BY id)",
     "sa=0/0,sb=380.00/1,sc=50.5/0,x2=99.996/0,x7=100.00/0,y1=350.00/1,y2=0.00/1,z41=0.00/1,z42=100.00/1,z51=50.00/1,"
     "z52=0.00/1,z61=70.00/0,z71=0/0"},
    {20, "updated_at and version untouched",
     "SELECT count(*) FROM bills WHERE updated_at <> '2024-04-01T10:00:00.000Z' OR version <> 1", "0"},
    {21, "counter postings",
     "SELECT group_concat(branch_id || '|' || ref_type || '|' || ref_id || '|' || party_type || '|' || debit || '|' || "
     "credit, ';') FROM (SELECT * FROM account_ledger WHERE notes = 'Double-entry counter posting (ledger backfill)' "
     "ORDER BY branch_id, ref_type, ref_id)",
     "b1|EXPENSE|e2|EXPENSE|75.50|0;b1|EXPENSE_CANCEL|e3|EXPENSE|0|20.00;b1|GRN|g1|PURCHASES|1000.00|0;"
     "b1|PURCHASE_RETURN|pr1|PURCHASES|0|236.00;b1|SALE|v1|INCOME|0|500.00;b1|SALE|x1|INCOME|0|250.00;"
     "b1|SALE|x3|INCOME|0|80.00;b1|SALE|x4|INCOME|0|60.00;b1|SALE|x8|INCOME|0|45.50;b1|SALE|z71|INCOME|0|10.00;"
     "b1|SALE_CANCEL|v3|INCOME|500.00|0;b1|SALE_RETURN|ra|INCOME|0|120.00;b1|SALE_RETURN|rc|INCOME|0|29.50;"
     "b1|SALE_RETURN|yr3|INCOME|0|60.00;b2|GRN|g1|PURCHASES|10.00|0;b2|SALE|x7|INCOME|0|200.00"},
    // Checked with the exact decimal aggregate, not a sum over REAL.
    {21, "every document voucher balances",
     "SELECT count(*) FROM (SELECT 1 FROM account_ledger WHERE ref_id IS NOT NULL AND ref_type IN ('SALE','SALE_CANCEL',"
     "'SALE_RETURN','GRN','PURCHASE_RETURN','PURCHASE_RETURN_CANCEL','EXPENSE','EXPENSE_CANCEL') GROUP BY branch_id, "
     "ref_type, ref_id HAVING dec_cmp(dec_sum(debit), dec_sum(credit)) <> 0)",
     "1"},  // v2, whose legs differ by 0.004, is left alone on purpose
    {21, "repair rows carry distinct ids of the identifier shape",
     "SELECT count(*) || '|' || count(DISTINCT id) || '|' || sum(id GLOB '" 
     "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-"
     "[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-[0-9a-f][0-9a-f][0-9a-f][0-9a-f]-"
     "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]') "
     "FROM account_ledger WHERE notes LIKE '%backfill)'",
     "21|21|21"},
    {21, "foreign keys intact", "SELECT count(*) FROM pragma_foreign_key_check", "0"},
};

TEST(DataRepairs, OldShapeRowsAreRepairedStepByStep) {
    TempDir d;
    std::string path = d / "tamro.db";
    {
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        // The fixture's rows have the old shapes, so they are loaded only once the schema up to
        // version 17 exists and before any repair has run.
        ASSERT_TRUE(db::run_migrations_with(*conn, path, first_n(17)).ok());
        std::string fixture = testing::read_file(std::string(TAMRO_SOURCE_DIR) + "/tests/fixtures/repairs_old_shape.sql");
        // With an empty fixture every repair would run over no rows and the checks would fail for
        // an unclear reason; stopping here makes the empty fixture itself the reported failure.
        ASSERT_FALSE(fixture.empty());
        // The fixture's statements run inside one explicit transaction and are committed together,
        // and the commit's status is asserted as well.
        auto tx = db::begin(conn->get());
        ASSERT_TRUE(tx.ok());
        Status st = db::exec(conn->get(), fixture);
        ASSERT_TRUE(st.ok()) << st.error().display();
        ASSERT_TRUE(tx->commit().ok());
    }
    // Each pass opens its own connection, scoped to the iteration, so each version works on the
    // file as the previous pass left it.
    for (int v = 18; v <= 21; ++v) {
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        Status st = db::run_migrations_with(*conn, path, first_n(static_cast<size_t>(v)));
        // A failing version stops the test here and is named, since the later checks would only
        // repeat its failure.
        ASSERT_TRUE(st.ok()) << "V" << v << ": " << st.error().display();
        for (const auto& e : kExpectations) {
            // EXPECT rather than ASSERT, so every mismatching check for this version is reported,
            // not only the first.
            if (e.after == v) EXPECT_EQ(text(conn->get(), e.sql), e.value) << "V" << v << ": " << e.what;
        }
    }
}

// On a new store the repairs find nothing to do.
TEST(DataRepairs, EmptyDatabaseGetsOnlyTheNewTableAndIndex) {
    TempDir d;
    std::string path = d / "tamro.db";
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    // run_migrations applies the program's full list, repairs included, to a store that has no
    // rows.
    ASSERT_TRUE(db::run_migrations(*conn, path).ok());
    EXPECT_EQ(text(conn->get(), "SELECT count(*) FROM account_ledger"), "0");
    // The whole-account index the repairs add is dropped again by a later
    // version: a wider index leads with the same columns.
    EXPECT_EQ(text(conn->get(), "SELECT count(*) FROM sqlite_master WHERE name = 'idx_account_ledger_nominal'"), "0");
    EXPECT_EQ(text(conn->get(), "SELECT group_concat(name, ',') FROM (SELECT name FROM "
                                "pragma_index_info('idx_account_ledger_type_at_order') WHERE seqno < 3 ORDER BY seqno)"),
              "branch_id,party_type,at");
}

}  // namespace
}  // namespace tamro
