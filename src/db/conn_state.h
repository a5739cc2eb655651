// State a module keeps per connection (caches, indexes held in memory),
// made on first use and freed when the connection closes.
//
// The state is tied to an SQL function registered on the connection under
// `anchor`; SQLite runs the function's destructor when the connection closes,
// which frees the state, so a later connection at the same address never
// sees it.
#pragma once

#include <sqlite3.h>

#include <mutex>
#include <unordered_map>

namespace tamro::db {

namespace conn_state_detail {

template <class T>
struct Registry {
    std::mutex mu;
    std::unordered_map<sqlite3*, T*> map;
};

template <class T>
Registry<T>& registry() {
    static auto* r = new Registry<T>;  // lives for the process: connections may close during exit
    return *r;
}

template <class T>
struct Owner {
    sqlite3* conn;
    T* state;
};

template <class T>
void destroy(void* p) {
    auto* o = static_cast<Owner<T>*>(p);
    {
        Registry<T>& r = registry<T>();
        std::lock_guard<std::mutex> g(r.mu);
        auto it = r.map.find(o->conn);
        if (it != r.map.end() && it->second == o->state) r.map.erase(it);
    }
    delete o->state;
    delete o;
}

inline void anchor_fn(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_null(ctx); }

}  // namespace conn_state_detail

// The connection's T when it has been made; null otherwise.
template <class T>
T* find_connection_state(sqlite3* conn) {
    conn_state_detail::Registry<T>& r = conn_state_detail::registry<T>();
    std::lock_guard<std::mutex> g(r.mu);
    auto it = r.map.find(conn);
    return it != r.map.end() ? it->second : nullptr;
}

// The connection's T, made on first use; null when the anchor function
// cannot be registered.
template <class T>
T* connection_state(sqlite3* conn, const char* anchor) {
    using namespace conn_state_detail;
    if (T* found = find_connection_state<T>(conn)) return found;
    Registry<T>& r = registry<T>();
    auto* o = new Owner<T>{conn, new T};
    {
        std::lock_guard<std::mutex> g(r.mu);
        r.map[conn] = o->state;
    }
    int rc = sqlite3_create_function_v2(conn, anchor, 0, SQLITE_UTF8, o, anchor_fn, nullptr, nullptr, destroy<T>);
    if (rc != SQLITE_OK) return nullptr;  // destroy has run already
    return o->state;
}

}  // namespace tamro::db
