// What the system says of a running process: its state and when it began,
// from /proc. A process id alone is no proof of a process: ids are handed
// out again, so the time a process began goes with it to name one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tamro {

struct ProcessStat {
    char state = '?';   // R, S, D, Z (ended, not yet reaped), X, ...
    uint64_t start = 0;  // when it began, in clock ticks since boot
};

// Process `pid`'s state and start (/proc/PID/stat, the 3rd and 22nd
// fields); none where that cannot be read (no such process, no /proc).
std::optional<ProcessStat> process_stat(int64_t pid);

// A process as another one can name it later, e.g. in a row of the store
// that says who holds something: its id and the time it began (an id
// handed on later names another start), the boot it runs in and its
// process-id namespace (outside it the id says nothing).
struct ProcessMark {
    int64_t pid = 0;
    std::optional<int64_t> start;
    std::optional<std::string> boot, ns;
};

// This process's mark.
ProcessMark this_process_mark();

// Whether the process `mark` names is proved gone: another boot; in this
// process-id namespace, no process of that id, one that has ended, or one
// that began at another time. A process that cannot be looked at (another
// namespace, no /proc) is taken as running.
bool process_gone(const ProcessMark& mark);

}  // namespace tamro
