// JSON in this house: nlohmann's ordered_json, so replies keep the key order
// their structs declare.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tamro {
using Json = nlohmann::ordered_json;

// Builds a reply object field by field in the order given, without the
// search for an existing key that Json's operator[] makes before every
// insert (a record's keys are distinct by construction). For the replies of
// list commands, where that search is most of the cost of a row.
class JsonObjectWriter {
public:
    JsonObjectWriter(Json& j, size_t fields) : j_(j) {
        j_ = Json::object();
        fields_().reserve(fields);
    }
    template <class V>
    JsonObjectWriter& add(const char* key, V&& value) {
        fields_().emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                               std::forward_as_tuple(std::forward<V>(value)));
        return *this;
    }

private:
    using Fields = std::vector<std::pair<const std::string, Json>>;
    Fields& fields_() { return static_cast<Fields&>(j_.get_ref<Json::object_t&>()); }
    Json& j_;
};

// Parses the JSON text of a request (a command's arguments) keeping every
// key of an object as it came, a repeated one included, where the plain
// parser would keep only the last: argument decoding refuses a record field
// given twice instead of quietly taking one of them. False when the text is
// not JSON, with the parser's message in `error`.
bool parse_request_json(std::string_view text, Json& out, std::string* error = nullptr);

// How many times `key` occurs among the keys of `obj` (a parsed request may
// hold one more than once).
size_t key_count(const Json& obj, std::string_view key);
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
