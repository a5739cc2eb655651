// A client that asks `tamro serve` for a long reply and then stops reading,
// beside a till that goes on saving bills: the reply must not keep its read
// of the store open while it waits (the store's log could not be copied back
// past it and would grow for as long as the client likes), and the log file
// must come back to a small size once it has been copied back. The reply
// still reaches the client whole when it reads on.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bill_fixture.h"
#include "shell/http.h"
#include "serve_process.h"

namespace tamro::testing {
namespace {

constexpr uintmax_t kMB = 1u << 20;

// A connection that takes little before the client reads (no window of
// tens of MB for the server to fill), with a request written on it.
int stalled_request(int port, const std::string& token, const std::string& command) {
    const int fd = connect_loopback(port, 64 * 1024);
    if (fd < 0) return -1;
    const std::string req = "POST /api/invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nX-Tamro-Token: " + token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads from `fd` until `enough` says so, the peer closes or `seconds` pass.
std::string read_on(int fd, const std::function<bool(const std::string&)>& enough, int seconds) {
    std::string in;
    std::string buf(1 << 16, '\0');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!enough(in) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        in.append(buf.data(), static_cast<size_t>(n));
    }
    return in;
}

struct StalledReply : BillStore {
    uintmax_t wal_size() {
        std::error_code ec;
        uintmax_t n = std::filesystem::file_size(data_dir() + "/tamro.db-wal", ec);
        return ec ? 0 : n;
    }
};

TEST_F(StalledReply, KeepsNoReadOpenAndTheLogSmallAndStillArrivesWhole) {
    // A valuation of some 20 MB: 3,000 batches of a product with a long name.
    std::string id = product("LONG", 10);
    ASSERT_TRUE(db::execute(conn(), "UPDATE products SET name = ?1 WHERE id = ?2",
                            "Paracetamol " + std::string(6000, 'p'), id)
                    .ok());
    Json lines = Json::array();
    for (int i = 0; i < 3000; ++i) lines.push_back(line(id, "V" + std::to_string(i), 1 + i % 5, "10", "15"));
    post(grn_input(supplier_id, "INV-LONG", lines));
    // What the till sells: bills of ten lines across forty products, so that
    // each bill touches pages all over the store.
    std::vector<std::string> sold;
    for (int i = 0; i < 40; ++i) {
        sold.push_back(product("Sold " + std::to_string(i)));
        stock(sold.back(), "S" + std::to_string(i), 100000);
    }
    Reply r = call("report_stock_valuation", Json::object());
    ASSERT_TRUE(r.ok) << reply_text(r);
    const std::string envelope = "{\"ok\":true,\"value\":" + reply_text(r) + "}";
    ASSERT_GT(envelope.size(), 16 * kMB);

    Server server;
    ASSERT_TRUE(server.start(data_dir())) << server.url;
    // Two clients ask for it and stop reading once its head is in: one
    // reads on later, the other goes.
    int resumes = stalled_request(server.port, server.token, "report_stock_valuation");
    int leaves = stalled_request(server.port, server.token, "report_stock_valuation");
    ASSERT_GE(resumes, 0);
    ASSERT_GE(leaves, 0);
    const auto has_head = [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; };
    std::string got = read_on(resumes, has_head, 30);
    ASSERT_TRUE(has_head(got)) << "no reply began";
    ASSERT_TRUE(has_head(read_on(leaves, has_head, 30)));

    // Once the clients have lagged a while, the till saves bills beside
    // them: some 200 MB of the log, were it never started afresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    httplib::Client till("127.0.0.1", server.port);
    till.set_keep_alive(true);
    till.set_tcp_nodelay(true);
    till.set_read_timeout(60, 0);
    uintmax_t peak = 0;
    int saved = 0;
    for (int b = 0; b < 400; ++b) {
        Json bill_lines = Json::array();
        for (int l = 0; l < 10; ++l) bill_lines.push_back(bill_line(sold[static_cast<size_t>((b * 7 + l * 3) % 40)], 1));
        auto res = till.Post("/api/invoke/create_bill", {{"X-Tamro-Token", server.token}},
                             Json{{"input", bill_input(bill_lines)}}.dump(), "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->body.rfind("{\"ok\":true", 0), 0u) << res->body.substr(0, 300);
        ++saved;
        // From the hundredth on: what a slow start of the server's own
        // read let grow is not the stall's.
        if (b >= 100) peak = std::max(peak, wal_size());
        if (b == 200) ::close(leaves);
        // Some 150 bills a second: a busy till, and time for the log's
        // checkpoints to keep up with it on a busy disk.
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    // The stalled reads are over: a checkpoint from outside copies the
    // whole log back.
    sqlite3* outside = nullptr;
    ASSERT_EQ(sqlite3_open((data_dir() + "/tamro.db").c_str(), &outside), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(outside, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr), SQLITE_OK);
    int log = -1, copied = -1, rc = SQLITE_BUSY;
    for (int i = 0; i < 100 && rc == SQLITE_BUSY; ++i) {  // busy while the server's own checkpoint runs
        rc = sqlite3_wal_checkpoint_v2(outside, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
        if (rc == SQLITE_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sqlite3_close(outside);
    EXPECT_EQ(rc, SQLITE_OK);
    EXPECT_EQ(copied, log) << "a read still holds the log back";
    // Never started afresh, it would take some 200 MB.
    EXPECT_LT(peak, 128 * kMB) << saved << " bills grew the log to " << peak / kMB << " MB";

    // The client reads on and gets the reply whole.
    got += read_on(resumes, ends_chunked, 60);
    ::close(resumes);
    const size_t head_end = got.find("\r\n\r\n");
    bool whole = false;
    const std::string body = unchunk(std::string_view(got).substr(head_end + 4), &whole);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(body == envelope) << body.size() << " bytes against " << envelope.size();

    // With both clients gone and no more bills, the log file comes back
    // under its limit by itself.
    uintmax_t settled = wal_size();
    for (int i = 0; i < 100 && settled > 32 * kMB; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        settled = wal_size();
    }
    std::printf("log: peak %.1f MB, settled %.1f MB after %d bills\n", peak / double(kMB), settled / double(kMB),
                saved);
    EXPECT_LE(settled, 32 * kMB);
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace tamro::testing
