// A file without a name for the part of a reply its reader has not taken
// yet, so that a reader that lags never holds the command that makes the
// reply (and the read of the store under it) open: `serve`'s streamed
// replies and `tamro call`'s standard output keep the rest there.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace tamro::shell {

// A nameless file in `dir` (the data folder), or else in $TMPDIR or /tmp
// when none can be made there; it goes when it is closed, or with the
// process. -1 when none can be made anywhere.
int open_spool_file(const std::string& dir);

// Writes all of `data` at offset `at`; false on a failed write (a full disk).
bool write_at(int fd, std::string_view data, size_t at);

// Reads up to `n` bytes at offset `at` into `buf`: the count, 0 at the end,
// -1 on a failed read.
ssize_t read_at(int fd, char* buf, size_t n, size_t at);

}  // namespace tamro::shell
