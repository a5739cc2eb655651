/*
 * Identifies processes by more than their id, from /proc. this_process_mark gathers this process's
 * id, start time, boot id and pid-namespace link once and caches them. process_gone weighs a
 * stored mark against that cached mark, /proc and kill, and answers true only on proof.
 */
#include "util/process.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

namespace tamro {

namespace {

std::optional<std::string> boot_id() {
    std::ifstream f("/proc/sys/kernel/random/boot_id");
    std::string id;
    if (!f || !std::getline(f, id) || id.empty()) return std::nullopt;
    return id;
}

std::optional<std::string> pid_namespace() {
    char buf[128];
    ssize_t n = ::readlink("/proc/self/ns/pid", buf, sizeof buf);
    // readlink ends the text with no NUL. A result that fills the whole buffer may have been cut
    // short, so it is refused too.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

std::optional<ProcessStat> process_stat(int64_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!f || !std::getline(f, line)) return std::nullopt;
    const size_t close = line.rfind(')');  // the name in parentheses may hold blanks
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    ProcessStat out;
    std::string field;
    if (!(rest >> field) || field.size() != 1) return std::nullopt;
    out.state = field[0];
    // After the closing parenthesis the stream starts at field 3, the state. This loop skips
    // fields 4 to 21, so the next read is field 22, the start time.
    for (int n = 4; n < 22 && (rest >> field); ++n) {}
    if (!(rest >> out.start)) return std::nullopt;
    return out;
}

ProcessMark this_process_mark() {
    static const ProcessMark mark = [] {
        ProcessMark m;
        m.pid = ::getpid();
        if (std::optional<ProcessStat> seen = process_stat(m.pid)) m.start = static_cast<int64_t>(seen->start);
        m.boot = boot_id();
        m.ns = pid_namespace();
        return m;
    }();
    return mark;
}

bool process_gone(const ProcessMark& mark) {
    const ProcessMark self = this_process_mark();
    if (mark.boot && self.boot && *mark.boot != *self.boot) return true;
    if (!mark.ns || !self.ns || *mark.ns != *self.ns) return false;
    if (mark.pid == self.pid) return mark.start && self.start && *mark.start != *self.start;
    if (mark.pid <= 0) return true;
    std::optional<ProcessStat> seen = process_stat(mark.pid);
    // With no stat entry, kill with signal 0 failing with ESRCH proves there is no such process.
    // EPERM, or a read failure, counts as running.
    if (!seen) return ::kill(static_cast<pid_t>(mark.pid), 0) != 0 && errno == ESRCH;
    // A process that has ended but is not yet reaped still has its entry.
    if (seen->state == 'Z' || seen->state == 'X') return true;
    return mark.start && static_cast<int64_t>(seen->start) != *mark.start;
}

}  // namespace tamro
