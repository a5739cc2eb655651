// A test-only SQLite VFS that passes every call to the default VFS and can
// be told to fail the n-th write, sync or truncate (counted across every
// file SQLite opens: database, write-ahead log, journal, backup targets)
// with an I/O error or a full disk, once or from then on.
//
//     fault::Install shim;                 // registered as the default VFS
//     fault::arm({fault::Op::Write, 3, SQLITE_FULL, /*sticky=*/true});
//     ... run a command ...
//     bool hit = fault::reached();
//     fault::disarm();
//
// With `crash`, the process kills itself at the n-th call, before making it:
// run the command in a forked child to sweep crashes at every write.
//
// Only the test binary registers it; the program opens its files as it
// always does and simply finds this VFS as the default.
#pragma once

#include <sqlite3.h>

#include <string>

namespace tamro::testing::fault {

enum class Op { Write, Sync, Truncate };

struct Plan {
    Op op = Op::Write;
    int n = 1;                  // the n-th call of `op` after arm() fails
    int rc = SQLITE_IOERR;      // SQLITE_IOERR (sent as the op's extended code) or SQLITE_FULL
    bool sticky = false;        // false: that one call fails; true: it and every later one
    bool crash = false;         // the process kills itself (SIGKILL) at that call instead
};

// Registers the shim as the default VFS while alive (idempotent, nestable).
struct Install {
    Install();
    ~Install();
    Install(const Install&) = delete;
    Install& operator=(const Install&) = delete;
};

void arm(const Plan& plan);
void disarm();
bool reached();       // the armed call was made (and failed)
int injected();       // calls failed since arm()
int seen(Op op);      // calls of `op` while armed, since arm()

std::string describe(const Plan& plan);

}  // namespace tamro::testing::fault
