// The stock list's background unit: reads the search snapshot
// (domain/stock/stock_list_cache.h) on a thread, at start-up or when a
// search finds none to use, so that no search waits for it: until it is
// taken, searches are answered by the quick query (domain/stock/inventory.h).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamro {

struct DbState;

// Reads the search snapshot in the background, so that the first search of
// the process finds it ready: the connection starts recording its own
// writes now, and a thread reads the snapshot on a read-only connection of
// its own (one read transaction). The next list call takes it when nothing
// else has written to the store since and patches in this connection's
// writes; otherwise it is dropped and the search goes on as without it.
// Returns at once; commands are never kept waiting. The thread stops and is
// joined when the connection closes. `before_read` runs on the thread just
// before it reads (tests).
void start_stock_search_warmup(DbState& db, std::function<void()> before_read = {});

// The same for several connections to one store (the list's search
// readers): one read for all of them, which begins only once each has
// joined it, and whose snapshot each takes a copy of.
void start_stock_search_warmup(const std::vector<DbState*>& dbs, std::function<void()> before_read = {});

// The same on a connection whose lock the caller holds, for `branch`:
// false when no read was started (one runs already, the connection keeps
// no snapshot or is in memory, its writes cannot be recorded, or no thread).
// What the connection kept is dropped. A read of the same store and branch
// that has not begun yet (another connection asked for it a moment ago) is
// joined instead of starting another: this connection's writes were
// recorded from before it begins, as they are for a read of its own.
bool start_stock_list_read(sqlite3* conn, const std::string& branch, std::function<void()> before_read = {});

// Waits until the background read of this connection is done (tests): true
// when it left a snapshot to take; false when there is none or it failed.
bool wait_stock_search_warmup(sqlite3* conn);

// How many times a background read has read the snapshot whole, in this
// process (tests).
int64_t background_list_reads();

}  // namespace tamro
