// Many clients that ask `tamro serve` for a long reply and then read none
// of it: the server keeps what they have not taken in spool files, not in
// its memory, whether the reply was made whole or sent while it was made,
// and the files together stay within their bound (a small one set by
// TAMRO_TEST_SPOOL_LIMIT here): past it the oldest stalled reply is dropped
// and its connection closed, while the youngest still arrives whole.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bill_fixture.h"
#include "serve_process.h"
#include "shell/http.h"
#include "shell/spool_file.h"
#include "test_util.h"

namespace tamro::testing {
namespace {

constexpr uint64_t kMB = 1u << 20;

// A connection that takes little before the client reads, with a request
// written on it; -1 when none.
int stalled_request(int port, const std::string& token, const std::string& command, const std::string& args) {
    const int fd = connect_loopback(port, 64 * 1024);
    if (fd < 0) return -1;
    const std::string req = "POST /api/invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nX-Tamro-Token: " + token + "\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(args.size()) + "\r\n\r\n" + args;
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads from `fd` until `enough` says so, the peer closes (`closed`) or
// `seconds` pass.
std::string read_on(int fd, const std::function<bool(const std::string&)>& enough, int seconds,
                    bool* closed = nullptr) {
    std::string in;
    std::string buf(1 << 16, '\0');
    if (closed) *closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!enough(in) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        in.append(buf.data(), static_cast<size_t>(n));
    }
    return in;
}

bool has_head(const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }

// Whether `s` holds a whole Content-Length reply.
bool whole_reply(const std::string& s) {
    const size_t head_end = s.find("\r\n\r\n");
    const size_t at = s.find("Content-Length: ");
    if (head_end == std::string::npos || at == std::string::npos || at > head_end) return false;
    return s.size() >= head_end + 4 + std::stoull(s.substr(at + 16));
}

// The server's resident memory in bytes (VmRSS, or another line of its
// status).
uint64_t memory(pid_t pid, const std::string& key = "VmRSS:") {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;
    return 0;
}

// Bytes of disk taken by the server's open files that have no name: its
// spool files, each counted once however many descriptors it is open on.
// Counted by the blocks they hold, which is what the bound keeps from the
// disk: a dropped file is emptied at once, while a write already under way
// into it may still land past its new end (a file with a hole, as long as
// before but holding only that write).
uint64_t spooled(pid_t pid) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = ::opendir(fds.c_str());
    if (!d) return 0;
    uint64_t total = 0;
    std::set<std::pair<dev_t, ino_t>> seen;
    while (dirent* e = ::readdir(d)) {
        const std::string path = fds + "/" + e->d_name;
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const std::string_view t(target, static_cast<size_t>(n));
        struct stat st {};
        if (t.size() > 10 && t.substr(t.size() - 10) == " (deleted)" && ::stat(path.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && seen.emplace(st.st_dev, st.st_ino).second)
            total += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    ::closedir(d);
    return total;
}

// Waits (10 s at most) until the server has put what it will in its spool
// files: past the time a reply may wait in memory for its client, no change
// over 200 ms.
void settle_spool(pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    uint64_t last = spooled(pid);
    for (int j = 0; j < 50; ++j) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const uint64_t now = spooled(pid);
        if (now == last) return;
        last = now;
    }
}

// The highest of spooled() while it runs.
struct SpoolWatch {
    pid_t pid;
    std::atomic<bool> on{true};
    std::atomic<uint64_t> peak{0};
    std::thread t;
    explicit SpoolWatch(pid_t p) : pid(p) {
        t = std::thread([this] {
            while (on) {
                peak = std::max(peak.load(), spooled(pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    ~SpoolWatch() { stop(); }
    void stop() {
        on = false;
        if (t.joinable()) t.join();
    }
};

struct StalledClients : BillStore {
    // `n` products with names of 90,000 letters: a page of 50 is a reply of
    // some 4.5 MB, made whole.
    void wide_products(int n) {
        for (int i = 0; i < n; ++i) product("Wide " + std::to_string(i));
        exec("UPDATE products SET name = name || ' ' || printf('%.90000c', 'w')");
    }
    // A product with a long name in `batches` batches: a stock valuation of
    // some 7 kB a batch, sent while it is made.
    void long_batches(int batches) {
        std::string id = product("LONG", 10);
        exec("UPDATE products SET name = 'Paracetamol ' || printf('%.6000c', 'p') WHERE id = '" + id + "'");
        Json lines = Json::array();
        for (int i = 0; i < batches; ++i) lines.push_back(line(id, "V" + std::to_string(i), 1 + i % 5, "10", "15"));
        post(grn_input(supplier_id, "INV-LONG", lines));
    }
};

// Bytes of disk the files open at `fds` take.
uint64_t on_disk(std::initializer_list<int> fds) {
    uint64_t total = 0;
    for (int fd : fds) {
        struct stat st {};
        if (::fstat(fd, &st) == 0) total += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    return total;
}

// The room a younger file is given from a dropped one is on disk before it
// is written into: the dropped file is emptied then, not once its owner
// (a reply still being read from, or still being made) lets it go. Its
// bytes were counted free while the file stayed whole, so the spool's files
// passed the bound by as much as the dropped files held.
TEST(SpoolBudget, ADroppedFilesRoomIsFreeOnDiskBeforeItIsUsed) {
    TempDir d;
    const uint64_t bound = 4 * kMB;
    auto budget = std::make_shared<shell::SpoolBudget>(d.str(), bound);
    shell::SpoolFile old_one, young;
    int dropped = 0;
    ASSERT_TRUE(old_one.open(budget, d.str(), [&dropped] { ++dropped; }));
    ASSERT_TRUE(young.open(budget, d.str(), [] {}));
    const std::string mb(kMB, 'x');
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(old_one.write(mb, i * kMB));
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(young.write(mb, i * kMB));
        // (a few blocks more where the file system keeps its own records of them)
        EXPECT_LE(on_disk({old_one.fd(), young.fd()}), bound + 64 * 1024) << "after the young file's MB " << i + 1;
    }
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(budget->total(), 3 * kMB);
    // The dropped file takes no more, and holds nothing.
    EXPECT_FALSE(old_one.write(mb, 3 * kMB));
    EXPECT_EQ(on_disk({old_one.fd()}), 0u);
}

TEST_F(StalledClients, AWholeReplyTheyDoNotTakeHoldsNoMemoryAndTheSpoolKeepsToItsBound) {
    wide_products(100);  // a reply of some 9 MB, most of which the kernel does not take
    constexpr int kClients = 20;
    constexpr uint64_t kBound = 24 * kMB;
    Server server;
    ASSERT_TRUE(server.start(data_dir(), {{"TAMRO_TEST_SPOOL_LIMIT", std::to_string(kBound)}})) << server.url;
    const std::string args = R"({"query":{"limit":100}})";

    // A client that reads: the reply whole, and the server's memory after it.
    httplib::Client prompt("127.0.0.1", server.port);
    prompt.set_read_timeout(60, 0);
    auto res = prompt.Post("/api/invoke/list_products", {{"X-Tamro-Token", server.token}}, args, "application/json");
    ASSERT_TRUE(res);
    const std::string reply = res->body;
    ASSERT_EQ(reply.rfind("{\"ok\":true", 0), 0u) << reply.substr(0, 300);
    ASSERT_GT(reply.size(), 8 * kMB);
    const uint64_t before = memory(server.pid);

    // The crowd asks and reads no more than the head: the first alone, then
    // all but one at once, then the last alone, each once the spool has
    // taken what the ones before left.
    SpoolWatch watch(server.pid);
    std::vector<int> fds;
    std::vector<std::string> got(kClients);
    for (const auto& [from, to] : {std::pair{0, 1}, std::pair{1, kClients - 1}, std::pair{kClients - 1, kClients}}) {
        for (int i = from; i < to; ++i) {
            fds.push_back(stalled_request(server.port, server.token, "list_products", args));
            ASSERT_GE(fds.back(), 0);
        }
        for (int i = from; i < to; ++i) got[i] = read_on(fds[i], has_head, 30);
        for (int i = from; i < to; ++i) ASSERT_TRUE(has_head(got[i])) << "no reply began for client " << i;
        settle_spool(server.pid);
    }

    // Held in memory, the replies would take some 180 MB; what the kernel
    // holds for the clients is not the server's. The memory is watched for
    // a while, as the replies the clients lag on go to the spool.
    const uint64_t all = kClients * reply.size();
    uint64_t grown = 0;
    for (int i = 0; i < 50; ++i) {
        const uint64_t now = memory(server.pid);
        grown = now > before ? now - before : 0;
        if (grown < all / 8) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::printf("serve: %.0f MB before, grew %.1f MB with %d stalled clients (replies %.0f MB in all), peak %.0f MB; "
                "spool peak %.1f MB within %.0f MB\n",
                before / double(kMB), grown / double(kMB), kClients, all / double(kMB),
                memory(server.pid, "VmHWM:") / double(kMB), watch.peak.load() / double(kMB), kBound / double(kMB));
#if !defined(__SANITIZE_ADDRESS__)
    // (The address checker keeps freed blocks aside instead of giving them
    // back, so the process does not shrink when a reply goes to the spool.)
    EXPECT_LT(grown, all / 8) << "the stalled replies are held in memory";
#endif

    // The spool never took more than its bound (a dropped file goes a
    // moment after its room is given to another: a reply's worth of slack).
    watch.stop();
    EXPECT_LE(watch.peak.load(), kBound + reply.size());
    // The youngest reads on and gets its reply whole, byte for byte; the
    // oldest was dropped to make room, its connection closed short.
    const auto rest_of = [&](const std::string& head) {
        return [need = head.find("\r\n\r\n") + 4 + reply.size() - head.size()](const std::string& s) {
            return s.size() >= need;
        };
    };
    got.back() += read_on(fds.back(), rest_of(got.back()), 30);
    ASSERT_TRUE(whole_reply(got.back()));
    EXPECT_TRUE(got.back().substr(got.back().find("\r\n\r\n") + 4) == reply);
    bool closed = false;
    got.front() += read_on(fds.front(), rest_of(got.front()), 30, &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(whole_reply(got.front())) << "the oldest stalled reply was not dropped";
    for (int fd : fds) ::close(fd);
    EXPECT_EQ(server.stop(), 0);
}

TEST_F(StalledClients, StreamedRepliesTheyDoNotTakeKeepTheSpoolWithinItsBound) {
    long_batches(1800);  // a valuation of some 11 MB
    constexpr int kClients = 10;
    constexpr uint64_t kBound = 12 * kMB;
    Server server;
    ASSERT_TRUE(server.start(data_dir(), {{"TAMRO_TEST_SPOOL_LIMIT", std::to_string(kBound)}})) << server.url;

    httplib::Client prompt("127.0.0.1", server.port);
    prompt.set_read_timeout(60, 0);
    auto res = prompt.Post("/api/invoke/report_stock_valuation", {{"X-Tamro-Token", server.token}}, "{}",
                           "application/json");
    ASSERT_TRUE(res);
    const std::string reply = res->body;
    ASSERT_EQ(reply.rfind("{\"ok\":true", 0), 0u) << reply.substr(0, 300);
    ASSERT_GT(reply.size(), 10 * kMB);

    // One after another they ask, read the head and stop; each waits for
    // the last one's writer to have put all it could not send in the spool.
    SpoolWatch watch(server.pid);
    std::vector<int> fds;
    std::vector<std::string> got;
    for (int i = 0; i < kClients; ++i) {
        fds.push_back(stalled_request(server.port, server.token, "report_stock_valuation", "{}"));
        ASSERT_GE(fds.back(), 0);
        got.push_back(read_on(fds.back(), has_head, 30));
        ASSERT_TRUE(has_head(got.back())) << "no reply began for client " << i;
        settle_spool(server.pid);
    }
    watch.stop();
    std::printf("spool: peak %.1f MB with %d stalled valuations of %.1f MB, bound %.0f MB\n",
                watch.peak.load() / double(kMB), kClients, reply.size() / double(kMB), kBound / double(kMB));
    // Within the bound but for a write under way into a file just dropped.
    EXPECT_LE(watch.peak.load(), kBound + kMB);

    // The youngest reads on and gets the valuation whole; the oldest was
    // broken off (no last chunk) to make room.
    got.back() += read_on(fds.back(), ends_chunked, 60);
    const size_t head_end = got.back().find("\r\n\r\n");
    bool whole = false;
    EXPECT_TRUE(unchunk(std::string_view(got.back()).substr(head_end + 4), &whole) == reply);
    EXPECT_TRUE(whole);
    bool closed = false;
    got.front() += read_on(fds.front(), ends_chunked, 30, &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(ends_chunked(got.front())) << "the oldest stalled reply was not dropped";
    for (int fd : fds) ::close(fd);
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace tamro::testing
