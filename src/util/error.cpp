/*
 * Maps each ErrorKind to its wire name and to its display prefix, and builds the display text of
 * an error and the wording of an OS error number.
 */
#include "util/error.h"

#include <cstring>

namespace tamro {

const char* kind_name(ErrorKind k) {
    switch (k) {
        case ErrorKind::Db: return "Db";
        case ErrorKind::Migration: return "Migration";
        case ErrorKind::Io: return "Io";
        case ErrorKind::Serde: return "Serde";
        case ErrorKind::Validation: return "Validation";
        case ErrorKind::NotFound: return "NotFound";
        case ErrorKind::Internal: return "Internal";
    }
    // Reached only for a value outside the enumerators, such as one cast from an int, which is
    // named as Internal.
    return "Internal";
}

const char* kind_prefix(ErrorKind k) {
    switch (k) {
        case ErrorKind::Db: return "database error: ";
        case ErrorKind::Migration: return "migration error: ";
        case ErrorKind::Io: return "io error: ";
        case ErrorKind::Serde: return "serialization error: ";
        case ErrorKind::Validation: return "validation: ";
        case ErrorKind::NotFound: return "not found: ";
        case ErrorKind::Internal: return "internal: ";
    }
    // Reached only for a value outside the enumerators, which takes the Internal prefix to match
    // kind_name.
    return "internal: ";
}

std::string AppError::display() const { return std::string(kind_prefix(kind)) + detail; }

std::string format_app_error(const AppError& e) { return e.display(); }

// The text strerror returns is copied into the string at once, before any later strerror call can
// reuse its buffer.
std::string os_reason(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

}  // namespace tamro
