// Files compiled into the executable: the migrations and the UI build.
#pragma once

#include <optional>
#include <string_view>

namespace tamro::embedded {

struct File {
    const char* path;  // relative to its root, '/'-separated
    const unsigned char* begin;
    const unsigned char* end;
};

// Tables end with an entry whose path is nullptr.
const File* migrations_files();
const File* ui_files();

std::optional<std::string_view> find(const File* table, std::string_view path);

}  // namespace tamro::embedded
