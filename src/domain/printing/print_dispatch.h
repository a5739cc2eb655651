// Printing a stored bill on the printer mapped for its document type and
// role: the mapping's paper and switches shape the job, and every copy goes
// to the print queue as a job of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/state.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct PrintResult {
    std::string printer;     // the mapping's driver_name as stored
    int64_t bytes_sent = 0;  // job length times the copies sent
    int64_t copies = 1;      // the mapping's stored copies
    // "Sent to {printer}", or with the warning: "Sent to {printer}, but the
    // printer is paused — check the printer".
    std::string message;
    // What the print queue said that may keep the receipt from coming out
    // (paused, offline, its last job failed, out of paper ...), or none.
    std::optional<std::string> warning;
};
void to_json(Json& j, const PrintResult& r);

// Reads the bill and the mapping under the lock, releases it, then builds
// the job and sends it, one print job per copy (1 to 5). The print service
// unreachable: Validation "The printing service is not running ..."; a queue
// not accepting jobs: Validation, nothing sent. A paused or failing queue
// takes the job (it waits there) and the reply's warning says so.
Result<PrintResult> dispatch_print_job(DbState& db, const std::string& bill_id, const std::string& document_type,
                                       const std::string& printer_role);

}  // namespace tamro
