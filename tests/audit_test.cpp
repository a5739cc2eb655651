// The audit writer, audit_purge and db_stats.
#include <gtest/gtest.h>

#include "core_fixture.h"
#include "domain/core/audit.h"
#include "domain/core/maintenance.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {
namespace {

using testing::CoreStore;

// With only setup_app run and no branch completed, write_audit_row with a null branch adds no row
// to audit_log, yet it returns normally, since the test goes on to the count.
TEST(AuditWithoutBranch, FailureIsLoggedNeverRaised) {
    testing::TempDir d;
    SetupOutcome out = setup_app(d.str(), Transport::Call);
    ASSERT_TRUE(out.app);
    write_audit_row(out.app->db.conn.get(), std::nullopt, "bills", "x", "INSERT");
    EXPECT_EQ(*db::query_i64(out.app->db.conn.get(), "SELECT COUNT(*) FROM audit_log"), 0);
}

// Completes setup with an admin password and adds a second branch, so tests can show that purging
// is limited to one branch and that db_stats counts every branch.
struct Maintenance : CoreStore {
    std::string branch, other_branch;
    void SetUp() override {
        CoreStore::SetUp();
        branch = complete_setup("admin-pass");
        other_branch = new_id();
        exec("INSERT INTO branches (id, name, code, created_at, updated_at) VALUES ('" + other_branch +
             "', 'Other', 'OTH', '2099-01-01T00:00:00.000Z', '2099-01-01T00:00:00.000Z')");
    }
    // Inserts through plain SQL, not write_audit_row, so a row can carry any timestamp and any
    // branch.
    void audit_at(const std::string& b, const std::string& at) {
        exec("INSERT INTO audit_log (id, branch_id, table_name, row_id, action, at) VALUES ('" + new_id() + "', '" + b +
             "', 'bills', 'r', 'INSERT', '" + at + "')");
    }
    void warning_at(const std::string& at) {
        exec("INSERT INTO compliance_warnings (id, branch_id, document_type, document_id, warning_kind, at) VALUES ('" +
             new_id() + "', '" + branch + "', 'SALE', 'd', 'SCHEDULE_H_INCOMPLETE', '" + at + "')");
    }
    // Sets created_at and updated_at to the same value, so the job's age is the same whichever
    // column the purge compares.
    void job_at(const std::string& status, const std::string& at) {
        exec("INSERT INTO print_queue (id, branch_id, document_type, document_id, paper_format, payload_kind, payload, "
             "status, created_at, updated_at) VALUES ('" +
             new_id() + "', '" + branch + "', 'SALE', 'd', 'A4', 'RAW', 'x', '" + status + "', '" + at + "', '" + at +
             "')");
    }
    void sign_in_admin() { ok("login", {{"input", {{"username", "admin"}, {"password", "admin-pass"}}}}); }
    Json purge(const std::string& cutoff) { return {{"input", {{"older_than", cutoff}}}}; }
    // Sums the three tables purge touches; a test reads this before and after to show that nothing
    // was deleted.
    int64_t total() {
        return count("SELECT (SELECT COUNT(*) FROM audit_log) + (SELECT COUNT(*) FROM compliance_warnings) + "
                     "(SELECT COUNT(*) FROM print_queue)");
    }
};

TEST_F(Maintenance, WriteAuditRow) {
    write_audit_row(conn(), std::nullopt, "bills", "bill-1", "INSERT");
    write_audit_row(conn(), admin_id(), "receipts", "rct-1", "CANCEL");
    // Both rows report branch_id = branch as 1, so even the call given no branch files its row
    // under the completed setup's branch. length(at) is 24, matching text such as
    // 2026-04-01T00:00:00.000Z. The expected order assumes the second row's id sorts after the
    // first.
    EXPECT_EQ(text("SELECT json_group_array(json_array(branch_id = '" + branch +
                   "', user_id, table_name, row_id, action, length(at), before_json, after_json, notes)) "
                   "FROM (SELECT * FROM audit_log ORDER BY id)"),
              Json::array({Json::array({1, nullptr, "bills", "bill-1", "INSERT", 24, nullptr, nullptr, nullptr}),
                           Json::array({1, admin_id(), "receipts", "rct-1", "CANCEL", 24, nullptr, nullptr, nullptr})})
                  .dump());
    // Every row carries a machine_id, it is the same on both rows, and it equals
    // installation_id().
    EXPECT_EQ(count("SELECT COUNT(DISTINCT machine_id) FROM audit_log WHERE length(machine_id) > 0"), 1);
    EXPECT_EQ(text("SELECT machine_id FROM audit_log LIMIT 1"), installation_id());

    // The audit table cannot be written: the caller is not disturbed.
    exec("CREATE TRIGGER no_audit BEFORE INSERT ON audit_log BEGIN SELECT RAISE(ABORT, 'audit is read-only'); END");
    // The trigger aborts the insert, but write_audit_row still returns, and the count stays at the
    // two earlier rows.
    write_audit_row(conn(), std::nullopt, "bills", "bill-2", "INSERT");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 2);
}

TEST_F(Maintenance, PurgeNeedsAnAdminFirst) {
    // The session is checked before the date, so an empty cut-off still yields the sign-in
    // message.
    EXPECT_EQ(fail("audit_purge", purge("")), "validation: Sign in to purge the audit trail");
    std::string clerk = new_id();
    exec("INSERT INTO users (id, branch_id, username, full_name, role, created_at, updated_at) VALUES ('" + clerk +
         "', '" + branch + "', 'clerk', 'C', 'cashier', 'x', 'x')");
    sign_in_as(clerk);
    EXPECT_EQ(fail("audit_purge", purge("")),
              "validation: Only an admin can purge the audit trail. You are signed in as cashier.");
}

TEST_F(Maintenance, PurgeRefusesAnythingButARealDate) {
    audit_at(branch, "2020-01-01T00:00:00.000Z");
    sign_in_admin();
    // A cut-off of only spaces is treated as missing, not as a malformed date.
    EXPECT_EQ(fail("audit_purge", purge("  ")), "validation: older_than (YYYY-MM-DD) is required");
    // Compared as text, 2026-4-1 would sort after every date of 2026.
    for (const char* bad : {"2026-4-1", "2026-02-30", "2026-13-01", "01-04-2026", "yesterday", "2026-04-01T00:00",
                            "2026/04/01", "２０２６-04-01"}) {
        // Each of these is refused: single-digit parts, impossible days or months, a different
        // field order, a time suffix, slashes and full-width digits.
        EXPECT_EQ(fail("audit_purge", purge(bad)),
                  "validation: older_than must be a real date written YYYY-MM-DD, for example 2026-04-01")
            << bad;
    }
    // No refused call deleted the old row.
    EXPECT_EQ(total(), 1);
    // Leap years are checked: 29 February exists in 2024 but not in 2023.
    EXPECT_TRUE(is_iso_date("2024-02-29"));
    EXPECT_FALSE(is_iso_date("2023-02-29"));
}

TEST_F(Maintenance, PurgeDeletesOlderRowsOfTheBranch) {
    audit_at(branch, "2026-03-31T23:59:59.999Z");
    audit_at(branch, "2026-04-01T00:00:00.000Z");  // the cut-off day stays
    audit_at(other_branch, "2020-01-01T00:00:00.000Z");
    warning_at("2025-12-01T10:00:00.000Z");
    warning_at("2026-05-01T10:00:00.000Z");
    job_at("FAILED", "2026-01-01T00:00:00.000Z");
    job_at("SENT", "2026-01-01T00:00:00.000Z");
    job_at("PENDING", "2026-01-01T00:00:00.000Z");
    job_at("RETRYING", "2026-01-01T00:00:00.000Z");
    job_at("SENT", "2026-04-02T00:00:00.000Z");
    sign_in_admin();
    // With the cut-off 2026-04-01, only rows before that day go. Audit: 03-31 23:59:59.999 is
    // deleted, the 04-01 row stays, and the other branch's 2020 row stays. Warnings: the December
    // row is deleted, the May row stays. Jobs: the old FAILED and SENT are deleted (2), while
    // PENDING, RETRYING and the later SENT stay. The padded input is echoed back trimmed.
    Json r = ok("audit_purge", purge(" 2026-04-01 "));
    EXPECT_EQ(r.dump(),
              R"({"older_than":"2026-04-01","deleted_audit":1,"deleted_compliance":1,"deleted_print_queue":2})");
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM print_queue WHERE status IN ('PENDING', 'RETRYING')"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM print_queue"), 3);
}

TEST_F(Maintenance, PurgeIsOneTransaction) {
    audit_at(branch, "2020-01-01T00:00:00.000Z");
    warning_at("2020-01-01T00:00:00.000Z");
    job_at("SENT", "2020-01-01T00:00:00.000Z");
    // The trigger makes the print_queue delete fail after the other two tables were already
    // eligible for deletion.
    exec("CREATE TRIGGER keep_jobs BEFORE DELETE ON print_queue BEGIN SELECT RAISE(ABORT, 'jobs are kept'); END");
    sign_in_admin();
    std::string m = fail("audit_purge", purge("2026-01-01"));
    EXPECT_NE(m.find("jobs are kept"), std::string::npos) << m;
    // All three rows survive, so the audit and warning deletes were rolled back along with the
    // failed job delete, and the trigger's message reaches the caller.
    EXPECT_EQ(total(), 3);
}

TEST_F(Maintenance, DbStats) {
    Json s = ok("db_stats");
    std::string generated = s["generated_at"];
    // generated_at is a 24-character timestamp; it changes on each call, so it is removed before
    // the exact comparison.
    EXPECT_EQ(generated.size(), 24u);
    s.erase("generated_at");
    // The expected text fixes both the key order and the zero counts of an empty store.
    EXPECT_EQ(s.dump(),
              R"({"rows_audit_log":0,"rows_compliance_warnings":0,"rows_print_queue":0,"rows_stock_ledger":0,)"
              R"("rows_account_ledger":0,"rows_bills":0,"rows_grns":0})");
    audit_at(other_branch, "2020-01-01T00:00:00.000Z");  // every branch counts
    warning_at("2020-01-01T00:00:00.000Z");
    job_at("PENDING", "2020-01-01T00:00:00.000Z");
    s = ok("db_stats");
    EXPECT_EQ(s["rows_audit_log"], 1);
    EXPECT_EQ(s["rows_compliance_warnings"], 1);
    EXPECT_EQ(s["rows_print_queue"], 1);
}

}  // namespace
}  // namespace tamro
