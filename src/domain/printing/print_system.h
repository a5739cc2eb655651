// The operating system's print system (CUPS): its print queues and raw
// jobs sent from memory. The server is the one the client library finds
// (CUPS_SERVER, then the client configuration, then the local socket).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct PrinterInfo {
    std::string name;         // printer-info, or the queue name when it has none
    std::string system_name;  // the queue name, what a mapping's driver_name names
    bool is_default = false;
    std::string state;  // "READY", "OFFLINE", "PAUSED", "PRINTING" or "UNKNOWN"
    // Not sent to the page: what the print dispatch warns about.
    bool accepting = true;             // printer-is-accepting-jobs
    std::vector<std::string> reasons;  // printer-state-reasons without "none"
    std::string state_message;         // printer-state-message: the operator's or the backend's words
};

// A job not yet finished on a queue.
struct ActiveJob {
    int id = 0;
    int state = 0;  // IPP job-state: 3 pending, 4 held, 5 processing, 6 stopped
    std::vector<std::string> reasons;  // job-state-reasons
};
void to_json(Json& j, const PrinterInfo& p);

// One connection to the print server, closed when dropped.
class PrintSystem {
public:
    // Internal "printer error: {}" when the server cannot be reached.
    static Result<PrintSystem> connect();

    // The queues in the server's order, from one request; none when the
    // server does not answer.
    std::vector<PrinterInfo> printers();
    // The same; none when the server does not answer the request.
    std::optional<std::vector<PrinterInfo>> printers_if_answered();

    // Whether the newest finished job of `queue` ended aborted (the
    // printer failed it); false when there is none or the server does not say.
    bool last_job_failed(const std::string& queue);

    // The jobs of `queue` not yet finished; none when the server does not say.
    std::optional<std::vector<ActiveJob>> active_jobs(const std::string& queue);

    // One job of exactly `bytes` on `queue`, as raw data titled `title`; its
    // id. A refusal is Internal "printer error: {}" and leaves no job behind.
    Result<int> submit_raw(const std::string& queue, const std::string& title, std::string_view bytes);

    PrintSystem(PrintSystem&&) noexcept = default;
    PrintSystem& operator=(PrintSystem&&) noexcept = default;
    ~PrintSystem();

private:
    struct Closer {
        void operator()(void* http) const;
    };
    explicit PrintSystem(void* http) : http_(http) {}
    std::unique_ptr<void, Closer> http_;
};

// The machine's printers; Validation kPrintServiceDown when there is no
// print server to ask.
Result<std::vector<PrinterInfo>> list_system_printers();

inline constexpr const char* kPrintServiceDown =
    "The printing service is not running, so nothing was printed. Start it (or restart the computer) and print "
    "again.";
inline constexpr const char* kPrintServiceDownForList =
    "The printing service is not running, so the printers cannot be listed. Start it (or restart the computer) and "
    "try again.";

}  // namespace tamro
