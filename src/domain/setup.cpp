/*
 * Reads two independent facts, the setup flag from app_state and the earliest-created live branch;
 * any failed query or missing row leaves that field at its default.
 */
#include "domain/setup.h"

#include "db/sqlite.h"

namespace tamro {

SetupStatus read_setup_status(sqlite3* conn) {
    SetupStatus st;
    {
        auto s = db::prepare(conn, "SELECT value FROM app_state WHERE key = 'setup_complete'");
        if (s.ok()) {
            auto row = s->step();
            // Only a text value of exactly "1" counts; an integer 1 stored in the column reads as
            // not set up.
            if (row.ok() && *row && sqlite3_column_type(s->get(), 0) == SQLITE_TEXT) {
                st.setup_complete = s->text(0) == "1";
            }
        }
    }
    auto s = db::prepare(conn, "SELECT id, name FROM branches WHERE deleted_at IS NULL ORDER BY created_at LIMIT 1");
    if (s.ok()) {
        auto row = s->step();
        if (row.ok() && *row) {
            st.branch_id = s->opt_text(0);
            st.branch_name = s->opt_text(1);
        }
    }
    return st;
}

}  // namespace tamro
