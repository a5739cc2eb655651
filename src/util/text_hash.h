// Hashing for unordered containers keyed by std::string that are looked up
// by a std::string_view without making a string:
//
//   std::unordered_map<std::string, int, TextHash, std::equal_to<>> m;
//   m.find(std::string_view("abc"));  // no copy
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace tamro {

// A hash of texts that also finds a key by a view of it, without a copy.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace tamro
