// The audit trail: who created or cancelled which posted document, and when.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>

namespace tamro {

// Writes one audit_log row for the current branch: the document's table and
// id, the action ("INSERT" or "CANCEL"), now, the signed-in user (none =
// NULL) and this installation's identifier. Call it after the document's
// transaction has been committed, with the user from
// current_session_user_id(). Never fails for the caller: a failure is
// logged as a warning and the command goes on.
void write_audit_row(sqlite3* conn, const std::optional<std::string>& user_id, std::string_view table_name,
                     std::string_view row_id, std::string_view action);

// The identifier of this installation written to audit_log.machine_id:
// the host's machine id (else its host name), stable across runs.
const std::string& installation_id();

}  // namespace tamro
