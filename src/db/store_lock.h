// Which processes have the store open: a lock on "<db name>.lock" beside
// the database that every process holds, shared while it serves and
// exclusive while it starts alone. The file steps that move or replace the
// database (a staged restore, the copy put back after a failed upgrade) run
// only under the exclusive lock, so never under a process that has the file
// open; a process that starts while another is starting waits until that
// one has finished creating or upgrading the store.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "util/error.h"

namespace tamro::db {

// "<db path>.lock".
std::string store_lock_path(const std::string& db_path);

// A file SQLite shares between the connections that have the store open
// (its log, its shared-memory index) that one of them no longer finds at
// its path: see companion_gone() below.
enum class CompanionGone { None, SharedMemory, Log };

class StoreLock {
public:
    StoreLock() = default;
    StoreLock(StoreLock&& o) noexcept
        : fd_(std::exchange(o.fd_, -1)),
          alone_(std::exchange(o.alone_, false)),
          unlocked_(o.unlocked_),
          read_only_(o.read_only_),
          path_(std::move(o.path_)),
          said_(std::exchange(o.said_, {})) {}
    StoreLock& operator=(StoreLock&& o) noexcept {
        if (this != &o) {
            release();
            fd_ = std::exchange(o.fd_, -1);
            alone_ = std::exchange(o.alone_, false);
            unlocked_ = o.unlocked_;
            read_only_ = o.read_only_;
            path_ = std::move(o.path_);
            said_ = std::exchange(o.said_, {});
        }
        return *this;
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock() { release(); }

    // Takes the lock: exclusive when no other process holds it (alone()),
    // shared when others hold it shared. While another holds it exclusive
    // (it is starting) this waits, up to `wait`, and tries again: the one
    // starting may finish (then this shares) or give up (then this may be
    // alone). Once one holder has kept it waiting kWaitNoticeAfter (starts
    // that each hold it for a moment in turn do not count), `waiting` is
    // called on every further try with the holder's process id (0 when
    // unknown), so that the caller can say why nothing happens. A lock taken on a file
    // that no longer carries the name (deleted or replaced meanwhile) is
    // given up and taken again on the file that does. A lock file this
    // process may not write (or, missing, may not create: a folder it may
    // not write, a read-only disk) is taken shared when it can be read, and
    // not at all otherwise: read_only(), the store is then opened only to
    // be read. Io when the file cannot be opened otherwise or the wait
    // runs out.
    using Waiting = std::function<void(long holder_pid)>;
    static constexpr std::chrono::milliseconds kWaitNoticeAfter{2000};
    static Result<StoreLock> take(const std::string& lock_path, std::chrono::milliseconds wait,
                                  const Waiting& waiting = {});

    // True while held exclusive: no other process has the store open.
    bool alone() const { return alone_; }

    // The lock file cannot be written by this process (see take()).
    bool read_only() const { return read_only_; }

    // Exclusive to shared in one step, so that no other process can find
    // itself alone in between. Done once the store is open and up to date.
    Status share();

    explicit operator bool() const { return fd_ >= 0; }
    void release();

    // What each process says of the log and the shared-memory index its
    // connections to the store use: a read lock on a byte of the lock file
    // named by the file's inode number, one range of bytes for logs and one
    // for indexes, held on this lock's own descriptor. So a process that
    // looks sees every other's word at once and whole, in one request to
    // the system (never a list read in pieces that may miss a line), and
    // the word goes with the process however it ends.
    //
    // The order that keeps two logs (or two indexes) from ever being
    // written side by side: a process opens the store, says which files it
    // opened (announce), then looks (companions) and writes nothing until
    // the look finds that every word said is of the files it uses itself,
    // which are those at the paths. Of two processes that opened different
    // files, the one that looks later sees the other's word, and closes
    // again. Files renamed or removed under a process later leave its word
    // standing for the file it still writes: each start after that sees it
    // and stays out. The word is withdrawn before the connections close
    // (withdraw; closing writes only when no other process has the store
    // open), so no word outlives what it tells.
    //
    // announce: by the files at the paths just after this process opened
    // them, replacing what it said before; nothing for a lock that is not
    // held or a file system without locks.
    void announce(const std::string& db_path);
    void withdraw();

    // What the words of the other processes on this lock file, and this
    // process's own, tell of the files now at the paths: `gone` Log when
    // another uses a log that is not the one at the path (or there is none
    // at the path), SharedMemory likewise for the index; when this process
    // has said its own word, `settled` false when its own files are not
    // (or no longer) those at the paths, with `gone` naming which, so that
    // it opens again. `heard` false when the lock file holds a lock that is
    // no such word (a release before this one locks the whole file), so
    // that nothing can be told from the words.
    struct Companions {
        CompanionGone gone = CompanionGone::None;
        bool settled = true;
        bool heard = true;
    };
    Companions companions(const std::string& db_path) const;

    // Whether another process (or another store opened in this one) has
    // the store open now, asked of the lock this process holds on
    // `db_path`; false when it holds none.
    static bool others_present(const std::string& db_path);

private:
    void hold();
    void note_holder();
    int fd_ = -1;
    bool alone_ = false;
    bool unlocked_ = false;  // the file system has no locks
    bool read_only_ = false;
    std::string path_;
    // The bytes this process's word holds (0: none).
    struct Said {
        long long log = 0, index = 0;
        dev_t log_dev = 0, index_dev = 0;
        ino_t log_ino = 0, index_ino = 0;
    } said_;
};

// Whether the file a process holds open, known by its identity `held`
// (from fstat, or a stat of /proc/PID/fd/N), is still the one `path`
// names: false when the name is gone or now leads to another file.
bool still_named(const struct stat& held, const std::string& path);

// A file that SQLite shares between every connection that has the store
// open, removed, renamed or replaced under them (a user tidying the folder,
// a clean-up tool, a copy put back). A connection opened then would make a
// new shared-memory index beside the one the others still map, or a new
// log beside the one they still write, and the two would write the store
// without seeing each other (bills acknowledged by one are lost, the file
// destroyed). Told only on proof, before this process opens the store,
// from the processes that hold a lock on the database file (/proc/locks)
// and the files they hold open (/proc/PID/fd), each file known by its
// device and inode, never by the name the system shows for it (a renamed
// file shows its new name, a folder reached through a bind mount another
// path): one that maps the index at the path and holds no file that is
// the log at the path writes another log; one that maps no index at the
// path but another file on the store's device that reads as an index uses
// another index. A process part-way through opening or closing the store,
// one whose files cannot be looked at (another user's), and a companion
// that no process holds prove nothing. Looked at again a few times over
// some 350 ms before it is told, so that a connection caught closing is
// not mistaken for one. None also when the locks cannot be listed.
CompanionGone companion_gone(const std::string& db_path);

// The processes that hold a lock on the database file at `db_path` (each
// that has it open), from the system's list; empty when it cannot be read.
std::set<long> store_holders(const std::string& db_path);

// The processes that hold, now, a lock that keeps other writers of the
// store out: SQLite's write lock of the log (or of the database file in a
// rollback journal), its checkpoint or its recovery; empty when the list
// of locks cannot be read.
std::set<long> store_writers(const std::string& db_path);

// The name process `pid` runs under, empty when it cannot be read.
std::string process_name(long pid);

// Whether any SQLite connection has the database at `db_path` open now:
// one of this process, of another tamro, or of any other program (an older
// release that took no store lock, a sqlite3 shell, a reporting tool). Told
// by the locks SQLite's unix files keep while a connection is open: the
// shared-memory lock bytes of "<db>-shm", held by every connection in WAL
// mode from its first read until it closes, and the rollback lock bytes of
// the database file. Asked from a short-lived child process, so that no
// descriptor this process opens and closes on those files can drop the
// locks of its own connections. True also when it cannot be told.
bool store_open_elsewhere(const std::string& db_path);

}  // namespace tamro::db
