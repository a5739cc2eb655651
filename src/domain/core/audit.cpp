/*
 * Records who did what to a posted document in audit_log, stamping each row with the current
 * branch, the time and an identifier of this installation. installation_id computes that
 * identifier once per process from the host's machine id, falling back to the host name, and
 * publishes only a keyed hash of it. write_audit_row wraps the insert so that any failure becomes
 * a logged warning rather than an error the caller must handle. That includes a missing branch,
 * since the branch lookup is part of the insert.
 */
#include "domain/core/audit.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "util/ids.h"
#include "util/log.h"
#include "util/siphash.h"
#include "util/time.h"

namespace tamro {

static constexpr const char* kTarget = "tamro_lib::domain::audit";

// The host's machine id is not published as it is: it is hashed with a key
// of this program, as systemd asks of applications.
const std::string& installation_id() {
    // A function-local static initialiser runs exactly once, even when the first calls come from
    // several threads at once, and the result is reused for the process lifetime.
    static const std::string id = [] {
        std::string raw;
        for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            std::ifstream f(p);
            if (f && std::getline(f, raw) && !raw.empty()) break;
            // Cleared so that a missing file, a failed read or a blank first line leaves nothing
            // for the empty checks that follow.
            raw.clear();
        }
        if (raw.empty()) {
            char host[256] = {};
            if (::gethostname(host, sizeof host - 1) == 0) raw = host;
        }
        if (raw.empty()) raw = "unknown-host";
        SipHash13 h(0x74616d726f2d6964ULL, 0x696e7374616c6cULL);
        h.write(raw);
        char buf[17];
        // The 64-bit hash is printed as sixteen zero-padded lowercase hex digits, which is why buf
        // holds 17 bytes with the terminator.
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h.finish()));
        return std::string(buf);
    }();
    return id;
}

static Status insert_audit_row(sqlite3* conn, const std::optional<std::string>& user_id, std::string_view table_name,
                               std::string_view row_id, std::string_view action) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            "INSERT INTO audit_log (id, branch_id, user_id, table_name, row_id, "
                                            "action, at, machine_id, notes) "
                                            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
                                            new_id(), branch, user_id, table_name, row_id, action, now_timestamp(),
                                            installation_id(), nullptr));
    return s.run();
}

void write_audit_row(sqlite3* conn, const std::optional<std::string>& user_id, std::string_view table_name,
                     std::string_view row_id, std::string_view action) {
    Status st = insert_audit_row(conn, user_id, table_name, row_id, action);
    if (!st.ok()) {
        log::warn(kTarget, "could not write audit_log row",
                  {{"e", st.error().display()},
                   {"table_name", std::string(table_name)},
                   {"row_id", std::string(row_id)},
                   {"action", std::string(action)}});
    }
}

}  // namespace tamro
