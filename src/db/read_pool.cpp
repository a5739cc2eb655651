#include "db/read_pool.h"

#include <cstring>

namespace tamro::db {

namespace {

thread_local bool t_write_refused = false;

bool is_main(const char* db_name) { return db_name == nullptr || std::strcmp(db_name, "temp") != 0; }

// A TEMP trigger on a table of the main file is entered in (and removed
// from) the schema table under the main file's name, though it is kept in
// TEMP; every statement that would change the main file's schema for real
// is refused by its own action code first.
bool is_schema_table(const char* table) {
    return table != nullptr && (std::strcmp(table, "sqlite_master") == 0 || std::strcmp(table, "sqlite_schema") == 0);
}

// Refuses every change to the database file; reads and TEMP objects pass.
int reader_authorizer(void*, int action, const char* a1, const char* a2, const char* db_name, const char*) {
    bool refused = false;
    switch (action) {
        case SQLITE_INSERT:
        case SQLITE_DELETE:
            refused = is_main(db_name) && !is_schema_table(a1);
            break;
        case SQLITE_UPDATE:
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_ALTER_TABLE:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_VTABLE:
            refused = is_main(db_name);
            break;
        case SQLITE_ANALYZE:
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            refused = true;
            break;
        case SQLITE_PRAGMA:
            // A pragma that sets something (a second argument) on the main
            // file; reading pragmas (data_version, schema_version) pass.
            refused = a2 != nullptr && is_main(db_name) && a1 != nullptr && std::strcmp(a1, "temp_store") != 0;
            break;
        default:
            break;
    }
    if (refused) {
        t_write_refused = true;
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

}  // namespace

ReadPool::ReadPool(std::string db_path, Opener open, size_t size)
    : path_(std::move(db_path)), open_(std::move(open)), size_(size) {}

ReadPool::~ReadPool() { close(); }

ReadPool::Lease::~Lease() {
    if (pool_ && state_) pool_->release(state_);
}

ReadPool::Lease ReadPool::acquire() {
    std::unique_lock<std::mutex> g(mu_);
    for (;;) {
        if (closed_ || size_ == 0) return {};
        if (!free_.empty()) {
            DbState* s = free_.back();
            free_.pop_back();
            ++leased_;
            return Lease(this, s);
        }
        if (all_.size() < size_) {
            // Opened outside the lock; the slot is counted as taken meanwhile.
            auto s = std::make_unique<DbState>();
            s->db_path = path_;
            DbState* raw = s.get();
            all_.push_back(std::move(s));
            ++leased_;
            g.unlock();
            Result<Conn> c = open_(path_);
            if (c.ok()) sqlite3_set_authorizer(c->get(), reader_authorizer, nullptr);
            g.lock();
            if (!c.ok()) {
                --leased_;
                for (auto it = all_.begin(); it != all_.end(); ++it)
                    if (it->get() == raw) {
                        all_.erase(it);
                        break;
                    }
                cv_.notify_all();
                return {};
            }
            raw->conn = std::move(c).value();
            return Lease(this, raw);
        }
        cv_.wait(g);
    }
}

void ReadPool::release(DbState* s) {
    std::lock_guard<std::mutex> g(mu_);
    --leased_;
    free_.push_back(s);
    cv_.notify_all();
}

void ReadPool::close() {
    std::unique_lock<std::mutex> g(mu_);
    closed_ = true;
    cv_.wait(g, [&] { return leased_ == 0; });
    free_.clear();
    all_.clear();
}

bool ReadPool::write_attempted() {
    const bool was = t_write_refused;
    t_write_refused = false;
    return was;
}

}  // namespace tamro::db
