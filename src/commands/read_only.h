// The commands that only read the store, and how one runs on a connection
// of its own (db/read_pool.h) instead of the writer.
//
// Listed here are the look-ups, lists and reports that change nothing in
// the store or outside it. Left out, and so run on the writer like every
// write: the product search, the stock list and summary and the product
// look-ups that lean on them (their in-memory indexes are patched from the
// writer's own changes, and rebuilt whole on a connection that sees another
// connection's commits), the trial balance and what is built on it (cash
// book, balance sheet, profit and loss: its per-connection record learns of
// edited ledger rows only from its own connection), and the commands that
// read files, printers or the network.
#pragma once

#include <string_view>

#include "commands/registry.h"

namespace tamro {

bool is_read_only_command(std::string_view name);

// Runs a read-only command without the dispatcher's lock: `ctx.db` is a
// reader that this call holds alone. Same reply as dispatch().
Reply dispatch_read_only(Ctx& ctx, std::string_view name, const Json& args);

}  // namespace tamro
