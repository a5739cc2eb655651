// What a start reads and what it leaves to the background: a start reads
// nothing in proportion to the store unless the file changed under it (a
// migration, a restore); a serving shell's background work checks the bill
// search index and builds the product search index on the search reader.
#include <gtest/gtest.h>

#include <string>

#include "bill_fixture.h"
#include "domain/masters/product_index.h"
#include "lib.h"

namespace tamro::testing {
namespace {

struct StartupStore : BillStore {
    std::string product_id;
    void SetUp() override {
        BillStore::SetUp();
        if (HasFatalFailure()) return;
        product_id = product("Crocin 500", 10);
        stock(product_id, "B1", 100);
        for (int i = 0; i < 3; ++i) bill(Json::array({bill_line(product_id, 1)}), {{"customer_name", "Sharma"}});
    }
    std::unique_ptr<App> start(Transport t) {
        SetupOutcome out = setup_app(dir.str(), t);
        EXPECT_TRUE(out.app) << (out.error ? out.error->display() : "no app");
        return std::move(out.app);
    }
};

TEST_F(StartupStore, AStartLeavesTheBillSearchIndexToTheBackground) {
    exec_elsewhere("DELETE FROM bills_search");
    {
        auto again = start(Transport::Call);
        ASSERT_TRUE(again);
        EXPECT_EQ(count("SELECT COUNT(*) FROM bills_search"), 0) << "a plain start read the bills";
    }
    auto serving = start(Transport::Serve);
    ASSERT_TRUE(serving);
    serving->start_background();
    serving->search_warmup.join();  // the background work
    EXPECT_EQ(count("SELECT COUNT(*) FROM bills_search"), 3) << "the background check left the index out of step";
    ASSERT_TRUE(serving->searcher);
    {
        // Built on the reader the searches run on.
        db::ReadPool::Lease s = serving->searcher->acquire();
        ASSERT_TRUE(s);
        EXPECT_TRUE(product_search_stats(s.db().conn.get()).built) << "the product search index was not built";
    }
    serving->stop_background();
}

}  // namespace
}  // namespace tamro::testing
