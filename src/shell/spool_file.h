// A file without a name for the part of a reply its reader has not taken
// yet, so that a reader that lags never holds the command that makes the
// reply (and the read of the store under it) open, nor its memory: `serve`'s
// replies and `tamro call`'s standard output keep the rest there.
//
// `serve` keeps many such files at once, one for each client that stops
// reading, so they share a SpoolBudget: their total is bounded (a quarter of
// the space their disk would have free without them, unless a bound is
// given), and past it the oldest is dropped to make room. Clients that stop
// reading never fill the disk the store lives on.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tamro::shell {

// A nameless file in `dir` (the data folder), or else in $TMPDIR or /tmp
// when none can be made there; it goes when it is closed, or with the
// process. -1 when none can be made anywhere.
int open_spool_file(const std::string& dir);

// Writes all of `data` at offset `at`; false on a failed write (a full disk).
bool write_at(int fd, std::string_view data, size_t at);

// Reads up to `n` bytes at offset `at` into `buf`: the count, 0 at the end,
// -1 on a failed read.
ssize_t read_at(int fd, char* buf, size_t n, size_t at);

// The bytes held by the spool files of one process, bounded in total.
class SpoolBudget {
public:
    // Files are made in `dir`; `limit` bytes in all, or when 0 a quarter of
    // what `dir`'s disk would have free without them.
    SpoolBudget(std::string dir, uint64_t limit) : dir_(std::move(dir)), limit_(limit) {}
    SpoolBudget(const SpoolBudget&) = delete;
    SpoolBudget& operator=(const SpoolBudget&) = delete;

    const std::string& dir() const { return dir_; }

    // A new file's place, the youngest: the file open at `fd`, which stays
    // open until leave(). `dropped` is called when the file is dropped to
    // make room for another: from the thread that needs the room, without
    // any lock of the budget held.
    uint64_t join(int fd, std::function<void()> dropped);
    // Room for `n` more bytes of file `id`, counted before they are
    // written. Past the bound the oldest files are dropped until it fits,
    // and emptied before this returns (their readers and writers may still
    // hold them a while): the bytes on disk stay within the bound but for
    // writes already under way. False when `id` itself has been dropped, is
    // the oldest left, or would alone be past the bound (it is dropped then
    // too, and its own `dropped` is not called).
    bool reserve(uint64_t id, uint64_t n);
    // Whether file `id` has been dropped (its writer empties what it wrote
    // meanwhile).
    bool is_dropped(uint64_t id);
    // The file is about to be closed: its bytes are free. Called before the
    // file's descriptor is closed, so that no descriptor of another file
    // that takes its number is ever emptied.
    void leave(uint64_t id);

    // Bytes held now (tests, benchmarks).
    uint64_t total();

private:
    struct Entry {
        int fd = -1;
        uint64_t bytes = 0;
        bool dropped = false;
        std::function<void()> dropped_fn;
    };
    uint64_t bound();  // with mu_ held

    std::string dir_;
    uint64_t limit_;
    std::mutex mu_;
    std::map<uint64_t, Entry> entries_;  // oldest first
    uint64_t next_id_ = 1;
    uint64_t total_ = 0;
};

// One spool file within a budget (none: unbounded, in `dir`). Written by
// one thread at a time; its descriptor may be read by another meanwhile.
class SpoolFile {
public:
    SpoolFile() = default;
    ~SpoolFile() { close(); }
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    // Makes the file. `dropped` as for SpoolBudget::join. False when no file
    // can be made.
    bool open(const std::shared_ptr<SpoolBudget>& budget, const std::string& dir, std::function<void()> dropped);
    bool is_open() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Writes `data` at `at` within the budget: false when the budget has no
    // room for it (the file is dropped) or the write fails.
    bool write(std::string_view data, size_t at);
    void close();

private:
    int fd_ = -1;
    std::shared_ptr<SpoolBudget> budget_;
    uint64_t id_ = 0;
};

}  // namespace tamro::shell
