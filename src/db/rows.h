// Reading a prepared statement's rows into values strictly: RowReader reads
// one row's columns left to right and refuses a value of the wrong storage
// class; collect_rows reads every row, first_row the first one, each mapped
// by a function that reads the current row and may fail. A row that cannot
// be read fails the whole read.
//
//   TRY_ASSIGN(std::vector<Rack> racks, collect_rows<Rack>(stmt, map_rack));
//   TRY_ASSIGN(std::optional<Rack> one, first_row<Rack>(stmt, map_rack));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "util/error.h"

namespace tamro {

// Reads the columns of the current row left to right, refusing a value whose
// storage class does not fit the field (a text column holding an integer, an
// integer column holding text, NULL in a required column). The first misfit
// is kept and reported by status() as a Db error naming the column; later
// reads return empty values.
struct RowReader {
    const db::Stmt& s;
    int col = 0;
    std::optional<AppError> error;

    explicit RowReader(const db::Stmt& stmt) : s(stmt) {}

    std::string text();
    std::optional<std::string> opt_text();
    // The same, without a copy: valid until the statement steps on.
    std::string_view view();
    std::optional<std::string_view> opt_view();
    int64_t i64();
    bool flag();  // integer column; any value other than 0 is true
    Status status() const;
};

// Steps through `s`, mapping each row with `map` (Result<T>(const db::Stmt&)).
// The first row that cannot be read fails the whole list.
template <class T, class Map>
Result<std::vector<T>> collect_rows(db::Stmt& s, Map map) {
    std::vector<T> out;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        TRY_ASSIGN(T v, map(static_cast<const db::Stmt&>(s)));
        out.push_back(std::move(v));
    }
    return out;
}

// The first row mapped with `map`, or none.
template <class T, class Map>
Result<std::optional<T>> first_row(db::Stmt& s, Map map) {
    TRY_ASSIGN(bool row, s.step());
    if (!row) return std::optional<T>{};
    TRY_ASSIGN(T v, map(static_cast<const db::Stmt&>(s)));
    return std::optional<T>(std::move(v));
}

}  // namespace tamro
