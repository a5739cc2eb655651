// The in-memory search index of the product list.
//
// list_products and count_products filter by "name LIKE '%q%' OR
// generic_name LIKE ... OR manufacturer LIKE ... OR barcode = q" and sort by
// name COLLATE NOCASE. At a catalogue's size (250,000 products) SQLite can
// only answer that by reading every row (17-245 ms a page, 50-70 ms a count).
// This index answers the same question in a few milliseconds, and exactly:
//
//   * It holds, per connection, the live products of one branch sorted by
//     (name COLLATE NOCASE, id) — the list's order with its tie-break — and
//     each distinct searched text once, as SQLite's LIKE sees it (the text up
//     to a NUL, decoded the way SQLite decodes UTF-8, ASCII letters folded).
//   * A search matches texts with a matcher that follows SQLite's LIKE: %
//     any run, _ one character, ASCII letters without case, everything else
//     exact. A page walks the sorted products and matches their texts one
//     by one (remembered per text) until the page is full; when that takes
//     more than a few thousand products, or for a count, every distinct text
//     is matched in one scan: the pattern's rarest literal run is searched
//     for over one buffer (memchr/memmem; on a few threads when it is common)
//     and each hit is checked. Then one pass over the sorted products
//     applies the filters and picks the page or the count.
//   * The stock filter asks the per-batch balance table (kept beside the
//     stock ledger by its triggers) about each candidate, or, after many
//     candidates, reads the products in stock in one pass of its index.
//   * It is kept in step by TEMP triggers on `products` (installed on the
//     connection, never in the database file) that record the id of every
//     inserted, deleted or changed row, whoever wrote it; the next search
//     re-reads those rows. Writes by another connection (PRAGMA
//     data_version), a change of branch, or more changes than are worth
//     patching make the next search rebuild from the table. Bulk writers of
//     this module call invalidate_product_search first, which drops the index
//     and the triggers so that their inserts do not pay for the tracking.
//   * A page of a search lists four ranks one after the other (see
//     product_search_rank). The names that begin with the text are one run of
//     the sorted products, found by two seeks. For the names with a word
//     that begins with it, the index keeps every word start of every name,
//     sorted by the name's first 8 bytes from there (read by the first
//     search that needs them, patched with the names): one range of it
//     gives the names of the first two ranks, so that every other name is
//     known to be of the last two without being looked at. Those are
//     told apart by their generic names, each matched once a search.
//   * Inside an open transaction, or for a pattern longer than SQLite's LIKE
//     limit, the caller falls back to the plain statement.
//
//   * On a reader of the writer's feed (db/write_feed.h) the products the
//     writer wrote come as keys from the feed and are patched in the same
//     way; the feed, not data_version, says when to build again.
//
// Every command runs under its connection's lock, so the index needs no
// lock of its own beyond that.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/masters/products.h"
#include "util/error.h"
#include "util/sqlite_like.h"
#include "util/text_dict.h"

namespace tamro {

// The page of product ids (in list order) or the count for a filter, or
// none when the index cannot answer here (the caller then runs the plain
// statement). The caller holds the lock and has resolved the branch.
Result<std::optional<std::vector<std::string>>> search_product_ids(sqlite3* conn, const std::string& branch,
                                                                   const ProductFilter& f);
Result<std::optional<int64_t>> search_product_count(sqlite3* conn, const std::string& branch, const ProductFilter& f);

// A search puts the products it finds in four ranks, each in list order:
// the names that begin with the searched text, then the names with a word
// (after a space or other sign) that begins with it, then the products whose
// generic name begins with it, then the rest (found in the middle of a name
// or a generic name, or by maker or barcode), so that "Ecos" lists
// "Ecosprin 75" before "Becosules", and "para" lists Dolo 650 (Paracetamol)
// before Combiflam (Ibuprofen + Paracetamol). The text is matched as the
// search matches it (ASCII letters without case, % and _ as wildcards).
// `prefix` is compile_like(like_view(text) + "%"); the views are like_view
// of the name and of the generic name (none when it is NULL).
// product_name_rank gives the name's part: 0, 1, or 2 for neither.
int product_name_rank(std::string_view name_view, const LikePattern& prefix);
int product_search_rank(std::string_view name_view, std::optional<std::string_view> generic_view,
                        const LikePattern& prefix);

// Makes the SQL function tamro_name_rank(name, text, generic_name)
// (product_search_rank of the three) known on the connection, for the plain
// statement's order.
Status ensure_name_rank_function(sqlite3* conn);

// Drops the connection's index and its change tracking; the next search
// builds it again. Bulk writers call this before they start.
void invalidate_product_search(sqlite3* conn);

// What the index of a connection has done, for tests and benchmarks.
struct ProductSearchStats {
    bool built = false;
    size_t products = 0;
    size_t texts = 0;
    size_t words = 0;  // word starts of the names, once a search needed them
    size_t memory_bytes = 0;
    uint64_t builds = 0;
    uint64_t patched_rows = 0;
    uint64_t served = 0;     // searches answered by the index
    uint64_t fallbacks = 0;  // searches left to the plain statement
};
ProductSearchStats product_search_stats(sqlite3* conn);

}  // namespace tamro
