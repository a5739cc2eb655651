/*
 * Implements RowReader's typed column reads. Each read takes the next column index before anything
 * else, so a failed or skipped read still moves on to the next column. After the first error every
 * read returns an empty value without touching the statement. The storage class is checked first
 * with sqlite3_column_type, so a value is only read when its class already matches.
 */
#include "db/rows.h"

#include <string>

namespace tamro {

static const char* storage_class_name(int t) {
    switch (t) {
        case SQLITE_INTEGER: return "Integer";
        case SQLITE_FLOAT: return "Real";
        case SQLITE_TEXT: return "Text";
        case SQLITE_BLOB: return "Blob";
        default: return "Null";
    }
}

// An integer in column 2 named qty gives "Invalid column type Integer at index: 2, name: qty".
static AppError column_type_error(const db::Stmt& s, int col, int type) {
    const char* name = s.column_name(col);
    return db_error("Invalid column type " + std::string(storage_class_name(type)) + " at index: " +
                    std::to_string(col) + ", name: " + (name ? name : "?"));
}

std::string RowReader::text() { return std::string(view()); }

std::optional<std::string> RowReader::opt_text() {
    std::optional<std::string_view> v = opt_view();
    if (!v) return std::nullopt;
    return std::string(*v);
}

std::string_view RowReader::view() {
    int c = col++;
    if (error) return {};
    int t = sqlite3_column_type(s.get(), c);
    if (t != SQLITE_TEXT) {
        error = column_type_error(s, c, t);
        return {};
    }
    return s.view(c);
}

std::optional<std::string_view> RowReader::opt_view() {
    int c = col++;
    if (error) return std::nullopt;
    int t = sqlite3_column_type(s.get(), c);
    // NULL is the only class besides text that opt_view accepts.
    if (t == SQLITE_NULL) return std::nullopt;
    if (t != SQLITE_TEXT) {
        error = column_type_error(s, c, t);
        return std::nullopt;
    }
    return s.view(c);
}

int64_t RowReader::i64() {
    int c = col++;
    if (error) return 0;
    int t = sqlite3_column_type(s.get(), c);
    if (t != SQLITE_INTEGER) {
        error = column_type_error(s, c, t);
        return 0;
    }
    return s.i64(c);
}

// Goes through i64, so text or NULL in the column is a type error, not false.
bool RowReader::flag() { return i64() != 0; }

Status RowReader::status() const {
    if (error) return *error;
    return {};
}

}  // namespace tamro
