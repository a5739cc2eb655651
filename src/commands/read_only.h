// The commands that only read the store, and how one runs on a connection
// of its own (db/read_pool.h) instead of the writer.
//
// Listed here are the look-ups, lists and reports that change nothing in
// the store or outside it. The product search and the stock list are listed
// apart: their in-memory indexes are kept on one reader of their own, which
// patches them from the keys the writer feeds it (db/write_feed.h); on any
// other reader they would be read whole after each of the writer's commits.
// Left out, and so run on the writer like every write: the stock summary,
// the trial balance and what is built on it (cash
// book, balance sheet, profit and loss: its per-connection record learns of
// edited ledger rows only from its own connection), and the commands that
// read files, printers or the network.
#pragma once

#include <string_view>

#include "commands/registry.h"

namespace tamro {

bool is_read_only_command(std::string_view name);

// The product search and the stock list: each runs on a reader of its own
// kind, which keeps its index.
enum class SearchKind { None, Products, Stock };
SearchKind search_kind(std::string_view name);
inline bool is_search_command(std::string_view name) { return search_kind(name) != SearchKind::None; }

// Runs a read-only command without the dispatcher's lock: `ctx.db` is a
// reader that this call holds alone. Same reply as dispatch().
Reply dispatch_read_only(Ctx& ctx, std::string_view name, const Json& args);

}  // namespace tamro
