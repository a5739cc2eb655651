#include "db/store_generation.h"

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "db/conn_state.h"

namespace tamro::db {

namespace {

// The watching connection of one file. It never writes; it is closed when
// the last connection that asked about its file closes, so at the end it
// is not left holding the file open (the last connection to close a store
// checkpoints its log into it).
struct Watch {
    std::mutex mu;
    std::string path;
    sqlite3* conn = nullptr;
    sqlite3_stmt* version = nullptr;
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t data_version = -1;
    uint64_t generation = 0;

    void close() {
        if (version) sqlite3_finalize(version);
        if (conn) sqlite3_close_v2(conn);
        version = nullptr;
        conn = nullptr;
    }
    ~Watch() { close(); }
};

std::atomic<uint64_t> g_next_generation{0};

std::mutex g_watches_mu;
// Never destroyed: connections may close during exit.
std::unordered_map<std::string, std::weak_ptr<Watch>>& watches() {
    static auto* m = new std::unordered_map<std::string, std::weak_ptr<Watch>>();
    return *m;
}

// A connection's hold on its file's watch, dropped when it closes.
struct WatchHold {
    std::shared_ptr<Watch> watch;
};

std::shared_ptr<Watch> watch_of(const std::string& path) {
    std::lock_guard<std::mutex> g(g_watches_mu);
    std::weak_ptr<Watch>& slot = watches()[path];
    std::shared_ptr<Watch> w = slot.lock();
    if (!w) {
        w = std::make_shared<Watch>();
        w->path = path;
        slot = w;
    }
    return w;
}

}  // namespace

uint64_t store_generation(sqlite3* conn) {
    const char* file = sqlite3_db_filename(conn, "main");
    if (!file || !*file) return 0;
    WatchHold* hold = connection_state<WatchHold>(conn, "tamro_store_watch");
    if (!hold) return 0;
    if (!hold->watch || hold->watch->path != file) hold->watch = watch_of(file);
    Watch& w = *hold->watch;

    std::lock_guard<std::mutex> g(w.mu);
    struct stat st{};
    if (::stat(w.path.c_str(), &st) != 0) return 0;
    if (!w.conn || st.st_dev != w.dev || st.st_ino != w.ino) {
        // First look, or another file has taken the path (a restore).
        w.close();
        sqlite3* h = nullptr;
        if (sqlite3_open_v2(w.path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(h, "PRAGMA data_version", -1, &w.version, nullptr) != SQLITE_OK) {
            w.conn = h;
            w.close();
            return 0;
        }
        sqlite3_busy_timeout(h, 5000);
        w.conn = h;
        w.dev = st.st_dev;
        w.ino = st.st_ino;
        w.data_version = -1;
    }
    const int rc = sqlite3_step(w.version);
    const int64_t v = rc == SQLITE_ROW ? sqlite3_column_int64(w.version, 0) : -1;
    sqlite3_reset(w.version);
    if (rc != SQLITE_ROW) {
        w.close();
        return 0;
    }
    if (v != w.data_version || w.generation == 0) {
        w.data_version = v;
        w.generation = ++g_next_generation;
    }
    return w.generation;
}

Status GenerationSnapshot::open(sqlite3* conn) {
    if (!sqlite3_get_autocommit(conn)) return {};
    const uint64_t before = store_generation(conn);
    TRY(exec(conn, "BEGIN"));
    conn_ = conn;
    // The read that fixes what the transaction sees.
    TRY(exec(conn, "PRAGMA schema_version"));
    const uint64_t after = store_generation(conn);
    // Nothing committed from before the snapshot was taken to after it:
    // the snapshot is the state of that generation.
    generation_ = before != 0 && before == after ? before : 0;
    return {};
}

}  // namespace tamro::db
