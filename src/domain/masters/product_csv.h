// Product lists as CSV files: preview with a suggested column mapping,
// import, export, and the retirement of duplicate products.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"
#include "util/utf8.h"

namespace tamro {

// ---- CSV files ------------------------------------------------------------------

// The bytes of a CSV file the user named, read whole before any database
// work: a regular file of at most 64 MiB and none of the store's own files
// (db::read_user_file, given the data folder and the database's path).
// Validation "Could not open CSV: {}" when it cannot be opened.
Result<std::string> read_csv_bytes(const std::string& data_dir, const std::string& db_path, const std::string& path);

// Spreadsheets take a cell starting with = + - @ for a formula. Export puts
// a ' before such a cell (also when ' already precede the sign, so that the
// import's removal of one ' gives the cell back exactly).
bool needs_formula_guard(std::string_view cell);

// ---- preview -------------------------------------------------------------------

inline constexpr std::array<const char*, 10> kProductCsvFields{
    "name", "generic_name", "manufacturer", "hsn_code", "gst_rate", "schedule", "pack_label", "base_unit", "barcode",
    "manufacturer_code"};

struct CsvPreview {
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
    int64_t total_rows = 0;
    std::vector<std::pair<std::string, std::string>> suggested_mapping;  // field -> header
};
void to_json(Json& j, const CsvPreview& p);

// The field -> header suggestions for a header row.
std::vector<std::pair<std::string, std::string>> suggest_product_mapping(const std::vector<std::string>& headers);

Result<CsvPreview> preview_product_csv(const std::string& data_dir, const std::string& db_path,
                                       const std::string& path);

// ---- decoding of the mapping ---------------------------------------------------

template <>
struct Decoder<std::map<std::string, std::string>> {
    static std::string expected() { return "a map"; }
    static std::optional<std::string> decode(const Json& j, std::map<std::string, std::string>& out) {
        if (!j.is_object()) return invalid_type(j, expected());
        out.clear();
        for (auto it = j.begin(); it != j.end(); ++it) {
            if (!it.value().is_string()) return invalid_type(it.value(), "a string");
            if (has_control_character(it.value().get_ref<const std::string&>(), false))
                return std::string(kControlCharacter);
            out[it.key()] = it.value().get<std::string>();
        }
        return std::nullopt;
    }
};

// ---- import --------------------------------------------------------------------

struct ImportRequest {
    std::string path;
    std::map<std::string, std::string> mapping;
    std::optional<bool> trim;
    std::optional<std::string> default_gst_rate;
    std::optional<std::string> default_base_unit;
    std::optional<std::string> default_hsn_code;

    static constexpr const char* kName = "ImportRequest";
    static auto fields() {
        using R = ImportRequest;
        return std::make_tuple(field("path", &R::path), field("mapping", &R::mapping), field("trim", &R::trim),
                               field("default_gst_rate", &R::default_gst_rate),
                               field("default_base_unit", &R::default_base_unit),
                               field("default_hsn_code", &R::default_hsn_code));
    }
};

struct ImportRowError {
    int64_t row_number = 0;
    std::string message;
};
void to_json(Json& j, const ImportRowError& e);

struct ProductImportSummary {
    int64_t created = 0;
    int64_t skipped = 0;
    int64_t error_count = 0;
    std::vector<ImportRowError> errors;  // the first 100
};
void to_json(Json& j, const ProductImportSummary& s);

inline constexpr size_t kMaxListedImportErrors = 100;

// The request's own checks (the mapping), made before the file is read.
Status check_import_request(const ImportRequest& req);

// The whole import of the file's bytes (read_csv_bytes), on the locked
// connection.
Result<ProductImportSummary> import_product_csv(sqlite3* conn, const ImportRequest& req, std::string_view bytes);

// ---- export and de-duplication -----------------------------------------------------

// Writes every live product of the branch to `target`, a file the user
// chose (db::UserFileWriter: never the store's own files; temporary file
// renamed into place).
Status export_product_csv(sqlite3* conn, const std::string& target, const std::string& data_dir,
                          const std::string& db_path);

struct DedupeSummary {
    int64_t duplicate_groups = 0;
    int64_t products_removed = 0;
    int64_t products_remaining = 0;
};
void to_json(Json& j, const DedupeSummary& s);

// Retires all but the oldest live product (smallest id among equal times) of
// every group with the same trimmed, lower-cased name, manufacturer and HSN.
Result<DedupeSummary> dedupe_branch_products(sqlite3* conn);

}  // namespace tamro
