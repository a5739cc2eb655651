// The writer's WAL checkpoint, run on a thread with a connection of its own
// instead of inside the commit that fills the log: beside a long read (a
// stock valuation) the log cannot be copied back past the reader's mark,
// and a commit that tried would pay for the copy and its sync on every
// save. The writer's commits only ask (request) and return at once; the
// thread copies what it can, as SQLite's automatic checkpoint would.
//
// A run that a reader held back is tried again by itself a little later,
// so the log is copied back once the reader goes, even when nothing is
// saved after it. The writer's next commit then starts the log afresh and
// cuts its file back to kWalKeep; a log file grown beyond that on a store
// that then saw no commit for a while is emptied by the thread. Without
// either the file keeps the size a long read let it grow to (gigabytes
// under a busy till).
//
// Long reads back to back (stock valuations one after another) would leave
// the log no moment without a reader that needs it, and it would grow for
// as long as they go on. Even between them a busy till commits between any
// two runs of the thread, and short reads keep marks in the log, so the log
// would seldom be found copied back whole at a commit, which is when it
// starts afresh. So a long read begins with a LongRead: while the log is
// over twice kWalKeep it waits a little for the long reads before it to
// end, then copies the rest back itself and has the log start afresh,
// keeping commits back for a few milliseconds at most, and so begins on a
// log that holds nothing it needs.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tamro::db {

// The size a store's log file is cut back to when it starts afresh after a
// checkpoint (every connection's journal_size_limit, set by db::open), and
// beyond which the checkpointer empties it on a store without commits:
// without a limit the file keeps the largest size it ever grew to.
inline constexpr int64_t kWalKeep = 32ll << 20;

struct LongReads;

// How long a long read waits for those under way when the log has grown
// past eight times kWalKeep behind them.
inline constexpr std::chrono::milliseconds kLongReadPatience{10'000};

// Held over a long read on `conn`, taken before its first statement (the
// connection holds no transaction). When the store's log has grown past
// twice kWalKeep, waits up to `wait` for the long reads this process has
// under way on the store to end, then copies the log back whole and has
// the next commit start it afresh (start_log_afresh); if they have not
// ended by then it begins without. Past eight times kWalKeep it waits up
// to kLongReadPatience whatever `wait` says. At once when the log is small.
class LongRead {
public:
    // `stop`, when given, ends the wait as soon as it is set.
    explicit LongRead(sqlite3* conn, std::chrono::milliseconds wait = std::chrono::milliseconds(1000),
                      const std::atomic<bool>* stop = nullptr);
    ~LongRead();
    LongRead(const LongRead&) = delete;
    LongRead& operator=(const LongRead&) = delete;

private:
    std::shared_ptr<LongReads> reads_;
};

// Copies the log of `conn`'s store back whole when it has grown past twice
// kWalKeep, so that the next commit starts it afresh and cuts its file
// back. Commits and the reads still in the log are waited for up to `limit`
// in all, commits kept back meanwhile; past that it copies what it can.
// `conn` holds no transaction. True when the log is small or was copied
// back whole.
bool start_log_afresh(sqlite3* conn, std::chrono::milliseconds limit = std::chrono::milliseconds(40));

// Also looks about every second whether the store's log still has its
// name, and copies it into the database file once it has not.
class Checkpointer {
public:
    // Opens its connection to the store at `path` and starts; null when
    // either cannot be done, or a connection of this process has a log that
    // lost its name (the caller then checkpoints as before).
    static std::unique_ptr<Checkpointer> start(const std::string& path);
    ~Checkpointer();
    Checkpointer(const Checkpointer&) = delete;
    Checkpointer& operator=(const Checkpointer&) = delete;

    // Asks for a passive checkpoint; never waits.
    void request();
    // Checkpoints run so far (tests).
    uint64_t runs();

private:
    Checkpointer() = default;
    void loop();
    // One checkpoint; false when part of the log is left to copy or to cut.
    bool run_once();
    // When a connection of this process has a log that has lost its name
    // (removed or replaced under it), copies what it can of the log into
    // the database file without waiting for anyone: a crash would take
    // what is only in that file with it. True when the log has its name or
    // all of it is in the database file.
    bool copy_nameless_log();

    sqlite3* conn_ = nullptr;
    std::mutex mu_;
    std::condition_variable cv_;
    bool wanted_ = false, stop_ = false;
    // The last run left part of a log over twice kWalKeep to copy: the next
    // is tried soon.
    bool held_back_ = false;
    // The last commit's request, and how long a store goes without one
    // before a large log file is emptied here.
    std::chrono::steady_clock::time_point last_asked_ = std::chrono::steady_clock::now();
    static constexpr std::chrono::milliseconds kIdle{1000};
    uint64_t runs_ = 0;
    bool told_nameless_ = false;
    std::thread thread_;
};

}  // namespace tamro::db
