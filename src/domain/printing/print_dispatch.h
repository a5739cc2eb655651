// Printing a stored bill on the printer mapped for its document type and
// role: the mapping's paper and switches shape the job, and every copy goes
// to the print queue as a job of its own.
#pragma once

#include <cstdint>
#include <string>

#include "db/state.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct PrintResult {
    std::string printer;     // the mapping's driver_name as stored
    int64_t bytes_sent = 0;  // job length times the copies sent
    int64_t copies = 1;      // the mapping's stored copies
};
void to_json(Json& j, const PrintResult& r);

// Reads the bill and the mapping under the lock, releases it, then builds
// the job and sends it, one print job per copy (1 to 5).
Result<PrintResult> dispatch_print_job(DbState& db, const std::string& bill_id, const std::string& document_type,
                                       const std::string& printer_role);

}  // namespace tamro
