/*
 * Parses a request's JSON through a SAX handler that builds the tree itself, so an object keeps
 * every key in arrival order, repeats included; key_count then counts them. The handler keeps a
 * stack of pointers to the open containers. Each value is placed into the innermost one, or
 * becomes the root when none is open. The tree is handed out only when the whole text parsed.
 */
#include "util/json.h"

#include <vector>

namespace tamro {

namespace {

// Builds the tree as the default parser does, except that an object's
// members are appended rather than looked up by key.
class KeepRepeatedKeys : public nlohmann::json_sax<Json> {
public:
    Json root;
    std::string error;

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool v) override { return add(Json(v)); }
    bool number_integer(number_integer_t v) override { return add(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return add(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return add(Json(v)); }
    bool string(string_t& v) override { return add(Json(std::move(v))); }
    bool binary(binary_t& v) override { return add(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    // The key is held until the next value is placed, which moves it into the new member.
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override {
        // Closing only drops the pointer: the container's members were placed as they came.
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    // Returning false makes sax_parse stop and report failure.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        error = e.what();
        return false;
    }

private:
    using Members = std::vector<std::pair<const std::string, Json>>;

    // The new value's place. The containers on the stack stay where they
    // are: a parent gets no other member while a child is being filled.
    Json* place(Json&& v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            auto& items = top.get_ref<Json::array_t&>();
            items.push_back(std::move(v));
            return &items.back();
        }
        // The ordered_json object is a vector of key-value pairs. Viewed as that plain vector,
        // emplace_back appends without the lookup that would make a repeated key replace the
        // earlier one.
        auto& members = static_cast<Members&>(top.get_ref<Json::object_t&>());
        members.emplace_back(std::move(key_), std::move(v));
        return &members.back().second;
    }
    bool add(Json&& v) {
        place(std::move(v));
        return true;
    }
    bool open(Json&& container) {
        stack_.push_back(place(std::move(container)));
        return true;
    }

    std::vector<Json*> stack_;
    std::string key_;
};

}  // namespace

bool parse_request_json(std::string_view text, Json& out, std::string* error) {
    KeepRepeatedKeys sax;
    bool ok = false;
    try {
        // sax_parse may throw as well as return false; either way the message ends up in
        // sax.error.
        ok = Json::sax_parse(text, &sax);
    } catch (const Json::exception& e) {
        sax.error = e.what();
    }
    if (!ok) {
        if (error) *error = sax.error;
        return false;
    }
    out = std::move(sax.root);
    return true;
}

size_t key_count(const Json& obj, std::string_view key) {
    if (!obj.is_object()) return 0;
    size_t n = 0;
    // Every member is visited rather than calling find, which would stop at the first match and
    // could not count repeats.
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (it.key() == key) ++n;
    return n;
}

}  // namespace tamro
