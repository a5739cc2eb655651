// Decoding of command arguments from the page's JSON object.
//
// Every type a command can take has a Decoder<T> with
//     static std::optional<std::string> decode(const Json&, T&)   // reason on failure
//     static std::string expected()                               // "a string", "struct ListQuery", ...
// Records describe their fields once:
//
//     struct ListQuery {
//         std::optional<std::string> q;
//         std::optional<int64_t> limit;
//         static constexpr const char* kName = "ListQuery";
//         static auto fields() {
//             return std::make_tuple(field("q", &ListQuery::q), field("limit", &ListQuery::limit));
//         }
//     };
//
// A member of type std::optional<T> is optional (absent or null = none);
// any other member is required unless declared with field_default(), which
// leaves the member's default when the key is absent or null. Keys that are
// not fields are ignored; a field given twice is refused. A record may also come as an array of its fields
// in declaration order (all of them).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "util/json.h"

namespace tamro {

// "null", "integer `5`", "string \"abc\"", "map", ... as reasons name values.
std::string describe_json(const Json& j);
inline std::string invalid_type(const Json& j, const std::string& expected) {
    return "invalid type: " + describe_json(j) + ", expected " + expected;
}

template <class T, class = void>
struct Decoder;

template <class R, class M>
struct Field {
    const char* name;
    M R::*ptr;
    bool defaulted;
};

template <class R, class M>
constexpr Field<R, M> field(const char* name, M R::*ptr) {
    return {name, ptr, false};
}
template <class R, class M>
constexpr Field<R, M> field_default(const char* name, M R::*ptr) {
    return {name, ptr, true};
}

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
std::optional<std::string> decode_value(const Json& j, T& out) {
    return Decoder<T>::decode(j, out);
}

// ---- control characters in text ---------------------------------------------
//
// Text refuses the C0 control characters (U+0000 to U+001F): SQLite's text
// functions stop at a NUL, and receipts and exports garble the others. Fields
// that hold several lines (notes, addresses and the like, by name) keep tab,
// CR and LF; other text has them only at its ends, where trimming takes them. The refusal is the body's kind of error, not an argument
// failure: Validation "{field} contains a control character", the field
// being the innermost record field or argument key that holds the text.

inline constexpr std::string_view kControlCharacter = "contains a control character";

// Whether a field of this name may hold tabs and line breaks.
inline bool allows_line_breaks(std::string_view field) {
    for (std::string_view part : {"address", "note", "narration", "remark", "description", "reason", "message",
                                  "body", "content", "text", "template", "terms", "footer", "header"})
        if (field.find(part) != std::string_view::npos) return true;
    return false;
}

// Set while the text of one field or key is decoded.
struct TextFieldScope {
    static bool& line_breaks() {
        static thread_local bool allowed = false;
        return allowed;
    }
    explicit TextFieldScope(std::string_view field) : saved_(line_breaks()) { line_breaks() = allows_line_breaks(field); }
    ~TextFieldScope() { line_breaks() = saved_; }
    TextFieldScope(const TextFieldScope&) = delete;
    TextFieldScope& operator=(const TextFieldScope&) = delete;

private:
    bool saved_;
};

inline bool has_control_character(std::string_view s, bool line_breaks_allowed) {
    auto is_break = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    // Elsewhere, tabs and line breaks are let through only at the ends, as
    // whitespace the field's trimming removes (text pasted from a sheet).
    size_t b = 0, e = s.size();
    if (!line_breaks_allowed) {
        while (b < e && (s[b] == ' ' || is_break(s[b]))) ++b;
        while (e > b && (s[e - 1] == ' ' || is_break(s[e - 1]))) --e;
    }
    for (size_t i = 0; i < s.size(); ++i) {
        if (static_cast<unsigned char>(s[i]) >= 0x20) continue;
        if (is_break(s[i]) && (line_breaks_allowed || i < b || i >= e)) continue;
        return true;
    }
    return false;
}

// A text decoder's refusal is given its field's name once, at the innermost
// field or key that holds the text.
inline void name_control_character(std::optional<std::string>& reason, std::string_view field) {
    if (reason && *reason == kControlCharacter) *reason = std::string(field) + " " + std::string(kControlCharacter);
}
inline bool is_control_character_reason(const std::string& reason) {
    return reason.ends_with(" " + std::string(kControlCharacter));
}

template <>
struct Decoder<std::string> {
    static std::string expected() { return "a string"; }
    static std::optional<std::string> decode(const Json& j, std::string& out) {
        if (!j.is_string()) return invalid_type(j, expected());
        const std::string& s = j.get_ref<const std::string&>();
        if (has_control_character(s, TextFieldScope::line_breaks())) return std::string(kControlCharacter);
        out = s;
        return std::nullopt;
    }
};

template <>
struct Decoder<bool> {
    static std::string expected() { return "a boolean"; }
    static std::optional<std::string> decode(const Json& j, bool& out) {
        if (!j.is_boolean()) return invalid_type(j, expected());
        out = j.get<bool>();
        return std::nullopt;
    }
};

template <class T>
constexpr const char* int_name() {
    if constexpr (std::is_same_v<T, int64_t>) return "i64";
    else if constexpr (std::is_same_v<T, int32_t>) return "i32";
    else if constexpr (std::is_same_v<T, uint32_t>) return "u32";
    else if constexpr (std::is_same_v<T, uint64_t>) return "u64";
    else if constexpr (std::is_same_v<T, int16_t>) return "i16";
    else if constexpr (std::is_same_v<T, uint16_t>) return "u16";
    else if constexpr (std::is_same_v<T, uint8_t>) return "u8";
    else return "an integer";
}

template <class T>
struct Decoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::string expected() { return int_name<T>(); }
    static std::optional<std::string> decode(const Json& j, T& out) {
        if (j.is_number_unsigned()) {
            uint64_t v = j.get<uint64_t>();
            if (v > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                return "invalid value: integer `" + std::to_string(v) + "`, expected " + expected();
            out = static_cast<T>(v);
            return std::nullopt;
        }
        if (j.is_number_integer()) {
            int64_t v = j.get<int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
                    v > static_cast<int64_t>(std::numeric_limits<T>::max()))
                    return "invalid value: integer `" + std::to_string(v) + "`, expected " + expected();
            } else {
                if (v < 0 || static_cast<uint64_t>(v) > static_cast<uint64_t>(std::numeric_limits<T>::max()))
                    return "invalid value: integer `" + std::to_string(v) + "`, expected " + expected();
            }
            out = static_cast<T>(v);
            return std::nullopt;
        }
        return invalid_type(j, expected());
    }
};

template <>
struct Decoder<double> {
    static std::string expected() { return "f64"; }
    static std::optional<std::string> decode(const Json& j, double& out) {
        if (!j.is_number()) return invalid_type(j, expected());
        out = j.get<double>();
        return std::nullopt;
    }
};

// Any JSON value, taken as it is.
template <>
struct Decoder<Json> {
    static std::string expected() { return "any value"; }
    static std::optional<std::string> decode(const Json& j, Json& out) {
        out = j;
        return std::nullopt;
    }
};

template <class T>
struct Decoder<std::optional<T>> {
    static std::string expected() { return "option"; }
    static std::optional<std::string> decode(const Json& j, std::optional<T>& out) {
        if (j.is_null()) {
            out.reset();
            return std::nullopt;
        }
        T v{};
        if (auto e = Decoder<T>::decode(j, v)) return e;
        out = std::move(v);
        return std::nullopt;
    }
};

template <class T>
struct Decoder<std::vector<T>> {
    static std::string expected() { return "a sequence"; }
    static std::optional<std::string> decode(const Json& j, std::vector<T>& out) {
        if (!j.is_array()) return invalid_type(j, expected());
        out.clear();
        out.reserve(j.size());
        for (const auto& el : j) {
            T v{};
            if (auto e = Decoder<T>::decode(el, v)) return e;
            out.push_back(std::move(v));
        }
        return std::nullopt;
    }
};

template <class T, class = void>
struct is_record : std::false_type {};
template <class T>
struct is_record<T, std::void_t<decltype(T::fields()), decltype(T::kName)>> : std::true_type {};

template <class R>
struct Decoder<R, std::enable_if_t<is_record<R>::value>> {
    static std::string expected() { return std::string("struct ") + R::kName; }

    static std::optional<std::string> decode(const Json& j, R& out) {
        auto fs = R::fields();
        constexpr size_t n = std::tuple_size_v<decltype(fs)>;
        std::optional<std::string> err;
        if (j.is_object()) {
            std::optional<std::string> missing;
            std::apply([&](const auto&... f) { (decode_field(j, f, out, err, missing), ...); }, fs);
            if (err) return err;
            if (missing) return "missing field `" + *missing + "`";
            return std::nullopt;
        }
        if (j.is_array()) {
            if (j.size() != n)
                return "invalid length " + std::to_string(j.size()) + ", expected " + expected() + " with " +
                       std::to_string(n) + " elements";
            size_t i = 0;
            std::apply([&](const auto&... f) { (decode_positional(j[i++], f, out, err), ...); }, fs);
            return err;
        }
        return invalid_type(j, expected());
    }

private:
    template <class M>
    static void decode_field(const Json& j, const Field<R, M>& f, R& out, std::optional<std::string>& err,
                             std::optional<std::string>& missing) {
        if (err) return;
        auto it = j.find(f.name);
        if (it != j.end() && key_count(j, f.name) > 1) {
            err = std::string("duplicate field `") + f.name + "`";
            return;
        }
        if (it == j.end() || (it->is_null() && (f.defaulted || is_optional<M>::value))) {
            if (is_optional<M>::value) out.*(f.ptr) = M{};
            else if (!f.defaulted && !missing) missing = f.name;
            return;
        }
        TextFieldScope scope(f.name);
        err = Decoder<M>::decode(*it, out.*(f.ptr));
        name_control_character(err, f.name);
    }

    template <class M>
    static void decode_positional(const Json& v, const Field<R, M>& f, R& out, std::optional<std::string>& err) {
        if (err) return;
        if (v.is_null() && f.defaulted) return;
        TextFieldScope scope(f.name);
        err = Decoder<M>::decode(v, out.*(f.ptr));
        name_control_character(err, f.name);
    }
};

}  // namespace tamro
