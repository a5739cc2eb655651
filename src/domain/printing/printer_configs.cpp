/*
 * Reads and writes the branch's printer mappings in the printer_configs table, where a row is live
 * while deleted_at is null. Every read selects the same columns through kConfigColumns, so
 * map_config can read them by position. check_printer_config checks an input, and
 * write_printer_config saves one without checking it again. Saving finds the row to change or
 * decides to insert, writes it, then reads it back by type and role to reply. Every write and soft
 * delete bumps version and sets dirty.
 */
#include "domain/printing/printer_configs.h"

#include <algorithm>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "util/input_limits.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

// The trailing blank lets each caller append its WHERE clause directly, and the column order here
// is the index order map_config reads.
constexpr const char* kConfigColumns =
    "SELECT id, document_type, printer_role, paper_format, driver_name, paper_width_mm, columns, copies, cut_after, "
    "drawer_kick FROM printer_configs ";

// The documents a printer can be mapped for.
constexpr const char* kDocumentTypes[] = {"SALES_INVOICE", "PURCHASE_INVOICE", "SALES_RETURN", "BARCODE_LABEL",
                                          "STOCK_REPORT"};

// Width and columns may be null, so they are read as optionals; any non-zero integer makes a flag
// true.
PrinterConfig map_config(const db::Stmt& s) {
    PrinterConfig c;
    c.id = s.text(0);
    c.document_type = s.text(1);
    c.printer_role = s.text(2);
    c.paper_format = s.text(3);
    c.driver_name = s.text(4);
    c.paper_width_mm = s.opt_i64(5);
    c.columns = s.opt_i64(6);
    c.copies = s.i64(7);
    c.cut_after = s.i64(8) != 0;
    c.drawer_kick = s.i64(9) != 0;
    return c;
}

// Only a to z change and every other byte passes as it is, UTF-8 included, so "a4" becomes "A4".
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Steps once: no row gives an empty optional, a step error is passed on, and any further rows are
// left unread.
Result<std::optional<PrinterConfig>> first_config(db::Stmt& s) {
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<PrinterConfig>{};
    return std::optional<PrinterConfig>(map_config(s));
}

}  // namespace

void to_json(Json& j, const PrinterConfig& c) {
    JsonObjectWriter(j, 10)
        .add("id", c.id)
        .add("document_type", c.document_type)
        .add("printer_role", c.printer_role)
        .add("paper_format", c.paper_format)
        .add("driver_name", c.driver_name)
        .add("paper_width_mm", c.paper_width_mm)
        .add("columns", c.columns)
        .add("copies", c.copies)
        .add("cut_after", c.cut_after)
        .add("drawer_kick", c.drawer_kick);
}

// Lists only the first branch's rows, ordered by type and then role, so the order is stable
// between calls.
Result<std::vector<PrinterConfig>> list_printer_mappings(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, first_branch_id(conn));
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         std::string(kConfigColumns) +
                             "WHERE branch_id = ?1 AND deleted_at IS NULL ORDER BY document_type, printer_role",
                         branch));
    std::vector<PrinterConfig> out;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        out.push_back(map_config(s));
    }
    return out;
}

// All three values are compared exactly as given, so callers pass trimmed text, as
// write_printer_config does; only the first matching row is returned.
Result<std::optional<PrinterConfig>> find_printer_mapping(sqlite3* conn, const std::string& branch_id,
                                                          const std::string& document_type,
                                                          const std::string& printer_role) {
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kConfigColumns) +
                                                "WHERE branch_id = ?1 AND document_type = ?2 AND printer_role = ?3 "
                                                "AND deleted_at IS NULL",
                                            branch_id, document_type, printer_role));
    return first_config(s);
}

Status check_printer_config(const PrinterConfigInput& in) {
    if (is_blank(in.document_type)) return validation("Document type is required");
    const std::string document_type = trimmed(in.document_type);
    // The type is trimmed but compared case-sensitively, unlike the paper format, so
    // "sales_invoice" is refused; the message lists all five types joined by ", ".
    if (std::find(std::begin(kDocumentTypes), std::end(kDocumentTypes), document_type) == std::end(kDocumentTypes)) {
        std::string all;
        for (const char* t : kDocumentTypes) all += (all.empty() ? "" : ", ") + std::string(t);
        return validation("Document type must be one of " + all);
    }
    if (is_blank(in.driver_name)) return validation("Printer driver name is required");
    TRY(check_length("Printer driver name", in.driver_name, kMaxNameChars));
    TRY(check_length("Printer role", in.printer_role, kMaxNameChars));
    // Upper-casing is only for this check: write_printer_config stores the trimmed text as typed,
    // so "thermal_80" passes and is saved in lower case.
    std::string paper = upper_ascii(trimmed(in.paper_format));
    if (paper != "THERMAL_58" && paper != "THERMAL_80" && paper != "DOT_MATRIX" && paper != "A4")
        return validation("Unsupported paper format: " + quoted_input(paper));
    return {};
}

Result<PrinterConfig> write_printer_config(sqlite3* conn, const PrinterConfigInput& in) {
    TRY_ASSIGN(std::string branch, first_branch_id(conn));
    std::string now = now_timestamp();
    std::string document_type = trimmed(in.document_type);
    // A blank or absent role becomes "PRIMARY", so a stored role is never empty and lookups by
    // role match it.
    std::string role = non_empty_trimmed(in.printer_role).value_or(kDefaultPrinterRole);
    std::string paper = trimmed(in.paper_format);
    std::string driver = trimmed(in.driver_name);
    // Copies are clamped to 1..5: 0 becomes 1, 9 becomes 5, and absent becomes 1.
    int64_t copies = std::clamp<int64_t>(in.copies.value_or(1), 1, 5);
    bool cut_after = in.cut_after.value_or(true);
    bool drawer_kick = in.drawer_kick.value_or(false);

    std::optional<std::string> id = non_empty_trimmed(in.id);
    // With an id, the row must be live in this branch. No other live row may hold the new type and
    // role, so a mapping cannot be moved onto another's pair and leave two live rows.
    if (id) {
        TRY_ASSIGN(int64_t live, db::query_i64(conn,
                                               "SELECT COUNT(*) FROM printer_configs WHERE id = ?1 AND branch_id = ?2 "
                                               "AND deleted_at IS NULL",
                                               *id, branch));
        if (live == 0) return not_found("Printer mapping not found");
        TRY_ASSIGN(int64_t clash, db::query_i64(conn,
                                                "SELECT COUNT(*) FROM printer_configs WHERE branch_id = ?1 AND "
                                                "document_type = ?2 AND printer_role = ?3 AND deleted_at IS NULL AND "
                                                "id <> ?4",
                                                branch, document_type, role, *id));
        if (clash > 0) return validation("A printer is already mapped for " + document_type + " (" + role + ")");
    } else {
        // Without an id, a live mapping of the same type and role is reused, so saving the same
        // pair twice updates the row instead of adding a duplicate.
        TRY_ASSIGN(std::optional<PrinterConfig> same, find_printer_mapping(conn, branch, document_type, role));
        if (same) id = same->id;
    }

    if (id) {
        // Matches on id alone: the branch was checked above, or the id came from this branch's
        // lookup.
        TRY(db::execute(conn,
                        "UPDATE printer_configs SET document_type = ?1, printer_role = ?2, paper_format = ?3, "
                        "driver_name = ?4, paper_width_mm = ?5, columns = ?6, copies = ?7, cut_after = ?8, "
                        "drawer_kick = ?9, updated_at = ?10, version = version + 1, dirty = 1 WHERE id = ?11",
                        document_type, role, paper, driver, in.paper_width_mm, in.columns, copies, cut_after,
                        drawer_kick, now, *id));
    } else {
        // created_at and updated_at both take ?12, and version starts at 1.
        TRY(db::execute(conn,
                        "INSERT INTO printer_configs (id, branch_id, document_type, printer_role, paper_format, "
                        "driver_name, paper_width_mm, columns, copies, cut_after, drawer_kick, created_at, updated_at, "
                        "version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?12, 1, 1)",
                        new_id(), branch, document_type, role, paper, driver, in.paper_width_mm, in.columns, copies,
                        cut_after, drawer_kick, now));
    }
    // Read back by type and role because an inserted row's new id is not kept; finding no row is
    // reported as a database error.
    TRY_ASSIGN(std::optional<PrinterConfig> saved, find_printer_mapping(conn, branch, document_type, role));
    if (!saved) return db_error(db::kNoRows);
    return std::move(*saved);
}

Status retire_printer_config(sqlite3* conn, const std::string& id) {
    std::string now = now_timestamp();
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                           "UPDATE printer_configs SET deleted_at = ?1, updated_at = ?1, version = version + 1, "
                           "dirty = 1 WHERE id = ?2 AND deleted_at IS NULL",
                           now, id));
    // The deleted_at IS NULL condition means an unknown id or one already retired changes zero
    // rows and gives NotFound.
    if (changed == 0) return record_not_found("Printer mapping", id);
    return {};
}

}  // namespace tamro
