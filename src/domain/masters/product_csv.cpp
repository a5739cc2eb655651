/*
 * Previews product CSV files, imports products from them, exports the branch's products back to
 * CSV, and retires duplicate products. Preview and import both read text with read_csv_text and
 * take the first record as the header through HeaderState. Preview only samples rows and suggests
 * a field-to-header mapping. Import uses the caller's mapping to locate each field's column, and
 * inserts every accepted row inside one transaction begun when the header arrives. Export puts '
 * before cells starting with =, +, - or @, and import strips one such ' again.
 */
#include "domain/masters/product_csv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "db/files.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "domain/masters/product_index.h"
#include "domain/masters/products.h"
#include "util/csv.h"
#include "util/decimal.h"
#include "util/text.h"
#include "util/time.h"
#include "util/utf8.h"

namespace tamro {

// Reads the file through the shared user-file reader, limited to kMaxUserFileBytes; failures start
// with "Could not open CSV: ".
Result<std::string> read_csv_bytes(const std::string& data_dir, const std::string& db_path, const std::string& path) {
    return db::read_user_file(data_dir, db_path, path, db::kMaxUserFileBytes, "Could not open CSV: ");
}

// Skips any run of leading apostrophes and tests the next character: "=SUM(A1)" and "''-5" need
// the guard, while "'abc" and "5" do not. Looking past existing apostrophes means "'=A" exports as
// "''=A" and imports back as "'=A".
bool needs_formula_guard(std::string_view cell) {
    size_t i = 0;
    while (i < cell.size() && cell[i] == '\'') ++i;
    return i < cell.size() && (cell[i] == '=' || cell[i] == '+' || cell[i] == '-' || cell[i] == '@');
}

// ---- preview ------------------------------------------------------------------------

struct Synonyms {
    // The product field that the header names below suggest.
    const char* field;
    std::vector<const char*> names;
};

// Synonym lists in field order, which is also the order in which fields pick headers. They are
// compared with lower-cased headers, so they are written in lower case.
static const std::vector<Synonyms>& product_csv_synonyms() {
    static const std::vector<Synonyms> s = {
        {"name",
         {"name", "item", "item name", "product", "product name", "brand", "brand name", "drug", "drug name",
          "medicine", "medicine name", "description"}},
        {"generic_name",
         {"generic", "generic name", "salt", "composition", "molecule", "active ingredient", "ingredients"}},
        {"manufacturer",
         {"manufacturer", "manufacturer name", "company", "company name", "mfg", "mfg by", "marketed by"}},
        {"hsn_code", {"hsn", "hsn code", "hsn no", "hsn number", "tax code"}},
        {"gst_rate", {"gst", "gst rate", "gst%", "gst %", "tax rate", "tax %", "tax%"}},
        {"schedule", {"schedule", "rx", "rx type", "schedule h", "schedule type", "sched"}},
        {"pack_label", {"pack", "pack size", "pack label", "packing", "size"}},
        {"base_unit", {"unit", "base unit", "uom", "uom base"}},
        {"barcode", {"barcode", "ean", "gtin", "ean code", "barcode/ean"}},
    };
    return s;
}

// For each field, the first header by position that equals or contains any synonym is suggested,
// and the search for that field stops there. Containment lets "Item Name (Brand)" map to name. It
// also lets "Generic Name" be suggested for name, because it contains "name", when no earlier
// header matched. One header may be suggested for several fields, and a field with no match is
// left out.
std::vector<std::pair<std::string, std::string>> suggest_product_mapping(const std::vector<std::string>& headers) {
    // Headers compared trimmed and fully lower-cased (Unicode).
    std::vector<std::string> norm;
    norm.reserve(headers.size());
    for (const std::string& h : headers) norm.push_back(to_lower(trim_ws(h)));
    std::vector<std::pair<std::string, std::string>> out;
    for (const Synonyms& s : product_csv_synonyms()) {
        for (size_t i = 0; i < headers.size(); ++i) {
            bool equal = false, contains = false;
            for (const char* syn : s.names) {
                if (norm[i] == syn) equal = true;
                else if (norm[i].find(syn) != std::string::npos) contains = true;
            }
            if (equal || contains) {
                out.emplace_back(s.field, headers[i]);
                break;
            }
        }
    }
    return out;
}

// The mapping becomes an object keyed by field, and known_fields lists every kProductCsvFields
// entry, suggested or not.
void to_json(Json& j, const CsvPreview& p) {
    Json mapping = Json::object();
    for (const auto& [field, header] : p.suggested_mapping) mapping[field] = header;
    Json known = Json::array();
    for (const char* f : kProductCsvFields) known.push_back(f);
    JsonObjectWriter(j, 5)
        .add("headers", p.headers)
        .add("rows", p.rows)
        .add("total_rows", p.total_rows)
        .add("suggested_mapping", std::move(mapping))
        .add("known_fields", std::move(known));
}

// Trims each field of a record, keeping empty cells as empty strings so the columns stay aligned
// with the header.
static std::vector<std::string> trimmed_fields(const CsvRecord& r) {
    std::vector<std::string> out;
    out.reserve(r.size);
    for (size_t i = 0; i < r.size; ++i) out.push_back(trimmed(r.fields[i]));
    return out;
}

// Reads the header record into `headers`; its failure is the Validation
// "CSV has no header row: {}". An empty file has an empty header.
struct HeaderState {
    bool seen = false;
    std::optional<std::string> error;
    std::vector<std::string> headers;

    // Marks the header as seen even when it is unreadable, so a later record is never taken as the
    // header; both callers then stop reading on the error.
    void take(const CsvRecord& r) {
        seen = true;
        if (r.unreadable()) error = unreadable_reason(r);
        else headers = trimmed_fields(r);
    }
};

// Preview shows at most this many data rows, while total_rows still counts them all.
static constexpr size_t kPreviewRows = 20;

// Reads the whole file, then walks its records once. A header failure stops the walk and becomes a
// Validation error, reported after any error from read_csv_text itself. Unreadable data rows count
// toward total_rows and appear in the sample as a single placeholder cell. For example, a header
// and 35 data rows give 35 total_rows and 20 sample rows.
Result<CsvPreview> preview_product_csv(const std::string& data_dir, const std::string& db_path,
                                       const std::string& path) {
    TRY_ASSIGN(const std::string bytes, read_csv_bytes(data_dir, db_path, path));
    CsvPreview out;
    HeaderState header;
    Status st = read_csv_text(bytes, [&](const CsvRecord& r) {
        if (!header.seen) {
            header.take(r);
            return !header.error;
        }
        ++out.total_rows;
        if (out.rows.size() < kPreviewRows) {
            if (r.unreadable()) out.rows.push_back({"(unreadable row)"});
            else out.rows.push_back(trimmed_fields(r));
        }
        return true;
    });
    TRY(st);
    if (header.error) return validation("CSV has no header row: " + *header.error);
    out.headers = std::move(header.headers);
    out.suggested_mapping = suggest_product_mapping(out.headers);
    return out;
}

// ---- import ---------------------------------------------------------------------------

void to_json(Json& j, const ImportRowError& e) {
    JsonObjectWriter(j, 2).add("row_number", e.row_number).add("message", e.message);
}

void to_json(Json& j, const ProductImportSummary& s) {
    JsonObjectWriter(j, 4)
        .add("created", s.created)
        .add("skipped", s.skipped)
        .add("error_count", s.error_count)
        .add("errors", s.errors);
}

// The first header equal (exactly) to the header the mapping names for the field.
static std::optional<size_t> mapped_column_index(const std::vector<std::string>& headers,
                                                 const std::map<std::string, std::string>& mapping,
                                                 const std::string& field) {
    // A mapped header missing from the file gives none, so that field reads as blank in every row;
    // for name, every row then fails with "name is empty".
    auto it = mapping.find(field);
    if (it == mapping.end()) return std::nullopt;
    for (size_t i = 0; i < headers.size(); ++i)
        if (headers[i] == it->second) return i;
    return std::nullopt;
}

// The cell, trimmed; none when the column is none or beyond the record, or
// the cell is blank. One ' that export put before a formula-like cell is
// taken off again.
static std::optional<std::string> cell_text(const CsvRecord& r, std::optional<size_t> col) {
    // An index past the record's end covers short rows, whose missing cells read as blank.
    if (!col || *col >= r.size) return std::nullopt;
    std::string_view t = trim_ws(r.fields[*col]);
    // Only one apostrophe goes, and only when what follows still looks like a formula: "'=A1"
    // becomes "=A1", while "'hello" stays as it is.
    if (!t.empty() && t.front() == '\'' && needs_formula_guard(t)) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// Keeps only ASCII digits and dots, so decoration around a rate falls away: "18%" and "GST 18"
// both give "18", and "5.0 %" gives "5.0".
static std::string keep_digits_and_dots(std::string_view s) {
    std::string out;
    for (char c : s)
        if ((c >= '0' && c <= '9') || c == '.') out.push_back(c);
    return out;
}

// The schedule of a cell: upper-cased, every leading "SCHEDULE " removed,
// trimmed; none when it is not one of the schedules.
static std::optional<std::string> schedule_from_cell(std::string_view cell) {
    // For example, "schedule h1" becomes "H1", and "Schedule Schedule X" becomes "X". The result
    // must then equal an entry of kProductSchedules.
    std::string u = to_upper(cell);
    std::string_view v = u;
    while (v.substr(0, 9) == "SCHEDULE ") v.remove_prefix(9);
    std::string s = trimmed(v);
    for (std::string_view known : kProductSchedules)
        if (s == known) return s;
    return std::nullopt;
}

// Column index for each importable field, filled once from the header record; none where the field
// is unmapped or its header is missing.
struct ImportColumns {
    std::optional<size_t> name, generic_name, manufacturer, hsn_code, gst_rate, schedule, pack_label, base_unit,
        barcode;
};

// Checks the mapping before any file is read. A default HSN code only has to be present here; a
// blank one passes, but each row then treats it as none.
Status check_import_request(const ImportRequest& req) {
    if (!req.mapping.count("name")) return validation("Map a CSV column to the 'name' field before importing.");
    if (!req.mapping.count("hsn_code") && !req.default_hsn_code)
        return validation("Either map a CSV column to 'hsn_code' or set a default HSN code.");
    return {};
}

// Runs the whole file through one callback. The header record resolves the columns and begins the
// transaction. Each data record is then checked and inserted on its own, and a failing row is
// counted and skipped instead of ending the import. An empty file never reaches the callback,
// opens no transaction and returns an all-zero summary.
Result<ProductImportSummary> import_product_csv(sqlite3* conn, const ImportRequest& req, std::string_view bytes) {
    TRY(check_import_request(req));

    auto nonblank_or = [](const std::optional<std::string>& v, const char* fallback) {
        auto t = non_empty_trimmed(v);
        return t ? *t : std::string(fallback);
    };
    // Defaults for a blank or unmapped cell: GST rate 12 and unit tab, unless the request gives
    // non-blank values.
    const std::string default_gst = nonblank_or(req.default_gst_rate, "12");
    const std::string default_unit = nonblank_or(req.default_base_unit, "tab");
    const std::optional<std::string> default_hsn = non_empty_trimmed(req.default_hsn_code);

    // The branch once; without one every product insert fails with its error.
    auto branch = current_branch_id(conn);

    ProductImportSummary out;
    // Each rejected row raises both skipped and error_count, but only the first
    // kMaxListedImportErrors messages are kept, so error_count can exceed the size of errors.
    auto row_error = [&out](int64_t row, std::string message) {
        ++out.skipped;
        ++out.error_count;
        if (out.errors.size() < kMaxListedImportErrors) out.errors.push_back({row, std::move(message)});
    };

    HeaderState header;
    ImportColumns col;
    std::optional<db::Tx> tx;
    Status failure;
    // Data rows are numbered from 1; the header is not counted.
    int64_t row_number = 0;

    // Invalidated before anything is read or written, so this happens even when the import then
    // fails.
    invalidate_product_search(conn);
    Status st = read_csv_text(bytes, [&](const CsvRecord& r) {
        if (!header.seen) {
            header.take(r);
            if (header.error) return false;
            const auto& h = header.headers;
            col = {mapped_column_index(h, req.mapping, "name"),       mapped_column_index(h, req.mapping, "generic_name"),
                   mapped_column_index(h, req.mapping, "manufacturer"), mapped_column_index(h, req.mapping, "hsn_code"),
                   mapped_column_index(h, req.mapping, "gst_rate"),   mapped_column_index(h, req.mapping, "schedule"),
                   mapped_column_index(h, req.mapping, "pack_label"), mapped_column_index(h, req.mapping, "base_unit"),
                   mapped_column_index(h, req.mapping, "barcode")};
            // The transaction starts only after a readable header. A failure to begin is kept in
            // failure and stops the read.
            auto t = db::begin(conn);
            if (!t.ok()) {
                failure = std::move(t).error();
                return false;
            }
            tx.emplace(std::move(t).value());
            return true;
        }
        ++row_number;
        if (r.unreadable()) {
            row_error(row_number, "could not parse row: " + unreadable_reason(r));
            return true;
        }
        // As for text typed into the page: no control characters inside a cell.
        for (const auto& [field, c] : {std::pair{"name", col.name}, {"generic_name", col.generic_name},
                                       {"manufacturer", col.manufacturer}, {"hsn_code", col.hsn_code},
                                       {"gst_rate", col.gst_rate}, {"schedule", col.schedule},
                                       {"pack_label", col.pack_label}, {"base_unit", col.base_unit},
                                       {"barcode", col.barcode}}) {
            if (auto cell = cell_text(r, c); cell && has_control_character(*cell, false)) {
                row_error(row_number, std::string(field) + " " + std::string(kControlCharacter));
                return true;
            }
        }
        auto name = cell_text(r, col.name);
        if (!name) {
            row_error(row_number, "name is empty");
            return true;
        }
        auto hsn = cell_text(r, col.hsn_code);
        // A blank or unmapped HSN cell falls back to the request's default; with neither, the row
        // is skipped.
        if (!hsn) hsn = default_hsn;
        if (!hsn) {
            row_error(row_number, "HSN code is empty and no default provided");
            return true;
        }
        std::string gst = default_gst;
        // A present rate cell replaces the default. It is cleaned by keep_digits_and_dots, parsed,
        // and written back in normalized form, while an error message quotes the cell as typed.
        if (auto cell = cell_text(r, col.gst_rate)) {
            auto rate = parse_decimal(keep_digits_and_dots(*cell));
            if (!rate.ok()) {
                row_error(row_number, "GST rate \"" + *cell + "\" is not a number");
                return true;
            }
            gst = to_string(normalize(*rate));
        }
        std::optional<std::string> schedule;
        // A blank schedule cell leaves the schedule none; a present one that is not a known
        // schedule rejects the row.
        if (auto cell = cell_text(r, col.schedule)) {
            schedule = schedule_from_cell(*cell);
            if (!schedule) {
                row_error(row_number, "schedule \"" + *cell + "\" is not one of H, H1, X, G, OTC");
                return true;
            }
        }
        // The assembled input goes through validate_product_input, the same check used for
        // products entered by hand, before the branch is consulted.
        ProductInput in;
        in.name = *name;
        in.generic_name = cell_text(r, col.generic_name);
        in.manufacturer = cell_text(r, col.manufacturer);
        in.hsn_code = *hsn;
        in.gst_rate = gst;
        in.schedule = schedule;
        in.pack_label = cell_text(r, col.pack_label);
        auto unit = cell_text(r, col.base_unit);
        in.base_unit = unit ? *unit : default_unit;
        in.barcode = cell_text(r, col.barcode);

        Status checked = validate_product_input(in);
        if (!checked.ok()) {
            row_error(row_number, checked.error().display());
            return true;
        }
        // Each row that passes validation reports the branch failure as its own error.
        if (!branch.ok()) {
            row_error(row_number, branch.error().display());
            return true;
        }
        // Inserts inside the open transaction; a failing insert only skips this row.
        auto id = insert_product_row(conn, branch.value(), in);
        if (!id.ok()) row_error(row_number, id.error().display());
        else ++out.created;
        return true;
    });
    // Checks run in this order: reader error, then a failure to begin, then a bad header. Only
    // after them is the transaction committed, making every accepted row visible at once.
    TRY(st);
    TRY(failure);
    if (header.error) return validation("CSV has no header row: " + *header.error);
    if (tx) TRY(tx->commit());
    return out;
}

// ---- export -------------------------------------------------------------------------------

static bool needs_quotes(std::string_view s) { return s.find_first_of(",\"\r\n") != std::string_view::npos; }

// Appends one record: a ' before formula-like cells, quotes only where
// needed (inner quotes doubled), one LF at the end.
static void append_record(std::string& out, const std::vector<std::string>& cells) {
    // For example, the cells Dolo 650, -5 and a,"b" are written as Dolo 650,'-5,"a,""b""" followed
    // by a newline. The guard is added before the quoting test, so the ' lands inside the quotes
    // when both apply.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        std::string cell = needs_formula_guard(cells[i]) ? "'" + cells[i] : cells[i];
        if (!needs_quotes(cell)) {
            out += cell;
            continue;
        }
        out += '"';
        for (char c : cell) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    out += '\n';
}

// Writes the live products of the current branch, ordered by name ignoring case and then by id,
// through UserFileWriter; the target is replaced only on commit. The header and the twelve
// selected columns are in the same order, so cells are filled by index.
Status export_product_csv(sqlite3* conn, const std::string& target, const std::string& data_dir,
                          const std::string& db_path) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT name, generic_name, manufacturer, hsn_code, gst_rate, schedule, "
                                     "pack_label, base_unit, conv_pack_to_base, reorder_level_base, barcode, "
                                     "is_active FROM products WHERE branch_id = ?1 AND deleted_at IS NULL ORDER BY "
                                     "name COLLATE NOCASE, id",
                                     branch));

    // A failed export leaves the old file (or none), never half a file.
    db::UserFileWriter file;
    TRY(file.open(data_dir, db_path, target));
    static const std::vector<std::string> kHeader = {
        "name",      "generic_name", "manufacturer",      "hsn_code",           "gst_rate", "schedule",
        "pack_label", "base_unit",   "conv_pack_to_base", "reorder_level_base", "barcode",  "is_active"};
    std::string chunk;
    append_record(chunk, kHeader);
    std::vector<std::string> cells(kHeader.size());
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        // All twelve columns are first read as text; is_active, column 11, is then replaced by "1"
        // or "0" from its integer value.
        for (int c = 0; c < 12; ++c) cells[c] = s.text(c);
        cells[11] = s.i64(11) != 0 ? "1" : "0";
        append_record(chunk, cells);
        // Buffered output is flushed whenever it reaches 64 KiB (65536 bytes), and once more after
        // the last row.
        if (chunk.size() >= (1u << 16)) {
            TRY(file.write(chunk));
            chunk.clear();
        }
    }
    TRY(file.write(chunk));
    return file.commit();
}

// ---- de-duplication ----------------------------------------------------------------------

void to_json(Json& j, const DedupeSummary& s) {
    JsonObjectWriter(j, 3)
        .add("duplicate_groups", s.duplicate_groups)
        .add("products_removed", s.products_removed)
        .add("products_remaining", s.products_remaining);
}

// Retires duplicate products of the current branch in one transaction. Products are duplicates
// when name, manufacturer (none counts as empty) and HSN code match after trimming and
// lower-casing. For example, three live rows "Dolo 650", "dolo 650 " and "DOLO 650" with the same
// manufacturer and HSN form one group: duplicate_groups is 1, the oldest row is kept, and
// products_removed is 2. Retired products take no part in grouping.
Result<DedupeSummary> dedupe_branch_products(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    invalidate_product_search(conn);
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // One time stamp serves every row retired in this pass.
    const std::string now = now_timestamp();
    DedupeSummary out;
    TRY_ASSIGN(out.duplicate_groups,
               db::query_i64(conn,
                             "SELECT COUNT(*) FROM ( SELECT 1 FROM products WHERE branch_id = ?1 AND deleted_at IS "
                             "NULL GROUP BY LOWER(TRIM(name)), LOWER(TRIM(COALESCE(manufacturer, ''))), "
                             "LOWER(TRIM(hsn_code)) HAVING COUNT(*) > 1 )",
                             branch));
    // One pass numbers the products of each group oldest first (the smallest
    // id first among equal times); all but the first are retired.
    TRY_ASSIGN(out.products_removed,
               db::execute(conn,
                           "UPDATE products SET deleted_at = ?1, updated_at = ?1, version = version + 1, dirty = 1 "
                           "WHERE id IN ( SELECT id FROM ( SELECT id, ROW_NUMBER() OVER ( PARTITION BY "
                           "LOWER(TRIM(name)), LOWER(TRIM(COALESCE(manufacturer, ''))), LOWER(TRIM(hsn_code)) "
                           "ORDER BY created_at, id ) AS rn FROM products WHERE branch_id = ?2 AND deleted_at IS "
                           "NULL ) WHERE rn > 1 )",
                           now, branch));
    // Counted after the retirement and inside the same transaction, so the three numbers agree.
    TRY_ASSIGN(out.products_remaining,
               db::query_i64(conn, "SELECT COUNT(*) FROM products WHERE branch_id = ?1 AND deleted_at IS NULL",
                             branch));
    TRY(tx.commit());
    return out;
}

}  // namespace tamro
