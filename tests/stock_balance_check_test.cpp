// The whole-store check of the kept stock balances: left out of a start-up
// that migrated nothing (the triggers keep the balances for every writer),
// run instead in the background once serve or the window is up, where it
// mends balances found out of step.
#include <gtest/gtest.h>

#include "bill_fixture.h"
#include "domain/stock/stock.h"

namespace tamro::testing {
namespace {

struct BalanceCheck : BillStore {
    std::string tablets, batch;

    void SetUp() override {
        BillStore::SetUp();
        tablets = product("Paracetamol 500", 10);
        batch = stock(tablets, "PA-1", 5);
    }
    int64_t kept() { return count("SELECT qty FROM stock_balances WHERE batch_id = '" + batch + "'"); }
    void reopen() {
        app.reset();
        SetupOutcome out = setup_app(data_dir(), Transport::Call);
        ASSERT_TRUE(out.app) << (out.error ? out.error->display() : "no app");
        app = std::move(out.app);
    }
};

TEST_F(BalanceCheck, StartUpLeavesTheSumToTheBackgroundCheck) {
    // Knocked out of step behind the triggers' back.
    exec("UPDATE stock_balances SET qty = 999 WHERE batch_id = '" + batch + "'");
    reopen();
    EXPECT_EQ(kept(), 999) << "a start-up without a migration summed the ledger";

    std::jthread check = start_stock_balance_check(app->db);
    ASSERT_TRUE(check.joinable());
    check.join();
    EXPECT_EQ(kept(), 50);
    EXPECT_EQ(*stock_balance_mismatches(conn()), 0);
    EXPECT_BOOKS_SOUND(conn());

    // In step: the check writes nothing.
    int64_t changes = count("SELECT total_changes()");
    start_stock_balance_check(app->db).join();
    EXPECT_EQ(count("SELECT total_changes()"), changes);
    EXPECT_EQ(kept(), 50);
}

}  // namespace
}  // namespace tamro::testing
