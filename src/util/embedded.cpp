/*
 * Finds an entry by exact path in a table that ends with a null path, and returns its bytes as a
 * view.
 */
#include "util/embedded.h"

namespace tamro::embedded {

std::optional<std::string_view> find(const File* table, std::string_view path) {
    // A linear scan in which the first entry with an equal path wins.
    for (const File* f = table; f->path; ++f) {
        if (path == f->path) {
            return std::string_view(reinterpret_cast<const char*>(f->begin),
                                    static_cast<size_t>(f->end - f->begin));
        }
    }
    return std::nullopt;
}

}  // namespace tamro::embedded
