// What the system says of a running process: its state and when it began,
// from /proc. A process id alone is no proof of a process: ids are handed
// out again, so the time a process began goes with it to name one.
#pragma once

#include <cstdint>
#include <optional>

namespace tamro {

struct ProcessStat {
    char state = '?';   // R, S, D, Z (ended, not yet reaped), X, ...
    uint64_t start = 0;  // when it began, in clock ticks since boot
};

// Process `pid`'s state and start (/proc/PID/stat, the 3rd and 22nd
// fields); none where that cannot be read (no such process, no /proc).
std::optional<ProcessStat> process_stat(int64_t pid);

}  // namespace tamro
