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

    // One job of exactly `bytes` on `queue`, as raw data titled `title`.
    // A refusal is Internal "printer error: {}" and leaves no job behind.
    Status submit_raw(const std::string& queue, const std::string& title, std::string_view bytes);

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

// The machine's printers; empty when there is no print server.
std::vector<PrinterInfo> list_system_printers();

}  // namespace tamro
