// What the writer of this process has changed, told to the caches its
// readers keep (the product search index, the stock list snapshot), so that
// a reader patches the rows the writer wrote instead of reading everything
// again after each of the writer's commits.
//
// The writer's connection records the key of each row it writes (TEMP
// triggers calling feed_touched, installed by the module that knows the
// tables); the keys wait while its transaction is open, are dropped when it
// rolls back, and join the feed when it has committed, before the command
// that wrote them replies. A reader's cache keeps a FeedCursor: pull() gives
// it the keys written since it last looked, or tells it to read whole when
// that is safer: the feed was reset (too many keys, a bulk writer, a write by
// another process the writer noticed), the reader fell too far behind, the
// store's generation cannot be told, or it moved while this process's
// writer committed nothing (another process wrote). Keys are re-read, never
// trusted: a key given twice or for a row that did not change costs a read,
// nothing more.
//
// Readers tell commits by the store's generation (db/store_generation.h),
// the one watch of the file that the shared report caches use too, rather
// than each by its own data_version. The writer's own data_version stays the
// exact test for another process's write (it never moves for the writer's
// commits, which the watch cannot tell apart from another's that lands
// beside them); note_outside_writes() makes it reset the feed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace tamro::db {

// Kinds of key: a batch, a product, a rack.
enum class FeedKind : uint8_t { Batch = 0, Product = 1, Rack = 2 };

struct FeedEntry {
    FeedKind kind;
    std::string id;
};

struct FeedCursor {
    uint64_t epoch = UINT64_MAX;  // never matches: the first pull reads whole
    uint64_t pos = 0;
    uint64_t store_generation = 0;
    uint64_t started = 0, published = 0;
    // Moves each time the reader must read whole; caches compare it as they
    // compared data_version.
    int64_t generation = 0;
};

class WriteFeed {
public:
    // Keys kept for readers; beyond these, readers behind read whole.
    static constexpr size_t kMaxLog = 100000;
    // Keys of one transaction beyond which readers read whole instead.
    static constexpr size_t kMaxPending = 20000;

    void touched(FeedKind kind, std::string_view id);
    void commit_started();
    void committed();
    void rolled_back();
    // Every reader reads whole at its next look.
    void reset();

    // How many of the writer's commits have begun and been published.
    struct Marks {
        uint64_t started = 0, published = 0;
    };
    Marks marks();

    // The keys since `cur` appended to `out` (true), or false when the
    // reader must read whole; `cur` then points past them either way.
    // `store_generation` is the store's generation (0: it cannot be told),
    // looked at after `before` was taken: a commit of the writer's that
    // lands between the two is then never taken for another process's write.
    bool pull(FeedCursor& cur, uint64_t store_generation, std::vector<FeedEntry>* out, Marks before);
    // The same with the marks as they are now (the generation looked at
    // before).
    bool pull(FeedCursor& cur, uint64_t store_generation, std::vector<FeedEntry>* out) {
        return pull(cur, store_generation, out, marks());
    }

private:
    // The kept keys, packed: key i is kinds_[i] and the text of ids_ that
    // ends at id_ends_[i] (where key i - 1's ends). A hundred thousand keys
    // of some 40 bytes each are held in 4 MB instead of a text and an entry
    // each (some 90 bytes).
    size_t log_size() const { return kinds_.size(); }
    void log_push(FeedKind kind, std::string_view id);
    void log_drop_front(size_t n);
    void log_clear();

    std::mutex mu_;
    uint64_t epoch_ = 0;
    uint64_t base_ = 0;  // position of the first kept key
    std::string ids_;
    std::vector<uint32_t> id_ends_;
    std::vector<FeedKind> kinds_;
    std::vector<FeedEntry> pending_;
    bool pending_overflow_ = false;
    uint64_t started_ = 0, published_ = 0;
};

// Makes `conn` the feed's writer: the SQL function feed_touched(kind, id)
// records into it, and its commits and rollbacks publish or drop what was
// recorded. Takes over the connection's WAL hook: the log is checkpointed as
// SQLite's automatic checkpoint does, by a thread of its own (db/checkpointer.h)
// for a store in a file, so that no commit waits for it. Also notes the writer's data_version, so that
// note_outside_writes() can tell a write by another process.
Status attach_feed_writer(sqlite3* conn, std::shared_ptr<WriteFeed> feed);

// The feed `conn` writes to, or null.
WriteFeed* feed_written_by(sqlite3* conn);

// How many checkpoints the writer's checkpointer has run, or -1 when it has
// none (tests).
int64_t writer_checkpoints(sqlite3* conn);

// Resets the feed when another connection (another process: readers never
// write) committed since the writer last looked. Called on the writer,
// under its lock, before it runs a command.
Status note_outside_writes(sqlite3* writer);

// Makes `conn` a reader of the feed: its caches patch from it.
void attach_feed_reader(sqlite3* conn, std::shared_ptr<WriteFeed> feed);

// The feed `conn` reads, or null (the writer, a connection of its own).
WriteFeed* feed_read_by(sqlite3* conn);

// pull() with the generation of the store `reader` reads, as it stands now.
Result<bool> pull_feed(sqlite3* reader, WriteFeed& feed, FeedCursor& cur, std::vector<FeedEntry>* out);

}  // namespace tamro::db
