// Several `tamro call` processes writing to one store file at once: what a
// write checks is read inside its write transaction, so racing processes
// never take more stock than a batch holds nor settle a bill twice.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bill_fixture.h"
#include "shell_process.h"

namespace tamro::testing {
namespace {

struct Race : BillStore {
    // `streams` processes at once, each sending its lines; every reply line.
    std::vector<Json> race(const std::vector<std::string>& streams) {
        std::vector<Outcome> outcomes(streams.size());
        std::vector<std::thread> threads;
        for (size_t i = 0; i < streams.size(); ++i)
            threads.emplace_back([&, i] {
                outcomes[i] = run_tamro({"call"}, {{"TAMRO_DATA_DIR", data_dir()}, {"TAMRO_LOG", "warn"}}, streams[i]);
            });
        for (auto& t : threads) t.join();
        std::vector<Json> replies;
        for (const Outcome& o : outcomes) {
            EXPECT_EQ(o.exit_code, 0) << o.err;
            std::istringstream in(o.out);
            std::string line;
            while (std::getline(in, line)) replies.push_back(Json::parse(line, nullptr, false));
        }
        return replies;
    }
    static std::string command_line(const std::string& cmd, const Json& args) {
        return Json{{"cmd", cmd}, {"args", args}}.dump() + "\n";
    }
};

TEST_F(Race, FourProcessesSellingOneBatchNeverTakeMoreThanItHolds) {
    std::string p = product("Paracetamol 650");
    std::string batch = stock(p, "PCM1", 40);
    const int kProcesses = 4, kBillsEach = 30;
    std::string one_bill = command_line("create_bill", {{"input", bill_input(Json::array({bill_line(p, 1)}))}});
    std::vector<std::string> streams;
    for (int i = 0; i < kProcesses; ++i) {
        std::string s;
        for (int b = 0; b < kBillsEach; ++b) s += one_bill;
        streams.push_back(s);
    }
    std::vector<Json> replies = race(streams);
    ASSERT_EQ(replies.size(), static_cast<size_t>(kProcesses * kBillsEach));
    int posted = 0;
    for (const Json& r : replies) {
        ASSERT_TRUE(r.is_object() && r.contains("ok")) << r.dump();
        if (r["ok"] == true) {
            ++posted;
        } else {
            EXPECT_EQ(r["error"]["message"], "validation: Line 1: no stock left") << r.dump();
        }
    }
    EXPECT_EQ(posted, 40);
    EXPECT_EQ(on_hand(batch), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM bills WHERE bill_type = 'SALE' AND status = 'POSTED'"), 40);
    expect_sound();
}

TEST_F(Race, FourProcessesSettlingOneCreditBillSettleItOnce) {
    std::string p = product("Amoxicillin 500");
    stock(p, "AMX1", 10);
    std::string c = customer("Ravi Kumar");
    Json sale = bill(Json::array({bill_line(p, 1, {{"pack_rate", "100"}, {"gst_rate", "0"}})}),
                     {{"customer_id", c}, {"payment_mode", "CREDIT"}});
    ASSERT_EQ(sale["credit_due"], "100");
    std::string receipt = command_line(
        "create_receipt", {{"input", {{"customer_id", c}, {"amount", "100"}, {"payment_mode", "CASH"}}}});
    std::vector<Json> replies = race({receipt, receipt, receipt, receipt});
    ASSERT_EQ(replies.size(), 4u);
    for (const Json& r : replies) EXPECT_EQ(r["ok"], true) << r.dump();
    // One receipt settles the bill; the other three stay on account.
    EXPECT_EQ(text("SELECT credit_due FROM bills WHERE id = '" + sale["id"].get<std::string>() + "'"), "0");
    EXPECT_EQ(text("SELECT dec_sum(amount) FROM receipt_allocations"), "100");
    EXPECT_EQ(count("SELECT COUNT(*) FROM receipt_allocations"), 1);
    expect_sound();
}

TEST_F(Race, ProcessesOpeningTheStoreTogetherAllStart) {
    // Each process opens the store while others are opening it or closing
    // it (the last one out checkpoints the log): none may give up on start.
    product("Cetirizine 10");
    const std::string one_read = command_line("db_stats", Json::object());
    for (int round = 0; round < 20; ++round) {
        std::vector<Json> replies = race(std::vector<std::string>(6, one_read));
        ASSERT_EQ(replies.size(), 6u) << "round " << round;
        for (const Json& r : replies) ASSERT_EQ(r["ok"], true) << r.dump();
    }
}

}  // namespace
}  // namespace tamro::testing
