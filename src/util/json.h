// JSON in this house: nlohmann's ordered_json, so replies keep the key order
// their structs declare.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

namespace tamro {
using Json = nlohmann::ordered_json;
}

// std::optional<T> as JSON: absent value <-> null.
namespace nlohmann {
template <typename T>
struct adl_serializer<std::optional<T>> {
    template <typename BasicJson>
    static void to_json(BasicJson& j, const std::optional<T>& o) {
        if (o) j = *o;
        else j = nullptr;
    }
    template <typename BasicJson>
    static void from_json(const BasicJson& j, std::optional<T>& o) {
        if (j.is_null()) o.reset();
        else o = j.template get<T>();
    }
};
}  // namespace nlohmann
