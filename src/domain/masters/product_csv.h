// Product lists as CSV files: preview with a suggested column mapping,
// import, export, and the retirement of duplicate products. Also the CSV
// reading and writing that the medicine catalogue import shares.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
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

// ---- CSV reading --------------------------------------------------------------

// One record as read: its fields untrimmed; `bad_field` names the first field
// (1-based) that is not valid UTF-8, when the reader checks that; `fault`
// says why a record cannot be read at all ("line 2: a quote is not closed"),
// its fields being none.
struct CsvRecord {
    std::vector<std::string> fields;  // only the first `size` are this record's
    size_t size = 0;
    size_t bad_field = 0;
    int64_t line = 0;  // the line the record starts on, 1 for the first
    std::string fault;

    std::string_view field(size_t i) const { return i < size ? std::string_view(fields[i]) : std::string_view(); }
    bool unreadable() const { return bad_field != 0 || !fault.empty(); }
};

// A push reader: feed bytes in any pieces, then finish; every record goes to
// the sink, which returns false to stop. Fields are separated by commas and
// may be quoted ("" inside for a quote), a quoted field holding commas,
// quotes and line breaks; a quote inside an unquoted field is text. Spaces
// and tabs around a field are dropped. Records end with LF, CRLF or CR;
// blank lines are skipped; a UTF-8 byte-order mark at the very start is
// dropped.
//
// A quoted field must end where its field does: its closing quote followed
// by a comma, a line end or the end of the text. One that does not (text
// after the closing quote, or no closing quote at all) makes its record
// unreadable, told by the line the record starts on, and never takes the
// records after it: reading goes on with the next line after that one,
// even when the quote had run on over later lines. Those lines are read
// again with no quoted field running over a line end, so that no text is
// read more than twice.
//
// (libcsv runs such a quote on to the next quote in the file, taking every
// record between into one field, and tells neither where a record starts
// nor how to go on after a fault: hence a reader of our own.)
class CsvReader {
public:
    using Sink = std::function<bool(const CsvRecord&)>;
    explicit CsvReader(Sink sink, bool check_utf8 = true);
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    Status feed(const char* data, size_t n);
    Status finish();
    bool stopped() const { return stopped_; }

private:
    enum class State { kRecordStart, kFieldStart, kUnquoted, kQuoted, kQuoteSeen, kAfterQuote, kSkipLine };
    void run();
    void advance(char c);
    std::string_view text_run(bool quoted) const;
    std::string& open_field();
    void end_field();
    void end_record();
    void bad_quote();
    bool in_record() const { return state_ != State::kRecordStart && state_ != State::kSkipLine; }

    Sink sink_;
    bool check_utf8_;
    bool stopped_ = false;
    bool started_ = false;  // the byte-order mark question is settled
    std::string buf_;       // the text from the start of the open record (or from the next byte) on
    uint64_t base_ = 0;     // the offset in the text of buf_[0]
    uint64_t pos_ = 0;      // the offset of the next byte to read
    int64_t line_ = 1;      // its line
    char prev_ = 0;         // the byte before it: an LF after a CR ends the same line
    State state_ = State::kRecordStart;
    uint64_t rec_start_ = 0;      // the open record's first byte
    int64_t rec_line_ = 0;        // its line
    uint64_t rec_next_line_ = 0;  // the offset after its first line end (inside quotes); 0 while none
    char rec_next_prev_ = 0;      // that line end's byte
    size_t trailing_spaces_ = 0;  // at the end of the open unquoted field
    uint64_t no_span_until_ = 0;  // before this offset a quoted field may not run over a line end
    CsvRecord rec_;
};

// The bytes of a CSV file the user named, read whole before any database
// work: a regular file of at most 64 MiB and none of the store's own files
// (db::read_user_file, given the data folder and the database's path).
// Validation "Could not open CSV: {}" when it cannot be opened.
Result<std::string> read_csv_bytes(const std::string& data_dir, const std::string& db_path, const std::string& path);

// Reads CSV text from start to end.
Status read_csv_text(std::string_view bytes, const CsvReader::Sink& sink);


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
