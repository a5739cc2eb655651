// The one error value of the backend, and the Result every function returns.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace tamro {

enum class ErrorKind { Db, Migration, Io, Serde, Validation, NotFound, Internal };

struct AppError {
    ErrorKind kind = ErrorKind::Internal;
    std::string detail;  // the wrapped library's text, or our own sentence

    // Display text: the kind's prefix followed by the detail, e.g.
    // "validation: Store name is required".
    std::string display() const;
};

const char* kind_name(ErrorKind k);    // "Db", "Validation", ... (wire values)
const char* kind_prefix(ErrorKind k);  // "database error: ", ...
std::string format_app_error(const AppError& e);

// An operating-system error number in words: "No such file or directory (os error 2)".
std::string os_reason(int err);

inline AppError db_error(std::string t) { return {ErrorKind::Db, std::move(t)}; }
inline AppError migration_error(std::string t) { return {ErrorKind::Migration, std::move(t)}; }
inline AppError io_error(std::string t) { return {ErrorKind::Io, std::move(t)}; }
inline AppError serde_error(std::string t) { return {ErrorKind::Serde, std::move(t)}; }
inline AppError validation(std::string t) { return {ErrorKind::Validation, std::move(t)}; }
inline AppError not_found(std::string t) { return {ErrorKind::NotFound, std::move(t)}; }
inline AppError internal(std::string t) { return {ErrorKind::Internal, std::move(t)}; }

// Result<T>: a value or an AppError. Deliberately small: ok(), value(),
// error(), and the TRY macros below for early return.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T v) : v_(std::in_place_index<0>, std::move(v)) {}
    Result(AppError e) : v_(std::in_place_index<1>, std::move(e)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    const AppError& error() const& { return std::get<1>(v_); }
    AppError&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, AppError> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(AppError e) : e_(std::move(e)) {}
    bool ok() const { return !e_.has_value(); }
    explicit operator bool() const { return ok(); }
    const AppError& error() const& { return *e_; }
    AppError&& error() && { return std::move(*e_); }

private:
    std::optional<AppError> e_;
};

using Status = Result<void>;

}  // namespace tamro

#define TAMRO_CAT2(a, b) a##b
#define TAMRO_CAT(a, b) TAMRO_CAT2(a, b)

// TRY(expr): evaluate a Result<void>-like expression; return its error.
#define TRY(expr)                                                  \
    do {                                                           \
        auto&& tamro_try_r_ = (expr);                              \
        if (!tamro_try_r_.ok()) return std::move(tamro_try_r_).error(); \
    } while (0)

// TRY_ASSIGN(decl, expr): `decl` receives the value of a Result<T>.
#define TRY_ASSIGN_IMPL(tmp, decl, expr)          \
    auto tmp = (expr);                            \
    if (!tmp.ok()) return std::move(tmp).error(); \
    decl = std::move(tmp).value()
#define TRY_ASSIGN(decl, expr) TRY_ASSIGN_IMPL(TAMRO_CAT(tamro_try_v_, __LINE__), decl, expr)
