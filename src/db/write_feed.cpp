/*
 * Collects the keys of rows that the writer connection changes and hands them to the readers'
 * caches. SQLite callbacks drive the writer side: the SQL function feeds touched(), the commit
 * hook counts a started commit, the rollback hook drops pending keys, and the WAL hook publishes
 * the keys into a packed log and may ask for a checkpoint. Readers call pull() with a FeedCursor.
 * Log positions count up from base_, and an epoch bump or a trim of the log's front sends a reader
 * that cannot be served back to a full read. mu_ guards all WriteFeed state.
 */
#include "db/write_feed.h"

#include "db/checkpointer.h"
#include "db/conn_state.h"
#include "db/sqlite.h"
#include "db/store_generation.h"

namespace tamro::db {

void WriteFeed::log_push(FeedKind kind, std::string_view id) {
    ids_.append(id);
    // The cumulative end offset is stored, so key i spans from id_ends_[i-1] (or 0) to
    // id_ends_[i]. For example, pushing "ab" and then "cde" gives ends 2 and 5.
    id_ends_.push_back(static_cast<uint32_t>(ids_.size()));
    kinds_.push_back(kind);
}

void WriteFeed::log_drop_front(size_t n) {
    if (n == 0) return;
    // The remaining offsets are shifted so that the first kept key starts at 0. With ends [2,5]
    // and n = 1, cut is 2, the text "ab" goes, and the ends become [3].
    const uint32_t cut = id_ends_[n - 1];
    ids_.erase(0, cut);
    id_ends_.erase(id_ends_.begin(), id_ends_.begin() + static_cast<std::ptrdiff_t>(n));
    for (uint32_t& e : id_ends_) e -= cut;
    kinds_.erase(kinds_.begin(), kinds_.begin() + static_cast<std::ptrdiff_t>(n));
}

void WriteFeed::log_clear() {
    // Swapping with empty containers gives their memory back, which clear() would keep.
    std::string().swap(ids_);
    std::vector<uint32_t>().swap(id_ends_);
    std::vector<FeedKind>().swap(kinds_);
}

void WriteFeed::touched(FeedKind kind, std::string_view id) {
    std::lock_guard<std::mutex> g(mu_);
    // After an overflow, the transaction's keys are ignored until committed() or rolled_back()
    // clears the flag.
    if (pending_overflow_) return;
    if (pending_.size() >= kMaxPending) {
        pending_overflow_ = true;
        // The pending keys are freed at once, since none of them will be published.
        std::vector<FeedEntry>().swap(pending_);
        return;
    }
    pending_.push_back({kind, std::string(id)});
}

void WriteFeed::commit_started() {
    std::lock_guard<std::mutex> g(mu_);
    ++started_;
}

void WriteFeed::committed() {
    std::lock_guard<std::mutex> g(mu_);
    // Bringing published_ up to started_ ends the window in which pull() refuses to take a
    // generation change for another process's write.
    published_ = started_;
    if (pending_overflow_) {
        pending_overflow_ = false;
        // An overflowed transaction publishes no keys. The epoch bump and base_ jumping past the
        // log make every reader read whole.
        ++epoch_;
        base_ += log_size();
        log_clear();
        return;
    }
    if (log_size() + pending_.size() > kMaxLog) {
        // The older half goes; a reader still behind it reads whole.
        const size_t drop = std::min(log_size(), (log_size() + pending_.size()) / 2);
        log_drop_front(drop);
        // base_ advances by the dropped count, so a position a reader holds still names the same
        // key.
        base_ += drop;
    }
    for (const FeedEntry& e : pending_) log_push(e.kind, e.id);
    pending_.clear();
}

void WriteFeed::rolled_back() {
    std::lock_guard<std::mutex> g(mu_);
    // A rolled-back commit also counts as finished, which keeps started_ == published_.
    published_ = started_;
    pending_.clear();
    pending_overflow_ = false;
}

void WriteFeed::reset() {
    std::lock_guard<std::mutex> g(mu_);
    ++epoch_;
    // Moving base_ past the old end keeps positions rising across resets.
    base_ += log_size();
    log_clear();
}

WriteFeed::Marks WriteFeed::marks() {
    std::lock_guard<std::mutex> g(mu_);
    return Marks{started_, published_};
}

bool WriteFeed::pull(FeedCursor& cur, uint64_t store_generation, std::vector<FeedEntry>* out, Marks before) {
    std::lock_guard<std::mutex> g(mu_);
    const uint64_t end = base_ + log_size();
    // The store moved by a commit this process's writer neither made nor was
    // making: another process wrote, and its rows are in no key.
    const bool outside = cur.store_generation != store_generation && cur.started == started_ &&
                         cur.published == published_ && started_ == published_;
    // A cursor reads whole in these cases: its epoch is stale, its position lies outside [base_,
    // end], another process wrote, or the generation is 0 and so cannot be told.
    const bool whole =
        cur.epoch != epoch_ || cur.pos < base_ || cur.pos > end || outside || store_generation == 0;
    // With out null, the keys are skipped, but the cursor still advances below.
    if (!whole && out)
        for (uint64_t p = cur.pos; p < end; ++p) {
            // Position p is index p - base_ in the packed log.
            const size_t i = static_cast<size_t>(p - base_);
            const uint32_t from = i == 0 ? 0 : id_ends_[i - 1];
            out->push_back({kinds_[i], ids_.substr(from, id_ends_[i] - from)});
        }
    // Even a whole read moves the cursor to end, so later keys come incrementally.
    if (whole) ++cur.generation;
    cur.epoch = epoch_;
    cur.pos = end;
    // The marks from before the generation was looked at: a commit that
    // landed in between moves the generation, and the next pull must see
    // that the writer committed meanwhile.
    cur.store_generation = store_generation;
    cur.started = before.started;
    cur.published = before.published;
    return !whole;
}

// ---- connections ------------------------------------------------------------

namespace {

// This is the writer connection's state. Its address is the user data of the SQL function and of
// all three hooks. data_version holds the last value that note_outside_writes() accepted.
struct WriterLink {
    std::shared_ptr<WriteFeed> feed;
    int64_t data_version = -1;
    std::unique_ptr<Checkpointer> checkpointer;  // null: the commit checkpoints
};

struct ReaderLink {
    std::shared_ptr<WriteFeed> feed;
};

// This implements tamro_feed_touched(kind, id). A null id, a kind outside 0..2 or a missing feed
// records nothing. The byte count bounds the view, so an id is not cut at an embedded zero.
void touched_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* link = static_cast<WriterLink*>(sqlite3_user_data(ctx));
    if (!link->feed || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    const int kind = sqlite3_value_int(argv[0]);
    if (kind < 0 || kind > 2) return;
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    if (!p) return;
    link->feed->touched(static_cast<FeedKind>(kind), std::string_view(p, static_cast<size_t>(sqlite3_value_bytes(argv[1]))));
}

int on_commit(void* p) {
    auto* link = static_cast<WriterLink*>(p);
    if (link->feed) link->feed->commit_started();
    // Returning zero lets SQLite go on with the commit; a non-zero value would turn it into a
    // rollback.
    return 0;
}

void on_rollback(void* p) {
    auto* link = static_cast<WriterLink*>(p);
    if (link->feed) link->feed->rolled_back();
}

// Runs after each commit, once it is in the log and the write lock is
// released. The checkpoint is SQLite's own automatic one, which this hook
// replaces, asked of the checkpointer's thread when there is one.
constexpr int kAutoCheckpointPages = 1000;
int on_wal(void* p, sqlite3* conn, const char* db_name, int pages) {
    auto* link = static_cast<WriterLink*>(p);
    // Keys are published here rather than in the commit hook. Between the two hooks started_
    // exceeds published_, which keeps pull() from calling a generation change an outside write.
    if (link->feed) link->feed->committed();
    // Replaces watch_log's hook (db/sqlite.h), so runs its check.
    if (const int rc = keep_log_named(conn); rc != SQLITE_OK) return rc;
    if (pages < kAutoCheckpointPages) return SQLITE_OK;
    // Only the main database goes to the checkpointer thread. Attached databases, or a writer
    // without a checkpointer, get a passive checkpoint inline, which does not wait for readers.
    if (link->checkpointer && std::string_view(db_name) == "main")
        link->checkpointer->request();
    else
        sqlite3_wal_checkpoint_v2(conn, db_name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

}  // namespace

Status attach_feed_writer(sqlite3* conn, std::shared_ptr<WriteFeed> feed) {
    WriterLink* link = connection_state<WriterLink>(conn, "tamro_feed_writer");
    if (!link) return internal("the write feed cannot be attached");
    // The function is registered before the feed is set. touched_fn ignores calls while feed is
    // null, so an early return below leaves recording off.
    int rc = sqlite3_create_function_v2(conn, "tamro_feed_touched", 2, SQLITE_UTF8 | SQLITE_INNOCUOUS, link,
                                        touched_fn, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return sqlite_error(conn, rc);
    TRY_ASSIGN(link->data_version, data_version(conn));
    link->feed = std::move(feed);
    const char* file = sqlite3_db_filename(conn, "main");
    // A store with no file name gets no checkpointer, and a second attach keeps the checkpointer
    // already running.
    if (!link->checkpointer && file && *file) link->checkpointer = Checkpointer::start(file);
    // The hooks go in last, once link is complete. Each call replaces the hook the connection had
    // before.
    sqlite3_commit_hook(conn, on_commit, link);
    sqlite3_rollback_hook(conn, on_rollback, link);
    sqlite3_wal_hook(conn, on_wal, link);
    return {};
}

WriteFeed* feed_written_by(sqlite3* conn) {
    WriterLink* link = find_connection_state<WriterLink>(conn);
    return link ? link->feed.get() : nullptr;
}

int64_t writer_checkpoints(sqlite3* conn) {
    WriterLink* link = find_connection_state<WriterLink>(conn);
    return link && link->checkpointer ? static_cast<int64_t>(link->checkpointer->runs()) : -1;
}

Status note_outside_writes(sqlite3* writer) {
    WriterLink* link = find_connection_state<WriterLink>(writer);
    // The check runs only while the writer has no transaction open.
    if (!link || !link->feed || !sqlite3_get_autocommit(writer)) return {};
    TRY_ASSIGN(int64_t v, data_version(writer));
    if (v != link->data_version) {
        // The new value is kept before the reset, so one outside write resets the feed only once.
        link->data_version = v;
        link->feed->reset();
    }
    return {};
}

void attach_feed_reader(sqlite3* conn, std::shared_ptr<WriteFeed> feed) {
    // When no state can be had for conn, nothing is attached and no error is reported.
    if (ReaderLink* link = connection_state<ReaderLink>(conn, "tamro_feed_reader")) link->feed = std::move(feed);
}

WriteFeed* feed_read_by(sqlite3* conn) {
    ReaderLink* link = find_connection_state<ReaderLink>(conn);
    return link ? link->feed.get() : nullptr;
}

Result<bool> pull_feed(sqlite3* reader, WriteFeed& feed, FeedCursor& cur, std::vector<FeedEntry>* out) {
    // The marks are taken before the generation is read, which is the order pull() relies on.
    const WriteFeed::Marks before = feed.marks();
    return feed.pull(cur, store_generation(reader), out, before);
}

}  // namespace tamro::db
