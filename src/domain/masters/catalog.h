// The medicine catalogue import: seeds the product master from a CSV
// catalogue, either the one carried in the program (gzip, embedded at build
// time) or one fetched from a URL over HTTP or HTTPS.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/masters/product_csv.h"
#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

inline constexpr const char* kBundledCatalogSource = "bundled://indian_medicine_data.csv";
inline constexpr const char* kCatalogNotes = "Imported from Indian Medicine Dataset";
inline constexpr size_t kCatalogChunkRows = 500;

struct ExternalCatalogInput {
    std::optional<std::string> url;
    std::optional<std::string> default_hsn_code;
    std::optional<std::string> default_gst_rate;
    std::optional<std::string> default_base_unit;
    std::optional<bool> skip_discontinued;
    std::optional<uint64_t> max_rows;

    static constexpr const char* kName = "ExternalCatalogInput";
    static auto fields() {
        using E = ExternalCatalogInput;
        return std::make_tuple(field("url", &E::url), field("default_hsn_code", &E::default_hsn_code),
                               field("default_gst_rate", &E::default_gst_rate),
                               field("default_base_unit", &E::default_base_unit),
                               field("skip_discontinued", &E::skip_discontinued), field("max_rows", &E::max_rows));
    }
};

struct CatalogImportSummary {
    std::string source_url;
    int64_t source_rows = 0;
    int64_t created = 0;
    int64_t skipped_discontinued = 0;
    int64_t skipped_invalid = 0;
    int64_t skipped_other_errors = 0;
    int64_t skipped_duplicates = 0;
    // Records that cannot be read as CSV (a quote not closed), met before
    // `max_rows` rows were taken: not in `source_rows`, so that the two add
    // up to the data records read. The first kMaxListedImportErrors are
    // listed, each by its position among the data records (1 for the first
    // after the header) and the line it starts on.
    int64_t skipped_unreadable = 0;
    std::vector<ImportRowError> unreadable_rows;
};
void to_json(Json& j, const CatalogImportSummary& s);

// The body of import_external_catalog, on the locked connection. One
// import at a time runs on a store, whichever process runs it: another one
// meanwhile is refused with kCatalogImportRunning. The lock is a plain file
// beside the database ("<database>.catalog-import.lock"); anything else
// at that name is refused (Io, naming it and what to do) and left alone.
inline constexpr const char* kCatalogImportRunning =
    "A medicine catalogue import is already running on this store: wait until it has finished, then import "
    "again if you still need to (rows already there are skipped)";
Result<CatalogImportSummary> import_catalog_rows(sqlite3* conn, const std::optional<ExternalCatalogInput>& input);

// A downloaded catalogue that is not UTF-8 text (Validation).
inline constexpr const char* kCatalogNotUtf8 =
    "The dataset is not UTF-8 text (it may be Windows-1252 or UTF-16): save it as a UTF-8 CSV file and try "
    "again; nothing was imported";

// The download's limits: connecting, and every wait for the server's next
// data, within `idle_timeout_ms` (0: the time limit of every network
// exchange, net::net_timeout_ms); no limit on the whole download while data
// flows; the body at most `max_bytes`. Tests shorten the time limit.
struct CatalogFetchLimits {
    long idle_timeout_ms = 0;
    uint64_t max_bytes = 64ull << 20;
};
CatalogFetchLimits& catalog_fetch_limits();

// The index of the first header column equal, trimmed and lower-cased, to one
// of the candidates (tried in order, each against the columns left to right).
std::optional<size_t> find_header_column(const std::vector<std::string>& header,
                                         const std::vector<std::string_view>& candidates);
// The same for a required column: Validation "Dataset header does not
// contain any of: [...]" when none is there.
Result<size_t> catalog_header_error(const std::vector<std::string>& header,
                                    const std::vector<std::string_view>& candidates);

// name|manufacturer|hsn, each trimmed and fully lower-cased (Unicode).
std::string catalog_match_key(std::string_view name, std::string_view manufacturer, std::string_view hsn);

// The base unit a pack label stands for ("strip of 10 capsules" -> "cap").
std::string base_unit_for_label(std::string_view label);

// The gzip-compressed catalogue carried in the program.
std::string_view bundled_catalog_gz();

}  // namespace tamro
